// The main window: registering, connecting, the tree, the tab bar of consoles
// and the settings it loads at creation and saves when destroyed.
#include "console/ConsoleFile.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/editor/TextEditor.h"
#include "platform/data/DBQuery.h"
#include "platform/data/TransactionWatch.h"
#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/DBSettings.h"
#include "settings/GridSettings.h"
#include "settings/RegirderDBFM.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"
#include "shell/ProgramModules.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

// A stand-in console: an MDI child that posts the two messages as the real
// console does.
class FakeConsole : public QWidget {
public:
    explicit FakeConsole(const QString& caption) { setWindowTitle(caption); }
    ~FakeConsole() override { PostMessage(ApplicationMainForm(), UM_CHILD_DESTROYED, 1, 0); }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        PostMessage(ApplicationMainForm(), UM_CHILD_SHOWN, 1, 0);
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        dbFile = dir.filePath(QStringLiteral("sales.db"));
        QFile f(dbFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        TFMRegirderDB::ConnectionEditor() = [this](QWidget*, QString& s) {
            ++editorRuns;
            s = QStringLiteral("Provider=SQLite;Data Source=") + dbFile;
            return true;
        };
        TFMMain::ConsoleFactory() = [](TFMMain* owner, TDBConnection*, const QString& caption) {
            auto* console = new FakeConsole(caption);
            console->setAttribute(Qt::WA_DeleteOnClose);
            QMdiSubWindow* sub = owner->MDIClient()->addSubWindow(console);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            sub->show();
            return console;
        };
    }

    void TearDown() override {
        main.reset();
        FreeAppSettings();
        TFMMain::ConsoleFactory() = nullptr;
        TFMMain::SavePrompt() = savePrompt;
    }

    const TFMMain::TSavePrompt savePrompt = TFMMain::SavePrompt();

    void StartProgram() {
        CreateAppSettings();
        main = std::make_unique<TFMMain>();
        main->show();
        QCoreApplication::processEvents();
    }

    void RestartProgram() {
        main.reset();
        FreeAppSettings();
        StartProgram();
    }

    bool Enabled(QAction* action) {
        main->ActionList->UpdateNow();
        return action->isEnabled();
    }

    // Runs an action as a user would: its enable rule has had its idle turn.
    void Run(QAction* action) {
        main->ActionList->UpdateNow();
        action->trigger();
    }

    // A double click as the window system delivers it: press, release, then
    // the double click.
    void DoubleClick(QPoint at) {
        QWidget* viewport = main->TVDatabases->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }

    void Select(int row) {
        main->TVDatabases->setCurrentItem(main->TVDatabases->topLevelItem(row));
    }

    // The text the tree paints for the first node.
    QString NodeText() const {
        auto* delegate = qobject_cast<TDatabaseNodeDelegate*>(main->TVDatabases->itemDelegate());
        QStyleOptionViewItem option;
        option.initFrom(main->TVDatabases);
        delegate->InitNodeOption(&option, main->TVDatabases->model()->index(0, 0));
        return option.text;
    }

    QStringList TreeAliases() const {
        QStringList out;
        for (int i = 0; i < main->TVDatabases->topLevelItemCount(); ++i)
            out << main->TVDatabases->topLevelItem(i)->text(0);
        return out;
    }

    // What one pass through the register dialog ended with.
    struct Registration {
        QString error;           // "Title: text" of the error box, if one came
        bool stayedOpen = false; // the dialog was still open after the box
        bool keptInput = false;  // ... with the alias and built string as typed
    };

    // Registers through the dialog as a user would: types the alias, clicks
    // Configure and confirms with Ctrl+Enter. A refused dialog stays open and
    // is then cancelled, as a user giving up would.
    Registration RegisterThroughDialog(const QString& alias) {
        Registration out;
        test::ModalWatcher errorBox([](QWidget* box) { test::PressMessageBoxButton(box, "OK"); },
                                    5000, test::IsMessageBox);
        test::ModalWatcher dialog([&](QWidget* w) {
            auto* d = qobject_cast<TFMRegirderDB*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Register Database ..."));
            EXPECT_TRUE(d->EDBAlias->text().isEmpty());
            QTest::keyClicks(d->EDBAlias, alias);
            QTest::mouseClick(d->BtnConfigure, Qt::LeftButton);
            const QString built = d->ConnectionString();
            // Ctrl+Enter goes to whatever has the focus now.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : d->EDBAlias, Qt::Key_Return, Qt::ControlModifier);
            if (!d->isVisible())
                return;
            out.stayedOpen = true;
            out.keptInput =
                d->EDBAlias->text() == alias && !built.isEmpty() && d->ConnectionString() == built;
            QTest::mouseClick(d->BtnCancel, Qt::LeftButton);
        });
        Run(main->acRegisterDatabase);
        EXPECT_TRUE(dialog.ModalSeen());
        if (errorBox.ModalSeen())
            out.error = errorBox.SeenTitle() + QStringLiteral(": ") + errorBox.SeenText();
        return out;
    }

