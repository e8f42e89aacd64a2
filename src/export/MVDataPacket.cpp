#include "export/MVDataPacket.h"

#include "export/XMLNames.h"
#include "platform/data/DataSet.h"
#include "platform/gridexport/ExportStream.h"
#include "platform/gridexport/PlainBytes.h"
#include "platform/gridexport/Utf8.h"

#include <QDate>
#include <QSet>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace tessaly {

namespace {

struct TTypeNames {
    const char* Type;
    const char* Class;
};

// Indexed by TFieldType. The two columns without a class of their own get
// the base class's name.
constexpr TTypeNames kTypeNames[kFieldTypeCount] = {
    {"unknown", "TField"},
    {"string", "TStringField"},
    {"smallint", "TSmallintField"},
    {"integer", "TIntegerField"},
    {"word", "TWordField"},
    {"boolean", "TBooleanField"},
    {"float", "TFloatField"},
    {"currency", "TCurrencyField"},
    {"bcd", "TBCDField"},
    {"date", "TDateField"},
    {"time", "TTimeField"},
    {"datetime", "TDateTimeField"},
    {"bytes", "TBytesField"},
    {"varbytes", "TVarBytesField"},
    {"autoinc", "TAutoIncField"},
    {"blob", "TBlobField"},
    {"memo", "TMemoField"},
    {"graphic", "TGraphicField"},
    {"fmtmemo", "TBlobField"},
    {"paradoxole", "TBlobField"},
    {"dbaseole", "TBlobField"},
    {"typedbinary", "TBlobField"},
    {"cursor", "TField"},
    {"fixedchar", "TStringField"},
    {"string", "TWideStringField"},
    {"largeint", "TLargeintField"},
    {"adt", "TADTField"},
    {"array", "TArrayField"},
    {"reference", "TReferenceField"},
    {"dataset", "TDataSetField"},
    {"orablob", "TBlobField"},
    {"oraclob", "TMemoField"},
    {"variant", "TVariantField"},
    {"interface", "TInterfaceField"},
    {"idispatch", "TIDispatchField"},
    {"guid", "TGuidField"},
    // The type names stop at ordinal 35; later members answer "unknown".
    {"unknown", "TSQLTimeStampField"},
    {"unknown", "TFMTBCDField"},
};

constexpr qint64 kUsecsPerDay = 86400000000LL;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

char* PutDigits(char* p, qint64 v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return p + width;
}

// "DD-MM-YYYY"; a year outside 0 to 9999 with as many digits as it takes.
void AppendDate(TByteBuilder& out, qint64 julianDay) {
    int y, m, d;
    QDate::fromJulianDay(julianDay).getDate(&y, &m, &d);
    char buf[32];
    char* p = PutDigits(buf, d, 2);
    *p++ = '-';
    p = PutDigits(p, m, 2);
    *p++ = '-';
    if (y >= 0 && y <= 9999) {
        p = PutDigits(p, y, 4);
    } else {
        if (y < 0)
            *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, y < 0 ? -qint64(y) : qint64(y)).ptr;
    }
    out.append(buf, p - buf);
}

