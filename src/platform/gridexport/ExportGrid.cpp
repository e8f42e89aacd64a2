#include "platform/gridexport/ExportGrid.h"

#include "platform/data/DataSet.h"
#include "platform/gridexport/ExportBIF.h"
#include "platform/gridexport/ExportCSV.h"
#include "platform/gridexport/ExportHTML.h"
#include "platform/gridexport/ExportRTF.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/ExportText.h"
#include "platform/gridexport/ExportXLS.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessaly {

QList<TExportColumn> AllExportColumns(const TDataSet& dataSet) {
    return AllExportColumns(dataSet.Storage());
}

QList<TExportColumn> AllExportColumns(const TResultStorage& storage) {
    QList<TExportColumn> columns;
    for (int i = 0; i < storage.ColumnCount(); ++i)
        columns.append({i, storage.Column(i).Name});
    return columns;
}

TGridExport::TGridExport(const TDataSet& dataSet, QList<TExportColumn> columns)
    : dataSet_(&dataSet), storage_(&dataSet.Storage()), columns_(std::move(columns)) {}

TGridExport::TGridExport(const TResultStorage& storage, QList<TExportColumn> columns)
    : dataSet_(nullptr), storage_(&storage), columns_(std::move(columns)) {}

TGridExport::~TGridExport() = default;

qint64 TGridExport::RowCount() const {
    return dataSet_ ? dataSet_->RecordCount() : storage_->RowCount();
}

void TGridExport::Write(TWriteStream& stream) {
    Begin(stream);
    WriteRows(stream, 0, RowCount());
    End(stream);
}

void TGridExport::Begin(TWriteStream& stream) {
    WritePrologue(stream);
    WriteTitles(stream);
}

void TGridExport::WriteRows(TWriteStream& stream, qint64 from, qint64 to) {
    PrepareRows();
    for (qint64 r = from; r < to; ++r)
        WriteRow(stream, r);
}

void TGridExport::End(TWriteStream& stream) {
    WriteEpilogue(stream);
}

QString TGridExport::CellText(qint64 row, int column) const {
    const int field = columns_[column].Field;
    const TResultStorage& s = *storage_;
    if (s.IsNull(row, field))
        return {};
    if (s.Kind(field) == TStorageKind::Bytes)
        return QStringLiteral("0x") +
               QString::fromLatin1(s.Bytes(row, field).toByteArray().toHex());
    return s.Text(row, field);
}