    // The error text of a registration, empty when it went through.
    QString Register(const QString& alias) { return RegisterThroughDialog(alias).error; }

    test::ConfigHomeGuard home;
    QTemporaryDir dir;
    QString dbFile;
    int editorRuns = 0;
    std::unique_ptr<TFMMain> main;
};

TEST_F(MainWindowTest, TitleComesFromTheVersionWithoutTheBuildNumber) {
    StartProgram();
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Tessaly v0.1.0"));
}

TEST_F(MainWindowTest, EnableRulesWithNoDatabaseClosedAndOpen) {
    StartProgram();
    EXPECT_TRUE(Enabled(main->acRegisterDatabase));
    for (QAction* a : {main->acUnregisterDatabase, main->acConnect, main->acDiconnect,
                       main->acSQLConsole, main->acCloseAll})
        EXPECT_FALSE(Enabled(a)) << a->objectName().toStdString();
    EXPECT_TRUE(Enabled(main->acPreferences));
    EXPECT_TRUE(Enabled(main->acExportSettings));
    EXPECT_TRUE(Enabled(main->acAbout));

    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    EXPECT_FALSE(Enabled(main->acConnect)) << "nothing is selected after a rebuild";
    Select(0);
    EXPECT_TRUE(Enabled(main->acUnregisterDatabase));
    EXPECT_TRUE(Enabled(main->acConnect));
    EXPECT_FALSE(Enabled(main->acDiconnect));
    EXPECT_FALSE(Enabled(main->acSQLConsole));

    Run(main->acConnect);
    EXPECT_FALSE(Enabled(main->acUnregisterDatabase));
    EXPECT_FALSE(Enabled(main->acConnect));
    EXPECT_TRUE(Enabled(main->acDiconnect));
    EXPECT_TRUE(Enabled(main->acSQLConsole));

    Run(main->acDiconnect);
    EXPECT_TRUE(Enabled(main->acUnregisterDatabase));
}

TEST_F(MainWindowTest, ActionsCarryTheirCaptionsShortcutsAndMenus) {
    StartProgram();
    EXPECT_EQ(main->acDiconnect->text(), QStringLiteral("Diconnect"));
    EXPECT_EQ(main->acSQLConsole->text(), QStringLiteral("SQL Console"));
    EXPECT_EQ(main->acSQLConsole->toolTip(), QStringLiteral("SQL Console ..."));
    EXPECT_EQ(main->acSQLConsole->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_EQ(main->miDatabase->title(), QStringLiteral("&Database"));
    QStringList entries;
    for (QAction* a : main->miDatabase->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Register Database ...", "Unregister Database",
                                    "Edit Database\u2026", "-", "Connect", "Diconnect"}));
}

TEST_F(MainWindowTest, RegisteringAddsANodeAndRefusesDuplicatesAndBadAliases) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    EXPECT_EQ(editorRuns, 1);
    EXPECT_EQ(TreeAliases(), QStringList{QStringLiteral("Sales")});
    EXPECT_EQ(AppDBList->Items(0)->ConnectionString(),
              QStringLiteral("Provider=SQLite;Data Source=") + dbFile);

    // Each refusal comes while the dialog is open, so nothing typed or built
    // with Configure is lost.
    const struct {
        QString alias;
        QString error; // empty: any error text
    } refused[] = {
        {QStringLiteral("SALES"), QStringLiteral("Error: Duplicate alias name!")},
        {QStringLiteral("a\\b"), {}},
        {QString(), {}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.alias.toStdString());
        const Registration r = RegisterThroughDialog(c.alias);
        EXPECT_FALSE(r.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_TRUE(r.stayedOpen);
        EXPECT_TRUE(r.keptInput);
    }
    EXPECT_EQ(TreeAliases(), QStringList{QStringLiteral("Sales")});

    const Registration spaced = RegisterThroughDialog(QStringLiteral("Sales "));
    EXPECT_EQ(spaced.error, QString()) << "a space makes another alias";
    EXPECT_FALSE(spaced.stayedOpen);
    EXPECT_EQ(TreeAliases(), (QStringList{QStringLiteral("Sales"), QStringLiteral("Sales ")}));
}

