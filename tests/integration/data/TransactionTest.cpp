// Connections that cannot write and the transaction state each engine
// reports, asked of every provider against a real engine.
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/data/Provider.h"
#include "platform/data/ScriptRun.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tessaly;

namespace tessaly {
inline void PrintTo(TTransactionState state, std::ostream* os) {
    *os << TransactionStateText(state).toStdString();
}
} // namespace tessaly

namespace {

using test::InCi;
using test::PgAdminString;
using test::RunSql;

enum class Engine { SQLite, PostgreSQL, OdbcPostgreSQL, OdbcSQLite, OdbcMariaDB };

struct EngineCase {
    const char* label;
    Engine engine;
    // What the engine says when a read-only connection is asked to write.
    const char* readOnlyRefusal;
};

void PrintTo(const EngineCase& c, std::ostream* out) {
    *out << c.label;
}

bool IsPg(Engine e) {
    return e == Engine::PostgreSQL || e == Engine::OdbcPostgreSQL;
}
bool IsOdbc(Engine e) {
    return e == Engine::OdbcPostgreSQL || e == Engine::OdbcSQLite || e == Engine::OdbcMariaDB;
}

class TransactionTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        const Engine e = GetParam().engine;
        if (IsPg(e) && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (e == Engine::OdbcMariaDB) {
            const test::TTestConnection* maria = nullptr;
            for (const test::TTestConnection& c : test::TestConnections())
                if (c.Engine == test::TEngine::MariaDB)
                    maria = &c;
            ASSERT_NE(maria, nullptr);
            const QString missing = test::MissingFor(*maria);
            if (!missing.isEmpty())
                SKIP_OR_FAIL_IN_CI(missing.toStdString());
            ASSERT_TRUE(dir_.isValid());
            maria_ = std::make_unique<test::TScratchDatabase>(*maria, dir_.path());
            base_ = maria_->ConnectionString();
            connection_.SetConnectionString(base_);
            return;
        }
        if (IsOdbc(e)) {
            const QString driver = e == Engine::OdbcSQLite ? QStringLiteral("SQLite3")
                                                           : QStringLiteral("PostgreSQL Unicode");
            if (!OdbcDriverNames().contains(driver))
                SKIP_OR_FAIL_IN_CI("ODBC driver " << driver.toStdString() << " is not installed");
        }
        ASSERT_TRUE(dir_.isValid());
        if (IsPg(e)) {
            static QAtomicInt counter;
            database_ = QStringLiteral("tessaly_txn_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
        }
        const QString file = dir_.filePath(QStringLiteral("txn.db"));
        const QString host = qEnvironmentVariable("TESSALY_TEST_PG_HOST");
        const QString port = qEnvironmentVariable("TESSALY_TEST_PG_PORT");
        const QString user = qEnvironmentVariable("TESSALY_TEST_PG_USER");
        switch (e) {
        case Engine::SQLite:
            base_ = QStringLiteral("Provider=SQLite;Data Source=%1").arg(file);
            RunSqlOn(base_ + QStringLiteral(";Create=true"), QStringLiteral("select 1"));
            break;
        case Engine::OdbcSQLite:
            base_ = QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1").arg(file);
            break;
        case Engine::PostgreSQL:
            base_ = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                        .arg(host, port, database_, user);
            break;
        case Engine::OdbcPostgreSQL:
            base_ = QStringLiteral("Provider=ODBC;Driver={PostgreSQL Unicode};Server=%1;Port=%2;"
                                   "Database=%3;Uid=%4")
                        .arg(host, port, database_, user);
            break;
        case Engine::OdbcMariaDB:
            break;
        }
        connection_.SetConnectionString(base_);
    }

    void TearDown() override {
        connection_.Close();
        if (!database_.isEmpty()) {
            try {
                RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            } catch (const Exception&) {
            }
        }
    }

    static void RunSqlOn(const QString& connectionString, const QString& sql) {
        TDBConnection c;
        c.SetConnectionString(connectionString);
        RunSql(c, sql);
    }
    static QString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }
    static qint64 CountOn(TDBConnection& c, const QString& table) {
        TDBQuery q;
        q.SetConnection(&c);
        q.SetSQL(QStringLiteral("select count(*) from %1").arg(table));
        q.Open();
        return q.Fields(0)->AsLargeInt();
    }

    QTemporaryDir dir_;
    QString database_;
    TDBConnection admin_;
    std::unique_ptr<test::TScratchDatabase> maria_;
    QString base_;
    TDBConnection connection_;
};

INSTANTIATE_TEST_SUITE_P(
    Engines, TransactionTest,
    ::testing::Values(
        EngineCase{"SQLite", Engine::SQLite, "attempt to write a readonly database"},
        EngineCase{"PostgreSQL", Engine::PostgreSQL, "in a read-only transaction"},
        EngineCase{"OdbcPostgreSQL", Engine::OdbcPostgreSQL, "in a read-only transaction"},
        EngineCase{"OdbcSQLite", Engine::OdbcSQLite, "attempt to write a readonly database"},
        EngineCase{"OdbcMariaDB", Engine::OdbcMariaDB,
                   "Cannot execute statement in a READ ONLY transaction"}),
    [](const ::testing::TestParamInfo<EngineCase>& param) { return param.param.label; });

