#include "platform/gridexport/ExportText.h"

#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/PlainBytes.h"

namespace tessaly {

void TGridExportText::AppendEscaped(QByteArray& line, QByteArrayView utf8) {
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        // Copy the run up to the next character that needs an escape.
        const char* run = p;
        p = SkipPlainBytes<0, false, '\t', '\n', '\r', '\\'>(p, end);
        line.append(run, p - run);
        if (p == end)
            break;
        switch (*p++) {
        case '\t':
            line.append("\\t", 2);
            break;
        case '\n':
            line.append("\\n", 2);
            break;
        case '\r':
            line.append("\\r", 2);
            break;
        default:
            line.append("\\\\", 2);
        }
    }
}

void TGridExportText::WriteTitles(TWriteStream& stream) {
    line_.resize(0);
    for (int c = 0; c < Columns().size(); ++c) {
        if (c > 0)
            line_.append('\t');
        AppendEscaped(line_, Columns()[c].Title.toUtf8());
    }
    line_.append("\r\n");
    stream.Write(line_);
}

void TGridExportText::WriteRow(TWriteStream& stream, qint64 row) {
    line_.resize(0);
    for (int c = 0; c < Columns().size(); ++c) {
        if (c > 0)
            line_.append('\t');
        AppendEscaped(line_, CellUtf8(row, c, cell_));
    }
    line_.append("\r\n");
    stream.Write(line_);
}

} // namespace tessaly
