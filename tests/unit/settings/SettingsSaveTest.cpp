// The save at exit: whatever goes wrong, the store afterwards holds exactly
// the old list of databases or the new one, and the user is told when it is
// the old one (or when a secret could not be protected).
#include "platform/protect/Protect.h"
#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"
#include "settings/DBSettings.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"
#include "settings/SettingsSession.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/mount.h>
#include <unistd.h>

using namespace tessaly;

namespace {

const QStringList kOld = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
const QStringList kNew = {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")};

QString connectionOf(const QString& alias) {
    return QStringLiteral("Provider=PostgreSQL;Host=db;User ID=me;Password=pw-%1").arg(alias);
}

enum class Stored { Plain, Protected };

void seedOldList(Stored stored) {
    for (const QString& alias : kOld) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, alias), true));
        reg.WriteString(QStringLiteral("DBAlias"), alias);
        reg.WriteString(QStringLiteral("ConnectionString"), stored == Stored::Plain
                                                                ? connectionOf(alias)
                                                                : ProtectText(connectionOf(alias)));
    }
}

struct Stored_ {
    QString alias;
    QString connection; // as stored
};

std::vector<Stored_> storedList() {
    std::vector<Stored_> list;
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

QStringList aliasesOf(const std::vector<Stored_>& list) {
    QStringList aliases;
    for (const Stored_& entry : list)
        aliases << entry.alias;
    return aliases;
}

// The program's part of a run: load, unregister B, register D, save.
QString runAndSave(bool renewKey = false, QStringList* loadNotices = nullptr) {
    CreateAppSettings();
    QString report;
    {
        TSettingsSession session;
        const QStringList notices = session.Load();
        if (loadNotices)
            *loadNotices = notices;
        if (renewKey && !session.KeyFileQuestion().isEmpty())
            session.RenewKeyFile();
        const int b = AppDBList->IndexOfAlias(QStringLiteral("B"));
        if (b >= 0)
            AppDBList->Delete(b);
        TDBSettings* d = TDBSettings::Create();
        d->SetAlias(QStringLiteral("D"));
        d->SetConnectionString(connectionOf(QStringLiteral("D")));
        AppDBList->Add(d);
        AppGridSettings->FlatStyle = true;
        report = session.Save();
    }
    FreeAppSettings();
    Hive::releaseIdle();
    return report;
}

// Checks the one rule: old list (and told) or new list, nothing in between,
// and no new secret in the clear.
void expectOldOrNew(const QString& report, bool mayKeepPlain) {
    const auto list = storedList();
    const QStringList aliases = aliasesOf(list);
    if (aliases == kOld) {
        EXPECT_FALSE(report.isEmpty()) << "the old list stayed, and nobody was told";
        return;
    }
    ASSERT_EQ(aliases, kNew) << "report: " << report.toStdString();
    for (const Stored_& entry : list) {
        const bool clear = entry.connection == connectionOf(entry.alias);
        if (clear) {
            EXPECT_TRUE(mayKeepPlain && entry.alias != QLatin1String("D"))
                << entry.alias.toStdString() << " is stored in the clear";
            EXPECT_TRUE(report.contains(QStringLiteral("in the clear"))) << report.toStdString();
        } else {
            EXPECT_TRUE(IsProtectedText(entry.connection)) << entry.alias.toStdString();
            EXPECT_FALSE(entry.connection.contains(QStringLiteral("pw-")));
        }
    }
}

class SettingsSaveTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
    void TearDown() override { Hive::releaseIdle(); }

    static void writeKeyFile(const QByteArray& bytes) {
        QFile key(KeyFileName());
        ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write(bytes);
    }
};

TEST_F(SettingsSaveTest, AWholeSaveWritesAllThreePartsAndProtectsPlainStrings) {
    seedOldList(Stored::Plain);
    EXPECT_EQ(runAndSave(), QString());
    expectOldOrNew(QString(), false);
    EXPECT_EQ(aliasesOf(storedList()), kNew);
    TGridSettings grid(GridSettingsKeyPath);
    grid.Load();
    EXPECT_TRUE(grid.FlatStyle);
}

