#include "settings/Settings.h"

#include "settings/DBSettings.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"

#include "StoreFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

const QString kKey = QStringLiteral("\\Software\\Morvane Soft\\Tessaly");
const std::uint32_t HKCU = 0x80000001u;

class SettingsExportTest : public StoreTest {
protected:
    QTemporaryDir dir_;

    QString file(const QString& name) const { return dir_.filePath(name); }

    QByteArray exported() {
        const QString name = file("export.reg");
        ExportSettingsToFile(name);
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

QByteArray lines(const QStringList& texts) {
    QByteArray out;
    for (const QString& t : texts)
        out += t.toUtf8() + "\r\n";
    return out;
}

QByteArray bytes(int count) {
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(static_cast<char>(i * 7 + 1));
    return b;
}

QString hexList(const QByteArray& b, int from, int to) {
    QStringList parts;
    for (int i = from; i < to; ++i)
        parts << QStringLiteral("%1")
                     .arg(static_cast<std::uint8_t>(b.at(i)), 2, 16, QChar('0'))
                     .toUpper();
    return parts.join(',');
}

TEST(SettingsNames, RootKeyNamesEscapesAndFileName) {
    const std::vector<std::pair<std::uint32_t, QString>> roots = {
        {0x80000000u, "HKEY_CLASSES_ROOT"},
        {0x80000001u, "HKEY_CURRENT_USER"},
        {0x80000002u, "HKEY_LOCAL_MACHINE"},
        {0x80000003u, "HKEY_USERS"},
        {0x80000004u, "HKEY_PERFORMANCE_DATA"},
        {0x80000005u, "HKEY_CURRENT_CONFIG"},
        {0x80000006u, "HKEY_DYN_DATA"},
        {0x80000007u, ""},
        {0u, ""},
        {0x00000001u, ""}};
    for (const auto& [key, name] : roots)
        EXPECT_EQ(RootKeyName(key), name) << key;

    const std::vector<std::pair<QString, QString>> escapes = {{"C:\\Data", "C:\\\\Data"},
                                                              {"say \"hi\"", "say \\\"hi\\\""},
                                                              {"\\\"", "\\\\\\\""},
                                                              {"it's; =[x]", "it's; =[x]"},
                                                              {"", ""},
                                                              {"Grüße", "Grüße"}};
    for (const auto& [text, escaped] : escapes)
        EXPECT_EQ(EscapeRegString(text), escaped) << text.toStdString();

    EXPECT_EQ(DefaultSettingsFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              "Settings_20240305140709.reg");
    EXPECT_EQ(DefaultSettingsFileName(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))),
              "Settings_19991231235958.reg");
}

TEST_F(SettingsExportTest, NoSettingsKeyGivesTheHeaderAlone) {
    EXPECT_EQ(exported(), QByteArray("REGEDIT4\r\n"));
}

TEST_F(SettingsExportTest, WorkedExampleByteForByte) {
    withKey(kKey + "\\Databases", [](TRegistry&) {});
    withKey(kKey + "\\Databases\\Northwind", [](TRegistry& reg) {
        reg.WriteString("DBAlias", "Northwind");
        reg.WriteString("ConnectionString", "Provider=SQLOLEDB.1;Initial Catalog=Northwind");
    });
    withKey(kKey + "\\GridSettings", [](TRegistry& reg) {
        reg.WriteInteger("UseDichromaticColor", 1);
        reg.WriteInteger("DichromaticColor", 0x00C0C0C0);
    });
    EXPECT_EQ(
        exported(),
        lines({"REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly]", "",
               "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Databases]", "",
               "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Databases\\Northwind]",
               "\"DBAlias\"=\"Northwind\"",
               "\"ConnectionString\"=\"Provider=SQLOLEDB.1;Initial Catalog=Northwind\"", "",
               "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\GridSettings]",
               "\"UseDichromaticColor\"=dword:00000001", "\"DichromaticColor\"=dword:00C0C0C0"}));
}