TEST_P(TransactionTest, AReadOnlyConnectionIsRefusedEveryWriteByTheEngine) {
    RunSql(connection_, QStringLiteral("create table t(a int)"));
    RunSql(connection_, QStringLiteral("insert into t values (1)"));
    connection_.Close();

    TDBConnection readOnly;
    readOnly.SetConnectionString(base_ + QStringLiteral(";Read Only=True"));
    ASSERT_EQ(CountOn(readOnly, QStringLiteral("t")), 1) << "reading still works";
    const struct {
        const char* what;
        const char* sql;
    } writes[] = {
        {"INSERT", "insert into t values (2)"},
        {"UPDATE", "update t set a = 3"},
        {"DELETE", "delete from t"},
        {"CREATE", "create table u(b int)"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        const QString error = ErrorOf([&] { RunSql(readOnly, QString::fromUtf8(w.sql)); });
        EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().readOnlyRefusal)))
            << error.toStdString();
    }
    readOnly.Close();
    EXPECT_EQ(CountOn(connection_, QStringLiteral("t")), 1);
    RunSql(connection_, QStringLiteral("update t set a = 5")); // the read-write one still writes
}

TEST_P(TransactionTest, AReadOnlyValueThatIsNeitherYesNorNoOpensNothing) {
    TDBConnection c;
    c.SetConnectionString(base_ + QStringLiteral(";Read Only=perhaps"));
    EXPECT_EQ(ErrorOf([&] { c.Open(); }), QStringLiteral("Read Only must be True or False"));
    EXPECT_FALSE(c.Connected());
    c.SetConnectionString(base_ + QStringLiteral(";Read Only=False"));
    EXPECT_NO_THROW(RunSql(c, QStringLiteral("create table f(a int)")));
}

// The state the engine reports after each statement of a script; a line
// starting with '!' is expected to fail.
struct ScriptStep {
    const char* sql;
    TTransactionState pg;     // PostgreSQL through libpq
    TTransactionState sqlite; // SQLite natively
    // psqlODBC rolls a failed statement back to before it on its own (its
    // statement-level rollback), so the transaction stays usable.
    TTransactionState psqlOdbc;
    // MariaDB undoes only the failed statement too.
    TTransactionState mariaDb;
};

TTransactionState StateOf(TDBConnection& c) {
    TDBConnection::TUse use(c);
    return c.Provider() ? c.Provider()->TransactionState() : TTransactionState::Unknown;
}

TEST_P(TransactionTest, TheStateAfterEachStatementIsTheEngines) {
    using S = TTransactionState;
    const struct {
        const char* name;
        std::vector<ScriptStep> steps;
        qint64 rowsKept;
    } scripts[] = {
        {"savepoint rescues a failure",
         {{"begin", S::Open, S::Open, S::Open, S::Open},
          {"insert into t values (1)", S::Open, S::Open, S::Open, S::Open},
          {"savepoint p", S::Open, S::Open, S::Open, S::Open},
          {"!insert into missing values (1)", S::Failed, S::Open, S::Open, S::Open},
          {"rollback to savepoint p", S::Open, S::Open, S::Open, S::Open},
          {"insert into t values (2)", S::Open, S::Open, S::Open, S::Open},
          {"commit", S::Idle, S::Idle, S::Idle, S::Idle}},
         2},
        {"a failure is rolled back",
         {{"begin", S::Open, S::Open, S::Open, S::Open},
          {"insert into t values (1)", S::Open, S::Open, S::Open, S::Open},
          {"!insert into missing values (1)", S::Failed, S::Open, S::Open, S::Open},
          {"rollback", S::Idle, S::Idle, S::Idle, S::Idle}},
         0},
        {"commit of a failed transaction rolls back",
         {{"insert into t values (1)", S::Idle, S::Idle, S::Idle, S::Idle},
          {"begin", S::Open, S::Open, S::Open, S::Open},
          {"insert into t values (2)", S::Open, S::Open, S::Open, S::Open},
          {"!select * from missing", S::Failed, S::Open, S::Open, S::Open},
          {"commit", S::Idle, S::Idle, S::Idle, S::Idle}},
         -1},
        {"auto-commit outside a transaction",
         {{"insert into t values (1)", S::Idle, S::Idle, S::Idle, S::Idle},
          {"!insert into missing values (1)", S::Idle, S::Idle, S::Idle, S::Idle},
          {"select count(*) from t", S::Idle, S::Idle, S::Idle, S::Idle}},
         1},
    };
    const Engine e = GetParam().engine;
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        RunSql(connection_, QStringLiteral("drop table if exists t"));
        RunSql(connection_, QStringLiteral("create table t(a int)"));
        EXPECT_EQ(StateOf(connection_), e == Engine::OdbcSQLite ? S::Unknown : S::Idle);
        for (const ScriptStep& step : script.steps) {
            QString sql = QString::fromUtf8(step.sql);
            SCOPED_TRACE(sql.toStdString());
            const bool fails = sql.startsWith(u'!');
            if (fails)
                sql.remove(0, 1);
            const QString error = ErrorOf([&] { RunSql(connection_, sql); });
            EXPECT_EQ(error != QLatin1String("<no error>"), fails) << error.toStdString();
            // The SQLite driver does not tell: a BEGIN typed by hand is
            // invisible through ODBC's auto-commit attribute.
            const S expected = e == Engine::PostgreSQL       ? step.pg
                               : e == Engine::OdbcPostgreSQL ? step.psqlOdbc
                               : e == Engine::OdbcMariaDB    ? step.mariaDb
                               : e == Engine::SQLite         ? step.sqlite
                                                             : S::Unknown;
            EXPECT_EQ(StateOf(connection_), expected);
        }
        // What a second connection sees is what the engine kept.
        TDBConnection other;
        other.SetConnectionString(base_);
        const qint64 kept = CountOn(other, QStringLiteral("t"));
        if (script.rowsKept >= 0)
            EXPECT_EQ(kept, script.rowsKept);
        else
            EXPECT_EQ(kept, e == Engine::PostgreSQL ? 1 : 2)
                << "PostgreSQL rolls back a failed transaction";
    }
}

