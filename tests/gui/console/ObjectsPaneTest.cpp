// The console's objects pane on a real SQLite file, driven by keys and mouse.
#include "console/ObjectsPane.h"
#include "console/ObjectsModel.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace tessaly;

namespace {

// Takes the messages the console posts to the main window.
class MessageSink : public QWidget {};

bool WaitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(5);
    return done();
}

class ObjectsPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        CreateAppSettings();
        SetApplicationMainForm(&sink);
        const QString file = dir.filePath(QStringLiteral("shop.db"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE \"Order Details\"(id INTEGER PRIMARY KEY, qty INT);"
                               "CREATE TABLE t1(x TEXT);"
                               "CREATE VIEW v1 AS SELECT x FROM t1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
        connection.Open();
        console = std::make_unique<TFMSQLConsole>(nullptr, &connection, QStringLiteral("C"));
        console->show();
        QApplication::setActiveWindow(console.get());
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        console.reset();
        QCoreApplication::processEvents();
        SetApplicationMainForm(nullptr);
        FreeAppSettings();
    }

    QTreeView* Tree() const { return console->FRObjects->Tree(); }
    TObjectsModel* Model() const { return console->FRObjects->Model(); }

    // The first row, depth first, whose text starts with `prefix`.
    QModelIndex Find(const QString& prefix, const QModelIndex& under = {}) const {
        for (int i = 0; i < Model()->rowCount(under); ++i) {
            const QModelIndex row = Model()->index(i, 0, under);
            if (row.data().toString().startsWith(prefix))
                return row;
            if (const QModelIndex found = Find(prefix, row); found.isValid())
                return found;
        }
        return {};
    }

    QStringList Children(const QModelIndex& parent) const {
        QStringList out;
        for (int i = 0; parent.isValid() && i < Model()->rowCount(parent); ++i)
            out << Model()->index(i, 0, parent).data().toString();
        return out;
    }

    QStringList VisibleTables() const { return Children(Find(QStringLiteral("main"))); }

    void ShowPane() {
        QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_F8);
        ASSERT_TRUE(console->FRObjects->isVisible());
        ASSERT_TRUE(WaitFor([&] { return VisibleTables().size() >= 3; }));
    }

    test::ConfigHomeGuard home;
    QTemporaryDir dir;
    TDBConnection connection;
    MessageSink sink;
    std::unique_ptr<TFMSQLConsole> console;
};

TEST_F(ObjectsPaneTest, F8ShowsTheTablesAndTheFilterNarrowsThemAsYouType) {
    EXPECT_FALSE(console->FRObjects->isVisible());
    ShowPane();
    EXPECT_EQ(VisibleTables(), (QStringList{"Order Details", "t1", "v1  (view)"}));
    QTest::keyClicks(console->FRObjects->FilterBox(), QStringLiteral("ORD"));
    EXPECT_EQ(VisibleTables(), QStringList{"Order Details"});
    QTest::keyClick(console->FRObjects->FilterBox(), Qt::Key_Backspace);
    QTest::keyClick(console->FRObjects->FilterBox(), Qt::Key_Backspace);
    QTest::keyClick(console->FRObjects->FilterBox(), Qt::Key_Backspace);
    EXPECT_EQ(VisibleTables().size(), 3);
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_F8);
    EXPECT_FALSE(console->FRObjects->isVisible());
}

TEST_F(ObjectsPaneTest, EnterPutsTheQuotedNameAtTheCaretAndTheEngineReadsItBack) {
    ShowPane();
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral("select * from "));
    console->FRSQLMemo->SynESQL->setCursorPosition(0, 14);
    const QModelIndex table = Find(QStringLiteral("Order Details"));
    ASSERT_TRUE(table.isValid());
    Tree()->setFocus();
    Tree()->setCurrentIndex(table);
    QTest::keyClick(Tree(), Qt::Key_Return);
    EXPECT_EQ(console->FRSQLMemo->SynESQL->text(),
              QStringLiteral("select * from \"Order Details\""));
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return !console->Running(); }));
    EXPECT_TRUE(console->MErrorLog->toPlainText().isEmpty())
        << console->MErrorLog->toPlainText().toStdString();
}

