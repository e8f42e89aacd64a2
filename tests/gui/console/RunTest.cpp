// Statements on the connection's worker: scripts, cancel, and the console
// staying responsive while they run.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "console/uSQLParams.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "shell/WindowPalette.h"
#include "support/Contrast.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tessaly;

namespace {

// A statement that keeps SQLite busy for far longer than any test runs.
const char* kLongSqlite =
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";

bool HavePostgres() {
    return !qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty();
}

// Lets the event loop run until `done` holds or the time is up.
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

// A database with table t (three rows) on either engine; on PostgreSQL a
// temporary table, seen by this connection alone.
class Database {
public:
    explicit Database(Engine engine) : engine_(engine) {
        if (engine == Engine::SQLite) {
            connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                           dir_.filePath(QStringLiteral("run.db")) +
                                           QStringLiteral(";Create=true"));
        } else {
            connection.SetConnectionString(tessaly::test::PgAdminString());
        }
        connection.Open();
        if (engine == Engine::SQLite) {
            Exec("create table t (n integer, s varchar(20))");
        } else {
            // A table of this session only: ctest runs the cases side by side
            // on the one test database, and a shared name would collide.
            Exec("create temporary table t (n integer, s varchar(20))");
        }
        Exec("insert into t values (1, 'a'), (2, 'b'), (3, 'c')");
    }
    ~Database() {
        if (engine_ == Engine::PostgreSQL && connection.Connected())
            Exec("drop table if exists t");
    }

    void Exec(const char* sql) {
        TDBQuery q;
        q.SetConnection(&connection);
        q.SetSQL(QString::fromUtf8(sql));
        q.ExecSQL();
    }

    TScriptOutcome Run(const QString& script, const TParameters& params = {}) {
        TRunControl control;
        return RunScript(connection, script, params, control, QStringLiteral("ADOQMain"));
    }

    TDBConnection connection;

private:
    Engine engine_;
    QTemporaryDir dir_;
};

struct ScriptCase {
    const char* name;
    const char* script;
    TScriptOutcome::TStatus status;
    int statements;
    int carried;
    const char* lastValue; // first cell of the row set shown; nullptr for none
    const char* message;   // the start of the pane's text
    bool postgresOnly = false;
};

void PrintTo(Engine engine, std::ostream* out) {
    *out << (engine == Engine::SQLite ? "SQLite" : "PostgreSQL");
}

void PrintTo(const ScriptCase& c, std::ostream* out) {
    *out << c.name;
}

class ScriptTest : public ::testing::TestWithParam<std::tuple<Engine, ScriptCase>> {};

