#include "platform/data/OdbcRowReader.h"

#include "platform/data/DateText.h"
#include "platform/data/NumberText.h"
#include "platform/vcl/Exception.h"

#include <QStringDecoder>

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tessaly {

namespace {

// Rows a block fetch asks for where the driver can complete a cell inside a block.
constexpr SQLULEN kBlockRows = 1000;
// Declared lengths up to this are bound at their size; longer ones start small.
constexpr SQLULEN kBoundedColumn = 4000;
// Bytes a cell of a long column starts with, and the most it grows to; larger
// values are completed with SQLGetData.
constexpr SQLLEN kLongCellStart = 512;
constexpr SQLLEN kCellCap = 8192;
// Dates and times arrive as ISO text; longer text is completed like any other.
constexpr SQLLEN kDateTextWidth = 64;
constexpr std::size_t kPieceBytes = 64 * 1024;

bool IsWideSqlType(SQLSMALLINT t) {
    return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

bool IsNarrowSqlType(SQLSMALLINT t) {
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR;
}

struct TBinding {
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLLEN Width = 0;      // bytes per row
    SQLLEN Terminator = 0; // bytes the driver adds after text
    bool Variable = false; // may not fit its buffer
    std::vector<char> Data;
    std::vector<SQLLEN> Indicators;
    SQLULEN Truncated = 0; // cells of the last block that did not fit
};

class TReader {
public:
    TReader(SQLHSTMT h, const std::vector<TOdbcColumn>& columns, const TOdbcReaderOptions& options,
            TResultStorage& out, const std::function<void()>& fail)
        : h_(h), columns_(columns), options_(options), out_(out), fail_(fail),
          bindings_(columns.size()), piece_(kPieceBytes) {
        utf8Chars_ = options.CharEncoding.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
                     options.CharEncoding.compare("UTF8", Qt::CaseInsensitive) == 0;
        if (!utf8Chars_) {
            decoder_ = QStringDecoder(options.CharEncoding.constData());
            if (!decoder_.isValid()) {
                utf8Chars_ = true;
            }
        }
    }

    void Run();

private:
    void Choose(int c);
    void Bind(int c);
    void Check(SQLRETURN rc) {
        if (!SQL_SUCCEEDED(rc))
            fail_();
    }
    void AppendFixed(int c, const char* p);
    void AppendVariable(int c, const char* p, std::size_t bytes);
    void AppendChars(int c, const char* p, std::size_t n);
    bool ReadWhole(int c); // false for NULL
    void CheckSameValue(int c, const char* bound);
    void ReadUnbound(int c);

    SQLHSTMT h_;
    const std::vector<TOdbcColumn>& columns_;
    const TOdbcReaderOptions& options_;
    TResultStorage& out_;
    const std::function<void()>& fail_;
    std::vector<TBinding> bindings_;
    SQLULEN rowset_ = 1;
    std::vector<char> piece_;
    std::vector<char> whole_;
    std::string utf8_;
    std::string decimal_;
    bool utf8Chars_ = true;
    QStringDecoder decoder_;
};

void TReader::Choose(int c) {
    const TOdbcColumn& col = columns_[static_cast<std::size_t>(c)];
    TBinding& b = bindings_[static_cast<std::size_t>(c)];
    const bool bounded = col.Size > 0 && col.Size <= kBoundedColumn;
    const TStorageKind kind = out_.Kind(c);
    if (options_.NumbersAsText && (kind == TStorageKind::Int64 || kind == TStorageKind::Double)) {
        b.CType = SQL_C_CHAR;
        b.Width = kDateTextWidth;
        b.Terminator = 1;
        b.Variable = true;
        return;
    }
    switch (kind) {
    case TStorageKind::Int64:
        b.CType = SQL_C_SBIGINT;
        b.Width = 8;
        return;
    case TStorageKind::Double:
        // A 4-byte float is kept as the shortest decimal that names it, as
        // the engine shows it (0.1, not 0.100000001490116).
        // Fixed-size cells lie at the stride of their C type in a block.
        b.CType = col.SqlType == SQL_REAL ? SQL_C_FLOAT : SQL_C_DOUBLE;
        b.Width = col.SqlType == SQL_REAL ? 4 : 8;
        return;
    case TStorageKind::Bool:
        b.CType = SQL_C_BIT;
        b.Width = 1;
        return;
    case TStorageKind::Date:
    case TStorageKind::Time:
    case TStorageKind::DateTime:
        // As text: the structs drop fractions of a time and cannot hold
        // 'infinity' (which a driver would turn into some date).
        b.CType = SQL_C_CHAR;
        b.Width = kDateTextWidth;
        b.Terminator = 1;
        b.Variable = true;
        return;
    case TStorageKind::Bytes:
        b.CType = SQL_C_BINARY;
        b.Width = bounded ? static_cast<SQLLEN>(col.Size) : kLongCellStart;
        b.Variable = true;
        break;
    case TStorageKind::Text: {
        const bool exact = col.Info.DataType == ftBCD || col.Info.DataType == ftFMTBcd;
        bool wide;
        if (exact || options_.NarrowText || IsNarrowSqlType(col.SqlType))
            wide = false;
        else if (IsWideSqlType(col.SqlType))
            wide = true;
        else
            wide = options_.Unicode;
        b.CType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
        b.Terminator = wide ? 2 : 1;
        b.Variable = true;
        if (exact)
            b.Width = static_cast<SQLLEN>(std::max<SQLULEN>(col.Size, 40) + 3);
        else if (!bounded)
            b.Width = kLongCellStart;
        else if (wide)
            b.Width = static_cast<SQLLEN>((col.Size * 2 + 1) * 2); // surrogate pairs
        else
            b.Width = static_cast<SQLLEN>(col.Size * 4 + 1); // UTF-8
        break;
    }
    }
    b.Width = std::min(b.Width, kCellCap);
}

void TReader::Bind(int c) {
    TBinding& b = bindings_[static_cast<std::size_t>(c)];
    b.Data.assign(static_cast<std::size_t>(b.Width) * rowset_, 0);
    b.Indicators.assign(rowset_, 0);
    Check(SQLBindCol(h_, static_cast<SQLUSMALLINT>(c + 1), b.CType, b.Data.data(), b.Width,
                     b.Indicators.data()));
}

void TReader::AppendFixed(int c, const char* p) {
    switch (bindings_[static_cast<std::size_t>(c)].CType) {
    case SQL_C_SBIGINT: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        out_.AppendInt(c, v);
        break;
    }
    case SQL_C_DOUBLE: {
        double v;
        std::memcpy(&v, p, sizeof v);
        out_.AppendDouble(c, v);
        break;
    }
    case SQL_C_FLOAT: {
        float f;
        std::memcpy(&f, p, sizeof f);
        double v = f;
        char text[32];
        const auto printed = std::to_chars(text, text + sizeof text, f);
        if (printed.ec == std::errc())
            ParseDouble(text, static_cast<std::size_t>(printed.ptr - text), v);
        out_.AppendDouble(c, v);
        break;
    }
    default:
        out_.AppendBool(c, *p != 0);
        break;
    }
}

void TReader::AppendChars(int c, const char* p, std::size_t n) {
    bool ascii = true;
    if (!utf8Chars_) {
        for (std::size_t i = 0; i < n && ascii; ++i)
            ascii = static_cast<unsigned char>(p[i]) < 0x80;
    }
    if (utf8Chars_ || ascii) {
        out_.AppendText(c, p, n);
        return;
    }
    decoder_.resetState();
    const QString text = decoder_.decode(QByteArrayView(p, static_cast<qsizetype>(n)));
    out_.AppendText(c, text);
}

void TReader::AppendVariable(int c, const char* p, std::size_t bytes) {
    const TBinding& b = bindings_[static_cast<std::size_t>(c)];
    if (b.CType == SQL_C_WCHAR) {
        utf8_.clear();
        AppendUtf16AsUtf8(reinterpret_cast<const char16_t*>(p), bytes / 2, utf8_);
        out_.AppendText(c, utf8_.data(), utf8_.size());
        return;
    }
    if (b.CType == SQL_C_BINARY) {
        out_.AppendBytes(c, p, bytes);
        return;
    }
    bool ok = true;
    qint64 v = 0;
    switch (out_.Kind(c)) {
    case TStorageKind::Int64:
        if ((ok = ParseInt64(p, bytes, v)))
            out_.AppendInt(c, v);
        break;
    case TStorageKind::Double: {
        double d = 0;
        ok = ParseDouble(p, bytes, d);
        if (!ok && bytes > 0) {
            // The SQLite driver writes 15 digits, so the largest doubles come
            // out past the range: they read as the infinity C rounds them to.
            const std::string text(p, bytes);
            char* end = nullptr;
            d = std::strtod(text.c_str(), &end);
            ok = end == text.c_str() + text.size() && std::isinf(d);
        }
        if (ok)
            out_.AppendDouble(c, d);
        break;
    }
    case TStorageKind::Date:
        if ((ok = ParseIsoDate(p, bytes, v)))
            out_.AppendDate(c, v);
        break;
    case TStorageKind::Time:
        if ((ok = ParseIsoTime(p, bytes, v, true)))
            out_.AppendTime(c, v);
        break;
    case TStorageKind::DateTime:
        if ((ok = ParseIsoDateTime(p, bytes, v, true)))
            out_.AppendDateTime(c, v);
        break;
    case TStorageKind::Text:
        if (columns_[static_cast<std::size_t>(c)].Money && MoneyToDecimal(p, bytes, decimal_)) {
            out_.AppendText(c, decimal_.data(), decimal_.size());
            return;
        }
        [[fallthrough]];
    default:
        // A date column that met a value no date holds is text now; its
        // dates keep the form the rows before were given.
        switch (out_.FormerKind(c)) {
        case TStorageKind::Date:
            ok = ParseIsoDate(p, bytes, v);
            break;
        case TStorageKind::Time:
            ok = ParseIsoTime(p, bytes, v, true);
            break;
        case TStorageKind::DateTime:
            ok = ParseIsoDateTime(p, bytes, v, true);
            break;
        default:
            ok = false;
            break;
        }
        if (ok)
            out_.AppendInFormerForm(c, v);
        else
            AppendChars(c, p, bytes);
        return;
    }
    if (!ok) {
        // infinity, BC dates and the like, or a text among numbers: keep
        // the driver's text
        const TStorageKind kind = out_.Kind(c);
        out_.ConvertColumnToText(
            c, kind == TStorageKind::Int64 || kind == TStorageKind::Double ? ftMemo : ftWideString);
        AppendChars(c, p, bytes);
    }
}

void TReader::CheckSameValue(int c, const char* bound) {
    // Some drivers claim to read a cell of any row of a block yet hand out
    // another row's value: what the block holds of the cell must be the
    // start of what was read.
    const TBinding& b = bindings_[static_cast<std::size_t>(c)];
    const std::size_t room = static_cast<std::size_t>(b.Width - b.Terminator);
    std::size_t n = room;
    if (b.CType == SQL_C_CHAR) {
        n = strnlen(bound, room);
    } else if (b.CType == SQL_C_WCHAR) {
        n = 0;
        while (n + 1 < room && (bound[n] != 0 || bound[n + 1] != 0))
            n += 2;
    }
    n = std::min({n, whole_.size(), std::size_t(256)});
    if (std::memcmp(bound, whole_.data(), n) != 0)
        throw Exception(QStringLiteral("The ODBC driver gave the value of another row for column "
                                       "%1 of row %2; the result is not complete")
                            .arg(c + 1)
                            .arg(out_.RowsHandedOver() + out_.RowCount() + 1));
}

bool TReader::ReadWhole(int c) {
    const TBinding& b = bindings_[static_cast<std::size_t>(c)];
    whole_.clear();
    const SQLLEN room = static_cast<SQLLEN>(piece_.size()) - b.Terminator;
    for (bool first = true;; first = false) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(h_, static_cast<SQLUSMALLINT>(c + 1), b.CType,
                                        piece_.data(), static_cast<SQLLEN>(piece_.size()), &ind);
        // "No data" before any piece is not an empty value (that comes as
        // an empty piece): the driver lost the value.
        if (rc == SQL_NO_DATA && first)
            throw Exception(QStringLiteral("The ODBC driver gave no value for column %1 of row %2 "
                                           "(SQLGetData answered \"no data\"); the result is "
                                           "not complete")
                                .arg(c + 1)
                                .arg(out_.RowsHandedOver() + out_.RowCount() + 1));
        if (rc == SQL_NO_DATA)
            break;
        Check(rc);
        if (ind == SQL_NULL_DATA)
            return false;
        const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
        whole_.insert(whole_.end(), piece_.data(), piece_.data() + got);
        if (rc == SQL_SUCCESS || got == ind)
            break;
    }
    return true;
}

void TReader::ReadUnbound(int c) {
    const TBinding& b = bindings_[static_cast<std::size_t>(c)];
    if (!b.Variable) {
        char fixed[16] = {};
        SQLLEN ind = 0;
        Check(SQLGetData(h_, static_cast<SQLUSMALLINT>(c + 1), b.CType, fixed, sizeof fixed, &ind));
        if (ind == SQL_NULL_DATA)
            out_.AppendNull(c);
        else
            AppendFixed(c, fixed);
        return;
    }
    if (ReadWhole(c))
        AppendVariable(c, whole_.data(), whole_.size());
    else
        out_.AppendNull(c);
}

void TReader::Run() {
    const int count = static_cast<int>(columns_.size());
    for (int c = 0; c < count; ++c)
        Choose(c);

    // Without SQLGetData on bound columns a cell too large for its buffer
    // could not be completed: read every cell with SQLGetData instead.
    const bool bind = options_.GetDataBound;
    SQLULEN fetched = 0;
    if (bind) {
        rowset_ = options_.GetDataBlock ? kBlockRows : 1;
        SQLSetStmtAttr(h_, SQL_ATTR_ROW_BIND_TYPE, SQL_BIND_BY_COLUMN, 0);
        if (rowset_ > 1) {
            SQLULEN granted = 1;
            if (!SQL_SUCCEEDED(SQLSetStmtAttr(h_, SQL_ATTR_ROW_ARRAY_SIZE,
                                              reinterpret_cast<SQLPOINTER>(rowset_), 0)) ||
                !SQL_SUCCEEDED(SQLGetStmtAttr(h_, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)) ||
                granted == 0)
                granted = 1;
            rowset_ = std::min(granted, rowset_);
        }
        SQLSetStmtAttr(h_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        for (int c = 0; c < count; ++c)
            Bind(c);
    }

    for (;;) {
        // MariaDB's driver writes no indicator for a BIT value, so a value
        // after a NULL would read as NULL: each block starts from "a value".
        for (TBinding& b : bindings_)
            if (!b.Variable && !b.Indicators.empty())
                std::fill(b.Indicators.begin(), b.Indicators.end(), 0);
        const SQLRETURN rc = SQLFetch(h_);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc);
        if (!bind) {
            for (int c = 0; c < count; ++c)
                ReadUnbound(c);
            out_.FinishRow();
            continue;
        }
        for (SQLULEN r = 0; r < fetched; ++r) {
            bool positioned = rowset_ == 1;
            for (int c = 0; c < count; ++c) {
                TBinding& b = bindings_[static_cast<std::size_t>(c)];
                const SQLLEN ind = b.Indicators[r];
                const char* p = b.Data.data() + r * static_cast<SQLULEN>(b.Width);
                if (ind == SQL_NULL_DATA) {
                    out_.AppendNull(c);
                } else if (!b.Variable) {
                    AppendFixed(c, p);
                } else if (ind == SQL_NO_TOTAL || ind > b.Width - b.Terminator) {
                    // Did not fit: read the whole value from the driver.
                    ++b.Truncated;
                    if (!positioned) {
                        Check(SQLSetPos(h_, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION,
                                        SQL_LOCK_NO_CHANGE));
                        positioned = true;
                    }
                    if (!ReadWhole(c)) {
                        out_.AppendNull(c);
                        continue;
                    }
                    if (rowset_ > 1)
                        CheckSameValue(c, p);
                    AppendVariable(c, whole_.data(), whole_.size());
                } else {
                    AppendVariable(c, p, static_cast<std::size_t>(ind));
                }
            }
            out_.FinishRow();
        }
        // Columns whose values often outgrow their buffers get wider ones.
        for (int c = 0; c < count; ++c) {
            TBinding& b = bindings_[static_cast<std::size_t>(c)];
            if (b.Variable && b.Truncated * 8 > fetched && b.Width < kCellCap) {
                b.Width = std::min(b.Width * 2, kCellCap);
                Bind(c);
            }
            b.Truncated = 0;
        }
    }
}

} // namespace

void AppendUtf16AsUtf8(const char16_t* p, std::size_t units, std::string& utf8) {
    const std::size_t start = utf8.size();
    utf8.resize(start + units * 3);
    char* o = utf8.data() + start;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = p[i];
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            continue;
        }
        if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && p[i + 1] >= 0xDC00 &&
            p[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
            *o++ = static_cast<char>(0xF0 | (u >> 18));
            *o++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        *o++ = static_cast<char>(0xE0 | (u >> 12));
        *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    utf8.resize(static_cast<std::size_t>(o - utf8.data()));
}

void ReadOdbcRows(SQLHSTMT stmt, const std::vector<TOdbcColumn>& columns,
                  const TOdbcReaderOptions& options, TResultStorage& out,
                  const std::function<void()>& fail) {
    TReader(stmt, columns, options, out, fail).Run();
}

} // namespace tessaly
