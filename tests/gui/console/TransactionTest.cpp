// Transactions in the console: the indicator follows what the engine
// reports, Commit and Rollback and the auto-commit switch act on the
// connection, closing the last console asks, and a server that ends the
// session is reported. Outcomes are checked from a second connection.
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "console/TransactionControls.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/data/TransactionWatch.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"
#include "support/StallingProxy.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace tessaly;

namespace {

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

enum class Engine { SQLite, PostgreSQL };

class ConsoleTransactionTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::PostgreSQL) {
            if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
                if (test::InCi())
                    FAIL() << "TESSALY_TEST_PG_* is not set";
                GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
            }
            static QAtomicInt counter;
            table_ = QStringLiteral("console_txn_%1_%2")
                         .arg(QCoreApplication::applicationPid())
                         .arg(counter.fetchAndAddRelaxed(1));
            connectionString_ = test::PgAdminString();
        } else {
            ASSERT_TRUE(dir_.isValid());
            table_ = QStringLiteral("t");
            connectionString_ = QStringLiteral("Provider=SQLite;Data Source=") +
                                dir_.filePath(QStringLiteral("txn.db")) +
                                QStringLiteral(";Create=true");
        }
        RegisterPrivateMessages();
        CreateAppSettings();
        connection_.SetConnectionString(connectionString_);
        other_.SetConnectionString(connectionString_);
        test::RunSql(other_, QStringLiteral("create table %1 (n integer)").arg(table_));
        console_ = OpenConsole();
    }
    void TearDown() override {
        for (const QPointer<TFMSQLConsole>& c : consoles_)
            delete c.data();
        QCoreApplication::processEvents();
        connection_.Close();
        if (!table_.isEmpty() && GetParam() == Engine::PostgreSQL)
            test::RunSql(other_, QStringLiteral("drop table if exists %1").arg(table_));
        other_.Close();
        FreeAppSettings();
    }

    TFMSQLConsole* OpenConsole() {
        auto* c = new TFMSQLConsole(nullptr, &connection_, QStringLiteral("SQL Console - [Sales]"));
        c->show();
        QApplication::setActiveWindow(c);
        QCoreApplication::processEvents();
        consoles_.append(c);
        return c;
    }

    // Types a script and runs it with Ctrl+E, as a user does.
    void Run(TFMSQLConsole* c, QString sql) {
        sql.replace(QLatin1String("TABLE"), table_);
        c->FRSQLMemo->GetLines()->SetText(sql);
        QApplication::setActiveWindow(c);
        QTest::keyClick(c->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([c] { return !c->Running(); }));
    }
    void Key(TFMSQLConsole* c, Qt::Key key) {
        QApplication::setActiveWindow(c);
        QTest::keyClick(c->FRSQLMemo->SynESQL, key, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(WaitFor([c] { return !c->Running(); }));
    }
    void Click(TFMSQLConsole* c, QAction* action) {
        QWidget* button = c->Transaction()->TBTransaction->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([c] { return !c->Running(); }));
    }
    // Rows of the table as a second connection sees them: what was committed.
    qint64 Committed() {
        TDBQuery q;
        q.SetConnection(&other_);
        q.SetSQL(QStringLiteral("select count(*) from %1").arg(table_));
        q.Open();
        return q.Fields(0)->AsLargeInt();
    }
    static QString Indicator(TFMSQLConsole* c) { return c->Transaction()->LTransaction->text(); }

    QTemporaryDir dir_;
    QString table_;
    QString connectionString_;
    TDBConnection connection_;
    TDBConnection other_;
    QList<QPointer<TFMSQLConsole>> consoles_;
    TFMSQLConsole* console_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Engines, ConsoleTransactionTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& param) {
                             return std::string(param.param == Engine::SQLite ? "SQLite"
                                                                              : "PostgreSQL");
                         });

