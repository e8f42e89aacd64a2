#include "settings/EditorSettings.h"

#include "StoreFixture.h"

#include <cmath>

namespace tessaly::test {
namespace {

const QString kPath = QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\EditorSettings");
const QString kFontPath = kPath + QStringLiteral("\\EditorFont");

const QStringList kAttriNames = {
    "DefaultPackageAttri", "StringAttri",     "FunctionAttri", "SymbolAttri",    "TableNameAttri",
    "VariableAttri",       "KeyAttri",        "PLSQLAttri",    "SpaceAttri",     "SQLPlusAttri",
    "CommentAttri",        "IdentifierAttri", "DataTypeAttri", "ExceptionAttri", "NumberAttri"};

class EditorSettingsTest : public StoreTest {};

TEditorSettings unusual() {
    TEditorSettings s(kPath);
    s.VisibleRightMargin = false;
    s.VisibleGutter = false;
    s.RightMargin = -7;
    s.GutterWidth = INT32_MIN;
    s.EditorColor = clCream;
    s.EditorFont.SetName("Courier New");
    s.EditorFont.SetSize(13);
    s.EditorFont.SetColor(clMaroon);
    s.EditorFont.SetCharset(204);
    s.EditorFont.SetPitch(fpFixed);
    s.EditorFont.SetStyle(fsBold | fsStrikeOut);
    for (int i = 0; i < TokenClassCount; ++i) {
        s.Attri(i).Foreground = i;
        s.Attri(i).Background = clNone - i;
        s.Attri(i).Style = static_cast<TFontStyles>(i % 8);
    }
    return s;
}

// The font description in a key, as another program might have left it.
void putFont(const QString& path, int height, const QString& name, int pitch, int size) {
    StoreTest::withKey(path, [&](TRegistry& reg) {
        reg.WriteInteger("Charset", 0);
        reg.WriteInteger("Color", clBlue);
        reg.WriteInteger("Height", height);
        reg.WriteString("Name", name);
        reg.WriteInteger("Pitch", pitch);
        reg.WriteInteger("Size", size);
        reg.WriteInteger("Bold", 0);
        reg.WriteInteger("Italic", 1);
        reg.WriteInteger("Underline", 0);
        reg.WriteInteger("StrikeOut", 0);
    });
}

TEST_F(EditorSettingsTest, TokenClassesInDeclaredOrder) {
    const QStringList captions = {"Default Package", "String",    "Function", "Symbol",
                                  "Table Name",      "Variable",  "Key",      "PLSQL",
                                  "Space",           "SQLPlus",   "Comment",  "Identifier",
                                  "Data Type",       "Exception", "Number"};
    TEditorSettings s;
    for (int i = 0; i < TokenClassCount; ++i) {
        EXPECT_EQ(TEditorSettings::AttriName(i), kAttriNames.at(i));
        EXPECT_EQ(TEditorSettings::AttriCaption(i), captions.at(i));
    }
    EXPECT_EQ(&s.Attri(0), &s.DefaultPackageAttri);
    EXPECT_EQ(&s.Attri(4), &s.TableNameAttri);
    EXPECT_EQ(&s.Attri(7), &s.PLSQLAttri);
    EXPECT_EQ(&s.Attri(14), &s.NumberAttri);
}

TEST_F(EditorSettingsTest, MissingKeyKeepsDefaultsAndCreatesNothing) {
    TEditorSettings s(kPath);
    s.Load();
    EXPECT_TRUE(s.VisibleRightMargin);
    EXPECT_TRUE(s.VisibleGutter);
    EXPECT_EQ(s.RightMargin, 80);
    EXPECT_EQ(s.GutterWidth, 30);
    EXPECT_EQ(s.EditorColor, 8388608);
    EXPECT_TRUE(s.EditorFont == TFont());
    EXPECT_EQ(s.EditorFont.Size(), 8);
    EXPECT_EQ(s.EditorFont.Color(), clWindowText);
    EXPECT_EQ(s.EditorFont.Charset(), 1);
    EXPECT_EQ(s.EditorFont.Pitch(), fpDefault);
    EXPECT_EQ(s.EditorFont.Style(), 0);
    for (int i = 0; i < TokenClassCount; ++i) {
        EXPECT_EQ(s.Attri(i).Foreground, clNone);
        EXPECT_EQ(s.Attri(i).Background, clNone);
        EXPECT_EQ(s.Attri(i).Style, 0);
    }
    EXPECT_FALSE(keyExists(kPath));

    TEditorSettings changed = unusual();
    changed.Load();
    EXPECT_EQ(changed, unusual());
}

TEST_F(EditorSettingsTest, FirstSaveCreatesValuesFontAndFifteenSubkeys) {
    TEditorSettings(kPath).Save();
    EXPECT_EQ(valueNames(kPath), (QStringList{"VisibleRightMargin", "VisibleGutter", "RightMargin",
                                              "GutterWidth", "EditorColor"}));
    EXPECT_EQ(keyNames(kPath), QStringList{"EditorFont"} + kAttriNames);
    EXPECT_EQ(valueNames(kFontPath),
              (QStringList{"Charset", "Color", "Height", "Name", "Pitch", "Size", "Bold", "Italic",
                           "Underline", "StrikeOut"}));
    EXPECT_EQ(valueNames(kPath + "\\NumberAttri"),
              (QStringList{"Foreground", "Background", "Bold", "Italic", "Underline"}));
    EXPECT_EQ(readInt(kPath + "\\KeyAttri", "Foreground"), 536870911);
    EXPECT_EQ(readInt(kPath, "VisibleGutter"), 1);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kFontPath, false));
    EXPECT_EQ(reg.ReadString("Name"), TFont().Name());
    EXPECT_EQ(reg.GetDataType("Name"), TRegDataType::rdString);
}

