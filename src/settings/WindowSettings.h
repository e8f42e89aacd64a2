#pragma once

#include <QString>

namespace tessaly {

// The colours of the program's windows (tree, tool bars, panes, grids and
// dialogs) as a look may choose them: the desktop's, which is the program's
// own default, or a light or dark palette of the program's.
enum class TWindowPalette { Desktop, Light, Dark };

inline const QString WindowSettingsKeyPath =
    QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\WindowSettings");

// "", "light" and "dark", as the value "Palette" holds them.
QString WindowPaletteName(TWindowPalette palette);
// The palette of that name, letter case ignored; an empty name is the
// desktop's. Any other name is refused with a text that lists the known ones.
TWindowPalette WindowPaletteFromName(const QString& name);

// The palette the key at `path` chooses in its value "Palette". Read once at
// start-up and never written by the program: only a look (a settings script)
// sets it. A missing key or value chooses the desktop's; a value of another
// kind or an unknown name throws.
TWindowPalette LoadWindowPalette(const QString& path = WindowSettingsKeyPath);

} // namespace tessaly
