// The console's statement cycle against real databases.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/uSQLParams.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/NameList.h"
#include "platform/editor/TextEditor.h"
#include "platform/grid/DBGrid.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

using namespace tessaly;

namespace {

// Counts the messages the console posts to the main window.
class MessageRecorder : public QWidget {
public:
    int shown = 0;
    int destroyed = 0;

protected:
    bool event(QEvent* e) override {
        if (static_cast<int>(e->type()) == UM_CHILD_SHOWN)
            ++shown;
        else if (static_cast<int>(e->type()) == UM_CHILD_DESTROYED)
            ++destroyed;
        return QWidget::event(e);
    }
};

void Exec(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        CreateAppSettings();
        SetApplicationMainForm(&recorder);
        file = dir.filePath(QStringLiteral("shop.db"));
        Exec(file, "CREATE TABLE t1 (ID INTEGER, name TEXT);"
                   "CREATE TABLE t2 (ID INTEGER, value REAL);"
                   "CREATE TABLE t3 (Id INTEGER, x TEXT);"
                   "CREATE VIEW v1 AS SELECT name FROM t1;"
                   "INSERT INTO t1 VALUES (1, 'one'), (2, 'two'), (3, 'three');");
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
        connection.Open();
    }

    void TearDown() override {
        console.reset();
        QCoreApplication::processEvents();
        SetApplicationMainForm(nullptr);
        FreeAppSettings();
    }

    void Open() {
        console.reset(new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [T]")));
        console->show();
        QCoreApplication::processEvents();
    }

    void Type(const QString& sql) { console->FRSQLMemo->GetLines()->SetText(sql); }

    // Executes with Ctrl+E from whatever has the focus in the console.
    void Execute() {
        // A modal dialog that just closed may have left no window active.
        QApplication::setActiveWindow(console.get());
        QCoreApplication::processEvents();
        QWidget* target = QApplication::focusWidget();
        if (!target || !console->isAncestorOf(target))
            target = console->FRSQLMemo;
        QTest::keyClick(target, Qt::Key_E, Qt::ControlModifier);
        // The statement runs on the connection's worker; wait for its end.
        QDeadlineTimer deadline(10000);
        while (console->Running() && !deadline.hasExpired())
            QTest::qWait(5);
    }

    // Executes, answering the parameter dialog with `values` (empty: Cancel).
    void ExecuteWithParams(const QStringList& values, QStringList* offered = nullptr) {
        test::ModalWatcher watcher([&](QWidget* w) {
            auto* d = qobject_cast<TFRMSQLParams*>(w);
            ASSERT_NE(d, nullptr);
            for (int i = 0; i < d->RowCount(); ++i) {
                if (offered)
                    offered->append(d->ValueEdit(i)->text());
                if (i < values.size()) {
                    d->ValueEdit(i)->clear();
                    QTest::keyClicks(d->ValueEdit(i), values.at(i));
                }
            }
            QTest::mouseClick(values.isEmpty() ? d->BtnCancel : d->BtnOK, Qt::LeftButton);
        });
        Execute();
        EXPECT_TRUE(watcher.ModalSeen());
    }

    QString ErrorPane() const { return console->MErrorLog->toPlainText(); }
    QStringList Log() const { return console->FRSQLLog->GetLines()->Items(); }

    test::ConfigHomeGuard home;
    QTemporaryDir dir;
    QString file;
    TDBConnection connection;
    MessageRecorder recorder;
    std::unique_ptr<TFMSQLConsole> console;
};

TEST_F(ConsoleTest, NamesAreGatheredOnceAndTheFieldUnionKeepsTheFirstForm) {
    Open();
    EXPECT_EQ(console->windowTitle(), QStringLiteral("SQL Console - [T]"));
    EXPECT_EQ(console->FRSQLMemo->GetTableNameList()->Items(),
              (QStringList{"t1", "t2", "t3", "v1"}));
    EXPECT_EQ(console->FRSQLMemo->GetItemList()->Items(),
              (QStringList{"ID", "name", "value", "x"}));
    EXPECT_EQ(console->FRSQLLog->GetTableNameList()->Items(),
              console->FRSQLMemo->GetTableNameList()->Items());
    EXPECT_EQ(console->FRSQLLog->GetItemList()->Items(),
              console->FRSQLMemo->GetItemList()->Items());
    EXPECT_EQ(recorder.shown, 1);
    EXPECT_EQ(console->PCMain->currentIndex(), 0);
}

TEST_F(ConsoleTest, ADatabaseWithoutTablesOpensWithEmptyLists) {
    TDBConnection empty;
    empty.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                              dir.filePath(QStringLiteral("empty.db")) +
                              QStringLiteral(";Create=true"));
    empty.Open();
    TFMSQLConsole c(nullptr, &empty, QStringLiteral("E"));
    EXPECT_EQ(c.FRSQLMemo->GetTableNameList()->Count(), 0);
    EXPECT_EQ(c.FRSQLMemo->GetItemList()->Count(), 0);
}