TEST_P(ConsoleTransactionTest, ATypedBeginShowsAndCommitAndRollbackEndIt) {
    TTransactionControls* t = console_->Transaction();
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit: no transaction open"));
    EXPECT_FALSE(t->acCommit->isEnabled());
    EXPECT_FALSE(t->acRollback->isEnabled());

    Run(console_, QStringLiteral("begin; insert into TABLE values (1)"));
    EXPECT_TRUE(Indicator(console_).startsWith(QStringLiteral("Transaction open for")))
        << Indicator(console_).toStdString();
    EXPECT_TRUE(t->acCommit->isEnabled());
    EXPECT_TRUE(t->acRollback->isEnabled());
    EXPECT_EQ(console_->windowTitle(), QStringLiteral("\u25CF SQL Console - [Sales]"))
        << "the caption, and the tab with it, is marked";
    EXPECT_EQ(Committed(), 0);
    Key(console_, Qt::Key_R); // Ctrl+Alt+R
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit: no transaction open"));
    EXPECT_EQ(console_->windowTitle(), QStringLiteral("SQL Console - [Sales]"));
    EXPECT_EQ(Committed(), 0);

    Run(console_, QStringLiteral("begin; insert into TABLE values (1)"));
    Click(console_, t->acCommit);
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit: no transaction open"));
    EXPECT_FALSE(t->acCommit->isEnabled());
    EXPECT_EQ(Committed(), 1);
}

TEST_P(ConsoleTransactionTest, ATransactionIdleForTenMinutesIsPointedOutOnce) {
    TTransactionControls* t = console_->Transaction();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    t->Tick(now.addSecs(11 * 60));
    EXPECT_EQ(console_->MErrorLog->toPlainText(), QString()) << "nothing is open";

    Run(console_, QStringLiteral("begin; insert into TABLE values (1)"));
    console_->MErrorLog->clear(); // what the run reported
    t->Tick(now.addSecs(9 * 60));
    EXPECT_EQ(console_->MErrorLog->toPlainText(), QString());
    t->Tick(now.addSecs(11 * 60));
    EXPECT_TRUE(console_->MErrorLog->toPlainText().contains(QStringLiteral("holds its locks")))
        << console_->MErrorLog->toPlainText().toStdString();
    console_->MErrorLog->clear();
    t->Tick(now.addSecs(30 * 60));
    EXPECT_EQ(console_->MErrorLog->toPlainText(), QString()) << "once per transaction";
}

TEST_P(ConsoleTransactionTest, AFailedStatementInsideATransactionIsShownAsTheEngineSaysIt) {
    Run(console_, QStringLiteral("begin"));
    Run(console_, QStringLiteral("insert into missing values (1)"));
    if (GetParam() == Engine::PostgreSQL) {
        EXPECT_EQ(Indicator(console_),
                  QStringLiteral("Transaction failed; only ROLLBACK will be accepted"));
        EXPECT_FALSE(console_->Transaction()->acCommit->isEnabled());
    } else {
        EXPECT_TRUE(Indicator(console_).startsWith(QStringLiteral("Transaction open")));
    }
    EXPECT_TRUE(console_->Transaction()->acRollback->isEnabled());
}

// The state matters most while results are looked at, and the failed
// state's words are long: the indicator stays whole and in sight on every
// page of a console of the size it opens with.
TEST_P(ConsoleTransactionTest, TheIndicatorStaysInSightOnEveryPage) {
    Run(console_, QStringLiteral("begin; insert into TABLE values (1)"));
    Run(console_, QStringLiteral("insert into missing values (1)"));
    QLabel* indicator = console_->Transaction()->LTransaction;
    for (int page = 0; page < console_->PCMain->count(); ++page) {
        SCOPED_TRACE(console_->PCMain->tabText(page).toStdString());
        console_->PCMain->setCurrentIndex(page);
        QCoreApplication::processEvents();
        ASSERT_TRUE(indicator->isVisible());
        EXPECT_GE(indicator->width(), indicator->sizeHint().width()) << "cut short";
        const QRect inConsole(indicator->mapTo(console_, QPoint(0, 0)), indicator->size());
        EXPECT_TRUE(console_->rect().contains(inConsole));
    }
}

