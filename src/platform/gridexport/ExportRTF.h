#pragma once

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

    static void AppendEscaped(QByteArray& out, const QString& text);

protected:
    void WritePrologue(TWriteStream& stream) override;
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;
    void WriteEpilogue(TWriteStream& stream) override;

private:
    QByteArray rowDefinition_;
    QByteArray line_;
};

} // namespace tessaly