TEST_P(ScriptTest, RunsInOrderAndStopsAtTheFirstError) {
    const auto& [engine, c] = GetParam();
    if (engine == Engine::PostgreSQL && !HavePostgres())
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    if (engine == Engine::SQLite && c.postgresOnly)
        GTEST_SKIP() << "PostgreSQL syntax";
    Database db(engine);
    TScriptOutcome outcome = db.Run(QString::fromUtf8(c.script));
    EXPECT_EQ(outcome.Status, c.status) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.StatementCount, c.statements);
    EXPECT_EQ(outcome.Carried, c.carried);
    if (c.lastValue) {
        ASSERT_TRUE(outcome.HaveRows);
        ASSERT_GE(outcome.Rows.RowCount(), 1);
        EXPECT_EQ(outcome.Rows.Text(0, 0), QString::fromUtf8(c.lastValue));
    } else {
        EXPECT_FALSE(outcome.HaveRows);
    }
    const QString message = QString::fromUtf8(c.message);
    if (message.isEmpty())
        EXPECT_EQ(outcome.Message(), QString());
    else
        EXPECT_TRUE(outcome.Message().startsWith(message)) << outcome.Message().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Combine(
        ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
        ::testing::Values(
            ScriptCase{"TwoSelects", "select 'first' as a; select 'second' as b",
                       TScriptOutcome::TStatus::Done, 2, 2, "second", "2 statements carried out."},
            ScriptCase{"SelectThenUpdate", "select s from t order by n; update t set n = n + 10",
                       TScriptOutcome::TStatus::Done, 2, 2, "a",
                       "2 statements carried out; the last one affected 3 rows."},
            ScriptCase{"ErrorInTheSecond",
                       "update t set s = 'x' where n = 1; select * from no_such_table; select 3",
                       TScriptOutcome::TStatus::Failed, 3, 1, nullptr,
                       "Statement 2 of 3 failed; statement 1 was carried out: 1 row affected.\n"},
            ScriptCase{"ErrorAfterTwo",
                       "update t set s = 'x' where n = 1; delete from t where n > 1; "
                       "select * from no_such_table",
                       TScriptOutcome::TStatus::Failed, 3, 2, nullptr,
                       "Statement 3 of 3 failed; statements 1 to 2 were carried out: 3 rows "
                       "affected.\n"},
            ScriptCase{"ErrorInTheFirst", "select * from no_such_table; select 3",
                       TScriptOutcome::TStatus::Failed, 2, 0, nullptr,
                       "Statement 1 of 2 failed; no statement before it was carried out.\n"},
            ScriptCase{"SemicolonsInStrings", "select 'a;b' as s; select 'c;''d' as s;",
                       TScriptOutcome::TStatus::Done, 2, 2, "c;'d", "2 statements"},
            ScriptCase{"SemicolonsInComments",
                       "select 'one' as s; -- not; here\nselect /* nor; here */ 'two' as s",
                       TScriptOutcome::TStatus::Done, 2, 2, "two", "2 statements"},
            ScriptCase{"OneStatementAsTheEngineSeesIt", "select 'only' as s; -- done",
                       TScriptOutcome::TStatus::Done, 1, 1, "only", ""},
            ScriptCase{"UpdateAlone", "update t set s = 'z' where n >= 2",
                       TScriptOutcome::TStatus::Done, 1, 1, nullptr,
                       "Statement carried out; 2 rows affected."},
            ScriptCase{"DollarBodies",
                       "create or replace function f_semi() returns text as $$ begin return "
                       "'x;y'; end $$ language plpgsql; select f_semi()",
                       TScriptOutcome::TStatus::Done, 2, 2, "x;y", "2 statements", true},
            ScriptCase{"EmptyText", "  \r\n", TScriptOutcome::TStatus::Failed, 0, 0, nullptr,
                       "ADOQMain: Missing SQL property"})),
    [](const auto& param) {
        return std::string(std::get<0>(param.param) == Engine::SQLite ? "SQLite_" : "PostgreSQL_") +
               std::get<1>(param.param).name;
    });

TEST(RunScript, EachStatementTakesItsOwnShareOfTheParameters) {
    Database db(Engine::SQLite);
    TParameters params;
    params.AddParameter(QStringLiteral("a")).SetAsString(QStringLiteral("1"));
    params.AddParameter(QStringLiteral("b")).SetAsString(QStringLiteral("2"));
    params.AddParameter(QStringLiteral("a")).SetAsString(QStringLiteral("3"));
    TScriptOutcome outcome =
        db.Run(QStringLiteral("select :a as x; select :b as y, :a as z"), params);
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    ASSERT_TRUE(outcome.HaveRows);
    EXPECT_EQ(outcome.Rows.Text(0, 0), QStringLiteral("2"));
    EXPECT_EQ(outcome.Rows.Text(0, 1), QStringLiteral("3")) << "the second :a keeps its own value";
    EXPECT_EQ(outcome.RowsSql, QStringLiteral("select :b as y, :a as z"));
    EXPECT_EQ(outcome.RowsParams.Count(), 2);
}

TEST(RunScript, PostgreSQLTakesParametersInAScript) {
    if (!HavePostgres())
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    Database db(Engine::PostgreSQL);
    TParameters params;
    params.AddParameter(QStringLiteral("n")).SetAsString(QStringLiteral("2"));
    params.AddParameter(QStringLiteral("n")).SetAsString(QStringLiteral("2"));
    TScriptOutcome outcome = db.Run(
        QStringLiteral("update t set s = 'q' where n = :n; select s from t where n = :n"), params);
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.Rows.Text(0, 0), QStringLiteral("q"));
}

// Cancel through the runner, as the console and the command line do it.
class CancelTest : public ::testing::TestWithParam<Engine> {};