TEST_F(MainWindowTest, UnregisterAsksAndOnlyYesRemoves) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    for (const char* answer : {"&No", "&Yes"}) {
        Select(0);
        test::ModalWatcher confirm(
            [&](QWidget* box) { test::PressMessageBoxButton(box, QLatin1String(answer)); });
        Run(main->acUnregisterDatabase);
        EXPECT_EQ(confirm.SeenTitle(), QStringLiteral("Confirm"));
        EXPECT_EQ(confirm.SeenText(), QStringLiteral("Do you realy want to delete \"Sales\"?"));
    }
    EXPECT_TRUE(TreeAliases().isEmpty());
    EXPECT_EQ(AppDBList->Count(), 0);
}

TEST_F(MainWindowTest, DoubleClickConnectsAndTheNodeTurnsBoldWithTheOpenImage) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    Select(0);
    QTreeWidgetItem* node = main->TVDatabases->topLevelItem(0);
    const QRect rect = main->TVDatabases->visualItemRect(node);
    main->ActionList->UpdateNow();
    DoubleClick(rect.center());
    EXPECT_TRUE(AppDBList->Items(0)->Connection()->Connected());

    QStyleOptionViewItem option;
    option.initFrom(main->TVDatabases);
    // The delegate decides the look from the connection at paint time.
    auto* delegate = qobject_cast<TDatabaseNodeDelegate*>(main->TVDatabases->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QModelIndex index = main->TVDatabases->model()->index(0, 0);
    delegate->InitNodeOption(&option, index);
    EXPECT_TRUE(option.font.bold());
    EXPECT_EQ(option.icon.cacheKey(), main->ImageList.at(5).cacheKey());

    main->ActionList->UpdateNow();
    DoubleClick(rect.center());
    EXPECT_TRUE(AppDBList->Items(0)->Connection()->Connected())
        << "a second double click does nothing";

    Run(main->acDiconnect);
    QStyleOptionViewItem closed;
    closed.initFrom(main->TVDatabases);
    delegate->InitNodeOption(&closed, index);
    EXPECT_FALSE(closed.font.bold());
    EXPECT_EQ(closed.icon.cacheKey(), main->ImageList.at(6).cacheKey());
}

TEST_F(MainWindowTest, AReadOnlyAliasIsMarkedInTheTreeAndTheConsoleCaption) {
    TFMRegirderDB::ConnectionEditor() = [this](QWidget*, QString& s) {
        s = QStringLiteral("Provider=SQLite;Read Only=True;Data Source=") + dbFile;
        return true;
    };
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Archive")), QString());
    EXPECT_EQ(TreeAliases(), QStringList{QStringLiteral("Archive")}) << "the alias stays as named";
    auto* delegate = qobject_cast<TDatabaseNodeDelegate*>(main->TVDatabases->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QStyleOptionViewItem option;
    option.initFrom(main->TVDatabases);
    delegate->InitNodeOption(&option, main->TVDatabases->model()->index(0, 0));
    EXPECT_EQ(option.text, QStringLiteral("Archive (read only)"));

    Select(0);
    Run(main->acConnect);
    Run(main->acSQLConsole);
    QCoreApplication::processEvents();
    ASSERT_EQ(main->TCPages->count(), 1);
    EXPECT_EQ(main->TCPages->tabText(0), QStringLiteral("SQL Console - [Archive] (read only)"));
}

TEST_F(MainWindowTest, DisconnectingAndClosingWithAnOpenTransactionAsk) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    Select(0);
    Run(main->acConnect);
    TDBConnection* connection = AppDBList->Items(0)->Connection();
    test::RunSql(*connection, QStringLiteral("create table t (n integer)"));
    TDBConnection other;
    other.SetConnectionString(connection->ConnectionString());
    auto committed = [&] {
        TDBQuery q;
        q.SetConnection(&other);
        q.SetSQL(QStringLiteral("select count(*) from t"));
        q.Open();
        return q.Fields(0)->AsLargeInt();
    };
    const struct {
        const char* button;
        bool program; // close the program instead of disconnecting
        bool ends;
        qint64 committed;
    } cases[] = {
        {"Cancel", false, false, 0},
        {"&Roll back", false, true, 0},
        {"&Commit", false, true, 1},
        {"Cancel", true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        test::RunSql(*connection, QStringLiteral("begin"));
        test::RunSql(*connection, QStringLiteral("insert into t values (1)"));
        TTransactionWatch::Of(connection)->Refresh();
        EXPECT_EQ(NodeText(), QStringLiteral("Sales \u25CF")) << "the node shows it at a glance";
        test::ModalWatcher box(
            [&](QWidget* w) { test::PressMessageBoxButton(w, QString::fromUtf8(c.button)); });
        if (c.program) {
            main->close();
            EXPECT_TRUE(main->isVisible()) << "Cancel keeps the program";
        } else {
            Select(0);
            Run(main->acDiconnect);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->Busy(); }, 10000));
        }
        EXPECT_TRUE(box.ModalSeen());
        EXPECT_TRUE(box.SeenText().contains(QStringLiteral("\"Sales\"")))
            << box.SeenText().toStdString();
        EXPECT_EQ(connection->Connected(), !c.ends);
        EXPECT_EQ(committed(), c.committed);
        if (c.ends) {
            EXPECT_EQ(NodeText(), QStringLiteral("Sales"));
            Run(main->acConnect);
        } else {
            test::RunSql(*connection, QStringLiteral("rollback"));
        }
    }
}