// "HH:nn:ss"; the end of a day is "24:00:00".
void AppendTime(TByteBuilder& out, qint64 usecsOfDay) {
    const qint64 s = usecsOfDay / 1000000;
    char buf[8];
    char* p = PutDigits(buf, s / 3600, 2);
    *p++ = ':';
    p = PutDigits(p, s / 60 % 60, 2);
    *p++ = ':';
    PutDigits(p, s % 60, 2);
    out.append(buf, sizeof buf);
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Appends UTF-8 text as an attribute value: XMLEscape's four characters as
// entity references, and every character XML 1.0 does not allow (most
// control characters, bytes that are not UTF-8, U+FFFE and U+FFFF) as
// U+FFFD, so that every packet is a well-formed document.
void AppendAttributeText(TByteBuilder& out, QByteArrayView utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        const unsigned char* run = p;
        p = SkipPlainBytes<0x20, true, '"', '&', '<', '>'>(p, end);
        out.append(reinterpret_cast<const char*>(run), p - run);
        if (p == end)
            break;
        switch (*p) {
        case '"':
            out.append("&quot;", 6);
            ++p;
            continue;
        case '&':
            out.append("&amp;", 5);
            ++p;
            continue;
        case '<':
            out.append("&lt;", 4);
            ++p;
            continue;
        case '>':
            out.append("&gt;", 4);
            ++p;
            continue;
        case '\t':
        case '\n':
        case '\r':
            out.append(static_cast<char>(*p++));
            continue;
        default:
            break;
        }
        if (*p < 0x80) {
            out.append(kReplacement, 3);
            ++p;
            continue;
        }
        char32_t code = 0;
        const int length = DecodeUtf8(p, end, code);
        if (length == 0 || !IsXmlChar(code)) {
            out.append(kReplacement, 3);
            p += length == 0 ? 1 : length;
        } else {
            out.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
}

// Whether bytes are UTF-8 text made only of characters XML 1.0 allows.
bool IsXmlText(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
                return false;
            ++p;
            continue;
        }
        char32_t code = 0;
        const int length = DecodeUtf8(p, end, code);
        if (length == 0 || !IsXmlChar(code))
            return false;
        p += length;
    }
    return true;
}

// A decimal number written as text, taken apart: its digits and where the
// decimal point stands among them (0: before the first, negative: further
// left, beyond the count: further right).
struct TDecimal {
    bool Negative = false;
    std::string Digits;
    qint64 Point = 0;
    bool Exponent = false;
};

// Reads [+-]digits[.digits][(e|E)[+-]digits], blanks around allowed.
bool ParseDecimal(QByteArrayView text, TDecimal& d) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && *p == ' ')
        ++p;
    while (end > p && end[-1] == ' ')
        --end;
    if (p < end && (*p == '-' || *p == '+'))
        d.Negative = *p++ == '-';
    bool any = false;
    while (p < end && *p >= '0' && *p <= '9') {
        d.Digits += *p++;
        any = true;
    }
    d.Point = static_cast<qint64>(d.Digits.size());
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') {
            d.Digits += *p++;
            any = true;
        }
    }
    if (!any)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        int exponent = 0;
        if (p < end && *p == '+')
            ++p;
        const auto [next, ec] = std::from_chars(p, end, exponent);
        // Beyond any double's range: not a value to write out in full.
        if (ec != std::errc() || next == p || exponent < -400 || exponent > 400)
            return false;
        p = next;
        d.Point += exponent;
        d.Exponent = true;
    }
    return p == end;
}

// The whole and the fraction digits of a decimal, without leading zeros in
// the whole part ("0" when it has none) and with the fraction as it comes.
void SplitDecimal(const TDecimal& d, std::string& whole, std::string& fraction) {
    const qint64 n = static_cast<qint64>(d.Digits.size());
    if (d.Point <= 0) {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-d.Point), '0') + d.Digits;
    } else if (d.Point >= n) {
        whole = d.Digits + std::string(static_cast<std::size_t>(d.Point - n), '0');
        fraction.clear();
    } else {
        whole = d.Digits.substr(0, static_cast<std::size_t>(d.Point));
        fraction = d.Digits.substr(static_cast<std::size_t>(d.Point));
    }
    const std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
}

void AppendSignedDecimal(TByteBuilder& out, bool negative, const std::string& whole,
                         const std::string& fraction) {
    const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
    if (negative && !zero)
        out.append('-');
    out.append(whole.data(), static_cast<qsizetype>(whole.size()));
    if (!fraction.empty())
        out.append('.').append(fraction.data(), static_cast<qsizetype>(fraction.size()));
}

} // namespace

TMVDataPacket::TMVDataPacket() : Writer(std::make_unique<TMVXMLWriter>()) {}

TMVDataPacket::~TMVDataPacket() = default;

QString TMVDataPacket::FieldTypeName(TFieldType Type) {
    const int i = static_cast<int>(Type);
    return QLatin1String(i >= 0 && i < kFieldTypeCount ? kTypeNames[i].Type : "unknown");
}

