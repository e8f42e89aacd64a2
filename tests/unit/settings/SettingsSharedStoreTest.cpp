// One store, several users of it: two windows, a settings import, a window
// killed after registering, a key file gone missing. Whatever one of them
// confirmed stays in the store.
#include "platform/protect/Protect.h"
#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"
#include "platform/registry/StoreLock.h"
#include "settings/DBSettings.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"
#include "settings/SettingsSession.h"
#include "support/TestSupport.h"

#include "StoreFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

using namespace tessaly;

namespace {

const char* const WindowChildVariable = "TESSALY_WINDOW_CHILD_HOME";

QString connectionOf(const QString& alias) {
    return QStringLiteral("Provider=SQLite;Data Source=/srv/%1.db;Password=pw-%1").arg(alias);
}

struct StoredEntry {
    QString alias;
    QString connection; // as stored
};

std::vector<StoredEntry> storedList() {
    std::vector<StoredEntry> list;
    TRegistry reg;
    if (!reg.OpenKey(DatabasesKeyPath, false))
        return list;
    for (const QString& name : reg.GetKeyNames()) {
        TRegistry sub;
        EXPECT_TRUE(sub.OpenKey(SubKeyPath(DatabasesKeyPath, name), false));
        list.push_back({sub.ReadString(QStringLiteral("DBAlias")),
                        sub.ReadString(QStringLiteral("ConnectionString"))});
    }
    return list;
}

QStringList storedAliases() {
    QStringList aliases;
    for (const StoredEntry& entry : storedList())
        aliases << entry.alias;
    Hive::releaseIdle();
    return aliases;
}

void seed(const QStringList& aliases) {
    for (const QString& alias : aliases) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, alias), true));
        reg.WriteString(QStringLiteral("DBAlias"), alias);
        reg.WriteString(QStringLiteral("ConnectionString"), ProtectText(connectionOf(alias)));
    }
    Hive::releaseIdle();
}

void registerEntry(const QString& alias) {
    TDBSettings* entry = TDBSettings::Create();
    entry->SetAlias(alias);
    entry->SetConnectionString(connectionOf(alias));
    AppDBList->Add(entry);
}

// A window's part in a child process: it loads, then follows commands on
// standard input ("register X", "unregister X", "rename X Y", "grid",
// "close"), answering each with a line, as the main window would.
TEST(WindowChild, Run) {
    const QByteArray childHome = qgetenv(WindowChildVariable);
    if (childHome.isEmpty())
        GTEST_SKIP() << "runs only as a child process of the tests below";
    qputenv("XDG_CONFIG_HOME", childHome);
    CreateAppSettings();
    auto session = std::make_unique<TSettingsSession>();
    const QStringList notices = session->Load();
    std::printf("loaded %d\n", int(notices.size()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
        const QString command = words.value(0);
        QString report;
        if (command == QLatin1String("register")) {
            registerEntry(words.value(1));
            report = session->SaveDatabases();
        } else if (command == QLatin1String("unregister")) {
            AppDBList->Delete(AppDBList->IndexOfAlias(words.value(1)));
            report = session->SaveDatabases();
        } else if (command == QLatin1String("rename")) {
            AppDBList->Items(AppDBList->IndexOfAlias(words.value(1)))->SetAlias(words.value(2));
            report = session->SaveDatabases();
        } else if (command == QLatin1String("grid")) {
            AppGridSettings->FlatStyle = !AppGridSettings->FlatStyle;
        } else if (command == QLatin1String("close")) {
            report = session->Save();
            session.reset();
        }
        std::printf("done %s\n", report.simplified().toUtf8().constData());
        std::fflush(stdout);
        if (!session)
            break;
    }
    FreeAppSettings();
}

// A window in a process of its own on the test's store.
class Window {
public:
    explicit Window(const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(WindowChildVariable), home);
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=WindowChild.Run")});
        EXPECT_TRUE(process_.waitForStarted());
        loaded_ = answer(QStringLiteral("loaded"));
    }
    ~Window() {
        process_.kill();
        process_.waitForFinished();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Runs a command; answers what the window would tell the user.
    QString command(const QString& text) {
        process_.write(text.toUtf8() + '\n');
        return answer(QStringLiteral("done")).mid(5);
    }
    QString loaded() const { return loaded_; }
    qint64 pid() const { return process_.processId(); }

private:
    QString answer(const QString& prefix) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            if (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line;
                continue; // the test runner's own lines
            }
            if (!process_.waitForReadyRead(100) && process_.state() == QProcess::NotRunning)
                break;
        }
        ADD_FAILURE() << "no \"" << prefix.toStdString() << "\" from the window";
        return QString();
    }

    QProcess process_;
    QString loaded_;
};

class SharedStoreTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
    void TearDown() override { Hive::releaseIdle(); }
};

// Two windows on one store, each changing the list its own way, closed in
// either order: every confirmed change is in the store afterwards.
struct TwoWindowCase {
    const char* name;
    QStringList before;   // the store at the start
    QString first;        // the first window's command
    QString second;       // the second window's
    bool firstClosesLast; // the order of closing
    QStringList after;
};

class TwoWindowTest : public SharedStoreTest,
                      public ::testing::WithParamInterface<TwoWindowCase> {};

TEST_P(TwoWindowTest, NeitherWindowUndoesTheOther) {
    const TwoWindowCase& c = GetParam();
    seed(c.before);
    Window first(home.path());
    Window second(home.path());
    EXPECT_EQ(first.command(c.first), QString());
    EXPECT_EQ(second.command(c.second), QString());
    if (c.firstClosesLast) {
        EXPECT_EQ(second.command(QStringLiteral("close")), QString());
        EXPECT_EQ(first.command(QStringLiteral("close")), QString());
    } else {
        EXPECT_EQ(first.command(QStringLiteral("close")), QString());
        EXPECT_EQ(second.command(QStringLiteral("close")), QString());
    }
    EXPECT_EQ(storedAliases(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, TwoWindowTest,
    ::testing::Values(
        TwoWindowCase{
            "EachRegistersFirstClosesFirst", {}, "register A", "register B", false, {"A", "B"}},
        TwoWindowCase{
            "EachRegistersFirstClosesLast", {}, "register A", "register B", true, {"A", "B"}},
        TwoWindowCase{"UnregisterBesideARegistration",
                      {"Old", "Kept"},
                      "unregister Old",
                      "register New",
                      true,
                      {"Kept", "New"}},
        TwoWindowCase{"RenameBesideAnUnregistration",
                      {"Old", "Kept"},
                      "rename Kept Renamed",
                      "unregister Old",
                      false,
                      {"Renamed"}},
        TwoWindowCase{"PreferencesBesideARegistration",
                      {"Kept"},
                      "grid",
                      "register New",
                      true,
                      {"Kept", "New"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SharedStoreTest, APreferenceChangedInOneWindowSurvivesTheOthersClose) {
    Window first(home.path());
    Window second(home.path());
    first.command(QStringLiteral("grid")); // FlatStyle on
    EXPECT_EQ(first.command(QStringLiteral("close")), QString());
    EXPECT_EQ(second.command(QStringLiteral("close")), QString());
    TGridSettings grid(GridSettingsKeyPath);
    grid.Load();
    EXPECT_TRUE(grid.FlatStyle) << "the second window wrote back its old preferences";
}

TEST_F(SharedStoreTest, ARegistrationSurvivesAKillRightAfterIt) {
    {
        Window window(home.path());
        EXPECT_EQ(window.command(QStringLiteral("register Sales")), QString());
        EXPECT_EQ(window.command(QStringLiteral("register Archive")), QString());
        EXPECT_EQ(window.command(QStringLiteral("unregister Sales")), QString());
        ::kill(static_cast<pid_t>(window.pid()), SIGKILL);
    }
    EXPECT_EQ(storedAliases(), QStringList{QStringLiteral("Archive")});
    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(IsProtectedText(list.front().connection));
    EXPECT_EQ(UnprotectText(list.front().connection), connectionOf(QStringLiteral("Archive")));
}

// A window that starts while an import holds the lock says so, saves nothing
// while it cannot have the lock, and does not undo the import afterwards.
TEST_F(SharedStoreTest, AWindowStartedDuringAnImportSaysSoAndDoesNotUndoIt) {
    seed({QStringLiteral("Old")});
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("imported.reg"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane "
                   "Soft\\Tessaly\\Databases\\Imported]\r\n\"DBAlias\"=\"Imported\"\r\n");
    }
    CreateAppSettings();
    {
        auto import = std::make_unique<TStoreLock>();
        ASSERT_TRUE(import->TryLock(TStoreLock::TMode::Exclusive));
        TSettingsSession session;
        const QStringList notices = session.Load();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.front().contains(QStringLiteral("locked by a settings import")))
            << notices.front().toStdString();
        registerEntry(QStringLiteral("Mine"));
        const QString refused = session.SaveDatabases();
        EXPECT_TRUE(refused.contains(QStringLiteral("were not saved"))) << refused.toStdString();
        EXPECT_EQ(storedAliases(), QStringList{QStringLiteral("Old")});

        import.reset(); // the first import ends
        ImportSettingsFromFile(script);
        EXPECT_EQ(storedAliases(), (QStringList{"Old", "Imported"}));

        // Its next save takes the lock: no import gets through from then on.
        registerEntry(QStringLiteral("Later"));
        EXPECT_EQ(session.SaveDatabases(), QString());
        const QString second = test::errorOf([&] { ImportSettingsFromFile(script); });
        EXPECT_TRUE(second.startsWith(QStringLiteral("The settings cannot be imported while")))
            << second.toStdString();
        EXPECT_EQ(session.Save(), QString());
    }
    FreeAppSettings();
    EXPECT_EQ(storedAliases(), (QStringList{"Old", "Imported", "Mine", "Later"}));
}

TEST_F(SharedStoreTest, ALockFileThatIsALinkIsRefusedAndLeftAlone) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a lock");
    }
    ASSERT_TRUE(QDir().mkpath(SettingsFolder()));
    ASSERT_TRUE(QFile::link(target, TStoreLock::FileName()));

    TStoreLock lock;
    EXPECT_FALSE(lock.TryLock(TStoreLock::TMode::Shared));
    EXPECT_TRUE(lock.Problem().contains(TStoreLock::FileName())) << lock.Problem().toStdString();

    CreateAppSettings();
    {
        TSettingsSession session;
        const QStringList notices = session.Load();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.front().contains(QStringLiteral("is not a regular file")))
            << notices.front().toStdString();
        registerEntry(QStringLiteral("Mine"));
        EXPECT_TRUE(session.SaveDatabases().contains(QStringLiteral("is not a regular file")));
        EXPECT_TRUE(session.Save().contains(QStringLiteral("were not saved")));
    }
    FreeAppSettings();
    EXPECT_EQ(storedAliases(), QStringList());

    const QString script = dir.filePath(QStringLiteral("s.reg"));
    ExportSettingsToFile(script);
    const QString refused = test::errorOf([&] { ImportSettingsFromFile(script); });
    EXPECT_TRUE(refused.contains(QStringLiteral("is not a regular file"))) << refused.toStdString();
    EXPECT_TRUE(QFileInfo(TStoreLock::FileName()).isSymLink());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a lock"));
}

