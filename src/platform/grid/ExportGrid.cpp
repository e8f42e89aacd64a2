#include "platform/grid/ExportGrid.h"

#include "platform/data/DataSet.h"
#include "platform/grid/ExportBIF.h"
#include "platform/grid/ExportCSV.h"
#include "platform/grid/ExportHTML.h"
#include "platform/grid/ExportRTF.h"
#include "platform/grid/ExportStream.h"
#include "platform/grid/ExportText.h"
#include "platform/grid/ExportXLS.h"

#include <charconv>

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

void TGridExport::AppendCellUtf8(QByteArray& out, qint64 row, int column) const {
    const int field = columns_[column].Field;
    const TResultStorage& s = *storage_;
    if (s.IsNull(row, field))
        return;
    switch (s.Kind(field)) {
    case TStorageKind::Text:
        out.append(s.Bytes(row, field));
        return;
    case TStorageKind::Int64: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, s.Int(row, field)).ptr;
        out.append(digits, end - digits);
        return;
    }
    default:
        out.append(CellText(row, column).toUtf8());
    }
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
