// Ctrl+Enter runs the statement under the caret, the one the bar beside the
// text marks, by the console's one path for running statements.
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementMark.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class StatementUnderCaretTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        CreateAppSettings();
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                       dir.filePath(QStringLiteral("caret.db")) +
                                       QStringLiteral(";Create=true"));
        connection.Open();
        test::RunSql(connection, QStringLiteral("create table t (n integer, s varchar(20))"));
        test::RunSql(connection,
                     QStringLiteral("insert into t values (1, 'a'), (2, 'b'), (3, 'c')"));
        console = new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [T]"));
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

    TTextEditor* Editor() const { return console->FRSQLMemo->SynESQL; }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(console);
        QTest::keyClick(Editor(), static_cast<Qt::Key>(key), modifiers);
    }
    bool WaitIdle() {
        QDeadlineTimer deadline(10000);
        while (console->Running()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
    QString Pane() const { return console->MErrorLog->toPlainText(); }
    int CountOf(const char* where) {
        TDBQuery q;
        q.SetConnection(&connection);
        q.SetSQL(QStringLiteral("select count(*) from t where ") + QString::fromUtf8(where));
        q.Open();
        return q.Fields(0)->AsString().toInt();
    }

    QTemporaryDir dir;
    TDBConnection connection;
    QPointer<TFMSQLConsole> console;
};

TEST_F(StatementUnderCaretTest, ABlankLineDoesNotCutAnUpdateFromItsWhere) {
    console->FRSQLMemo->GetLines()->SetText(QStringLiteral(
        "select 'first' as s;\nupdate t set s = 'x'\n\nwhere n = 2;\nselect 'last' as s;"));
    // The caret onto the blank line inside the UPDATE with the keyboard.
    Press(Qt::Key_Home, Qt::ControlModifier);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(console->StatementMark->FirstLine(), 1);
    EXPECT_EQ(console->StatementMark->LastLine(), 3);
    EXPECT_EQ(Editor()->markerFindNext(0, 1 << TStatementMark::kMarker), 1);
    EXPECT_EQ(Editor()->markerFindPrevious(4, 1 << TStatementMark::kMarker), 3);

    Press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Pane(), QStringLiteral("Statement carried out; 1 row affected."))
        << Pane().toStdString();
    EXPECT_EQ(CountOf("s = 'x'"), 1);
    EXPECT_EQ(console->FRSQLLog->GetLines()->Items().value(1),
              QStringLiteral("update t set s = 'x'"));
    EXPECT_EQ(console->FRSQLLog->GetLines()->Items().value(3), QStringLiteral("where n = 2"));
}

TEST_F(StatementUnderCaretTest, TheMarkFollowsTheCaretAndRunsTheRowsOfThatStatement) {
    console->FRSQLMemo->GetLines()->SetText(
        QStringLiteral("select 'a;b' as s;\n-- ünïcode 😀 ; comment\nselect n from t where n > 1;"));
    // In the comment line between the two: the statement before it.
    Press(Qt::Key_Home, Qt::ControlModifier);
    Press(Qt::Key_Down);
    Press(Qt::Key_End);
    QCoreApplication::processEvents();
    EXPECT_EQ(console->StatementMark->FirstLine(), 0);
    EXPECT_EQ(console->StatementMark->StatementText(), QStringLiteral("select 'a;b' as s"));
    Press(Qt::Key_Return, Qt::KeypadModifier | Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(console->ADOQMain->Active()) << Pane().toStdString();
    EXPECT_EQ(console->ADOQMain->Fields(0)->AsString(), QStringLiteral("a;b"));

    // Typing moves the mark: the caret at the end of the last statement.
    console->PCMain->setCurrentIndex(0);
    Press(Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(console->StatementMark->FirstLine(), 2);
    EXPECT_EQ(Editor()->markerFindNext(0, 1 << TStatementMark::kMarker), 2);
    Press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(console->ADOQMain->Active()) << Pane().toStdString();
    EXPECT_EQ(console->ADOQMain->RecordCount(), 2);
    // Ctrl+E keeps running the whole text.
    EXPECT_TRUE(console->acExecSQL->isEnabled());
}

} // namespace
