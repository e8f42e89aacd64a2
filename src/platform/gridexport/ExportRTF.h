#pragma once

#include "platform/gridexport/ByteBuilder.h"
#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

namespace tessaly {

// A rich-text document holding one table that word processors open: the
// title row in bold, then one table row per row. "\", "{" and "}" are
// escaped; every character outside ASCII is written as \uN\'3f (N the
// signed 16-bit UTF-16 unit); tabs and line breaks become \tab and \line.
class TGridExportRTF : public TGridExport {
public:
    using TGridExport::TGridExport;

    static constexpr int kCellWidthTwips = 1800;

    // Appends UTF-8 text escaped for RTF; bytes that are not UTF-8 come out
    // as U+FFFD.
    static void AppendEscaped(TByteBuilder& out, QByteArrayView utf8);

    // Every row has the same fixed cell widths, whatever its values.
    bool WritesRowByRow() const override { return true; }

protected:
    void WritePrologue(TWriteStream& stream) override;
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;
    void WriteEpilogue(TWriteStream& stream) override;

private:
    QByteArray rowDefinition_;
    TByteBuilder line_;
    TCellBuffer cell_;
};

} // namespace tessaly
