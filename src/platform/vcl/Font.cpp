#include "platform/vcl/Font.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdlib>

namespace tessaly {

namespace {

constexpr int kMaxFaceNameLength = 31;
constexpr int kPointsPerInch = 72;
constexpr int kPixelsPerInchWithoutScreen = 96;

int g_pixelsPerInchOverride = 0;

// value * numerator / denominator, rounded half away from zero, in integers so
// that 8 pt at 96 dpi is always -11 and never a floating-point near miss.
int MulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long magnitude = (std::llabs(product) * 2 + denominator) / (2LL * denominator);
    return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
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

QFont TFont::ToQFont() const {
    QFont font(name_);
    if (height_ != 0)
        font.setPixelSize(std::abs(height_));
    else if (size_ > 0)
        font.setPointSize(size_);
    font.setBold((style_ & fsBold) != 0);
    font.setItalic((style_ & fsItalic) != 0);
    font.setUnderline((style_ & fsUnderline) != 0);
    font.setStrikeOut((style_ & fsStrikeOut) != 0);
    if (pitch_ == fpFixed) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    } else if (pitch_ == fpVariable) {
        font.setFixedPitch(false);
    }
    return font;
}

void TFont::AssignQFont(const QFont& font) {
    SetName(font.family());
    if (font.pointSizeF() > 0)
        SetSize(static_cast<int>(std::lround(font.pointSizeF())));
    else if (font.pixelSize() > 0)
        SetHeight(-font.pixelSize());
    pitch_ = font.fixedPitch() ? fpFixed : fpDefault;
    TFontStyles style = 0;
    if (font.bold())
        style |= fsBold;
    if (font.italic())
        style |= fsItalic;
    if (font.underline())
        style |= fsUnderline;
    if (font.strikeOut())
        style |= fsStrikeOut;
    style_ = style;
}

int TFont::PixelsPerInch() {
    if (g_pixelsPerInchOverride > 0)
        return g_pixelsPerInchOverride;
    if (HaveGuiApplication()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const int ppi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
            if (ppi > 0)
                return ppi;
        }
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
    if (!HaveGuiApplication())
        return QStringLiteral("Sans Serif"); // fontconfig's alias; no database to ask
    QFont probe(QStringLiteral("Sans Serif"));
    probe.setStyleHint(QFont::SansSerif);
    QString face = QFontInfo(probe).family();
    if (face.isEmpty() || !QFontDatabase::families().contains(face))
        face = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    resolved = face.left(kMaxFaceNameLength);
    return resolved;
}

} // namespace tessaly
