#include "platform/gridexport/ExportCSV.h"

#include "platform/gridexport/ExportStream.h"

namespace tessaly {

void TGridExportCSV::AppendField(QByteArray& line, QByteArrayView utf8) {
    bool quote = false;
    for (char ch : utf8) {
        if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        line.append(utf8);
        return;
    }
    line.append('"');
    for (char ch : utf8) {
        if (ch == '"')
            line.append('"');
        line.append(ch);
    }
    line.append('"');
}

void TGridExportCSV::WriteTitles(TWriteStream& stream) {
    line_.resize(0);
    for (int c = 0; c < Columns().size(); ++c) {
        if (c > 0)
            line_.append(',');
        AppendField(line_, Columns()[c].Title.toUtf8());
    }
    line_.append("\r\n");
    stream.Write(line_);
}

void TGridExportCSV::WriteRow(TWriteStream& stream, qint64 row) {
    line_.resize(0);
    for (int c = 0; c < Columns().size(); ++c) {
        if (c > 0)
            line_.append(',');
        cell_.resize(0);
        AppendCellUtf8(cell_, row, c);
        AppendField(line_, cell_);
    }
    // A lone empty field would make an empty line, which readers skip.
    if (Columns().size() == 1 && cell_.isEmpty())
        line_.append("\"\"");
    line_.append("\r\n");
    stream.Write(line_);
}

} // namespace tessaly
