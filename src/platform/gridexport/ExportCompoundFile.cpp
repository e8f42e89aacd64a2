#include "platform/gridexport/ExportCompoundFile.h"

#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

namespace {

constexpr quint32 kFreeSect = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr quint32 kEntriesPerSector = 128;
constexpr int kHeaderDifatEntries = 109;

void WriteDirectoryEntry(TWriteStream& out, const QString& name, quint8 type, quint32 child,
                         quint32 start, quint64 size) {
    QByteArray entry(128, '\0');
    const qsizetype chars = qMin<qsizetype>(name.size(), 31);
    for (qsizetype i = 0; i < chars; ++i) {
        const char16_t u = name[i].unicode();
        entry[2 * i] = static_cast<char>(u & 0xFF);
        entry[2 * i + 1] = static_cast<char>(u >> 8);
    }
    auto put16 = [&](int at, quint16 v) {
        entry[at] = static_cast<char>(v & 0xFF);
        entry[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            entry[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put16(64, name.isEmpty() ? 0 : static_cast<quint16>((chars + 1) * 2));
    entry[66] = static_cast<char>(type);
    entry[67] = type == 0 ? 0 : 1; // black in the red-black tree
    put32(68, kNoStream);          // left sibling
    put32(72, kNoStream);          // right sibling
    put32(76, child);
    put32(116, start);
    put32(120, static_cast<quint32>(size));
    out.Write(entry);
}

} // namespace

void TCompoundFileWriter::Write(TWriteStream& out, const QString& streamName, quint64 contentSize,
                                const std::function<void(TWriteStream&)>& writeContent) {
    const quint64 streamSize = qMax(contentSize, kMinStreamSize);
    const quint64 streamSectors = (streamSize + kSectorSize - 1) / kSectorSize;
    // The table covers every sector, its own and its extensions' included.
    quint64 fat = 1, difat = 0;
    for (;;) {
        const quint64 total = streamSectors + fat + difat + 1;
        const quint64 needFat = (total + kEntriesPerSector - 1) / kEntriesPerSector;
        const quint64 needDifat =
            needFat > kHeaderDifatEntries
                ? (needFat - kHeaderDifatEntries + kEntriesPerSector - 2) / (kEntriesPerSector - 1)
                : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    const quint64 fatStart = streamSectors;
    const quint64 difatStart = fatStart + fat;
    const quint64 dirSector = difatStart + difat;
    if (dirSector >= kDifSect || streamSize > 0xFFFFFFFFull)
        throw Exception(QStringLiteral("The result is too large for an Excel 97-2003 workbook"));

    // Header.
    const qint64 begin = out.Position();
    static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0',
                                      '\xA1', '\xB1', '\x1A', '\xE1'};
    out.Write(QByteArrayView(signature, 8));
    out.WriteZeros(16); // class id
    out.WriteU16(0x003E);
    out.WriteU16(0x0003);
    out.WriteU16(0xFFFE);
    out.WriteU16(9); // 512-byte sectors
    out.WriteU16(6); // 64-byte small sectors
    out.WriteZeros(6);
    out.WriteU32(0); // directory sectors (always 0 in version 3)
    out.WriteU32(static_cast<quint32>(fat));
    out.WriteU32(static_cast<quint32>(dirSector));
    out.WriteU32(0);
    out.WriteU32(static_cast<quint32>(kMinStreamSize));
    out.WriteU32(kEndOfChain); // no small-sector table
    out.WriteU32(0);
    out.WriteU32(difat ? static_cast<quint32>(difatStart) : kEndOfChain);
    out.WriteU32(static_cast<quint32>(difat));
    for (int i = 0; i < kHeaderDifatEntries; ++i)
        out.WriteU32(quint64(i) < fat ? static_cast<quint32>(fatStart + i) : kFreeSect);

    // The stream.
    const qint64 contentBegin = out.Position();
    writeContent(out);
    const quint64 written = static_cast<quint64>(out.Position() - contentBegin);
    if (written != contentSize)
        throw Exception(QStringLiteral("The workbook stream came out at %1 bytes instead of %2")
                            .arg(written)
                            .arg(contentSize));
    out.WriteZeros(static_cast<qsizetype>(streamSectors * kSectorSize - contentSize));

    // The allocation table.
    for (quint64 i = 0; i < fat * kEntriesPerSector; ++i) {
        quint32 v = kFreeSect;
        if (i < streamSectors)
            v = i + 1 == streamSectors ? kEndOfChain : static_cast<quint32>(i + 1);
        else if (i < difatStart)
            v = kFatSect;
        else if (i < dirSector)
            v = kDifSect;
        else if (i == dirSector)
            v = kEndOfChain;
        out.WriteU32(v);
    }
    // Its extension: the table sectors past the header's 109.
    for (quint64 d = 0; d < difat; ++d) {
        for (quint32 k = 0; k < kEntriesPerSector - 1; ++k) {
            const quint64 index = kHeaderDifatEntries + d * (kEntriesPerSector - 1) + k;
            out.WriteU32(index < fat ? static_cast<quint32>(fatStart + index) : kFreeSect);
        }
        out.WriteU32(d + 1 < difat ? static_cast<quint32>(difatStart + d + 1) : kEndOfChain);
    }

    // The directory: the root, the stream and two unused entries.
    WriteDirectoryEntry(out, QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    WriteDirectoryEntry(out, streamName, 2, kNoStream, 0, streamSize);
    WriteDirectoryEntry(out, QString(), 0, kNoStream, 0, 0);
    WriteDirectoryEntry(out, QString(), 0, kNoStream, 0, 0);
    Q_ASSERT(static_cast<quint64>(out.Position() - begin) == (dirSector + 2) * kSectorSize);
}

} // namespace tessaly
