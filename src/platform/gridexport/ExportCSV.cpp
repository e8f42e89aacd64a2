#include "platform/gridexport/ExportCSV.h"

#include "platform/data/ResultStorage.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/PlainBytes.h"

#include <cstdint>
#include <cstring>

namespace tessaly {

namespace {

// Comma, double quote, CR and LF all come before '-': a block of eight bytes
// without a byte below it needs no closer look, which is most blocks of
// most text.
constexpr unsigned char kAfterSpecials = '-';
static_assert(',' < kAfterSpecials && '"' < kAfterSpecials && '\r' < kAfterSpecials &&
              '\n' < kAfterSpecials);

bool IsSpecial(char ch) {
    return ch == ',' || ch == '"' || ch == '\r' || ch == '\n';
}

} // namespace

bool TGridExportCSV::NeedsQuotes(QByteArrayView utf8) {
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t block;
        std::memcpy(&block, p, sizeof block);
        if (plainbytes::HasByteBelow(block, kAfterSpecials))
            for (int i = 0; i < 8; ++i)
                if (IsSpecial(p[i]))
                    return true;
    }
    for (; p < end; ++p)
        if (IsSpecial(*p))
            return true;
    return false;
}

void TGridExportCSV::AppendField(QByteArray& line, QByteArrayView utf8) {
    if (!NeedsQuotes(utf8)) {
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

void TGridExportCSV::WriteField(TWriteStream& stream, QByteArrayView utf8) {
    if (!NeedsQuotes(utf8)) {
        stream.Write(utf8);
        return;
    }
    stream.Write('"');
    // Each run up to and with a double quote, then the quote once more.
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p))) {
        const char* next = static_cast<const char*>(quote) + 1;
        stream.Write(QByteArrayView(p, next - p));
        stream.Write('"');
        p = next;
    }
    stream.Write(QByteArrayView(p, end - p));
    stream.Write('"');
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

void TGridExportCSV::PrepareRows() {
    mayNeedQuotes_.clear();
    for (const TExportColumn& column : Columns())
        mayNeedQuotes_.push_back(Storage().Kind(column.Field) == TStorageKind::Text);
}

void TGridExportCSV::WriteRow(TWriteStream& stream, qint64 row) {
    const int columns = static_cast<int>(Columns().size());
    QByteArrayView cell;
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            stream.Write(',');
        cell = CellUtf8(row, c, cell_);
        if (!mayNeedQuotes_[c])
            stream.Write(cell);
        else if (!cell.isEmpty())
            WriteField(stream, cell);
        else if (!Storage().IsNull(row, Columns()[c].Field))
            // An empty text quoted, a NULL left empty: they read back apart,
            // as with PostgreSQL's COPY.
            stream.Write(QByteArrayView("\"\"", 2));
    }
    // A lone NULL would make an empty line, which readers skip: losing the
    // row would be worse than reading it back as an empty text.
    if (columns == 1 && Storage().IsNull(row, Columns()[0].Field))
        stream.Write(QByteArrayView("\"\"", 2));
    stream.Write(QByteArrayView("\r\n", 2));
}

} // namespace tessaly
