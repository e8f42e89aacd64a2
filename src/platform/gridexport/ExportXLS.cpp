#include "platform/gridexport/ExportXLS.h"

#include "platform/data/DataSet.h"
#include "platform/gridexport/ExportCompoundFile.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"

#include <QDate>
#include <QIODevice>
#include <QTemporaryFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace tessaly {

namespace {

enum : quint16 {
    rtBOF = 0x0809,
    rtEOF = 0x000A,
    rtCodePage = 0x0042,
    rtWindow1 = 0x003D,
    rtFont = 0x0031,
    rtFormat = 0x041E,
    rtXF = 0x00E0,
    rtStyle = 0x0293,
    rtBoundSheet = 0x0085,
    rtSST = 0x00FC,
    rtContinue = 0x003C,
    rtIndex = 0x020B,
    rtDimensions = 0x0200,
    rtWindow2 = 0x023E,
    rtLabelSST = 0x00FD,
    rtNumber = 0x0203,
    rtBoolErr = 0x0205,
};

constexpr int kMaxRecordData = 8224;

// Cell formats past the fifteen style formats and the default cell format.
enum : quint16 { xfDefault = 15, xfTitle = 16, xfDate = 17, xfDateTime = 18, xfTime = 19 };
enum : quint16 { fmtDate = 164, fmtDateTime = 165, fmtTime = 166 };

// Day 0 of the workbook's date numbers; correct from 1 March 1900 on.
const qint64 kSerialBase = QDate(1899, 12, 30).toJulianDay();
const qint64 kFirstSafeDay = QDate(1900, 3, 1).toJulianDay();
constexpr double kUsecsPerDay = 86400000000.0;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

class TRecord {
public:
    explicit TRecord(quint16 type) : type_(type) {}
    TRecord& U8(quint8 v) {
        data_.append(static_cast<char>(v));
        return *this;
    }
    TRecord& U16(quint16 v) { return U8(v & 0xFF).U8(v >> 8); }
    TRecord& U32(quint32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    TRecord& Bytes(QByteArrayView b) {
        data_.append(b);
        return *this;
    }
    // A string with a 1-byte (short) or 2-byte length, in UTF-16.
    TRecord& Text(const QString& s, bool shortLength) {
        if (shortLength)
            U8(static_cast<quint8>(s.size()));
        else
            U16(static_cast<quint16>(s.size()));
        U8(1);
        for (QChar c : s)
            U16(c.unicode());
        return *this;
    }
    QByteArray Bytes() const {
        QByteArray out;
        out.append(static_cast<char>(type_ & 0xFF)).append(static_cast<char>(type_ >> 8));
        out.append(static_cast<char>(data_.size() & 0xFF))
            .append(static_cast<char>(data_.size() >> 8));
        out.append(data_);
        return out;
    }

private:
    quint16 type_;
    QByteArray data_;
};

QByteArray BOF(quint16 kind) {
    return TRecord(rtBOF).U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(6).Bytes();
}

QByteArray XF(quint16 font, quint16 format, bool style, quint8 used) {
    TRecord r(rtXF);
    r.U16(font).U16(format);
    r.U16(style ? 0xFFF5 : 0x0001); // locked; a style's parent is 0xFFF, a cell's is style 0
    r.U8(0x20).U8(0).U8(0).U8(used);
    r.U32(0).U32(0);
    r.U16(0x20C0); // pattern colours: automatic
    return r.Bytes();
}

QByteArray Font(bool bold) {
    return TRecord(rtFont)
        .U16(200)
        .U16(0)
        .U16(0x7FFF)
        .U16(bold ? 700 : 400)
        .U16(0)
        .U8(0)
        .U8(0)
        .U8(0)
        .U8(0)
        .Text(QStringLiteral("Arial"), true)
        .Bytes();
}

void WriteRecordHeader(TWriteStream& s, quint16 type, quint16 length) {
    s.WriteU16(type);
    s.WriteU16(length);
}

void WriteNumber(TWriteStream& s, quint16 row, quint16 col, quint16 xf, double v) {
    WriteRecordHeader(s, rtNumber, 14);
    s.WriteU16(row);
    s.WriteU16(col);
    s.WriteU16(xf);
    s.WriteDouble(v);
}

// Up to 15 significant digits survive the trip through a double.
bool FitsDouble(QByteArrayView decimal, double& value) {
    int significant = 0;
    bool leading = true;
    int trailingZeros = 0;
    bool afterPoint = false;
    for (char ch : decimal) {
        if (ch == '.') {
            afterPoint = true;
            continue;
        }
        if (ch == '-' || ch == '+')
            continue;
        if (ch < '0' || ch > '9')
            return false;
        if (leading && ch == '0')
            continue;
        leading = false;
        ++significant;
        trailingZeros = ch == '0' ? trailingZeros + 1 : 0;
    }
    if (afterPoint)
        significant -= trailingZeros;
    if (significant > 15)
        return false;
    const char* begin = decimal.data();
    if (!decimal.isEmpty() && *begin == '+')
        ++begin;
    const auto [end, ec] = std::from_chars(begin, decimal.data() + decimal.size(), value);
    return ec == std::errc() && end == decimal.data() + decimal.size();
}

// A cell holds at most 32,767 UTF-16 units; a cut never leaves half a
// character behind.
QString Truncated(const QString& s) {
    qsizetype n = qMin<qsizetype>(s.size(), TGridExportXLS::kMaxTextLength);
    if (n < s.size() && n > 0 && s[n - 1].isHighSurrogate())
        --n;
    return s.left(n);
}

// Splits the shared strings over records of at most 8,224 bytes: a string's
// header never splits, and a string continued in the next record starts it
// with its encoding byte again.
class TSSTRecords {
public:
    TSSTRecords(TWriteStream& out, quint32 total, quint32 unique) : out_(out) {
        Append32(total);
        Append32(unique);
    }
    // ASCII text goes in as it is, one byte a character.
    void Add(QByteArrayView utf8) {
        if (std::all_of(utf8.begin(), utf8.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }) &&
            utf8.size() <= TGridExportXLS::kMaxTextLength) {
            if (Room() < 4)
                Flush();
            Append16(static_cast<quint16>(utf8.size()));
            record_.append('\0');
            qsizetype i = 0;
            while (i < utf8.size()) {
                if (Room() == 0) {
                    Flush();
                    record_.append('\0');
                    continue;
                }
                const qsizetype take = qMin<qsizetype>(Room(), utf8.size() - i);
                record_.append(utf8.data() + i, take);
                i += take;
            }
            return;
        }
        Add(Truncated(QString::fromUtf8(utf8.data(), utf8.size())));
    }
    void Add(const QString& s) {
        const bool wide =
            std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0xFF; });
        const int unit = wide ? 2 : 1;
        const int first = s.isEmpty() ? 0 : s[0].isHighSurrogate() ? 2 : 1;
        if (Room() < 3 + first * unit)
            Flush();
        Append16(static_cast<quint16>(s.size()));
        record_.append(static_cast<char>(wide ? 1 : 0));
        qsizetype i = 0;
        while (i < s.size()) {
            const qsizetype fit = Room() / unit;
            if (fit == 0) {
                Flush();
                record_.append(static_cast<char>(wide ? 1 : 0));
                continue;
            }
            qsizetype take = qMin(fit, s.size() - i);
            // A character of two UTF-16 units never straddles two records:
            // readers decode each record's part on its own.
            if (take < s.size() - i && s[i + take - 1].isHighSurrogate()) {
                if (--take == 0) {
                    Flush();
                    record_.append(static_cast<char>(wide ? 1 : 0));
                    continue;
                }
            }
            for (qsizetype k = i; k < i + take; ++k) {
                const char16_t u = s[k].unicode();
                record_.append(static_cast<char>(u & 0xFF));
                if (wide)
                    record_.append(static_cast<char>(u >> 8));
            }
            i += take;
        }
    }
    void Finish() { Flush(); }

