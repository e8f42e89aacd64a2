// Runs under failure: memory that runs out, a cancel that comes late or is
// never answered, a run waiting behind another, a connect or a statement
// that a server leaves hanging, and the end of the program meanwhile.
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "platform/data/DBConnection.h"
#include "platform/data/MemoryBudget.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/data/Provider.h"
#include "platform/datalink/ConnectionWork.h"
#include "platform/editor/NameList.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"
#include "support/StallingProxy.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/resource.h>

using namespace tessaly;

namespace {

const char* kLongSqlite =
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";

bool HavePostgres() {
    return !qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty();
}

#define REQUIRE_POSTGRES()                                                                         \
    do {                                                                                           \
        if (!HavePostgres())                                                                       \
            SKIP_OR_FAIL_IN_CI("no PostgreSQL test server (TESSALY_TEST_PG_*)");                   \
    } while (false)

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

QString SqliteString(const QTemporaryDir& dir) {
    return QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("f.db")) +
           QStringLiteral(";Create=true");
}

// The test server's connection string, through a proxy on `port`.
QString PgThrough(int port, const QString& extra = {}) {
    return QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=%2;User ID=%3%4")
        .arg(port)
        .arg(qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
             qEnvironmentVariable("TESSALY_TEST_PG_USER"), extra);
}

TScriptOutcome RunAndWait(TStatementRunner& runner, TDBConnection& connection, const QString& sql,
                          int ms = 30000) {
    runner.Start(&connection, sql, {});
    if (!WaitFor([&] { return !runner.Running(); }, ms)) {
        TScriptOutcome stuck;
        stuck.Status = TScriptOutcome::TStatus::Failed;
        stuck.Error = QStringLiteral("still running");
        return stuck;
    }
    return runner.TakeOutcome();
}

int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// In the child process of the test below: a run whose rows do not fit in
// the address space allowed. Exits 0 when the run ended with a message and
// the connection still works, with a reason otherwise.
[[noreturn]] void RunOutOfMemoryAndExit() {
    QTemporaryDir dir;
    TDBConnection connection;
    connection.SetConnectionString(SqliteString(dir));
    TStatementRunner runner;
    // The worker thread and the engine exist before the limit comes down.
    if (RunAndWait(runner, connection, QStringLiteral("select 1")).Rows.Text(0, 0) != "1") {
        std::fprintf(stderr, "first run failed\n");
        std::_Exit(10);
    }
    const rlim_t limit =
        static_cast<rlim_t>(
            TMemoryBudget::ProcessStatusBytes(QStringLiteral("VmSize")).value_or(0)) +
        (rlim_t{512} << 20);
    rlimit current{};
    getrlimit(RLIMIT_AS, &current);
    const rlimit lowered{limit, current.rlim_max};
    setrlimit(RLIMIT_AS, &lowered);
    // About 4 GB of rows.
    const TScriptOutcome big = RunAndWait(
        runner, connection,
        QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r where i < "
                       "20000000) select i, printf('%.200c', 'x') from r"),
        120000);
    if (runner.Running()) {
        std::fprintf(stderr, "the run never ended\n");
        std::_Exit(11);
    }
    if (big.Status != TScriptOutcome::TStatus::Failed ||
        !big.Message().startsWith(QStringLiteral("Not enough memory to hold the result: "))) {
        std::fprintf(stderr, "outcome %d: %s\n", static_cast<int>(big.Status),
                     qPrintable(big.Message()));
        std::_Exit(12);
    }
    const TScriptOutcome after = RunAndWait(runner, connection, QStringLiteral("select 42"));
    if (after.Status != TScriptOutcome::TStatus::Done || after.Rows.Text(0, 0) != "42") {
        std::fprintf(stderr, "connection unusable: %s\n", qPrintable(after.Message()));
        std::_Exit(13);
    }
    std::_Exit(0);
}

} // namespace

