// `tessaly-cli schema` against the engines' own descriptions: sqlite3's
// .tables and .schema, psql's \dtv and \d.
#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

using test::InCi;
using test::PgAdminString;
using test::RunSql;

struct SchemaCase {
    const char* label;
    bool pg;
};

std::string CaseName(const ::testing::TestParamInfo<SchemaCase>& info) {
    return info.param.label;
}

QByteArray RunTool(const QString& program, const QStringList& args, int* status = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (status)
        *status = p.exitCode();
    return p.readAllStandardOutput();
}

const char* const kScript[] = {
    "CREATE TABLE orders(id int NOT NULL, region varchar(20) DEFAULT 'north', "
    "total numeric(10,2), PRIMARY KEY(id, region))",
    "CREATE TABLE lines(o_id int, o_region varchar(20), qty int NOT NULL DEFAULT 1, "
    "FOREIGN KEY (o_id, o_region) REFERENCES orders(id, region))",
    "CREATE INDEX lines_qty ON lines(qty)",
    "CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 100",
};

class CliSchemaTest : public ::testing::TestWithParam<SchemaCase> {
protected:
    void SetUp() override {
        const bool pg = GetParam().pg;
        const QString tool = pg ? QStringLiteral("psql") : QStringLiteral("sqlite3");
        if (QStandardPaths::findExecutable(tool).isEmpty())
            SKIP_OR_FAIL_IN_CI(tool.toStdString() << " is not installed");
        if (pg && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        ASSERT_TRUE(dir_.isValid());
        if (pg) {
            static QAtomicInt counter;
            database_ = QStringLiteral("tessaly_schema_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
            connectionString_ =
                QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                    .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                         qEnvironmentVariable("TESSALY_TEST_PG_PORT"), database_,
                         qEnvironmentVariable("TESSALY_TEST_PG_USER"));
        } else {
            file_ = dir_.filePath(QStringLiteral("schema.db"));
            connectionString_ =
                QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file_);
        }
        TDBConnection c;
        c.SetConnectionString(connectionString_);
        for (const char* sql : kScript)
            RunSql(c, QString::fromUtf8(sql));
    }

    void TearDown() override {
        if (!database_.isEmpty()) {
            try {
                RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            } catch (const Exception&) {
            }
        }
    }

    QByteArray Psql(const QString& command) {
        return RunTool(QStringLiteral("psql"),
                       {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-F|"),
                        QStringLiteral("-h"), qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                        QStringLiteral("-p"), qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                        QStringLiteral("-U"), qEnvironmentVariable("TESSALY_TEST_PG_USER"),
                        QStringLiteral("-d"), database_, QStringLiteral("-c"), command});
    }

    QJsonArray Schema(const QStringList& extra = {}) {
        int status = -1;
        const QByteArray out = RunTool(
            test::tessalyCliExe(),
            QStringList{QStringLiteral("schema"), QStringLiteral("--connection"), connectionString_,
                        QStringLiteral("--format"), QStringLiteral("json")} +
                extra,
            &status);
        EXPECT_EQ(status, 0);
        return QJsonDocument::fromJson(out).array();
    }

    QTemporaryDir dir_;
    QString file_, database_, connectionString_;
    TDBConnection admin_;
};

