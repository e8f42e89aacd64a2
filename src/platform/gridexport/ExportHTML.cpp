#include "platform/gridexport/ExportHTML.h"

#include "platform/gridexport/ExportStream.h"

namespace tessaly {

void TGridExportHTML::AppendEscaped(QByteArray& out, QByteArrayView utf8) {
    for (char ch : utf8) {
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
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
                out.append("&#").append(QByteArray::number(static_cast<int>(ch))).append(';');
            else
                out.append(ch);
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
    line_.resize(0);
    line_.append("<thead>\r\n<tr>");
    for (const TExportColumn& column : Columns()) {
        line_.append("<th>");
        AppendEscaped(line_, column.Title.toUtf8());
        line_.append("</th>");
    }
    line_.append("</tr>\r\n</thead>\r\n<tbody>\r\n");
    stream.Write(line_);
}

void TGridExportHTML::WriteRow(TWriteStream& stream, qint64 row) {
    line_.resize(0);
    line_.append("<tr>");
    for (int c = 0; c < Columns().size(); ++c) {
        line_.append("<td>");
        cell_.resize(0);
        AppendCellUtf8(cell_, row, c);
        AppendEscaped(line_, cell_);
        line_.append("</td>");
    }
    line_.append("</tr>\r\n");
    stream.Write(line_);
}

void TGridExportHTML::WriteEpilogue(TWriteStream& stream) {
    stream.Write("</tbody>\r\n"
                 "</table>\r\n"
                 "</body>\r\n"
                 "</html>\r\n");
}

} // namespace tessaly
