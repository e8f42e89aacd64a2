// What the settings script does to files and secrets: exports are private and
// replace the old file only when complete, imports protect connection strings
// and refuse keys deeper than the store holds or a store a window holds.
#include "StoreFixture.h"

#include "platform/protect/Protect.h"
#include "platform/registry/Hive.h"
#include "platform/registry/StoreLock.h"
#include "settings/DBSettings.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::test;

namespace {

const QString kKey = QStringLiteral("\\Software\\Morvane Soft\\Tessaly");
const QByteArray kHeader =
    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly]\r\n";

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

class SettingsFileSafetyTest : public StoreTest {
protected:
    QTemporaryDir dir_;
    QString file(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    void TearDown() override { Hive::releaseIdle(); }
};

TEST_F(SettingsFileSafetyTest, ExportsAreReadableByTheOwnerAloneAndLeaveNoTemporaryFile) {
    putString(kKey + "\\Databases\\Prod", "ConnectionString", ProtectText("Password=x"));
    const QString name = file("settings.reg");
    writeAll(name, "old");
    ::chmod(QFile::encodeName(name).constData(), 0644);
    ExportSettingsToFile(name);
    EXPECT_EQ(modeOf(name), 0600);
    EXPECT_TRUE(readAll(name).startsWith(kHeader));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"settings.reg"});
}

TEST_F(SettingsFileSafetyTest, AnExportOntoAFullDiskKeepsTheOldFile) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    QTemporaryDir mountPoint;
    const QByteArray point = QFile::encodeName(mountPoint.path());
    ASSERT_EQ(::mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k"), 0);
    const QString target = mountPoint.filePath(QStringLiteral("settings.reg"));
    const QByteArray old = "REGEDIT4\r\n; the old export\r\n";
    writeAll(target, old);
    for (int i = 0; i < 400; ++i)
        putString(kKey + "\\Bulk", QStringLiteral("V%1").arg(i), QString(200, QLatin1Char('v')));

    EXPECT_EQ(errorOf([&] { ExportSettingsToFile(target); }), "Stream write error");
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(QDir(mountPoint.path()).entryList(QDir::Files), QStringList{"settings.reg"});
    ::umount2(point.constData(), MNT_DETACH);
}

TEST_F(SettingsFileSafetyTest, AKeyChainThousandsDeepExportsAndTooDeepKeysAreRefused) {
    // A chain as deep as a script could make before the limit existed.
    QString path = kKey;
    for (int i = 0; i < 2000; ++i)
        path += QStringLiteral("\\k");
    withKey(path, [](TRegistry& reg) { reg.WriteInteger("Bottom", 1); });
    const QString name = file("deep.reg");
    ExportSettingsToFile(name);
    const QByteArray text = readAll(name);
    EXPECT_EQ(text.count("\r\n["), 2001);
    EXPECT_TRUE(text.endsWith("\\k]\r\n\"Bottom\"=dword:00000001\r\n"));

    // The import refuses a key deeper than the store holds, and changes nothing.
    ConfigHomeGuard emptyStore;
    QByteArray script = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly";
    for (int i = 3; i < MaxKeyDepth + 1; ++i)
        script += "\\k";
    script += "]\r\n";
    writeAll(file("toodeep.reg"), script);
    EXPECT_EQ(errorOf([&] { ImportSettingsFromFile(file("toodeep.reg")); }),
              file("toodeep.reg") +
                  QStringLiteral(":3: the key is %1 levels deep; the settings store holds keys "
                                 "at most %2 levels deep")
                      .arg(MaxKeyDepth + 1)
                      .arg(MaxKeyDepth));
    EXPECT_FALSE(keyExists(kKey));
    // One level less is taken.
    script.replace("]\r\n", "");
    script.chop(2);
    script += "]\r\n";
    writeAll(file("deepest.reg"), script);
    ImportSettingsFromFile(file("deepest.reg"));
    EXPECT_TRUE(keyExists(kKey));
}

TEST_F(SettingsFileSafetyTest, AConnectionStringImportedInTheClearIsStoredProtected) {
    const QString protectedText = ProtectText("Provider=SQLite;Password=kept");
    writeAll(
        file("plain.reg"),
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Databases\\Prod]\r\n"
        "\"DBAlias\"=\"Prod\"\r\n"
        "\"connectionstring\"=\"Provider=PostgreSQL;Password=hunter2\"\r\n"
        "\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Databases\\Kept]\r\n"
        "\"ConnectionString\"=\"" +
            protectedText.toUtf8() +
            "\"\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Other]\r\n"
            "\"ConnectionString\"=\"not a database entry\"\r\n");
    ImportSettingsFromFile(file("plain.reg"));

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Databases\\Prod", false));
    const QString stored = reg.ReadString("ConnectionString");
    EXPECT_TRUE(IsProtectedText(stored)) << stored.toStdString();
    EXPECT_EQ(UnprotectText(stored), "Provider=PostgreSQL;Password=hunter2");
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Databases\\Kept", false));
    EXPECT_EQ(reg.ReadString("ConnectionString"), protectedText)
        << "protected ones stay as they are";
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Other", false));
    EXPECT_EQ(reg.ReadString("ConnectionString"), "not a database entry");

    // Nor does it reach a later export in the clear.
    ExportSettingsToFile(file("again.reg"));
    EXPECT_FALSE(readAll(file("again.reg")).contains("hunter2"));
}

TEST_F(SettingsFileSafetyTest, AnImportIsRefusedWhileAWindowHoldsTheStore) {
    putInt(kKey + "\\GridSettings", "FlatStyle", 0);
    writeAll(file("flat.reg"), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane "
                               "Soft\\Tessaly\\GridSettings]\r\n\"FlatStyle\"=dword:00000001\r\n");
    {
        TStoreLock window;
        ASSERT_TRUE(window.TryLock(TStoreLock::TMode::Shared));
        const QString error = errorOf([&] { ImportSettingsFromFile(file("flat.reg")); });
        EXPECT_TRUE(error.startsWith("The settings cannot be imported while Tessaly is running"))
            << error.toStdString();
        EXPECT_EQ(readInt(kKey + "\\GridSettings", "FlatStyle"), 0);
    }
    ImportSettingsFromFile(file("flat.reg"));
    EXPECT_EQ(readInt(kKey + "\\GridSettings", "FlatStyle"), 1);
}

} // namespace