// The damaged key file in its states, with the old list stored in the clear
// or protected.
struct KeyCase {
    const char* name;
    int keyBytes; // -1: no key file
    Stored stored;
    bool expectNew;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedKeyTest : public SettingsSaveTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DamagedKeyTest, TheListIsOldOrNewAndTheUserIsTold) {
    const KeyCase& c = GetParam();
    seedOldList(c.stored);
    if (c.keyBytes < 0)
        ASSERT_TRUE(QFile::remove(KeyFileName()) || c.stored == Stored::Plain);
    else
        writeKeyFile(QByteArray(c.keyBytes, 'k'));

    QStringList notices;
    const QString report = runAndSave(false, &notices);
    expectOldOrNew(report, true);
    EXPECT_EQ(aliasesOf(storedList()), c.expectNew ? kNew : kOld) << report.toStdString();
    if (c.stored == Stored::Protected) {
        EXPECT_FALSE(notices.isEmpty() && report.isEmpty())
            << "unreadable connection strings went unmentioned";
        // Protected texts the key cannot open are written back as they were.
        for (const Stored_& entry : storedList())
            EXPECT_TRUE(IsProtectedText(entry.connection)) << entry.alias.toStdString();
    }
    if (c.keyBytes >= 0) {
        EXPECT_TRUE(report.contains(KeyFileName())) << report.toStdString();
        QFile key(KeyFileName());
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        EXPECT_EQ(key.readAll(), QByteArray(c.keyBytes, 'k')) << "the damaged key is left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, DamagedKeyTest,
    ::testing::Values(KeyCase{"MissingPlain", -1, Stored::Plain, true},
                      // Protecting "D" would need a new key beside the lost one.
                      KeyCase{"MissingProtected", -1, Stored::Protected, false},
                      KeyCase{"EmptyPlain", 0, Stored::Plain, false},
                      KeyCase{"EmptyProtected", 0, Stored::Protected, false},
                      KeyCase{"Short16Plain", 16, Stored::Plain, false},
                      KeyCase{"Short16Protected", 16, Stored::Protected, false},
                      KeyCase{"Long33Plain", 33, Stored::Plain, false},
                      KeyCase{"Long33Protected", 33, Stored::Protected, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsSaveTest, ADamagedKeyFileIsOfferedANewKeyAndThenEverythingIsSaved) {
    seedOldList(Stored::Plain);
    writeKeyFile(QByteArray(16, 'k'));
    CreateAppSettings();
    {
        TSettingsSession session;
        session.Load();
        EXPECT_TRUE(session.KeyFileQuestion().contains(KeyFileName()))
            << session.KeyFileQuestion().toStdString();
        FreeAppSettings();
    }
    Hive::releaseIdle();

    EXPECT_EQ(runAndSave(true), QString());
    expectOldOrNew(QString(), false);
    EXPECT_EQ(aliasesOf(storedList()), kNew);
    // The damaged key is kept beside the new one.
    const QStringList kept =
        QDir(SettingsFolder()).entryList({QStringLiteral("settings.key.damaged-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile old(SettingsFolder() + QLatin1Char('/') + kept.front());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray(16, 'k'));
}

TEST_F(SettingsSaveTest, APartThatFailedToLoadIsNotWrittenAndItsChangesAreReported) {
    seedOldList(Stored::Protected);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, QStringLiteral("Z")), true));
        reg.WriteInteger(QStringLiteral("DBAlias"), 1);
    }
    QStringList notices;
    const QString report = runAndSave(false, &notices);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().startsWith(QStringLiteral("Invalid data type for 'DBAlias'\n\n")));
    EXPECT_TRUE(notices.front().contains(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Databases")));
    EXPECT_TRUE(report.contains(QStringLiteral("the registered databases were not saved")))
        << report.toStdString();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(DatabasesKeyPath, false));
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{"A", "B", "C", "Z"})) << "left as the store had it";
}

TEST_F(SettingsSaveTest, ASubkeyWithoutAliasLoadsUnderItsNameAndSurvivesTheSave) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, QStringLiteral("Orphan")), true));
        reg.WriteString(QStringLiteral("ConnectionString"), QStringLiteral("Provider=SQLite"));
        ASSERT_TRUE(reg.OpenKey(SubKeyPath(DatabasesKeyPath, QStringLiteral("Twin")), true));
        reg.WriteString(QStringLiteral("DBAlias"), QStringLiteral("orphan"));
    }
    for (int run = 0; run < 2; ++run) {
        TDBList list(DatabasesKeyPath);
        list.Load();
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Items(0)->Alias(), QStringLiteral("Orphan"));
        EXPECT_EQ(list.Items(0)->ConnectionString(), QStringLiteral("Provider=SQLite"));
        EXPECT_EQ(list.Items(1)->Alias(), QStringLiteral("Twin")) << "not folded into Orphan";
        list.Save();
    }
}

