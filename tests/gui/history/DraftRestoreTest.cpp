// Typed SQL survives the program's end: a child process runs the program's
// windows, types into a console and is killed with SIGKILL; the next start
// offers the console again with its text. After a clean close it offers
// nothing.
#include "console/ConsoleFile.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "history/DraftKeeper.h"
#include "history/DraftStore.h"
#include "platform/data/DBConnection.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/DBSettings.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"
#include "shell/ProgramModules.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace tessaly;

namespace {

const QString kTyped = QStringLiteral("select 42 as typed, 'not saved anywhere' as note");

// The program's windows with the demo database connected and one console.
std::unique_ptr<TFMMain> OpenConsole() {
    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    auto main = std::make_unique<TFMMain>();
    main->show();
    main->TVDatabases->setCurrentItem(main->TVDatabases->topLevelItem(0));
    main->ActionList->UpdateNow();
    main->acConnect->trigger();
    main->ActionList->UpdateNow();
    main->acSQLConsole->trigger();
    QCoreApplication::processEvents();
    return main;
}

TFMSQLConsole* ConsoleAt(TFMMain* main, int i) {
    const QList<QMdiSubWindow*> subs = main->MDIClient()->subWindowList();
    return i < subs.size() ? qobject_cast<TFMSQLConsole*>(subs.at(i)->widget()) : nullptr;
}

// The child's part, run only when the parent starts this executable with
// TESSALY_DRAFT_CHILD set: type, run the statement with "run", give the
// drafts their moment, say READY, then wait to be killed ("kill") or close
// the program cleanly ("clean").
TEST(DraftChild, TypesIntoAConsole) {
    const QString mode = qEnvironmentVariable("TESSALY_DRAFT_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as the child of DraftRestoreTest";
    qputenv("XDG_CONFIG_HOME", qgetenv("TESSALY_DRAFT_CONFIG"));
    qputenv("XDG_DATA_HOME", qgetenv("TESSALY_DRAFT_DATA"));
    if (mode == QLatin1String("dump")) {
        // For the kill bench, which cannot read the protected text itself.
        for (const TDraft& d : TDraftStore().Orphans())
            std::printf("DRAFT %lld %lld\n", d.Pid, static_cast<long long>(d.Text.size()));
        return;
    }
    std::unique_ptr<TFMMain> main = OpenConsole();
    TFMSQLConsole* console = ConsoleAt(main.get(), 0);
    ASSERT_NE(console, nullptr);
    QApplication::setActiveWindow(main.get());
    if (mode == QLatin1String("loop")) {
        // For tests/bench/drafts-kill-bench.py: types without pause, runs
        // what it typed every third line, says how much it typed when, and
        // waits to be killed.
        TTextEditor* editor = console->FRSQLMemo->SynESQL;
        for (int line = 0;; ++line) {
            const QString text = QStringLiteral("select %1;").arg(line);
            for (const QChar c : text) {
                QTest::keyClicks(editor, QString(c));
                std::printf("TYPED %lld %lld\n", QDateTime::currentMSecsSinceEpoch(),
                            static_cast<long long>(editor->text().size()));
                std::fflush(stdout);
                QTest::qWait(40);
            }
            QTest::keyClick(editor, Qt::Key_Return);
            if (line % 3 == 2) {
                console->acExecSQL->trigger();
                while (console->Running())
                    QTest::qWait(10);
                // The run shows its result; typing goes on in the editor.
                console->PCMain->setCurrentIndex(0);
                editor->setFocus();
            }
        }
    }
    if (mode.contains(QStringLiteral("file")))
        console->File->OpenFile(qEnvironmentVariable("TESSALY_DRAFT_FILE"));
    QTest::keyClicks(console->FRSQLMemo->SynESQL, kTyped);
    if (mode.contains(QStringLiteral("run"))) {
        console->acExecSQL->trigger();
        while (console->Running())
            QTest::qWait(10);
    } else {
        QTest::qWait(TDraftKeeper::kQuietMs + 500);
    }
    std::printf("READY\n");
    std::fflush(stdout);
    if (mode.contains(QStringLiteral("kill"))) {
        for (;;)
            QTest::qWait(100);
    }
    main->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.reset();
    FreeAppSettings();
}

class DraftRestoreTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        QProcess cli;
        cli.start(test::tessalyCliExe(), {QStringLiteral("register-demo"),
                                          test::binaryDir() + QStringLiteral("/demo/demo.db")});
        ASSERT_TRUE(cli.waitForFinished(30000));
        ASSERT_EQ(cli.exitCode(), 0);
    }
    void TearDown() override {
        if (main_) {
            main_->close();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            main_.reset();
        }
        FreeAppSettings();
    }

