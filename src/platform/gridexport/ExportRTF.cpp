#include "platform/gridexport/ExportRTF.h"

#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/PlainBytes.h"
#include "platform/gridexport/Utf8.h"

#include <charconv>

namespace tessaly {

namespace {

// "\uN\'3f" for one UTF-16 unit: N is the unit as a signed 16-bit number.
// The fallback after \uN is a hex escape, not a literal "?", which some
// readers take for part of the text.
void AppendUnicodeEscape(TByteBuilder& out, char16_t unit) {
    char buf[16] = {'\\', 'u'};
    // At most six characters for a signed 16-bit number.
    char* p = std::to_chars(buf + 2, buf + 8, static_cast<qint16>(unit)).ptr;
    *p++ = '\\';
    *p++ = '\'';
    *p++ = '3';
    *p++ = 'f';
    out.append(buf, p - buf);
}

void AppendCodePoint(TByteBuilder& out, char32_t code) {
    if (code > 0xFFFF) {
        AppendUnicodeEscape(out, QChar::highSurrogate(code));
        AppendUnicodeEscape(out, QChar::lowSurrogate(code));
    } else {
        AppendUnicodeEscape(out, static_cast<char16_t>(code));
    }
}

} // namespace

void TGridExportRTF::AppendEscaped(TByteBuilder& out, QByteArrayView utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        // A run of plain ASCII goes over as it is.
        const unsigned char* run = p;
        p = SkipPlainBytes<0x20, true, '\\', '{', '}'>(p, end);
        out.append(reinterpret_cast<const char*>(run), p - run);
        if (p == end)
            break;
        const unsigned char b = *p;
        if (b == '\\' || b == '{' || b == '}') {
            out.append('\\').append(static_cast<char>(b));
            ++p;
        } else if (b == '\t') {
            out.append("\\tab ");
            ++p;
        } else if (b == '\r' || b == '\n') {
            if (b == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            out.append("\\line ");
            ++p;
        } else if (b < 0x80) {
            AppendUnicodeEscape(out, b);
            ++p;
        } else {
            char32_t code = 0;
            const int length = DecodeUtf8(p, end, code);
            if (length == 0) {
                AppendUnicodeEscape(out, 0xFFFD);
                ++p;
            } else {
                AppendCodePoint(out, code);
                p += length;
            }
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
    line_.Clear();
    line_.append(QByteArrayView(rowDefinition_));
    for (const TExportColumn& column : Columns()) {
        line_.append("\\pard\\intbl{\\f0\\b ");
        AppendEscaped(line_, column.Title.toUtf8());
        line_.append("}\\cell\r\n");
    }
    line_.append("\\row\r\n");
    stream.Write(line_.View());
}

void TGridExportRTF::WriteRow(TWriteStream& stream, qint64 row) {
    if (Columns().isEmpty())
        return;
    line_.Clear();
    line_.append(QByteArrayView(rowDefinition_));
    // Each cell's text is a group that names its font: that makes readers
    // open the cell before its first character, which some otherwise do only
    // at the first plain letter, putting an escaped character or a \\u
    // escape at the start of a cell ahead of the cell itself.
    for (int c = 0; c < Columns().size(); ++c) {
        line_.append("\\pard\\intbl{\\f0 ");
        AppendEscaped(line_, CellUtf8(row, c, cell_));
        line_.append("}\\cell\r\n");
    }
    line_.append("\\row\r\n");
    stream.Write(line_.View());
}

void TGridExportRTF::WriteEpilogue(TWriteStream& stream) {
    stream.Write("\\pard\\par\r\n}\r\n");
}

} // namespace tessaly