namespace {

constexpr qint64 kUsecsPerDay = 86400000000LL;
// Julian days of 1970-01-01 and of the first and last day of the years 1 to 9999.
constexpr qint64 kEpochJulianDay = 2440588;
constexpr qint64 kFirstJulianDay = 1721426;
constexpr qint64 kLastJulianDay = 5373484;

constexpr char kTwoDigits[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                              "34353637383940414243444546474849505152535455565758596061626364656667"
                              "6869707172737475767778798081828384858687888990919293949596979899";

char* PutTwoDigits(char* p, qint64 v) {
    std::memcpy(p, kTwoDigits + 2 * v, 2);
    return p + 2;
}

char* PutDigits(char* p, qint64 v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

// "YYYY-MM-DD" (10 bytes) for the years 1 to 9999; nullptr for the rest.
char* PutDate(char* p, qint64 julianDay) {
    if (julianDay < kFirstJulianDay || julianDay > kLastJulianDay)
        return nullptr;
    // The proleptic Gregorian date of a day count, in 400-year eras whose
    // years start on March 1st, so the leap day comes last.
    const qint64 z = julianDay - kEpochJulianDay + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 dayOfEra = z - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const qint64 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2);
    p = PutTwoDigits(p, year / 100);
    p = PutTwoDigits(p, year % 100);
    *p++ = '-';
    p = PutTwoDigits(p, month);
    *p++ = '-';
    return PutTwoDigits(p, day);
}

// "HH:MM:SS", then ".mmm" or ".uuuuuu" when there is a part of a second
// (15 bytes at most). The end of the day, which PostgreSQL keeps as a time
// of its own, is "24:00:00".
char* PutTime(char* p, qint64 usecs) {
    const qint64 s = usecs / 1000000;
    const qint64 part = usecs % 1000000;
    p = PutTwoDigits(p, s / 3600);
    *p++ = ':';
    p = PutTwoDigits(p, s / 60 % 60);
    *p++ = ':';
    p = PutTwoDigits(p, s % 60);
    if (part != 0) {
        *p++ = '.';
        p = part % 1000 == 0 ? PutDigits(p, part / 1000, 3) : PutDigits(p, part, 6);
    }
    return p;
}

// The C "%.15g" of a double where that reads back as the same double, else
// the shortest text that does (32 bytes at most).
char* PutDouble(char* p, double v) {
    // Where the shortest text that reads back exactly has at most 15 digits,
    // those are the digits of rounding to 15 as well: a normal double lies
    // closer to it than half a unit of the 15th digit. It is much cheaper to
    // find, and only its layout needs redoing. Subnormal doubles have fewer
    // digits of their own, so they take the long way.
    if (std::isfinite(v) && (v == 0 || std::fabs(v) >= std::numeric_limits<double>::min())) {
        char sci[32];
        const char* const end =
            std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
        // [-]D[.DDD]e(+|-)XX
        const char* s = sci[0] == '-' ? sci + 1 : sci;
        const char* e = s + 1;
        while (*e != 'e')
            ++e;
        const char* fraction = s + 1 < e ? s + 2 : e;
        const int digits = 1 + static_cast<int>(e - fraction);
        if (digits <= 15) {
            int exponent = 0;
            for (const char* x = e + 2; x < end; ++x)
                exponent = exponent * 10 + (*x - '0');
            if (e[1] == '-')
                exponent = -exponent;
            if (exponent < -4 || exponent >= 15) {
                std::memcpy(p, sci, static_cast<std::size_t>(end - sci));
                return p + (end - sci);
            }
            if (s != sci)
                *p++ = '-';
            auto digit = [&](int i) { return i == 0 ? *s : i < digits ? fraction[i - 1] : '0'; };
            if (exponent >= 0) {
                for (int i = 0; i <= exponent; ++i)
                    *p++ = digit(i);
                if (digits > exponent + 1) {
                    *p++ = '.';
                    for (int i = exponent + 1; i < digits; ++i)
                        *p++ = digit(i);
                }
            } else {
                *p++ = '0';
                *p++ = '.';
                for (int i = -1; i > exponent; --i)
                    *p++ = '0';
                for (int i = 0; i < digits; ++i)
                    *p++ = digit(i);
            }
            return p;
        }
    }
    char* end = std::to_chars(p, p + 32, v, std::chars_format::general, 15).ptr;
    // A file must read back as the numbers it was made from: where 15 digits
    // name another double (0.30000000000000004, subnormals, or past the
    // largest double, which readers would take for infinity) the shortest
    // text that reads back exactly is written instead.
    // It keeps the "%g" layout, with as many digits as the shortest form has.
    auto readsBack = [&v, p](const char* e) {
        double back = 0;
        return std::from_chars(p, e, back).ec == std::errc() &&
               std::memcmp(&back, &v, sizeof v) == 0;
    };
    if (std::isfinite(v) && !readsBack(end)) {
        char sci[32];
        const char* const sciEnd =
            std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
        int digits = 0;
        for (const char* d = sci; d < sciEnd && *d != 'e'; ++d)
            digits += *d >= '0' && *d <= '9';
        end = std::to_chars(p, p + 32, v, std::chars_format::general, digits).ptr;
        if (!readsBack(end))
            end = std::to_chars(p, p + 32, v, std::chars_format::general).ptr;
    }
    return end;
}

// Whether a float cell is written as the storage gives its text. A normal
// double whose shortest exact text has at most 15 digits is, in either way;
// the rest (ties at the 15th digit, subnormals, the largest doubles) are
// rounded by rules of their own, so the two texts are compared.
bool DoubleKeepsText(const TResultStorage& s, qint64 row, int field) {
    const double v = s.StoredDouble(row, field);
    if (!std::isfinite(v))
        return true; // written through the storage's text already
    if (v == 0 || std::fabs(v) >= std::numeric_limits<double>::min()) {
        char shortest[32];
        const char* const end =
            std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific)
                .ptr;
        int digits = 0;
        for (const char* p = shortest; p < end && *p != 'e'; ++p)
            digits += *p >= '0' && *p <= '9';
        if (digits <= 15)
            return true;
    }
    char written[32];
    const char* const end = PutDouble(written, v);
    return s.Text(row, field).toUtf8() == QByteArrayView(written, end - written);
}

} // namespace

