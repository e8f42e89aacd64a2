#include "platform/vcl/Colors.h"

#include <array>

namespace tessaly {

namespace {

constexpr std::array<TNamedColor, 52> kNamedColors{{
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clActiveBorder", clActiveBorder},
    {"clActiveCaption", clActiveCaption},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clBackground", clBackground},
    {"clBtnFace", clBtnFace},
    {"clBtnHighlight", clBtnHighlight},
    {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText},
    {"clCaptionText", clCaptionText},
    {"clDefault", clDefault},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clGrayText", clGrayText},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clHotLight", clHotLight},
    {"clInactiveBorder", clInactiveBorder},
    {"clInactiveCaption", clInactiveCaption},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clInfoBk", clInfoBk},
    {"clInfoText", clInfoText},
    {"clMenu", clMenu},
    {"clMenuBar", clMenuBar},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuText", clMenuText},
    {"clNone", clNone},
    {"clScrollBar", clScrollBar},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clWindowText", clWindowText},
}};

bool ParseNumber(const QString& text, TColor& color) {
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1Char('$'))) {
        value = text.mid(1).toLongLong(&ok, 16);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = text.mid(2).toLongLong(&ok, 16);
    } else {
        value = text.toLongLong(&ok, 10);
        // Decimal numbers are the signed 32-bit value itself.
        if (ok && (value < INT32_MIN || value > INT32_MAX))
            return false;
    }
    // Hex digits give the 32 bits; a leading sign makes no sense there.
    if (!ok || value < INT32_MIN || value > static_cast<qint64>(UINT32_MAX))
        return false;
    color = static_cast<TColor>(static_cast<std::uint32_t>(value));
    return true;
}

} // namespace

std::span<const TNamedColor> NamedColors() {
    return kNamedColors;
}

QString ColorToString(TColor color) {
    for (const TNamedColor& named : kNamedColors) {
        if (named.Value == color)
            return QString::fromLatin1(named.Name);
    }
    return QStringLiteral("$%1")
        .arg(static_cast<std::uint32_t>(color), 8, 16, QLatin1Char('0'))
        .toUpper();
}

bool StringToColor(const QString& text, TColor& color) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const TNamedColor& named : kNamedColors) {
        if (trimmed.compare(QLatin1String(named.Name), Qt::CaseInsensitive) == 0) {
            color = named.Value;
            return true;
        }
    }
    if (trimmed.startsWith(QLatin1Char('$')) || trimmed.startsWith(QLatin1String("0x")) ||
        trimmed.startsWith(QLatin1String("0X"))) {
        // "$-1" and "0x+5" are not colours.
        const QString digits = trimmed.mid(trimmed.startsWith(QLatin1Char('$')) ? 1 : 2);
        if (digits.isEmpty() || digits.front() == QLatin1Char('-') ||
            digits.front() == QLatin1Char('+'))
            return false;
    }
    return ParseNumber(trimmed, color);
}

bool IsSystemColor(TColor color) {
    return color < 0;
}

} // namespace tessaly