TEST_P(CancelTest, StopsWithinASecondAndTheConnectionStaysUsable) {
    if (GetParam() == Engine::PostgreSQL && !HavePostgres())
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    Database db(GetParam());
    TStatementRunner runner;
    const QString slow = GetParam() == Engine::SQLite ? QString::fromUtf8(kLongSqlite)
                                                      : QStringLiteral("select pg_sleep(60)");
    runner.Start(&db.connection, slow, {});
    QTest::qWait(300);
    ASSERT_TRUE(runner.Running());
    QElapsedTimer clock;
    clock.start();
    runner.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 5000)) << "still running";
    EXPECT_LT(clock.elapsed(), 1000);
    TScriptOutcome outcome = runner.TakeOutcome();
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Cancelled);
    EXPECT_FALSE(outcome.HaveRows) << "no partial rows";
    EXPECT_TRUE(outcome.Message().startsWith(QStringLiteral("Cancelled")));

    runner.Start(&db.connection, QStringLiteral("select count(*) from t"), {});
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }));
    outcome = runner.TakeOutcome();
    ASSERT_EQ(outcome.Status, TScriptOutcome::TStatus::Done) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.Rows.Text(0, 0), QStringLiteral("3"));
}

INSTANTIATE_TEST_SUITE_P(Engines, CancelTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& param) {
                             return std::string(param.param == Engine::SQLite ? "SQLite"
                                                                              : "PostgreSQL");
                         });

TEST(StatementRunner, ACancelBeforeTheStatementStartsIsNotLost) {
    Database db(Engine::SQLite);
    TStatementRunner runner;
    runner.Start(&db.connection, QString::fromUtf8(kLongSqlite), {});
    runner.Cancel(); // most likely before the worker has even begun
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 5000));
    EXPECT_EQ(runner.TakeOutcome().Status, TScriptOutcome::TStatus::Cancelled);
}

TEST(StatementRunner, ReportsProgressWhileFetching) {
    Database db(Engine::SQLite);
    TStatementRunner runner;
    qint64 lastRows = -1;
    int ticks = 0;
    QObject::connect(&runner, &TStatementRunner::Progress, [&](qint64, qint64 rows) {
        ++ticks;
        lastRows = rows;
    });
    runner.Start(&db.connection,
                 QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                "select x, x * 2 from c limit 3000000"),
                 {});
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 60000));
    EXPECT_EQ(runner.TakeOutcome().Rows.RowCount(), 3000000);
    // A slow machine shows some progress; a fast one may finish first.
    if (ticks > 1) {
        EXPECT_GT(lastRows, 0);
    }
}

TEST(StatementRunner, ARunnerDestroyedMidRunDropsTheOutcome) {
    Database db(Engine::SQLite);
    {
        TStatementRunner runner;
        runner.Start(&db.connection, QString::fromUtf8(kLongSqlite), {});
        QTest::qWait(100);
    } // cancels; nothing waits here
    QTest::qWait(200);
    QCoreApplication::processEvents();
    // The worker is free again: a new run goes through.
    TStatementRunner next;
    next.Start(&db.connection, QStringLiteral("select 5"), {});
    ASSERT_TRUE(WaitFor([&] { return !next.Running(); }, 5000));
    EXPECT_EQ(next.TakeOutcome().Rows.Text(0, 0), QStringLiteral("5"));
}

TEST(StatementRunner, TheGuiThreadIsRefusedWhileTheWorkerHoldsTheConnection) {
    Database db(Engine::SQLite);
    TStatementRunner runner;
    runner.Start(&db.connection, QString::fromUtf8(kLongSqlite), {});
    QTest::qWait(200);
    // Another console of the same database: refused at once, no freeze.
    EXPECT_THROW(db.connection.GetTableNames(), Exception);
    runner.Cancel();
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 5000));
    EXPECT_NO_THROW(db.connection.GetTableNames());
}

// --- the console window ---

class ConsoleRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        CreateAppSettings();
        db = std::make_unique<Database>(Engine::SQLite);
        console = new TFMSQLConsole(nullptr, &db->connection, QStringLiteral("SQL Console - [T]"));
        console->show();
        QApplication::setActiveWindow(console);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        delete console.data();
        QCoreApplication::processEvents();
        db.reset();
        FreeAppSettings();
    }

    void Type(const QString& sql) { console->FRSQLMemo->GetLines()->SetText(sql); }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(console);
        QTest::keyClick(console->FRSQLMemo->SynESQL, static_cast<Qt::Key>(key), modifiers);
    }
    bool WaitIdle(int ms = 10000) {
        return WaitFor([this] { return !console || !console->Running(); }, ms);
    }
    QString Pane() const { return console->MErrorLog->toPlainText(); }

    std::unique_ptr<Database> db;
    QPointer<TFMSQLConsole> console;
};