private:
    int Room() const { return kMaxRecordData - static_cast<int>(record_.size()); }
    void Append16(quint16 v) {
        record_.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8));
    }
    void Append32(quint32 v) {
        Append16(v & 0xFFFF);
        Append16(v >> 16);
    }
    void Flush() {
        WriteRecordHeader(out_, type_, static_cast<quint16>(record_.size()));
        out_.Write(record_);
        record_.resize(0);
        type_ = rtContinue;
    }

    TWriteStream& out_;
    QByteArray record_;
    quint16 type_ = rtSST;
};

class TNullDevice : public QIODevice {
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override { return len; }
};

QString SheetName(qint64 index) {
    return QStringLiteral("Sheet%1").arg(index + 1);
}

} // namespace

void TGridExportXLS::CheckFits() const {
    if (Columns().size() > kMaxColumns)
        throw Exception(QStringLiteral("An Excel 97-2003 workbook holds at most %1 columns; the "
                                       "result has %2")
                            .arg(kMaxColumns)
                            .arg(Columns().size()));
}

void TGridExportXLS::WriteTitles(TWriteStream& stream) {
    // The titles are the first strings of the table; every sheet uses them.
    for (int c = 0; c < Columns().size(); ++c)
        WriteLabelSST(stream, 0, static_cast<quint16>(c), xfTitle, static_cast<quint32>(c));
    sheetRow_ = 1;
}