// --- faults of the file system (root: a small tmpfs of our own) ---------------

// A tmpfs mounted for the test, holding the settings folder.
class MountedHome {
public:
    explicit MountedHome(const char* size) {
        if (::geteuid() != 0)
            return;
        const QByteArray options = QByteArray("size=") + size + ",mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                           options.constData()) == 0;
        if (mounted_) {
            previous_ = qgetenv("XDG_CONFIG_HOME");
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
        }
    }
    ~MountedHome() {
        if (!mounted_)
            return;
        Hive::releaseIdle();
        qputenv("XDG_CONFIG_HOME", previous_);
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    void setReadOnly(bool readOnly) {
        ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr);
    }
    // Fills the file system up to `leave` bytes.
    void fill(qint64 leave) {
        QFile filler(dir_.path() + QStringLiteral("/filler"));
        filler.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        const QByteArray chunk(4096, 'x');
        while (filler.write(chunk) == chunk.size()) {
        }
        filler.resize(std::max<qint64>(0, filler.size() - leave));
    }
    void unfill() { QFile::remove(dir_.path() + QStringLiteral("/filler")); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool mounted_ = false;
};

void registerMany(int count) {
    for (int i = 0; i < count; ++i) {
        TDBSettings* entry = TDBSettings::Create();
        entry->SetAlias(QStringLiteral("Extra%1").arg(i, 4, 10, QLatin1Char('0')));
        entry->SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=/srv/%1/%2.db")
                                       .arg(QString(200, QLatin1Char('p')))
                                       .arg(i));
        AppDBList->Add(entry);
    }
}

TEST(SettingsSaveFaults, DiskFullAtSeveralLevelsLeavesTheOldListOrTheNewOneAndTells) {
    for (qint64 leave : {0, 4096, 32768, 131072}) {
        MountedHome home("1m");
        if (!home.mounted())
            GTEST_SKIP() << "needs root to mount a small file system";
        seedOldList(Stored::Protected);
        CreateAppSettings();
        QString report;
        QStringList wanted;
        {
            TSettingsSession session;
            session.Load();
            AppDBList->Delete(AppDBList->IndexOfAlias(QStringLiteral("B")));
            registerMany(400);
            for (int i = 0; i < AppDBList->Count(); ++i)
                wanted << AppDBList->Items(i)->Alias();
            home.fill(leave);
            report = session.Save();
        }
        FreeAppSettings();
        Hive::releaseIdle();
        home.unfill();
        const QStringList aliases = aliasesOf(storedList());
        if (aliases == kOld) {
            EXPECT_TRUE(report.contains(QStringLiteral("were not saved"))) << leave;
            EXPECT_TRUE(report.contains(QStringLiteral("full"))) << report.toStdString();
        } else {
            EXPECT_EQ(aliases, wanted) << "with " << leave << " bytes left";
        }
    }
}

// A full disk at exit: the changes stay in memory, can go to a settings
// script elsewhere, and a retry once space is free saves them all.
TEST(SettingsSaveFaults, AfterAFullDiskAScriptAndARetryKeepEveryChange) {
    MountedHome home("1m");
    if (!home.mounted())
        GTEST_SKIP() << "needs root to mount a small file system";
    seedOldList(Stored::Protected);
    CreateAppSettings();
    QStringList wanted;
    QTemporaryDir elsewhere;
    const QString script = elsewhere.filePath(QStringLiteral("unsaved.reg"));
    {
        TSettingsSession session;
        session.Load();
        AppDBList->Delete(AppDBList->IndexOfAlias(QStringLiteral("B")));
        registerMany(400);
        AppGridSettings->FlatStyle = !AppGridSettings->FlatStyle;
        for (int i = 0; i < AppDBList->Count(); ++i)
            wanted << AppDBList->Items(i)->Alias();
        home.fill(0);
        const QString report = session.Save();
        ASSERT_TRUE(session.Unsaved()) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("full"))) << report.toStdString();
        EXPECT_EQ(aliasesOf(storedList()), kOld);

        session.SaveAsScript(script);
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("Tessaly\\Databases\\Extra0399]"));
        EXPECT_FALSE(text.contains("Tessaly\\Databases\\B]"));
        EXPECT_FALSE(text.contains("pw-")) << "a password went into the script in the clear";

        home.unfill();
        EXPECT_EQ(session.Save(), QString());
        EXPECT_FALSE(session.Unsaved());
    }
    const bool flat = AppGridSettings->FlatStyle;
    FreeAppSettings();
    Hive::releaseIdle();
    EXPECT_EQ(aliasesOf(storedList()), wanted);
    TGridSettings grid(GridSettingsKeyPath);
    grid.Load();
    EXPECT_EQ(grid.FlatStyle, flat);

    // The script brings the same back into a store that lost it.
    {
        TRegistry reg;
        reg.DeleteKey(DatabasesKeyPath);
    }
    ImportSettingsFromFile(script);
    EXPECT_EQ(aliasesOf(storedList()), wanted);
    Hive::releaseIdle();
}

