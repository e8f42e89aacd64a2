#include "platform/data/MemoryBudget.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

#include <sys/resource.h>

namespace tessaly {

namespace {

const QString kSystemMeminfo = QStringLiteral("/proc/meminfo");
const QString kSystemCgroupRoot = QStringLiteral("/sys/fs/cgroup");

QString& MeminfoPath() {
    static QString path = kSystemMeminfo;
    return path;
}

QString& CgroupRoot() {
    static QString path = kSystemCgroupRoot;
    return path;
}

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

// A byte count from a cgroup file; nothing for "max", a missing file or a
// value so large it means no limit (v1 says so with about 2^63).
std::optional<std::size_t> CgroupNumber(const QString& path) {
    const QString text = ReadText(path).trimmed();
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value >= (qulonglong{1} << 62) || value > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

// The page cache a group could give back: `key` of its memory.stat.
std::size_t CgroupReclaimable(const QString& statPath, const QString& key) {
    for (const QString& line : ReadText(statPath).split(u'\n')) {
        const QStringList parts = line.split(u' ');
        if (parts.size() == 2 && parts[0] == key)
            return static_cast<std::size_t>(parts[1].toULongLong());
    }
    return 0;
}

// The least room left in the group at `leaf` and the groups above it, up
// to `root`.
std::optional<std::size_t> RoomUpTo(const QString& root, QString leaf, const char* limitFile,
                                    const char* usageFile, const QString& reclaimKey) {
    std::optional<std::size_t> least;
    for (;;) {
        const QString dir = root + leaf;
        if (const auto limit = CgroupNumber(dir + u'/' + QLatin1String(limitFile))) {
            const std::size_t used =
                CgroupNumber(dir + u'/' + QLatin1String(usageFile)).value_or(0);
            const std::size_t reclaimable =
                qMin(used, CgroupReclaimable(dir + QStringLiteral("/memory.stat"), reclaimKey));
            const std::size_t busy = used - reclaimable;
            const std::size_t room = *limit > busy ? *limit - busy : 0;
            least = least ? qMin(*least, room) : room;
        }
        if (leaf.isEmpty() || leaf == QStringLiteral("/"))
            return least;
        leaf.truncate(qMax<qsizetype>(leaf.lastIndexOf(u'/'), 0));
    }
}

// The figure of a "Name:   1234 kB" line, as /proc/meminfo and
// /proc/self/status write them, in bytes.
std::optional<std::size_t> KbField(const QString& text, const QString& name) {
    const QRegularExpression line(
        QStringLiteral("^%1:\\s+(\\d+)\\s*kB\\s*$").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const auto match = line.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong kb = match.captured(1).toULongLong(&ok);
    if (!ok || kb > std::numeric_limits<std::size_t>::max() / 1024)
        return std::nullopt;
    return static_cast<std::size_t>(kb) * 1024;
}

std::optional<std::size_t> Least(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (a && b)
        return qMin(*a, *b);
    return a ? a : b;
}

constexpr std::size_t kFallbackBytes = std::size_t{512} << 20;

} // namespace

std::optional<std::size_t> TMemoryBudget::AvailableBytesFrom(const QString& meminfoText) {
    return KbField(meminfoText, QStringLiteral("MemAvailable"));
}

std::optional<std::size_t> TMemoryBudget::ProcessStatusBytes(const QString& name) {
    return KbField(ReadText(QStringLiteral("/proc/self/status")), name);
}

std::optional<std::size_t> TMemoryBudget::CgroupRoomFrom(const QString& procSelfCgroup,
                                                         const QString& cgroupRoot) {
    std::optional<std::size_t> least;
    for (const QString& line : procSelfCgroup.split(u'\n')) {
        // "0::/path" for v2; "N:controller[,controller]:/path" for v1.
        const qsizetype first = line.indexOf(u':');
        const qsizetype second = line.indexOf(u':', first + 1);
        if (first < 0 || second < 0)
            continue;
        const QString controllers = line.mid(first + 1, second - first - 1);
        const QString path = line.mid(second + 1).trimmed();
        if (line.left(first) == u'0' && controllers.isEmpty()) {
            const QString v2 = QFile::exists(cgroupRoot + QStringLiteral("/cgroup.controllers"))
                                   ? cgroupRoot
                                   : cgroupRoot + QStringLiteral("/unified");
            least = Least(least, RoomUpTo(v2, path, "memory.max", "memory.current",
                                          QStringLiteral("inactive_file")));
        } else if (controllers.split(u',').contains(QStringLiteral("memory"))) {
            least = Least(least, RoomUpTo(cgroupRoot + QStringLiteral("/memory"), path,
                                          "memory.limit_in_bytes", "memory.usage_in_bytes",
                                          QStringLiteral("total_inactive_file")));
        }
    }
    return least;
}

std::optional<std::size_t> TMemoryBudget::ProcessLimitRoom() {
    const QString status = ReadText(QStringLiteral("/proc/self/status"));
    std::optional<std::size_t> least;
    const auto room = [&](int resource, const QString& usedKey) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return;
        const std::size_t used = KbField(status, usedKey).value_or(0);
        const auto cap = static_cast<std::size_t>(limit.rlim_cur);
        least = Least(least, cap > used ? cap - used : 0);
    };
    room(RLIMIT_AS, QStringLiteral("VmSize"));
    room(RLIMIT_DATA, QStringLiteral("VmData"));
    return least;
}

void TMemoryBudget::SetSystemPaths(const QString& meminfo, const QString& cgroupRoot) {
    MeminfoPath() = meminfo.isEmpty() ? kSystemMeminfo : meminfo;
    CgroupRoot() = cgroupRoot.isEmpty() ? kSystemCgroupRoot : cgroupRoot;
}

std::optional<std::size_t> TMemoryBudget::AvailableBytes() {
    const QString meminfo = ReadText(MeminfoPath());
    std::optional<std::size_t> least =
        meminfo.isEmpty() ? std::nullopt : AvailableBytesFrom(meminfo);
    least =
        Least(least, CgroupRoomFrom(ReadText(QStringLiteral("/proc/self/cgroup")), CgroupRoot()));
    return Least(least, ProcessLimitRoom());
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
