#include "import/ColumnGuess.h"

#include <QDate>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tessaly {

namespace importvalues {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to `most` digits (exactly `most` when `exact`) at p; advances p.
bool Digits(const char*& p, const char* end, int least, int most, int& value) {
    value = 0;
    int n = 0;
    while (p < end && IsDigit(*p) && n < most) {
        value = value * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return n >= least && !(p < end && IsDigit(*p));
}

// Where values are written in ISO form: on the stack, since a QByteArray's
// append per character costs more than the parsing.
struct TText {
    char Data[64];
    int Size = 0;
    void Add(char c) {
        if (Size < static_cast<int>(sizeof Data))
            Data[Size++] = c;
    }
    void Add(const char* p, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i)
            Add(p[i]);
    }
    void CopyTo(QByteArray& out) const {
        out.resize(Size);
        std::memcpy(out.data(), Data, static_cast<std::size_t>(Size));
    }
};

void PutNumber(TText& out, int value, int width) {
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (int pad = width - static_cast<int>(r.ptr - buffer); pad > 0; --pad)
        out.Add('0');
    out.Add(buffer, r.ptr - buffer);
}

// The date at p in that order; p is left after it.
bool DateAt(const char*& p, const char* end, TDateOrder order, int& y, int& m, int& d) {
    bool ok = false;
    switch (order) {
    case TDateOrder::Iso:
        ok = Digits(p, end, 4, 4, y) && p < end && *p++ == '-' && Digits(p, end, 2, 2, m) &&
             p < end && *p++ == '-' && Digits(p, end, 2, 2, d);
        break;
    case TDateOrder::DayMonthDot:
        ok = Digits(p, end, 1, 2, d) && p < end && *p++ == '.' && Digits(p, end, 1, 2, m) &&
             p < end && *p++ == '.' && Digits(p, end, 4, 4, y);
        break;
    case TDateOrder::MonthDaySlash:
        ok = Digits(p, end, 1, 2, m) && p < end && *p++ == '/' && Digits(p, end, 1, 2, d) &&
             p < end && *p++ == '/' && Digits(p, end, 4, 4, y);
        break;
    case TDateOrder::DayMonthSlash:
        ok = Digits(p, end, 1, 2, d) && p < end && *p++ == '/' && Digits(p, end, 1, 2, m) &&
             p < end && *p++ == '/' && Digits(p, end, 4, 4, y);
        break;
    }
    return ok && QDate::isValid(y, m, d);
}

bool TimeAt(const char*& p, const char* end, TText* iso) {
    int h = 0, mi = 0, s = 0;
    if (!Digits(p, end, 1, 2, h) || h > 23 || p >= end || *p++ != ':' ||
        !Digits(p, end, 2, 2, mi) || mi > 59)
        return false;
    const char* fraction = nullptr;
    qsizetype fractionDigits = 0;
    if (p < end && *p == ':') {
        ++p;
        if (!Digits(p, end, 2, 2, s) || s > 59)
            return false;
        if (p < end && *p == '.') {
            ++p;
            fraction = p;
            while (p < end && IsDigit(*p))
                ++p;
            fractionDigits = p - fraction;
            if (fractionDigits == 0 || fractionDigits > 9)
                return false;
        }
    }
    if (iso) {
        PutNumber(*iso, h, 2);
        iso->Add(':');
        PutNumber(*iso, mi, 2);
        iso->Add(':');
        PutNumber(*iso, s, 2);
        if (fraction) {
            iso->Add('.');
            iso->Add(fraction, fractionDigits);
        }
    }
    return true;
}

void PutDate(TText& out, int y, int m, int d) {
    PutNumber(out, y, 4);
    out.Add('-');
    PutNumber(out, m, 2);
    out.Add('-');
    PutNumber(out, d, 2);
}

// Whether the value has the shape of the ISO form (which the parse then
// checks): "YYYY-MM-DD", "HH:MM:SS[.f]", the two with a space between.
bool IsIsoForm(QByteArrayView v, TBulkKind kind) {
    const qsizetype n = v.size();
    const char* p = v.data();
    auto isoTime = [&](qsizetype at) {
        return n >= at + 8 && p[at + 2] == ':' && p[at + 5] == ':';
    };
    switch (kind) {
    case TBulkKind::Date:
        return n == 10 && p[4] == '-';
    case TBulkKind::Time:
        return isoTime(0);
    case TBulkKind::Timestamp:
        return n >= 19 && p[4] == '-' && p[10] == ' ' && isoTime(11);
    default:
        return false;
    }
}

bool DateText(QByteArrayView v, TDateOrder order, TText* iso) {
    const char* p = v.data();
    const char* const end = p + v.size();
    int y = 0, m = 0, d = 0;
    if (!DateAt(p, end, order, y, m, d) || p != end)
        return false;
    if (iso)
        PutDate(*iso, y, m, d);
    return true;
}

bool TimeText(QByteArrayView v, TText* iso) {
    const char* p = v.data();
    const char* const end = p + v.size();
    return TimeAt(p, end, iso) && p == end;
}

bool TimestampText(QByteArrayView v, TDateOrder order, TText* iso) {
    const char* p = v.data();
    const char* const end = p + v.size();
    int y = 0, m = 0, d = 0;
    if (!DateAt(p, end, order, y, m, d) || p == end || (*p != ' ' && *p != 'T'))
        return false;
    ++p;
    if (iso) {
        PutDate(*iso, y, m, d);
        iso->Add(' ');
    }
    return TimeAt(p, end, iso) && p == end;
}

// A number, leniently: sign, digits, a point, digits, an exponent.
bool IsNumber(QByteArrayView v) {
    const char* p = v.data();
    const char* const end = p + v.size();
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    int digits = 0;
    while (p < end && IsDigit(*p)) {
        ++p;
        ++digits;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && IsDigit(*p)) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        if (p == end || !IsDigit(*p))
            return false;
        while (p < end && IsDigit(*p))
            ++p;
    }
    return p == end;
}

