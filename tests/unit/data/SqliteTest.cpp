#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/SqliteProvider.h"
#include "platform/vcl/Exception.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/CaseNames.h"

#include <gtest/gtest.h>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tessaly;

namespace {

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("t.db"));
        connection_.SetConnectionString(
            QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file_));
        query_.SetName(QStringLiteral("ADOQMain"));
        query_.SetConnection(&connection_);
    }
    void Exec(const QString& sql) {
        query_.SetSQL(sql);
        query_.ExecSQL();
    }
    QString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }

    QTemporaryDir dir_;
    QString file_;
    TDBConnection connection_;
    TDBQuery query_;
};

struct DeclaredCase {
    const char* declared;
    TFieldType type;
    int size;
};

void PrintTo(const DeclaredCase& c, std::ostream* out) {
    *out << c.declared;
}

class SqliteDeclaredTypeTest : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(SqliteDeclaredTypeTest, MapsToTheFieldType) {
    const TColumnInfo info =
        TSqliteProvider::ColumnForDeclaredType(QString::fromUtf8(GetParam().declared));
    EXPECT_EQ(FieldTypeToString(info.DataType), FieldTypeToString(GetParam().type))
        << GetParam().declared;
    EXPECT_EQ(info.Size, GetParam().size) << GetParam().declared;
}

INSTANTIATE_TEST_SUITE_P(
    Types, SqliteDeclaredTypeTest,
    ::testing::Values(
        DeclaredCase{"INTEGER", ftInteger, 0}, DeclaredCase{"int", ftInteger, 0},
        DeclaredCase{"BIGINT", ftLargeint, 0}, DeclaredCase{"smallint", ftSmallint, 0},
        DeclaredCase{"TINYINT", ftSmallint, 0}, DeclaredCase{"BOOLEAN", ftBoolean, 0},
        DeclaredCase{"REAL", ftFloat, 0}, DeclaredCase{"DOUBLE PRECISION", ftFloat, 0},
        DeclaredCase{"DECIMAL(10,2)", ftBCD, 2}, DeclaredCase{"NUMERIC(30,10)", ftFMTBcd, 10},
        DeclaredCase{"NUMERIC", ftFMTBcd, 0}, DeclaredCase{"MONEY", ftCurrency, 0},
        DeclaredCase{"DATE", ftDate, 0}, DeclaredCase{"TIME", ftTime, 0},
        DeclaredCase{"DATETIME", ftDateTime, 0}, DeclaredCase{"TIMESTAMP", ftDateTime, 0},
        DeclaredCase{"VARCHAR(20)", ftString, 20}, DeclaredCase{"NVARCHAR(30)", ftWideString, 30},
        DeclaredCase{"CHAR(3)", ftFixedChar, 3}, DeclaredCase{"TEXT", ftMemo, 0},
        DeclaredCase{"CLOB", ftMemo, 0}, DeclaredCase{"BLOB", ftBlob, 0},
        DeclaredCase{"VARBINARY(16)", ftVarBytes, 16}, DeclaredCase{"BINARY(16)", ftBytes, 16},
        DeclaredCase{"UUID", ftGuid, 38}, DeclaredCase{"", ftUnknown, 0}),
    test::PrintedCaseName());

TEST_F(SqliteTest, AMissingFileIsAnErrorUnlessCreationIsAsked) {
    const QString missing = dir_.filePath(QStringLiteral("missing.db"));
    TDBConnection c;
    c.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1").arg(missing));
    EXPECT_EQ(ErrorOf([&] { c.Open(); }),
              QStringLiteral("The database file \"%1\" does not exist").arg(missing));
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(QFile::exists(missing));
    c.SetConnectionString(
        QStringLiteral("Provider=SQLite;Data Source=%1;Mode=ReadWriteCreate").arg(missing));
    c.Open();
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(QFile::exists(missing));
}

