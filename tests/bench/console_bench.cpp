// console_bench: how responsive a console stays while its statements run.
//
//   console_bench [ROWS]            SQLite, in a temporary folder
//   TESSALY_TEST_PG_HOST=... console_bench   also PostgreSQL's pg_sleep
//
// Prints, for a statement of ROWS rows (default 1,000,000), the longest gap
// between two turns of the GUI thread's event loop while the rows are
// fetched on the worker and while the grid takes them over, and for a
// statement that would run for minutes, the time from Cancel to idle.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "platform/data/DBConnection.h"
#include "platform/editor/EditorLines.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tessaly;

namespace {

// Measures the longest time between two runs of a zero-interval timer,
// which fires each time the event loop turns.
class GapMeter : public QObject {
public:
    GapMeter() {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0)
                longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double LongestMs() const { return static_cast<double>(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
};

void WaitIdle(TFMSQLConsole& console) {
    while (console.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double CancelToIdleMs(TFMSQLConsole& console, const QString& sql) {
    console.FRSQLMemo->GetLines()->SetText(sql);
    console.acExecSQL->trigger();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer clock;
    clock.start();
    console.acCancel->trigger();
    WaitIdle(console);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir dir;
    CreateAppSettings();

    TDBConnection sqlite;
    sqlite.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;Data Source=") +
                               dir.filePath(QStringLiteral("bench.db")));
    sqlite.Open();
    {
        TFMSQLConsole console(nullptr, &sqlite, QStringLiteral("bench"));
        console.resize(1200, 800);
        console.show();
        QCoreApplication::processEvents();

        console.FRSQLMemo->GetLines()->SetText(
            QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                           "limit %1) select x as id, 'name ' || x as name, x * 0.5 as price, "
                           "date('2024-01-01', '+' || (x % 365) || ' days') as day from c")
                .arg(rows));
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        console.acExecSQL->trigger();
        WaitIdle(console);
        QCoreApplication::processEvents();
        std::printf("sqlite %lld rows: run and show %.0f ms, longest event-loop gap %.1f ms, "
                    "grid rows %lld\n",
                    static_cast<long long>(rows), static_cast<double>(clock.elapsed()),
                    gaps.LongestMs(), static_cast<long long>(console.ADOQMain->RecordCount()));

        const QString endless = QStringLiteral(
            "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) "
            "from c");
        for (int i = 0; i < 3; ++i)
            std::printf("sqlite cancel to idle: %.1f ms\n", CancelToIdleMs(console, endless));
    }

    if (!qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        TDBConnection pg;
        pg.SetConnectionString(
            QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                     qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                     qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                     qEnvironmentVariable("TESSALY_TEST_PG_USER")));
        pg.Open();
        TFMSQLConsole console(nullptr, &pg, QStringLiteral("bench"));
        console.show();
        QCoreApplication::processEvents();
        console.FRSQLMemo->GetLines()->SetText(
            QStringLiteral("select g as id, 'name ' || g as name, g * 0.5 as price from "
                           "generate_series(1, %1) g")
                .arg(rows));
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        console.acExecSQL->trigger();
        WaitIdle(console);
        QCoreApplication::processEvents();
        std::printf("postgresql %lld rows: run and show %.0f ms, longest event-loop gap %.1f ms\n",
                    static_cast<long long>(rows), static_cast<double>(clock.elapsed()),
                    gaps.LongestMs());
        for (int i = 0; i < 3; ++i)
            std::printf("postgresql pg_sleep cancel to idle: %.1f ms\n",
                        CancelToIdleMs(console, QStringLiteral("select pg_sleep(60)")));
    }
    FreeAppSettings();
    return 0;
}