TEST_F(SettingsExportTest, EveryKindOfValue) {
    const QByteArray b52 = bytes(52);
    withKey(kKey + "\\Values", [&](TRegistry& reg) {
        reg.WriteString("", "default value");
        reg.WriteString("Path", "C:\\Data\\\"quoted\" it's");
        reg.WriteExpandString("Expand", "%HOME%\\x");
        reg.WriteInteger("Minus", -1);
        reg.WriteInteger("Zero", 0);
        reg.WriteInteger("Colour", static_cast<std::int32_t>(0xFF00000F));
        reg.WriteBinaryData("Empty", QByteArray());
        reg.WriteBinaryData("B26", b52.left(26));
        reg.WriteBinaryData("B27", b52.left(27));
        reg.WriteBinaryData("B51", b52.left(51));
        reg.WriteBinaryData("B52", b52);
        reg.WriteMultiString("Multi", {"a", "b"});
        reg.WriteRaw("Other", TRegDataType::rdUnknown, QByteArray("xyz"));
        reg.WriteString("Na\\me\"", "v");
    });
    const QString h26 = hexList(b52, 0, 26), h25 = hexList(b52, 26, 51);
    EXPECT_EQ(exported(), lines({"REGEDIT4",
                                 "",
                                 "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly]",
                                 "",
                                 "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Values]",
                                 "@=\"default value\"",
                                 "\"Path\"=\"C:\\\\Data\\\\\\\"quoted\\\" it's\"",
                                 "\"Expand\"=\"%HOME%\\\\x\"",
                                 "\"Minus\"=dword:FFFFFFFF",
                                 "\"Zero\"=dword:00000000",
                                 "\"Colour\"=dword:FF00000F",
                                 "\"Empty\"=hex:",
                                 "\"B26\"=hex:" + h26,
                                 "\"B27\"=hex:" + h26 + ",\\",
                                 hexList(b52, 26, 27),
                                 "\"B51\"=hex:" + h26 + ",\\",
                                 h25,
                                 "\"B52\"=hex:" + h26 + ",\\",
                                 h25 + ",\\",
                                 hexList(b52, 51, 52),
                                 "\"Multi\"=\"\"",
                                 "\"Other\"=\"\"",
                                 "\"Na\\\\me\\\"\"=\"v\""}));
}

TEST_F(SettingsExportTest, NestedKeysDepthFirstAfterTheirValues) {
    putInt(kKey + "\\A", "a", 1);
    putInt(kKey + "\\A\\B\\C", "c", 3);
    putInt(kKey + "\\A\\B", "b", 2);
    putInt(kKey + "\\A", "a2", 4);
    putInt(kKey + "\\D", "d", 5);
    const QString k = "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly";
    EXPECT_EQ(exported(), lines({"REGEDIT4", "", k + "]", "", k + "\\A]", "\"a\"=dword:00000001",
                                 "\"a2\"=dword:00000004", "", k + "\\A\\B]", "\"b\"=dword:00000002",
                                 "", k + "\\A\\B\\C]", "\"c\"=dword:00000003", "", k + "\\D]",
                                 "\"d\"=dword:00000005"}));
}

TEST_F(SettingsExportTest, TheProgramsOwnKeysAndProtectedConnectionStrings) {
    TDBList list(kKey + "\\Databases");
    TDBSettings* entry = TDBSettings::Create();
    entry->SetAlias("Sales");
    entry->SetConnectionString("Provider=PostgreSQL;Host=db;Password=secret");
    list.Add(entry);
    list.Save();
    TGridSettings(kKey + "\\GridSettings").Save();
    TEditorSettings(kKey + "\\EditorSettings").Save();

    const QByteArray script = exported();
    EXPECT_FALSE(script.contains("secret")) << "the connection string stays protected";
    EXPECT_TRUE(script.contains("\r\n[HKEY_CURRENT_USER\\Software\\Morvane "
                                "Soft\\Tessaly\\EditorSettings\\NumberAttri]\r\n"
                                "\"Foreground\"=dword:1FFFFFFF\r\n"));
    EXPECT_TRUE(script.contains("\"DichromaticColor\"=dword:00C0C0C0\r\n"));
    EXPECT_TRUE(script.contains("\"DBAlias\"=\"Sales\"\r\n"));
    EXPECT_FALSE(QByteArray(script).replace("\r\n", "").contains('\n'))
        << "every line ends with CR LF";
}

