#include "settings/WindowSettings.h"

#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

namespace {

const QString kPalette = QStringLiteral("Palette");

} // namespace

QString WindowPaletteName(TWindowPalette palette) {
    switch (palette) {
    case TWindowPalette::Light:
        return QStringLiteral("light");
    case TWindowPalette::Dark:
        return QStringLiteral("dark");
    case TWindowPalette::Desktop:
        break;
    }
    return QString();
}

TWindowPalette WindowPaletteFromName(const QString& name) {
    for (const TWindowPalette palette :
         {TWindowPalette::Desktop, TWindowPalette::Light, TWindowPalette::Dark}) {
        if (name.compare(WindowPaletteName(palette), Qt::CaseInsensitive) == 0)
            return palette;
    }
    throw Exception(QStringLiteral("The window colours \"%1\" are not known: \"Palette\" is "
                                   "\"light\", \"dark\" or \"\" for the desktop's colours")
                        .arg(name));
}

TWindowPalette LoadWindowPalette(const QString& path) {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(path) || !reg.ValueExists(kPalette))
        return TWindowPalette::Desktop;
    return WindowPaletteFromName(reg.ReadString(kPalette).trimmed());
}

} // namespace tessaly
