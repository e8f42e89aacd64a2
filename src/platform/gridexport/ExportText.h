#pragma once

#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

namespace tessaly {

// Plain text: one line per row, cells separated by a tab, lines ending in
// CR LF, UTF-8. Values are written as they are, tabs and line breaks too.
class TGridExportText : public TGridExport {
public:
    using TGridExport::TGridExport;

protected:
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;

private:
    QByteArray line_;
};

} // namespace tessaly