bool TGridExport::KeepsTextWhenRetyped(qint64 from, qint64 to) const {
    const TResultStorage& s = *storage_;
    if (!s.NumbersMayTurnToText())
        return true;
    for (const TExportColumn& column : columns_) {
        const int field = column.Field;
        if (s.Kind(field) == TStorageKind::Double) {
            for (qint64 r = from; r < to; ++r)
                if (!s.IsNull(r, field) && !DoubleKeepsText(s, r, field))
                    return false;
        }
    }
    return true;
}

void TGridExport::AppendDouble(QByteArray& out, double v) {
    char buf[32];
    out.append(buf, PutDouble(buf, v) - buf);
}

// The same texts as CellText, without going through QString for the common
// kinds.
QByteArrayView TGridExport::CellUtf8(qint64 row, int column, TCellBuffer& buffer) const {
    const int field = columns_[column].Field;
    const TResultStorage& s = *storage_;
    if (s.IsNull(row, field))
        return {};
    char* const p = buffer.Fixed;
    char* end = nullptr;
    switch (s.Kind(field)) {
    case TStorageKind::Text:
        return s.Bytes(row, field);
    case TStorageKind::Int64:
        end = std::to_chars(p, p + sizeof buffer.Fixed, s.StoredInt(row, field)).ptr;
        break;
    case TStorageKind::Double: {
        const double v = s.StoredDouble(row, field);
        if (std::isfinite(v))
            end = PutDouble(p, v);
        break;
    }
    case TStorageKind::Bool:
        return s.StoredBool(row, field) ? QByteArrayView("True") : QByteArrayView("False");
    case TStorageKind::Date:
        end = PutDate(p, s.StoredInt(row, field));
        break;
    case TStorageKind::Time: {
        const qint64 us = s.StoredInt(row, field);
        if (us >= 0 && us <= kUsecsPerDay)
            end = PutTime(p, us);
        break;
    }
    case TStorageKind::DateTime: {
        const qint64 us = s.StoredInt(row, field);
        qint64 day = us / kUsecsPerDay;
        qint64 inDay = us % kUsecsPerDay;
        if (inDay < 0) {
            inDay += kUsecsPerDay;
            --day;
        }
        end = PutDate(p, kEpochJulianDay + day);
        if (end) {
            *end++ = ' ';
            end = PutTime(end, inDay);
        }
        break;
    }
    case TStorageKind::Bytes:
        break;
    }
    if (end)
        return QByteArrayView(p, end - p);
    buffer.Other = CellText(row, column).toUtf8();
    return buffer.Other;
}

namespace {

template <typename TSource>
std::unique_ptr<TGridExport> MakeGridExport(TGridExportFormat format, const TSource& source,
                                            const QList<TExportColumn>& columns) {
    switch (format) {
    case TGridExportFormat::Text:
        return std::make_unique<TGridExportText>(source, columns);
    case TGridExportFormat::CSV:
        return std::make_unique<TGridExportCSV>(source, columns);
    case TGridExportFormat::HTML:
        return std::make_unique<TGridExportHTML>(source, columns);
    case TGridExportFormat::RTF:
        return std::make_unique<TGridExportRTF>(source, columns);
    case TGridExportFormat::XLS:
        return std::make_unique<TGridExportXLS>(source, columns);
    case TGridExportFormat::BIF:
        return std::make_unique<TGridExportBIF>(source, columns);
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TGridExport> CreateGridExport(TGridExportFormat format, const TDataSet& dataSet,
                                              const QList<TExportColumn>& columns) {
    return MakeGridExport(format, dataSet, columns);
}

std::unique_ptr<TGridExport> CreateGridExport(TGridExportFormat format,
                                              const TResultStorage& storage,
                                              const QList<TExportColumn>& columns) {
    return MakeGridExport(format, storage, columns);
}

void SaveGridExport(TGridExportFormat format, const TDataSet& dataSet,
                    const QList<TExportColumn>& columns, const QString& fileName) {
    auto writer = CreateGridExport(format, dataSet, columns);
    writer->CheckFits();
    TFileWriteStream stream(fileName);
    writer->Write(stream);
    stream.Close();
}

void WriteGridExport(TGridExportFormat format, const TDataSet& dataSet,
                     const QList<TExportColumn>& columns, QIODevice& device) {
    auto writer = CreateGridExport(format, dataSet, columns);
    writer->CheckFits();
    TWriteStream stream(device);
    writer->Write(stream);
    stream.Flush();
}

} // namespace tessaly
