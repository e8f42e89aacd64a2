#pragma once

// What the benchmarks share: the PostgreSQL test server, statements run for
// their setup, timing, the event loop's longest gap and resident memory.

#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/MemoryBudget.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tessaly::bench {

// The test server named by TESSALY_TEST_PG_*; empty when there is none.
inline QString PgConnectionString() {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty())
        return {};
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
        .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
             qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
             qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
             qEnvironmentVariable("TESSALY_TEST_PG_USER"));
}

inline void Run(TDBConnection& connection, const QString& sql) {
    TDBQuery q;
    q.SetConnection(&connection);
    q.SetSQL(sql);
    q.ExecSQL();
}

inline double Ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

inline qint64 ResidentBytes() {
    return static_cast<qint64>(
        TMemoryBudget::ProcessStatusBytes(QStringLiteral("VmRSS")).value_or(0));
}

// "create table NAME(c1 int, ..., c1000 int)".
inline QString WideTableSql(const QString& name) {
    QStringList columns;
    for (int i = 1; i <= 1000; ++i)
        columns << QStringLiteral("c%1 int").arg(i);
    return QStringLiteral("create table %1(%2)").arg(name, columns.join(QStringLiteral(", ")));
}

// Drops the tables and views of a bench's schema a few hundred a transaction
// (one DROP SCHEMA ... CASCADE of many thousand would need a lock each at
// once), then the schema.
inline void DropBenchSchema(TDBConnection& pg, const QString& schema) {
    for (;;) {
        TDBQuery left;
        left.SetConnection(&pg);
        left.SetSQL(QStringLiteral("select count(*) from pg_class c join pg_namespace n on "
                                   "n.oid = c.relnamespace where n.nspname = '%1' "
                                   "and c.relkind in ('v','r')")
                        .arg(schema));
        left.Open();
        const qint64 n = left.Fields(0)->AsInteger();
        left.Close();
        if (n == 0)
            break;
        Run(pg, QStringLiteral("do $$ declare r record; begin for r in select c.relname, "
                               "c.relkind from pg_class c join pg_namespace n on n.oid = "
                               "c.relnamespace where n.nspname = '%1' and c.relkind in "
                               "('v','r') limit 200 loop execute format('drop %s %1.%I "
                               "cascade', case r.relkind when 'v' then 'view' else 'table' "
                               "end, r.relname); end loop; end $$")
                    .arg(schema));
    }
    Run(pg, QStringLiteral("drop schema if exists %1").arg(schema));
}

// Measures the longest time between two runs of a zero-interval timer,
// which fires each time the event loop turns.
class GapMeter : public QObject {
public:
    GapMeter() {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0 && now - last_ > longest_) {
                longest_ = now - last_;
                longestAt_ = now;
            }
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double LongestMs() const { return static_cast<double>(longest_) / 1e6; }
    // When the longest gap ended, from the meter's start.
    double LongestAtMs() const { return static_cast<double>(longestAt_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
};

} // namespace tessaly::bench