TEST_F(ConsoleTest, ExecutingShowsRowsLogsNewestFirstAndSwitchesToResult) {
    Open();
    Type(QStringLiteral("select * from t1"));
    Execute();
    EXPECT_EQ(ErrorPane(), QString());
    EXPECT_EQ(console->ADOQMain->RecordCount(), 3);
    EXPECT_EQ(console->PCMain->currentIndex(), 1);
    Type(QStringLiteral("select name\nfrom t1 where 1 = 0"));
    console->PCMain->setCurrentIndex(2);
    Execute();
    EXPECT_EQ(console->ADOQMain->RecordCount(), 0);
    EXPECT_EQ(console->PCMain->currentIndex(), 1) << "Ctrl+E works from the Log page too";
    Type(QStringLiteral("select 1"));
    Execute();

    const QStringList log = Log();
    ASSERT_EQ(log.size(), 10);
    const QRegularExpression header(
        QStringLiteral(R"(^/\* ={22} \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ={22} \*/$)"));
    for (int i : {0, 3, 7})
        EXPECT_TRUE(header.match(log.at(i)).hasMatch()) << log.at(i).toStdString();
    EXPECT_EQ(log.at(1), QStringLiteral("select 1"));
    EXPECT_EQ(log.at(2), QString());
    EXPECT_EQ(log.at(4), QStringLiteral("select name"));
    EXPECT_EQ(log.at(5), QStringLiteral("from t1 where 1 = 0"));
    EXPECT_EQ(log.at(8), QStringLiteral("select * from t1"));
    EXPECT_EQ(log.at(9), QString());
}

TEST_F(ConsoleTest, ParameterValuesAreOfferedAgainAndRenamedOnesStartEmpty) {
    Open();
    Type(QStringLiteral("select * from t1 where ID = :id"));
    ExecuteWithParams({QStringLiteral("2")});
    EXPECT_EQ(console->ADOQMain->RecordCount(), 1);
    EXPECT_EQ(console->ADOQMain->Fields(1)->AsString(), QStringLiteral("two"));

    QStringList offered;
    ExecuteWithParams({QStringLiteral("3")}, &offered);
    EXPECT_EQ(offered, QStringList{QStringLiteral("2")});

    offered.clear();
    Type(QStringLiteral("select * from t1 where ID = :id or name = :nm"));
    ExecuteWithParams({QStringLiteral("1"), QStringLiteral("two")}, &offered);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("3"), QString()}));
    EXPECT_EQ(console->ADOQMain->RecordCount(), 2);
}

TEST_F(ConsoleTest, CancellingTheParametersLeavesEverythingAsItWas) {
    Open();
    Type(QStringLiteral("select * from t1"));
    Execute();
    console->PCMain->setCurrentIndex(2);
    const QStringList logBefore = Log();
    Type(QStringLiteral("select * from t1 where ID = :id"));
    ExecuteWithParams({});
    EXPECT_FALSE(console->ADOQMain->Active());
    EXPECT_EQ(ErrorPane(), QString());
    EXPECT_EQ(Log(), logBefore);
    EXPECT_EQ(console->PCMain->currentIndex(), 2);
}