TEST_F(ObjectsPaneTest, ExpandingATableShowsItsColumnsWithTheKey) {
    ShowPane();
    const QModelIndex table = Find(QStringLiteral("Order Details"));
    ASSERT_TRUE(table.isValid());
    const QRect r = Tree()->visualRect(table);
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, r.center());
    Tree()->expand(table);
    ASSERT_TRUE(WaitFor([&] { return Children(table).size() >= 2; }));
    EXPECT_EQ(Children(table), (QStringList{"id  INTEGER  [PK]", "qty  INT"}));
}

TEST_F(ObjectsPaneTest, ALongLineScrollsSidewaysAndARowIsMarkedAcrossThePane) {
    ShowPane();
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral(
        "create table w(a_column_name_far_too_long_for_a_narrow_pane integer not null "
        "default 1234567890)"));
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return VisibleTables().contains(QStringLiteral("w")); }));
    Tree()->expand(Find(QStringLiteral("w")));
    ASSERT_TRUE(WaitFor([&] { return Find(QStringLiteral("a_column_name")).isValid(); }));
    QCoreApplication::processEvents();
    ASSERT_LT(Tree()->viewport()->width(), 600);
    EXPECT_GT(Tree()->horizontalScrollBar()->maximum(), 0) << "the line is not cut off";
    EXPECT_GE(Tree()->columnWidth(0), Tree()->viewport()->width());

    QTest::keyClicks(console->FRObjects->FilterBox(), QStringLiteral("Order"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Tree()->columnWidth(0), Tree()->viewport()->width())
        << "as wide as the pane when the lines are short";
}

TEST_F(ObjectsPaneTest, ACreateOrDropRunInTheConsoleShowsWithoutAsking) {
    ShowPane();
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral("create table added(x int)"));
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return VisibleTables().contains(QStringLiteral("added")); }));
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral("drop table added"));
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] {
        return VisibleTables().size() == 3 && !VisibleTables().contains(QStringLiteral("added"));
    }));
}

TEST_F(ObjectsPaneTest, TheWidthADragLeavesIsKeptForTheNextConsole) {
    ShowPane();
    QSplitterHandle* handle = console->SplitterObjects->handle(1);
    const QPoint from = handle->rect().center();
    const int before = console->FRObjects->width();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(60, 0)),
                     handle->mapToGlobal(QPointF(from + QPoint(60, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(60, 0));
    const int after = console->FRObjects->width();
    EXPECT_NEAR(after, before + 60, 2);
    EXPECT_EQ(TFRObjects::SavedWidth(0), console->SplitterObjects->sizes().at(0));

    TFMSQLConsole next(nullptr, &connection, QStringLiteral("N"));
    next.resize(900, 600);
    next.show();
    QApplication::setActiveWindow(&next);
    next.FRSQLMemo->SynESQL->setFocus();
    QTest::keyClick(next.FRSQLMemo->SynESQL, Qt::Key_F8);
    ASSERT_TRUE(next.FRObjects->isVisible());
    QCoreApplication::processEvents();
    EXPECT_NEAR(next.FRObjects->width(), TFRObjects::SavedWidth(0), 2);
}

TEST(ObjectsPaneWidth, AHandEditedValueOfAnotherKindOrSizeIsIgnored) {
    test::ConfigHomeGuard home;
    const struct {
        const char* label;
        std::function<void(TRegistry&)> write;
        int expected;
    } rows[] = {
        {"none", [](TRegistry&) {}, 220},
        {"text",
         [](TRegistry& r) { r.WriteString(QStringLiteral("Width"), QStringLiteral("wide")); }, 220},
        {"negative", [](TRegistry& r) { r.WriteInteger(QStringLiteral("Width"), -5); }, 220},
        {"huge", [](TRegistry& r) { r.WriteInteger(QStringLiteral("Width"), 1 << 30); }, 220},
        {"good", [](TRegistry& r) { r.WriteInteger(QStringLiteral("Width"), 300); }, 300},
    };
    for (const auto& row : rows) {
        {
            TRegistry reg;
            reg.DeleteKey(ObjectsPaneKeyPath);
            ASSERT_TRUE(reg.OpenKey(ObjectsPaneKeyPath, true));
            row.write(reg);
        }
        EXPECT_EQ(TFRObjects::SavedWidth(220), row.expected) << row.label;
    }
}

} // namespace
