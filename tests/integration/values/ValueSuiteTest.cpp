// Every value arrives exactly: a table of column types with their edge values
// and a NULL in each, put into a real engine, fetched through a connection,
// written as BIF and read back with the program's own reader, then compared
// value by value, type by type, under the C locale and under one with a
// decimal comma.
//
// The connections are the table every value suite shares (native providers
// and ODBC drivers, support/TestConnections.h); each engine has its column
// table, and a driver that reports a type its own way adjusts the
// expectations.
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/gridexport/ExportBIF.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace tessaly;

namespace {

using test::InCi;
using test::PgAdminString;
using test::RunSql;

// ---------------------------------------------------------------------------
// What a cell should hold after the round trip.

struct TCell {
    QByteArray Literal; // the SQL literal that puts the value in
    TStorageKind Kind = TStorageKind::Text;
    qint64 I = 0; // Int64, Bool, Date (Julian day), Time, DateTime (microseconds)
    double D = 0; // Double
    QByteArray B; // Text (UTF-8), Bytes
};

TCell Int(const char* literal, qint64 v) {
    return {literal, TStorageKind::Int64, v, 0, {}};
}
TCell Dbl(const char* literal, double v) {
    return {literal, TStorageKind::Double, 0, v, {}};
}
TCell Bool(const char* literal, bool v) {
    return {literal, TStorageKind::Bool, v ? 1 : 0, 0, {}};
}
TCell Text(const QByteArray& literal, const QByteArray& v) {
    return {literal, TStorageKind::Text, 0, 0, v};
}
TCell Bytes(const QByteArray& literal, const QByteArray& v) {
    return {literal, TStorageKind::Bytes, 0, 0, v};
}
TCell Date(const char* literal, int y, int m, int d) {
    return {literal, TStorageKind::Date, QDate(y, m, d).toJulianDay(), 0, {}};
}
constexpr qint64 kUs = 1000000;
qint64 Usecs(int h, int mi, int s, qint64 frac = 0) {
    return ((h * 60LL + mi) * 60 + s) * kUs + frac;
}
TCell Time(const char* literal, qint64 usecs) {
    return {literal, TStorageKind::Time, usecs, 0, {}};
}
TCell Stamp(const char* literal, int y, int m, int d, qint64 usecsOfDay) {
    return {literal,
            TStorageKind::DateTime,
            TResultStorage::WallClockUsecs(QDate(y, m, d).toJulianDay(), usecsOfDay),
            0,
            {}};
}

// One column of the test table: its declared type, the field type the
// program reports for it, and the values it holds (row 0 is NULL in every
// column; a column with fewer values than others is NULL in the rest).
struct TValueColumn {
    QString Name;
    QString DeclaredType;
    TFieldType FieldType;
    std::vector<TCell> Cells;
};

QByteArray Repeat(const char* piece, int times) {
    QByteArray out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

QByteArray AllBytes(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(i * 7 % 256));
    return out;
}

const double kMax = std::numeric_limits<double>::max();
const double kDenormMin = std::numeric_limits<double>::denorm_min();
const double kInf = std::numeric_limits<double>::infinity();
const QByteArray kUnicode = "\xc3\xbc\xe2\x82\xac\xf0\x9d\x84\x9e \xc2\xb5"; // ü€𝄞 µ
const QByteArray kLong = Repeat("0123456789", 100);

std::vector<TValueColumn> SqliteColumns() {
    const QByteArray blob = AllBytes(1000);
    return {
        {"i",
         "integer",
         ftInteger,
         {Int("0", 0), Int("-2147483648", -2147483648LL), Int("2147483647", 2147483647)}},
        {"big",
         "bigint",
         ftLargeint,
         {Int("-9223372036854775808", std::numeric_limits<qint64>::min()),
          Int("9223372036854775807", std::numeric_limits<qint64>::max())}},
        {"sm", "smallint", ftSmallint, {Int("-32768", -32768), Int("32767", 32767)}},
        {"b", "boolean", ftBoolean, {Bool("1", true), Bool("0", false)}},
        {"f",
         "double",
         ftFloat,
         {Dbl("1.5", 1.5), Dbl("0.1", 0.1), Dbl("1e-5", 1e-5), Dbl("-2.5e-300", -2.5e-300),
          Dbl("1.7976931348623157e308", kMax), Dbl("4.9406564584124654e-324", kDenormMin),
          Dbl("1e999", kInf), Dbl("-1e999", -kInf)}},
        {"r", "real", ftFloat, {Dbl("1234567.875", 1234567.875), Dbl("-0.001", -0.001)}},
        {"cur", "money", ftCurrency, {Dbl("1234.56", 1234.56), Dbl("-0.01", -0.01)}},
        // Exact decimals keep the text SQLite gives for what it stored.
        {"d",
         "numeric(12,2)",
         ftBCD,
         {Text("'1234.56'", "1234.56"), Text("-0.01", "-0.01"), Text("5", "5"),
          Text("'12345678901.5'", "12345678901.5")}},
        {"dbig",
         "decimal(38,10)",
         ftFMTBcd,
         {Text("1.23456789012346e+29", "1.23456789012346e+29"), Text("-1e-5", "-1.0e-05"),
          Text("100.0", "100"), Text("0.5", "0.5")}},
        {"dt",
         "date",
         ftDate,
         {Date("'2024-02-29'", 2024, 2, 29), Date("'0001-01-01'", 1, 1, 1),
          Date("'9999-12-31'", 9999, 12, 31)}},
        {"tm",
         "time",
         ftTime,
         {Time("'00:00:00'", 0), Time("'23:59:59.999999'", Usecs(23, 59, 59, 999999)),
          Time("'24:00:00'", Usecs(24, 0, 0))}},
        {"ts",
         "timestamp",
         ftDateTime,
         {Stamp("'1970-01-01 00:00:00'", 1970, 1, 1, 0),
          Stamp("'2024-03-05 14:07:09.123456'", 2024, 3, 5, Usecs(14, 7, 9, 123456)),
          Stamp("'1900-01-01T00:00:01'", 1900, 1, 1, Usecs(0, 0, 1))}},
        {"s",
         "varchar(20)",
         ftString,
         {Text("''", ""), Text("'" + kUnicode + "'", kUnicode),
          Text("'a' || char(9) || 'b' || char(10) || 'c'", "a\tb\nc"), Text("'it''s'", "it's")}},
        {"c", "char(3)", ftFixedChar, {Text("'abc'", "abc")}},
        {"m", "text", ftMemo, {Text("'" + kLong + "'", kLong), Text("'1,5'", "1,5")}},
        {"bl",
         "blob",
         ftBlob,
         {Bytes("x''", ""), Bytes("x'00ff'", QByteArray("\x00\xff", 2)),
          Bytes("x'" + blob.toHex() + "'", blob)}},
        {"g",
         "uuid",
         ftGuid,
         {Text("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")}},
        // SQLite does not enforce declared types: a value that does not fit
        // turns the column into text, every value in its text form.
        {"mixed", "integer", ftMemo, {Text("7", "7"), Text("'abc'", "abc"), Text("2.5", "2.5")}},
    };
}

std::vector<TValueColumn> PgColumns() {
    const QByteArray blob = AllBytes(1000);
    return {
        {"i",
         "integer",
         ftInteger,
         {Int("0", 0), Int("-2147483648", -2147483648LL), Int("2147483647", 2147483647)}},
        {"big",
         "bigint",
         ftLargeint,
         {Int("-9223372036854775808", std::numeric_limits<qint64>::min()),
          Int("9223372036854775807", std::numeric_limits<qint64>::max())}},
        {"sm", "smallint", ftSmallint, {Int("-32768", -32768), Int("32767", 32767)}},
        {"b", "boolean", ftBoolean, {Bool("true", true), Bool("false", false)}},
        {"f",
         "double precision",
         ftFloat,
         {Dbl("1.5", 1.5), Dbl("0.1", 0.1), Dbl("1e-5", 1e-5), Dbl("-2.5e-300", -2.5e-300),
          Dbl("1.7976931348623157e308", kMax), Dbl("4.9406564584124654e-324", kDenormMin),
          Dbl("'-0'", -0.0), Dbl("'Infinity'", kInf), Dbl("'-Infinity'", -kInf),
          Dbl("'NaN'", std::nan(""))}},
        // float4 arrives as the decimal the server shows for it.
        {"r",
         "real",
         ftFloat,
         {Dbl("-2.5", -2.5), Dbl("0.1", 0.1), Dbl("3.4028235e38", 3.4028235e38),
          Dbl("1234567.875", 1234567.9)}},
        // money holds 19 digits, more than a double: an exact decimal.
        {"cur",
         "money",
         ftFMTBcd,
         {Text("1234.56", "1234.56"), Text("-0.01", "-0.01"),
          Text("'-1,234,567.89'", "-1234567.89"),
          Text("'92233720368547758.07'", "92233720368547758.07"),
          Text("'-92233720368547758.08'", "-92233720368547758.08")}},
        {"d",
         "numeric(12,2)",
         ftBCD,
         {Text("1234.56", "1234.56"), Text("-0.01", "-0.01"), Text("5", "5.00"),
          Text("-1234567890.12", "-1234567890.12")}},
        {"dbig",
         "numeric",
         ftFMTBcd,
         {Text("123456789012345678901234567890.123456789",
               "123456789012345678901234567890.123456789"),
          Text("'NaN'", "NaN"), Text("1e-20", "0.00000000000000000001")}},
        {"dt",
         "date",
         ftDate,
         {Date("'2024-02-29'", 2024, 2, 29), Date("'0001-01-01'", 1, 1, 1),
          Date("'9999-12-31'", 9999, 12, 31)}},
        // Values that have no place in the program's date types keep the
        // server's text; the column becomes text.
        {"dtinf",
         "date",
         ftWideString,
         {Text("'2024-01-02'", "2024-01-02"), Text("'infinity'", "infinity"),
          Text("'-infinity'", "-infinity"), Text("'0044-03-15 BC'", "0044-03-15 BC")}},
        {"tm",
         "time",
         ftTime,
         {Time("'00:00:00'", 0), Time("'23:59:59.999999'", Usecs(23, 59, 59, 999999)),
          Time("'24:00:00'", Usecs(24, 0, 0))}},
        {"ts",
         "timestamp",
         ftDateTime,
         {Stamp("'1970-01-01 00:00:00'", 1970, 1, 1, 0),
          Stamp("'2024-03-05 14:07:09.123456'", 2024, 3, 5, Usecs(14, 7, 9, 123456)),
          Stamp("'1900-01-01 00:00:01'", 1900, 1, 1, Usecs(0, 0, 1))}},
        {"tsinf", "timestamp", ftWideString, {Text("'infinity'", "infinity")}},
        // One column, one form: the time stamps after 'infinity' are written
        // as those before it.
        {"tsmix",
         "timestamp",
         ftWideString,
         {Text("'2024-03-05 14:07:09.5'", "2024-03-05 14:07:09.500"),
          Text("'infinity'", "infinity"),
          Text("'2024-03-05 14:07:09.5'", "2024-03-05 14:07:09.500"),
          Text("'2024-03-05 14:07:09.123456'", "2024-03-05 14:07:09.123456")}},
        {"s",
         "varchar(20)",
         ftString,
         {Text("''", ""), Text("'" + kUnicode + "'", kUnicode), Text("E'a\\tb\\nc'", "a\tb\nc"),
          Text("'it''s'", "it's")}},
        {"c", "char(3)", ftFixedChar, {Text("'ab'", "ab "), Text("'abc'", "abc")}},
        {"m", "text", ftMemo, {Text("'" + kLong + "'", kLong), Text("'1,5'", "1,5")}},
        {"js", "json", ftMemo, {Text("'{\"a\": [1, 2.5]}'", "{\"a\": [1, 2.5]}")}},
        {"bl",
         "bytea",
         ftBlob,
         {Bytes("'\\x'::bytea", ""), Bytes("'\\x00ff'::bytea", QByteArray("\x00\xff", 2)),
          Bytes("'\\x" + blob.toHex() + "'::bytea", blob)}},
        {"g",
         "uuid",
         ftGuid,
         {Text("'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")}},
        {"iv",
         "interval",
         ftWideString,
         {Text("'1 day 02:03:04.5'", "1 day 02:03:04.5"), Text("'-1 mons'", "-1 mons")}},
    };
}

// Values of 100 KB in several rows, each of its own, the last characters
// outside the Basic Multilingual Plane.
QByteArray LongText(int row) {
    return Repeat("0123456789", 10000) + QByteArray::number(row) + "\xf0\x9f\x98\x80";
}

std::vector<TValueColumn> MariaDbColumns() {
    const QByteArray blob = AllBytes(1000);
    auto longBlob = [](int row) {
        QByteArray b = AllBytes(256).repeated(400);
        b[row] = 'x';
        return b;
    };
    return {
        {"i",
         "int",
         ftInteger,
         {Int("0", 0), Int("-2147483648", -2147483648LL), Int("2147483647", 2147483647)}},
        {"big",
         "bigint",
         ftLargeint,
         {Int("-9223372036854775808", std::numeric_limits<qint64>::min()),
          Int("9223372036854775807", std::numeric_limits<qint64>::max())}},
        {"tu", "tinyint unsigned", ftSmallint, {Int("0", 0), Int("255", 255)}},
        {"iu", "int unsigned", ftLargeint, {Int("4294967295", 4294967295LL)}},
        // Beyond the signed range: an exact decimal.
        {"bu",
         "bigint unsigned",
         ftFMTBcd,
         {Text("0", "0"), Text("9223372036854775808", "9223372036854775808"),
          Text("18446744073709551615", "18446744073709551615")}},
        {"dc",
         "decimal(65,30)",
         ftFMTBcd,
         {Text("12345678901234567890123456789012345.123456789012345678901234567890",
               "12345678901234567890123456789012345.123456789012345678901234567890"),
          Text("-0.000000000000000000000000000001", "-0.000000000000000000000000000001"),
          Text("1.5", "1.500000000000000000000000000000")}},
        // FLOAT arrives as the decimal the server shows for it.
        {"f",
         "float",
         ftFloat,
         {Dbl("0.1", 0.1), Dbl("-1.5", -1.5), Dbl("3.40282e38", 3.40282e38),
          Dbl("1234567.875", 1234567.9)}},
        {"d",
         "double",
         ftFloat,
         {Dbl("1.5", 1.5), Dbl("0.1", 0.1), Dbl("1e-5", 1e-5), Dbl("-2.5e-300", -2.5e-300),
          Dbl("1.7976931348623157e308", kMax),
          Dbl("2.2250738585072014e-308", 2.2250738585072014e-308),
          Dbl("0.30000000000000004", 0.30000000000000004)}},
        {"b1", "bit(1)", ftBoolean, {Bool("b'1'", true), Bool("b'0'", false)}},
        {"b64",
         "bit(64)",
         ftBytes,
         {Bytes("b'1111111111111111111111111111111111111111111111111111111111111111'",
                QByteArray(8, '\xff')),
          Bytes("b'1'", QByteArray(7, '\0') + '\x01')}},
        {"dt",
         "date",
         ftDate,
         {Date("'2024-02-29'", 2024, 2, 29), Date("'1000-01-01'", 1000, 1, 1),
          Date("'9999-12-31'", 9999, 12, 31)}},
        {"dtm",
         "datetime(6)",
         ftDateTime,
         {Stamp("'2024-03-05 14:07:09.123456'", 2024, 3, 5, Usecs(14, 7, 9, 123456)),
          Stamp("'1000-01-01 00:00:00'", 1000, 1, 1, 0),
          Stamp("'2024-03-05 14:07:09.5'", 2024, 3, 5, Usecs(14, 7, 9, 500000))}},
        {"tm",
         "time(6)",
         ftTime,
         {Time("'00:00:00'", 0), Time("'23:59:59.999999'", Usecs(23, 59, 59, 999999)),
          Time("'12:00:00.5'", Usecs(12, 0, 0, 500000))}},
        // A time of day until a value no time of day holds; one form for all.
        {"tmx",
         "time(6)",
         ftWideString,
         {Text("'12:00:00.5'", "12:00:00.500"), Text("'-838:59:59'", "-838:59:59.000000"),
          Text("'838:59:59'", "838:59:59.000000"), Text("'01:02:03.25'", "01:02:03.250")}},
        {"y", "year", ftInteger, {Int("2024", 2024), Int("1901", 1901), Int("2155", 2155)}},
        {"s",
         "varchar(20)",
         ftWideString,
         {Text("''", ""), Text("'" + kUnicode + "'", kUnicode), Text("'a\\tb\\nc'", "a\tb\nc"),
          Text("'it''s'", "it's"), Text("'a\xf0\x9f\x98\x80'", "a\xf0\x9f\x98\x80")}},
        {"c", "char(3)", ftFixedChar, {Text("'abc'", "abc"), Text("'ab'", "ab")}},
        {"m", "text", ftMemo, {Text("'" + kLong + "'", kLong), Text("'1,5'", "1,5")}},
        {"lt",
         "longtext",
         ftMemo,
         {Text("'" + LongText(1) + "'", LongText(1)), Text("'" + LongText(2) + "'", LongText(2)),
          Text("'" + LongText(3) + "'", LongText(3))}},
        {"bl",
         "blob",
         ftBlob,
         {Bytes("x''", ""), Bytes("x'00ff'", QByteArray("\x00\xff", 2)),
          Bytes("x'" + blob.toHex() + "'", blob)}},
        {"lb",
         "longblob",
         ftBlob,
         {Bytes("x'" + longBlob(1).toHex() + "'", longBlob(1)),
          Bytes("x'" + longBlob(2).toHex() + "'", longBlob(2)),
          Bytes("x'" + longBlob(3).toHex() + "'", longBlob(3))}},
        {"e", "enum('x','yes')", ftFixedChar, {Text("'yes'", "yes"), Text("'x'", "x")}},
        {"st", "set('a','b')", ftFixedChar, {Text("'a,b'", "a,b"), Text("''", "")}},
        {"js", "json", ftMemo, {Text("'{\"a\": [1, 2.5]}'", "{\"a\": [1, 2.5]}")}},
    };
}

// ---------------------------------------------------------------------------
// Where a driver reports a column its own way.

TValueColumn* Named(std::vector<TValueColumn>& columns, const char* name) {
    for (TValueColumn& c : columns)
        if (c.Name == QLatin1String(name))
            return &c;
    return nullptr;
}

// What the drivers change before any application sees a value; each is
// listed in docs/data-types.md.
void AdjustFor(const test::TTestConnection& connection, std::vector<TValueColumn>& columns) {
    if (connection.OdbcDriver.isEmpty() || connection.Engine == test::TEngine::MariaDB)
        return;
    if (connection.Engine == test::TEngine::SQLite) {
        // The SQLite ODBC driver hands numbers over as text of 15 digits:
        // the largest double becomes infinity. It calls money text.
        for (TCell& cell : Named(columns, "f")->Cells)
            if (cell.D == kMax)
                cell.D = kInf;
        TValueColumn* money = Named(columns, "cur");
        money->FieldType = ftString;
        money->Cells = {Text("1234.56", "1234.56"), Text("-0.01", "-0.01")};
        // Decimals are doubles to it.
        TValueColumn* d = Named(columns, "d");
        d->FieldType = ftFloat;
        d->Cells = {Dbl("'1234.56'", 1234.56), Dbl("-0.01", -0.01), Dbl("5", 5),
                    Dbl("'12345678901.5'", 12345678901.5)};
        // Past 15 digits it calls a decimal text, each value in SQLite's text;
        // char(n) is plain text to it, a uuid text and a blob fixed bytes.
        Named(columns, "dbig")->FieldType = ftString;
        Named(columns, "c")->FieldType = ftString;
        Named(columns, "g")->FieldType = ftString;
        Named(columns, "bl")->FieldType = ftBytes;
        return;
    }
    // psqlODBC calls varchar wide text (the ANSI driver narrow), json of
    // no known type, an interval narrow text, and writes uuids in capitals.
    const bool wide = connection.OdbcDriver.contains(QLatin1String("Unicode"));
    Named(columns, "s")->FieldType = wide ? ftWideString : ftString;
    Named(columns, "js")->FieldType = wide ? ftWideString : ftString;
    if (!wide)
        Named(columns, "iv")->FieldType = ftString;
    for (TCell& cell : Named(columns, "g")->Cells)
        cell.B = cell.B.toUpper();
    // psqlODBC rewrites what no ODBC date holds: infinite dates become
    // 0000-00-00, BC dates lose their era, infinite time stamps become dates
    // of the year 9999.
    std::erase_if(columns, [](const TValueColumn& c) {
        return c.Name == QLatin1String("dtinf") || c.Name == QLatin1String("tsinf") ||
               c.Name == QLatin1String("tsmix");
    });
}

const char* const kLocales[] = {"C", "de_DE.UTF-8"};

struct TSuiteCase {
    test::TTestConnection Connection;
    std::string Locale;
};

void PrintTo(const TSuiteCase& c, std::ostream* os) {
    *os << c.Connection.Label << " under " << c.Locale;
}

std::vector<TSuiteCase> SuiteCases() {
    std::vector<TSuiteCase> out;
    for (const test::TTestConnection& c : test::TestConnections())
        for (const char* locale : kLocales)
            out.push_back({c, locale});
    return out;
}

std::string CaseName(const ::testing::TestParamInfo<TSuiteCase>& info) {
    std::string locale = info.param.Locale;
    for (char& ch : locale)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return std::string(info.param.Connection.Label) + "_" + locale;
}

std::string Show(const TCell& cell) {
    switch (cell.Kind) {
    case TStorageKind::Double:
        return std::to_string(cell.D);
    case TStorageKind::Text:
    case TStorageKind::Bytes:
        return cell.B.size() > 60 ? cell.B.left(60).toHex().toStdString() + "..."
                                  : cell.B.toHex().toStdString();
    default:
        return std::to_string(cell.I);
    }
}

class ValueSuiteTest : public ::testing::TestWithParam<TSuiteCase> {
protected:
    void SetUp() override {
        const TSuiteCase& p = GetParam();
        const QString missing = test::MissingFor(p.Connection);
        if (!missing.isEmpty())
            SKIP_OR_FAIL_IN_CI(missing.toStdString());
        // The locale the whole process runs in, as a desktop session sets it
        // before Qt starts, and the locale Qt formats with by default.
        savedLocale_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, p.Locale.c_str())) {
            if (InCi())
                FAIL() << "locale " << p.Locale << " is not installed (scripts/install-deps)";
            GTEST_SKIP() << "locale " << p.Locale << " is not installed";
        }
        localeSet_ = true;
        QLocale::setDefault(QLocale(QString::fromStdString(p.Locale)));
        ASSERT_TRUE(dir_.isValid());
        scratch_ = std::make_unique<test::TScratchDatabase>(p.Connection, dir_.path());
        connection_.SetConnectionString(scratch_->ConnectionString());
    }

    void TearDown() override {
        connection_.Close();
        scratch_.reset();
        if (localeSet_) {
            std::setlocale(LC_ALL, savedLocale_.c_str());
            QLocale::setDefault(QLocale::c());
        }
    }

    test::TEngine Engine() const { return GetParam().Connection.Engine; }

    std::vector<TValueColumn> ColumnsFor() const {
        const TSuiteCase& p = GetParam();
        std::vector<TValueColumn> columns = Engine() == test::TEngine::SQLite    ? SqliteColumns()
                                            : Engine() == test::TEngine::MariaDB ? MariaDbColumns()
                                                                                 : PgColumns();
        AdjustFor(p.Connection, columns);
        return columns;
    }

    std::string savedLocale_;
    bool localeSet_ = false;
    QTemporaryDir dir_;
    std::unique_ptr<test::TScratchDatabase> scratch_;
    TDBConnection connection_;
};

