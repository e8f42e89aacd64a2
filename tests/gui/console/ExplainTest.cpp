// Plans: read from both engines' own output, shown as a tree, and Explain
// Analyze carried out in a transaction that is rolled back.
#include "console/PlanFR.h"
#include "console/QueryPlan.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/Provider.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// What EXPLAIN (ANALYZE, FORMAT JSON) of an UPDATE gives, cut to what counts.
const char* kAnalyzedUpdate = R"json([{"Plan": {"Node Type": "ModifyTable", "Operation": "Update",
  "Relation Name": "ex", "Startup Cost": 7.43, "Total Cost": 22.72, "Plan Rows": 0,
  "Actual Total Time": 0.015, "Actual Rows": 0, "Actual Loops": 1,
  "Plans": [{"Node Type": "Bitmap Heap Scan", "Relation Name": "ex", "Startup Cost": 7.43,
    "Total Cost": 22.72, "Plan Rows": 423, "Actual Total Time": 0.006, "Actual Rows": 4,
    "Actual Loops": 1, "Recheck Cond": "(a < 5)",
    "Plans": [{"Node Type": "Bitmap Index Scan", "Index Name": "ex_pkey", "Startup Cost": 0.00,
      "Total Cost": 7.32, "Plan Rows": 423, "Actual Total Time": 0.001, "Actual Rows": 4,
      "Actual Loops": 2, "Index Cond": "(a < 5)"}]}]},
  "Planning Time": 0.1, "Execution Time": 0.020}])json";

TEST(QueryPlan, PostgresJsonGivesTheTreeWithEachStepsOwnShareOfTheTime) {
    const TQueryPlan plan = ParsePostgresPlan(QString::fromUtf8(kAnalyzedUpdate));
    ASSERT_EQ(plan.Roots.size(), 1);
    EXPECT_TRUE(plan.Analyzed);
    EXPECT_DOUBLE_EQ(plan.ExecutionTime, 0.020);
    const TPlanNode& update = plan.Roots[0];
    EXPECT_EQ(update.NodeType, QStringLiteral("ModifyTable (Update)"));
    EXPECT_EQ(update.Relation, QStringLiteral("ex"));
    ASSERT_EQ(update.Children.size(), 1);
    const TPlanNode& heap = update.Children[0];
    EXPECT_EQ(heap.Detail, QStringLiteral("(a < 5)"));
    EXPECT_DOUBLE_EQ(heap.EstimatedRows, 423);
    EXPECT_DOUBLE_EQ(heap.ActualRows, 4);
    ASSERT_EQ(heap.Children.size(), 1);
    const TPlanNode& index = heap.Children[0];
    EXPECT_EQ(index.Relation, QStringLiteral("ex_pkey"));
    // Time is per loop in the output: two loops of 0.001 ms.
    EXPECT_DOUBLE_EQ(index.ActualTime, 0.002);
    EXPECT_NEAR(heap.SelfTime, 0.004, 1e-12);
    EXPECT_NEAR(update.SelfTime, 0.009, 1e-12);
    EXPECT_NEAR(update.Share, 0.45, 1e-9);
    EXPECT_NEAR(index.Share, 0.1, 1e-9);
}

TEST(QueryPlan, APlainExplainHasNoTimesAndBadOutputIsAnError) {
    const TQueryPlan plan = ParsePostgresPlan(QStringLiteral(
        R"([{"Plan": {"Node Type": "Seq Scan", "Relation Name": "t", "Plan Rows": 7, "Total Cost": 1.5, "Startup Cost": 0}}])"));
    EXPECT_FALSE(plan.Analyzed);
    EXPECT_EQ(plan.Roots[0].ActualTime, -1);
    EXPECT_EQ(plan.Roots[0].Share, -1);
    for (const char* bad : {"", "[]", "{\"Plan\": 1}", "[{\"Node Type\": 1}]", "not json"})
        EXPECT_THROW(ParsePostgresPlan(QString::fromUtf8(bad)), Exception) << bad;
}

TEST(QueryPlan, SqliteRowsNestByTheirParent) {
    const TQueryPlan plan =
        ParseSqlitePlan({{2, 0, QStringLiteral("SCAN a")},
                         {5, 0, QStringLiteral("CORRELATED SCALAR SUBQUERY 1")},
                         {8, 5, QStringLiteral("SEARCH b USING INDEX bi (x=?)")},
                         {9, 42, QStringLiteral("an orphan stays at the top")}});
    ASSERT_EQ(plan.Roots.size(), 3);
    EXPECT_EQ(plan.Roots[1].NodeType, QStringLiteral("CORRELATED SCALAR SUBQUERY 1"));
    ASSERT_EQ(plan.Roots[1].Children.size(), 1);
    EXPECT_EQ(plan.Roots[1].Children[0].NodeType, QStringLiteral("SEARCH b USING INDEX bi (x=?)"));
    EXPECT_FALSE(plan.Analyzed);
}

