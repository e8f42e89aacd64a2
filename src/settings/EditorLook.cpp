#include "settings/EditorLook.h"

#include "platform/editor/TextEditor.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtFont.h"
#include "settings/EditorSettings.h"

#include <QPalette>

namespace tessaly {

QFont EditorQFont(const TFont& description) {
    QFont font = ToQFont(description);
    if (font.pointSizeF() <= 0)
        font.setPointSize(description.Size());
    return font;
}

TGutterLook GutterLook(const TAttributes& gutter, const TFont& editorFont,
                       const QColor& fontFallback) {
    TGutterLook look;
    look.Font = EditorQFont(editorFont);
    if (gutter.Style & fsBold)
        look.Font.setBold(true);
    if (gutter.Style & fsItalic)
        look.Font.setItalic(true);
    if (gutter.Style & fsUnderline)
        look.Font.setUnderline(true);
    const QColor fontColor = ColorToQColor(editorFont.Color(), fontFallback);
    look.Numbers = ColorToQColor(gutter.Foreground, fontColor);
    look.Background = ColorToQColor(gutter.Background, ColorToQColor(clBtnFace));
    return look;
}

void ApplyGutterLook(TTextEditor& editor, bool visible, int width, const TAttributes& gutter,
                     const TFont& editorFont) {
    const TGutterLook look = GutterLook(gutter, editorFont, editor.palette().color(QPalette::Text));
    editor.SetGutter(visible, width, look.Font, look.Numbers, look.Background);
}

} // namespace tessaly