    // Runs the child in `mode` until it says READY; kills it with SIGKILL
    // when the mode says so, else lets it end.
    void RunChild(const QString& mode) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSALY_DRAFT_CHILD"), mode);
        env.insert(QStringLiteral("TESSALY_DRAFT_CONFIG"), home_.path());
        env.insert(QStringLiteral("TESSALY_DRAFT_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DraftChild.*")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        while (!out.contains("READY") && child.state() == QProcess::Running &&
               child.waitForReadyRead(60000))
            out += child.readAllStandardOutput();
        ASSERT_TRUE(out.contains("READY"))
            << out.toStdString() << child.readAllStandardError().toStdString();
        if (mode.contains(QStringLiteral("kill"))) {
            child.kill(); // SIGKILL: nothing of the child runs any more
            ASSERT_TRUE(child.waitForFinished(10000));
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        } else {
            ASSERT_TRUE(child.waitForFinished(60000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        }
    }

    test::ConfigHomeGuard home_;
    std::unique_ptr<TFMMain> main_;
};

TEST_P(DraftRestoreTest, AfterSigkillTheConsoleIsOfferedAgainWithItsText) {
    RunChild(QString::fromUtf8(GetParam()));
    ASSERT_NE(ProgramDrafts(), nullptr);
    const QList<TDraft> orphans = ProgramDrafts()->Orphans();
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0].Alias, QStringLiteral("Demo"));
    EXPECT_EQ(orphans[0].Text, kTyped);

    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    main_ = std::make_unique<TFMMain>();
    main_->show();
    ASSERT_FALSE(AppDBList->Items(0)->Connection()->Connected());
    test::ModalWatcher offer(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("Reopen")); });
    EXPECT_EQ(OfferDraftRestore(main_.get()), 1);
    EXPECT_TRUE(offer.ModalSeen());
    EXPECT_TRUE(offer.SeenText().contains(QStringLiteral("Demo")))
        << offer.SeenText().toStdString();
    // Connected on the way, the text back in a console of its own.
    EXPECT_TRUE(AppDBList->Items(0)->Connection()->Connected());
    TFMSQLConsole* console = ConsoleAt(main_.get(), 0);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->FRSQLMemo->SynESQL->text(), kTyped);
    // Offered once: now the console's own draft keeps it.
    EXPECT_TRUE(ProgramDrafts()->Orphans().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(WhileTypingAndAfterARun, DraftRestoreTest,
                         ::testing::Values("kill", "run kill"), [](const auto& param) {
                             return std::string(param.param) == "kill" ? "Typing" : "AfterRun";
                         });

TEST_F(DraftRestoreTest, AConsoleOfAFileComesBackBoundToItsFileWithItsChanges) {
    const QString file = QDir(home_.path()).filePath(QStringLiteral("kept.sql"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("select 'from the file';\n");
    }
    qputenv("TESSALY_DRAFT_FILE", QFile::encodeName(file));
    RunChild(QStringLiteral("file kill"));
    qunsetenv("TESSALY_DRAFT_FILE");
    ASSERT_NE(ProgramDrafts(), nullptr);
    const QList<TDraft> orphans = ProgramDrafts()->Orphans();
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0].FileName, file);
    EXPECT_TRUE(orphans[0].Text.contains(kTyped)) << orphans[0].Text.toStdString();
    EXPECT_TRUE(orphans[0].Text.contains(QStringLiteral("from the file")));

    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    main_ = std::make_unique<TFMMain>();
    main_->show();
    test::ModalWatcher offer(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("Reopen")); });
    EXPECT_EQ(OfferDraftRestore(main_.get()), 1);
    TFMSQLConsole* console = ConsoleAt(main_.get(), 0);
    ASSERT_NE(console, nullptr);
    // Save goes where the text came from, and the typing is still unsaved.
    EXPECT_EQ(console->File->FileName(), file);
    EXPECT_EQ(console->FRSQLMemo->SynESQL->text(), orphans[0].Text);
    EXPECT_TRUE(console->File->Modified());
    // Saved there, nothing is left to ask about when the program closes.
    ASSERT_TRUE(console->File->Save());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), orphans[0].Text);
}

TEST_F(DraftRestoreTest, DiscardForgetsThem) {
    RunChild(QStringLiteral("kill"));
    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    main_ = std::make_unique<TFMMain>();
    test::ModalWatcher offer(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("Discard")); });
    EXPECT_EQ(OfferDraftRestore(main_.get()), 0);
    EXPECT_TRUE(offer.ModalSeen());
    EXPECT_TRUE(ProgramDrafts()->Orphans().isEmpty());
    EXPECT_TRUE(main_->MDIClient()->subWindowList().isEmpty());
}

TEST_F(DraftRestoreTest, AfterACleanCloseNothingIsOffered) {
    RunChild(QStringLiteral("clean"));
    EXPECT_TRUE(ProgramDrafts()->Orphans().isEmpty());
    RegisterPrivateMessages();
    InstallProgramModules();
    CreateAppSettings();
    main_ = std::make_unique<TFMMain>();
    test::ModalWatcher offer([](QWidget* box) { box->close(); }, 1000);
    EXPECT_EQ(OfferDraftRestore(main_.get()), 0);
    EXPECT_FALSE(offer.ModalSeen());
}

} // namespace
