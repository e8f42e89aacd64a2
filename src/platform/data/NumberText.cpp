#include "platform/data/NumberText.h"

#include <charconv>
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

// The steps, the long double arithmetic and the order of the operations are
// those of SQLite's printf for "%!.15g" (the tests compare the two on
// millions of values), because its rounding differs from a correctly rounded
// conversion for a few values in a thousand.
std::size_t FormatSqliteReal(double v, char* out) {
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