// With auto-commit off the console has the worker begin the transaction as
// part of the run: the BEGIN and the run's statements are one transaction,
// a run into an open one adds to it, and a run that did nothing leaves
// nothing open.
TEST_P(TransactionTest, ARunThatBeginsATransactionHoldsItsStatementsUntilCommit) {
    RunSql(connection_, QStringLiteral("create table t(a int)"));
    const Engine e = GetParam().engine;
    const TTransactionState open =
        e == Engine::OdbcSQLite ? TTransactionState::Unknown : TTransactionState::Open;
    const TTransactionState idle =
        e == Engine::OdbcSQLite ? TTransactionState::Unknown : TTransactionState::Idle;
    auto run = [this](const QString& sql, bool begin) {
        TScriptOptions options;
        options.BeginTransaction = begin;
        TRunControl control;
        return RunScript(connection_, sql, {}, control, {}, nullptr, options);
    };
    auto committed = [this] {
        TDBConnection other;
        other.SetConnectionString(base_);
        return CountOn(other, QStringLiteral("t"));
    };

    TScriptOutcome outcome =
        run(QStringLiteral("insert into t values (1); insert into t values (2)"), true);
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.StatementCount, 2) << "the BEGIN is not one of the script's statements";
    EXPECT_EQ(outcome.Message(), QStringLiteral("2 statements carried out; the last one "
                                                "affected 1 row."));
    EXPECT_EQ(StateOf(connection_), open);
    EXPECT_EQ(committed(), 0);

    // A transaction open already is joined, not begun again (SQLite would
    // refuse a second BEGIN, MariaDB would commit the first). Where the
    // driver does not tell, the console no longer asks for one once the
    // state is unknown.
    outcome = run(QStringLiteral("insert into t values (3)"), e != Engine::OdbcSQLite);
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    EXPECT_EQ(committed(), 0);
    outcome = run(QStringLiteral("rollback"), false);
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    EXPECT_EQ(committed(), 0) << "the rollback took all three rows";

    // A run whose first statement fails takes its BEGIN back: the next
    // statement, in auto-commit, commits on its own.
    outcome = run(QStringLiteral("insert into missing values (1); insert into t values (4)"), true);
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Failed);
    EXPECT_EQ(outcome.Carried, 0);
    EXPECT_EQ(StateOf(connection_), idle);
    outcome = run(QStringLiteral("insert into t values (5)"), false);
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    EXPECT_EQ(committed(), 1);

    // A failure after a statement was carried out keeps the transaction for
    // the user to end.
    outcome = run(QStringLiteral("insert into t values (6); insert into missing values (1)"), true);
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Failed);
    EXPECT_EQ(outcome.Carried, 1);
    if (e != Engine::OdbcSQLite) {
        EXPECT_NE(StateOf(connection_), TTransactionState::Idle);
    }
    EXPECT_EQ(committed(), 1);
    outcome = run(QStringLiteral("rollback"), false);
    EXPECT_EQ(committed(), 1);

    // A run cancelled before it started sends nothing, the BEGIN included.
    {
        TScriptOptions options;
        options.BeginTransaction = true;
        TRunControl control;
        control.RequestCancel();
        outcome = RunScript(connection_, QStringLiteral("insert into t values (7)"), {}, control,
                            {}, nullptr, options);
        EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Cancelled);
        EXPECT_EQ(StateOf(connection_), idle);
    }
}

TEST(PgReadOnly, TheUsersOptionsCannotTurnReadOnlyOff) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        if (InCi())
            FAIL() << "TESSALY_TEST_PG_* is not set";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    TDBConnection c;
    c.SetConnectionString(PgAdminString() + QStringLiteral(";Read Only=True;options=-c "
                                                           "default_transaction_read_only=off"));
    QString error;
    try {
        RunSql(c, QStringLiteral("create temporary table x(a int)"));
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_TRUE(error.contains(QLatin1String("read-only transaction"))) << error.toStdString();
}

} // namespace
