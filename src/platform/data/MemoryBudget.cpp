#include "platform/data/MemoryBudget.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tessaly {

namespace {

QString& MeminfoPath() {
    static QString path = QStringLiteral("/proc/meminfo");
    return path;
}

constexpr std::size_t kFallbackBytes = std::size_t{512} << 20;

} // namespace

std::optional<std::size_t> TMemoryBudget::AvailableBytesFrom(const QString& meminfoText) {
    static const QRegularExpression line(QStringLiteral("^MemAvailable:\\s+(\\d+)\\s*kB\\s*$"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(meminfoText);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong kb = match.captured(1).toULongLong(&ok);
    if (!ok || kb > std::numeric_limits<std::size_t>::max() / 1024)
        return std::nullopt;
    return static_cast<std::size_t>(kb) * 1024;
}

void TMemoryBudget::SetMeminfoPath(const QString& path) {
    MeminfoPath() = path.isEmpty() ? QStringLiteral("/proc/meminfo") : path;
}

std::optional<std::size_t> TMemoryBudget::AvailableBytes() {
    QFile file(MeminfoPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return AvailableBytesFrom(QString::fromLatin1(file.readAll()));
}

std::size_t TMemoryBudget::DefaultBytesFor(std::optional<std::size_t> available) {
    return available ? *available / 2 : kFallbackBytes;
}

std::size_t TMemoryBudget::DefaultBytes() {
    return DefaultBytesFor(AvailableBytes());
}

std::optional<std::size_t> TMemoryBudget::ParseSize(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*(?:([kmgt])(?:i?b)?|b)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    double factor = 1;
    const QString unit = match.captured(2).toLower();
    switch (unit.isEmpty() ? u'\0' : unit.front().unicode()) {
    case 'k':
        factor = 1024.0;
        break;
    case 'm':
        factor = 1024.0 * 1024;
        break;
    case 'g':
        factor = 1024.0 * 1024 * 1024;
        break;
    case 't':
        factor = 1024.0 * 1024 * 1024 * 1024;
        break;
    default:
        break;
    }
    const double bytes = std::floor(number * factor);
    if (bytes < 1 || bytes >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

QString TMemoryBudget::FormatSize(std::size_t bytes) {
    const double b = static_cast<double>(bytes);
    if (bytes >= (std::size_t{1} << 30))
        return QStringLiteral("%1 GB").arg(b / (1 << 30), 0, 'f', 1);
    if (bytes >= (std::size_t{1} << 20))
        return QStringLiteral("%1 MB").arg(std::llround(b / (1 << 20)));
    if (bytes >= 1024)
        return QStringLiteral("%1 KB").arg(std::llround(b / 1024));
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace tessaly
