#include "export/MVDataPacket.h"

#include "platform/data/DataSet.h"
#include "platform/gridexport/ExportStream.h"

#include <QDate>
#include <QSet>

#include <charconv>
#include <cmath>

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

QString TwoDigits(qint64 v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString DateText(qint64 julianDay) {
    int y, m, d;
    const QDate date = QDate::fromJulianDay(julianDay);
    date.getDate(&y, &m, &d);
    return TwoDigits(d) + u'-' + TwoDigits(m) + u'-' +
           QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'));
}

QString TimeText(qint64 usecsOfDay) {
    const qint64 s = usecsOfDay / 1000000;
    return TwoDigits(s / 3600) + u':' + TwoDigits(s / 60 % 60) + u':' + TwoDigits(s % 60);
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Characters XML 1.0 does not allow at all (most control characters, lone
// surrogates) become U+FFFD, so that every packet is a well-formed document.
QString XmlCharsOnly(const QString& text) {
    QString out;
    const qsizetype n = text.size();
    bool clean = true;
    for (qsizetype i = 0; i < n && clean; ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(u) || !IsXmlChar(u))
            clean = false;
    }
    if (clean)
        return text;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (QChar::isSurrogate(u) || !IsXmlChar(u)) {
            out += QChar(0xFFFD);
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsNameStart(QChar c) {
    return c == u'_' || c.isLetter();
}

bool IsNameChar(QChar c) {
    return IsNameStart(c) || c.isDigit() || c.isNumber() || c.isMark() || c == u'-' || c == u'.' ||
           c.unicode() == 0xB7;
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
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    // to_chars ignores the C library's locale, unlike printf.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = s.front() == '-';
    const std::size_t e = s.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (s[i] != '.')
            digits += s[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);

    std::string out = negative ? "-" : "";
    // With the value as 0.d1d2... times ten to the E, E is exponent + 1.
    if (exponent + 1 >= -3 && exponent + 1 <= 15) {
        if (exponent >= 0) {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits + std::string(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole) + '.' + digits.substr(whole);
            }
        } else {
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'E' + std::to_string(exponent);
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString TMVDataPacket::BCDText(const QString& decimal) {
    const QString t = decimal.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    QString whole, fraction;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
        whole += t[i++];
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
            fraction += t[i++];
    }
    if (i != t.size() || (whole.isEmpty() && fraction.isEmpty())) {
        // Not plain digits (an exponent, say): go through a double.
        double v = 0;
        const QByteArray latin = t.toLatin1();
        const auto [end, ec] =
            std::from_chars(latin.constData(), latin.constData() + latin.size(), v);
        if (ec != std::errc() || end != latin.constData() + latin.size() || !std::isfinite(v))
            return decimal;
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
        return BCDText(QString::fromLatin1(buf, r.ptr - buf));
    }
    // Round to four decimals, half away from zero, on the digits themselves.
    QString digits = whole + (fraction + QStringLiteral("0000")).left(4);
    if (fraction.size() > 4 && fraction[4] >= u'5') {
        qsizetype k = digits.size() - 1;
        while (k >= 0 && digits[k] == u'9')
            digits[k--] = u'0';
        if (k >= 0)
            digits[k] = QChar(digits[k].unicode() + 1);
        else
            digits.prepend(u'1');
    }
    QString intPart = digits.left(digits.size() - 4);
    QString fracPart = digits.right(4);
    while (intPart.size() > 1 && intPart.front() == u'0')
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    while (!fracPart.isEmpty() && fracPart.back() == u'0')
        fracPart.chop(1);
    QString out = intPart;
    if (!fracPart.isEmpty())
        out += u'.' + fracPart;
    if (negative && out != QLatin1String("0"))
        out.prepend(u'-');
    return out;
}

QString TMVDataPacket::AttributeName(const QString& columnName) {
    if (columnName.isEmpty())
        return QStringLiteral("_");
    bool valid = IsNameStart(columnName[0]);
    for (qsizetype i = 1; i < columnName.size() && valid; ++i)
        valid = IsNameChar(columnName[i]);
    if (valid)
        return columnName;
    QString out;
    for (qsizetype i = 0; i < columnName.size(); ++i) {
        const QChar c = columnName[i];
        const bool ok = i == 0 ? IsNameStart(c) : IsNameChar(c);
        if (ok) {
            out += c;
            continue;
        }
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < columnName.size() && columnName[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, columnName[++i]);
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
        while (!DataSet->Eof()) {
            Writer->WriteEmptyTagLn(QStringLiteral("ROW"), GetRowAttributes());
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
    // A name is escaped only where it holds one of the four special
    // characters; an ordinary name comes out as it is.
    const QString name = XmlCharsOnly(XMLEscape(f->FieldName()));
    return QStringLiteral("FieldName=\"%1\"").arg(name) + u' ' +
           QStringLiteral("DisplayLabel=\"%1\"").arg(name) + u' ' +
           QStringLiteral("FieldType=\"%1\"").arg(FieldTypeName(f->DataType())) + u' ' +
           QStringLiteral("Size=\"%1\"").arg(f->Size()) + u' ' +
           QStringLiteral("Required=\"%1\"")
               .arg(f->Required() ? QStringLiteral("yes") : QStringLiteral("no")) +
           u' ' + QStringLiteral("FieldClass=\"%1\"").arg(FieldClassName(f->DataType()));
}

QString TMVDataPacket::GetRowAttributes() const {
    QString text;
    for (int i = 0; i < attributeNames_.size(); ++i) {
        if (!text.isEmpty())
            text += u' ';
        text += attributeNames_[i];
        text += QLatin1String("=\"");
        text += GetFieldValue(i);
        text += u'"';
    }
    return text;
}

QString TMVDataPacket::GetFieldValue(int Column) const {
    const TResultStorage& s = DataSet->Storage();
    const qint64 row = DataSet->CurrentRow();
    if (row < 0 || s.IsNull(row, Column))
        return {};
    QString text;
    switch (s.Kind(Column)) {
    case TStorageKind::Int64:
        return QString::number(s.Int(row, Column));
    case TStorageKind::Double:
        return FloatText(s.Float(row, Column));
    case TStorageKind::Bool:
        return s.Bool(row, Column) ? QStringLiteral("True") : QStringLiteral("False");
    case TStorageKind::Date:
        return DateText(s.Int(row, Column));
    case TStorageKind::Time:
        return TimeText(s.Int(row, Column));
    case TStorageKind::DateTime: {
        const qint64 us = s.Int(row, Column);
        qint64 day = us / kUsecsPerDay;
        qint64 inDay = us % kUsecsPerDay;
        if (inDay < 0) {
            inDay += kUsecsPerDay;
            --day;
        }
        text = DateText(kEpochJulianDay + day);
        if (inDay / 1000000 != 0)
            text += u' ' + TimeText(inDay);
        return text;
    }
    case TStorageKind::Text: {
        const QByteArrayView bytes = s.Bytes(row, Column);
        text = QString::fromUtf8(bytes.data(), bytes.size());
        if (s.Column(Column).DataType == ftBCD)
            return BCDText(text);
        break;
    }
    case TStorageKind::Bytes: {
        // Bytes that are text come out byte for byte; any other binary
        // value as "0x" and two hexadecimal digits a byte.
        const QByteArrayView bytes = s.Bytes(row, Column);
        text = QString::fromUtf8(bytes.data(), bytes.size());
        if (!bytes.isValidUtf8() || XmlCharsOnly(text) != text)
            return QStringLiteral("0x") + QString::fromLatin1(bytes.toByteArray().toHex());
        break;
    }
    }
    return XmlCharsOnly(XMLEscape(text));
}

} // namespace tessaly