TEST_P(ConsoleTransactionTest, AutoCommitOffHoldsEveryStatementUntilCommitOnEveryConsole) {
    TFMSQLConsole* second = OpenConsole();
    Click(console_, console_->Transaction()->acAutoCommit);
    EXPECT_FALSE(console_->Transaction()->acAutoCommit->isChecked());
    EXPECT_FALSE(second->Transaction()->acAutoCommit->isChecked())
        << "the switch belongs to the connection";
    EXPECT_EQ(Indicator(second), QStringLiteral("Manual commit: no transaction open"));

    Run(console_, QStringLiteral("insert into TABLE values (1)"));
    EXPECT_TRUE(Indicator(second).startsWith(QStringLiteral("Transaction open")));
    EXPECT_EQ(Committed(), 0);
    Click(second, second->Transaction()->acCommit);
    EXPECT_EQ(Committed(), 1);

    // A reconnect does not turn it back on.
    connection_.Close();
    Run(console_, QStringLiteral("insert into TABLE values (2)"));
    EXPECT_FALSE(console_->Transaction()->acAutoCommit->isChecked());
    EXPECT_EQ(Committed(), 1);
    Click(console_, console_->Transaction()->acRollback);
    EXPECT_EQ(Committed(), 1);

    // A new connection (a restart) starts in auto-commit: it is never stored.
    TDBConnection fresh;
    EXPECT_TRUE(TTransactionWatch::Of(&fresh)->AutoCommit());
}

TEST_P(ConsoleTransactionTest, ClosingTheLastConsoleWithAnOpenTransactionAsks) {
    const struct {
        const char* button;
        bool closes;
        qint64 committed;
    } answers[] = {{"Cancel", false, 0}, {"&Roll back", true, 0}, {"&Commit", true, 1}};
    console_->close(); // nothing open: closes without a word
    for (const auto& a : answers) {
        SCOPED_TRACE(a.button);
        test::RunSql(other_, QStringLiteral("delete from %1").arg(table_));
        TFMSQLConsole* c = OpenConsole();
        Run(c, QStringLiteral("begin; insert into TABLE values (1)"));
        // Another console of the connection closes without a word.
        TFMSQLConsole* spare = OpenConsole();
        {
            test::ModalWatcher none([](QWidget* w) { w->close(); }, 300);
            spare->close();
            EXPECT_FALSE(none.ModalSeen());
        }
        EXPECT_FALSE(spare->isVisible());

        test::ModalWatcher box(
            [&](QWidget* w) { test::PressMessageBoxButton(w, QString::fromUtf8(a.button)); });
        c->close();
        EXPECT_TRUE(box.ModalSeen());
        EXPECT_TRUE(box.SeenText().contains(QStringLiteral("\"Sales\"")))
            << box.SeenText().toStdString();
        EXPECT_TRUE(box.SeenText().contains(QStringLiteral("open for")))
            << box.SeenText().toStdString();
        EXPECT_EQ(c->isVisible(), !a.closes);
        EXPECT_EQ(Committed(), a.committed);
        if (!a.closes) {
            Click(c, c->Transaction()->acRollback);
            c->close();
        }
    }
}

