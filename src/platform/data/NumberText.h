#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string>

namespace tessaly {

// Readers of the number forms engines send as text, used while fetching
// millions of rows. They follow fixed rules ("." as the decimal point, no
// grouping), never the process locale, which Qt sets from the environment: a
// German desktop must not turn "1.5" into a failed parse. Each answers false
// for anything it does not fully understand, so the caller can keep the text.

// An optional '-', then digits; the whole of s, within 64 bits.
bool ParseInt64(const char* s, std::size_t n, qint64& v);
// A decimal or exponent form, "Infinity", "-Infinity", "NaN" (any case); the
// whole of s, correctly rounded.
bool ParseDouble(const char* s, std::size_t n, double& v);
// PostgreSQL's money under lc_monetary=C: "$1,234.56", "-$1,234.56".
bool ParseMoney(const char* s, std::size_t n, double& v);
// The same money text as an exact decimal ("-1234.56"), every digit kept:
// money holds 19 digits, more than a double does.
bool MoneyToDecimal(const char* s, std::size_t n, std::string& decimal);

// Room FormatSqliteReal needs, the terminating zero included.
inline constexpr std::size_t kSqliteRealTextSize = 32;
// Writes v as SQLite writes a REAL when asked for its text (its own printf
// with "%!.15g": 15 significant digits rounded its way, at least one digit
// after the point, "1.0e+29" in exponent form, "Inf", "-Inf", "NaN"), so a
// value read as a number and formatted here reads exactly as the text SQLite
// gives for it. Answers the length; `out` is zero-terminated.
std::size_t FormatSqliteReal(double v, char* out);

} // namespace tessaly