TEST_F(ConsoleRunTest, ExecIsDisabledWhileRunningAndEscCancels) {
    Type(QString::fromUtf8(kLongSqlite));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(console->Running());
    EXPECT_FALSE(console->acExecSQL->isEnabled());
    EXPECT_TRUE(console->acCancel->isEnabled());
    // A second Ctrl+E does nothing, and nothing is queued for later.
    Press(Qt::Key_E, Qt::ControlModifier);
    console->acExecSQL->trigger();
    QTest::qWait(300);
    EXPECT_TRUE(console->Running());
    EXPECT_TRUE(console->LRunStatus->text().startsWith(QStringLiteral("Running")))
        << console->LRunStatus->text().toStdString();

    QElapsedTimer clock;
    clock.start();
    Press(Qt::Key_Escape);
    ASSERT_TRUE(WaitIdle(5000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(Pane().startsWith(QStringLiteral("Cancelled"))) << Pane().toStdString();
    EXPECT_TRUE(console->acExecSQL->isEnabled());
    EXPECT_FALSE(console->acCancel->isEnabled());
    EXPECT_FALSE(console->ADOQMain->Active()) << "no partial result";
    EXPECT_EQ(console->FRSQLLog->GetLines()->Text(), QString()) << "nothing was carried out";
    EXPECT_EQ(console->PCMain->currentIndex(), 0);

    // The connection is usable at once, and only one run took place.
    Type(QStringLiteral("select count(*) from t"));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(console->ADOQMain->Active()) << Pane().toStdString();
    EXPECT_EQ(console->ADOQMain->Fields(0)->AsString(), QStringLiteral("3"));
    EXPECT_EQ(console->PCMain->currentIndex(), 1);
    EXPECT_EQ(console->FRResult->StatusPanelText(1), QStringLiteral("1"));
}

TEST_F(ConsoleRunTest, AStatementWithoutRowsIsReportedAndLogged) {
    Type(QStringLiteral("update t set s = 'u' where n < 3"));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pane(), QStringLiteral("Statement carried out; 2 rows affected."));
    EXPECT_NE(console->MErrorLog->palette().color(QPalette::Text), QColor(Qt::red));
    const QStringList log = console->FRSQLLog->GetLines()->Items();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("/* ======================")));
    EXPECT_EQ(log[1], QStringLiteral("update t set s = 'u' where n < 3"));
    EXPECT_FALSE(console->ADOQMain->Active());
    EXPECT_EQ(console->PCMain->currentIndex(), 0);

    // An error is red again.
    Type(QStringLiteral("select * from no_such_table"));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Pane().contains(QStringLiteral("no_such_table"))) << Pane().toStdString();
    EXPECT_EQ(console->MErrorLog->palette().color(QPalette::Text), QColor(Qt::red));
}

// Under the dark window colours the pane is dark, and the error's red is
// lightened so that it still reads.
TEST_F(ConsoleRunTest, AnErrorReadsOnTheDarkPane) {
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(ProgramPalette(TWindowPalette::Dark));
    Type(QStringLiteral("select * from no_such_table"));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    const QPalette pane = console->MErrorLog->palette();
    const QColor text = pane.color(QPalette::Text);
    QApplication::setPalette(desktop);
    EXPECT_LT(pane.color(QPalette::Base).lightnessF(), 0.35) << "the pane follows the palette";
    EXPECT_GT(text.red(), 2 * text.green()) << "still red";
    EXPECT_GE(test::Contrast(text, pane.color(QPalette::Base)), 4.5);
}

TEST_F(ConsoleRunTest, CtrlERunsTheSelectionOnly) {
    Type(QStringLiteral("select 'whole' as s\r\nselect 'part' as s"));
    // Select the second line.
    console->FRSQLMemo->SynESQL->setSelection(1, 0, 1, 18);
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(console->ADOQMain->Active()) << Pane().toStdString();
    EXPECT_EQ(console->ADOQMain->Fields(0)->AsString(), QStringLiteral("part"));
    EXPECT_EQ(console->FRSQLLog->GetLines()->Items().value(1),
              QStringLiteral("select 'part' as s"));
}

