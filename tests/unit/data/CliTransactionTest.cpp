// tessaly-cli's transaction rules, by exit status and by what a later
// connection finds in the database: statements commit one by one unless the
// script opens a transaction, an open transaction at the end is rolled back
// and reported, and --single-transaction is all or nothing.
#include "support/TestConnections.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace {

struct CliResult {
    int Status = -1;
    QString Out;
    QString Err;
};

CliResult Cli(const QStringList& args) {
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(), QStringList{QStringLiteral("query")} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

struct ScriptCase {
    const char* name;
    const char* sql;
    bool single;
    int status;
    const char* stderrHas; // empty: nothing is said about a transaction
    int rowsAfter;         // rows of t afterwards; it starts with 3
};

const ScriptCase kCases[] = {
    {"each statement commits", "insert into t values (4); insert into t values (5)", false, 0, "",
     5},
    {"a closed transaction commits", "begin; insert into t values (4); commit", false, 0, "", 4},
    {"an open transaction at the end is rolled back", "begin; insert into t values (4)", false, 1,
     "the script ended with a transaction open; it was rolled back", 3},
    {"a failure inside a transaction rolls it back",
     "begin; insert into t values (4); select * from missing", false, 1,
     "the open transaction was rolled back", 3},
    {"a failure outside a transaction keeps what committed",
     "insert into t values (4); select * from missing", false, 1, "", 4},
    {"a single transaction commits as a whole",
     "insert into t values (4); insert into t values (5)", true, 0, "", 5},
    {"a single transaction is all or nothing", "insert into t values (4); select * from missing",
     true, 1, "the open transaction was rolled back", 3},
};

class CliTransactionTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (QString::fromUtf8(GetParam()) == QLatin1String("SQLite")) {
            connection_ = QStringLiteral("Provider=SQLite;Data Source=%1")
                              .arg(dir_.filePath(QStringLiteral("cli.db")));
            const CliResult r =
                Cli({QStringLiteral("--connection"), connection_ + QStringLiteral(";Create=true"),
                     QStringLiteral("--sql"), QStringLiteral("select 1")});
            ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
            return;
        }
        if (QString::fromUtf8(GetParam()) == QLatin1String("MariaDB")) {
            // Through its ODBC driver, which says nothing of a transaction
            // itself: the engine is asked.
            for (const tessaly::test::TTestConnection& c : tessaly::test::TestConnections()) {
                if (c.Engine != tessaly::test::TEngine::MariaDB)
                    continue;
                const QString missing = tessaly::test::MissingFor(c);
                if (!missing.isEmpty()) {
                    if (qEnvironmentVariable("TESSALY_CI") == QLatin1String("1"))
                        FAIL() << missing.toStdString();
                    GTEST_SKIP() << missing.toStdString();
                }
            }
            connection_ = tessaly::test::MariaDbOdbcString(
                qEnvironmentVariable("TESSALY_TEST_MARIADB_DATABASE"));
            table_ = QStringLiteral("cli_txn_%1").arg(QCoreApplication::applicationPid());
            return;
        }
        if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (qEnvironmentVariable("TESSALY_CI") == QLatin1String("1"))
                FAIL() << "TESSALY_TEST_PG_* is not set";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        connection_ = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                          .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                               qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                               qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                               qEnvironmentVariable("TESSALY_TEST_PG_USER"));
        table_ = QStringLiteral("cli_txn_%1").arg(QCoreApplication::applicationPid());
    }
    void TearDown() override {
        if (!table_.isEmpty())
            Cli({QStringLiteral("--connection"), connection_, QStringLiteral("--sql"),
                 QStringLiteral("drop table if exists %1").arg(table_)});
    }
    QString Sql(const char* text) const {
        QString sql = QString::fromUtf8(text);
        if (!table_.isEmpty())
            sql.replace(QLatin1String(" t "), u' ' + table_ + u' ');
        return sql;
    }
    CliResult Run(const char* sql, bool single = false) {
        QStringList args{QStringLiteral("--connection"), connection_, QStringLiteral("--sql"),
                         Sql(sql)};
        if (single)
            args << QStringLiteral("--single-transaction");
        return Cli(args);
    }

    QTemporaryDir dir_;
    QString connection_;
    QString table_; // a server's: a table of this process in the shared database
};

INSTANTIATE_TEST_SUITE_P(Engines, CliTransactionTest,
                         ::testing::Values("SQLite", "PostgreSQL", "MariaDB"),
                         [](const auto& param) { return std::string(param.param); });

TEST_P(CliTransactionTest, ScriptsKeepTheTransactionRules) {
    for (const ScriptCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run("drop table if exists t ; create table t (id int); "
                          "insert into t values (1), (2), (3)");
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        r = Run(c.sql, c.single);
        EXPECT_EQ(r.Status, c.status) << r.Err.toStdString();
        if (*c.stderrHas)
            EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.stderrHas))) << r.Err.toStdString();
        else
            EXPECT_FALSE(r.Err.contains(QLatin1String("rolled back"))) << r.Err.toStdString();
        r = Run("select * from t ");
        EXPECT_EQ(r.Out, QString::number(c.rowsAfter) + u'\n') << r.Err.toStdString();
    }
}

TEST_P(CliTransactionTest, ACancelledScriptRollsBackItsOpenTransaction) {
    CliResult r = Run("drop table if exists t ; create table t (id int); "
                      "insert into t values (1), (2), (3)");
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(),
            QStringList{QStringLiteral("query"), QStringLiteral("--connection"), connection_,
                        QStringLiteral("--sql"),
                        Sql(QString::fromUtf8(GetParam()) == QLatin1String("MariaDB")
                                ? "begin; insert into t values (4); select sleep(60)"
                                : "begin; insert into t values (4); with recursive c(x) as "
                                  "(select 1 union all select x + 1 from c) select count(*) "
                                  "from c")});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(700);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000)) << "not cancelled";
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("cancelled"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("the open transaction was rolled back")))
        << err.toStdString();
    r = Run("select * from t ");
    EXPECT_EQ(r.Out, QStringLiteral("3\n")) << r.Err.toStdString();
}

} // namespace