// The SQLite ODBC driver does not say whether a transaction is open:
// manual commit still holds the statements, Commit stays at hand, and
// closing asks instead of guessing.
TEST(ConsoleOdbcTransactionTest, ADriverThatDoesNotTellStillNeverEndsATransactionSilently) {
    if (!OdbcDriverNames().contains(QStringLiteral("SQLite3")))
        SKIP_OR_FAIL_IN_CI("ODBC driver SQLite3 is not installed");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("odbc.db"));
    TDBConnection make;
    make.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;Data Source=") + file);
    test::RunSql(make, QStringLiteral("create table t (n integer)"));
    make.Close();
    RegisterPrivateMessages();
    CreateAppSettings();
    TDBConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=") + file);
    auto committed = [&] {
        TDBConnection other;
        other.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
        TDBQuery q;
        q.SetConnection(&other);
        q.SetSQL(QStringLiteral("select count(*) from t"));
        q.Open();
        return q.Fields(0)->AsLargeInt();
    };
    {
        QPointer<TFMSQLConsole> c =
            new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [Odbc]"));
        c->show();
        QCoreApplication::processEvents();
        TTransactionControls* t = c->Transaction();
        t->acAutoCommit->trigger();
        for (const char* sql : {"insert into t values (1)", "insert into t values (2)"}) {
            c->FRSQLMemo->GetLines()->SetText(QString::fromUtf8(sql));
            c->acExecSQL->trigger();
            ASSERT_TRUE(WaitFor([&] { return !c->Running(); }));
            EXPECT_FALSE(c->MErrorLog->toPlainText().contains(QStringLiteral("cannot start")))
                << c->MErrorLog->toPlainText().toStdString();
        }
        EXPECT_TRUE(t->acCommit->isEnabled());
        EXPECT_EQ(committed(), 0) << "manual commit holds the rows";
        test::ModalWatcher box([](QWidget* w) { test::PressMessageBoxButton(w, "&Commit"); });
        c->close();
        EXPECT_TRUE(box.ModalSeen());
        EXPECT_TRUE(box.SeenText().contains(QStringLiteral("does not say")))
            << box.SeenText().toStdString();
        EXPECT_EQ(committed(), 2);
        delete c.data();
    }
    connection.Close();
    FreeAppSettings();
}

TEST_P(ConsoleTransactionTest, AServerThatEndsTheSessionIsReportedAndNothingIsCommitted) {
    if (GetParam() != Engine::PostgreSQL)
        GTEST_SKIP() << "only a server can end the session";
    Run(console_, QStringLiteral("begin; insert into TABLE values (1)"));
    TDBQuery pid;
    pid.SetConnection(&connection_);
    pid.SetSQL(QStringLiteral("select pg_backend_pid()"));
    pid.Open();
    const qint64 backend = pid.Fields(0)->AsLargeInt();
    pid.Close();
    test::RunSql(other_, QStringLiteral("select pg_terminate_backend(%1)").arg(backend));

    Run(console_, QStringLiteral("insert into TABLE values (2)"));
    EXPECT_TRUE(console_->MErrorLog->toPlainText().contains(
        QStringLiteral("the connection was lost; the server rolled back the open transaction")))
        << console_->MErrorLog->toPlainText().toStdString();
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit: no transaction open"));
    EXPECT_EQ(Committed(), 0);

    // The next statement runs on a new session in auto-commit, the mode the
    // user had chosen; nothing of the lost transaction comes back.
    Run(console_, QStringLiteral("insert into TABLE values (3)"));
    EXPECT_EQ(Committed(), 1);
}

// With auto-commit off, the BEGIN that opens the transaction goes with the
// statement to the connection's worker: a server that is slow to answer
// never holds the window, and the two still make one transaction.
enum class SlowEngine { SQLite, PostgreSQL, OdbcPostgreSQL };

