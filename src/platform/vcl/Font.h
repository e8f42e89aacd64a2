#pragma once

#include "platform/vcl/Colors.h"

#include <QString>

#include <cstdint>

namespace tessaly {

enum TFontPitch : std::int32_t { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

// A set of font styles, one bit each.
enum TFontStyle : std::uint8_t {
    fsBold = 1u << 0,
    fsItalic = 1u << 1,
    fsUnderline = 1u << 2,
    fsStrikeOut = 1u << 3,
};
using TFontStyles = std::uint8_t;

inline constexpr int DEFAULT_CHARSET = 1;

// A font description as the settings store keeps it. Size (points) and Height
// (pixels, negative for the character height) describe the same thing:
// Height = -round(Size * PixelsPerInch / 72); setting one recomputes the other.
// A new description is the default UI font "MS Sans Serif" 8 pt, which on
// Linux is mapped to a real sans-serif face; Name() gives the face really used.
// Plain data: the widget glue turns it into a QFont (QtFont.h).
class TFont {
public:
    TFont();

    QString Name() const { return name_; }
    void SetName(const QString& name); // keeps at most 31 characters
    int Size() const { return size_; }
    void SetSize(int points);
    int Height() const { return height_; }
    void SetHeight(int pixels);
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }
    int Charset() const { return charset_; }
    void SetCharset(int charset) { charset_ = charset & 0xFF; }
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch pitch) { pitch_ = pitch; }
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style) { style_ = style; }

    void Assign(const TFont& source);
    bool operator==(const TFont& other) const;

    // Pixels per inch of the screen the sizes are computed for (96 without a screen).
    static int PixelsPerInch();
    // Makes PixelsPerInch() answer `ppi` instead of asking the screen; 0 asks
    // the screen again. For tests that check the size rule at other densities.
    static void OverridePixelsPerInch(int ppi);
    // The face the default "MS Sans Serif" maps to on this machine.
    static QString DefaultFaceName();

    // What the two answers above depend on that only the windowing side knows.
    // The widget glue installs the real source (InstallScreenFontMetrics in
    // QtFont.h); without one, or while no screen is there, sizes are computed
    // for 96 pixels per inch and the default face is fontconfig's "Sans Serif".
    struct TMetricsSource {
        int (*PixelsPerInch)();       // 0 when there is no screen to ask
        QString (*DefaultFaceName)(); // empty when there is no font database
    };
    static void SetMetricsSource(const TMetricsSource* source);

private:
    QString name_;
    int size_ = 8;
    int height_ = -11;
    TColor color_ = clWindowText;
    int charset_ = DEFAULT_CHARSET;
    TFontPitch pitch_ = fpDefault;
    TFontStyles style_ = 0;
};

} // namespace tessaly