void TGridExportXLS::WriteLabelSST(TWriteStream& s, quint16 row, quint16 col, quint16 xf,
                                   quint32 index) {
    ++sstTotal_;
    WriteRecordHeader(s, rtLabelSST, 10);
    s.WriteU16(row);
    s.WriteU16(col);
    s.WriteU16(xf);
    s.WriteU32(index);
}

void TGridExportXLS::WriteRow(TWriteStream& stream, qint64 row) {
    WriteCells(stream, sheetRow_++, row);
}

TGridExportXLS::TCell TGridExportXLS::Classify(qint64 row, int column) const {
    const TResultStorage& st = Storage();
    const int f = Columns()[column].Field;
    TCell cell;
    if (st.IsNull(row, f))
        return cell;
    cell.Kind = TCell::Number;
    cell.XF = xfDefault;
    switch (st.Kind(f)) {
    case TStorageKind::Int64: {
        const qint64 v = st.Int(row, f);
        cell.Value = static_cast<double>(v);
        // Past 2^53 a double no longer holds every integer.
        if (v < -(qint64(1) << 53) || v > (qint64(1) << 53))
            cell.Kind = TCell::String;
        break;
    }
    case TStorageKind::Double:
        cell.Value = st.Float(row, f);
        if (!std::isfinite(cell.Value))
            cell.Kind = TCell::String;
        break;
    case TStorageKind::Bool:
        cell.Kind = TCell::Boolean;
        cell.Value = st.Bool(row, f) ? 1 : 0;
        break;
    case TStorageKind::Date: {
        const qint64 day = st.Int(row, f);
        cell.Value = static_cast<double>(day - kSerialBase);
        cell.XF = xfDate;
        if (day < kFirstSafeDay)
            cell.Kind = TCell::String;
        break;
    }
    case TStorageKind::Time:
        cell.Value = static_cast<double>(st.Int(row, f)) / kUsecsPerDay;
        cell.XF = xfTime;
        break;
    case TStorageKind::DateTime:
        cell.Value = static_cast<double>(kEpochJulianDay - kSerialBase) +
                     static_cast<double>(st.Int(row, f)) / kUsecsPerDay;
        cell.XF = xfDateTime;
        if (cell.Value < static_cast<double>(kFirstSafeDay - kSerialBase))
            cell.Kind = TCell::String;
        break;
    case TStorageKind::Text: {
        const TFieldType type = st.Column(f).DataType;
        if (!((type == ftBCD || type == ftFMTBcd) && FitsDouble(st.Bytes(row, f), cell.Value)))
            cell.Kind = TCell::String;
        break;
    }
    case TStorageKind::Bytes:
        cell.Kind = TCell::String;
        break;
    }
    if (cell.Kind == TCell::String)
        cell.XF = xfDefault;
    return cell;
}

void TGridExportXLS::WriteCells(TWriteStream& s, quint16 sheetRow, qint64 row) {
    for (int c = 0; c < Columns().size(); ++c) {
        const TCell cell = Classify(row, c);
        const quint16 col = static_cast<quint16>(c);
        switch (cell.Kind) {
        case TCell::None:
            break;
        case TCell::Number:
            WriteNumber(s, sheetRow, col, cell.XF, cell.Value);
            break;
        case TCell::Boolean:
            WriteRecordHeader(s, rtBoolErr, 8);
            s.WriteU16(sheetRow);
            s.WriteU16(col);
            s.WriteU16(xfDefault);
            s.WriteU8(cell.Value != 0 ? 1 : 0);
            s.WriteU8(0);
            break;
        case TCell::String:
            WriteLabelSST(s, sheetRow, col, xfDefault, sstUnique_++);
            break;
        }
    }
}

QByteArray TGridExportXLS::GlobalsHead() const {
    QByteArray g = BOF(0x0005);
    g += TRecord(rtCodePage).U16(1200).Bytes();
    g += TRecord(rtWindow1)
             .U16(0)
             .U16(0)
             .U16(0x4000)
             .U16(0x2000)
             .U16(0x0038)
             .U16(0)
             .U16(0)
             .U16(1)
             .U16(0x0258)
             .Bytes();
    for (int i = 0; i < 4; ++i)
        g += Font(false);
    g += Font(true); // font index 5: there is no font 4
    g += TRecord(rtFormat).U16(fmtDate).Text(QStringLiteral("YYYY-MM-DD"), false).Bytes();
    g += TRecord(rtFormat)
             .U16(fmtDateTime)
             .Text(QStringLiteral("YYYY-MM-DD HH:MM:SS"), false)
             .Bytes();
    g += TRecord(rtFormat).U16(fmtTime).Text(QStringLiteral("HH:MM:SS"), false).Bytes();
    g += XF(0, 0, true, 0);
    for (int i = 1; i < 15; ++i)
        g += XF(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4);
    g += XF(0, 0, false, 0);              // 15: default cell
    g += XF(5, 0, false, 0x08);           // 16: title, bold
    g += XF(0, fmtDate, false, 0x04);     // 17: date
    g += XF(0, fmtDateTime, false, 0x04); // 18: date and time
    g += XF(0, fmtTime, false, 0x04);     // 19: time
    g += TRecord(rtStyle).U16(0x8000).U8(0).U8(0xFF).Bytes();
    return g;
}

