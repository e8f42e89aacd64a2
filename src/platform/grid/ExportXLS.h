#pragma once

#include "platform/grid/ExportGrid.h"

#include <QByteArray>

#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessaly {

// An Excel 97-2003 workbook: BIFF8 records in the "Workbook" stream of a
// compound file. Numbers are number cells, dates and times number cells with
// a date or time format, booleans boolean cells, text goes to the shared
// string table. A sheet holds 65,536 rows, the title row and 65,535 data
// rows; the rows that do not fit go on to "Sheet2", "Sheet3" and so on.
//
// The sheets are written first, to a temporary file, while the shared
// strings are gathered (as references into the result, not copies); then
// the workbook is written in one go: globals, string table, the sheets.
class TGridExportXLS : public TGridExport {
public:
    using TGridExport::TGridExport;

    static constexpr int kMaxColumns = 256;
    static constexpr qint64 kRowsPerSheet = 65536;
    static constexpr int kMaxTextLength = 32767;

    void CheckFits() const override;
    void Write(TWriteStream& stream) override;

protected:
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;

private:
    quint32 Intern(QByteArrayView utf8);
    quint32 InternCopy(const QByteArray& utf8);
    void WriteLabelSST(TWriteStream& s, quint16 row, quint16 col, quint16 xf, quint32 index);
    void WriteCells(TWriteStream& stream, quint16 sheetRow, qint64 row);
    void WriteSharedStrings(TWriteStream& stream) const;
    QByteArray GlobalsHead() const;

    std::unordered_map<std::string_view, quint32> sstIndex_;
    std::vector<std::string_view> sst_;
    std::deque<QByteArray> ownedStrings_;
    quint32 sstTotal_ = 0;
    std::vector<quint32> titleIndex_;
    quint16 sheetRow_ = 0;
};

} // namespace tessaly
