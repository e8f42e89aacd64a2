#include "export/ExportFM.h"
#include "console/ResultFR.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/WaitCursor.h"
#include "settings/Settings.h"
#include "support/ModalHelper.h"
#include "support/TestSupport.h"
#include "unit/export/ExportFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tessaly;
using tessaly::test::TFixtureDataSet;

namespace {

class ExportFMTest : public ::testing::Test {
protected:
    void SetUp() override { savedPrompt_ = TFMExport::SavePrompt(); }
    void TearDown() override { TFMExport::SavePrompt() = savedPrompt_; }

    static QRadioButton* Item(TFMExport& form, const QString& text) {
        for (QRadioButton* b : form.RGExportTypes->findChildren<QRadioButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    static void Click(TFMExport& form, const QString& item) {
        QRadioButton* b = Item(form, item);
        ASSERT_NE(b, nullptr) << item.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
    }

    test::ConfigHomeGuard config_;
    TSavePrompt savedPrompt_;
};

TEST_F(ExportFMTest, OpensWithATimestampedNameAndText) {
    TFMExport form;
    form.show();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Export_\\d{14}\\.txt$"))
                    .match(form.FileName())
                    .hasMatch())
        << form.FileName().toStdString();
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(form.ExportType(), etText);
    EXPECT_EQ(form.FilterIndex(), 1);
    EXPECT_EQ(form.GBFileName->title(), QStringLiteral(" File Name "));
    EXPECT_EQ(form.RGExportTypes->title(), QStringLiteral(" Export Types "));
    EXPECT_EQ(form.BtnBrowse->text(), QStringLiteral("..."));
    QStringList items;
    for (QRadioButton* b : form.RGExportTypes->findChildren<QRadioButton*>())
        items.append(b->text());
    EXPECT_EQ(items, QStringList({"Text", "CSV", "HTML", "RTF", "XLS", "BIF", "XML"}));
    EXPECT_EQ(TFMExport::DefaultFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("Export_20240305140709.txt"));
}

TEST_F(ExportFMTest, ExtensionRules) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Export_20240305140709.txt", ".csv", "Export_20240305140709.csv"},
        {"C:\\out.d\\data", ".xml", "C:\\out.d\\data.xml"},
        {"report.final", ".html", "report.html"},
        {"/home/me/out.d/data", ".xml", "/home/me/out.d/data.xml"},
        {"/home/me/out.d/data.bif", ".rtf", "/home/me/out.d/data.rtf"},
        {"noext", ".txt", "noext.txt"},
        {"c:name", ".xls", "c:name.xls"},
        {"archive.tar.gz", ".bif", "archive.tar.bif"},
        {"", ".txt", ".txt"},
    };
    for (const auto& [name, ext, result] : cases)
        EXPECT_EQ(TFMExport::ChangeExtension(QString::fromUtf8(name), QLatin1String(ext)),
                  QString::fromUtf8(result))
            << name;
}

TEST_F(ExportFMTest, ChoosingAFormatChangesTheExtension) {
    TFMExport form;
    form.show();
    form.SetFileName(QStringLiteral("/tmp/out.d/result.txt"));
    Click(form, QStringLiteral("XML"));
    EXPECT_EQ(form.ExportType(), etXML);
    EXPECT_EQ(form.FileName(), QStringLiteral("/tmp/out.d/result.xml"));
    Click(form, QStringLiteral("Text"));
    EXPECT_EQ(form.FileName(), QStringLiteral("/tmp/out.d/result.txt"));
    form.SetFileName(QStringLiteral("/tmp/out.d/result"));
    Click(form, QStringLiteral("HTML"));
    EXPECT_EQ(form.FileName(), QStringLiteral("/tmp/out.d/result.html"));
    // The user's clicks leave the save dialog's filter alone.
    EXPECT_EQ(form.FilterIndex(), 1);
    form.SetExportType(etBIF);
    EXPECT_EQ(form.FileName(), QStringLiteral("/tmp/out.d/result.bif"));
    EXPECT_EQ(form.FilterIndex(), 6);
}