TEST_F(MainWindowTest, FailedConnectReportsTheErrorAndStaysClosed) {
    StartProgram();
    TFMRegirderDB::ConnectionEditor() = [](QWidget*, QString& s) {
        s = QStringLiteral("Provider=SQLite;Data Source=/nonexistent/folder/none.db");
        return true;
    };
    ASSERT_EQ(Register(QStringLiteral("Gone")), QString());
    Select(0);
    test::ModalWatcher box([](QWidget* b) { test::PressMessageBoxButton(b, "OK"); });
    Run(main->acConnect);
    EXPECT_TRUE(box.ModalSeen());
    EXPECT_EQ(box.SeenTitle(), QStringLiteral("Tessaly v0.1.0"));
    EXPECT_FALSE(AppDBList->Items(0)->Connection()->Connected());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, TabBarFollowsTheConsolesAndCloseAllClosesThem) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    Select(0);
    Run(main->acConnect);
    EXPECT_FALSE(main->PnlTabs->isVisible());

    Run(main->acSQLConsole);
    Run(main->acSQLConsole);
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->PnlTabs->isVisible());
    ASSERT_EQ(main->TCPages->count(), 2);
    EXPECT_EQ(main->TCPages->tabText(0), QStringLiteral("SQL Console - [Sales]"));
    EXPECT_EQ(main->TCPages->tabText(1), QStringLiteral("SQL Console - [Sales]"));
    EXPECT_TRUE(Enabled(main->acCloseAll));

    main->TCPages->setCurrentIndex(0);
    EXPECT_EQ(main->MDIClient()->activeSubWindow(),
              main->MDIClient()->subWindowList(QMdiArea::CreationOrder).at(0));

    main->MDIClient()->subWindowList(QMdiArea::CreationOrder).at(0)->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->TCPages->count(), 1);

    Run(main->acCloseAll);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->TCPages->count(), 0);
    EXPECT_FALSE(main->PnlTabs->isVisible());
    EXPECT_FALSE(Enabled(main->acCloseAll));
}

TEST_F(MainWindowTest, UnsavedChangesToAConsolesFileAreAskedAboutBeforeTheProgramCloses) {
    // The real console, not the stand-in the other cases open.
    const auto factory = TFMMain::ConsoleFactory();
    InstallProgramModules();
    struct Restore {
        decltype(factory)& saved;
        ~Restore() { TFMMain::ConsoleFactory() = saved; }
    } restore{factory};
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    Select(0);
    Run(main->acConnect);
    Run(main->acSQLConsole);
    QCoreApplication::processEvents();
    auto* console = qobject_cast<TFMSQLConsole*>(
        main->MDIClient()->subWindowList(QMdiArea::CreationOrder).at(0)->widget());
    ASSERT_NE(console, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.sql"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("select 1;\n");
    }
    console->File->OpenFile(path);
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_X);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->TCPages->tabText(0), QStringLiteral("SQL Console - [Sales] - report.sql *"));

    {
        test::ModalWatcher cancel([](QWidget* w) {
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
        });
        EXPECT_FALSE(main->close());
        EXPECT_TRUE(cancel.ModalSeen());
    }
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->MDIClient()->subWindowList().size(), 1);

    test::ModalWatcher discard(
        [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Discard)->click(); });
    EXPECT_TRUE(main->close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("select 1;\n"));
}