QString TMVDataPacket::FieldClassName(TFieldType Type) {
    const int i = static_cast<int>(Type);
    return QLatin1String(i >= 0 && i < kFieldTypeCount ? kTypeNames[i].Class : "TField");
}

QString TMVDataPacket::FloatText(double value) {
    TByteBuilder out;
    AppendFloatText(out, value);
    return QString::fromLatin1(out.View());
}

void TMVDataPacket::AppendFloatText(TByteBuilder& out, double value) {
    if (std::isnan(value)) {
        out.append("NAN", 3);
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-INF" : "INF");
        return;
    }
    if (value == 0) {
        out.append('0');
        return;
    }
    // to_chars ignores the C library's locale, unlike printf.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    // Next to the largest double, rounding to 15 digits can step past it and
    // the text would read back as infinity: there the shortest text that
    // reads back exactly is written instead.
    if (std::fabs(value) > 1e308) {
        double back = 0;
        if (std::from_chars(buf, res.ptr, back).ec != std::errc())
            res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    }
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = s.front() == '-';
    const std::size_t e = s.find('e');
    char digits[32];
    std::size_t count = 0;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (s[i] != '.')
            digits[count++] = s[i];
    while (count > 1 && digits[count - 1] == '0')
        --count;
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);

    if (negative)
        out.append('-');
    // With the value as 0.d1d2... times ten to the E, E is exponent + 1.
    if (exponent + 1 >= -3 && exponent + 1 <= 15) {
        if (exponent >= 0) {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (count <= whole) {
                out.append(digits, static_cast<qsizetype>(count));
                out.append(static_cast<qsizetype>(whole - count), '0');
            } else {
                out.append(digits, static_cast<qsizetype>(whole));
                out.append('.');
                out.append(digits + whole, static_cast<qsizetype>(count - whole));
            }
        } else {
            out.append("0.", 2);
            out.append(static_cast<qsizetype>(-exponent - 1), '0');
            out.append(digits, static_cast<qsizetype>(count));
        }
    } else {
        out.append(digits[0]);
        if (count > 1)
            out.append('.').append(digits + 1, static_cast<qsizetype>(count - 1));
        out.append('E');
        char exp[8];
        out.append(exp, std::to_chars(exp, exp + sizeof exp, exponent).ptr - exp);
    }
}

QString TMVDataPacket::BCDText(const QString& decimal) {
    TByteBuilder out;
    AppendBCDText(out, decimal.toUtf8());
    return QString::fromUtf8(out.View());
}

void TMVDataPacket::AppendBCDText(TByteBuilder& out, QByteArrayView text) {
    TDecimal d;
    if (!ParseDecimal(text, d)) {
        // Not a number this can round: the text as it is.
        AppendAttributeText(out, text);
        return;
    }
    std::string whole, fraction;
    SplitDecimal(d, whole, fraction);
    // Round to four decimals, half away from zero, on the digits themselves.
    std::string digits = whole + (fraction + "0000").substr(0, 4);
    if (fraction.size() > 4 && fraction[4] >= '5') {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9')
            digits[--k] = '0';
        if (k > 0)
            ++digits[k - 1];
        else
            digits.insert(digits.begin(), '1');
    }
    whole = digits.substr(0, digits.size() - 4);
    fraction = digits.substr(digits.size() - 4);
    const std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    AppendSignedDecimal(out, d.Negative, whole, fraction);
}

QString TMVDataPacket::DecimalText(const QString& decimal) {
    TByteBuilder out;
    AppendDecimalText(out, decimal.toUtf8());
    return QString::fromUtf8(out.View());
}

void TMVDataPacket::AppendDecimalText(TByteBuilder& out, QByteArrayView text) {
    TDecimal d;
    if (!ParseDecimal(text, d) || !d.Exponent) {
        AppendAttributeText(out, text);
        return;
    }
    std::string whole, fraction;
    SplitDecimal(d, whole, fraction);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    AppendSignedDecimal(out, d.Negative, whole, fraction);
}

