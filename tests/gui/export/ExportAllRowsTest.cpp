// "Export all rows…" from a console: the statement of the rows shown runs
// again with the values it ran with, and every row goes into the file with
// tessaly-cli's bytes; Cancel on the progress dialog leaves the older file.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/TransactionControls.h"
#include "console/uSQLParams.h"
#include "export/ExportFM.h"
#include "export/ExportProgressFM.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/TransactionWatch.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class ExportAllRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        CreateAppSettings();
        SetApplicationMainForm(&mainForm_);
        InstallExportHandler();
        ASSERT_TRUE(dir_.isValid());
        connectionString_ = QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                                .arg(dir_.filePath(QStringLiteral("rows.db")));
        connection_.SetConnectionString(connectionString_);
        connection_.Open();
        test::RunSql(connection_, QStringLiteral("CREATE TABLE t (n INTEGER, label TEXT)"));
        test::RunSql(connection_,
                     QStringLiteral("INSERT INTO t WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
                                    "SELECT n + 1 FROM s WHERE n < 5000) SELECT n, 'row ' || n "
                                    "FROM s"));
        console_.reset(new TFMSQLConsole(nullptr, &connection_, QStringLiteral("SQL Console")));
        console_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console_.get()));
    }

    void TearDown() override {
        console_.reset();
        QCoreApplication::processEvents();
        SetApplicationMainForm(nullptr);
        FreeAppSettings();
    }

    // Runs the editor's text with Ctrl+E, answering the parameter dialog.
    void Execute(const QString& sql, const QString& value = {}) {
        console_->FRSQLMemo->GetLines()->SetText(sql);
        test::ModalWatcher params([&](QWidget* w) {
            auto* d = qobject_cast<TFRMSQLParams*>(w);
            ASSERT_NE(d, nullptr);
            d->ValueEdit(0)->clear();
            QTest::keyClicks(d->ValueEdit(0), value);
            QTest::mouseClick(d->BtnOK, Qt::LeftButton);
        });
        QApplication::setActiveWindow(console_.get());
        QTest::keyClick(console_->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
        QDeadlineTimer deadline(20000);
        while (console_->Running() && !deadline.hasExpired())
            QTest::qWait(5);
        ASSERT_EQ(params.ModalSeen(), !value.isEmpty());
    }

    // Answers the export dialog: every row, in `format`, into `file`.
    std::unique_ptr<test::ModalWatcher> ChooseAllRows(const QString& format, const QString& file) {
        return std::make_unique<test::ModalWatcher>([format, file](QWidget* w) {
            auto* form = qobject_cast<TFMExport*>(w);
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(form->RGRows->isVisible());
            EXPECT_TRUE(form->RBAllRows->isChecked()) << "the action's own choice";
            for (QRadioButton* b : form->RGExportTypes->findChildren<QRadioButton*>())
                if (b->text() == format)
                    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
            form->SetFileName(file);
            QTest::mouseClick(form->BtnOK, Qt::LeftButton);
        });
    }

    QByteArray CliOutput(const QStringList& args) {
        QProcess p;
        p.start(test::tessalyCliExe(),
                QStringList{QStringLiteral("query"), QStringLiteral("--connection"),
                            connectionString_} +
                    args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    test::ConfigHomeGuard home_;
    QWidget mainForm_;
    QTemporaryDir dir_;
    QString connectionString_;
    TDBConnection connection_;
    std::unique_ptr<TFMSQLConsole> console_;
};

TEST_F(ExportAllRowsTest, TheActionRunsTheStatementAgainWithItsValues) {
    EXPECT_FALSE(console_->acExportAllRows->isEnabled()) << "no rows yet";
    Execute(QStringLiteral("SELECT n, label FROM t WHERE n > :low ORDER BY n"),
            QStringLiteral("100"));
    ASSERT_TRUE(console_->acExportAllRows->isEnabled());
    for (const char* format : {"CSV", "HTML"}) {
        SCOPED_TRACE(format);
        const QString file = dir_.filePath(QStringLiteral("all.") + QLatin1String(format));
        const auto dialog = ChooseAllRows(QLatin1String(format), file);
        console_->acExportAllRows->trigger();
        ASSERT_TRUE(dialog->ModalSeen());
        const QByteArray cli =
            CliOutput({QStringLiteral("--sql"),
                       QStringLiteral("SELECT n, label FROM t WHERE n > :low ORDER "
                                      "BY n"),
                       QStringLiteral("--param"), QStringLiteral("low=100"),
                       QStringLiteral("--format"), QString::fromLatin1(format).toLower()});
        if (format == QByteArray("CSV")) {
            EXPECT_EQ(cli.count("\r\n"), 4901);
        }
        EXPECT_TRUE(ReadFile(file) == cli) << ReadFile(file).size() << " vs " << cli.size();
        EXPECT_TRUE(console_->FRResult->ExportDoneLine().contains(file))
            << console_->FRResult->ExportDoneLine().toStdString();
    }
}

// With auto-commit off every run of the console goes into a transaction that
// only Commit or Rollback ends, the export's run of the statement too.
TEST_F(ExportAllRowsTest, WithAutoCommitOffTheStatementRunsInATransaction) {
    Execute(QStringLiteral("SELECT n, label FROM t ORDER BY n"));
    TTransactionWatch* watch = console_->Transaction()->Watch();
    console_->Transaction()->acAutoCommit->trigger();
    ASSERT_FALSE(watch->AutoCommit());
    ASSERT_TRUE(watch->NeedsBegin());
    const QString file = dir_.filePath(QStringLiteral("in-transaction.csv"));
    const auto dialog = ChooseAllRows(QStringLiteral("CSV"), file);
    console_->acExportAllRows->trigger();
    ASSERT_TRUE(dialog->ModalSeen());
    EXPECT_TRUE(watch->Open()) << watch->Text().toStdString();
    EXPECT_EQ(ReadFile(file).count("\r\n"), 5001);
    console_->Transaction()->acRollback->trigger();
    QDeadlineTimer deadline(20000);
    while (console_->Running() && !deadline.hasExpired())
        QTest::qWait(5);
    EXPECT_FALSE(watch->Open()) << watch->Text().toStdString();
}

TEST_F(ExportAllRowsTest, CancelOnTheProgressDialogKeepsTheOlderFile) {
    test::RunSql(connection_, QStringLiteral("CREATE TABLE times (k INTEGER)"));
    test::RunSql(connection_, QStringLiteral("INSERT INTO times VALUES (1)"));
    Execute(QStringLiteral("SELECT t.n, t.label, times.k FROM t CROSS JOIN times"));
    ASSERT_EQ(console_->ADOQMain->RecordCount(), 5000);
    // The statement gives five million rows when it runs again.
    test::RunSql(connection_,
                 QStringLiteral("INSERT INTO times WITH RECURSIVE s(k) AS (SELECT 2 UNION ALL "
                                "SELECT k + 1 FROM s WHERE k < 1000) SELECT k FROM s"));
    const QString file = dir_.filePath(QStringLiteral("big.csv"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older file\n");
    }
    const auto dialog = ChooseAllRows(QStringLiteral("CSV"), file);
    QString rowsWhenCancelled;
    test::ModalWatcher progress(
        [&](QWidget* w) {
            auto* p = qobject_cast<TFMExportProgress*>(w);
            ASSERT_NE(p, nullptr);
            QDeadlineTimer deadline(20000);
            while (p->LRows->text() == QLatin1String("0") && !deadline.hasExpired())
                QTest::qWait(20);
            rowsWhenCancelled = p->LRows->text();
            QTest::mouseClick(p->BtnCancel, Qt::LeftButton);
        },
        20000, [](QWidget* w) { return qobject_cast<TFMExportProgress*>(w) != nullptr; });
    console_->acExportAllRows->trigger();
    ASSERT_TRUE(dialog->ModalSeen());
    ASSERT_TRUE(progress.ModalSeen());
    EXPECT_NE(rowsWhenCancelled, QStringLiteral("0")) << "cancelled midway, not before the start";
    EXPECT_EQ(ReadFile(file), QByteArray("older file\n"));
    EXPECT_EQ(console_->FRResult->ExportDoneLine(),
              QStringLiteral("Export cancelled; no file was written."));
    EXPECT_EQ(console_->LRunStatus->text(),
              QStringLiteral("Export cancelled; no file was written."));
    // The console runs the next statement.
    Execute(QStringLiteral("SELECT count(*) FROM t"));
    EXPECT_EQ(console_->ADOQMain->RecordCount(), 1);
}

} // namespace
