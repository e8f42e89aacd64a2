#include "platform/gridexport/ExportRTF.h"

#include "platform/gridexport/ExportStream.h"

namespace tessaly {

void TGridExportRTF::AppendEscaped(QByteArray& out, const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out.append('\\').append(static_cast<char>(u));
        } else if (u == u'\t') {
            out.append("\\tab ");
        } else if (u == u'\r' || u == u'\n') {
            if (u == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            out.append("\\line ");
        } else if (u >= 0x20 && u < 0x80) {
            out.append(static_cast<char>(u));
        } else {
            // The fallback after \uN is a hex escape, not a literal "?", which
            // some readers take for part of the text.
            out.append("\\u").append(QByteArray::number(static_cast<qint16>(u))).append("\\'3f");
        }
    }
}

void TGridExportRTF::WritePrologue(TWriteStream& stream) {
    stream.Write("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                 "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
                 "\\f0\\fs20\r\n");
    rowDefinition_ = "\\trowd\\trgaph70";
    for (int c = 0; c < Columns().size(); ++c) {
        rowDefinition_.append("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs"
                              "\\cellx");
        rowDefinition_.append(QByteArray::number((c + 1) * kCellWidthTwips));
    }
    rowDefinition_.append("\r\n");
}

void TGridExportRTF::WriteTitles(TWriteStream& stream) {
    if (Columns().isEmpty())
        return;
    line_ = rowDefinition_;
    for (const TExportColumn& column : Columns()) {
        line_.append("\\pard\\intbl{\\f0\\b ");
        AppendEscaped(line_, column.Title);
        line_.append("}\\cell\r\n");
    }
    line_.append("\\row\r\n");
    stream.Write(line_);
}

void TGridExportRTF::WriteRow(TWriteStream& stream, qint64 row) {
    if (Columns().isEmpty())
        return;
    line_.resize(0);
    line_.append(rowDefinition_);
    // Each cell's text is a group that names its font: that makes readers
    // open the cell before its first character, which some otherwise do only
    // at the first plain letter, putting an escaped character or a \\u
    // escape at the start of a cell ahead of the cell itself.
    for (int c = 0; c < Columns().size(); ++c) {
        line_.append("\\pard\\intbl{\\f0 ");
        AppendEscaped(line_, CellText(row, c));
        line_.append("}\\cell\r\n");
    }
    line_.append("\\row\r\n");
    stream.Write(line_);
}

void TGridExportRTF::WriteEpilogue(TWriteStream& stream) {
    stream.Write("\\pard\\par\r\n}\r\n");
}

} // namespace tessaly