struct ChangeCase {
    const char* statement;
    bool changes;
};

class MayChangeDataTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(MayChangeDataTest, JudgesByTheStatementsWords) {
    EXPECT_EQ(MayChangeData(QString::fromUtf8(GetParam().statement)), GetParam().changes)
        << GetParam().statement;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, MayChangeDataTest,
    ::testing::Values(
        ChangeCase{"select * from t", false}, ChangeCase{"  -- note\n/* c */ SELECT 1", false},
        ChangeCase{"(select 1) union (select 2)", false}, ChangeCase{"values (1)", false},
        ChangeCase{"with x as (select 1) select * from x", false},
        ChangeCase{"with x as (delete from t returning *) select * from x", true},
        ChangeCase{"update t set a = 1", true}, ChangeCase{"insert into t values (1)", true},
        ChangeCase{"delete from t", true},
        ChangeCase{"merge into t using s on true do nothing", true},
        ChangeCase{"create table u as select 1", true}, ChangeCase{"", true}));

// --- in the console ---

class ExplainConsoleTest : public ::testing::Test {
protected:
    void Open(const QString& connectionString) {
        RegisterPrivateMessages();
        CreateAppSettings();
        connection.SetConnectionString(connectionString);
        connection.Open();
    }
    void StartConsole() {
        console = new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [P]"));
        console->show();
        QApplication::setActiveWindow(console);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        delete console.data();
        QCoreApplication::processEvents();
        connection.Close();
        FreeAppSettings();
    }
    void Exec(const QString& sql) { test::RunSql(connection, sql); }
    QString Scalar(const QString& sql) {
        TDBQuery q;
        q.SetConnection(&connection);
        q.SetSQL(sql);
        q.Open();
        return q.Fields(0)->AsString();
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(console);
        QTest::keyClick(console->FRSQLMemo->SynESQL, static_cast<Qt::Key>(key), modifiers);
    }
    bool WaitIdle() {
        QDeadlineTimer deadline(15000);
        while (console->Running()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
    // The texts of the tree's first column, depth first, indented by level.
    QStringList Steps() const {
        QStringList steps;
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            steps << QString(depth * 2, u' ') + item->text(TFRPlan::colNode);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < console->FRPlan->TVPlan->topLevelItemCount(); ++i)
            walk(console->FRPlan->TVPlan->topLevelItem(i), 0);
        return steps;
    }
    QString Pane() const { return console->MErrorLog->toPlainText(); }

    QTemporaryDir dir;
    TDBConnection connection;
    QPointer<TFMSQLConsole> console;
};

TEST_F(ExplainConsoleTest, SqliteShowsItsQueryPlanForTheStatementUnderTheCaret) {
    Open(QStringLiteral("Provider=SQLite;Data Source=") + dir.filePath(QStringLiteral("p.db")) +
         QStringLiteral(";Create=true"));
    Exec(QStringLiteral("create table t (n integer primary key, s text)"));
    Exec(QStringLiteral("create table u (n integer, s text)"));
    StartConsole();
    EXPECT_TRUE(console->acExplain->isEnabled());
    EXPECT_FALSE(console->acExplainAnalyze->isEnabled()) << "SQLite cannot analyze";
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral(
        "delete from u;\nselect * from t where n = 1\n  and s in (select s from u);\nselect 3;"));
    console->FRSQLMemo->SynESQL->setCursorPosition(1, 3);
    Press(Qt::Key_F7);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pane(), QString());
    EXPECT_EQ(console->PCMain->currentWidget(), console->TSPlan);
    const QStringList steps = Steps();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_TRUE(steps[0].startsWith(QStringLiteral("SEARCH t"))) << steps.join(u'|').toStdString();
    EXPECT_TRUE(steps.join(u'|').contains(QStringLiteral("  SCAN u")))
        << steps.join(u'|').toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from sqlite_master")), QStringLiteral("2"));

    // A selection of two statements is refused, not half carried out.
    console->FRSQLMemo->SynESQL->selectAll();
    Press(Qt::Key_F7);
    EXPECT_FALSE(console->Running());
    EXPECT_TRUE(Pane().startsWith(QStringLiteral("Explain takes one statement")))
        << Pane().toStdString();
}

