// The example editor's gutter is drawn exactly as the gutter of the next
// console's editor: the same font, the same number and strip colours, for the
// defaults as for a look with a gutter of its own.
#include "PreferencesFixture.h"

#include "console/SQLEditFR.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/QtColors.h"
#include "settings/Settings.h"

#include <ostream>
#include <string>

using namespace tessaly;

namespace {

using Sci = QsciScintillaBase;

struct GutterDrawn {
    QColor Numbers;
    QColor Strip;
    std::string Face;
    long Size;
    long Weight;
    bool Italic;

    bool operator==(const GutterDrawn&) const = default;
};

void PrintTo(const GutterDrawn& g, std::ostream* out) {
    *out << g.Numbers.name().toStdString() << " on " << g.Strip.name().toStdString() << ", "
         << g.Face << " " << g.Size << (g.Italic ? " italic" : "") << " weight " << g.Weight;
}

QColor FromBgr(long bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

GutterDrawn Drawn(TTextEditor* editor) {
    QByteArray face(128, '\0');
    editor->SendScintilla(Sci::SCI_STYLEGETFONT, Sci::STYLE_LINENUMBER, face.data());
    return {FromBgr(editor->SendScintilla(Sci::SCI_STYLEGETFORE, Sci::STYLE_LINENUMBER)),
            FromBgr(editor->SendScintilla(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER)),
            face.constData(),
            editor->SendScintilla(Sci::SCI_STYLEGETSIZE, Sci::STYLE_LINENUMBER),
            std::abs(editor->SendScintilla(Sci::SCI_STYLEGETWEIGHT, Sci::STYLE_LINENUMBER)),
            editor->SendScintilla(Sci::SCI_STYLEGETITALIC, Sci::STYLE_LINENUMBER) != 0};
}

struct GutterCase {
    const char* Name;
    TColor FontColor;
    TColor Numbers;
    TColor Strip;
    TFontStyles Style;
};

void PrintTo(const GutterCase& c, std::ostream* out) {
    *out << c.Name;
}

class PreferencesGutterTest : public test::PreferencesFixture,
                              public ::testing::WithParamInterface<GutterCase> {
protected:
    TEditorSettings Settings() const {
        TEditorSettings settings;
        settings.EditorFont.SetName(QStringLiteral("DejaVu Sans Mono"));
        settings.EditorFont.SetSize(11);
        settings.EditorFont.SetColor(GetParam().FontColor);
        settings.EditorColor = 0x00262525;
        settings.GutterAttri.Foreground = GetParam().Numbers;
        settings.GutterAttri.Background = GetParam().Strip;
        settings.GutterAttri.Style = GetParam().Style;
        return settings;
    }
};

TEST_P(PreferencesGutterTest, TheExampleShowsTheGutterOfTheNextConsole) {
    const TEditorSettings settings = Settings();
    Open(TGridSettings(), settings);
    AppEditorSettings->Assign(settings);
    TFRSQLEdit console;
    const GutterDrawn expected = Drawn(console.SynESQL);
    EXPECT_EQ(Drawn(dialog->SynEEditor), expected);

    const GutterCase& c = GetParam();
    EXPECT_EQ(expected.Numbers.rgb(),
              ColorToQColor(c.Numbers == clNone ? c.FontColor : c.Numbers).rgb());
    EXPECT_EQ(expected.Strip.rgb(), ColorToQColor(c.Strip == clNone ? clBtnFace : c.Strip).rgb());
    EXPECT_EQ(expected.Size, 11);
    EXPECT_EQ(expected.Weight >= QFont::DemiBold, (c.Style & fsBold) != 0);
    EXPECT_EQ(expected.Italic, (c.Style & fsItalic) != 0);
}

TEST_P(PreferencesGutterTest, AFontChosenInTheDialogReachesTheExampleGutter) {
    Open(TGridSettings(), Settings());
    TFont chosen;
    chosen.SetName(QStringLiteral("DejaVu Serif"));
    chosen.SetSize(14);
    chosen.SetColor(0x0000C000);
    dialog->SetExampleFont(chosen);

    TEditorSettings next = Settings();
    next.EditorFont.Assign(chosen);
    AppEditorSettings->Assign(next);
    TFRSQLEdit console;
    EXPECT_EQ(Drawn(dialog->SynEEditor), Drawn(console.SynESQL));
}

INSTANTIATE_TEST_SUITE_P(Looks, PreferencesGutterTest,
                         ::testing::Values(GutterCase{"PlainGutter", clBlack, clNone, clNone, 0},
                                           GutterCase{"LookColoursTheGutter", 0x00D4D4D4,
                                                      0x00A0A0A0, 0x00262525, 0},
                                           GutterCase{"NumbersOnlyInStyle", clYellow, clNone,
                                                      0x00500000, fsBold | fsItalic}),
                         [](const auto& c) { return std::string(c.param.Name); });

} // namespace