TEST_P(CliSchemaTest, TablesAndColumnsAgreeWithTheEnginesOwnDescription) {
    const QJsonArray tables = Schema();
    QStringList ours;
    for (const QJsonValue& t : tables)
        ours << t[u"name"].toString();
    ours.sort();

    QStringList theirs;
    if (GetParam().pg) {
        for (const QByteArray& line : Psql(QStringLiteral("\\dtv")).split('\n'))
            if (!line.isEmpty())
                theirs << QString::fromUtf8(line.split('|').value(1));
    } else {
        for (const QByteArray& name :
             RunTool(QStringLiteral("sqlite3"), {file_, QStringLiteral(".tables")})
                 .simplified()
                 .split(' '))
            theirs << QString::fromUtf8(name);
    }
    theirs.sort();
    EXPECT_EQ(ours, theirs);

    for (const QJsonValue& t : tables) {
        const QString name = t[u"name"].toString();
        if (GetParam().pg) {
            // \d: column|type|collation|nullable|default
            QStringList described;
            for (const QByteArray& line : Psql(QStringLiteral("\\d ") + name).split('\n')) {
                const QList<QByteArray> f = line.split('|');
                if (f.size() >= 5)
                    described << QString::fromUtf8(f[0] + '|' + f[1] + '|' +
                                                   (f[3] == "not null" ? "1" : "0") + '|' + f[4]);
            }
            QStringList listed;
            for (const QJsonValue& c : t[u"columns"].toArray())
                listed << QStringLiteral("%1|%2|%3|%4")
                              .arg(c[u"name"].toString(), c[u"type"].toString(),
                                   c[u"not_null"].toBool() ? QStringLiteral("1")
                                                           : QStringLiteral("0"),
                                   c[u"default"].toString());
            EXPECT_EQ(listed, described) << name.toStdString();
        } else {
            // SQLite gives the declared type back in upper case.
            const QString create =
                QString::fromUtf8(
                    RunTool(QStringLiteral("sqlite3"), {file_, QStringLiteral(".schema ") + name}))
                    .toLower();
            if (t[u"kind"].toString() == QLatin1String("view")) {
                EXPECT_TRUE(create.startsWith(QStringLiteral("create view"))) << name.toStdString();
                continue;
            }
            for (const QJsonValue& c : t[u"columns"].toArray()) {
                const QString column =
                    (c[u"name"].toString() + u' ' + c[u"type"].toString()).toLower();
                EXPECT_TRUE(create.contains(column))
                    << name.toStdString() << ": " << column.toStdString();
                EXPECT_EQ(create.contains(column + QStringLiteral(" not null")),
                          c[u"not_null"].toBool())
                    << column.toStdString();
            }
            EXPECT_EQ(create.contains(QStringLiteral("foreign key")),
                      !t[u"foreign_keys"].toArray().isEmpty())
                << name.toStdString();
        }
    }
}

TEST_P(CliSchemaTest, SelectionOptionsNarrowTheOutput) {
    struct Row {
        QStringList args;
        QStringList names;
    };
    const Row rows[] = {
        {{QStringLiteral("--table"), QStringLiteral("lines")}, {QStringLiteral("lines")}},
        {{QStringLiteral("--like"), QStringLiteral("%ORDER%")},
         {QStringLiteral("big_orders"), QStringLiteral("orders")}},
        {{QStringLiteral("--like"), QStringLiteral("_ines")}, {QStringLiteral("lines")}},
        {{QStringLiteral("--schema"), QStringLiteral("nowhere")}, {}},
    };
    for (const Row& row : rows) {
        QStringList names;
        for (const QJsonValue& t : Schema(row.args))
            names << t[u"name"].toString();
        names.sort();
        EXPECT_EQ(names, row.names) << row.args.join(u' ').toStdString();
    }
    const QJsonArray lines = Schema({QStringLiteral("--table"), QStringLiteral("lines")});
    ASSERT_EQ(lines.size(), 1);
    const QJsonArray keys = lines[0][u"foreign_keys"].toArray();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0][u"columns"].toArray(),
              QJsonArray({QStringLiteral("o_id"), QStringLiteral("o_region")}));
    EXPECT_EQ(keys[0][u"referenced_columns"].toArray(),
              QJsonArray({QStringLiteral("id"), QStringLiteral("region")}));
}

TEST(CliSchemaErrors, BadInputGetsAClearErrorAndStatus) {
    struct Row {
        QStringList args;
        int status;
        const char* message;
    };
    const Row rows[] = {
        {{}, 2, "--connection is missing"},
        {{QStringLiteral("--connection")}, 2, "--connection needs a value"},
        {{QStringLiteral("--connection"), QStringLiteral("Provider=SQLite;Data Source=:memory:"),
          QStringLiteral("--format"), QStringLiteral("xml")},
         2,
         "unknown format \"xml\""},
        {{QStringLiteral("--bogus")}, 2, "unknown option \"--bogus\""},
        {{QStringLiteral("--connection"),
          QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.db")},
         1,
         "does not exist"},
    };
    for (const Row& row : rows) {
        QProcess p;
        p.start(test::tessalyCliExe(), QStringList{QStringLiteral("schema")} + row.args);
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), row.status) << row.args.join(u' ').toStdString();
        EXPECT_TRUE(
            QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String(row.message)))
            << row.message;
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CliSchemaTest,
                         ::testing::Values(SchemaCase{"Sqlite", false},
                                           SchemaCase{"Postgres", true}),
                         CaseName);

} // namespace