TEST(SettingsSaveFaults, AReadOnlyStoreIsReadAndTheSaveSaysWhyItCannot) {
    MountedHome home("1m");
    if (!home.mounted())
        GTEST_SKIP() << "needs root to mount a file system read-only";
    for (Stored stored : {Stored::Plain, Stored::Protected}) {
        {
            TRegistry reg;
            reg.DeleteKey(DatabasesKeyPath);
        }
        seedOldList(stored);
        Hive::releaseIdle();
        home.setReadOnly(true);
        QStringList notices;
        const QString report = runAndSave(false, &notices);
        EXPECT_EQ(notices, QStringList()) << "a read-only store reads as any other";
        EXPECT_TRUE(report.contains(QStringLiteral("is read-only"))) << report.toStdString();
        EXPECT_TRUE(report.contains(SettingsFolder())) << report.toStdString();
        EXPECT_EQ(aliasesOf(storedList()), kOld);
        Hive::releaseIdle(); // the store stays read-only for whoever opened it so
        home.setReadOnly(false);
    }
}

// --- kill -9 during the save --------------------------------------------------

const char* const SaveChildVariable = "TESSALY_SAVE_CHILD_HOME";
constexpr int ManyAliases = 3000;

QStringList manyAliases(const QString& prefix) {
    QStringList aliases;
    for (int i = 0; i < ManyAliases; ++i)
        aliases << prefix + QString::number(i);
    return aliases;
}

// Not a test of its own: the program's save, run in a child that gets killed.
TEST(SaveChild, Run) {
    const QByteArray childHome = qgetenv(SaveChildVariable);
    if (childHome.isEmpty())
        GTEST_SKIP() << "runs only as a child process of the test below";
    qputenv("XDG_CONFIG_HOME", childHome);
    CreateAppSettings();
    TSettingsSession session;
    session.Load();
    AppDBList->Clear();
    for (const QString& alias : manyAliases(QStringLiteral("New"))) {
        TDBSettings* entry = TDBSettings::Create();
        entry->SetAlias(alias);
        entry->SetConnectionString(connectionOf(alias));
        AppDBList->Add(entry);
    }
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (;;)
        session.Save(); // until killed
}

TEST_F(SettingsSaveTest, AKillDuringTheWholeSaveLeavesTheOldListOrTheNewOne) {
    {
        TDBList list(DatabasesKeyPath);
        for (const QString& alias : manyAliases(QStringLiteral("Old"))) {
            TDBSettings* entry = TDBSettings::Create();
            entry->SetAlias(alias);
            list.Add(entry);
        }
        list.Save();
    }
    Hive::releaseIdle();
    const QStringList oldList = manyAliases(QStringLiteral("Old"));
    const QStringList newList = manyAliases(QStringLiteral("New"));
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(SaveChildVariable), home.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SaveChild.Run")});
        ASSERT_TRUE(child.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!child.readAllStandardOutput().contains("saving") && waited.elapsed() < 60000)
            child.waitForReadyRead(100);
        QThread::msleep(QRandomGenerator::global()->bounded(600));
        child.kill();
        ASSERT_TRUE(child.waitForFinished());

        const QStringList aliases = aliasesOf(storedList());
        Hive::releaseIdle();
        ASSERT_TRUE(aliases == oldList || aliases == newList)
            << "round " << round << ": " << aliases.size() << " aliases";
        if (aliases == newList)
            break; // from here on every save writes the same list again
    }
}

} // namespace
