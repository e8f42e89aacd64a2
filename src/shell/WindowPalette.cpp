#include "shell/WindowPalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace tessaly {

namespace {

QColor Rgb(QRgb rgb) {
    return QColor::fromRgb(rgb);
}

struct TPaletteColors {
    QColor Window, WindowText, Base, AlternateBase, ToolTipBase, ToolTipText, Text, Button,
        ButtonText, BrightText, Light, Midlight, Dark, Mid, Shadow, Highlight, HighlightedText,
        Link, PlaceholderText, DisabledText;
};

QPalette Build(const TPaletteColors& c) {
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, c.Window);
        palette.setColor(group, QPalette::WindowText, c.WindowText);
        palette.setColor(group, QPalette::Base, c.Base);
        palette.setColor(group, QPalette::AlternateBase, c.AlternateBase);
        palette.setColor(group, QPalette::ToolTipBase, c.ToolTipBase);
        palette.setColor(group, QPalette::ToolTipText, c.ToolTipText);
        palette.setColor(group, QPalette::Text, c.Text);
        palette.setColor(group, QPalette::Button, c.Button);
        palette.setColor(group, QPalette::ButtonText, c.ButtonText);
        palette.setColor(group, QPalette::BrightText, c.BrightText);
        palette.setColor(group, QPalette::Highlight, c.Highlight);
        palette.setColor(group, QPalette::HighlightedText, c.HighlightedText);
        palette.setColor(group, QPalette::Link, c.Link);
        palette.setColor(group, QPalette::PlaceholderText, c.PlaceholderText);
    }
    // Disabled controls keep their surfaces and grey their text.
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
          QPalette::ToolTipBase, QPalette::Highlight})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        palette.setColor(QPalette::Disabled, role, c.DisabledText);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipText, c.ToolTipText);
    palette.setColor(QPalette::Disabled, QPalette::Link, c.Link);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, c.PlaceholderText);
    palette.setColor(QPalette::Disabled, QPalette::BrightText, c.BrightText);
    // The 3D edges, the same in every group.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Light, c.Light);
        palette.setColor(group, QPalette::Midlight, c.Midlight);
        palette.setColor(group, QPalette::Dark, c.Dark);
        palette.setColor(group, QPalette::Mid, c.Mid);
        palette.setColor(group, QPalette::Shadow, c.Shadow);
    }
    return palette;
}

} // namespace

QPalette ProgramPalette(TWindowPalette palette) {
    switch (palette) {
    case TWindowPalette::Light:
        return Build({.Window = Rgb(0xF0F0F0),
                      .WindowText = Rgb(0x000000),
                      .Base = Rgb(0xFFFFFF),
                      .AlternateBase = Rgb(0xF5F5F5),
                      .ToolTipBase = Rgb(0xFFFFDC),
                      .ToolTipText = Rgb(0x000000),
                      .Text = Rgb(0x000000),
                      .Button = Rgb(0xF0F0F0),
                      .ButtonText = Rgb(0x000000),
                      .BrightText = Rgb(0xC00000),
                      .Light = Rgb(0xFFFFFF),
                      .Midlight = Rgb(0xE3E3E3),
                      .Dark = Rgb(0xA0A0A0),
                      .Mid = Rgb(0xC8C8C8),
                      .Shadow = Rgb(0x696969),
                      .Highlight = Rgb(0x0063B1),
                      .HighlightedText = Rgb(0xFFFFFF),
                      .Link = Rgb(0x0050A0),
                      .PlaceholderText = Rgb(0x6E6E6E),
                      .DisabledText = Rgb(0x808080)});
    case TWindowPalette::Dark:
        return Build({.Window = Rgb(0x2D2D30),
                      .WindowText = Rgb(0xDCDCDC),
                      .Base = Rgb(0x1E1E1E),
                      .AlternateBase = Rgb(0x262626),
                      .ToolTipBase = Rgb(0x3C3C3C),
                      .ToolTipText = Rgb(0xDCDCDC),
                      .Text = Rgb(0xDCDCDC),
                      .Button = Rgb(0x3C3C3C),
                      .ButtonText = Rgb(0xDCDCDC),
                      .BrightText = Rgb(0xFF6B6B),
                      .Light = Rgb(0x5A5A5A),
                      .Midlight = Rgb(0x484848),
                      .Dark = Rgb(0x1A1A1A),
                      .Mid = Rgb(0x333333),
                      .Shadow = Rgb(0x000000),
                      .Highlight = Rgb(0x264F78),
                      .HighlightedText = Rgb(0xFFFFFF),
                      .Link = Rgb(0x6CB6FF),
                      .PlaceholderText = Rgb(0x9A9A9A),
                      .DisabledText = Rgb(0x8A8A8A)});
    case TWindowPalette::Desktop:
        break;
    }
    return QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
}

void ApplyWindowPalette(TWindowPalette palette) {
    if (palette == TWindowPalette::Desktop)
        return;
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(ProgramPalette(palette));
}

} // namespace tessaly