// The key file gone, with protected and plain connection strings in the
// store: the user is asked before a new key is made, told which strings
// stay unreadable, and the store never ends up under two keys unasked.
struct MissingKeyCase {
    const char* name;
    bool makeNewKey;
};

class MissingKeyTest : public SharedStoreTest,
                       public ::testing::WithParamInterface<MissingKeyCase> {};

TEST_P(MissingKeyTest, AsksNamesTheLostStringsAndNeverSplitsTheStore) {
    seed({QStringLiteral("Guarded")});
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, QStringLiteral("Plain")), true));
        reg.WriteString(QStringLiteral("DBAlias"), QStringLiteral("Plain"));
        reg.WriteString(QStringLiteral("ConnectionString"), connectionOf(QStringLiteral("Plain")));
    }
    Hive::releaseIdle();
    const QString guardedStored = storedList().front().connection;
    ASSERT_TRUE(QFile::remove(KeyFileName()));

    CreateAppSettings();
    QString report;
    QString renewed;
    {
        TSettingsSession session;
        session.Load();
        const QString question = session.KeyFileQuestion();
        EXPECT_TRUE(question.contains(KeyFileName())) << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("\"Guarded\""))) << question.toStdString();
        EXPECT_FALSE(question.contains(QStringLiteral("\"Plain\""))) << question.toStdString();
        if (GetParam().makeNewKey)
            renewed = session.RenewKeyFile();
        registerEntry(QStringLiteral("New"));
        const QString registration = session.SaveDatabases();
        report = session.Save();
        if (!GetParam().makeNewKey) {
            EXPECT_TRUE(registration.contains(QStringLiteral("cannot be protected")))
                << registration.toStdString();
            EXPECT_TRUE(report.contains(QStringLiteral("were not saved"))) << report.toStdString();
        }
    }
    FreeAppSettings();
    const auto list = storedList();
    QStringList aliases;
    for (const StoredEntry& entry : list)
        aliases << entry.alias;
    if (!GetParam().makeNewKey) {
        EXPECT_FALSE(QFile::exists(KeyFileName())) << "a key was made unasked";
        EXPECT_EQ(aliases, (QStringList{"Guarded", "Plain"}));
        EXPECT_EQ(list.at(1).connection, connectionOf(QStringLiteral("Plain")))
            << "kept in the clear as it was, not protected with a key made on the side";
    } else {
        EXPECT_TRUE(renewed.contains(QStringLiteral("\"Guarded\""))) << renewed.toStdString();
        EXPECT_EQ(aliases, (QStringList{"Guarded", "Plain", "New"}));
        // The others are under the new key, the lost one as it was.
        EXPECT_EQ(UnprotectText(list.at(1).connection), connectionOf(QStringLiteral("Plain")));
        EXPECT_EQ(UnprotectText(list.at(2).connection), connectionOf(QStringLiteral("New")));
    }
    EXPECT_EQ(list.front().connection, guardedStored) << "the lost string is kept as stored";
}

INSTANTIATE_TEST_SUITE_P(Answers, MissingKeyTest,
                         ::testing::Values(MissingKeyCase{"KeepTheStoreAsItIs", false},
                                           MissingKeyCase{"MakeANewKey", true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SharedStoreTest, AnImportDoesNotMakeANewKeyBesideStringsUnderTheLostOne) {
    seed({QStringLiteral("Guarded")});
    ASSERT_TRUE(QFile::remove(KeyFileName()));
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("plain.reg"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane "
                   "Soft\\Tessaly\\Databases\\Plain]\r\n\"DBAlias\"=\"Plain\"\r\n"
                   "\"ConnectionString\"=\"Provider=SQLite;Password=S3cret\"\r\n");
    }
    const QString refused = test::errorOf([&] { ImportSettingsFromFile(script); });
    EXPECT_TRUE(refused.contains(QStringLiteral("is missing"))) << refused.toStdString();
    EXPECT_FALSE(refused.contains(QStringLiteral("S3cret")));
    EXPECT_FALSE(QFile::exists(KeyFileName()));
    EXPECT_EQ(storedAliases(), QStringList{QStringLiteral("Guarded")});
}

} // namespace
