#include "shell/FileVersion.h"

#include "shell/VersionRecord.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <optional>
#include <vector>

namespace tessaly {

namespace {

// Nothing in a sane executable comes near these; a header that claims more is
// damaged, and is not worth the memory to find out.
constexpr quint64 kMaxSectionTableBytes = 64ull << 20;
constexpr quint64 kMaxStringTableBytes = 64ull << 20;

constexpr quint32 SHT_NOBITS = 8;
constexpr quint16 SHN_XINDEX = 0xFFFF;

// Reads byte ranges of a file, refusing any range that does not lie wholly
// inside it, so offsets from a damaged header can never reach past its end.
class TBoundedFile {
public:
    bool Open(const QString& fileName) {
        if (!QFileInfo(fileName).isFile()) // no directories, FIFOs or devices
            return false;
        file_.setFileName(fileName);
        if (!file_.open(QIODevice::ReadOnly))
            return false;
        size_ = static_cast<quint64>(file_.size());
        return true;
    }

    bool Contains(quint64 offset, quint64 count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    std::optional<QByteArray> Read(quint64 offset, quint64 count) {
        if (!Contains(offset, count))
            return std::nullopt;
        if (!file_.seek(static_cast<qint64>(offset)))
            return std::nullopt;
        QByteArray bytes = file_.read(static_cast<qint64>(count));
        if (static_cast<quint64>(bytes.size()) != count)
            return std::nullopt;
        return bytes;
    }

private:
    QFile file_;
    quint64 size_ = 0;
};

// Integer fields of an ELF structure in the file's own byte order. Callers
// only ask for fields inside buffers whose size they checked.
class TFieldReader {
public:
    explicit TFieldReader(bool bigEndian) : bigEndian_(bigEndian) {}

    quint64 Get(const QByteArray& bytes, qsizetype offset, int width) const {
        quint64 value = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
        for (int i = 0; i < width; ++i) {
            const int index = bigEndian_ ? i : width - 1 - i;
            value = (value << 8) | data[index];
        }
        return value;
    }

private:
    bool bigEndian_;
};

struct TSectionHeader {
    quint32 Name = 0;
    quint32 Type = 0;
    quint64 Offset = 0;
    quint64 Size = 0;
    quint32 Link = 0;
};

// Where the fields sit in the two ELF classes.
struct TElfLayout {
    qsizetype HeaderSize;
    qsizetype ShOff, ShOffWidth, ShEntSize, ShNum, ShStrNdx;
    qsizetype SectionHeaderSize;
    qsizetype SecName, SecType, SecOffset, SecSize, SecLink, SecWordWidth;
};

constexpr TElfLayout kElf32{52, 32, 4, 46, 48, 50, 40, 0, 4, 16, 20, 24, 4};
constexpr TElfLayout kElf64{64, 40, 8, 58, 60, 62, 64, 0, 4, 24, 32, 40, 8};

TSectionHeader ParseSectionHeader(const QByteArray& table, qsizetype at, const TElfLayout& l,
                                  const TFieldReader& r) {
    TSectionHeader header;
    header.Name = static_cast<quint32>(r.Get(table, at + l.SecName, 4));
    header.Type = static_cast<quint32>(r.Get(table, at + l.SecType, 4));
    header.Offset = r.Get(table, at + l.SecOffset, static_cast<int>(l.SecWordWidth));
    header.Size = r.Get(table, at + l.SecSize, static_cast<int>(l.SecWordWidth));
    header.Link = static_cast<quint32>(r.Get(table, at + l.SecLink, 4));
    return header;
}

std::optional<VersionRecord> FindVersionRecord(TBoundedFile& file) {
    const std::optional<QByteArray> ident = file.Read(0, 16);
    if (!ident || !ident->startsWith("\x7F"
                                     "ELF"))
        return std::nullopt;
    const char elfClass = ident->at(4);
    const char elfData = ident->at(5);
    if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2) || ident->at(6) != 1)
        return std::nullopt;
    const TElfLayout& layout = elfClass == 1 ? kElf32 : kElf64;
    const TFieldReader reader(elfData == 2);

    const std::optional<QByteArray> header = file.Read(0, layout.HeaderSize);
    if (!header)
        return std::nullopt;
    const quint64 shOff = reader.Get(*header, layout.ShOff, static_cast<int>(layout.ShOffWidth));
    const quint64 shEntSize = reader.Get(*header, layout.ShEntSize, 2);
    quint64 shNum = reader.Get(*header, layout.ShNum, 2);
    quint64 shStrNdx = reader.Get(*header, layout.ShStrNdx, 2);
    if (shOff == 0 || shEntSize < static_cast<quint64>(layout.SectionHeaderSize))
        return std::nullopt;