TEST_F(SqliteTest, AFileThatIsNoDatabaseFailsOnOpening) {
    const QString junk = dir_.filePath(QStringLiteral("junk.db"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    TDBConnection c;
    c.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1").arg(junk));
    EXPECT_TRUE(ErrorOf([&] { c.Open(); }).contains(QStringLiteral("not a database")));
    EXPECT_FALSE(c.Connected());
}

TEST_F(SqliteTest, ReadOnlyModeRefusesChanges) {
    Exec(QStringLiteral("create table t(a int)"));
    TDBConnection c;
    c.SetConnectionString(
        QStringLiteral("Provider=SQLite;Data Source=%1;Mode=ReadOnly").arg(file_));
    TDBQuery q;
    q.SetConnection(&c);
    q.SetSQL(QStringLiteral("insert into t values (1)"));
    EXPECT_TRUE(ErrorOf([&] { q.ExecSQL(); }).contains(QStringLiteral("readonly")));
}

TEST_F(SqliteTest, ValuesThatDoNotFitTheDeclaredTypeTurnTheColumnToText) {
    Exec(QStringLiteral("create table t(n integer, d date)"));
    Exec(
        QStringLiteral("insert into t values (1, '2024-01-02'), ('two', 'someday'), (null, null)"));
    query_.SetSQL(QStringLiteral("select n, d from t order by rowid"));
    query_.Open();
    EXPECT_EQ(query_.Fields(0)->DataType(), ftMemo);
    EXPECT_EQ(query_.Fields(1)->DataType(), ftMemo);
    query_.First();
    EXPECT_EQ(query_.Fields(0)->AsString(), QStringLiteral("1"));
    EXPECT_EQ(query_.Fields(1)->AsString(), QStringLiteral("2024-01-02"));
    query_.Next();
    EXPECT_EQ(query_.Fields(0)->AsString(), QStringLiteral("two"));
    EXPECT_EQ(query_.Fields(1)->AsString(), QStringLiteral("someday"));
    query_.Next();
    EXPECT_TRUE(query_.Fields(0)->IsNull());
}

TEST_F(SqliteTest, ExpressionColumnsTakeTheTypeOfTheirFirstValue) {
    query_.SetSQL(QStringLiteral("select 1 as i, 2.5 as f, 'x' as s, x'00ff' as b"));
    query_.Open();
    EXPECT_EQ(query_.Fields(0)->DataType(), ftLargeint);
    EXPECT_EQ(query_.Fields(1)->DataType(), ftFloat);
    EXPECT_EQ(query_.Fields(2)->DataType(), ftWideString);
    EXPECT_EQ(query_.Fields(3)->DataType(), ftBlob);
    EXPECT_EQ(query_.Fields(3)->AsBytes(), QByteArray("\x00\xff", 2));
}

TEST_F(SqliteTest, AutoIncrementKeysAndRowidAliasesAreRequired) {
    Exec(QStringLiteral("create table a(id integer primary key autoincrement, x text)"));
    Exec(QStringLiteral("create table b(id integer primary key, y varchar(5) not null)"));
    query_.SetSQL(QStringLiteral("select a.id, a.x, b.id, b.y from a, b"));
    query_.Open();
    EXPECT_EQ(query_.Fields(0)->DataType(), ftAutoInc);
    EXPECT_TRUE(query_.Fields(0)->Required());
    EXPECT_FALSE(query_.Fields(1)->Required());
    EXPECT_TRUE(query_.Fields(2)->Required());
    EXPECT_TRUE(query_.Fields(3)->Required());
    EXPECT_EQ(query_.Fields(3)->Size(), 5);
}

TEST_F(SqliteTest, SeveralStatementsRunInTurnAndTheFirstRowSetIsTheResult) {
    query_.SetSQL(QStringLiteral(
        "create table t(a int); insert into t values (:v); select a from t; select 99;"));
    query_.Parameters()[0].SetAsString(QStringLiteral("7"));
    query_.Open();
    ASSERT_EQ(query_.RecordCount(), 1);
    EXPECT_EQ(query_.Fields(0)->AsInteger(), 7);
}

TEST_F(SqliteTest, TableNamesNeedingQuotesComeQuoted) {
    Exec(QStringLiteral("create table \"my table\"(\"a b\" int, c int)"));
    Exec(QStringLiteral("create table plain(x int)"));
    const QStringList tables = connection_.GetTableNames();
    EXPECT_EQ(tables, QStringList({QStringLiteral("\"my table\""), QStringLiteral("plain")}));
    EXPECT_EQ(connection_.GetFieldNames(tables[0]),
              QStringList({QStringLiteral("a b"), QStringLiteral("c")}));
}

} // namespace
