// The Import dialog on Qt's offscreen platform, driven with real key and
// mouse events, against a real SQLite file.
#include "import/ImportFM.h"
#include "console/SQLConsoleFM.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/DBSettings.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"
#include "shell/ProgramModules.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class ImportFMTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        connection_.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                                            .arg(dir_.filePath(QStringLiteral("gui.db"))));
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    static void Click(QWidget* w) {
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        // A check box takes clicks on its box and label, not on the space
        // the layout gives it beyond them.
        const int x = qobject_cast<QCheckBox*>(w) ? 6 : w->width() / 2;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(x, w->height() / 2));
    }

    static void WaitIdle(TFMImport& form) {
        for (int i = 0; i < 6000 && form.Running(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(form.Running());
    }

    QStringList Rows(const QString& sql) {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(sql);
        q.Open();
        QStringList rows;
        for (qint64 r = 0; r < q.Storage().RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < q.Storage().ColumnCount(); ++c)
                cells.append(q.Storage().IsNull(r, c) ? QStringLiteral("~")
                                                      : q.Storage().Text(r, c));
            rows.append(cells.join(u'|'));
        }
        return rows;
    }

    QTemporaryDir dir_;
    TDBConnection connection_;
};

} // namespace

TEST_F(ImportFMTest, DetectsPreviewsShowsCreateTableAndImports) {
    const QString path = WriteFile(QStringLiteral("people.csv"),
                                   "name;code;amount\r\nM\xfcller;007;1,5\r\nSmith;012;2\r\n");
    TFMImport form(nullptr, connection_, QStringLiteral("Import - [test]"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(form.EFile, path);
    QTest::keyClick(form.EFile, Qt::Key_Return);
    // Not UTF-8: the single-byte code page; semicolons; a header.
    EXPECT_EQ(form.CBEncoding->currentText(), QStringLiteral("windows-1252"));
    EXPECT_EQ(form.CBDelimiter->currentText(), QStringLiteral("Semicolon (;)"));
    EXPECT_TRUE(form.ChBHeader->isChecked());
    EXPECT_EQ(form.ETable->text(), QStringLiteral("people"));
    ASSERT_EQ(form.TWPreview->columnCount(), 3);
    ASSERT_EQ(form.TWPreview->rowCount(), 2);
    EXPECT_EQ(form.TWPreview->horizontalHeaderItem(1)->text(), QStringLiteral("code"));
    EXPECT_EQ(form.TWPreview->item(0, 0)->text(), QStringLiteral("M\u00fcller"));

    // The preview follows a changed choice: without a header the names are
    // the first record.
    Click(form.ChBHeader);
    EXPECT_EQ(form.TWPreview->rowCount(), 3);
    EXPECT_EQ(form.TWPreview->item(0, 0)->text(), QStringLiteral("name"));
    Click(form.ChBHeader);
    EXPECT_EQ(form.TWPreview->rowCount(), 2);

    // The first Import reads the file and shows the statement.
    Click(form.BtnImport);
    WaitIdle(form);
    const QString create = form.MCreate->toPlainText();
    EXPECT_TRUE(create.contains(QLatin1String("\"code\" TEXT"))) << create.toStdString();
    EXPECT_TRUE(create.contains(QLatin1String("\"amount\" TEXT"))) << create.toStdString();
    // The user changes the statement before it runs.
    form.MCreate->setFocus();
    QTest::keyClick(form.MCreate, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(form.MCreate, Qt::Key_Backspace);
    QTest::keyClicks(form.MCreate, QStringLiteral(", \"note\" TEXT DEFAULT 'x')"));
    Click(form.BtnImport);
    WaitIdle(form);
    EXPECT_TRUE(form.LProgress->text().contains(QLatin1String("2 rows imported")))
        << form.LProgress->text().toStdString();
    EXPECT_EQ(
        Rows(QStringLiteral("SELECT name, code, amount, note FROM people ORDER BY code")),
        (QStringList{QStringLiteral("M\u00fcller|007|1,5|x"), QStringLiteral("Smith|012|2|x")}));
}

TEST_F(ImportFMTest, ARefusedFileNamesTheLineAndWritesNothing) {
    connection_.Open();
    {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(QStringLiteral("CREATE TABLE nums (n INTEGER)"));
        q.ExecSQL();
    }
    const QString path = WriteFile(QStringLiteral("nums.csv"), "n\n1\n2\nthree\n");
    TFMImport form(nullptr, connection_, QStringLiteral("Import"));
    form.show();
    form.SetFile(path);
    form.ETable->selectAll();
    QTest::keyClicks(form.ETable, QStringLiteral("nums"));
    Click(form.ChBCreate);
    ASSERT_FALSE(form.ChBCreate->isChecked());
    Click(form.BtnImport);
    WaitIdle(form);
    EXPECT_TRUE(form.LProgress->text().startsWith(QLatin1String("Line 4, column 1:")))
        << form.LProgress->text().toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM nums")), QStringList{"0"});
}

TEST_F(ImportFMTest, CancelStopsAndRollsBack) {
    QByteArray body = "id,name\n";
    for (int i = 0; i < 400000; ++i)
        body += QByteArray::number(i) + ",name" + QByteArray::number(i % 101) + '\n';
    const QString path = WriteFile(QStringLiteral("big.csv"), body);
    connection_.Open();
    {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(QStringLiteral("CREATE TABLE big (id INTEGER, name TEXT)"));
        q.ExecSQL();
    }
    TFMImport form(nullptr, connection_, QStringLiteral("Import"));
    form.show();
    form.SetFile(path);
    Click(form.ChBCreate);
    Click(form.BtnImport);
    // Cancel as soon as the dialog runs: whether the worker is still
    // reading or already writing, nothing stays.
    ASSERT_TRUE(form.Running());
    Click(form.BtnCancel);
    WaitIdle(form);
    EXPECT_TRUE(form.LProgress->text().contains(QLatin1String("cancelled")))
        << form.LProgress->text().toStdString();
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM big")), QStringList{"0"});
    EXPECT_TRUE(form.isVisible());
}

TEST_F(ImportFMTest, TheMainWindowImportsIntoTheSelectedAlias) {
    test::ConfigHomeGuard config;
    const QString path = WriteFile(QStringLiteral("shop.csv"), "sku,price\nA-1,9.50\nB-2,12\n");
    CreateAppSettings();
    InstallProgramModules();
    auto main = std::make_unique<TFMMain>();
    main->show();
    TDBSettings* entry = TDBSettings::Create();
    entry->SetAlias(QStringLiteral("Shop"));
    entry->SetConnectionString(connection_.ConnectionString());
    AppDBList->Add(entry);
    main->FillDatabaseTree();
    main->ActionList->UpdateNow();
    EXPECT_FALSE(main->acImport->isEnabled());
    main->TVDatabases->setCurrentItem(main->TVDatabases->topLevelItem(0));
    main->ActionList->UpdateNow();
    ASSERT_TRUE(main->acImport->isEnabled());

    QString caption;
    QString outcome;
    test::ModalWatcher watcher([&](QWidget* w) {
        auto* form = qobject_cast<TFMImport*>(w);
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        form->SetFile(path);
        Click(form->BtnImport);
        WaitIdle(*form);
        Click(form->BtnImport);
        WaitIdle(*form);
        outcome = form->LProgress->text();
        Click(form->BtnCancel);
    });
    // Through the Tools menu, as a user opens it.
    QMenuBar* bar = main->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->actionGeometry(main->miTools->menuAction()).center());
    QMenu* tools = main->miTools;
    ASSERT_TRUE(QTest::qWaitFor([tools] { return tools->isVisible(); }));
    QTest::mouseClick(tools, Qt::LeftButton, {}, tools->actionGeometry(main->acImport).center());
    for (int i = 0; i < 500 && outcome.isEmpty(); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(watcher.ModalSeen());
    EXPECT_EQ(caption, QStringLiteral("Import - [Shop]"));
    EXPECT_TRUE(outcome.contains(QLatin1String("2 rows imported into shop")))
        << outcome.toStdString();
    EXPECT_TRUE(entry->Connection()->Connected());
    main.reset();
    FreeAppSettings();
    EXPECT_EQ(Rows(QStringLiteral("SELECT sku, price FROM shop ORDER BY sku")),
              (QStringList{QStringLiteral("A-1|9.5"), QStringLiteral("B-2|12")}));
}

TEST_F(ImportFMTest, TheConsoleImportsIntoItsOwnConnection) {
    test::ConfigHomeGuard config;
    RegisterPrivateMessages();
    CreateAppSettings();
    QWidget mainForm;
    SetApplicationMainForm(&mainForm);
    connection_.Open();
    const QString path = WriteFile(QStringLiteral("notes.csv"), "id,text\n1,first\n2,second\n");
    auto console = std::make_unique<TFMSQLConsole>(nullptr, &connection_,
                                                   QStringLiteral("SQL Console - [Local]"));
    console->show();
    QCoreApplication::processEvents();

    QString caption;
    QString outcome;
    test::ModalWatcher watcher([&](QWidget* w) {
        auto* form = qobject_cast<TFMImport*>(w);
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        form->SetFile(path);
        Click(form->ChBCreate);
        Click(form->BtnImport);
        WaitIdle(*form);
        outcome = form->LProgress->text();
        Click(form->BtnCancel);
    });
    QWidget* button = console->TBSQL->widgetForAction(console->acImport);
    ASSERT_NE(button, nullptr);
    // Into a table that exists: no statement to review, one click imports.
    {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(QStringLiteral("CREATE TABLE notes (id INTEGER, text TEXT)"));
        q.ExecSQL();
    }
    Click(button);
    EXPECT_TRUE(watcher.ModalSeen());
    EXPECT_EQ(caption, QStringLiteral("Import - [Local]"));
    EXPECT_TRUE(outcome.contains(QLatin1String("2 rows imported"))) << outcome.toStdString();
    console.reset();
    QCoreApplication::processEvents();
    SetApplicationMainForm(nullptr);
    FreeAppSettings();
    EXPECT_EQ(Rows(QStringLiteral("SELECT id, text FROM notes ORDER BY id")),
              (QStringList{QStringLiteral("1|first"), QStringLiteral("2|second")}));
}