TEST_F(ExportFMTest, BrowseKeepsTheFormatAndTheChosenName) {
    QList<TSaveDialogRequest> asked;
    TFMExport::SavePrompt() = [&](QWidget*, TSaveDialogRequest& r) {
        asked.append(r);
        r.FileName = QStringLiteral("/tmp/chosen.dat");
        r.FilterIndex = 5;
        return true;
    };
    TFMExport form;
    form.show();
    Click(form, QStringLiteral("CSV"));
    QTest::mouseClick(form.BtnBrowse, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Directory, WritableSaveFolder(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(asked[0].FilterIndex, 1) << "the first dialog opens on Text Files";
    EXPECT_EQ(asked[0].DefaultExt, QStringLiteral("txt"));
    EXPECT_TRUE(asked[0].FileName.endsWith(QStringLiteral(".csv")));
    EXPECT_EQ(asked[0].Filter,
              QStringLiteral("Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|HTML Files "
                             "(*.html)|*.html|Rich Test Files (*.rtf)|*.rtf|Excel Files "
                             "(*.xls)|*.xls|BIF Files (*.bif)|*.bif|XML Files (*.xml)|*.xml|All "
                             "Files (*.*)|*.*"));
    EXPECT_EQ(form.FileName(), QStringLiteral("/tmp/chosen.dat"));
    EXPECT_EQ(form.ExportType(), etCSV);

    // A cancelled dialog changes nothing; the next one opens on the last pick.
    TFMExport::SavePrompt() = [&](QWidget*, TSaveDialogRequest& r) {
        asked.append(r);
        return false;
    };
    QTest::mouseClick(form.BtnBrowse, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].FilterIndex, 5);
    EXPECT_EQ(form.FileName(), QStringLiteral("/tmp/chosen.dat"));
}

// The program's folder of an installed system (/usr/bin) is not the user's to
// write in: the save dialog then starts in the documents folder, then home.
class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        home_ = root_.filePath(QStringLiteral("home"));
        documents_ = root_.filePath(QStringLiteral("home/Papers"));
        ASSERT_TRUE(QDir().mkpath(documents_));
        // Where the desktop's user-dirs.dirs says the documents are.
        QFile dirs(config_.path() + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
        dirs.close();
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home_));
    }
    void TearDown() override { qputenv("HOME", savedHome_); }

    test::ConfigHomeGuard config_;
    QTemporaryDir root_;
    QString home_;
    QString documents_;
    QByteArray savedHome_;
};

TEST_F(SaveFolderTest, ProgramFolderOnlyWhenWritableThenDocumentsThenHome) {
    const QString writable = root_.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(writable));
    EXPECT_EQ(WritableSaveFolder(writable), writable);

    const QString missing = root_.filePath(QStringLiteral("no/such/folder"));
    EXPECT_EQ(WritableSaveFolder(missing), documents_);
    if (geteuid() != 0) { // root writes anywhere
        QFile::setPermissions(writable, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(WritableSaveFolder(writable), documents_);
        QFile::setPermissions(writable, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(QDir(documents_).removeRecursively());
    EXPECT_EQ(WritableSaveFolder(missing), home_) << "no documents folder";
}

TEST_F(ExportFMTest, CtrlEnterActsAsOk) {
    TFMExport form;
    int result = -1;
    test::ModalWatcher watcher([&](QWidget* w) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : w, Qt::Key_Return, Qt::ControlModifier);
    });
    result = form.exec();
    EXPECT_TRUE(watcher.ModalSeen());
    EXPECT_EQ(result, mrOk);
}

class ExportResultTest : public ExportFMTest {
protected:
    void SetUp() override {
        ExportFMTest::SetUp();
        test::FillWorkedExample(ds_);
        ds_.Open();
    }
    // Runs the export; the dialog gets `name` and `item`, then `button`.
    void Export(const QString& name, const QString& item, const QString& button = "OK") {
        test::ModalWatcher watcher([&](QWidget* w) {
            auto* form = static_cast<TFMExport*>(w);
            title_ = form->windowTitle();
            initialName_ = form->FileName();
            Click(*form, item);
            form->SetFileName(name);
            QTest::mouseClick(button == QLatin1String("OK") ? form->BtnOK : form->BtnCancel,
                              Qt::LeftButton);
        });
        try {
            summary_ = ExportResult(nullptr, ds_,
                                    {{1, QStringLiteral("Name")}, {0, QStringLiteral("Id")}});
        } catch (const Exception& e) {
            error_ = e.Message();
        }
        EXPECT_TRUE(watcher.ModalSeen());
    }

    TFixtureDataSet ds_;
    QTemporaryDir dir_;
    QString title_, initialName_, error_;
    std::optional<TExportSummary> summary_;
};

TEST_F(ExportResultTest, WritesTheChosenFormat) {
    const QString file = dir_.filePath(QStringLiteral("out.csv"));
    Export(file, QStringLiteral("CSV"));
    EXPECT_EQ(title_, QStringLiteral("Choose Export Type"));
    EXPECT_TRUE(initialName_.startsWith(QStringLiteral("Export_")));
    EXPECT_TRUE(error_.isEmpty()) << error_.toStdString();
    EXPECT_EQ(test::ReadAll(file), QByteArray("Name,Id\r\nSmith & Co,1\r\n,2\r\n"));
    EXPECT_EQ(CurrentScreenCursor(), crDefault);
}

TEST_F(ExportResultTest, XmlIsTheDataPacketWithItsDeclaration) {
    const QString file = dir_.filePath(QStringLiteral("out.xml"));
    Export(file, QStringLiteral("XML"));
    const QByteArray xml = test::ReadAll(file);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                               "<DATAPACKET Version=\"2.0\">\r\n"));
    // The packet holds the whole result, not just the grid's columns.
    EXPECT_NE(xml.indexOf("<ROW ID=\"1\" NAME=\"Smith &amp; Co\" PRICE=\"12.5\""), -1);
}

