#pragma once

#include "platform/gridexport/ByteBuilder.h"
#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

namespace tessaly {

// A complete HTML document in UTF-8 holding one table: the titles in th
// cells of the table head, one tr of td cells per row. Every cell's text is
// escaped, so markup in the data shows as text.
class TGridExportHTML : public TGridExport {
public:
    using TGridExport::TGridExport;

    // Appends text with &, <, >, " and ' as character references, and the
    // control characters HTML does not allow as numeric references.
    static void AppendEscaped(TByteBuilder& out, QByteArrayView utf8);

    bool WritesRowByRow() const override { return true; }

protected:
    void WritePrologue(TWriteStream& stream) override;
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;
    void WriteEpilogue(TWriteStream& stream) override;

private:
    TByteBuilder line_;
    TCellBuffer cell_;
};

} // namespace tessaly