TEST(RunFailure, MemoryRunningOutEndsTheRunWithAMessage) {
    if (test::UnderSanitizer())
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunOutOfMemoryAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST(RunFailure, CancellingARunQueuedBehindAnotherEndsItAtOnce) {
    QTemporaryDir dir;
    TDBConnection connection;
    connection.SetConnectionString(SqliteString(dir));
    TStatementRunner first;
    TStatementRunner queued;
    first.Start(&connection, QString::fromUtf8(kLongSqlite), {});
    QTest::qWait(100);
    queued.Start(&connection, QStringLiteral("select 1"), {});
    queued.Cancel();
    EXPECT_FALSE(queued.Running()) << "waits for the other console's statement";
    EXPECT_EQ(queued.TakeOutcome().Status, TScriptOutcome::TStatus::Cancelled);
    EXPECT_TRUE(first.Running()) << "the other run is not touched";
    first.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !first.Running(); }));
    // The queued job was skipped: the connection serves the next run.
    EXPECT_EQ(RunAndWait(first, connection, QStringLiteral("select 7")).Rows.Text(0, 0),
              QStringLiteral("7"));
}

// A cancel request that reaches the server late (here: held up by a slow
// link) must not stop the statement that runs after the one it was for.
TEST(RunFailure, ALateCancelDoesNotStopTheNextStatement) {
    REQUIRE_POSTGRES();
    tessaly::test::TStallingProxy proxy(qEnvironmentVariable("TESSALY_TEST_PG_PORT").toInt());
    TDBConnection connection;
    connection.SetConnectionString(PgThrough(proxy.Port()));
    connection.Open();
    TStatementRunner first;
    TStatementRunner next;
    proxy.DelayNewConnections(1200);
    first.Start(&connection, QStringLiteral("select pg_sleep(0.6)"), {});
    next.Start(&connection, QStringLiteral("select pg_sleep(2), 'next'"), {});
    QTest::qWait(300);
    first.Cancel(); // its request reaches the server about when `next` runs
    ASSERT_TRUE(WaitFor([&] { return !first.Running() && !next.Running(); }, 20000));
    first.TakeOutcome();
    const TScriptOutcome outcome = next.TakeOutcome();
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Message().toStdString();
    ASSERT_TRUE(outcome.HaveRows);
    EXPECT_EQ(outcome.Rows.Text(0, 1), QStringLiteral("next"));
}

// A server that takes the cancel request and never answers it: the run ends
// anyway, says so, and one request at a time goes out, not one a tick.
TEST(RunFailure, ACancelTheServerNeverAnswersEndsTheRunAndSaysSo) {
    REQUIRE_POSTGRES();
    tessaly::test::TStallingProxy proxy(qEnvironmentVariable("TESSALY_TEST_PG_PORT").toInt());
    {
        TDBConnection connection;
        connection.SetConnectionString(PgThrough(proxy.Port()));
        connection.Open();
        TStatementRunner runner;
        runner.Start(&connection, QStringLiteral("select pg_sleep(60)"), {});
        QTest::qWait(300);
        proxy.IgnoreNewConnections(true);
        const int threadsBefore = ThreadCount();
        const int acceptedBefore = proxy.Accepted();
        runner.Cancel();
        ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 15000)) << "never ends";
        const TScriptOutcome outcome = runner.TakeOutcome();
        EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Cancelled);
        EXPECT_TRUE(outcome.CancelUnanswered);
        EXPECT_TRUE(outcome.Message().contains(
            QStringLiteral("The server did not answer the cancel request; the statement may "
                           "still be running there.")))
            << outcome.Message().toStdString();
        EXPECT_LE(proxy.Accepted() - acceptedBefore, 1) << "one cancel request in flight";
        EXPECT_LE(ThreadCount() - threadsBefore, 2) << "a thread per repeat";
        // Disconnecting frees the worker: the statement's link is broken off.
        connection.Abort();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(WaitFor([&] { return !connection.Busy(); }, 10000));
        EXPECT_FALSE(connection.Connected()) << "the broken link counts as lost";
    }
}

