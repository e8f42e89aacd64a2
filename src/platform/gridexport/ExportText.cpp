#include "platform/gridexport/ExportText.h"

#include "platform/gridexport/ExportStream.h"

namespace tessaly {

void TGridExportText::WriteTitles(TWriteStream& stream) {
    line_.resize(0);
    for (int c = 0; c < Columns().size(); ++c) {
        if (c > 0)
            line_.append('\t');
        line_.append(Columns()[c].Title.toUtf8());
    }
    line_.append("\r\n");
    stream.Write(line_);
}

void TGridExportText::WriteRow(TWriteStream& stream, qint64 row) {
    line_.resize(0);
    for (int c = 0; c < Columns().size(); ++c) {
        if (c > 0)
            line_.append('\t');
        AppendCellUtf8(line_, row, c);
    }
    line_.append("\r\n");
    stream.Write(line_);
}

} // namespace tessaly