QString TMVDataPacket::AttributeName(const QString& columnName) {
    if (columnName.isEmpty())
        return QStringLiteral("_");
    const QList<uint> codes = columnName.toUcs4();
    // Names that begin with "xml", in any case, are reserved: the first
    // letter is encoded, so that "xmlns" is no namespace declaration.
    const bool reserved = columnName.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
    bool valid = !reserved;
    for (qsizetype i = 0; i < codes.size() && valid; ++i)
        valid = i == 0 ? IsXMLNameStartChar(codes[i]) : IsXMLNameChar(codes[i]);
    if (valid)
        return columnName;
    QString out;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t code = codes[i];
        const bool ok = i == 0 ? !reserved && IsXMLNameStartChar(code) : IsXMLNameChar(code);
        if (ok) {
            out += QString::fromUcs4(&code, 1);
            continue;
        }
        const QString hex = QString::number(static_cast<uint>(code), 16).toUpper();
        out += QStringLiteral("_x") + hex.rightJustified(code > 0xFFFF ? 8 : 4, u'0') + u'_';
    }
    return out;
}

// --- writing ---

void TMVDataPacket::SaveToFile(const QString& FileName) {
    TFileWriteStream stream(FileName);
    SaveToStream(stream);
    stream.Close();
}

void TMVDataPacket::SaveToStream(TWriteStream& Stream) {
    struct TDetach {
        TMVXMLWriter& writer;
        ~TDetach() { writer.Stream = nullptr; }
    } detach{*Writer};
    Writer->Stream = &Stream;

    // Attribute names for the ROW lines: one per column, each a valid XML
    // name and none twice in a row element.
    attributeNames_.clear();
    QSet<QString> used;
    const int columns = DataSet ? DataSet->FieldCount() : 0;
    for (int i = 0; i < columns; ++i)
        used.insert(AttributeName(DataSet->Fields(i)->FieldName()));
    QSet<QString> taken;
    for (int i = 0; i < columns; ++i) {
        QString name = AttributeName(DataSet->Fields(i)->FieldName());
        if (taken.contains(name)) {
            int n = 2;
            while (used.contains(name + u'_' + QString::number(n)) ||
                   taken.contains(name + u'_' + QString::number(n)))
                ++n;
            name += u'_' + QString::number(n);
        }
        taken.insert(name);
        attributeNames_.append(name);
    }
    // What goes before each value in a ROW line: the blank, the name, '="'.
    attributePrefixes_.clear();
    for (int i = 0; i < columns; ++i) {
        QByteArray prefix = i == 0 ? QByteArray() : QByteArray(" ");
        prefix += attributeNames_[i].toUtf8();
        prefix += "=\"";
        attributePrefixes_.append(prefix);
    }

    WriteHeader();
    Writer->WriteStartTagLn(QStringLiteral("METADATA"), QString());
    WriteFields();
    Writer->WriteEndTagLn(QStringLiteral("METADATA"));
    WriteRowData();
    WriteFooter();
}

void TMVDataPacket::WriteHeader() {
    if (WriteDeclaration)
        Writer->WriteLn(Writer->GetDeclaration());
    Writer->WriteLn(QStringLiteral("<DATAPACKET Version=\"2.0\">"));
}

void TMVDataPacket::WriteFields() {
    Writer->WriteStartTagLn(QStringLiteral("FIELDS"), QString());
    for (int i = 0; i < attributeNames_.size(); ++i)
        Writer->WriteEmptyTagLn(QStringLiteral("FIELD"), GetFieldAttributes(i));
    Writer->WriteEndTagLn(QStringLiteral("FIELDS"));
}

void TMVDataPacket::WriteRowData() {
    Writer->WriteStartTagLn(QStringLiteral("ROWDATA"), QString());
    if (DataSet && !DataSet->IsEmpty()) {
        struct TRestore {
            TDataSet& dataSet;
            TBookmark bookmark;
            ~TRestore() {
                if (dataSet.BookmarkValid(bookmark))
                    dataSet.GotoBookmark(bookmark);
                dataSet.EnableControls();
            }
        };
        DataSet->DisableControls();
        TRestore restore{*DataSet, DataSet->Bookmark()};
        DataSet->First();
        // One buffer serves every row: the line is composed as UTF-8 bytes
        // and handed to the stream, without a text object per value.
        TByteBuilder attributes;
        while (!DataSet->Eof()) {
            attributes.Clear();
            GetRowAttributes(attributes);
            Writer->WriteEmptyTagLnUtf8("ROW", attributes.View());
            DataSet->Next();
        }
    }
    Writer->WriteEndTagLn(QStringLiteral("ROWDATA"));
}

