#include "platform/protect/Protect.h"
#include "settings/Settings.h"

#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"

#include "StoreFixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace tessaly::test {
namespace {

const QString kKey = QStringLiteral("\\Software\\Morvane Soft\\Tessaly");
const QByteArray kRoot = "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly";

class SettingsImportTest : public StoreTest {
protected:
    QTemporaryDir dir_;

    QString write(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    QByteArray exported() {
        const QString name = dir_.filePath("export.reg");
        ExportSettingsToFile(name);
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // A store with a bit of everything the export writes.
    void fillRichStore() {
        TGridSettings grid(kKey + "\\GridSettings");
        grid.DichromaticColor = -1;
        grid.Save();
        TEditorSettings editor(kKey + "\\EditorSettings");
        editor.RightMargin = -80;
        editor.EditorFont.SetName("Courier \"New\" \\ Bold");
        editor.Save();
        withKey(kKey + "\\Databases\\North]wind", [](TRegistry& reg) {
            reg.WriteString("DBAlias", "North]wind");
            // Connection strings are stored protected; an import would
            // protect one in the clear, so the round trip starts protected.
            reg.WriteString("ConnectionString",
                            ProtectText("Provider=SQLite;Data Source=C:\\x\\\"y\".db"));
            reg.WriteString("Note", "Data Source=C:\\x\\\"y\".db");
        });
        withKey(kKey + "\\Misc\\Deep\\Deeper", [](TRegistry& reg) {
            QByteArray b;
            for (int i = 0; i < 80; ++i)
                b.append(static_cast<char>(255 - i));
            reg.WriteBinaryData("Blob", b);
            reg.WriteBinaryData("Empty", QByteArray());
            reg.WriteBinaryData("B26", b.left(26));
            reg.WriteBinaryData("B51", b.left(51));
            reg.WriteString("", "unnamed");
            reg.WriteString("Umlaut", "Grüße, ☃");
            reg.WriteInteger("Zero", 0);
        });
        withKey(kKey + "\\Empty Key", [](TRegistry&) {});
    }
};

TEST_F(SettingsImportTest, ExportImportExportGivesTheSameBytes) {
    fillRichStore();
    const QByteArray first = exported();
    const QString script = write("first.reg", first);

    ConfigHomeGuard emptyStore;
    ImportSettingsFromFile(script);
    EXPECT_EQ(exported(), first);

    // The values come back with their kinds.
    TEditorSettings editor(kKey + "\\EditorSettings");
    editor.Load();
    EXPECT_EQ(editor.RightMargin, -80);
    EXPECT_EQ(editor.EditorFont.Name(), "Courier \"New\" \\ Bold");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Misc\\Deep\\Deeper", false));
    EXPECT_EQ(reg.GetDataType("Blob"), TRegDataType::rdBinary);
    EXPECT_EQ(reg.ReadBinaryData("Blob").size(), 80);
    EXPECT_EQ(static_cast<std::uint8_t>(reg.ReadBinaryData("Blob").at(79)), 255 - 79);
    EXPECT_EQ(reg.ReadString("Umlaut"), "Grüße, ☃");
    EXPECT_EQ(reg.ReadString(""), "unnamed");
}

TEST_F(SettingsImportTest, HandWrittenScripts) {
    // LF line ends, comments, blank lines, indented continuation lines,
    // lower-case hex, the other data kinds and deletions.
    putInt(kKey + "\\Old", "gone", 1);
    putInt(kKey + "\\Keep", "gone", 1);
    putInt(kKey + "\\Keep", "stays", 2);
    const QByteArray script = "\xEF\xBB\xBFREGEDIT4\n"
                              "; a comment\n"
                              "\n"
                              "[-HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\Old]\n"
                              "[hkey_current_user\\software\\morvane soft\\tessaly\\Keep]\n"
                              "\"gone\"=-\n"
                              "\"Bytes\" = hex:0a,0B,\\\n"
                              "  ff,\\\n"
                              "  1\n"
                              "\"Word\"=dword:ff\n"
                              "\"Word4\"=hex(4):78,56,34,12\n"
                              "\"Expand\"=hex(2):25,48,4f,4d,45,25,00\n"
                              "\"Multi\"=hex(7):61,00,62,63,00,00\n"
                              "\"Sz\"=hex(1):c3,a4,00\n"
                              "@=\"\\\\\\\"\"\n";
    ImportSettingsFromFile(write("hand.reg", script));
    EXPECT_FALSE(keyExists(kKey + "\\Old"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Keep", false));
    EXPECT_FALSE(reg.ValueExists("gone"));
    EXPECT_EQ(reg.ReadInteger("stays"), 2);
    EXPECT_EQ(reg.ReadBinaryData("Bytes"), QByteArray("\x0a\x0b\xff\x01", 4));
    EXPECT_EQ(reg.ReadInteger("Word"), 255);
    EXPECT_EQ(reg.ReadInteger("Word4"), 0x12345678);
    EXPECT_EQ(reg.GetDataType("Expand"), TRegDataType::rdExpandString);
    EXPECT_EQ(reg.ReadString("Expand"), "%HOME%");
    EXPECT_EQ(reg.ReadMultiString("Multi"), (QStringList{"a", "bc"}));
    EXPECT_EQ(reg.ReadString("Sz"), "ä");
    EXPECT_EQ(reg.ReadString(""), "\\\"");
}

TEST_F(SettingsImportTest, BrokenScriptsAreRefusedAndChangeNothing) {
    fillRichStore();
    const QByteArray before = exported();
    const QByteArray head = "REGEDIT4\r\n\r\n" + kRoot +
                            "\\GridSettings]\r\n"
                            "\"FlatStyle\"=dword:00000001\r\n" // valid, must not be applied
                            + kRoot + "\\New]\r\n";
    struct Case {
        QByteArray script;
        QString error; // after "<file>:"
    };
    const std::vector<Case> cases = {
        {"", "1: the script does not begin with \"REGEDIT4\""},
        {"Windows Registry Editor Version 5.00\r\n",
         "1: the script does not begin with \"REGEDIT4\""},
        {"REGEDIT4\r\n\"a\"=\"b\"\r\n", "2: a value comes before the first key line"},
        {head + "\"a\"=dword:123456789\r\n",
         "6: \"dword:\" must be followed by one to eight hexadecimal digits"},
        {head + "\"a\"=dword:\r\n",
         "6: \"dword:\" must be followed by one to eight hexadecimal digits"},
        {head + "\"a\"=\"unterminated\r\n", "6: the string has no closing double quote"},
        {head + "\"a=\"x\"\r\n", "6: \"=\" is missing after the value name"},
        {head + "\"a\"=\"C:\\Data\"\r\n",
         "6: unknown escape \"\\D\" in the string (a backslash is written \"\\\\\", a double "
         "quote \"\\\"\")"},
        {head + "\"a\"=\"x\" trailing\r\n", "6: unexpected text after the string"},
        {head + "a=\"x\"\r\n", "6: a value line must begin with a quoted name or \"@\""},
        {head + "\"a\"=word:1\r\n", "6: unknown data \"word:1\""},
        {head + "\"a\"=hex:01,02,\\\r\n  03,zz\r\n", "7: \"zz\" is not a byte in hexadecimal"},
        {head + "\"a\"=hex:01,02,\\\r\n", "6: the script ends inside a continued line"},
        {head + "\"a\"=hex:01,02\\\r\n03\r\n",
         "6: a continued line of bytes must end with \",\\\""},
        {head + "\"a\"=hex:01,\r\n", "6: a byte is missing after the last \",\""},
        {head + "\"a\"=hex:100\r\n", "6: \"100\" is not a byte in hexadecimal"},
        {head + "\"a\"=hex(4):01,02\r\n", "6: \"hex(4):\" must hold exactly four bytes"},
        {head + "\"a\"=hex(x):01\r\n",
         "6: \"hex(\" must be followed by a hexadecimal kind and \")\""},
        {head + "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\X\r\n",
         "6: a key line must end with \"]\""},
        {head + "[HKEY_LOCAL_MACHINE\\Software\\Morvane Soft\\Tessaly]\r\n",
         "6: the key \"HKEY_LOCAL_MACHINE\\Software\\Morvane Soft\\Tessaly\" is not under "
         "\"HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\""},
        {head + "[HKEY_CURRENT_USER\\Software\\Morvane Soft\\TessalyX]\r\n",
         "6: the key \"HKEY_CURRENT_USER\\Software\\Morvane Soft\\TessalyX\" is not under "
         "\"HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\""},
        {head + kRoot + "\\A\\\\B]\r\n",
         "6: the key \"HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\\A\\\\B\" has an empty "
         "name in its path"},
        {head + "[-" + kRoot.mid(1) + "\\X]\r\n\"a\"=\"b\"\r\n",
         "7: a value under a key that is deleted"},
        {head + "\"a\"=\"\xff\xfe\"\r\n", "6: the line is not UTF-8 text"},
        {head + "\"a\"=hex(1):ff,00\r\n", "6: the bytes are not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const QString name = write("broken.reg", c.script);
        EXPECT_EQ(errorOf([&] { ImportSettingsFromFile(name); }), name + ":" + c.error);
        EXPECT_EQ(exported(), before);
    }
}

// A script cut off anywhere is refused, with the line it ends in, unless the
// cut falls right after a line break: what is left is then a whole script.
TEST_F(SettingsImportTest, ACutOffScriptIsRefusedWithTheLineItEndsIn) {
    const QByteArray script = "REGEDIT4\r\n\r\n" + kRoot +
                              "\\Cut]\r\n"
                              "\"Color\"=dword:00800000\r\n"
                              "\"Bytes\"=hex:01,02,03,\\\r\n"
                              "  04,05\r\n"
                              "\"Name\"=\"Courier New\"\r\n";
    const qsizetype key = script.indexOf("[HKEY");
    const qsizetype dword = script.indexOf("dword:") + 8;
    const qsizetype hex = script.indexOf("  04") + 3;
    const qsizetype string = script.indexOf("Courier") + 4;
    const qsizetype lastBreak = script.size() - 2;
    const struct {
        const char* where;
        qsizetype length;
        int line;
    } named[] = {
        {"inside a key line", key + 20, 3},
        {"inside a dword", dword, 4},
        {"inside a run of hex bytes", hex, 6},
        {"inside a string", string, 7},
        {"after a full line, before its CR LF", lastBreak, 7},
        {"between CR and LF", lastBreak + 1, 7},
    };
    putInt(kKey + "\\Cut", "Color", 7);
    const QByteArray before = exported();
    for (const auto& c : named) {
        SCOPED_TRACE(c.where);
        const QString name = write("cut.reg", script.left(c.length));
        EXPECT_EQ(errorOf([&] { ImportSettingsFromFile(name); }),
                  QStringLiteral("%1:%2: the script ends inside this line (it has no line break): "
                                 "it is incomplete, perhaps cut off")
                      .arg(name)
                      .arg(c.line));
        EXPECT_EQ(exported(), before);
    }
    // Every other cut: refused, or whole lines that import as they are.
    for (qsizetype length = 1; length < script.size(); ++length) {
        const QByteArray cut = script.left(length);
        putInt(kKey + "\\Cut", "Color", 7);
        const QString name = write("cut.reg", cut);
        const QString error = errorOf([&] { ImportSettingsFromFile(name); });
        if (cut.endsWith('\n'))
            continue; // whole lines: imported, or refused for what they hold
        EXPECT_TRUE(error.contains(QStringLiteral("it is incomplete"))) << length;
        EXPECT_EQ(readInt(kKey + "\\Cut", "Color"), 7) << "cut after " << length << " bytes";
    }
}

// A refusal names the line and what was expected; it never quotes a
// connection string, nor more than a short excerpt of any line.
TEST_F(SettingsImportTest, ARefusalNeverQuotesASecretNorALongLine) {
    const QByteArray head = "REGEDIT4\r\n\r\n" + kRoot + "\\Databases\\Sales]\r\n";
    const QByteArray secrets[] = {
        "\"ConnectionString\"=Provider=PostgreSQL;Password=S3cretPassw0rd\r\n",
        "\"connectionstring\"=\"Provider=PostgreSQL;Password=S3cret\\Passw0rd\"\r\n",
        "\"ConnectionString\"=hex(1):50,53,33,S3cretPassw0rd\r\n",
        "\"ConnectionString\"=\"Provider=PostgreSQL;Password=S3cretPassw0rd\r\n",
        "\"ConnectionString\"=\"Provider=PostgreSQL\" Password=S3cretPassw0rd\r\n",
    };
    for (const QByteArray& line : secrets) {
        SCOPED_TRACE(line.toStdString());
        const QString name = write("secret.reg", head + line);
        const QString error = errorOf([&] { ImportSettingsFromFile(name); });
        EXPECT_TRUE(error.startsWith(name + QStringLiteral(":4: "))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("S3cret"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("Passw0rd"))) << error.toStdString();
    }

    const QByteArray junk(10 * 1024 * 1024, 'j');
    const QByteArray longLines[] = {
        head + "\"Note\"=" + junk + "\r\n",
        head + "\"Note\"=hex:01," + junk + "\r\n",
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + junk + "]\r\n",
    };
    for (const QByteArray& script : longLines) {
        const QString name = write("junk.reg", script);
        const QString error = errorOf([&] { ImportSettingsFromFile(name); });
        EXPECT_LT(error.size(), name.size() + 300) << error.left(300).toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("jjjj"))) << "an excerpt still shows where";
    }
}

TEST_F(SettingsImportTest, FileNamesAreReportedAsTheyAre) {
    const QString name = write("50%2 %1.reg", "REGEDIT4\n[x]\n");
    EXPECT_EQ(errorOf([&] { ImportSettingsFromFile(name); }),
              name + ":2: the key \"x\" is not under \"HKEY_CURRENT_USER\\Software\\Morvane "
                     "Soft\\Tessaly\"");
}

TEST_F(SettingsImportTest, MissingFileIsReported) {
    const QString name = dir_.filePath("absent.reg");
    EXPECT_EQ(errorOf([&] { ImportSettingsFromFile(name); }),
              QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(name));
}

TEST_F(SettingsImportTest, ImportMergesIntoAnExistingStore) {
    putInt(kKey + "\\GridSettings", "FlatStyle", 0);
    putInt(kKey + "\\GridSettings", "Other", 7);
    ImportSettingsFromFile(write("merge.reg", "REGEDIT4\r\n\r\n" + kRoot +
                                                  "\\GridSettings]\r\n\"FlatStyle\"=dword:1\r\n"));
    EXPECT_EQ(readInt(kKey + "\\GridSettings", "FlatStyle"), 1);
    EXPECT_EQ(readInt(kKey + "\\GridSettings", "Other"), 7);
}

} // namespace
} // namespace tessaly::test