TEST_F(ConsoleRunTest, AScriptShowsTheLastRowSetAndATitleClickRunsNeitherStatement) {
    Type(QStringLiteral("select n, s from t; update t set s = s || 'v' where n = 1"));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pane(), QStringLiteral("2 statements carried out; the last one affected 1 row."));
    ASSERT_TRUE(console->ADOQMain->Active());
    EXPECT_EQ(console->ADOQMain->RecordCount(), 3);
    TDBGrid* grid = console->FRResult->DBGResult;
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionSize(0) / 2, header->height() / 2));
    ASSERT_TRUE(WaitFor([grid] { return !grid->Sorting(); }));
    EXPECT_EQ(grid->GridModel()->CellText(0, 0), QStringLiteral("1"));
    TDBQuery check;
    check.SetConnection(&db->connection);
    check.SetSQL(QStringLiteral("select s from t where n = 1"));
    check.Open();
    EXPECT_EQ(check.Fields(0)->AsString(), QStringLiteral("av")) << "the update ran once";
}

TEST_F(ConsoleRunTest, ANameUsedTwiceBindsEachOccurrence) {
    Type(QStringLiteral("select :x as a, :x as b"));
    test::ModalWatcher watcher([](QWidget* w) {
        auto* d = qobject_cast<TFRMSQLParams*>(w);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->RowCount(), 2);
        QTest::keyClicks(d->ValueEdit(0), QStringLiteral("first"));
        QTest::keyClicks(d->ValueEdit(1), QStringLiteral("second"));
        QTest::mouseClick(d->BtnOK, Qt::LeftButton);
    });
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(watcher.ModalSeen());
    ASSERT_TRUE(console->ADOQMain->Active()) << Pane().toStdString();
    EXPECT_EQ(console->ADOQMain->Fields(0)->AsString(), QStringLiteral("first"));
    EXPECT_EQ(console->ADOQMain->Fields(1)->AsString(), QStringLiteral("second"));
}

TEST_F(ConsoleRunTest, RecordsFetchedFollowsTheGridAfterACancelledDialog) {
    Type(QStringLiteral("select * from t"));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(console->FRResult->StatusPanelText(1), QStringLiteral("3"));
    Type(QStringLiteral("select * from t where n = :n"));
    test::ModalWatcher watcher([](QWidget* w) {
        auto* d = qobject_cast<TFRMSQLParams*>(w);
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->BtnCancel, Qt::LeftButton);
    });
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(console->ADOQMain->Active());
    EXPECT_EQ(console->FRResult->StatusPanelText(1), QStringLiteral("0"));
}

TEST_F(ConsoleRunTest, ClosingTheConsoleDuringARunNeitherHangsNorCrashes) {
    Type(QString::fromUtf8(kLongSqlite));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(console->Running());
    QElapsedTimer clock;
    clock.start();
    delete console.data();
    EXPECT_LT(clock.elapsed(), 500) << "closing waits for nothing";
    QTest::qWait(300);
    QCoreApplication::processEvents();
    // The run was cancelled: the connection is free for the next one.
    TStatementRunner runner;
    runner.Start(&db->connection, QStringLiteral("select 7"), {});
    ASSERT_TRUE(WaitFor([&] { return !runner.Running(); }, 3000));
    EXPECT_EQ(runner.TakeOutcome().Rows.Text(0, 0), QStringLiteral("7"));
}

TEST_F(ConsoleRunTest, TheWindowKeepsAnsweringWhileAStatementRuns) {
    Type(QString::fromUtf8(kLongSqlite));
    Press(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(console->Running());
    // The page control answers a click at once, not after the run.
    QTest::qWait(50);
    console->PCMain->setCurrentIndex(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(console->PCMain->currentIndex(), 2);
    EXPECT_TRUE(console->Running());
    console->acCancel->trigger();
    ASSERT_TRUE(WaitIdle(5000));
    EXPECT_EQ(console->PCMain->currentIndex(), 2) << "a cancelled run leaves the page";
}

} // namespace
