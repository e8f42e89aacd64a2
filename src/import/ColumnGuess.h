#pragma once

#include "platform/data/BulkInsert.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace tessaly {

// The orders of day, month and year a date in a file may have.
enum class TDateOrder : std::uint8_t {
    Iso,           // 2024-12-31
    DayMonthDot,   // 31.12.2024
    MonthDaySlash, // 12/31/2024
    DayMonthSlash, // 31/12/2024
};
constexpr int kDateOrders = 4;

// The type of a file's column, found from every value in it (never from the
// first few): a type holds only when each value parses in it, in one and
// the same form.
//   Integer   every value an integer without leading zeros (a code like 007
//             stays text) that fits in 64 bits
//   Decimal   numbers with a decimal point (integers among them)
//   Real      numbers, some of them with an exponent
//   Boolean   true / false in any case
//   Date, Time, Timestamp  every value in one date order
//   Text      anything else
// Empty values are left out; a column of only empty values is text.
class TColumnGuess {
public:
    void Add(QByteArrayView value);
    void AddEmpty() { ++empties_; }

    TBulkKind Kind() const;
    TDateOrder DateOrder() const;
    // Whether every integer fits in 32 bits.
    bool SmallIntegers() const { return smallIntegers_; }
    // Of a Decimal column: the most digits before and after the point, and
    // of every number the most significant digits.
    int IntegerDigits() const { return integerDigits_; }
    int Scale() const { return scale_; }
    int SignificantDigits() const { return significant_; }
    // The longest value, in characters and in UTF-8 bytes.
    qsizetype MaxChars() const { return maxChars_; }
    qsizetype MaxBytes() const { return maxBytes_; }
    qint64 Values() const { return values_; }
    qint64 Empties() const { return empties_; }

private:
    enum : std::uint32_t {
        kInteger = 1u << 0,
        kDecimal = 1u << 1,
        kReal = 1u << 2,
        kBoolean = 1u << 3,
        kTime = 1u << 4,
        kDate = 1u << 5,                      // + order
        kTimestamp = 1u << (5 + kDateOrders), // + order
        kAll = (1u << (5 + 2 * kDateOrders)) - 1,
    };
    std::uint32_t candidates_ = kAll;
    bool smallIntegers_ = true;
    int integerDigits_ = 0;
    int scale_ = 0;
    int significant_ = 0;
    qsizetype maxChars_ = 0;
    qsizetype maxBytes_ = 0;
    qint64 values_ = 0;
    qint64 empties_ = 0;
};

// Reading and writing the values of each kind. Each Parse* answers false for
// text that is not fully of its form.
namespace importvalues {

// An integer: optional '-', digits, no leading zero; fits in 64 bits.
bool IsInteger(QByteArrayView v, qint64* value = nullptr);
// A plain decimal: optional '-', digits with at most one '.', digits on
// both sides of it, no leading zero. Gives its digits before and after the
// point.
bool IsDecimal(QByteArrayView v, int* integerDigits = nullptr, int* scale = nullptr);
// A number as C writes it: a decimal, optionally with an exponent.
bool IsReal(QByteArrayView v);
// true or false, in any case; `value` gets which.
bool IsBoolean(QByteArrayView v, bool* value = nullptr);
// A date in that order; `iso` gets "YYYY-MM-DD".
bool ParseDate(QByteArrayView v, TDateOrder order, QByteArray* iso = nullptr);
// H:MM, HH:MM:SS or HH:MM:SS.f (up to 9 digits); `iso` gets HH:MM:SS[.f].
bool ParseTime(QByteArrayView v, QByteArray* iso = nullptr);
// A date in that order, ' ' or 'T', and a time; `iso` gets the ISO form.
bool ParseTimestamp(QByteArrayView v, TDateOrder order, QByteArray* iso = nullptr);

// The value in the form the engines take for that kind (see TBulkKind);
// false when it is not of the kind. `out` is used when a conversion is
// needed and `result` points to it or to the value itself.
bool Canonical(QByteArrayView v, TBulkKind kind, TDateOrder order, QByteArray& out,
               QByteArrayView& result);

} // namespace importvalues

} // namespace tessaly
