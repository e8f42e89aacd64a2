#pragma once

#include "settings/WindowSettings.h"

#include <QPalette>

namespace tessaly {

// The program's own light and dark palettes. Contrast of text on its
// background is at least 4.5:1 in every colour group, disabled text on the
// window at least 3:1. The desktop's palette is whatever the style gives.
QPalette ProgramPalette(TWindowPalette palette);

// Gives every window of the program the palette a look chose, before the
// first window is made. A light or dark palette comes with the Fusion style,
// which draws every control from the palette (a desktop style may not); the
// desktop's choice changes nothing.
void ApplyWindowPalette(TWindowPalette palette);

} // namespace tessaly