bool SameLetters(QByteArrayView v, const char* word) {
    return v.compare(QByteArrayView(word), Qt::CaseInsensitive) == 0;
}

} // namespace

bool IsInteger(QByteArrayView v, qint64* value) {
    const char* p = v.data();
    const char* const end = p + v.size();
    const char* digits = p < end && *p == '-' ? p + 1 : p;
    if (digits == end || !IsDigit(*digits) || (*digits == '0' && end - digits > 1))
        return false;
    qint64 n = 0;
    const auto r = std::from_chars(p, end, n);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    if (value)
        *value = n;
    return true;
}

bool IsDecimal(QByteArrayView v, int* integerDigits, int* scale) {
    const char* p = v.data();
    const char* const end = p + v.size();
    if (p < end && *p == '-')
        ++p;
    const char* start = p;
    while (p < end && IsDigit(*p))
        ++p;
    const int before = static_cast<int>(p - start);
    if (before == 0 || (before > 1 && *start == '0'))
        return false;
    int after = 0;
    if (p < end && *p == '.') {
        ++p;
        const char* f = p;
        while (p < end && IsDigit(*p))
            ++p;
        after = static_cast<int>(p - f);
        if (after == 0)
            return false;
    }
    if (p != end)
        return false;
    if (integerDigits)
        *integerDigits = before;
    if (scale)
        *scale = after;
    return true;
}

bool IsReal(QByteArrayView v) {
    const char* p = v.data();
    const char* const end = p + v.size();
    const char* e = p;
    while (e < end && *e != 'e' && *e != 'E')
        ++e;
    if (!IsDecimal(QByteArrayView(p, e - p)))
        return false;
    if (e == end)
        return true;
    ++e;
    if (e < end && (*e == '-' || *e == '+'))
        ++e;
    if (e == end)
        return false;
    while (e < end && IsDigit(*e))
        ++e;
    return e == end;
}

bool IsBoolean(QByteArrayView v, bool* value) {
    if (SameLetters(v, "true")) {
        if (value)
            *value = true;
        return true;
    }
    if (SameLetters(v, "false")) {
        if (value)
            *value = false;
        return true;
    }
    return false;
}

bool ParseDate(QByteArrayView v, TDateOrder order, QByteArray* iso) {
    TText text;
    if (!DateText(v, order, iso ? &text : nullptr))
        return false;
    if (iso)
        iso->append(text.Data, text.Size);
    return true;
}

bool ParseTime(QByteArrayView v, QByteArray* iso) {
    TText text;
    if (!TimeText(v, iso ? &text : nullptr))
        return false;
    if (iso)
        iso->append(text.Data, text.Size);
    return true;
}

bool ParseTimestamp(QByteArrayView v, TDateOrder order, QByteArray* iso) {
    TText text;
    if (!TimestampText(v, order, iso ? &text : nullptr))
        return false;
    if (iso)
        iso->append(text.Data, text.Size);
    return true;
}