TEST_F(MainWindowTest, DestroyingTheWindowSavesAndARestartReadsItBack) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    ASSERT_EQ(Register(QStringLiteral("Archive")), QString());
    Select(0);
    Run(main->acConnect);

    {
        // Saved when registered: a crash from here on loses nothing.
        TRegistry before;
        ASSERT_TRUE(before.OpenKey(DatabasesKeyPath, false));
        EXPECT_EQ(before.GetKeyNames(), (QStringList{"Sales", "Archive"}));
    }

    RestartProgram();
    EXPECT_EQ(TreeAliases(), (QStringList{QStringLiteral("Sales"), QStringLiteral("Archive")}));
    Select(0);
    EXPECT_TRUE(Enabled(main->acConnect)) << "connections start closed";
    EXPECT_EQ(AppDBList->Items(0)->ConnectionString(),
              QStringLiteral("Provider=SQLite;Data Source=") + dbFile);

    TRegistry reg;
    EXPECT_TRUE(reg.KeyExists(GridSettingsKeyPath));
    EXPECT_TRUE(reg.KeyExists(EditorSettingsKeyPath));
}

TEST_F(MainWindowTest, SettingsAreSavedEditorFirstThenGridThenDatabases) {
    StartProgram();
    main.reset();
    // Keys enumerate in the order they were made, which is the save order.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\") + SettingsKeyPath, false));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{"EditorSettings", "GridSettings", "Databases"}));
}

TEST_F(MainWindowTest, SettingsLoadDatabasesFirstThenGridThenEditor) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(EditorSettingsKeyPath, true));
        reg.WriteString(QStringLiteral("VisibleRightMargin"), QStringLiteral("x"));
        ASSERT_TRUE(reg.OpenKey(GridSettingsKeyPath, true));
        reg.WriteString(QStringLiteral("UseDichromaticColor"), QStringLiteral("x"));
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, QStringLiteral("A")), true));
        reg.WriteInteger(QStringLiteral("DBAlias"), 1);
    }
    QStringList boxes;
    std::function<void()> watchNext;
    std::unique_ptr<test::ModalWatcher> watcher;
    watchNext = [&] {
        watcher = std::make_unique<test::ModalWatcher>([&](QWidget* box) {
            boxes << qobject_cast<QMessageBox*>(box)->text();
            QTimer::singleShot(0, [&] { watchNext(); });
            test::PressMessageBoxButton(box, "OK");
        });
    };
    watchNext();
    StartProgram();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_TRUE(boxes[0].startsWith("Invalid data type for 'DBAlias'\n\n"))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("Invalid data type for 'UseDichromaticColor'\n\n"));
    EXPECT_TRUE(boxes[2].startsWith("Invalid data type for 'VisibleRightMargin'\n\n"));
    // Each says what that means and which key to repair.
    EXPECT_TRUE(boxes[1].contains("Changes to the grid settings will not be saved until the key "
                                  "\"HKEY_CURRENT_USER\\Software\\Morvane "
                                  "Soft\\Tessaly\\GridSettings\" is repaired"))
        << boxes[1].toStdString();
    watcher.reset();
}

