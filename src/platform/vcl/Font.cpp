#include "platform/vcl/Font.h"

#include <cmath>
#include <cstdlib>

namespace tessaly {

namespace {

constexpr int kMaxFaceNameLength = 31;
constexpr int kPointsPerInch = 72;
constexpr int kPixelsPerInchWithoutScreen = 96;

int g_pixelsPerInchOverride = 0;
const TFont::TMetricsSource* g_metricsSource = nullptr;

// value * numerator / denominator, rounded half away from zero, in integers so
// that 8 pt at 96 dpi is always -11 and never a floating-point near miss.
int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long magnitude = (std::llabs(product) * 2 + denominator) / (2LL * denominator);
    return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

bool IsDefaultUiFaceName(const QString& name) {
    return name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0;
}

} // namespace

TFont::TFont() : name_(DefaultFaceName()) {
    SetSize(8);
}

void TFont::SetName(const QString& name) {
    // The stored name is the face really drawn with, so the old Windows UI
    // face becomes this machine's sans-serif face at once.
    const QString face = IsDefaultUiFaceName(name) ? DefaultFaceName() : name;
    name_ = face.left(kMaxFaceNameLength);
}

void TFont::SetSize(int points) {
    size_ = points;
    height_ = -MulDivRounded(points, PixelsPerInch(), kPointsPerInch);
}

void TFont::SetHeight(int pixels) {
    height_ = pixels;
    // A positive height would include the internal leading on Windows; the
    // fonts here give no reliable leading, so it counts as the character
    // height as well.
    size_ = MulDivRounded(std::abs(pixels), kPointsPerInch, PixelsPerInch());
}

void TFont::Assign(const TFont& source) {
    *this = source;
}

bool TFont::operator==(const TFont& other) const {
    return name_ == other.name_ && size_ == other.size_ && height_ == other.height_ &&
           color_ == other.color_ && charset_ == other.charset_ && pitch_ == other.pitch_ &&
           style_ == other.style_;
}

int TFont::PixelsPerInch() {
    if (g_pixelsPerInchOverride > 0)
        return g_pixelsPerInchOverride;
    if (g_metricsSource != nullptr && g_metricsSource->PixelsPerInch != nullptr) {
        const int ppi = g_metricsSource->PixelsPerInch();
        if (ppi > 0)
            return ppi;
    }
    return kPixelsPerInchWithoutScreen;
}

void TFont::OverridePixelsPerInch(int ppi) {
    g_pixelsPerInchOverride = ppi > 0 ? ppi : 0;
}

QString TFont::DefaultFaceName() {
    // Asked once per process: the installed fonts do not change under us, and
    // every new font description needs the answer.
    static QString resolved;
    if (!resolved.isEmpty())
        return resolved;
    QString face;
    if (g_metricsSource != nullptr && g_metricsSource->DefaultFaceName != nullptr)
        face = g_metricsSource->DefaultFaceName();
    if (face.isEmpty())
        return QStringLiteral("Sans Serif"); // fontconfig's alias; no database to ask
    resolved = face.left(kMaxFaceNameLength);
    return resolved;
}

void TFont::SetMetricsSource(const TMetricsSource* source) {
    g_metricsSource = source;
}

} // namespace tessaly
