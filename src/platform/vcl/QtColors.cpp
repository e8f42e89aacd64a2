#include "platform/vcl/QtColors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace tessaly {

namespace {

struct TPaletteSlot {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// Where each system colour index finds its colour in a Qt palette. The 3D
// edge colours follow the order Qt itself uses for them (Light > Midlight >
// Button > Dark > Shadow); the MDI work space uses Dark as QMdiArea does.
constexpr std::array<TPaletteSlot, 31> kSystemSlots{{
    {QPalette::Active, QPalette::Window},          // 0 clScrollBar
    {QPalette::Active, QPalette::Dark},            // 1 clBackground
    {QPalette::Active, QPalette::Highlight},       // 2 clActiveCaption
    {QPalette::Inactive, QPalette::Mid},           // 3 clInactiveCaption
    {QPalette::Active, QPalette::Window},          // 4 clMenu
    {QPalette::Active, QPalette::Base},            // 5 clWindow
    {QPalette::Active, QPalette::Shadow},          // 6 clWindowFrame
    {QPalette::Active, QPalette::WindowText},      // 7 clMenuText
    {QPalette::Active, QPalette::Text},            // 8 clWindowText
    {QPalette::Active, QPalette::HighlightedText}, // 9 clCaptionText
    {QPalette::Active, QPalette::Window},          // 10 clActiveBorder
    {QPalette::Inactive, QPalette::Window},        // 11 clInactiveBorder
    {QPalette::Active, QPalette::Dark},            // 12 clAppWorkSpace
    {QPalette::Active, QPalette::Highlight},       // 13 clHighlight
    {QPalette::Active, QPalette::HighlightedText}, // 14 clHighlightText
    {QPalette::Active, QPalette::Button},          // 15 clBtnFace
    {QPalette::Active, QPalette::Dark},            // 16 clBtnShadow
    {QPalette::Disabled, QPalette::Text},          // 17 clGrayText
    {QPalette::Active, QPalette::ButtonText},      // 18 clBtnText
    {QPalette::Disabled, QPalette::WindowText},    // 19 clInactiveCaptionText
    {QPalette::Active, QPalette::Light},           // 20 clBtnHighlight
    {QPalette::Active, QPalette::Shadow},          // 21 cl3DDkShadow
    {QPalette::Active, QPalette::Midlight},        // 22 cl3DLight
    {QPalette::Active, QPalette::ToolTipText},     // 23 clInfoText
    {QPalette::Active, QPalette::ToolTipBase},     // 24 clInfoBk
    {QPalette::Active, QPalette::AlternateBase},   // 25 (no name)
    {QPalette::Active, QPalette::Link},            // 26 clHotLight
    {QPalette::Active, QPalette::Highlight},       // 27 clGradientActiveCaption
    {QPalette::Inactive, QPalette::Highlight},     // 28 clGradientInactiveCaption
    {QPalette::Active, QPalette::Highlight},       // 29 clMenuHighlight
    {QPalette::Active, QPalette::Window},          // 30 clMenuBar
}};

QColor RgbToQColor(TColor color) {
    const auto bits = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

// The palette system colours come from. Without a GUI application (tessaly-cli)
// there is no theme to ask, so a light palette built from the classic button
// face stands in and the answers stay the same from run to run.
QPalette CurrentPalette() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette();
    QPalette palette(QColor(0xF0, 0xF0, 0xF0));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xD7));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    return palette;
}

} // namespace

QColor ColorToQColor(TColor color, const QColor& fallback) {
    if (color == clNone || color == clDefault)
        return fallback;
    if (IsSystemColor(color)) {
        const auto index = static_cast<std::uint32_t>(color) & 0xFF;
        if (index >= kSystemSlots.size())
            return QColor(Qt::black); // no such system colour: black, as the system answers
        const TPaletteSlot slot = kSystemSlots[index];
        return CurrentPalette().color(slot.Group, slot.Role);
    }
    return RgbToQColor(color);
}

TColor QColorToColor(const QColor& color) {
    if (!color.isValid())
        return clNone;
    const QColor rgb = color.toRgb();
    return static_cast<TColor>(static_cast<std::uint32_t>(rgb.red()) |
                               (static_cast<std::uint32_t>(rgb.green()) << 8) |
                               (static_cast<std::uint32_t>(rgb.blue()) << 16));
}

} // namespace tessaly
