#include "import/ColumnGuess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessaly;

namespace {

TColumnGuess Guess(const std::vector<const char*>& values) {
    TColumnGuess g;
    for (const char* v : values) {
        if (*v)
            g.Add(QByteArrayView(v));
        else
            g.AddEmpty();
    }
    return g;
}

} // namespace

struct TGuessCase {
    const char* Name;
    std::vector<const char*> Values;
    TBulkKind Kind;
};

TEST(ColumnGuess, TakesTheTypeEveryValueHas) {
    std::vector<const char*> longLate(1000, "a");
    longLate.push_back("a much longer text that only comes at the very end of the file");
    std::vector<const char*> integersThenDecimal(5000, "12");
    integersThenDecimal.push_back("3.25");
    std::vector<const char*> integersThenCode(5000, "12");
    integersThenCode.push_back("007");
    const TGuessCase cases[] = {
        {"integers", {"1", "-20", "300", "0"}, TBulkKind::Integer},
        {"leading zeros stay text", {"007", "12"}, TBulkKind::Text},
        {"a late code with zeros", integersThenCode, TBulkKind::Text},
        {"integers and one decimal", integersThenDecimal, TBulkKind::Decimal},
        {"decimals", {"1.50", "-0.25", "3"}, TBulkKind::Decimal},
        {"zero point decimal", {"0.5", "00.5"}, TBulkKind::Text},
        {"exponents", {"1.5", "2e10", "-3.25E-07"}, TBulkKind::Real},
        {"beyond 64 bits", {"123456789012345678901234"}, TBulkKind::Decimal},
        {"booleans", {"True", "false", "TRUE"}, TBulkKind::Boolean},
        {"ISO dates", {"2024-01-31", "1999-12-01"}, TBulkKind::Date},
        {"dotted dates", {"31.01.2024", "1.2.1999"}, TBulkKind::Date},
        {"dates in two formats", {"2024-01-31", "31.01.2024"}, TBulkKind::Text},
        {"impossible date", {"2024-02-30"}, TBulkKind::Text},
        {"timestamps", {"2024-01-31 10:00:00", "2024-01-31T23:59:59.123456"}, TBulkKind::Timestamp},
        {"times", {"10:00", "23:59:59.5"}, TBulkKind::Time},
        {"empty fields are left out", {"", "5", "", "7"}, TBulkKind::Integer},
        {"only empty fields", {"", ""}, TBulkKind::Text},
        {"long text late", longLate, TBulkKind::Text},
        {"numbers and words", {"1", "two"}, TBulkKind::Text},
        {"plus sign is not ours", {"+1"}, TBulkKind::Text},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Guess(c.Values).Kind(), c.Kind) << c.Name;
}

TEST(ColumnGuess, MeasuresWhatTheTypesNeed) {
    TColumnGuess g = Guess({"12.5", "-1234.125", "0.05"});
    EXPECT_EQ(g.IntegerDigits(), 4);
    EXPECT_EQ(g.Scale(), 3);
    EXPECT_EQ(g.SignificantDigits(), 7);
    EXPECT_TRUE(Guess({"2147483647", "-2147483648"}).SmallIntegers());
    EXPECT_FALSE(Guess({"2147483648"}).SmallIntegers());
    TColumnGuess text = Guess({"a", "\xc3\xa9\xc3\xa9\xc3\xa9"});
    EXPECT_EQ(text.MaxChars(), 3);
    EXPECT_EQ(text.MaxBytes(), 6);
}

TEST(ColumnGuess, PicksTheDateOrderEveryValueFits) {
    EXPECT_EQ(Guess({"12/31/2024", "1/2/2024"}).DateOrder(), TDateOrder::MonthDaySlash);
    EXPECT_EQ(Guess({"31/12/2024", "1/2/2024"}).DateOrder(), TDateOrder::DayMonthSlash);
    EXPECT_EQ(Guess({"31.12.2024 08:30"}).Kind(), TBulkKind::Timestamp);
    EXPECT_EQ(Guess({"31.12.2024 08:30"}).DateOrder(), TDateOrder::DayMonthDot);
}

struct TCanonicalCase {
    const char* In;
    TBulkKind Kind;
    TDateOrder Order;
    bool Ok;
    const char* Out;
};

TEST(ColumnGuess, WritesValuesInTheFormsEnginesTake) {
    const TCanonicalCase cases[] = {
        {"31.12.2024", TBulkKind::Date, TDateOrder::DayMonthDot, true, "2024-12-31"},
        {"1/2/2024", TBulkKind::Date, TDateOrder::MonthDaySlash, true, "2024-01-02"},
        {"1/2/2024", TBulkKind::Date, TDateOrder::DayMonthSlash, true, "2024-02-01"},
        {"2024-12-31", TBulkKind::Date, TDateOrder::DayMonthDot, false, ""},
        {"31.12.2024 8:05", TBulkKind::Timestamp, TDateOrder::DayMonthDot, true,
         "2024-12-31 08:05:00"},
        {"2024-12-31T08:05:01.25", TBulkKind::Timestamp, TDateOrder::Iso, true,
         "2024-12-31 08:05:01.25"},
        {"2024-12-31", TBulkKind::Timestamp, TDateOrder::Iso, true, "2024-12-31"},
        {"TRUE", TBulkKind::Boolean, TDateOrder::Iso, true, "1"},
        {"no", TBulkKind::Boolean, TDateOrder::Iso, true, "0"},
        {"maybe", TBulkKind::Boolean, TDateOrder::Iso, false, ""},
        {"+007", TBulkKind::Integer, TDateOrder::Iso, true, "007"},
        {"1.5", TBulkKind::Integer, TDateOrder::Iso, false, ""},
        {"99999999999999999999", TBulkKind::Integer, TDateOrder::Iso, false, ""},
        {"-1.5e3", TBulkKind::Real, TDateOrder::Iso, true, "-1.5e3"},
        {"1,5", TBulkKind::Decimal, TDateOrder::Iso, false, ""},
        {"anything", TBulkKind::Text, TDateOrder::Iso, true, "anything"},
    };
    for (const auto& c : cases) {
        QByteArray buffer;
        QByteArrayView out;
        const bool ok = importvalues::Canonical(QByteArrayView(c.In), c.Kind, c.Order, buffer, out);
        EXPECT_EQ(ok, c.Ok) << c.In;
        if (ok && c.Ok) {
            EXPECT_EQ(out.toByteArray().toStdString(), std::string(c.Out)) << c.In;
        }
    }
}