TEST_F(ConsoleTest, ErrorsGoToTheErrorPane) {
    Open();
    Type(QStringLiteral("select * from t1"));
    Execute();
    const QStringList logBefore = Log();

    Type(QString());
    Execute();
    EXPECT_EQ(ErrorPane(), QStringLiteral("ADOQMain: Missing SQL property"));
    EXPECT_FALSE(console->ADOQMain->Active());

    Type(QStringLiteral("update t1 set name = 'uno' where ID = 1"));
    Execute();
    // Carried out: reported as such, in the log like any other statement.
    EXPECT_EQ(ErrorPane(), QStringLiteral("Statement carried out; 1 row affected."));
    ASSERT_EQ(Log().size(), logBefore.size() + 3);
    EXPECT_EQ(Log().at(1), QStringLiteral("update t1 set name = 'uno' where ID = 1"));
    EXPECT_EQ(Log().mid(3), logBefore);

    Type(QStringLiteral("select name from t1 where ID = 1"));
    Execute();
    EXPECT_EQ(ErrorPane(), QString()) << "a success clears the pane";
    EXPECT_EQ(console->ADOQMain->Fields(0)->AsString(), QStringLiteral("uno"));

    Type(QStringLiteral("select * from no_such_table"));
    Execute();
    EXPECT_TRUE(ErrorPane().contains(QStringLiteral("no_such_table"))) << ErrorPane().toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ConsoleTest, ExecutingAfterDisconnectReconnects) {
    Open();
    connection.Close();
    Type(QStringLiteral("select * from t2"));
    Execute();
    EXPECT_EQ(ErrorPane(), QString());
    EXPECT_TRUE(connection.Connected());
}

TEST_F(ConsoleTest, ClosingPostsTheMessageAndClosesTheQuery) {
    Open();
    Type(QStringLiteral("select * from t1"));
    Execute();
    console.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.destroyed, 1);
    EXPECT_TRUE(connection.Connected()) << "the connection is the database's, not the console's";
}

// Consoles take the look once, when they are made: one opened before the
// preferences change keeps its look, one opened after takes the new one.
TEST_F(ConsoleTest, OpenConsolesKeepTheirLookAndNewOnesTakeTheNewSettings) {
    const auto background = [](TFMSQLConsole& c) {
        return c.FRSQLMemo->SynESQL->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, 32);
    };
    TFMSQLConsole before(nullptr, &connection, QStringLiteral("Before"));
    const long oldBackground = background(before);

    TEditorSettings editor;
    editor.Assign(*AppEditorSettings);
    editor.EditorColor = clCream;
    AppEditorSettings->Assign(editor);
    TGridSettings grid;
    grid.Assign(*AppGridSettings);
    grid.DichromaticColor = clMoneyGreen;
    grid.FlatStyle = true;
    AppGridSettings->Assign(grid);

    TFMSQLConsole after(nullptr, &connection, QStringLiteral("After"));
    EXPECT_EQ(background(before), oldBackground);
    EXPECT_EQ(background(after), 0xF0FBFF) << "clCream as the editor stores it (BGR)";
    EXPECT_EQ(before.FRResult->Grid()->EvenRowColor(), clSilver);
    EXPECT_FALSE(before.FRResult->Grid()->Flat());
    EXPECT_EQ(after.FRResult->Grid()->EvenRowColor(), clMoneyGreen);
    EXPECT_TRUE(after.FRResult->Grid()->Flat());
}

TEST_F(ConsoleTest, ANameGatheringFailureLeavesNoWindowAndPostsNothing) {
    TDBConnection broken;
    broken.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.db"));
    const int before = QApplication::topLevelWidgets().size();
    EXPECT_THROW(OpenSQLConsole(nullptr, &broken, QStringLiteral("X")), std::exception);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    EXPECT_EQ(recorder.shown, 0);
    EXPECT_EQ(recorder.destroyed, 0);
}

} // namespace