bool Canonical(QByteArrayView v, TBulkKind kind, TDateOrder order, QByteArray& out,
               QByteArrayView& result) {
    result = v;
    switch (kind) {
    case TBulkKind::Text:
        return true;
    case TBulkKind::Integer: {
        const char* p = v.data();
        const char* const end = p + v.size();
        if (p < end && *p == '+')
            ++p;
        qint64 n = 0;
        const auto r = std::from_chars(p, end, n);
        result = QByteArrayView(p, end - p);
        return p < end && r.ec == std::errc() && r.ptr == end;
    }
    case TBulkKind::Decimal:
    case TBulkKind::Real:
        return IsNumber(v);
    case TBulkKind::Boolean: {
        bool b = false;
        if (IsBoolean(v, &b) || ((v == "1" || v == "0") && (b = v == "1", true)) ||
            ((SameLetters(v, "t") || SameLetters(v, "yes") || SameLetters(v, "y")) &&
             (b = true, true)) ||
            (SameLetters(v, "f") || SameLetters(v, "no") || SameLetters(v, "n"))) {
            result = b ? QByteArrayView("1") : QByteArrayView("0");
            return true;
        }
        return false;
    }
    case TBulkKind::Date:
    case TBulkKind::Time:
    case TBulkKind::Timestamp: {
        // Most files have the ISO form already: checked, it goes as it is.
        if (order == TDateOrder::Iso && IsIsoForm(v, kind))
            return kind == TBulkKind::Date        ? DateText(v, order, nullptr)
                   : kind == TBulkKind::Timestamp ? TimestampText(v, order, nullptr)
                                                  : TimeText(v, nullptr);
        TText text;
        const bool ok = kind == TBulkKind::Date   ? DateText(v, order, &text)
                        : kind == TBulkKind::Time ? TimeText(v, &text)
                                                  : TimestampText(v, order, &text) ||
                                                        (text.Size = 0, DateText(v, order, &text));
        if (!ok)
            return false;
        if (text.Size != v.size() || std::memcmp(text.Data, v.data(), v.size()) != 0) {
            text.CopyTo(out);
            result = out;
        }
        return true;
    }
    }
    return false;
}

} // namespace importvalues

void TColumnGuess::Add(QByteArrayView v) {
    using namespace importvalues;
    ++values_;
    maxBytes_ = std::max(maxBytes_, v.size());
    qsizetype chars = 0;
    for (char c : v)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    maxChars_ = std::max(maxChars_, chars);
    if (candidates_ == 0)
        return;
    // Most columns settle on one type early; test the others only while
    // they are still possible.
    if (candidates_ & (kInteger | kDecimal | kReal)) {
        qint64 n = 0;
        if ((candidates_ & kInteger) && !IsInteger(v, &n))
            candidates_ &= ~kInteger;
        else if (candidates_ & kInteger)
            smallIntegers_ = smallIntegers_ && n >= INT32_MIN && n <= INT32_MAX;
        int before = 0, after = 0;
        if (IsDecimal(v, &before, &after)) {
            integerDigits_ = std::max(integerDigits_, before);
            scale_ = std::max(scale_, after);
            int significant = before + after;
            // Leading zeros of "0.05" are not significant.
            for (char c : v) {
                if (c == '-' || c == '.')
                    continue;
                if (c != '0')
                    break;
                --significant;
            }
            significant_ = std::max(significant_, significant);
        } else {
            candidates_ &= ~kDecimal;
            if ((candidates_ & kReal) && !IsReal(v))
                candidates_ &= ~kReal;
            else if (candidates_ & kReal)
                significant_ = std::max(significant_, 17);
        }
    }
    if ((candidates_ & kBoolean) && !IsBoolean(v))
        candidates_ &= ~kBoolean;
    if ((candidates_ & kTime) && !ParseTime(v))
        candidates_ &= ~kTime;
    for (int o = 0; o < kDateOrders; ++o) {
        const auto order = static_cast<TDateOrder>(o);
        if ((candidates_ & (kDate << o)) && !ParseDate(v, order))
            candidates_ &= ~(kDate << o);
        if ((candidates_ & (kTimestamp << o)) && !ParseTimestamp(v, order))
            candidates_ &= ~(kTimestamp << o);
    }
}

TBulkKind TColumnGuess::Kind() const {
    if (values_ == 0 || candidates_ == 0)
        return TBulkKind::Text;
    if (candidates_ & kInteger)
        return TBulkKind::Integer;
    if (candidates_ & kDecimal)
        return TBulkKind::Decimal;
    if (candidates_ & kReal)
        return TBulkKind::Real;
    if (candidates_ & kBoolean)
        return TBulkKind::Boolean;
    for (int o = 0; o < kDateOrders; ++o)
        if (candidates_ & (kDate << o))
            return TBulkKind::Date;
    for (int o = 0; o < kDateOrders; ++o)
        if (candidates_ & (kTimestamp << o))
            return TBulkKind::Timestamp;
    if (candidates_ & kTime)
        return TBulkKind::Time;
    return TBulkKind::Text;
}

TDateOrder TColumnGuess::DateOrder() const {
    for (int o = 0; o < kDateOrders; ++o)
        if (candidates_ & ((kDate | kTimestamp) << o))
            return static_cast<TDateOrder>(o);
    return TDateOrder::Iso;
}

} // namespace tessaly
