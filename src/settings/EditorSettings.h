#pragma once

#include "platform/vcl/Colors.h"
#include "platform/vcl/Font.h"

#include <QString>

#include <cstdint>

namespace tessaly {

// How the highlighter draws one token class. clNone means "nothing of its
// own": the editor font's colour or the editor background shows through.
// Only bold, italic and underline are ever kept in Style.
class TAttributes {
public:
    TColor Foreground = clNone;
    TColor Background = clNone;
    TFontStyles Style = 0;

    void Assign(const TAttributes& Source);
    // A missing key leaves the set as it is; see TEditorSettings for errors.
    void LoadFromRegistry(const QString& Path);
    void SaveToRegistry(const QString& Path);

    bool operator==(const TAttributes& other) const = default;
};

inline constexpr int TokenClassCount = 15;

// The look of the SQL editor, kept under a registry key of its own: five
// values, the font in the subkey "EditorFont" and one subkey per token class
// (named after the field).
class TEditorSettings {
public:
    TEditorSettings();
    explicit TEditorSettings(const QString& RegistryPath);

    QString RegistryPath;
    bool VisibleRightMargin = true;
    bool VisibleGutter = true;
    std::int32_t RightMargin = 80; // any value is kept, negative ones too
    std::int32_t GutterWidth = 30;
    TColor EditorColor = clNavy;
    TFont EditorFont;

    // The token classes, in the order in which they are loaded, saved,
    // copied and given to the highlighter.
    TAttributes DefaultPackageAttri;
    TAttributes StringAttri;
    TAttributes FunctionAttri;
    TAttributes SymbolAttri;
    TAttributes TableNameAttri;
    TAttributes VariableAttri;
    TAttributes KeyAttri;
    TAttributes PLSQLAttri;
    TAttributes SpaceAttri;
    TAttributes SQLPlusAttri;
    TAttributes CommentAttri;
    TAttributes IdentifierAttri;
    TAttributes DataTypeAttri;
    TAttributes ExceptionAttri;
    TAttributes NumberAttri;

    // The gutter as a look may colour it, kept in the subkey "GutterAttri":
    // Foreground for the line numbers (clNone: the editor font's colour),
    // Background for the strip (clNone: the button face), Style for the
    // numbers. Left at these defaults it is not written, so a store without
    // the subkey keeps its layout and loads the gutter as ever.
    TAttributes GutterAttri;

    // The attribute set of token class `index` (0 .. TokenClassCount - 1).
    TAttributes& Attri(int index);
    const TAttributes& Attri(int index) const;
    // The field and registry subkey name, "DefaultPackageAttri" ...
    static QString AttriName(int index);
    // The caption the preferences list shows, "Default Package" ...
    static QString AttriCaption(int index);

    // Copies every field, the registry path and the font included.
    void Assign(const TEditorSettings& Source);

    // A missing key leaves the object as it is; a missing font or attribute
    // subkey leaves that part as it is. A missing value or one of another
    // kind stops the whole load with the store's error, keeping what was
    // read before it.
    void LoadFromRegistry(const QString& Path);
    // Writes every value and subkey (the gutter's only when it holds colours
    // or a style); nothing is deleted, so what other versions left in the
    // key stays.
    void SaveToRegistry(const QString& Path);
    void Load() { LoadFromRegistry(RegistryPath); }
    void Save() { SaveToRegistry(RegistryPath); }

    bool operator==(const TEditorSettings& other) const;
};

// The font description in one key: "Charset", "Color", "Height", "Name",
// "Pitch", "Size" and one Boolean per style flag. Reading a missing key
// leaves the font as it is; the size wins over the height, an empty name
// and an unknown pitch leave those as they were.
void ReadFontFromRegistry(const QString& Path, TFont& Font);
void WriteFontToRegistry(const QString& Path, const TFont& Font);

} // namespace tessaly
