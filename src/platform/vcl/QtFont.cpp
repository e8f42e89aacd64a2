#include "platform/vcl/QtFont.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace tessaly {

namespace {

// The metrics are asked for whenever a description is made or resized, also
// before the application object exists (the settings are created first) and
// after it is gone; only a live GUI application has a screen to ask.
bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

int ScreenPixelsPerInch() {
    if (!HaveGuiApplication())
        return 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
    return 0;
}

QString ScreenDefaultFaceName() {
    if (!HaveGuiApplication())
        return {};
    QFont probe(QStringLiteral("Sans Serif"));
    probe.setStyleHint(QFont::SansSerif);
    QString face = QFontInfo(probe).family();
    if (face.isEmpty() || !QFontDatabase::families().contains(face))
        face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return face;
}

constexpr TFont::TMetricsSource kScreenMetrics{&ScreenPixelsPerInch, &ScreenDefaultFaceName};

} // namespace

QFont ToQFont(const TFont& description) {
    QFont font(description.Name());
    if (description.Height() != 0)
        font.setPixelSize(std::abs(description.Height()));
    else if (description.Size() > 0)
        font.setPointSize(description.Size());
    const TFontStyles style = description.Style();
    font.setBold((style & fsBold) != 0);
    font.setItalic((style & fsItalic) != 0);
    font.setUnderline((style & fsUnderline) != 0);
    font.setStrikeOut((style & fsStrikeOut) != 0);
    if (description.Pitch() == fpFixed) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    } else if (description.Pitch() == fpVariable) {
        font.setFixedPitch(false);
    }
    return font;
}

void AssignQFont(TFont& description, const QFont& font) {
    description.SetName(font.family());
    if (font.pointSizeF() > 0)
        description.SetSize(static_cast<int>(std::lround(font.pointSizeF())));
    else if (font.pixelSize() > 0)
        description.SetHeight(-font.pixelSize());
    description.SetPitch(font.fixedPitch() ? fpFixed : fpDefault);
    TFontStyles style = 0;
    if (font.bold())
        style |= fsBold;
    if (font.italic())
        style |= fsItalic;
    if (font.underline())
        style |= fsUnderline;
    if (font.strikeOut())
        style |= fsStrikeOut;
    description.SetStyle(style);
}

void InstallScreenFontMetrics() {
    TFont::SetMetricsSource(&kScreenMetrics);
}

} // namespace tessaly
