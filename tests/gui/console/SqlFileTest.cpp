// SQL files in a console: what is read is written back byte for byte, the
// caption tells the file and unsaved changes, and nothing unsaved is lost
// without a question.
#include "console/SqlFile.h"
#include "console/ConsoleFile.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/editor/TextEditor.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct RoundTripCase {
    const char* name;
    QByteArray bytes;
    const char* text; // as the editor holds it
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, ReadsLfTextAndWritesTheSameBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.sql"));
    WriteBytes(path, GetParam().bytes);
    const TSqlFileText file = ReadSqlFile(path);
    EXPECT_EQ(file.Text, QString::fromUtf8(GetParam().text));
    const QString copy = dir.filePath(QStringLiteral("b.sql"));
    WriteSqlFile(copy, file);
    EXPECT_EQ(ReadBytes(copy), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RoundTripTest,
    ::testing::Values(RoundTripCase{"CrLf", "select 'Grüße';\r\n-- ñ € 😀\r\nselect 2;\r\n",
                                    "select 'Grüße';\n-- ñ € 😀\nselect 2;\n"},
                      RoundTripCase{"Lf", "select 'Grüße';\n\nselect '日本';",
                                    "select 'Grüße';\n\nselect '日本';"},
                      RoundTripCase{"Cr", "select 1;\rselect 'é';\r", "select 1;\nselect 'é';\n"},
                      RoundTripCase{"ByteOrderMarkKept", "\xEF\xBB\xBFselect 'ä';\r\n",
                                    "select 'ä';\n"},
                      RoundTripCase{"NoLineEnd", "select 1", "select 1"},
                      RoundTripCase{"Empty", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SqlFile, EditedLinesTakeTheFilesLineEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.sql"));
    WriteBytes(path, "select 1;\r\n");
    TSqlFileText file = ReadSqlFile(path);
    file.Text += QStringLiteral("select 'ö';\nselect 3;\r\n");
    WriteSqlFile(path, file);
    EXPECT_EQ(ReadBytes(path), QByteArray("select 1;\r\nselect 'ö';\r\nselect 3;\r\n"));
}

TEST(SqlFile, TextThatIsNotUtf8IsRefusedNotMangled) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("latin1.sql"));
    WriteBytes(path, "select 'caf\xE9';\n");
    try {
        ReadSqlFile(path);
        FAIL() << "a Latin-1 file was read as UTF-8";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("latin1.sql")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("not UTF-8")));
    }
    EXPECT_THROW(ReadSqlFile(dir.filePath(QStringLiteral("missing.sql"))), Exception);
}

TEST(SqlFile, AFailedSaveLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.sql"));
    WriteBytes(path, "select 'old';\n");
    TSqlFileText file = ReadSqlFile(path);
    file.Text = QStringLiteral("select 'new';\n");
    // A folder where the file should be written cannot take it.
    EXPECT_THROW(WriteSqlFile(dir.filePath(QStringLiteral("no/such/dir/a.sql")), file), Exception);
    // Root may write anywhere; a path under a regular file fails for everyone.
    EXPECT_THROW(WriteSqlFile(path + QStringLiteral("/inside.sql"), file), Exception);
    EXPECT_EQ(ReadBytes(path), QByteArray("select 'old';\n"));
}

TEST(RecentFiles, NewestFirstWithoutDuplicatesAndBounded) {
    CreateAppSettings();
    const QString key = QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\RecentFilesTest");
    TRecentFiles recent(key);
    for (int i = 0; i < 12; ++i)
        recent.Add(QStringLiteral("/tmp/f%1.sql").arg(i));
    recent.Add(QStringLiteral("/tmp/f5.sql"));
    TRecentFiles again(key);
    again.Load();
    ASSERT_EQ(again.Files().size(), TRecentFiles::kMaxCount);
    EXPECT_EQ(again.Files().first(), QStringLiteral("/tmp/f5.sql"));
    EXPECT_EQ(again.Files().count(QStringLiteral("/tmp/f5.sql")), 1);
    EXPECT_EQ(again.Files()[1], QStringLiteral("/tmp/f11.sql"));
    EXPECT_FALSE(again.Files().contains(QStringLiteral("/tmp/f0.sql")));

    // A hand-edited value of the wrong kind reads as no list.
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteInteger(QStringLiteral("Files"), 7);
    }
    again.Load();
    EXPECT_TRUE(again.Files().isEmpty());
    again.Add(QStringLiteral("/tmp/x.sql"));
    again.Load();
    EXPECT_EQ(again.Files(), QStringList{QStringLiteral("/tmp/x.sql")});
    FreeAppSettings();
}

// --- in the console ---

class ConsoleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPrivateMessages();
        CreateAppSettings();
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                       dir.filePath(QStringLiteral("f.db")) +
                                       QStringLiteral(";Create=true"));
        connection.Open();
        console = new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [F]"));
        console->show();
        QApplication::setActiveWindow(console);
        QCoreApplication::processEvents();
        path = dir.filePath(QStringLiteral("query.sql"));
        WriteBytes(path, "select 'Grüße';\r\nselect 2;\r\n");
        savedPrompt = TConsoleFile::FilePrompt();
    }
    void TearDown() override {
        TConsoleFile::FilePrompt() = savedPrompt;
        if (console) {
            console->FRSQLMemo->SynESQL->setModified(false);
            delete console.data();
        }
        QCoreApplication::processEvents();
        connection.Close();
        FreeAppSettings();
    }

    TTextEditor* Editor() const { return console->FRSQLMemo->SynESQL; }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(console);
        QTest::keyClick(Editor(), static_cast<Qt::Key>(key), modifiers);
    }
    // Answers the next Save / Discard / Cancel question with `button`.
    static std::unique_ptr<test::ModalWatcher> Answer(QMessageBox::StandardButton button) {
        return std::make_unique<test::ModalWatcher>([button](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->button(button)->click();
        });
    }

    QTemporaryDir dir;
    TDBConnection connection;
    QPointer<TFMSQLConsole> console;
    QString path;
    TConsoleFile::TFilePrompt savedPrompt;
};

TEST_F(ConsoleFileTest, OpenEditSaveKeepsTheFilesBytesAndTheCaptionFollows) {
    TConsoleFile::FilePrompt() = [this](QWidget*, TConsoleFile::TFileQuestion, const QString&) {
        return path;
    };
    Press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Editor()->text(), QStringLiteral("select 'Grüße';\nselect 2;\n"));
    EXPECT_EQ(console->windowTitle(), QStringLiteral("SQL Console - [F] - query.sql"));

    Press(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(Editor(), QStringLiteral("select 'u'"));
    EXPECT_EQ(console->windowTitle(), QStringLiteral("SQL Console - [F] - query.sql *"));
    Press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(console->windowTitle(), QStringLiteral("SQL Console - [F] - query.sql"));
    EXPECT_EQ(ReadBytes(path), QByteArray("select 'Grüße';\r\nselect 2;\r\nselect 'u'"));

    // The file is first in the recent list.
    console->File->RecentMenu->popup({0, 0});
    QCoreApplication::processEvents();
    ASSERT_FALSE(console->File->RecentMenu->actions().isEmpty());
    EXPECT_EQ(console->File->RecentMenu->actions().first()->text(), QDir::toNativeSeparators(path));
    console->File->RecentMenu->hide();
}

TEST_F(ConsoleFileTest, ClosingWithUnsavedChangesAsks) {
    console->File->OpenFile(path);
    Press(Qt::Key_X);
    {
        auto watcher = Answer(QMessageBox::Cancel);
        EXPECT_FALSE(console->close());
        EXPECT_TRUE(watcher->ModalSeen());
        EXPECT_TRUE(watcher->SeenText().contains(QStringLiteral("query.sql")));
    }
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->isVisible());
    {
        auto watcher = Answer(QMessageBox::Save);
        EXPECT_TRUE(console->close());
    }
    EXPECT_EQ(ReadBytes(path), QByteArray("xselect 'Grüße';\r\nselect 2;\r\n"));
}

TEST_F(ConsoleFileTest, DiscardDropsTheChangesAndUntitledTextClosesAsBefore) {
    console->File->OpenFile(path);
    Press(Qt::Key_X);
    {
        auto watcher = Answer(QMessageBox::Discard);
        EXPECT_TRUE(console->close());
        EXPECT_TRUE(watcher->ModalSeen());
    }
    EXPECT_EQ(ReadBytes(path), QByteArray("select 'Grüße';\r\nselect 2;\r\n"));

    // A console whose text is in no file closes without a question.
    auto* other = new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [G]"));
    other->show();
    QTest::keyClicks(other->FRSQLMemo->SynESQL, QStringLiteral("select 1"));
    test::ModalWatcher watcher([](QWidget* w) { w->close(); }, 500);
    EXPECT_TRUE(other->close());
    EXPECT_FALSE(watcher.ModalSeen());
    delete other;
}

TEST_F(ConsoleFileTest, ASaveThatFailsKeepsTheConsoleAndItsText) {
    console->File->OpenFile(path);
    Press(Qt::Key_X);
    // The file's place becomes a folder: the save cannot replace it.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    auto isQuestion = [](QWidget* w) {
        return w->objectName() == QStringLiteral("SaveChangesBox");
    };
    test::ModalWatcher question(
        [](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Save)->click(); }, 5000,
        isQuestion);
    test::ModalWatcher errorBox([](QWidget* w) { w->close(); }, 5000,
                                [isQuestion](QWidget* w) { return !isQuestion(w); });
    EXPECT_FALSE(console->close());
    ASSERT_TRUE(console);
    EXPECT_EQ(Editor()->text(), QStringLiteral("xselect 'Grüße';\nselect 2;\n"));
    EXPECT_TRUE(console->File->Modified());
    EXPECT_TRUE(errorBox.ModalSeen()) << "the failure is told";
    EXPECT_TRUE(errorBox.SeenText().contains(QStringLiteral("query.sql")))
        << errorBox.SeenText().toStdString();
}

TEST_F(ConsoleFileTest, DroppingASqlFileOpensIt) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget* target = Editor()->viewport();
    QDragEnterEvent enter({10, 10}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(Editor()->text(), QStringLiteral("select 'Grüße';\nselect 2;\n"));
    EXPECT_EQ(console->File->FileName(), QFileInfo(path).absoluteFilePath());
}

} // namespace