class ManualCommitOnASlowServerTest : public ::testing::TestWithParam<SlowEngine> {
protected:
    void SetUp() override {
        const SlowEngine e = GetParam();
        if (e != SlowEngine::SQLite && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (test::InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (e == SlowEngine::OdbcPostgreSQL &&
            !OdbcDriverNames().contains(QStringLiteral("PostgreSQL Unicode"))) {
            if (test::InCi())
                FAIL() << "ODBC driver PostgreSQL Unicode is not installed";
            GTEST_SKIP() << "ODBC driver PostgreSQL Unicode is not installed";
        }
        RegisterPrivateMessages();
        CreateAppSettings();
        if (e == SlowEngine::SQLite) {
            ASSERT_TRUE(dir_.isValid());
            table_ = QStringLiteral("t");
            const QString file = dir_.filePath(QStringLiteral("slow.db"));
            // The statement waits for the lock as long as the test holds it.
            connection_.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;"
                                                           "Busy Timeout=60000;Data Source=") +
                                            file);
            other_.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;Data Source=") +
                                       file);
        } else {
            static QAtomicInt counter;
            table_ = QStringLiteral("slow_txn_%1_%2")
                         .arg(QCoreApplication::applicationPid())
                         .arg(counter.fetchAndAddRelaxed(1));
            proxy_ = std::make_unique<test::TStallingProxy>(
                qEnvironmentVariable("TESSALY_TEST_PG_PORT").toInt());
            const QString database = qEnvironmentVariable("TESSALY_TEST_PG_DATABASE");
            const QString user = qEnvironmentVariable("TESSALY_TEST_PG_USER");
            connection_.SetConnectionString(
                e == SlowEngine::PostgreSQL
                    ? QStringLiteral(
                          "Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=%2;User ID=%3")
                          .arg(proxy_->Port())
                          .arg(database, user)
                    : QStringLiteral("Provider=ODBC;Driver={PostgreSQL Unicode};"
                                     "Server=127.0.0.1;Port=%1;Database=%2;Uid=%3")
                          .arg(proxy_->Port())
                          .arg(database, user));
            other_.SetConnectionString(test::PgAdminString());
        }
        test::RunSql(other_, QStringLiteral("create table %1 (n integer)").arg(table_));
        console_ = new TFMSQLConsole(nullptr, &connection_, QStringLiteral("SQL Console - [Slow]"));
        console_->show();
        QApplication::setActiveWindow(console_);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        Release();
        if (safetyNet_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(lock_);
                done_ = true;
            }
            wake_.notify_all();
            safetyNet_.join();
        }
        delete console_.data();
        QCoreApplication::processEvents();
        connection_.Close();
        if (!table_.isEmpty() && GetParam() != SlowEngine::SQLite)
            test::RunSql(other_, QStringLiteral("drop table if exists %1").arg(table_));
        other_.Close();
        FreeAppSettings();
    }

    // The server stops answering: the link to it freezes, or (SQLite)
    // another connection holds the database's write lock.
    void Hold() {
        if (proxy_)
            proxy_->Freeze(true);
        else
            test::RunSql(other_, QStringLiteral("begin exclusive"));
        held_ = true;
    }
    // Should the window wait on the server after all, the server must answer
    // some time for the test to fail instead of hanging.
    void ArmSafetyNet() {
        safetyNet_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(lock_);
            if (!wake_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; }) &&
                Release())
                windowWaited_ = true;
        });
    }
    bool Release() {
        if (!held_.exchange(false))
            return false;
        if (proxy_)
            proxy_->Freeze(false);
        else
            test::RunSql(other_, QStringLiteral("rollback"));
        return true;
    }
    qint64 Committed() {
        TDBQuery q;
        q.SetConnection(&other_);
        q.SetSQL(QStringLiteral("select count(*) from %1").arg(table_));
        q.Open();
        return q.Fields(0)->AsLargeInt();
    }
    QString Indicator() const { return console_->Transaction()->LTransaction->text(); }
    void Run(const QString& sql) {
        console_->FRSQLMemo->GetLines()->SetText(
            QString(sql).replace(QLatin1String("TABLE"), table_));
        console_->acExecSQL->trigger();
    }

    QTemporaryDir dir_;
    QString table_;
    std::unique_ptr<test::TStallingProxy> proxy_;
    TDBConnection connection_;
    TDBConnection other_;
    QPointer<TFMSQLConsole> console_;
    std::atomic<bool> held_{false};
    std::atomic<bool> windowWaited_{false};
    std::thread safetyNet_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
};