void TGridExportXLS::WriteSharedStrings(TWriteStream& stream) const {
    TSSTRecords records(stream, sstTotal_, sstUnique_);
    for (const TExportColumn& column : Columns())
        records.Add(Truncated(column.Title));
    const TResultStorage& st = Storage();
    const qint64 rows = RowCount();
    for (qint64 r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns().size(); ++c) {
            if (Classify(r, c).Kind != TCell::String)
                continue;
            const int f = Columns()[c].Field;
            if (st.Kind(f) == TStorageKind::Text)
                records.Add(st.Bytes(r, f));
            else
                records.Add(CellText(r, c));
        }
    }
    records.Finish();
}

void TGridExportXLS::Write(TWriteStream& out) {
    CheckFits();
    const qint64 rows = RowCount();
    const qint64 dataRowsPerSheet = kRowsPerSheet - 1;
    const qint64 sheets = qMax<qint64>(1, (rows + dataRowsPerSheet - 1) / dataRowsPerSheet);
    const int columns = static_cast<int>(Columns().size());
    sstTotal_ = 0;
    sstUnique_ = static_cast<quint32>(columns);

    QTemporaryFile spool;
    if (!spool.open())
        throw Exception(
            QStringLiteral("Cannot create a temporary file: %1").arg(spool.errorString()));
    std::vector<quint64> sheetSizes;
    {
        TWriteStream s(spool);
        for (qint64 k = 0; k < sheets; ++k) {
            const qint64 begin = s.Position();
            const qint64 first = k * dataRowsPerSheet;
            const qint64 count = qMin(dataRowsPerSheet, rows - first);
            s.Write(BOF(0x0010));
            s.Write(
                TRecord(rtIndex).U32(0).U32(0).U32(static_cast<quint32>(count + 1)).U32(0).Bytes());
            s.Write(TRecord(rtDimensions)
                        .U32(0)
                        .U32(static_cast<quint32>(count + 1))
                        .U16(0)
                        .U16(static_cast<quint16>(columns))
                        .U16(0)
                        .Bytes());
            s.Write(TRecord(rtWindow2)
                        .U16(k == 0 ? 0x06B6 : 0x00B6)
                        .U16(0)
                        .U16(0)
                        .U16(0x40)
                        .U16(0)
                        .U16(0)
                        .U16(0)
                        .U32(0)
                        .Bytes());
            WriteTitles(s);
            for (qint64 r = first; r < first + count; ++r)
                WriteRow(s, r);
            s.Write(TRecord(rtEOF).Bytes());
            sheetSizes.push_back(static_cast<quint64>(s.Position() - begin));
        }
        s.Flush();
    }

    const QByteArray head = GlobalsHead();
    quint64 boundSheets = 0;
    for (qint64 k = 0; k < sheets; ++k)
        boundSheets += 4 + 8 + 2 * static_cast<quint64>(SheetName(k).size());
    TNullDevice null;
    null.open(QIODevice::WriteOnly);
    quint64 sstSize = 0;
    {
        TWriteStream counter(null);
        WriteSharedStrings(counter);
        sstSize = static_cast<quint64>(counter.Position());
    }
    const quint64 globals = static_cast<quint64>(head.size()) + boundSheets + sstSize + 4;
    quint64 total = globals;
    for (quint64 size : sheetSizes)
        total += size;
    if (total > 0xFFFFFFFFull)
        throw Exception(QStringLiteral("The result is too large for an Excel 97-2003 workbook"));

    TCompoundFileWriter::Write(out, QStringLiteral("Workbook"), total, [&](TWriteStream& w) {
        w.Write(head);
        quint64 offset = globals;
        for (qint64 k = 0; k < sheets; ++k) {
            w.Write(TRecord(rtBoundSheet)
                        .U32(static_cast<quint32>(offset))
                        .U16(0)
                        .Text(SheetName(k), true)
                        .Bytes());
            offset += sheetSizes[static_cast<std::size_t>(k)];
        }
        WriteSharedStrings(w);
        w.Write(TRecord(rtEOF).Bytes());
        spool.seek(0);
        for (;;) {
            const QByteArray chunk = spool.read(256 * 1024);
            if (chunk.isEmpty())
                break;
            w.Write(chunk);
        }
    });
}

} // namespace tessaly
