#include "platform/gridexport/ExportHTML.h"

#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/PlainBytes.h"

#include <charconv>

namespace tessaly {

void TGridExportHTML::AppendEscaped(TByteBuilder& out, QByteArrayView utf8) {
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        const char* run = p;
        p = SkipPlainBytes<0x20, false, '&', '<', '>', '"', '\''>(p, end);
        out.append(run, p - run);
        if (p == end)
            break;
        const char ch = *p++;
        switch (ch) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        case '\'':
            out.append("&#39;");
            break;
        default:
            if (ch != '\t' && ch != '\n' && ch != '\r') {
                char reference[8] = {'&', '#'};
                char* const last = std::to_chars(reference + 2, reference + 6, int(ch)).ptr;
                *last = ';';
                out.append(reference, last + 1 - reference);
            } else {
                out.append(ch);
            }
        }
    }
}

void TGridExportHTML::WritePrologue(TWriteStream& stream) {
    stream.Write("<!DOCTYPE html>\r\n"
                 "<html>\r\n"
                 "<head>\r\n"
                 "<meta charset=\"utf-8\">\r\n"
                 "<title>Export</title>\r\n"
                 "</head>\r\n"
                 "<body>\r\n"
                 "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n");
}

void TGridExportHTML::WriteTitles(TWriteStream& stream) {
    line_.Clear();
    line_.append("<thead>\r\n<tr>");
    for (const TExportColumn& column : Columns()) {
        line_.append("<th>");
        AppendEscaped(line_, column.Title.toUtf8());
        line_.append("</th>");
    }
    line_.append("</tr>\r\n</thead>\r\n<tbody>\r\n");
    stream.Write(line_.View());
}

void TGridExportHTML::WriteRow(TWriteStream& stream, qint64 row) {
    line_.Clear();
    line_.append("<tr>");
    for (int c = 0; c < Columns().size(); ++c) {
        line_.append("<td>");
        AppendEscaped(line_, CellUtf8(row, c, cell_));
        line_.append("</td>");
    }
    line_.append("</tr>\r\n");
    stream.Write(line_.View());
}

void TGridExportHTML::WriteEpilogue(TWriteStream& stream) {
    stream.Write("</tbody>\r\n"
                 "</table>\r\n"
                 "</body>\r\n"
                 "</html>\r\n");
}

} // namespace tessaly