INSTANTIATE_TEST_SUITE_P(Engines, ManualCommitOnASlowServerTest,
                         ::testing::Values(SlowEngine::SQLite, SlowEngine::PostgreSQL,
                                           SlowEngine::OdbcPostgreSQL),
                         [](const auto& param) {
                             switch (param.param) {
                             case SlowEngine::SQLite:
                                 return std::string("SQLite");
                             case SlowEngine::PostgreSQL:
                                 return std::string("PostgreSQL");
                             case SlowEngine::OdbcPostgreSQL:
                                 break;
                             }
                             return std::string("OdbcPostgreSQL");
                         });

TEST_P(ManualCommitOnASlowServerTest, TheWindowGoesOnWhileTheBeginAndTheStatementWait) {
    Run(QStringLiteral("select 1")); // connected before the server slows down
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    TTransactionControls* t = console_->Transaction();
    t->acAutoCommit->trigger();
    ASSERT_FALSE(t->Watch()->AutoCommit());

    ArmSafetyNet();
    Hold();
    Run(QStringLiteral("insert into TABLE values (1)"));
    EXPECT_TRUE(held_) << "the window waited for the server";
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks += held_ ? 1 : 0; });
    timer.start(10);
    QTest::qWait(300);
    EXPECT_GT(ticks, 0) << "the window's events went on meanwhile";
    EXPECT_TRUE(console_->Running()) << "the statement waits for the server";
    Release();
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }, 30000));
    EXPECT_FALSE(windowWaited_);
    EXPECT_EQ(console_->MErrorLog->toPlainText(), QStringLiteral("Statement carried out; 1 row "
                                                                 "affected."));
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("Transaction open")))
        << Indicator().toStdString();
    EXPECT_EQ(Committed(), 0) << "the BEGIN and the INSERT are one transaction";

    QTest::mouseClick(console_->Transaction()->TBTransaction->widgetForAction(t->acRollback),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    EXPECT_EQ(Committed(), 0) << "the rollback took the row";
    EXPECT_EQ(Indicator(), QStringLiteral("Manual commit: no transaction open"));

    Run(QStringLiteral("insert into TABLE values (2)"));
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    EXPECT_EQ(Committed(), 0);
    QTest::mouseClick(console_->Transaction()->TBTransaction->widgetForAction(t->acCommit),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    EXPECT_EQ(Committed(), 1);
}

// Told of each statement's end on the worker.
class TOnStatementEnd : public TStatementObserver {
public:
    explicit TOnStatementEnd(std::function<void()> then) : then_(std::move(then)) {}
    qint64 StatementStarting(const QString&, const QString&, const TSqlDialect&) override {
        return 0;
    }
    void StatementEnded(qint64, const TStatementEnd&) override { then_(); }

private:
    std::function<void()> then_;
};

// psqlODBC is asked for the transaction state with a query: that question
// goes on the worker too, after the run, so a server that stops answering
// as the statement ends holds the run, never the window.
TEST_P(ManualCommitOnASlowServerTest, TheStateIsAskedOnTheWorkerAfterTheRun) {
    if (!proxy_)
        GTEST_SKIP() << "only a server is asked";
    Run(QStringLiteral("select 1"));
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    console_->Transaction()->acAutoCommit->trigger();

    TOnStatementEnd freeze([this] { Hold(); });
    ArmSafetyNet();
    TStatementRunner::SharedObserver() = &freeze;
    Run(QStringLiteral("insert into TABLE values (1)"));
    TStatementRunner::SharedObserver() = nullptr;
    ASSERT_TRUE(WaitFor([this] { return held_.load() || windowWaited_; }));
    QTest::qWait(300);
    Release();
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }, 30000));
    EXPECT_FALSE(windowWaited_) << "the window waited for the server";
    EXPECT_TRUE(Indicator().startsWith(QStringLiteral("Transaction open")))
        << Indicator().toStdString();
    EXPECT_EQ(Committed(), 0);
    QTest::mouseClick(console_->Transaction()->TBTransaction->widgetForAction(
                          console_->Transaction()->acRollback),
                      Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    EXPECT_EQ(Indicator(), QStringLiteral("Manual commit: no transaction open"));
}

} // namespace
