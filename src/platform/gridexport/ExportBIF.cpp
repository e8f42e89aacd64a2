#include "platform/gridexport/ExportBIF.h"

#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace tessaly {

namespace {

enum : quint8 { kRowMark = 1, kEndMark = 0 };

void WriteText(TWriteStream& stream, QByteArrayView bytes) {
    stream.WriteU32(static_cast<quint32>(bytes.size()));
    stream.Write(bytes);
}

} // namespace

void TGridExportBIF::WriteTitles(TWriteStream& stream) {
    stream.Write(QByteArrayView(kMagic, sizeof kMagic));
    stream.WriteU16(kVersion);
    stream.WriteU16(0);
    stream.WriteU32(static_cast<quint32>(Columns().size()));
    for (const TExportColumn& column : Columns()) {
        const TColumnInfo& info = Storage().Column(column.Field);
        WriteText(stream, column.Title.toUtf8());
        stream.WriteU8(static_cast<quint8>(info.DataType));
        stream.WriteU8(info.Required ? 1 : 0);
        stream.WriteU32(static_cast<quint32>(info.Size));
        stream.WriteU32(static_cast<quint32>(info.Precision));
        stream.WriteU32(static_cast<quint32>(info.Scale));
    }
    nulls_.resize((Columns().size() + 7) / 8);
}

void TGridExportBIF::WriteRow(TWriteStream& stream, qint64 row) {
    const TResultStorage& s = Storage();
    nulls_.fill(0);
    for (int c = 0; c < Columns().size(); ++c)
        if (s.IsNull(row, Columns()[c].Field))
            nulls_[c >> 3] = static_cast<char>(nulls_[c >> 3] | (1 << (c & 7)));
    stream.WriteU8(kRowMark);
    stream.Write(nulls_);
    for (int c = 0; c < Columns().size(); ++c) {
        const int f = Columns()[c].Field;
        if (s.IsNull(row, f))
            continue;
        switch (s.Kind(f)) {
        case TStorageKind::Int64:
        case TStorageKind::Date:
        case TStorageKind::Time:
        case TStorageKind::DateTime:
            stream.WriteI64(s.Int(row, f));
            break;
        case TStorageKind::Double:
            stream.WriteDouble(s.Float(row, f));
            break;
        case TStorageKind::Bool:
            stream.WriteU8(s.Bool(row, f) ? 1 : 0);
            break;
        case TStorageKind::Text:
        case TStorageKind::Bytes:
            WriteText(stream, s.Bytes(row, f));
            break;
        }
    }
    ++rows_;
}

void TGridExportBIF::WriteEpilogue(TWriteStream& stream) {
    stream.WriteU8(kEndMark);
    stream.WriteU64(static_cast<quint64>(rows_));
}

// --- reading ---

namespace {

class TByteReader {
public:
    explicit TByteReader(QIODevice& device) : device_(device) {}

    void Read(char* out, qint64 n) {
        while (n > 0) {
            if (pos_ == buffer_.size()) {
                // No bigger buffer than what is left of a small file.
                constexpr qint64 kBlock = 256 * 1024;
                const qint64 available = device_.bytesAvailable();
                buffer_ = device_.read(available > 0 ? qMin(available, kBlock) : kBlock);
                pos_ = 0;
                if (buffer_.isEmpty())
                    throw Exception(QStringLiteral("The BIF file is cut off"));
            }
            const qint64 take = qMin<qint64>(n, buffer_.size() - pos_);
            std::memcpy(out, buffer_.constData() + pos_, static_cast<std::size_t>(take));
            pos_ += take;
            out += take;
            n -= take;
        }
    }
    quint8 U8() {
        char c;
        Read(&c, 1);
        return static_cast<quint8>(c);
    }
    quint32 U32() {
        unsigned char b[4];
        Read(reinterpret_cast<char*>(b), 4);
        return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    }
    quint16 U16() {
        unsigned char b[2];
        Read(reinterpret_cast<char*>(b), 2);
        return static_cast<quint16>(b[0] | b[1] << 8);
    }
    quint64 U64() {
        const quint64 lo = U32();
        return lo | quint64(U32()) << 32;
    }
    // The length is only the file's claim: memory grows with the bytes that
    // are really there, so a damaged length ends in "cut off" instead of
    // allocating up to 4 GB first.
    QByteArray Bytes() {
        constexpr qint64 kChunk = 64 * 1024;
        qint64 left = U32();
        QByteArray out;
        while (left > 0) {
            const qint64 take = qMin(left, kChunk);
            const qsizetype at = out.size();
            out.resize(at + take);
            Read(out.data() + at, take);
            left -= take;
        }
        return out;
    }
    bool AtEnd() const { return pos_ == buffer_.size() && device_.atEnd(); }

private:
    QIODevice& device_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
};

} // namespace