INSTANTIATE_TEST_SUITE_P(Engines, ValueSuiteTest, ::testing::ValuesIn(SuiteCases()), CaseName);

TEST_P(ValueSuiteTest, EveryValueComesBackFromBifAsTheEngineHoldsIt) {
    const std::vector<TValueColumn> columns = ColumnsFor();
    QStringList defs;
    std::size_t rows = 0;
    for (const TValueColumn& c : columns) {
        defs.append(c.Name + u' ' + c.DeclaredType);
        rows = std::max(rows, c.Cells.size());
    }
    RunSql(connection_, QStringLiteral("create table vals(k integer not null, %1)")
                            .arg(defs.join(QStringLiteral(", "))));
    // Row 0 is NULL in every column, row r > 0 holds each column's value r - 1.
    for (std::size_t r = 0; r <= rows; ++r) {
        QStringList literals{QString::number(r)};
        for (const TValueColumn& c : columns)
            literals.append(r == 0 || r > c.Cells.size()
                                ? QStringLiteral("NULL")
                                : QString::fromUtf8(c.Cells[r - 1].Literal));
        RunSql(connection_, QStringLiteral("insert into vals values (%1)")
                                .arg(literals.join(QStringLiteral(", "))));
    }

    TDBQuery query;
    query.SetConnection(&connection_);
    query.SetSQL(QStringLiteral("select * from vals order by k"));
    query.Open();

    QBuffer bif;
    ASSERT_TRUE(bif.open(QIODevice::ReadWrite));
    WriteGridExport(TGridExportFormat::BIF, query, AllExportColumns(query), bif);
    bif.seek(0);
    const TResultStorage back = TBIFReader::Read(bif);

    ASSERT_EQ(back.ColumnCount(), static_cast<int>(columns.size()) + 1);
    ASSERT_EQ(back.RowCount(), static_cast<qint64>(rows + 1));
    for (std::size_t ci = 0; ci < columns.size(); ++ci) {
        const TValueColumn& c = columns[ci];
        const int col = static_cast<int>(ci) + 1;
        SCOPED_TRACE("column " + c.Name.toStdString() + " " + c.DeclaredType.toStdString());
        EXPECT_EQ(back.Column(col).Name, c.Name);
        EXPECT_EQ(back.Column(col).DataType, c.FieldType)
            << "field type " << FieldTypeToString(back.Column(col).DataType).toStdString();
        for (std::size_t r = 0; r <= rows; ++r) {
            const qint64 row = static_cast<qint64>(r);
            if (r == 0 || r > c.Cells.size()) {
                EXPECT_TRUE(back.IsNull(row, col)) << "row " << r << " must be NULL";
                continue;
            }
            const TCell& want = c.Cells[r - 1];
            SCOPED_TRACE("value " + want.Literal.left(60).toStdString());
            ASSERT_FALSE(back.IsNull(row, col));
            ASSERT_EQ(back.Kind(col), want.Kind);
            switch (want.Kind) {
            case TStorageKind::Double: {
                const double got = back.Float(row, col);
                if (std::isnan(want.D)) {
                    EXPECT_TRUE(std::isnan(got)) << got;
                } else {
                    // bit for bit: -0 stays -0, nothing is rounded on the way
                    EXPECT_EQ(std::memcmp(&got, &want.D, sizeof got), 0)
                        << "got " << got << ", want " << want.D;
                }
                break;
            }
            case TStorageKind::Text:
            case TStorageKind::Bytes:
                EXPECT_EQ(back.Bytes(row, col).toByteArray(), want.B)
                    << "got " << back.Bytes(row, col).toByteArray().left(60).toStdString()
                    << ", want " << Show(want);
                break;
            case TStorageKind::Bool:
                EXPECT_EQ(back.Bool(row, col), want.I != 0);
                break;
            case TStorageKind::Date:
                EXPECT_EQ(back.Date(row, col).toJulianDay(), want.I);
                break;
            default:
                EXPECT_EQ(back.Kind(col) == TStorageKind::Int64 ? back.Int(row, col)
                                                                : back.Usecs(row, col),
                          want.I);
                break;
            }
        }
    }
}

// The locale must not reach the parameters either: a float bound as a
// parameter and a float typed as text come back as the same number.
TEST_P(ValueSuiteTest, ParametersAreLocaleFree) {
    TDBQuery query;
    query.SetConnection(&connection_);
    const bool typed = Engine() != test::TEngine::SQLite;
    query.SetSQL(Engine() == test::TEngine::PostgreSQL
                     ? QStringLiteral("select cast(:a as double precision) * 2 as a, "
                                      "cast(:b as numeric(10,2)) as b")
                 : Engine() == test::TEngine::MariaDB
                     ? QStringLiteral("select cast(:a as double) * 2 as a, "
                                      "cast(:b as decimal(10,2)) as b")
                     : QStringLiteral("select :a * 2 as a, cast(:b as text) as b"));
    query.Parameters()[0].SetValue(1.25);
    query.Parameters()[1].SetAsString(QStringLiteral("1234.5"));
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsFloat(), 2.5);
    EXPECT_EQ(query.Fields(1)->AsString(),
              typed ? QStringLiteral("1234.50") : QStringLiteral("1234.5"));
}

} // namespace