TEST_F(ExportResultTest, CancelWritesNothing) {
    const QString file = dir_.filePath(QStringLiteral("never.csv"));
    Export(file, QStringLiteral("CSV"), QStringLiteral("Cancel"));
    EXPECT_TRUE(error_.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(summary_.has_value()) << "nothing done, nothing to say";
}

TEST_F(ExportResultTest, TellsWhatItWrote) {
    struct Case {
        const char* Item;
        QString File;
        bool RegularFile;
    };
    const QString relative = QStringLiteral("relative.txt");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    for (const Case& c :
         {Case{"CSV", dir_.filePath(QStringLiteral("out.csv")), true},
          Case{"XML", dir_.filePath(QStringLiteral("out.xml")), true}, Case{"Text", relative, true},
          Case{"CSV", QStringLiteral("/dev/null"), false}}) {
        SCOPED_TRACE(c.File.toStdString());
        summary_.reset();
        Export(c.File, QString::fromLatin1(c.Item));
        ASSERT_TRUE(summary_.has_value()) << error_.toStdString();
        EXPECT_EQ(summary_->FileName, QFileInfo(c.File).absoluteFilePath());
        EXPECT_EQ(summary_->Rows, 2);
        EXPECT_EQ(summary_->Bytes, c.RegularFile ? QFileInfo(c.File).size() : -1);
        EXPECT_GE(summary_->Milliseconds, 0);
    }
    QDir::setCurrent(cwd);
    EXPECT_EQ(summary_->FileName, QStringLiteral("/dev/null"));
}

// The whole way a user goes: Export on the result's tool bar, the dialog, and
// then a line in the status bar instead of a box to dismiss.
TEST_F(ExportFMTest, TheResultFrameSaysWhenTheExportIsDone) {
    CreateAppSettings();
    InstallExportHandler();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("three.csv"));
    {
        TDBConnection connection;
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                                           .arg(dir.filePath(QStringLiteral("three.db"))));
        TDBQuery query;
        query.SetConnection(&connection);
        const auto run = [&](const QString& sql) {
            query.SetSQL(sql);
            query.Open();
        };
        for (const char* sql : {"CREATE TABLE t (a INTEGER, b TEXT)",
                                "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z')"}) {
            TDBQuery change;
            change.SetConnection(&connection);
            change.SetSQL(QString::fromLatin1(sql));
            change.ExecSQL();
        }
        TFRResult frame;
        frame.SetQuery(&query);
        frame.resize(700, 300);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        run(QStringLiteral("SELECT * FROM t"));
        EXPECT_EQ(frame.ExportDoneLine(), QString());

        test::ModalWatcher watcher([&](QWidget* w) {
            auto* form = static_cast<TFMExport*>(w);
            Click(*form, QStringLiteral("CSV"));
            form->SetFileName(file);
            QTest::mouseClick(form->BtnOK, Qt::LeftButton);
        });
        // A box after the export is the very thing not wanted.
        test::ModalWatcher box(
            [](QWidget* w) { test::PressMessageBoxButton(w, QStringLiteral("OK")); }, 5000,
            test::IsMessageBox);
        auto* button = qobject_cast<QToolButton*>(frame.TBResult->widgetForAction(frame.acExport));
        ASSERT_NE(button, nullptr);
        frame.ALResult->UpdateNow();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(watcher.ModalSeen());
        // The handler has run to its end inside the click: any box came by now.
        EXPECT_FALSE(box.ModalSeen()) << box.SeenText().toStdString();

        const QString line = frame.ExportDoneLine();
        const QString start = QStringLiteral("Exported 3 rows to \"%1\" (%2 bytes) in ")
                                  .arg(file)
                                  .arg(QFileInfo(file).size());
        EXPECT_TRUE(line.startsWith(start)) << line.toStdString();
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral(" in [0-9.]+ m?s$"))))
            << line.toStdString();
        EXPECT_EQ(frame.StatusPanelText(1), QStringLiteral("3"));

        run(QStringLiteral("SELECT * FROM t WHERE a = 1"));
        EXPECT_EQ(frame.ExportDoneLine(), QString()) << "a new result, not yet exported";
    }
    FreeAppSettings();
}

TEST_F(ExportResultTest, MissingFolderReportsAndRestoresTheCursor) {
    const QString file = dir_.filePath(QStringLiteral("no/such/out.xls"));
    ds_.SetRecNo(2);
    Export(file, QStringLiteral("XLS"));
    EXPECT_EQ(error_,
              QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(file));
    EXPECT_EQ(CurrentScreenCursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ds_.RecNo(), 2);
}

TEST_F(ExportResultTest, FullDiskReportsStreamWriteError) {
    Export(QStringLiteral("/dev/full"), QStringLiteral("XML"));
    EXPECT_EQ(error_, QStringLiteral("Stream write error"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