TEST_F(MainWindowTest, ExportSettingsOffersATimestampedNameAndWritesTheStoredKey) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\Extra"), true));
        reg.WriteInteger(QStringLiteral("Marker"), 1);
    }
    StartProgram();
    QString offeredDir, offeredName, offeredFilter, offeredExt;
    const QString target = dir.filePath(QStringLiteral("out.reg"));
    TFMMain::SavePrompt() = [&](QWidget*, const QString& d, const QString& name,
                                const QString& filter, const QString& ext) {
        offeredDir = d;
        offeredName = name;
        offeredFilter = filter;
        offeredExt = ext;
        return target;
    };
    Run(main->acExportSettings);
    EXPECT_EQ(offeredDir, QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^Settings_\d{14}\.reg$)"))
                    .match(offeredName)
                    .hasMatch())
        << offeredName.toStdString();
    EXPECT_EQ(offeredFilter, QStringLiteral("Registry Files (*.reg)|*.reg|All Files (*.*)|*.*"));
    EXPECT_EQ(offeredExt, QStringLiteral("reg"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("REGEDIT4\r\n"));
    EXPECT_TRUE(text.contains("\"Marker\"=dword:00000001\r\n"));

    // A target that cannot be made: the error box, the cursor back.
    TFMMain::SavePrompt() = [](QWidget*, const QString&, const QString&, const QString&,
                               const QString&) { return QStringLiteral("/nonexistent/x.reg"); };
    test::ModalWatcher box([](QWidget* b) { test::PressMessageBoxButton(b, "OK"); });
    Run(main->acExportSettings);
    EXPECT_TRUE(
        box.SeenText().startsWith(QStringLiteral("Cannot create file \"/nonexistent/x.reg\". ")))
        << box.SeenText().toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Cancel writes nothing.
    TFMMain::SavePrompt() = [](QWidget*, const QString&, const QString&, const QString&,
                               const QString&) { return QString(); };
    QFile::remove(target);
    Run(main->acExportSettings);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(MainWindowTest, AFailedLoadIsReportedAndItsKeyIsNotRewritten) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(GridSettingsKeyPath, true));
        reg.WriteInteger(QStringLiteral("UseDichromaticColor"), 0);
        reg.WriteString(QStringLiteral("DichromaticColor"), QStringLiteral("silver"));
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, QStringLiteral("Kept")), true));
        reg.WriteString(QStringLiteral("DBAlias"), QStringLiteral("Kept"));
    }
    test::ModalWatcher box([](QWidget* b) { test::PressMessageBoxButton(b, "OK"); });
    StartProgram();
    EXPECT_TRUE(
        box.SeenText().startsWith(QStringLiteral("Invalid data type for 'DichromaticColor'\n\n")))
        << box.SeenText().toStdString();
    EXPECT_TRUE(main->GridSettingsLoadFailed());
    EXPECT_EQ(TreeAliases(), QStringList{QStringLiteral("Kept")}) << "the other loads still ran";

    main.reset();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(GridSettingsKeyPath, false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("DichromaticColor")), QStringLiteral("silver"));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("FlatStyle")));
}

TEST_F(MainWindowTest, ADamagedStoreIsReportedOnceNamingItsFileAndIsNotWritten) {
    {
        QDir().mkpath(SettingsFolder());
        QFile hive(HiveFileName());
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
        hive.write(QByteArray(4096, 'x'));
    }
    QStringList boxes;
    std::function<void()> watchNext;
    std::unique_ptr<test::ModalWatcher> watcher;
    watchNext = [&] {
        watcher = std::make_unique<test::ModalWatcher>(
            [&](QWidget* box) {
                boxes << qobject_cast<QMessageBox*>(box)->text();
                QTimer::singleShot(0, [&] { watchNext(); });
                test::PressMessageBoxButton(box, "OK");
            },
            1500, test::IsMessageBox);
    };
    watchNext();
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    main.reset();
    watcher.reset();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].contains(HiveFileName())) << boxes[0].toStdString();
    QFile hive(HiveFileName());
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_EQ(hive.readAll(), QByteArray(4096, 'x'));
}

TEST_F(MainWindowTest, AFailedSaveAtExitTellsWhatWasNotSavedAndKeepsTheOldList) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    RestartProgram();
    // The key file turns bad while the program runs: "Archive" cannot be
    // protected, so the databases stay as they were.
    {
        QFile key(KeyFileName());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write(QByteArray(16, 'k'));
    }
    const Registration archive = RegisterThroughDialog(QStringLiteral("Archive"));
    EXPECT_TRUE(archive.error.contains(QStringLiteral("The registered databases were not saved")))
        << archive.error.toStdString();
    EXPECT_TRUE(archive.error.contains(KeyFileName()));
    EXPECT_EQ(TreeAliases(), (QStringList{"Sales", "Archive"})) << "registered all the same";

    // At exit the user may retry or give up; giving up keeps the old list.
    test::ModalWatcher box([](QWidget* b) { test::PressMessageBoxButton(b, "&Discard"); });
    main.reset();
    EXPECT_TRUE(box.SeenText().contains(QStringLiteral("The registered databases were not saved")))
        << box.SeenText().toStdString();
    EXPECT_TRUE(box.SeenText().contains(KeyFileName()));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(DatabasesKeyPath, false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QStringLiteral("Sales")});
}