// The end of the program: a worker blocked on a server that answers
// nothing, in a connect or in a statement, does not keep it alive.
TEST(RunFailure, StoppingAllConnectionsDoesNotWaitForABlockedServer) {
    REQUIRE_POSTGRES();
    tessaly::test::TStallingProxy silent;
    tessaly::test::TStallingProxy link(qEnvironmentVariable("TESSALY_TEST_PG_PORT").toInt());
    TDBConnection connecting;
    connecting.SetConnectionString(
        PgThrough(silent.Port(), QStringLiteral(";Connect Timeout=600")));
    TDBConnection working;
    working.SetConnectionString(PgThrough(link.Port()));
    working.Open();
    TStatementRunner runner;
    runner.Start(&working, QStringLiteral("select pg_sleep(600)"), {});
    connecting.Post([&connecting] {
        try {
            connecting.Open();
        } catch (const Exception&) {
        }
    });
    QTest::qWait(500);
    link.Freeze(true);
    ASSERT_TRUE(connecting.Busy());
    ASSERT_TRUE(working.Busy());
    EXPECT_TRUE(TDBConnection::StopAll(1500)) << "a worker is still blocked";
    EXPECT_FALSE(connecting.Busy());
    EXPECT_FALSE(working.Busy());
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }));
    EXPECT_NE(runner.TakeOutcome().Status, TScriptOutcome::TStatus::Done);
}

// Cancel in the connect dialog gives the connect up on the worker, which is
// free again at once rather than when the server's timeout ends.
TEST(RunFailure, ACancelledConnectIsGivenUp) {
    tessaly::test::TStallingProxy silent;
    TDBConnection connection;
    connection.SetConnectionString(PgThrough(silent.Port(), QStringLiteral(";Connect Timeout=60")));
    tessaly::test::ModalWatcher cancel(
        [](QWidget* dialog) {
            if (auto* progress = qobject_cast<QProgressDialog*>(dialog))
                progress->cancel();
        },
        10000, [](QWidget* w) { return qobject_cast<QProgressDialog*>(w) != nullptr; });
    EXPECT_THROW(RunOnConnectionWorker(
                     nullptr, &connection, QStringLiteral("Connecting ..."),
                     [&connection] { connection.Open(); }, [&connection] { connection.Close(); }),
                 EAbort);
    EXPECT_TRUE(cancel.ModalSeen());
    EXPECT_TRUE(WaitFor([&] { return !connection.Busy(); }, 3000)) << "the connect goes on";
    EXPECT_FALSE(connection.Connected());
}

// A console opened while another console's statement holds the connection
// reads the catalog on the worker after it, instead of failing at once.
TEST(RunFailure, AConsoleOpensWhileAnotherConsoleRuns) {
    RegisterPrivateMessages();
    CreateAppSettings();
    QTemporaryDir dir;
    {
        TDBConnection connection;
        connection.SetConnectionString(SqliteString(dir));
        tessaly::test::RunSql(connection, QStringLiteral("create table opened_late (a int)"));
        TStatementRunner runner;
        runner.Start(&connection, QString::fromUtf8(kLongSqlite), {});
        QTest::qWait(100);
        QTimer::singleShot(600, [&runner] { runner.Cancel(); });
        std::unique_ptr<TFMSQLConsole> console;
        ASSERT_NO_THROW(console = std::make_unique<TFMSQLConsole>(nullptr, &connection,
                                                                  QStringLiteral("SQL Console")));
        EXPECT_TRUE(console->FRSQLMemo->GetTableNameList()->Items().contains(
            QStringLiteral("opened_late")));
        ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }));
    }
    FreeAppSettings();
}

// Through ODBC the cancel (SQLCancel, which waits for the server) goes out on
// a thread of its own; the statement stops and the connection goes on.
TEST(RunFailure, AnOdbcStatementIsCancelledAndTheConnectionGoesOn) {
    REQUIRE_POSTGRES();
    if (!OdbcDriverNames().contains(QStringLiteral("PostgreSQL Unicode")))
        SKIP_OR_FAIL_IN_CI("ODBC driver PostgreSQL Unicode is not installed");
    TDBConnection connection;
    connection.SetConnectionString(
        QStringLiteral("Provider=ODBC;Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3;"
                       "Uid=%4")
            .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                 qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                 qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                 qEnvironmentVariable("TESSALY_TEST_PG_USER")));
    TStatementRunner runner;
    runner.Start(&connection, QStringLiteral("select pg_sleep(60)"), {});
    QTest::qWait(1000);
    ASSERT_TRUE(runner.Running());
    runner.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 10000)) << "not cancelled";
    EXPECT_EQ(runner.TakeOutcome().Status, TScriptOutcome::TStatus::Cancelled);
    EXPECT_EQ(RunAndWait(runner, connection, QStringLiteral("select 3")).Rows.Text(0, 0),
              QStringLiteral("3"));
}
