#pragma once

#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

namespace tessaly {

// An Excel 97-2003 workbook: BIFF8 records in the "Workbook" stream of a
// compound file. Numbers are number cells, dates and times number cells with
// a date or time format, booleans boolean cells, text goes to the shared
// string table. A sheet holds 65,536 rows, the title row and 65,535 data
// rows; the rows that do not fit go on to "Sheet2", "Sheet3" and so on.
//
// The sheets are written first, to a temporary file, numbering the shared
// strings as they come (titles first, then every text cell row by row);
// then the workbook is written in one go: the globals, the string table made
// by a second walk over the same cells, and the sheets. Nothing is kept of
// the strings in between, so memory stays at one row however large the result.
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
    // How a cell goes into the sheet.
    struct TCell {
        enum { None, Number, Boolean, String } Kind = None;
        double Value = 0;
        quint16 XF = 0;
    };
    TCell Classify(qint64 row, int column) const;
    void WriteLabelSST(TWriteStream& s, quint16 row, quint16 col, quint16 xf, quint32 index);
    void WriteCells(TWriteStream& stream, quint16 sheetRow, qint64 row);
    void WriteSharedStrings(TWriteStream& stream) const;
    QByteArray GlobalsHead() const;

    quint32 sstTotal_ = 0;  // string cells, titles on every sheet included
    quint32 sstUnique_ = 0; // strings in the table
    quint16 sheetRow_ = 0;
};

} // namespace tessaly
