// Transactions in the console: the indicator follows what the engine
// reports, Commit and Rollback and the auto-commit switch act on the
// connection, closing the last console asks, and a server that ends the
// session is reported. Outcomes are checked from a second connection.
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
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

#include <QAbstractButton>
#include <QApplication>
#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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
        QWidget* button = c->TBSQL->widgetForAction(action);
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
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit"));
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
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit"));
    EXPECT_EQ(console_->windowTitle(), QStringLiteral("SQL Console - [Sales]"));
    EXPECT_EQ(Committed(), 0);

    Run(console_, QStringLiteral("begin; insert into TABLE values (1)"));
    Click(console_, t->acCommit);
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit"));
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

TEST_P(ConsoleTransactionTest, AutoCommitOffHoldsEveryStatementUntilCommitOnEveryConsole) {
    TFMSQLConsole* second = OpenConsole();
    Click(console_, console_->Transaction()->acAutoCommit);
    EXPECT_FALSE(console_->Transaction()->acAutoCommit->isChecked());
    EXPECT_FALSE(second->Transaction()->acAutoCommit->isChecked())
        << "the switch belongs to the connection";
    EXPECT_EQ(Indicator(second), QStringLiteral("Manual commit"));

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
    if (!OdbcDriverNames().contains(QStringLiteral("SQLite3"))) {
        if (test::InCi())
            FAIL() << "ODBC driver SQLite3 is not installed";
        GTEST_SKIP() << "ODBC driver SQLite3 is not installed";
    }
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
    EXPECT_EQ(Indicator(console_), QStringLiteral("Auto-commit"));
    EXPECT_EQ(Committed(), 0);

    // The next statement runs on a new session in auto-commit, the mode the
    // user had chosen; nothing of the lost transaction comes back.
    Run(console_, QStringLiteral("insert into TABLE values (3)"));
    EXPECT_EQ(Committed(), 1);
}

} // namespace