// The settings cannot be saved at exit (here the key file turned bad, so a
// new registration cannot be protected): the user is offered Retry, "Save as
// settings script..." and Discard. Retry after putting the key back saves.
TEST_F(MainWindowTest, AFailedExitSaveOffersRetryAfterTheCauseIsGone) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    QFile key(KeyFileName());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray goodKey = key.readAll();
    key.close();
    const auto writeKey = [](const QByteArray& bytes) {
        QFile file(KeyFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    writeKey(QByteArray(16, 'k'));
    EXPECT_FALSE(Register(QStringLiteral("Archive")).isEmpty()) << "told at once";

    const QString script = dir.filePath(QStringLiteral("unsaved.reg"));
    TFMMain::SavePrompt() = [&](QWidget*, const QString&, const QString& fileName, const QString&,
                                const QString&) {
        EXPECT_TRUE(fileName.startsWith(QStringLiteral("Settings_")));
        return script;
    };
    // First the script (it cannot be written either: the new string cannot
    // be protected, and it never goes out in the clear), then Retry after
    // the key is back.
    QStringList texts;
    std::function<void()> watchNext;
    std::unique_ptr<test::ModalWatcher> watcher;
    watchNext = [&] {
        watcher = std::make_unique<test::ModalWatcher>([&](QWidget* box) {
            texts << qobject_cast<QMessageBox*>(box)->text();
            if (texts.size() == 1) {
                QTimer::singleShot(0, [&] { watchNext(); });
                test::PressMessageBoxButton(box, QStringLiteral("Save as settings script\u2026"));
                return;
            }
            writeKey(goodKey);
            test::PressMessageBoxButton(box, "&Retry");
        });
    };
    watchNext();
    main.reset();
    watcher.reset();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("were not saved"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("The settings script was not written")))
        << texts[1].toStdString();
    EXPECT_FALSE(QFile::exists(script));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(DatabasesKeyPath, false));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{"Sales", "Archive"}));
}

// Edit Database: the register dialog filled in, the same refusals, saved
// when confirmed; an open connection keeps its string until the next
// connect, and the dialog says so.
class EditDatabaseTest : public MainWindowTest {
protected:
    // Opens the dialog from the tree's context menu with real events,
    // checks what it shows, types the new alias (when given) and confirms.
    Registration EditThroughContextMenu(int row, const QString& alias, QString* notice = nullptr) {
        Registration out;
        QTreeWidgetItem* node = main->TVDatabases->topLevelItem(row);
        const QPoint at = main->TVDatabases->visualItemRect(node).center();
        test::ModalWatcher errorBox([](QWidget* box) { test::PressMessageBoxButton(box, "OK"); },
                                    5000, test::IsMessageBox);
        test::ModalWatcher dialog([&](QWidget* w) {
            auto* d = qobject_cast<TFMRegirderDB*>(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Edit Database\u2026"));
            EXPECT_EQ(d->EDBAlias->text(), AppDBList->Items(row)->Alias());
            EXPECT_EQ(d->ConnectionString(), AppDBList->Items(row)->ConnectionString());
            if (notice)
                *notice = d->LNotice->isVisible() ? d->LNotice->text() : QString();
            if (!alias.isNull()) {
                d->EDBAlias->selectAll();
                QTest::keyClick(d->EDBAlias, Qt::Key_Delete);
                QTest::keyClicks(d->EDBAlias, alias);
            }
            QTest::mouseClick(d->BtnConfigure, Qt::LeftButton);
            QTest::mouseClick(d->BtnOK, Qt::LeftButton);
            if (!d->isVisible())
                return;
            out.stayedOpen = true;
            QTest::mouseClick(d->BtnCancel, Qt::LeftButton);
        });
        // The context menu: a right click on the node, then its entry.
        QTimer::singleShot(0, [this] {
            QTimer::singleShot(200, [this] {
                QMenu* menu = main->PMDatabases;
                ASSERT_TRUE(menu->isVisible());
                QTest::mouseClick(menu, Qt::LeftButton, {},
                                  menu->actionGeometry(main->acEditDatabase).center());
            });
        });
        QTest::mouseClick(main->TVDatabases->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at,
                                    main->TVDatabases->viewport()->mapToGlobal(at));
        QApplication::sendEvent(main->TVDatabases->viewport(), &menuEvent);
        QElapsedTimer waited;
        waited.start();
        while (!dialog.ModalSeen() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(dialog.ModalSeen());
        if (errorBox.ModalSeen())
            out.error = errorBox.SeenTitle() + QStringLiteral(": ") + errorBox.SeenText();
        return out;
    }

    static QStringList StoredAliases() {
        TRegistry reg;
        if (!reg.OpenKey(DatabasesKeyPath, false))
            return {};
        QStringList aliases;
        for (const QString& name : reg.GetKeyNames()) {
            TRegistry sub;
            EXPECT_TRUE(sub.OpenKey(SubKeyPath(DatabasesKeyPath, name), false));
            aliases << sub.ReadString(QStringLiteral("DBAlias"));
        }
        return aliases;
    }
};

TEST_F(EditDatabaseTest, TheActionSitsInTheMenuTheToolBarAndTheTreesContextMenu) {
    StartProgram();
    EXPECT_FALSE(Enabled(main->acEditDatabase)) << "nothing selected";
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    Select(0);
    EXPECT_TRUE(Enabled(main->acEditDatabase));
    EXPECT_TRUE(main->miDatabase->actions().contains(main->acEditDatabase));
    EXPECT_TRUE(main->TBDatabase->actions().contains(main->acEditDatabase));
    QStringList entries;
    for (QAction* a : main->PMDatabases->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Connect", "Diconnect", "SQL Console", "-",
                                    "Edit Database\u2026", "Unregister Database"}));
}

