#include "platform/data/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace tessaly {

bool ParseInt64(const char* s, std::size_t n, qint64& v) {
    if (n == 0 || s[0] == '+')
        return false;
    long long out = 0;
    const auto [end, ec] = std::from_chars(s, s + n, out);
    if (ec != std::errc() || end != s + n)
        return false;
    v = out;
    return true;
}

bool ParseDouble(const char* s, std::size_t n, double& v) {
    if (n == 0 || s[0] == '+')
        return false;
    double out = 0;
    const auto [end, ec] = std::from_chars(s, s + n, out);
    // Out of range is an error for from_chars; the engines never send such
    // a text for a value they hold, so it stays text rather than a guess.
    if (ec != std::errc() || end != s + n)
        return false;
    v = out;
    return true;
}

bool ParseMoney(const char* s, std::size_t n, double& v) {
    char clean[64];
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] == '$' || s[i] == ',')
            continue;
        if (used == sizeof clean)
            return false;
        clean[used++] = s[i];
    }
    return ParseDouble(clean, used, v);
}

bool MoneyToDecimal(const char* s, std::size_t n, std::string& decimal) {
    decimal.clear();
    std::size_t i = 0;
    if (i < n && s[i] == '-')
        decimal += s[i++];
    if (i < n && s[i] == '$')
        ++i;
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            decimal += c;
            digits = true;
        } else if (c == ',' && digits && !point) {
            continue;
        } else if (c == '.' && digits && !point) {
            decimal += c;
            point = true;
        } else {
            return false;
        }
    }
    return digits && decimal.back() != '.';
}

namespace {

// SQLite's digit generator: the next digit of a value in [0, 10), the value
// moved on by one place; zeros once the count of digits is used up.
char NextDigit(long double& value, int& count) {
    if (count <= 0)
        return '0';
    --count;
    const int digit = static_cast<int>(value);
    value = (value - digit) * 10.0L;
    return static_cast<char>('0' + digit);
}

} // namespace

// SQLite's "%!.15g" of a normal value whose shortest exact form has at most
// 15 digits: those digits, laid out its way. The value lies within half a
// unit of its last bit (1.1e-16 of it) of that form, and every rounding
// boundary of the 15th digit is at least 5e-16 of it away, farther than
// SQLite's long double steps ever stray, so the digits are the same. Answers
// 0 for other values.
static std::size_t FormatShortReal(double v, char* out) {
    char sci[32];
    const auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    if (r.ec != std::errc())
        return 0;
    // sci: [-]d[.ddd]e(+|-)XX
    const char* p = sci;
    char* b = out;
    if (*p == '-')
        *b++ = *p++;
    char digits[20];
    int count = 0;
    for (; *p != 'e'; ++p) {
        if (*p == '.')
            continue;
        if (count == 15)
            return 0;
        digits[count++] = *p;
    }
    ++p; // 'e'
    const bool negative = *p == '-';
    ++p;
    int exp = 0;
    for (; p < r.ptr; ++p)
        exp = exp * 10 + (*p - '0');
    if (negative)
        exp = -exp;
    if (exp < -4 || exp > 14) {
        *b++ = digits[0];
        *b++ = '.';
        if (count == 1)
            *b++ = '0';
        for (int i = 1; i < count; ++i)
            *b++ = digits[i];
        *b++ = 'e';
        *b++ = exp < 0 ? '-' : '+';
        int e = exp < 0 ? -exp : exp;
        if (e >= 100) {
            *b++ = static_cast<char>('0' + e / 100);
            e %= 100;
        }
        *b++ = static_cast<char>('0' + e / 10);
        *b++ = static_cast<char>('0' + e % 10);
    } else if (exp >= 0) {
        for (int i = 0; i <= exp; ++i)
            *b++ = i < count ? digits[i] : '0';
        *b++ = '.';
        if (count <= exp + 1)
            *b++ = '0';
        for (int i = exp + 1; i < count; ++i)
            *b++ = digits[i];
    } else {
        *b++ = '0';
        *b++ = '.';
        for (int i = -1; i > exp; --i)
            *b++ = '0';
        for (int i = 0; i < count; ++i)
            *b++ = digits[i];
    }
    *b = 0;
    return static_cast<std::size_t>(b - out);
}

// The steps, the long double arithmetic and the order of the operations are
// those of SQLite's printf for "%!.15g" (the tests compare the two on
// millions of values), because its rounding differs from a correctly rounded
// conversion for a few values in a thousand.
std::size_t FormatSqliteReal(double v, char* out) {
    // Subnormal values have too few bits for their shortest form to be near
    // the value at 15 digits.
    if (std::isnormal(v)) {
        if (const std::size_t n = FormatShortReal(v, out))
            return n;
    }
    static const double kRound[] = {5.0e-01, 5.0e-02, 5.0e-03, 5.0e-04, 5.0e-05,
                                    5.0e-06, 5.0e-07, 5.0e-08, 5.0e-09, 5.0e-10};
    char* b = out;
    if (v != v) {
        std::memcpy(out, "NaN", 4);
        return 3;
    }
    long double value = v;
    if (value < 0.0L) {
        value = -value;
        *b++ = '-';
    }
    int precision = 14; // significant digits after the first
    long double rounder = kRound[precision % 10];
    for (int i = precision; i >= 10; i -= 10)
        rounder *= 1.0e-10;
    int exp = 0;
    if (value > 0.0L) {
        long double scale = 1.0L;
        while (value >= 1e100 * scale && exp <= 350) {
            scale *= 1e100;
            exp += 100;
        }
        while (value >= 1e10 * scale && exp <= 350) {
            scale *= 1e10;
            exp += 10;
        }
        while (value >= 10.0 * scale && exp <= 350) {
            scale *= 10.0;
            ++exp;
        }
        value /= scale;
        while (value < 1e-8) {
            value *= 1e8;
            exp -= 8;
        }
        while (value < 1.0L) {
            value *= 10.0;
            --exp;
        }
        if (exp > 350) {
            std::memcpy(b, "Inf", 4);
            return static_cast<std::size_t>(b - out) + 3;
        }
    }
    value += rounder;
    if (value >= 10.0L) {
        value *= 0.1;
        ++exp;
    }
    const bool exponentForm = exp < -4 || exp > precision;
    if (!exponentForm)
        precision -= exp;
    int e2 = exponentForm ? 0 : exp;
    int digits = 26;
    if (e2 < 0) {
        *b++ = '0';
    } else {
        for (; e2 >= 0; --e2)
            *b++ = NextDigit(value, digits);
    }
    *b++ = '.';
    for (++e2; e2 < 0; --precision, ++e2)
        *b++ = '0';
    while (precision-- > 0)
        *b++ = NextDigit(value, digits);
    while (b[-1] == '0')
        --b;
    if (b[-1] == '.')
        *b++ = '0';
    if (exponentForm) {
        *b++ = 'e';
        if (exp < 0) {
            *b++ = '-';
            exp = -exp;
        } else {
            *b++ = '+';
        }
        if (exp >= 100) {
            *b++ = static_cast<char>('0' + exp / 100);
            exp %= 100;
        }
        *b++ = static_cast<char>('0' + exp / 10);
        *b++ = static_cast<char>('0' + exp % 10);
    }
    *b = 0;
    return static_cast<std::size_t>(b - out);
}

} // namespace tessaly
