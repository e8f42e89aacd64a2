#pragma once

#include "platform/vcl/Font.h"

#include <QColor>
#include <QFont>

namespace tessaly {

class TAttributes;
class TTextEditor;

// How the editor settings are drawn, in one place for the console's editor
// and the preferences example, so that the example shows exactly what the
// next console will.

// The font as the editor component takes it: sized in points only.
QFont EditorQFont(const TFont& description);

// The gutter's line numbers and strip: the numbers in the editor's font,
// with the gutter's style added, and in the gutter's colour or else the
// font's; the strip in the gutter's colour or else the button face.
struct TGutterLook {
    QFont Font;
    QColor Numbers;
    QColor Background;
};
TGutterLook GutterLook(const TAttributes& gutter, const TFont& editorFont,
                       const QColor& fontFallback);

// Shows or hides the gutter of `editor` at `width` pixels, in GutterLook's
// font and colours.
void ApplyGutterLook(TTextEditor& editor, bool visible, int width, const TAttributes& gutter,
                     const TFont& editorFont);

} // namespace tessaly