TEST_F(EditorSettingsTest, SaveThenLoadGivesEqualFields) {
    unusual().Save();
    TEditorSettings loaded(kPath);
    loaded.Load();
    EXPECT_EQ(loaded, unusual());
    EXPECT_EQ(loaded.GutterWidth, INT32_MIN);
    EXPECT_EQ(loaded.RightMargin, -7);
    EXPECT_EQ(loaded.EditorFont.Style(), fsBold | fsStrikeOut);
    EXPECT_EQ(readInt(kPath + "\\CommentAttri", "Italic"), 1); // 10 % 8 = italic
    EXPECT_EQ(readInt(kPath, "VisibleRightMargin"), 0);
}

// The gutter's colours come with a look; a store without them keeps the
// layout it always had, and one with them keeps them across runs.
TEST_F(EditorSettingsTest, TheGutterIsStoredOnlyWhenItHasALookOfItsOwn) {
    const QString gutterPath = kPath + QStringLiteral("\\GutterAttri");
    TEditorSettings plain(kPath);
    plain.Save();
    EXPECT_FALSE(keyExists(gutterPath));

    TEditorSettings look = unusual();
    look.GutterAttri.Foreground = 0x00A0A0A0;
    look.GutterAttri.Background = 0x00262525;
    look.GutterAttri.Style = fsBold;
    look.Save();
    EXPECT_EQ(valueNames(gutterPath),
              (QStringList{"Foreground", "Background", "Bold", "Italic", "Underline"}));
    TEditorSettings loaded(kPath);
    loaded.Load();
    EXPECT_EQ(loaded, look);
    TEditorSettings copy;
    copy.Assign(loaded);
    EXPECT_EQ(copy.GutterAttri, look.GutterAttri);

    // Back at the defaults, the subkey says so rather than keep the old look.
    loaded.GutterAttri = TAttributes();
    loaded.Save();
    TEditorSettings again(kPath);
    again.Load();
    EXPECT_EQ(again.GutterAttri, TAttributes());
}

TEST_F(EditorSettingsTest, AStoreWithoutTheGutterLoadsThePlainGutter) {
    unusual().Save();
    TEditorSettings loaded(kPath);
    loaded.GutterAttri.Foreground = clRed;
    loaded.Load();
    EXPECT_EQ(loaded.GutterAttri.Foreground, clRed) << "a missing subkey changes nothing";
    EXPECT_EQ(TEditorSettings().GutterAttri, TAttributes());
}

TEST_F(EditorSettingsTest, SaveKeepsWhatOtherVersionsLeft) {
    putInt(kPath, "FutureOption", 42);
    putInt(kPath + "\\FutureSubkey", "X", 1);
    unusual().Save();
    EXPECT_EQ(readInt(kPath, "FutureOption"), 42);
    EXPECT_EQ(readInt(kPath + "\\FutureSubkey", "X"), 1);
}

