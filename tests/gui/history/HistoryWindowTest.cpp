// A console records what it runs; the History window finds it again and puts
// it back into the console's editor without running it.
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "history/HistoryFM.h"
#include "history/HistoryModule.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "shell/MainFM.h"
#include "shell/ProgramModules.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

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
        QTest::qWait(10);
    }
    return true;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString demo = test::binaryDir() + QStringLiteral("/demo/demo.db");
        QProcess cli;
        cli.start(test::tessalyCliExe(), {QStringLiteral("register-demo"), demo});
        ASSERT_TRUE(cli.waitForFinished(30000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        RegisterPrivateMessages();
        InstallProgramModules();
        CreateAppSettings();
        ProgramHistory().SetEnabled(true);
        ASSERT_NE(ProgramHistory().Store(), nullptr) << ProgramHistory().LastError().toStdString();
        ProgramHistory().Store()->Clear();

        main_ = std::make_unique<TFMMain>();
        main_->show();
        main_->TVDatabases->setCurrentItem(main_->TVDatabases->topLevelItem(0));
        main_->ActionList->UpdateNow();
        main_->acConnect->trigger();
        main_->ActionList->UpdateNow();
        main_->acSQLConsole->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(main_->MDIClient()->subWindowList().size(), 1);
        console_ =
            qobject_cast<TFMSQLConsole*>(main_->MDIClient()->subWindowList().at(0)->widget());
        ASSERT_NE(console_, nullptr);
        QApplication::setActiveWindow(main_.get());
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

    void Run(const QString& sql) {
        TTextEditor* editor = console_->FRSQLMemo->SynESQL;
        editor->setText(sql);
        console_->acExecSQL->trigger();
        ASSERT_TRUE(WaitFor([this] { return !console_->Running(); }));
    }

    test::ConfigHomeGuard home_;
    std::unique_ptr<TFMMain> main_;
    TFMSQLConsole* console_ = nullptr;
};

TEST_F(HistoryWindowTest, TheConsoleRecordsEachStatementUnderItsAlias) {
    Run(QStringLiteral("select id from customers where vip = 1;\nselect nothing from nowhere"));
    const QList<THistoryEntry> entries = ProgramHistory().Store()->Find({});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].Sql, QStringLiteral("select id from customers where vip = 1"));
    EXPECT_EQ(entries[1].Outcome, THistoryOutcome::Done);
    EXPECT_EQ(entries[1].Rows, 3);
    EXPECT_EQ(entries[0].Outcome, THistoryOutcome::Failed);
    EXPECT_FALSE(entries[0].Error.isEmpty());
    for (const THistoryEntry& e : entries)
        EXPECT_EQ(e.Alias, QStringLiteral("Demo"));
}

