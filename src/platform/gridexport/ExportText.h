#pragma once

#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

namespace tessaly {

// Plain text: one line per row, cells separated by a tab, lines ending in
// CR LF, UTF-8. So that every row stays one line with each value under its
// title, a tab, LF and CR inside a value (or a title) are written as the two
// characters \t, \n and \r, and a backslash as \\ (docs/export-formats.md).
class TGridExportText : public TGridExport {
public:
    using TGridExport::TGridExport;

    // Appends one value with its tabs, line breaks and backslashes escaped.
    static void AppendEscaped(QByteArray& line, QByteArrayView utf8);

    bool WritesRowByRow() const override { return true; }

protected:
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;

private:
    QByteArray line_;
    TCellBuffer cell_;
};

} // namespace tessaly