TEST_F(EditDatabaseTest, RefusesWhatRegisteringRefusesAndSavesWhenConfirmed) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    ASSERT_EQ(Register(QStringLiteral("Archive")), QString());
    const struct {
        QString alias;
        QString error; // empty: any error text
    } refused[] = {
        {QStringLiteral("archive"), QStringLiteral("Error: Duplicate alias name!")},
        {QStringLiteral("a\\b"), {}},
        {QString(""), QStringLiteral("Error: The alias name must not be empty!")},
        {QStringLiteral("   "), QStringLiteral("Error: The alias name must not be empty!")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.alias.toStdString());
        const Registration r = EditThroughContextMenu(0, c.alias);
        EXPECT_FALSE(r.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_TRUE(r.stayedOpen);
    }
    EXPECT_EQ(StoredAliases(), (QStringList{"Sales", "Archive"}));

    // Its own alias in another case is no duplicate.
    dbFile = dir.filePath(QStringLiteral("moved.db"));
    const Registration renamed = EditThroughContextMenu(0, QStringLiteral("SALES 2026"));
    EXPECT_EQ(renamed.error, QString());
    EXPECT_EQ(TreeAliases(), (QStringList{"SALES 2026", "Archive"}));
    // Saved at once, not only at exit.
    EXPECT_EQ(StoredAliases(), (QStringList{"Archive", "SALES 2026"}));
    RestartProgram();
    const int index = AppDBList->IndexOfAlias(QStringLiteral("SALES 2026"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(AppDBList->Items(index)->ConnectionString(),
              QStringLiteral("Provider=SQLite;Data Source=") + dbFile);
}

TEST_F(EditDatabaseTest, AConnectedDatabaseKeepsItsConnectionUntilTheNextConnect) {
    StartProgram();
    ASSERT_EQ(Register(QStringLiteral("Sales")), QString());
    Select(0);
    Run(main->acConnect);
    TDBConnection* connection = AppDBList->Items(0)->Connection();
    ASSERT_TRUE(connection->Connected());
    const QString before = connection->ConnectionString();

    dbFile = dir.filePath(QStringLiteral("other.db"));
    {
        QFile other(dbFile);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    QString notice;
    EXPECT_EQ(EditThroughContextMenu(0, QString(), &notice).error, QString());
    EXPECT_EQ(notice, QStringLiteral("\"Sales\" is connected: the changes apply at the next "
                                     "connect."));
    EXPECT_TRUE(connection->Connected()) << "the open connection was closed";
    EXPECT_EQ(connection->ConnectionString(), before);
    const QString edited = QStringLiteral("Provider=SQLite;Data Source=") + dbFile;
    EXPECT_EQ(AppDBList->Items(0)->ConnectionString(), edited);

    Select(0);
    Run(main->acDiconnect);
    Select(0);
    Run(main->acConnect);
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(connection->ConnectionString(), edited);

    // And an edit of a closed database needs no notice.
    Select(0);
    Run(main->acDiconnect);
    EXPECT_EQ(EditThroughContextMenu(0, QString(), &notice).error, QString());
    EXPECT_EQ(notice, QString());
}

} // namespace
