#pragma once

// How well text reads on its background, as the web's contrast rules count
// it: 1:1 for equal colours up to 21:1 for black on white; 4.5:1 is the
// least for ordinary text.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace tessaly::test {

inline double Luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

inline double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace tessaly::test