TResultStorage TBIFReader::Read(QIODevice& device) {
    TByteReader in(device);
    char magic[sizeof TGridExportBIF::kMagic];
    try {
        in.Read(magic, sizeof magic);
    } catch (const Exception&) {
        throw Exception(QStringLiteral("Not a BIF file"));
    }
    if (std::memcmp(magic, TGridExportBIF::kMagic, sizeof magic) != 0)
        throw Exception(QStringLiteral("Not a BIF file"));
    const quint16 version = in.U16();
    if (version != TGridExportBIF::kVersion)
        throw Exception(QStringLiteral("BIF version %1 is not supported").arg(version));
    in.U16();
    const quint32 count = in.U32();
    QList<TColumnInfo> columns;
    for (quint32 i = 0; i < count; ++i) {
        TColumnInfo info;
        info.Name = QString::fromUtf8(in.Bytes());
        const quint8 type = in.U8();
        if (type >= kFieldTypeCount)
            throw Exception(QStringLiteral("The BIF file has an unknown column type %1").arg(type));
        info.DataType = static_cast<TFieldType>(type);
        info.Required = in.U8() != 0;
        info.Size = static_cast<int>(in.U32());
        info.Precision = static_cast<int>(in.U32());
        info.Scale = static_cast<int>(in.U32());
        columns.append(info);
    }
    TResultStorage storage;
    storage.Reset(columns);
    const int n = storage.ColumnCount();
    QByteArray nulls((n + 7) / 8, '\0');
    for (;;) {
        const quint8 mark = in.U8();
        if (mark == kEndMark)
            break;
        if (mark != kRowMark)
            throw Exception(QStringLiteral("The BIF file is damaged"));
        in.Read(nulls.data(), nulls.size());
        for (int c = 0; c < n; ++c) {
            if ((static_cast<quint8>(nulls[c >> 3]) >> (c & 7)) & 1) {
                storage.AppendNull(c);
                continue;
            }
            switch (storage.Kind(c)) {
            case TStorageKind::Int64:
            case TStorageKind::Date:
            case TStorageKind::Time:
            case TStorageKind::DateTime:
                storage.AppendInt(c, static_cast<qint64>(in.U64()));
                break;
            case TStorageKind::Double: {
                const quint64 bits = in.U64();
                double v;
                std::memcpy(&v, &bits, sizeof v);
                storage.AppendDouble(c, v);
                break;
            }
            case TStorageKind::Bool:
                storage.AppendBool(c, in.U8() != 0);
                break;
            case TStorageKind::Text:
            case TStorageKind::Bytes: {
                const QByteArray bytes = in.Bytes();
                storage.AppendText(c, bytes.constData(), static_cast<std::size_t>(bytes.size()));
                break;
            }
            }
        }
        storage.FinishRow();
    }
    if (in.U64() != static_cast<quint64>(storage.RowCount()))
        throw Exception(QStringLiteral("The BIF file is damaged: its row count does not match"));
    return storage;
}

TResultStorage TBIFReader::ReadFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QFileInfo(fileName).absoluteFilePath(), file.errorString()));
    return Read(file);
}

} // namespace tessaly
