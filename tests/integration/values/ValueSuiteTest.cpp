// Every value arrives exactly: a table of column types with their edge values
// and a NULL in each, put into a real engine, fetched through a connection,
// written as BIF and read back with the program's own reader, then compared
// value by value, type by type, under the C locale and under one with a
// decimal comma.
//
// The connections are a table too: an entry names the engine family whose
// column table it uses and may adjust the expectations where a driver
// reports a type its own way.
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/gridexport/ExportBIF.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"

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

enum class TFamily { SQLite, PostgreSQL };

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
        {"cur",
         "money",
         ftCurrency,
         {Dbl("1234.56", 1234.56), Dbl("-0.01", -0.01), Dbl("'-1,234,567.89'", -1234567.89),
          Dbl("'92233720368547758.07'", 92233720368547758.07)}},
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

// ---------------------------------------------------------------------------
// The connections the suite runs on.

struct TConnectionCase {
    const char* Label;
    TFamily Family;
    // The connection string for a fresh database: the SQLite file, or the
    // name of a PostgreSQL database made for the test.
    std::function<QString(const QString& fileOrDatabase)> ConnectionString;
    // What must be installed for the case to run (an ODBC driver name), or empty.
    QString NeedsOdbcDriver;
    // Where a driver reports a column its own way.
    std::function<void(TValueColumn&)> Adjust;
};

QString PgEnv(const char* name) {
    return qEnvironmentVariable(name);
}

std::vector<TConnectionCase> Connections() {
    return {
        {"SQLite",
         TFamily::SQLite,
         [](const QString& file) {
             return QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file);
         },
         {},
         {}},
        {"PostgreSQL",
         TFamily::PostgreSQL,
         [](const QString& database) {
             return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                 .arg(PgEnv("TESSALY_TEST_PG_HOST"), PgEnv("TESSALY_TEST_PG_PORT"), database,
                      PgEnv("TESSALY_TEST_PG_USER"));
         },
         {},
         {}},
    };
}

const char* const kLocales[] = {"C", "de_DE.UTF-8"};

struct TSuiteCase {
    TConnectionCase Connection;
    std::string Locale;
};

void PrintTo(const TSuiteCase& c, std::ostream* os) {
    *os << c.Connection.Label << " under " << c.Locale;
}

std::vector<TSuiteCase> SuiteCases() {
    std::vector<TSuiteCase> out;
    for (const TConnectionCase& c : Connections())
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
        if (p.Connection.Family == TFamily::PostgreSQL && PgEnv("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (!p.Connection.NeedsOdbcDriver.isEmpty() &&
            !OdbcDriverNames().contains(p.Connection.NeedsOdbcDriver)) {
            if (InCi())
                FAIL() << "ODBC driver " << p.Connection.NeedsOdbcDriver.toStdString()
                       << " is not installed";
            GTEST_SKIP() << "ODBC driver not installed";
        }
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

        QString target = dir_.filePath(QStringLiteral("values.db"));
        if (p.Connection.Family == TFamily::PostgreSQL) {
            static QAtomicInt counter;
            database_ = QStringLiteral("tessaly_values_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
            target = database_;
        }
        connection_.SetConnectionString(p.Connection.ConnectionString(target));
    }

    void TearDown() override {
        connection_.Close();
        if (!database_.isEmpty()) {
            try {
                RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            } catch (const Exception&) {
            }
        }
        if (localeSet_) {
            std::setlocale(LC_ALL, savedLocale_.c_str());
            QLocale::setDefault(QLocale::c());
        }
    }

    std::vector<TValueColumn> ColumnsFor() const {
        const TSuiteCase& p = GetParam();
        std::vector<TValueColumn> columns =
            p.Connection.Family == TFamily::SQLite ? SqliteColumns() : PgColumns();
        if (p.Connection.Adjust)
            for (TValueColumn& c : columns)
                p.Connection.Adjust(c);
        return columns;
    }

    std::string savedLocale_;
    bool localeSet_ = false;
    QTemporaryDir dir_;
    QString database_;
    TDBConnection admin_;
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
    const bool pg = GetParam().Connection.Family == TFamily::PostgreSQL;
    query.SetSQL(pg ? QStringLiteral("select cast(:a as double precision) * 2 as a, "
                                     "cast(:b as numeric(10,2)) as b")
                    : QStringLiteral("select :a * 2 as a, cast(:b as text) as b"));
    query.Parameters()[0].SetValue(1.25);
    query.Parameters()[1].SetAsString(QStringLiteral("1234.5"));
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsFloat(), 2.5);
    EXPECT_EQ(query.Fields(1)->AsString(),
              pg ? QStringLiteral("1234.50") : QStringLiteral("1234.5"));
}

} // namespace
