#pragma once

#include "platform/vcl/Colors.h"

#include <QColor>

namespace tessaly {

// The colour to paint with. System colours come from the application
// palette; clNone and clDefault have no colour of their own and give
// `fallback`.
QColor ColorToQColor(TColor color, const QColor& fallback = QColor());
// An opaque QColor as an RGB TColor ($00BBGGRR); alpha is dropped. An invalid
// QColor (the colour dialog cancelled) gives clNone.
TColor QColorToColor(const QColor& color);

} // namespace tessaly
