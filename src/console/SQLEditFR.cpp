#include "console/SQLEditFR.h"

#include "platform/editor/CompletionProposal.h"
#include "platform/editor/SQLHighlighter.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Font.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"
#include "settings/EditorLook.h"
#include "settings/EditorSettings.h"
#include "settings/Settings.h"

#include <QVBoxLayout>

namespace tessaly {

namespace {

QFont ListFont(bool bold) {
    TFont font; // "MS Sans Serif", as the desktop maps it
    font.SetHeight(-11);
    QFont qfont = ToQFont(font);
    qfont.setBold(bold);
    return qfont;
}

} // namespace

TFRSQLEdit::TFRSQLEdit(QWidget* owner)
    : QWidget(owner), SynSQLSyn(new TSQLHighlighter(this)),
      SynCPTableFields(new TCompletionProposal(this)), SynESQL(new TTextEditor(this)) {
    setObjectName(QStringLiteral("FRSQLEdit"));
    resize(399, 293);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SynESQL);
    setFocusProxy(SynESQL);

    SynESQL->setObjectName(QStringLiteral("SynESQL"));
    SynESQL->setLexer(SynSQLSyn);

    SynCPTableFields->SetTitle(QStringLiteral("Table Fields"));
    SynCPTableFields->SetShortCut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    SynCPTableFields->SetTriggerChars(QStringLiteral("."));
    SynCPTableFields->SetTimerInterval(1000);
    SynCPTableFields->SetEndOfTokenChars(QStringLiteral("()[]. "));
    SynCPTableFields->SetLinesInWindow(8);
    SynCPTableFields->SetWidth(262);
    SynCPTableFields->SetTitleFont(ListFont(true));
    SynCPTableFields->SetItemFont(ListFont(false));
    SynCPTableFields->SetColors(ColorToQColor(clBtnFace), ColorToQColor(clBtnText),
                                ColorToQColor(clWindow), ColorToQColor(clWindowText),
                                ColorToQColor(clHighlight), ColorToQColor(clHighlightText));
    SynCPTableFields->SetEditor(SynESQL);

    ApplySettings();
}

TFRSQLEdit::~TFRSQLEdit() {
    // The completion list watches the editor and the editor draws with the
    // highlighter: take them apart in that order before the children go.
    SynCPTableFields->SetEditor(nullptr);
    delete SynESQL;
    SynESQL = nullptr;
}

void TFRSQLEdit::ApplySettings() {
    if (AppEditorSettings) {
        ApplySettingsFrom(*AppEditorSettings);
    } else {
        // Without the program's settings (a frame on its own) the defaults hold.
        const TEditorSettings defaults;
        ApplySettingsFrom(defaults);
    }
}

void TFRSQLEdit::ApplySettingsFrom(const TEditorSettings& settings) {
    const QPalette palette = SynESQL->palette();
    // 1. The font; its colour is that of every token without a colour of its own.
    const QFont font = EditorQFont(settings.EditorFont);
    const QColor fontColor =
        ColorToQColor(settings.EditorFont.Color(), palette.color(QPalette::Text));
    SynESQL->setFont(font);
    // 2. The background.
    const QColor background = ColorToQColor(settings.EditorColor, palette.color(QPalette::Base));
    SynSQLSyn->SetBaseLook(font, fontColor, background);
    SynESQL->setCaretForegroundColor(fontColor);
    // 3. The gutter, its line numbers in the editor's font, in the look's
    // colours when it has its own.
    ApplyGutterLook(*SynESQL, settings.VisibleGutter, settings.GutterWidth, settings.GutterAttri,
                    settings.EditorFont);
    // 4. and 5. The margin line: silver, or the background colour so that it
    // cannot be seen.
    SynESQL->setEdgeMode(QsciScintilla::EdgeLine);
    SynESQL->SetRightMargin(settings.RightMargin, font);
    SynESQL->setEdgeColor(settings.VisibleRightMargin ? ColorToQColor(clSilver) : background);
    // 6. The token classes, each to the highlighter attribute of its name.
    for (int i = 0; i < TokenClassCount; ++i) {
        const int tokenClass = TSQLHighlighter::AttriIndex(TEditorSettings::AttriName(i));
        if (tokenClass < 0)
            continue;
        const TAttributes& source = settings.Attri(i);
        TSQLHighlighter::TAttri attri = SynSQLSyn->Attri(tokenClass);
        attri.Foreground = source.Foreground;
        attri.Background = source.Background;
        attri.Style = source.Style;
        SynSQLSyn->SetAttri(tokenClass, attri);
    }
}

TEditorLines* TFRSQLEdit::GetLines() {
    return SynESQL->Lines();
}

TNameList* TFRSQLEdit::GetTableNameList() {
    return SynSQLSyn->TableNames();
}

TNameList* TFRSQLEdit::GetItemList() {
    return SynCPTableFields->ItemList();
}

void TFRSQLEdit::SetReadOnly(bool readOnly) {
    SynESQL->setReadOnly(readOnly);
    SynCPTableFields->SetEditor(readOnly ? nullptr : SynESQL);
}

void TFRSQLEdit::SetFocus() {
    setFocus();
    SynESQL->setFocus();
}

} // namespace tessaly
