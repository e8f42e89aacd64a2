#include "settings/EditorSettings.h"

#include "platform/registry/Registry.h"
#include "settings/DBSettings.h"

#include <array>

namespace tessaly {

namespace {

struct TokenClass {
    TAttributes TEditorSettings::*Field;
    const char* Name;
    const char* Caption;
};

const std::array<TokenClass, TokenClassCount> kTokenClasses = {{
    {&TEditorSettings::DefaultPackageAttri, "DefaultPackageAttri", "Default Package"},
    {&TEditorSettings::StringAttri, "StringAttri", "String"},
    {&TEditorSettings::FunctionAttri, "FunctionAttri", "Function"},
    {&TEditorSettings::SymbolAttri, "SymbolAttri", "Symbol"},
    {&TEditorSettings::TableNameAttri, "TableNameAttri", "Table Name"},
    {&TEditorSettings::VariableAttri, "VariableAttri", "Variable"},
    {&TEditorSettings::KeyAttri, "KeyAttri", "Key"},
    {&TEditorSettings::PLSQLAttri, "PLSQLAttri", "PLSQL"},
    {&TEditorSettings::SpaceAttri, "SpaceAttri", "Space"},
    {&TEditorSettings::SQLPlusAttri, "SQLPlusAttri", "SQLPlus"},
    {&TEditorSettings::CommentAttri, "CommentAttri", "Comment"},
    {&TEditorSettings::IdentifierAttri, "IdentifierAttri", "Identifier"},
    {&TEditorSettings::DataTypeAttri, "DataTypeAttri", "Data Type"},
    {&TEditorSettings::ExceptionAttri, "ExceptionAttri", "Exception"},
    {&TEditorSettings::NumberAttri, "NumberAttri", "Number"},
}};

const TokenClass& tokenClass(int index) {
    return kTokenClasses.at(static_cast<std::size_t>(index));
}

const QString kEditorFont = QStringLiteral("EditorFont");
const QString kGutterAttri = QStringLiteral("GutterAttri");

const QString kVisibleRightMargin = QStringLiteral("VisibleRightMargin");
const QString kVisibleGutter = QStringLiteral("VisibleGutter");
const QString kRightMargin = QStringLiteral("RightMargin");
const QString kGutterWidth = QStringLiteral("GutterWidth");
const QString kEditorColor = QStringLiteral("EditorColor");

const QString kCharset = QStringLiteral("Charset");
const QString kColor = QStringLiteral("Color");
const QString kHeight = QStringLiteral("Height");
const QString kName = QStringLiteral("Name");
const QString kPitch = QStringLiteral("Pitch");
const QString kSize = QStringLiteral("Size");
const QString kBold = QStringLiteral("Bold");
const QString kItalic = QStringLiteral("Italic");
const QString kUnderline = QStringLiteral("Underline");
const QString kStrikeOut = QStringLiteral("StrikeOut");

const QString kForeground = QStringLiteral("Foreground");
const QString kBackground = QStringLiteral("Background");

bool readBool(TRegistry& reg, const QString& name) {
    return reg.ReadInteger(name) != 0;
}

void writeBool(TRegistry& reg, const QString& name, bool value) {
    reg.WriteInteger(name, value ? 1 : 0);
}

} // namespace

// --- TAttributes -------------------------------------------------------------

void TAttributes::Assign(const TAttributes& Source) {
    Foreground = Source.Foreground;
    Background = Source.Background;
    Style = Source.Style;
}

void TAttributes::LoadFromRegistry(const QString& Path) {
    TRegistry reg;
    if (!reg.OpenKey(Path, false))
        return;
    Foreground = reg.ReadInteger(kForeground);
    Background = reg.ReadInteger(kBackground);
    const bool bold = readBool(reg, kBold);
    const bool italic = readBool(reg, kItalic);
    const bool underline = readBool(reg, kUnderline);
    TFontStyles style = 0;
    if (bold)
        style |= fsBold;
    if (italic)
        style |= fsItalic;
    if (underline)
        style |= fsUnderline;
    Style = style;
}

void TAttributes::SaveToRegistry(const QString& Path) {
    TRegistry reg;
    if (!reg.OpenKey(Path, true))
        return;
    reg.WriteInteger(kForeground, Foreground);
    reg.WriteInteger(kBackground, Background);
    writeBool(reg, kBold, (Style & fsBold) != 0);
    writeBool(reg, kItalic, (Style & fsItalic) != 0);
    writeBool(reg, kUnderline, (Style & fsUnderline) != 0);
}

// --- font description --------------------------------------------------------

void ReadFontFromRegistry(const QString& Path, TFont& Font) {
    TRegistry reg;
    if (!reg.OpenKey(Path, false))
        return;
    Font.SetCharset(reg.ReadInteger(kCharset) & 0xFF);
    Font.SetColor(reg.ReadInteger(kColor));
    Font.SetHeight(reg.ReadInteger(kHeight));
    // A face name never becomes empty: a missing or empty "Name" keeps the
    // face the font already has.
    const QString name = reg.ReadString(kName);
    if (!name.isEmpty())
        Font.SetName(name);
    const std::int32_t pitch = reg.ReadInteger(kPitch);
    // Set after the height on purpose: the stored size decides the final
    // character height even when "Height" disagrees with it.
    Font.SetSize(reg.ReadInteger(kSize));
    const bool bold = readBool(reg, kBold);
    const bool italic = readBool(reg, kItalic);
    const bool underline = readBool(reg, kUnderline);
    const bool strikeOut = readBool(reg, kStrikeOut);
    TFontStyles style = 0;
    if (bold)
        style |= fsBold;
    if (italic)
        style |= fsItalic;
    if (underline)
        style |= fsUnderline;
    if (strikeOut)
        style |= fsStrikeOut;
    Font.SetStyle(style);
    switch (pitch) {
    case fpDefault:
    case fpVariable:
    case fpFixed:
        Font.SetPitch(static_cast<TFontPitch>(pitch));
        break;
    default:
        break; // a pitch this program does not know leaves the font's own
    }
}

void WriteFontToRegistry(const QString& Path, const TFont& Font) {
    TRegistry reg;
    if (!reg.OpenKey(Path, true))
        return;
    reg.WriteInteger(kCharset, Font.Charset());
    reg.WriteInteger(kColor, Font.Color());
    reg.WriteInteger(kHeight, Font.Height());
    reg.WriteString(kName, Font.Name());
    reg.WriteInteger(kPitch, Font.Pitch());
    reg.WriteInteger(kSize, Font.Size());
    const TFontStyles style = Font.Style();
    writeBool(reg, kBold, (style & fsBold) != 0);
    writeBool(reg, kItalic, (style & fsItalic) != 0);
    writeBool(reg, kUnderline, (style & fsUnderline) != 0);
    writeBool(reg, kStrikeOut, (style & fsStrikeOut) != 0);
}

// --- TEditorSettings ---------------------------------------------------------

TEditorSettings::TEditorSettings() = default;

TEditorSettings::TEditorSettings(const QString& registryPath) : RegistryPath(registryPath) {}

TAttributes& TEditorSettings::Attri(int index) {
    return this->*(tokenClass(index).Field);
}

const TAttributes& TEditorSettings::Attri(int index) const {
    return this->*(tokenClass(index).Field);
}

QString TEditorSettings::AttriName(int index) {
    return QString::fromLatin1(tokenClass(index).Name);
}

QString TEditorSettings::AttriCaption(int index) {
    return QString::fromLatin1(tokenClass(index).Caption);
}

void TEditorSettings::Assign(const TEditorSettings& Source) {
    RegistryPath = Source.RegistryPath;
    VisibleRightMargin = Source.VisibleRightMargin;
    VisibleGutter = Source.VisibleGutter;
    RightMargin = Source.RightMargin;
    GutterWidth = Source.GutterWidth;
    EditorColor = Source.EditorColor;
    EditorFont.Assign(Source.EditorFont);
    for (int i = 0; i < TokenClassCount; ++i)
        Attri(i).Assign(Source.Attri(i));
    GutterAttri.Assign(Source.GutterAttri);
}

void TEditorSettings::LoadFromRegistry(const QString& Path) {
    TRegistry reg;
    if (!reg.OpenKey(Path, false))
        return;
    VisibleRightMargin = readBool(reg, kVisibleRightMargin);
    VisibleGutter = readBool(reg, kVisibleGutter);
    RightMargin = reg.ReadInteger(kRightMargin);
    GutterWidth = reg.ReadInteger(kGutterWidth);
    EditorColor = reg.ReadInteger(kEditorColor);
    ReadFontFromRegistry(SubKeyPath(Path, kEditorFont), EditorFont);
    for (int i = 0; i < TokenClassCount; ++i)
        Attri(i).LoadFromRegistry(SubKeyPath(Path, AttriName(i)));
    GutterAttri.LoadFromRegistry(SubKeyPath(Path, kGutterAttri));
}

void TEditorSettings::SaveToRegistry(const QString& Path) {
    TRegistry reg;
    if (!reg.OpenKey(Path, true))
        return;
    writeBool(reg, kVisibleRightMargin, VisibleRightMargin);
    writeBool(reg, kVisibleGutter, VisibleGutter);
    reg.WriteInteger(kRightMargin, RightMargin);
    reg.WriteInteger(kGutterWidth, GutterWidth);
    reg.WriteInteger(kEditorColor, EditorColor);
    WriteFontToRegistry(SubKeyPath(Path, kEditorFont), EditorFont);
    for (int i = 0; i < TokenClassCount; ++i)
        Attri(i).SaveToRegistry(SubKeyPath(Path, AttriName(i)));
    // A look's gutter is written back; the plain gutter adds nothing to the
    // key. A subkey already there is rewritten even at the defaults, so that
    // the next load gives what this run held.
    if (!(GutterAttri == TAttributes()) || TRegistry().KeyExists(SubKeyPath(Path, kGutterAttri)))
        GutterAttri.SaveToRegistry(SubKeyPath(Path, kGutterAttri));
}

bool TEditorSettings::operator==(const TEditorSettings& other) const {
    if (RegistryPath != other.RegistryPath || VisibleRightMargin != other.VisibleRightMargin ||
        VisibleGutter != other.VisibleGutter || RightMargin != other.RightMargin ||
        GutterWidth != other.GutterWidth || EditorColor != other.EditorColor ||
        !(EditorFont == other.EditorFont))
        return false;
    for (int i = 0; i < TokenClassCount; ++i) {
        if (!(Attri(i) == other.Attri(i)))
            return false;
    }
    return GutterAttri == other.GutterAttri;
}

} // namespace tessaly
