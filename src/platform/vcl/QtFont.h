#pragma once

#include "platform/vcl/Font.h"

#include <QFont>

namespace tessaly {

// The font a widget draws with for a stored description. A pixel height wins
// over the point size, as it does on the system the descriptions come from.
QFont ToQFont(const TFont& description);
// Takes face, point size, pitch and style from a QFont (the font dialog).
void AssignQFont(TFont& description, const QFont& font);

// Lets font descriptions ask the screen for its pixel density and the font
// database for the default face. The widget application calls it; so does
// any other program that shows windows with these fonts (the tests' main()).
void InstallScreenFontMetrics();

} // namespace tessaly