TEST_F(SettingsExportTest, OtherRootsAndMissingKeysWriteNothing) {
    putInt(kKey, "x", 1);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ExportRegistryKey(buffer, 0x80000002u, "Software\\Morvane Soft\\Tessaly");
    ExportRegistryKey(buffer, HKCU, "Software\\Nobody");
    EXPECT_TRUE(buffer.data().isEmpty());
    ExportRegistryKey(buffer, HKCU, "Software\\Morvane Soft\\Tessaly");
    EXPECT_EQ(buffer.data(), lines({"", "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly]",
                                    "\"x\"=dword:00000001"}));
}

// A device that takes a fixed number of bytes and then refuses.
class ShortDevice : public QBuffer {
public:
    explicit ShortDevice(qint64 room) : room_(room) {}

protected:
    qint64 writeData(const char* data, qint64 len) override {
        if (len > room_)
            return -1;
        room_ -= len;
        return QBuffer::writeData(data, len);
    }

private:
    qint64 room_;
};

TEST_F(SettingsExportTest, WriteFailuresKeepTheLinesBefore) {
    putInt(kKey + "\\A", "a", 1);
    putInt(kKey + "\\B", "b", 2);
    const QByteArray whole =
        lines({"", "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly]", "",
               "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\A]", "\"a\"=dword:00000001"});
    ShortDevice device(whole.size() + 1);
    device.open(QIODevice::WriteOnly);
    EXPECT_EQ(errorOf([&] { ExportRegistryKey(device, HKCU, "Software\\Morvane Soft\\Tessaly"); }),
              "Stream write error");
    EXPECT_EQ(device.data(), whole) << "each line is written whole or not at all";

    if (QFile::exists("/dev/full")) {
        EXPECT_EQ(errorOf([] { ExportSettingsToFile("/dev/full"); }), "Stream write error");
    }
}

TEST_F(SettingsExportTest, UnwritableTarget) {
    const QString missing = file("no/such/folder/Settings.reg");
    EXPECT_EQ(errorOf([&] { ExportSettingsToFile(missing); }),
              QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(missing));

    // Relative names are reported with the full path.
    const QString here = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    const QString relative = errorOf([] { ExportSettingsToFile("nowhere/x.reg"); });
    QDir::setCurrent(here);
    EXPECT_EQ(relative, QStringLiteral("Cannot create file \"%1\". No such file or directory")
                            .arg(QDir(dir_.path()).filePath("nowhere/x.reg")));
}

TEST_F(SettingsExportTest, ReplacesAnExistingFile) {
    const QString name = file("old.reg");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    ExportSettingsToFile(name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("REGEDIT4\r\n"));
}

TEST_F(SettingsExportTest, GlobalObjectsAndTheirKeys) {
    CreateAppSettings();
    ASSERT_NE(AppDBList, nullptr);
    ASSERT_NE(AppGridSettings, nullptr);
    ASSERT_NE(AppEditorSettings, nullptr);
    EXPECT_EQ(AppDBList->RegistryPath(), kKey + "\\Databases");
    EXPECT_EQ(AppGridSettings->RegistryPath, kKey + "\\GridSettings");
    EXPECT_EQ(AppEditorSettings->RegistryPath, kKey + "\\EditorSettings");
    EXPECT_EQ(*AppGridSettings, TGridSettings(kKey + "\\GridSettings"));
    EXPECT_FALSE(keyExists(kKey)) << "creating them reads and writes nothing";
    FreeAppSettings();
    EXPECT_EQ(AppDBList, nullptr);
    EXPECT_EQ(AppGridSettings, nullptr);
    EXPECT_EQ(AppEditorSettings, nullptr);
}

} // namespace
} // namespace tessaly::test