    // With many sections the real count and string table index live in
    // section 0 (extended section numbering).
    if (shNum == 0 || shStrNdx == SHN_XINDEX) {
        const std::optional<QByteArray> first = file.Read(shOff, shEntSize);
        if (!first)
            return std::nullopt;
        const TSectionHeader zero = ParseSectionHeader(*first, 0, layout, reader);
        if (shNum == 0)
            shNum = zero.Size;
        if (shStrNdx == SHN_XINDEX)
            shStrNdx = zero.Link;
    }
    if (shNum == 0 || shStrNdx >= shNum || shNum > kMaxSectionTableBytes / shEntSize)
        return std::nullopt;

    const std::optional<QByteArray> table = file.Read(shOff, shNum * shEntSize);
    if (!table)
        return std::nullopt;
    const auto sectionAt = [&](quint64 index) {
        return ParseSectionHeader(*table, static_cast<qsizetype>(index * shEntSize), layout,
                                  reader);
    };

    const TSectionHeader strtabHeader = sectionAt(shStrNdx);
    if (strtabHeader.Type == SHT_NOBITS || strtabHeader.Size > kMaxStringTableBytes)
        return std::nullopt;
    const std::optional<QByteArray> names = file.Read(strtabHeader.Offset, strtabHeader.Size);
    if (!names)
        return std::nullopt;

    // The name with its terminating NUL, so "tessaly_version2" does not match.
    const QByteArray wanted = QByteArray(TESSALY_VERSION_SECTION) + '\0';
    for (quint64 index = 1; index < shNum; ++index) {
        const TSectionHeader section = sectionAt(index);
        if (section.Name >= static_cast<quint64>(names->size()) ||
            static_cast<quint64>(names->size()) - section.Name <
                static_cast<quint64>(wanted.size()))
            continue;
        if (std::memcmp(names->constData() + section.Name, wanted.constData(),
                        static_cast<size_t>(wanted.size())) != 0)
            continue;
        if (section.Type == SHT_NOBITS || section.Size < sizeof(VersionRecord) ||
            !file.Contains(section.Offset, section.Size))
            return std::nullopt;
        const std::optional<QByteArray> bytes = file.Read(section.Offset, sizeof(VersionRecord));
        if (!bytes)
            return std::nullopt;
        VersionRecord record{};
        std::memcpy(record.Magic, bytes->constData(), sizeof(record.Magic));
        if (std::memcmp(record.Magic, "TSLYVER1", sizeof(record.Magic)) != 0)
            return std::nullopt;
        // The four numbers are little-endian whatever the file's byte order.
        const TFieldReader littleEndian(false);
        record.Major = static_cast<std::uint16_t>(littleEndian.Get(*bytes, 8, 2));
        record.Minor = static_cast<std::uint16_t>(littleEndian.Get(*bytes, 10, 2));
        record.Release = static_cast<std::uint16_t>(littleEndian.Get(*bytes, 12, 2));
        record.Build = static_cast<std::uint16_t>(littleEndian.Get(*bytes, 14, 2));
        return record;
    }
    return std::nullopt;
}

} // namespace

void TrsFileVersion::Clear() {
    Major = 0;
    Minor = 0;
    Release = 0;
    Build = 0;
}

bool TrsFileVersion::ReadFromFile(const QString& FileName) {
    Clear();
    TBoundedFile file;
    if (!file.Open(FileName))
        return false;
    const std::optional<VersionRecord> record = FindVersionRecord(file);
    if (!record)
        return false;
    Major = record->Major;
    Minor = record->Minor;
    Release = record->Release;
    Build = record->Build;
    return true;
}

QString GetFileVersionString(const QString& FileName) {
    TrsFileVersion version;
    if (!version.ReadFromFile(FileName))
        return QStringLiteral("v0.0.0.0");
    return QStringLiteral("v%1.%2.%3.%4")
        .arg(version.Major)
        .arg(version.Minor)
        .arg(version.Release)
        .arg(version.Build);
}

QString ShortVersionText(const QString& version) {
    // As a file name's extension: the last "." counts only after the last
    // folder separator.
    const qsizetype dot = version.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator = version.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < separator)
        return version;
    return version.left(dot);
}

} // namespace tessaly