void TMVDataPacket::WriteFooter() {
    Writer->WriteLn(QStringLiteral("</DATAPACKET>"));
}

QString TMVDataPacket::GetFieldAttributes(int Index) const {
    const TField* f = DataSet->Fields(Index);
    // The name as it is, escaped where it holds one of the four special
    // characters (and with U+FFFD for what XML does not allow at all).
    TByteBuilder name;
    AppendAttributeText(name, f->FieldName().toUtf8());
    const QString text = QString::fromUtf8(name.View());
    return QStringLiteral("FieldName=\"%1\"").arg(text) + u' ' +
           QStringLiteral("DisplayLabel=\"%1\"").arg(text) + u' ' +
           QStringLiteral("FieldType=\"%1\"").arg(FieldTypeName(f->DataType())) + u' ' +
           QStringLiteral("Size=\"%1\"").arg(f->Size()) + u' ' +
           QStringLiteral("Required=\"%1\"")
               .arg(f->Required() ? QStringLiteral("yes") : QStringLiteral("no")) +
           u' ' + QStringLiteral("FieldClass=\"%1\"").arg(FieldClassName(f->DataType()));
}

void TMVDataPacket::GetRowAttributes(TByteBuilder& out) const {
    for (int i = 0; i < attributePrefixes_.size(); ++i) {
        out.append(QByteArrayView(attributePrefixes_[i]));
        GetFieldValue(out, i);
        out.append('"');
    }
}

void TMVDataPacket::GetFieldValue(TByteBuilder& out, int Column) const {
    const TResultStorage& s = DataSet->Storage();
    const qint64 row = DataSet->CurrentRow();
    if (row < 0 || s.IsNull(row, Column))
        return;
    switch (s.Kind(Column)) {
    case TStorageKind::Int64: {
        char buf[24];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, s.Int(row, Column)).ptr - buf);
        return;
    }
    case TStorageKind::Double:
        AppendFloatText(out, s.Float(row, Column));
        return;
    case TStorageKind::Bool:
        out.append(s.Bool(row, Column) ? "True" : "False");
        return;
    case TStorageKind::Date:
        AppendDate(out, s.Int(row, Column));
        return;
    case TStorageKind::Time:
        AppendTime(out, s.Int(row, Column));
        return;
    case TStorageKind::DateTime: {
        const qint64 us = s.Int(row, Column);
        qint64 day = us / kUsecsPerDay;
        qint64 inDay = us % kUsecsPerDay;
        if (inDay < 0) {
            inDay += kUsecsPerDay;
            --day;
        }
        AppendDate(out, kEpochJulianDay + day);
        if (inDay / 1000000 != 0) {
            out.append(' ');
            AppendTime(out, inDay);
        }
        return;
    }
    case TStorageKind::Text: {
        const QByteArrayView text = s.Bytes(row, Column);
        const TFieldType type = s.Column(Column).DataType;
        if (type == ftBCD)
            AppendBCDText(out, text);
        else if (type == ftFMTBcd)
            AppendDecimalText(out, text);
        else
            AppendAttributeText(out, text);
        return;
    }
    case TStorageKind::Bytes: {
        // Bytes that are text come out byte for byte; any other binary
        // value as "0x" and two hexadecimal digits a byte.
        const QByteArrayView bytes = s.Bytes(row, Column);
        if (IsXmlText(bytes)) {
            AppendAttributeText(out, bytes);
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            out.append("0x", 2);
            for (const char b : bytes) {
                const auto u = static_cast<unsigned char>(b);
                out.append(kHex[u >> 4]).append(kHex[u & 15]);
            }
        }
        return;
    }
    }
}

} // namespace tessaly
