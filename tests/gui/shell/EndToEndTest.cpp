// The main path as a new user takes it: the demo database registered on the
// first start, connect, F12, a statement with a parameter, Ctrl+E, the
// parameter dialog, the rows, the count and the log; then a restart.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/uSQLParams.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/DBSettings.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"
#include "shell/ProgramModules.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

TEST(EndToEnd, FromTheDemoDatabaseToItsRows) {
    test::ConfigHomeGuard home;
    const QString demo = test::binaryDir() + QStringLiteral("/demo/demo.db");
    ASSERT_TRUE(QFile::exists(demo)) << "the build makes the demo database";

    // First start: the demo is registered through the program's own code.
    QProcess cli;
    cli.start(test::tessalyCliExe(), {QStringLiteral("register-demo"), demo});
    ASSERT_TRUE(cli.waitForFinished(30000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    auto main = std::make_unique<TFMMain>();
    main->show();
    QCoreApplication::processEvents();

    ASSERT_EQ(main->TVDatabases->topLevelItemCount(), 1);
    EXPECT_EQ(main->TVDatabases->topLevelItem(0)->text(0), QStringLiteral("Demo"));
    main->TVDatabases->setCurrentItem(main->TVDatabases->topLevelItem(0));
    main->ActionList->UpdateNow();
    main->acConnect->trigger();
    main->ActionList->UpdateNow();
    ASSERT_TRUE(main->acSQLConsole->isEnabled());

    QTest::keyClick(main.get(), Qt::Key_F12);
    QCoreApplication::processEvents();
    ASSERT_EQ(main->MDIClient()->subWindowList().size(), 1);
    auto* console =
        qobject_cast<TFMSQLConsole*>(main->MDIClient()->subWindowList().at(0)->widget());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(main->TCPages->count(), 1);
    EXPECT_EQ(main->TCPages->tabText(0), QStringLiteral("SQL Console - [Demo]"));

    QApplication::setActiveWindow(main.get());
    QTest::keyClicks(console->FRSQLMemo->SynESQL,
                     QStringLiteral("select id, name, vip from customers where vip = :vip"));
    test::ModalWatcher params([](QWidget* w) {
        auto* d = qobject_cast<TFRMSQLParams*>(w);
        ASSERT_NE(d, nullptr);
        QTest::keyClicks(d->ValueEdit(0), QStringLiteral("1"));
        QTest::mouseClick(d->BtnOK, Qt::LeftButton);
    });
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(params.ModalSeen());
    // The statement runs on the connection's worker; the window waits for nothing.
    for (int i = 0; i < 1000 && console->Running(); ++i)
        QTest::qWait(10);

    EXPECT_EQ(console->MErrorLog->toPlainText(), QString());
    EXPECT_EQ(console->PCMain->currentIndex(), 1);
    EXPECT_EQ(console->ADOQMain->RecordCount(), 3);
    EXPECT_EQ(console->FRResult->StatusPanelText(1), QStringLiteral("3"));
    const QStringList log = console->FRSQLLog->GetLines()->Items();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log.at(0).startsWith(QStringLiteral("/* ====================== ")));
    EXPECT_EQ(log.at(1), QStringLiteral("select id, name, vip from customers where vip = :vip"));

    // Closing the console takes its tab away; another one is left open for
    // the main window to close.
    main->MDIClient()->subWindowList().at(0)->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->TCPages->count(), 0);
    EXPECT_FALSE(main->PnlTabs->isVisible());
    QApplication::setActiveWindow(main.get());
    main->ActionList->UpdateNow();
    QTest::keyClick(main.get(), Qt::Key_F12);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->TCPages->count(), 1);

    // Closing the main window closes the console and saves; a restart finds
    // the database again, closed.
    main->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main->MDIClient()->subWindowList().isEmpty());
    main.reset();
    FreeAppSettings();

    CreateAppSettings();
    main = std::make_unique<TFMMain>();
    ASSERT_EQ(main->TVDatabases->topLevelItemCount(), 1);
    EXPECT_EQ(main->TVDatabases->topLevelItem(0)->text(0), QStringLiteral("Demo"));
    EXPECT_FALSE(AppDBList->Items(0)->Connection()->Connected());
    main.reset();
    FreeAppSettings();
}

TEST(EndToEnd, ClosingTheMainWindowDuringARunCancelsIt) {
    test::ConfigHomeGuard home;
    const QString demo = test::binaryDir() + QStringLiteral("/demo/demo.db");
    QProcess cli;
    cli.start(test::tessalyCliExe(), {QStringLiteral("register-demo"), demo});
    ASSERT_TRUE(cli.waitForFinished(30000));

    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    auto main = std::make_unique<TFMMain>();
    main->show();
    QCoreApplication::processEvents();
    main->TVDatabases->setCurrentItem(main->TVDatabases->topLevelItem(0));
    main->ActionList->UpdateNow();
    main->acConnect->trigger();
    main->ActionList->UpdateNow();
    QTest::keyClick(main.get(), Qt::Key_F12);
    QCoreApplication::processEvents();
    ASSERT_EQ(main->MDIClient()->subWindowList().size(), 1);
    auto* console =
        qobject_cast<TFMSQLConsole*>(main->MDIClient()->subWindowList().at(0)->widget());
    ASSERT_NE(console, nullptr);
    console->FRSQLMemo->GetLines()->SetText(
        QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c) "
                       "select count(*) from c"));
    QApplication::setActiveWindow(main.get());
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(console->Running());
    QTest::qWait(200);

    // Disconnecting cancels the run first and then closes, without hanging.
    main->ActionList->UpdateNow();
    ASSERT_TRUE(main->acDiconnect->isEnabled());
    QElapsedTimer clock;
    clock.start();
    main->acDiconnect->trigger();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(AppDBList->Items(0)->Connection()->Connected());
    QCoreApplication::processEvents();
    EXPECT_FALSE(console->Running());

    // Again with the connection open, and the main window closed mid-run.
    main->acConnect->trigger();
    QApplication::setActiveWindow(main.get());
    QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(console->Running());
    QTest::qWait(200);
    clock.restart();
    main->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main->MDIClient()->subWindowList().isEmpty());
    main.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    // The worker is free again once the cancelled statement has stopped.
    TDBConnection* connection = AppDBList->Items(0)->Connection();
    for (int i = 0; i < 200 && connection->Busy(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(connection->Busy());
    FreeAppSettings();
}

} // namespace