TEST_F(ExplainConsoleTest, OdbcOffersExplainOnlyForTheEnginesItKnows) {
    Open(QStringLiteral("Provider=ODBC;Driver={SQLite3};Database=") +
         dir.filePath(QStringLiteral("o.db")));
    Exec(QStringLiteral("create table t (n integer)"));
    StartConsole();
    EXPECT_TRUE(console->acExplain->isEnabled());
    EXPECT_FALSE(console->acExplainAnalyze->isEnabled());
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral("select * from t"));
    Press(Qt::Key_F7);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pane(), QString());
    EXPECT_TRUE(Steps().value(0).startsWith(QStringLiteral("SCAN t")))
        << Steps().join(u'|').toStdString();
}

class PgExplainTest : public ExplainConsoleTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty())
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        Open(test::PgAdminString());
        // A table of this session alone: cases run side by side on one database.
        Exec(QStringLiteral("create temporary table ex (a int primary key, b text)"));
        Exec(QStringLiteral("insert into ex select g, 'x' from generate_series(1, 200) g"));
        StartConsole();
    }
};

TEST_F(PgExplainTest, ExplainAnalyzeOfAnUpdateWarnsShowsTimesAndLeavesTheTableUnchanged) {
    EXPECT_TRUE(console->acExplainAnalyze->isEnabled());
    console->FRSQLMemo->GetLines()->SetText(
        QStringLiteral("select 1;\nupdate ex set b = 'changed'\n\nwhere a < 50;\nselect 2;"));
    console->FRSQLMemo->SynESQL->setCursorPosition(2, 0);
    test::ModalWatcher warning([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == QStringLiteral("Run and Roll Back"))
                b->click();
        }
    });
    Press(Qt::Key_F7, Qt::ShiftModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(warning.ModalSeen());
    EXPECT_EQ(Pane(), QString());
    const QStringList steps = Steps();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps[0], QStringLiteral("ModifyTable (Update)"));
    QTreeWidgetItem* root = console->FRPlan->TVPlan->topLevelItem(0);
    ASSERT_GT(root->childCount(), 0);
    EXPECT_EQ(root->child(0)->text(TFRPlan::colActualRows), QStringLiteral("49"));
    EXPECT_TRUE(root->data(TFRPlan::colShare, TFRPlan::ShareRole).isValid());
    EXPECT_FALSE(console->FRPlan->TVPlan->isColumnHidden(TFRPlan::colTime));

    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ex where b = 'changed'")),
              QStringLiteral("0"));
    EXPECT_FALSE(connection.Provider()->InTransaction());

    // Cancelling the warning runs nothing.
    test::ModalWatcher cancel(
        [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click(); });
    console->FRPlan->Clear();
    Press(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_TRUE(cancel.ModalSeen());
    EXPECT_FALSE(console->Running());
    EXPECT_EQ(console->FRPlan->TVPlan->topLevelItemCount(), 0);
}

TEST_F(PgExplainTest, AFailingAnalyzeRollsBackAndAnOpenTransactionIsLeftAlone) {
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral("select 1 / (a - 7) from ex"));
    Press(Qt::Key_F7, Qt::ShiftModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Pane().contains(QStringLiteral("division by zero"))) << Pane().toStdString();
    // The rollback that follows the failure ends the transaction.
    ASSERT_TRUE(WaitIdle());
    QTest::qWait(50);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(connection.Provider()->InTransaction());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ex")), QStringLiteral("200"));

    // The user's own transaction: Analyze refuses rather than roll it back.
    Exec(QStringLiteral("begin"));
    Exec(QStringLiteral("insert into ex values (1000, 'mine')"));
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral("select * from ex"));
    Press(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_FALSE(console->Running());
    EXPECT_TRUE(Pane().contains(QStringLiteral("end the open transaction first")));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ex")), QStringLiteral("201"));
    Exec(QStringLiteral("rollback"));

    // Plain Explain shows estimates only.
    Press(Qt::Key_F7);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Steps().value(0), QStringLiteral("Seq Scan"));
    EXPECT_TRUE(console->FRPlan->TVPlan->isColumnHidden(TFRPlan::colTime));
    EXPECT_EQ(console->FRPlan->TVPlan->topLevelItem(0)->text(TFRPlan::colRelation),
              QStringLiteral("ex"));
}

} // namespace
