#include "platform/gridexport/ExportGrid.h"

#include "platform/data/DataSet.h"
#include "platform/gridexport/ExportBIF.h"
#include "platform/gridexport/ExportCSV.h"
#include "platform/gridexport/ExportHTML.h"
#include "platform/gridexport/ExportRTF.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/ExportText.h"
#include "platform/gridexport/ExportXLS.h"

#include <QDate>

#include <charconv>
#include <cmath>

namespace tessaly {

QList<TExportColumn> AllExportColumns(const TDataSet& dataSet) {
    QList<TExportColumn> columns;
    const TResultStorage& s = dataSet.Storage();
    for (int i = 0; i < s.ColumnCount(); ++i)
        columns.append({i, s.Column(i).Name});
    return columns;
}

TGridExport::TGridExport(const TDataSet& dataSet, QList<TExportColumn> columns)
    : dataSet_(dataSet), storage_(&dataSet.Storage()), columns_(std::move(columns)) {}

TGridExport::~TGridExport() = default;

qint64 TGridExport::RowCount() const {
    return dataSet_.RecordCount();
}

void TGridExport::Write(TWriteStream& stream) {
    WritePrologue(stream);
    WriteTitles(stream);
    const qint64 rows = RowCount();
    for (qint64 r = 0; r < rows; ++r)
        WriteRow(stream, r);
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

char* PutDigits(char* p, qint64 v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

// "YYYY-MM-DD" for the years 1 to 9999; false for the rest.
bool PutDate(QByteArray& out, qint64 julianDay) {
    int y, m, d;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    if (y < 1 || y > 9999)
        return false;
    char buf[10];
    char* p = PutDigits(buf, y, 4);
    *p++ = '-';
    p = PutDigits(p, m, 2);
    *p++ = '-';
    PutDigits(p, d, 2);
    out.append(buf, sizeof buf);
    return true;
}

// "HH:MM:SS", then ".mmm" or ".uuuuuu" when there is a part of a second.
// The end of the day, which PostgreSQL keeps as a time of its own, is
// "24:00:00".
void PutTime(QByteArray& out, qint64 usecs) {
    const qint64 s = usecs / 1000000;
    const qint64 part = usecs % 1000000;
    char buf[15];
    char* p = PutDigits(buf, s / 3600, 2);
    *p++ = ':';
    p = PutDigits(p, s / 60 % 60, 2);
    *p++ = ':';
    p = PutDigits(p, s % 60, 2);
    if (part != 0) {
        *p++ = '.';
        p = part % 1000 == 0 ? PutDigits(p, part / 1000, 3) : PutDigits(p, part, 6);
    }
    out.append(buf, p - buf);
}

} // namespace

void TGridExport::AppendDouble(QByteArray& out, double v) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr;
    // Next to the largest double, rounding to 15 digits can step past it, and
    // readers would take the text for infinity: there the shortest text that
    // reads back exactly is written instead.
    if (std::fabs(v) > 1e308) {
        double back = 0;
        if (std::from_chars(buf, end, back).ec != std::errc())
            end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general).ptr;
    }
    out.append(buf, end - buf);
}

// The same texts as CellText, without going through QString for the common
// kinds: this runs once for every cell of a text export.
void TGridExport::AppendCellUtf8(QByteArray& out, qint64 row, int column) const {
    const int field = columns_[column].Field;
    const TResultStorage& s = *storage_;
    if (s.IsNull(row, field))
        return;
    char buf[32];
    switch (s.Kind(field)) {
    case TStorageKind::Text:
        out.append(s.Bytes(row, field));
        return;
    case TStorageKind::Int64: {
        const auto end = std::to_chars(buf, buf + sizeof buf, s.Int(row, field)).ptr;
        out.append(buf, end - buf);
        return;
    }
    case TStorageKind::Double: {
        const double v = s.Float(row, field);
        if (std::isfinite(v)) {
            AppendDouble(out, v);
            return;
        }
        break;
    }
    case TStorageKind::Bool:
        out.append(s.Bool(row, field) ? "True" : "False");
        return;
    case TStorageKind::Date:
        if (PutDate(out, s.Int(row, field)))
            return;
        break;
    case TStorageKind::Time: {
        const qint64 us = s.Int(row, field);
        if (us >= 0 && us <= kUsecsPerDay) {
            PutTime(out, us);
            return;
        }
        break;
    }
    case TStorageKind::DateTime: {
        const qint64 us = s.Int(row, field);
        qint64 day = us / kUsecsPerDay;
        qint64 inDay = us % kUsecsPerDay;
        if (inDay < 0) {
            inDay += kUsecsPerDay;
            --day;
        }
        const qsizetype mark = out.size();
        if (PutDate(out, QDate(1970, 1, 1).toJulianDay() + day)) {
            out.append(' ');
            PutTime(out, inDay);
            return;
        }
        out.truncate(mark);
        break;
    }
    case TStorageKind::Bytes:
        break;
    }
    out.append(CellText(row, column).toUtf8());
}

std::unique_ptr<TGridExport> CreateGridExport(TGridExportFormat format, const TDataSet& dataSet,
                                              const QList<TExportColumn>& columns) {
    switch (format) {
    case TGridExportFormat::Text:
        return std::make_unique<TGridExportText>(dataSet, columns);
    case TGridExportFormat::CSV:
        return std::make_unique<TGridExportCSV>(dataSet, columns);
    case TGridExportFormat::HTML:
        return std::make_unique<TGridExportHTML>(dataSet, columns);
    case TGridExportFormat::RTF:
        return std::make_unique<TGridExportRTF>(dataSet, columns);
    case TGridExportFormat::XLS:
        return std::make_unique<TGridExportXLS>(dataSet, columns);
    case TGridExportFormat::BIF:
        return std::make_unique<TGridExportBIF>(dataSet, columns);
    }
    return nullptr;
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