TEST_F(EditorSettingsTest, FontValuesFromOutside) {
    const int ppi = TFont::PixelsPerInch();
    const QString longName = QStringLiteral("A face name that is much longer than 31 characters");
    struct Case {
        const char* what;
        int height;
        QString name;
        int pitch;
        int size;
        std::function<void(const TFont& before, const TFont& after)> check;
    };
    const std::vector<Case> cases = {
        {"size overrides a height that does not belong to it", -50, "Serif", 1, 10,
         [&](const TFont&, const TFont& f) {
             EXPECT_EQ(f.Size(), 10);
             EXPECT_EQ(f.Height(), -static_cast<int>(std::lround(10.0 * ppi / 72.0)));
             EXPECT_EQ(f.Pitch(), fpVariable);
             EXPECT_EQ(f.Style(), fsItalic);
             EXPECT_EQ(f.Color(), clBlue);
             EXPECT_EQ(f.Charset(), 0);
         }},
        {"pitch 3 leaves the pitch", -13, "Serif", 3, 10,
         [](const TFont& before, const TFont& f) { EXPECT_EQ(f.Pitch(), before.Pitch()); }},
        {"name longer than 31", -13, longName, 2, 10,
         [&](const TFont&, const TFont& f) {
             EXPECT_EQ(f.Name(), longName.left(31));
             EXPECT_EQ(f.Pitch(), fpFixed);
         }},
        {"empty name leaves the face", -13, "", 0, 12,
         [](const TFont& before, const TFont& f) {
             EXPECT_EQ(f.Name(), before.Name());
             EXPECT_EQ(f.Size(), 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHomeGuard fresh;
        putFont(kFontPath, c.height, c.name, c.pitch, c.size);
        TFont font;
        font.SetName("Monospace");
        font.SetPitch(fpFixed);
        const TFont before = font;
        ReadFontFromRegistry(kFontPath, font);
        c.check(before, font);
    }
}

TEST_F(EditorSettingsTest, FontReadDetails) {
    // Charset keeps the low byte; a missing "Name" reads as empty and keeps the face.
    withKey(kFontPath, [](TRegistry& reg) {
        reg.WriteInteger("Charset", 0x1FF);
        reg.WriteInteger("Color", clNone);
        reg.WriteInteger("Height", -11);
        reg.WriteInteger("Pitch", 0);
        reg.WriteInteger("Size", 9);
        reg.WriteInteger("Bold", 1);
        reg.WriteInteger("Italic", 1);
        reg.WriteInteger("Underline", 1);
        reg.WriteInteger("StrikeOut", 1);
    });
    TFont font;
    font.SetName("Monospace");
    const QString face = font.Name();
    ReadFontFromRegistry(kFontPath, font);
    EXPECT_EQ(font.Charset(), 255);
    EXPECT_EQ(font.Color(), clNone);
    EXPECT_EQ(font.Name(), face);
    EXPECT_EQ(font.Style(), fsBold | fsItalic | fsUnderline | fsStrikeOut);

    TFont untouched = font;
    ReadFontFromRegistry(kPath + "\\NoSuchFont", untouched);
    EXPECT_TRUE(untouched == font);
}

TEST_F(EditorSettingsTest, PartialLoads) {
    struct Case {
        const char* what;
        std::function<void()> fill;
        QString error;
        std::function<void(const TEditorSettings&)> check;
    };
    const TEditorSettings start = unusual();
    const std::vector<Case> cases = {
        {"no EditorFont subkey",
         [] {
             TEditorSettings saved(kPath);
             saved.RightMargin = 100;
             saved.KeyAttri.Foreground = clRed;
             saved.Save();
             TRegistry reg;
             reg.DeleteKey(kFontPath);
         },
         "(no error)",
         [&](const TEditorSettings& s) {
             EXPECT_EQ(s.RightMargin, 100);
             EXPECT_TRUE(s.EditorFont == start.EditorFont);
             EXPECT_EQ(s.KeyAttri.Foreground, clRed);
             EXPECT_EQ(s.NumberAttri, TAttributes());
         }},
        {"an attribute subkey missing, the next one loaded",
         [] {
             TEditorSettings saved(kPath);
             saved.NumberAttri.Style = fsUnderline;
             saved.Save();
             TRegistry reg;
             reg.DeleteKey(kPath + "\\ExceptionAttri");
         },
         "(no error)",
         [&](const TEditorSettings& s) {
             EXPECT_EQ(s.ExceptionAttri, start.ExceptionAttri);
             EXPECT_EQ(s.NumberAttri.Style, fsUnderline);
         }},
        {"a value of the key missing",
         [] {
             putInt(kPath, "VisibleRightMargin", 1);
             putInt(kPath, "VisibleGutter", 5);
             putInt(kPath, "RightMargin", -1);
             putInt(kPath + "\\StringAttri", "Foreground", clRed);
         },
         "Failed to get data for 'GutterWidth'",
         [&](const TEditorSettings& s) {
             EXPECT_TRUE(s.VisibleRightMargin);
             EXPECT_TRUE(s.VisibleGutter);
             EXPECT_EQ(s.RightMargin, -1);
             EXPECT_EQ(s.GutterWidth, start.GutterWidth);
             EXPECT_EQ(s.EditorColor, start.EditorColor);
             EXPECT_EQ(s.StringAttri, start.StringAttri) << "subkeys are not read";
         }},
        {"font name stored as a number",
         [] {
             TEditorSettings(kPath).Save();
             putInt(kFontPath, "Name", 1);
         },
         "Invalid data type for 'Name'",
         [&](const TEditorSettings& s) {
             EXPECT_EQ(s.RightMargin, 80);
             EXPECT_EQ(s.EditorFont.Charset(), DEFAULT_CHARSET) << "read before the error";
             EXPECT_EQ(s.EditorFont.Pitch(), start.EditorFont.Pitch());
             EXPECT_EQ(s.DefaultPackageAttri, start.DefaultPackageAttri);
         }},
        {"attribute colour stored as text",
         [] {
             TEditorSettings(kPath).Save();
             putString(kPath + "\\SymbolAttri", "Background", "clRed");
         },
         "Invalid data type for 'Background'",
         [&](const TEditorSettings& s) {
             EXPECT_EQ(s.FunctionAttri, TAttributes());
             EXPECT_EQ(s.SymbolAttri.Foreground, clNone);
             EXPECT_EQ(s.SymbolAttri.Background, start.SymbolAttri.Background);
             EXPECT_EQ(s.SymbolAttri.Style, start.SymbolAttri.Style);
             EXPECT_EQ(s.TableNameAttri, start.TableNameAttri);
         }},
        {"Foreground clNone as a plain number",
         [] {
             TEditorSettings(kPath).Save();
             putInt(kPath + "\\TableNameAttri", "Foreground", 536870911);
             putInt(kPath + "\\TableNameAttri", "Bold", 3);
         },
         "(no error)",
         [&](const TEditorSettings& s) {
             EXPECT_EQ(s.TableNameAttri.Foreground, clNone);
             EXPECT_EQ(s.TableNameAttri.Style, fsBold);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHomeGuard fresh;
        c.fill();
        TEditorSettings s = unusual();
        EXPECT_EQ(errorOf([&] { s.Load(); }), c.error);
        c.check(s);
    }
}

TEST_F(EditorSettingsTest, AssignCopiesEverythingIntoItsOwnObjects) {
    TEditorSettings global(kPath);
    const TEditorSettings source = unusual();
    global.Assign(source);
    TEditorSettings copy;
    copy.Assign(global);
    EXPECT_EQ(copy, source);
    EXPECT_EQ(copy.RegistryPath, kPath);
    copy.SQLPlusAttri.Style = fsItalic;
    copy.EditorFont.SetSize(20);
    EXPECT_NE(global.SQLPlusAttri.Style, fsItalic);
    EXPECT_NE(global.EditorFont.Size(), 20);

    copy.Save(); // a copy of the global object writes to its key
    TEditorSettings loaded(kPath);
    loaded.Load();
    EXPECT_EQ(loaded, copy);

    TAttributes a;
    a.Assign(source.KeyAttri);
    EXPECT_EQ(a, source.KeyAttri);
}

TEST_F(EditorSettingsTest, AttributesAloneAndStrikeOutNeverStored) {
    const QString path = QStringLiteral("\\Somewhere\\Attr");
    TAttributes a;
    a.Foreground = clWindowText;
    a.Background = clYellow;
    a.Style = fsBold | fsUnderline | fsStrikeOut;
    a.SaveToRegistry(path);
    EXPECT_FALSE(valueNames(path).contains("StrikeOut"));
    TAttributes b;
    b.LoadFromRegistry(path);
    EXPECT_EQ(b.Foreground, clWindowText);
    EXPECT_EQ(b.Background, clYellow);
    EXPECT_EQ(b.Style, fsBold | fsUnderline);

    TAttributes c = b;
    c.LoadFromRegistry(QStringLiteral("\\Somewhere\\Missing"));
    EXPECT_EQ(c, b);
}

} // namespace
} // namespace tessaly::test
