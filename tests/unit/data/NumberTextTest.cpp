#include "platform/data/NumberText.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using namespace tessaly;

namespace {

std::string SqliteText(double v) {
    char* s = sqlite3_mprintf("%!.15g", v);
    std::string out(s);
    sqlite3_free(s);
    return out;
}

std::string Ours(double v) {
    char buf[kSqliteRealTextSize];
    const std::size_t n = FormatSqliteReal(v, buf);
    EXPECT_EQ(std::strlen(buf), n);
    return std::string(buf, n);
}

// SQLite hands out this text for a REAL; ours must be the same, digit for
// digit, including where SQLite's rounding is not the correct one.
TEST(NumberTextTest, RealsReadAsSqliteWritesThem) {
    const double specials[] = {0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               0.1,
                               0.5,
                               100,
                               1234.56,
                               -1e-5,
                               1e-4,
                               1e14,
                               1e15,
                               9.999999999999999e14,
                               99999999999999.99,
                               1.23456789012346e+29,
                               123456789012345678.0,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::nan("")};
    for (double v : specials)
        EXPECT_EQ(Ours(v), SqliteText(v)) << v;

    // Random bit patterns, cents and binary fractions: where a wrong step
    // would show.
    std::uint64_t x = 88172645463325252ULL;
    int mismatches = 0;
    for (int i = 0; i < 400000 && mismatches < 5; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        double v;
        switch (i % 4) {
        case 3: {
            // up to 15 digits at any scale: the shortest forms
            const double mantissa = static_cast<double>(x % 1000000000000000ULL);
            const int scale = static_cast<int>((x >> 50) % 80) - 40;
            v = (x >> 63 ? -1 : 1) * mantissa * std::pow(10.0, scale);
            break;
        }
        case 0:
            std::memcpy(&v, &x, sizeof v);
            break;
        case 1:
            v = static_cast<double>(static_cast<std::int64_t>(x % 2000000000000ULL)) / 100.0;
            break;
        default:
            v = static_cast<double>(x % 100000000) / static_cast<double>(1ULL << (x >> 58));
            break;
        }
        if (Ours(v) != SqliteText(v)) {
            ADD_FAILURE() << "ours " << Ours(v) << ", SQLite " << SqliteText(v);
            ++mismatches;
        }
    }
}

struct ParseCase {
    const char* text;
    bool ok;
    double value;
};

TEST(NumberTextTest, DoublesParseByFixedRulesInAnyLocale) {
    const ParseCase cases[] = {
        {"1.5", true, 1.5},
        {"-0.001", true, -0.001},
        {"1e-5", true, 1e-5},
        {"1.7976931348623157e+308", true, std::numeric_limits<double>::max()},
        {"4.9406564584124654e-324", true, std::numeric_limits<double>::denorm_min()},
        {"Infinity", true, std::numeric_limits<double>::infinity()},
        {"-Infinity", true, -std::numeric_limits<double>::infinity()},
        {"1,5", false, 0},
        {"1.5x", false, 0},
        {"", false, 0},
        {"+1", false, 0},
        {"1e999", false, 0},
    };
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue; // not installed here; CI installs it
        for (const ParseCase& c : cases) {
            double v = 0;
            EXPECT_EQ(ParseDouble(c.text, std::strlen(c.text), v), c.ok) << c.text << " " << locale;
            if (c.ok) {
                EXPECT_EQ(v, c.value) << c.text << " " << locale;
            }
        }
        double nan = 0;
        EXPECT_TRUE(ParseDouble("NaN", 3, nan));
        EXPECT_TRUE(std::isnan(nan));
        double money = 0;
        EXPECT_TRUE(ParseMoney("-$1,234,567.89", 14, money));
        EXPECT_EQ(money, -1234567.89);
        qint64 i = 0;
        EXPECT_TRUE(ParseInt64("-9223372036854775808", 20, i));
        EXPECT_EQ(i, std::numeric_limits<qint64>::min());
        EXPECT_FALSE(ParseInt64("9223372036854775808", 19, i));
        EXPECT_FALSE(ParseInt64("1.0", 3, i));
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// Money text becomes an exact decimal with every digit; anything that is not
// money text is refused, so the caller keeps the server's text.
TEST(NumberTextTest, MoneyBecomesAnExactDecimal) {
    const struct {
        const char* money;
        const char* decimal; // nullptr: refused
    } cases[] = {
        {"$92,233,720,368,547,758.07", "92233720368547758.07"},
        {"-$92,233,720,368,547,758.08", "-92233720368547758.08"},
        {"$0.00", "0.00"},
        {"-$0.01", "-0.01"},
        {"$1234.5", "1234.5"},
        {"", nullptr},
        {"$", nullptr},
        {"$1.", nullptr},
        {"$1.2.3", nullptr},
        {"1,234 EUR", nullptr},
    };
    for (const auto& c : cases) {
        std::string decimal;
        const bool ok = MoneyToDecimal(c.money, std::strlen(c.money), decimal);
        EXPECT_EQ(ok, c.decimal != nullptr) << c.money;
        if (ok && c.decimal) {
            EXPECT_EQ(decimal, c.decimal) << c.money;
        }
    }
}

} // namespace