TEST_F(HistoryWindowTest, SearchThenEnterInsertsAtTheCaretWithoutRunning) {
    Run(QStringLiteral("select name from customers where vip = 1"));
    Run(QStringLiteral("select count(*) from orders"));
    const qint64 recorded = ProgramHistory().Store()->Count();

    TTextEditor* editor = console_->FRSQLMemo->SynESQL;
    QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    auto* window = main_->findChild<TFMHistory*>(QStringLiteral("FMHistory"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->TVEntries->topLevelItemCount(), 2);
    EXPECT_EQ(window->TVEntries->topLevelItem(0)->text(5),
              QStringLiteral("select count(*) from orders"));

    QTest::keyClicks(window->ESearch, QStringLiteral("custo"));
    ASSERT_TRUE(WaitFor([window] { return window->TVEntries->topLevelItemCount() == 1; }));
    EXPECT_EQ(window->TVEntries->topLevelItem(0)->text(1), QStringLiteral("Demo"));

    editor->setText(QStringLiteral("-- before\n\n-- after"));
    editor->setCursorPosition(1, 0);
    QTest::keyClick(window->TVEntries, Qt::Key_Return);
    EXPECT_EQ(editor->text().toStdString(),
              std::string("-- before\nselect name from customers where vip = 1\n-- after"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(console_->Running());
    EXPECT_EQ(ProgramHistory().Store()->Count(), recorded);

    // Double click does the same.
    editor->setText(QString());
    const QRect cell = window->TVEntries->visualItemRect(window->TVEntries->topLevelItem(0));
    // As the window system delivers it: press, release, then the double click.
    QWidget* viewport = window->TVEntries->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(editor->text().toStdString(), "select name from customers where vip = 1");
}

TEST_F(HistoryWindowTest, FiltersDeleteAndClearAll) {
    Run(QStringLiteral("select 1"));
    Run(QStringLiteral("select broken from"));
    QWidget* shown = ShowHistory(main_.get());
    auto* window = qobject_cast<TFMHistory*>(shown);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->TVEntries->topLevelItemCount(), 2);

    window->CBOutcome->setCurrentIndex(window->CBOutcome->findText(QStringLiteral("Failed")));
    ASSERT_EQ(window->TVEntries->topLevelItemCount(), 1);
    EXPECT_EQ(window->TVEntries->topLevelItem(0)->text(5), QStringLiteral("select broken from"));
    window->CBOutcome->setCurrentIndex(0);
    EXPECT_EQ(window->CBAlias->findText(QStringLiteral("Demo")), 1);

    window->TVEntries->setCurrentItem(window->TVEntries->topLevelItem(0));
    QTest::keyClick(window->TVEntries, Qt::Key_Delete);
    ASSERT_EQ(window->TVEntries->topLevelItemCount(), 1);
    EXPECT_EQ(ProgramHistory().Store()->Count(), 1);

    test::ModalWatcher yes(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("&Yes")); });
    QTest::mouseClick(window->BClear, Qt::LeftButton);
    EXPECT_TRUE(yes.ModalSeen());
    EXPECT_EQ(window->TVEntries->topLevelItemCount(), 0);
    EXPECT_EQ(ProgramHistory().Store()->Count(), 0);
}

// The preferences: a smaller limit takes the oldest entries away at once;
// turning the history off asks, then deletes the file and records nothing.
TEST_F(HistoryWindowTest, PreferencesSetTheLimitAndTurningOffDeletesTheFile) {
    for (int i = 0; i < 120; ++i)
        ProgramHistory().Store()->Begin(QStringLiteral("Demo"), QStringLiteral("select %1").arg(i));
    auto* window = qobject_cast<TFMHistory*>(ShowHistory(main_.get()));
    ASSERT_NE(window, nullptr);

    auto edit = [window](bool keep, int limit, bool confirm) {
        test::ModalWatcher dialog([keep, limit, confirm](QWidget* w) {
            auto* d = qobject_cast<QDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->findChild<QCheckBox*>(QStringLiteral("CBKeep"))->setChecked(keep);
            auto* spin = d->findChild<QSpinBox*>(QStringLiteral("SELimit"));
            spin->selectAll();
            QTest::keyClicks(spin, QString::number(limit));
            auto* question = new test::ModalWatcher(
                [confirm](QWidget* box) {
                    test::PressMessageBoxButton(box, confirm ? QStringLiteral("&Yes")
                                                             : QStringLiteral("&No"));
                },
                5000, test::IsMessageBox);
            QObject::connect(d, &QObject::destroyed, [question] { delete question; });
            QTest::keyClick(d, Qt::Key_Return);
        });
        QTest::mouseClick(window->BPreferences, Qt::LeftButton);
        return dialog.ModalSeen();
    };

    ASSERT_TRUE(edit(true, 100, false));
    EXPECT_EQ(ProgramHistory().Store()->Count(), 100);
    THistorySettings saved;
    saved.LoadFromRegistry();
    EXPECT_EQ(saved.Limit, 100);
    EXPECT_TRUE(saved.Enabled);

    // Asked and refused: nothing changes.
    ASSERT_TRUE(edit(false, 100, false));
    EXPECT_TRUE(ProgramHistory().Enabled());
    EXPECT_TRUE(QFile::exists(ProgramHistory().Path()));

    ASSERT_TRUE(edit(false, 100, true));
    EXPECT_FALSE(ProgramHistory().Enabled());
    EXPECT_FALSE(QFile::exists(ProgramHistory().Path()));
    saved.LoadFromRegistry();
    EXPECT_FALSE(saved.Enabled);
    Run(QStringLiteral("select 1"));
    EXPECT_FALSE(QFile::exists(ProgramHistory().Path()));
    ProgramHistory().SetEnabled(true);
    ProgramHistory().SetLimit(THistoryStore::kDefaultLimit);
}

} // namespace
