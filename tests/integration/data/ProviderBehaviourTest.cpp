// The same behaviour, asked of every provider against a real engine: SQLite
// embedded, PostgreSQL through libpq, and both again through their ODBC
// drivers.
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tessaly;

namespace {

using test::InCi;
using test::PgAdminString;
using test::RunSql;

// Four engines on two axes: IsPg picks the server engines and IsOdbc the ones reached through an
// ODBC driver, so OdbcPostgreSQL is both and SQLite is neither.
enum class Engine { SQLite, PostgreSQL, OdbcPostgreSQL, OdbcSQLite };

// One test parameter; label is both what a failure message prints and the suffix of the test name
// that CaseName builds, so it must stay a valid googletest name.
struct ProviderCase {
    const char* label;
    Engine engine;
};

void PrintTo(const ProviderCase& c, std::ostream* out) {
    *out << c.label;
}

// Gives names such as ProviderTest/OpeningOpensAClosedConnection/PostgreSQL instead of a numeric
// index.
std::string CaseName(const ::testing::TestParamInfo<ProviderCase>& info) {
    return info.param.label;
}

bool IsPg(Engine e) {
    return e == Engine::PostgreSQL || e == Engine::OdbcPostgreSQL;
}
bool IsOdbc(Engine e) {
    return e == Engine::OdbcPostgreSQL || e == Engine::OdbcSQLite;
}

class ProviderTest : public ::testing::TestWithParam<ProviderCase> {
protected:
    // The checks for what the engine needs come first, so a case that cannot run creates no
    // database; FAIL() and GTEST_SKIP() both return from SetUp at once.
    void SetUp() override {
        const Engine e = GetParam().engine;
        // Only the host variable is checked; the port and user read further down are taken to be
        // set along with it.
        if (IsPg(e) && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            // In CI a missing server is a failure rather than a skip, so a job that lost its
            // PostgreSQL cannot pass by skipping every PostgreSQL case.
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (IsOdbc(e)) {
            // These names must match the Driver= values in the connection strings below, or the
            // check would pass while the connection could not find its driver.
            const QString driver = e == Engine::OdbcSQLite ? QStringLiteral("SQLite3")
                                                           : QStringLiteral("PostgreSQL Unicode");
            if (!OdbcDriverNames().contains(driver))
                SKIP_OR_FAIL_IN_CI("ODBC driver " << driver.toStdString() << " is not installed");
        }
        ASSERT_TRUE(dir_.isValid());
        if (IsPg(e)) {
            // A database of its own, so tests of other areas running at the
            // same time never see these tables.
            static QAtomicInt counter;
            // The process id plus a process-wide counter keeps names unique across parallel
            // processes and across the tests of one process, e.g. tessaly_data_4711_2 for the
            // third test of process 4711; only lowercase letters, digits and underscores, so the
            // name needs no quoting.
            database_ = QStringLiteral("tessaly_data_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            // Dropping first clears a database left by an earlier process with the same pid that
            // ended before its TearDown.
            RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
        }
        // Computed for every engine but used only by the two SQLite cases; the file lives in dir_
        // and goes with it.
        const QString file = dir_.filePath(QStringLiteral("behaviour.db"));
        switch (e) {
        case Engine::SQLite:
            connectionString_ =
                QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file);
            break;
        case Engine::OdbcSQLite:
            connectionString_ =
                QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1").arg(file);
            break;
        case Engine::PostgreSQL:
            connectionString_ =
                QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                    .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                         qEnvironmentVariable("TESSALY_TEST_PG_PORT"), database_,
                         qEnvironmentVariable("TESSALY_TEST_PG_USER"));
            break;
        case Engine::OdbcPostgreSQL:
            // BoolsAsChar=0 asks the psqlODBC driver to report boolean columns as booleans rather
            // than as characters, which the typed-column test expects.
            connectionString_ = QStringLiteral("Provider=ODBC;Driver={PostgreSQL "
                                               "Unicode};Server=%1;Port=%2;Database=%3;Uid=%4;"
                                               "BoolsAsChar=0")
                                    .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                                         qEnvironmentVariable("TESSALY_TEST_PG_PORT"), database_,
                                         qEnvironmentVariable("TESSALY_TEST_PG_USER"));
            break;
        }
        // The connection is created but not opened: several tests check that it starts closed and
        // that opening a query opens it.
        connection_ = std::make_unique<TDBConnection>();
        connection_->SetConnectionString(connectionString_);
        query_ = std::make_unique<TDBQuery>();
        // Errors the component raises itself start with this name, e.g. "ADOQMain: Missing SQL
        // property", and the tests compare those texts exactly.
        query_->SetName(QStringLiteral("ADOQMain"));
        query_->SetConnection(connection_.get());
    }

    // The query holds a raw pointer to the connection, so it is released first; the connection is
    // closed before the drop because PostgreSQL refuses to drop a database that still has
    // sessions.
    void TearDown() override {
        query_.reset();
        connection_.reset();
        // database_ stays empty for the SQLite engines, so only the PostgreSQL cases drop
        // anything; a failed drop is swallowed so cleanup cannot hide the test's own result.
        if (!database_.isEmpty()) {
            try {
                RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            } catch (const Exception&) {
            }
        }
    }

    Engine E() const { return GetParam().engine; }
    void Exec(const QString& sql) { RunSql(*connection_, sql); }
    // Returns the message of a tessaly Exception, or the text "<no error>" when f returns
    // normally, so an expected error that never came shows up as a readable mismatch; other
    // exception types pass through.
    QString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("<no error>");
    }
    void OpenSql(const QString& sql) {
        query_->SetSQL(sql);
        query_->Open();
    }
    // Uses a query of its own so query_'s text, parameters and position stay as they are; the
    // count is read as a large integer because PostgreSQL returns count(*) as bigint.
    qint64 CountOf(const QString& table) {
        TDBQuery q;
        q.SetConnection(connection_.get());
        q.SetSQL(QStringLiteral("select count(*) from %1").arg(table));
        q.Open();
        return q.Fields(0)->AsLargeInt();
    }

    QTemporaryDir dir_;
    QString database_;
    // Connects to the server's administrative database through PgAdminString; it creates and drops
    // the per-test database and, in the server tests, ends the test connection's backend.
    TDBConnection admin_;
    QString connectionString_;
    std::unique_ptr<TDBConnection> connection_;
    std::unique_ptr<TDBQuery> query_;
};

// Each TEST_P below runs once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, ProviderTest,
                         ::testing::Values(ProviderCase{"SQLite", Engine::SQLite},
                                           ProviderCase{"PostgreSQL", Engine::PostgreSQL},
                                           ProviderCase{"OdbcPostgreSQL", Engine::OdbcPostgreSQL},
                                           ProviderCase{"OdbcSQLite", Engine::OdbcSQLite}),
                         CaseName);

TEST_P(ProviderTest, ConnectsWithoutPromptingAndReportsItsState) {
    QList<bool> changes;
    // The lambda records every change of state, so a missing or repeated signal shows in the list
    // compared at the end.
    QObject::connect(connection_.get(), &TDBConnection::ConnectedChanged,
                     [&](bool c) { changes.append(c); });
    EXPECT_FALSE(connection_->Connected());
    connection_->Open();
    EXPECT_TRUE(connection_->Connected());
    connection_->Close();
    EXPECT_FALSE(connection_->Connected());
    // Exactly one signal per transition: one on Open, one on Close.
    EXPECT_EQ(changes, QList<bool>({true, false}));
}

TEST_P(ProviderTest, MissingSqlFailsBeforeReachingTheDatabase) {
    // A null string and one of whitespace only are both treated as no SQL at all.
    for (const QString& text : {QString(), QStringLiteral(" \r\n")}) {
        query_->SetSQL(text);
        EXPECT_EQ(ErrorOf([&] { query_->Open(); }),
                  QStringLiteral("ADOQMain: Missing SQL property"));
        // The connection was never opened, so the check happens before anything is sent to the
        // engine.
        EXPECT_FALSE(connection_->Connected()) << "nothing may reach the database";
        EXPECT_FALSE(query_->Active());
    }
}

TEST_P(ProviderTest, AStatementWithoutRowsIsCarriedOutThenReported) {
    Exec(QStringLiteral("create table t(a int)"));
    Exec(QStringLiteral("insert into t values (1)"));
    query_->SetSQL(QStringLiteral("update t set a = 2"));
    // The UPDATE is run before the error is raised, as the select further down shows by reading 2.
    EXPECT_EQ(ErrorOf([&] { query_->Open(); }),
              QStringLiteral("ADOQMain: CommandText does not return a result set"));
    EXPECT_FALSE(query_->Active());
    OpenSql(QStringLiteral("select a from t"));
    EXPECT_EQ(query_->Fields(0)->AsInteger(), 2) << "the UPDATE was carried out";
}

TEST_P(ProviderTest, ProviderErrorsKeepTheEnginesText) {
    query_->SetSQL(QStringLiteral("select * from no_such_table"));
    const QString error = ErrorOf([&] { query_->Open(); });
    // The engine's own text is passed on unwrapped, unlike the component's own errors, which carry
    // the "ADOQMain:" prefix.
    EXPECT_TRUE(error.contains(QStringLiteral("no_such_table"))) << error.toStdString();
    EXPECT_FALSE(error.startsWith(QStringLiteral("ADOQMain:"))) << error.toStdString();
    // and the connection is still good for the next statement
    OpenSql(QStringLiteral("select 1"));
    EXPECT_EQ(query_->RecordCount(), 1);
}

TEST_P(ProviderTest, OpeningOpensAClosedConnection) {
    EXPECT_FALSE(connection_->Connected());
    OpenSql(QStringLiteral("select 1 as one"));
    EXPECT_TRUE(connection_->Connected());
    // The alias is lowercase and PostgreSQL keeps it so, yet "ONE" finds it: FieldByName must
    // match regardless of case.
    EXPECT_EQ(query_->FieldByName(QStringLiteral("ONE"))->AsInteger(), 1);
    // closing the connection closes its queries
    connection_->Close();
    EXPECT_FALSE(query_->Active());
}

TEST_P(ProviderTest, ValuesAreBoundNeverPastedIntoTheText) {
    Exec(QStringLiteral("create table t(id int, s varchar(100))"));
    // A quote, a semicolon, a comment, a colon name, double quotes and a non-ASCII letter: pasted
    // into the text, any of them would break the statement or change what it does.
    const QString nasty = QStringLiteral("x'); drop table t; -- :y \"q\" ü");
    query_->SetSQL(QStringLiteral("insert into t (id, s) values (:id, :s)"));
    // The integer column gets a text value; the engines convert "5" when binding.
    query_->Parameters().ParamByName(QStringLiteral("id")).SetAsString(QStringLiteral("5"));
    query_->Parameters().ParamByName(QStringLiteral("s")).SetAsString(nasty);
    query_->ExecSQL();
    // The new text keeps the names :id and :s, so both keep their values without being set again.
    query_->SetSQL(QStringLiteral("select s from t where id = :id and s = :s"));
    query_->Open();
    ASSERT_EQ(query_->RecordCount(), 1);
    EXPECT_EQ(query_->Fields(0)->AsString(), nasty);
    // a null value matches nothing, an empty text is not null
    query_->Close();
    // s = NULL is never true in SQL, so the statement finds no row at all.
    query_->Parameters().ParamByName(QStringLiteral("s")).SetNull();
    query_->Open();
    EXPECT_EQ(query_->RecordCount(), 0);
}

// A repeated name gets an entry of its own at each place it occurs. Trace: the first text gives
// [a=1, b=2, a=3]; the changed text [b, c, a] takes b=2, leaves c unassigned and takes a=1 from
// the first a, not 3.
TEST_P(ProviderTest, TheSqlTextRuleKeepsValuesOfSurvivingNames) {
    const QString first = QStringLiteral("select :a as a, :b as b, :a as a2");
    query_->SetSQL(first);
    ASSERT_EQ(query_->Parameters().Names(),
              QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}));
    query_->Parameters()[0].SetAsString(QStringLiteral("1"));
    query_->Parameters()[1].SetAsString(QStringLiteral("2"));
    query_->Parameters()[2].SetAsString(QStringLiteral("3"));
    query_->Open();
    EXPECT_EQ(query_->Fields(2)->AsString(), QStringLiteral("3"));
    // the same text: closes, everything kept
    query_->SetSQL(first);
    EXPECT_FALSE(query_->Active());
    EXPECT_EQ(query_->Parameters()[2].AsString(), QStringLiteral("3"));
    // a changed text: surviving names keep the value of the first namesake
    query_->SetSQL(QStringLiteral("select :b as b, :c as c, :a as a"));
    ASSERT_EQ(query_->Parameters().Count(), 3);
    EXPECT_EQ(query_->Parameters()[0].AsString(), QStringLiteral("2"));
    EXPECT_FALSE(query_->Parameters()[1].IsAssigned());
    EXPECT_EQ(query_->Parameters()[2].AsString(), QStringLiteral("1"));
}

// The expected list puts tables in name order and the view after them. For SQLite the union runs
// a_tab (id, y), b_tab (ID again, x, Name), d_tab (z, NAME again), c_view (y, Id again), giving
// id, y, x, Name, z.
TEST_P(ProviderTest, TablesViewsColumnsAndTheirUnion) {
    Exec(QStringLiteral("create table b_tab(ID int, x int, Name varchar(10))"));
    Exec(QStringLiteral("create table a_tab(id int, y int)"));
    Exec(QStringLiteral("create view c_view as select y, id as Id from a_tab"));
    Exec(QStringLiteral("create table d_tab(z int, NAME int)"));
    const QStringList tables = connection_->GetTableNames();
    EXPECT_EQ(tables, QStringList({QStringLiteral("a_tab"), QStringLiteral("b_tab"),
                                   QStringLiteral("d_tab"), QStringLiteral("c_view")}));
    // PostgreSQL folds unquoted names to lowercase; SQLite keeps them as typed.
    EXPECT_EQ(connection_->GetFieldNames(QStringLiteral("b_tab")).join(u','),
              IsPg(E()) ? QStringLiteral("id,x,name") : QStringLiteral("ID,x,Name"));
    // the union the console builds table by table, case-insensitively
    QStringList expected;
    for (const QString& t : tables)
        for (const QString& f : connection_->GetFieldNames(t))
            if (!expected.contains(f, Qt::CaseInsensitive))
                expected.append(f);
    EXPECT_EQ(connection_->GetAllFieldNames(), expected);
    EXPECT_EQ(expected.size(), 5);
}

// An empty database gives empty lists, not an error.
TEST_P(ProviderTest, AnEmptyDatabaseHasNoNames) {
    EXPECT_EQ(connection_->GetTableNames(), QStringList());
    EXPECT_EQ(connection_->GetAllFieldNames(), QStringList());
}

TEST_P(ProviderTest, CursorAndBookmarksOnEmptyOneAndManyRows) {
    Exec(QStringLiteral("create table t(a int)"));
    OpenSql(QStringLiteral("select a from t"));
    EXPECT_TRUE(query_->Active());
    EXPECT_EQ(query_->RecordCount(), 0);
    // On an empty result Bof and Eof are both true, RecNo is 0, the bookmark is -1 and every field
    // reads as null; going to a bookmark raises an error.
    EXPECT_TRUE(query_->IsEmpty());
    EXPECT_TRUE(query_->Eof());
    EXPECT_TRUE(query_->Bof());
    EXPECT_EQ(query_->RecNo(), 0);
    EXPECT_EQ(query_->Bookmark(), -1);
    EXPECT_TRUE(query_->Fields(0)->IsNull());
    EXPECT_FALSE(ErrorOf([&] { query_->GotoBookmark(0); }).isEmpty());

    Exec(QStringLiteral("insert into t values (10)"));
    OpenSql(QStringLiteral("select a from t order by a"));
    EXPECT_TRUE(query_->Active()) << "same text, but the query was closed: open works again";
    // Close then Open with unchanged text runs the statement again.
    query_->Close();
    query_->Open();
    EXPECT_EQ(query_->RecordCount(), 1);
    EXPECT_FALSE(query_->Eof());
    EXPECT_EQ(query_->RecNo(), 1);
    const TBookmark mark = query_->Bookmark();
    // Next past the last row sets Eof but leaves the current row on that last row, so its value
    // still reads 10.
    query_->Next();
    EXPECT_TRUE(query_->Eof());
    EXPECT_EQ(query_->Fields(0)->AsInteger(), 10) << "stays on the last row";
    query_->GotoBookmark(mark);
    EXPECT_FALSE(query_->Eof());

    // The query is reopened so the two new rows are counted.
    Exec(QStringLiteral("insert into t values (20), (30)"));
    query_->Close();
    query_->Open();
    EXPECT_EQ(query_->RecordCount(), 3);
    query_->Next();
    const TBookmark second = query_->Bookmark();
    QList<qint64> seen;
    QObject::connect(query_.get(), &TDataSet::CurrentRowChanged,
                     [&](qint64 row) { seen.append(row); });
    // The walk runs between DisableControls and EnableControls and ends back on the row it started
    // from, so the test expects no CurrentRowChanged signal at all.
    query_->DisableControls();
    QList<int> values;
    for (query_->First(); !query_->Eof(); query_->Next())
        values.append(query_->Fields(0)->AsInteger());
    query_->GotoBookmark(second);
    query_->EnableControls();
    EXPECT_EQ(values, QList<int>({10, 20, 30}));
    EXPECT_EQ(query_->Fields(0)->AsInteger(), 20);
    EXPECT_TRUE(seen.isEmpty()) << "the walk went back to where it started";
}

TEST_P(ProviderTest, AfterOpenRunsOnceTheRowsAreThere) {
    Exec(QStringLiteral("create table t(a int)"));
    Exec(QStringLiteral("insert into t values (1), (2)"));
    qint64 count = -1;
    int calls = 0;
    // Two handlers are set in turn; with two rows the second yields 2 * 10 = 20 and a single call,
    // proving it replaced the first instead of adding to it.
    query_->SetAfterOpen([&](TDataSet& ds) {
        count = ds.RecordCount();
        ++calls;
    });
    query_->SetAfterOpen([&](TDataSet& ds) {
        count = ds.RecordCount() * 10;
        ++calls;
    });
    OpenSql(QStringLiteral("select a from t"));
    EXPECT_EQ(calls, 1) << "setting the handler replaces the earlier one";
    EXPECT_EQ(count, 20);
}

// The expected name, field type, size and required flag of one column of the typed table.
struct TypedColumn {
    QString name;
    TFieldType type;
    int size;
    bool required;
};

TEST_P(ProviderTest, TypesSizesRequiredAndNullsInEveryType) {
    const bool pg = IsPg(E());
    // Two spellings of one table: PostgreSQL needs double precision and bytea, and the literals
    // differ too: true against 1, '\x00ff'::bytea against x'00ff', both the two bytes 00 and ff.
    Exec(pg ? QStringLiteral("create table typed(id integer not null, s varchar(20), "
                             "c char(3), f double precision, d numeric(10,2), "
                             "dt timestamp, dd date, tt time, b boolean, m text, bl bytea, "
                             "big bigint, sm smallint, g uuid)")
            : QStringLiteral("create table typed(id integer not null, s varchar(20), "
                             "c char(3), f double, d numeric(10,2), dt timestamp, dd date, "
                             "tt time, b boolean, m text, bl blob, big bigint, sm smallint, "
                             "g uuid)"));
    Exec(pg ? QStringLiteral("insert into typed values (1, 'Smith & Co', 'abc', 12.5, 1234.56, "
                             "'2024-03-05 14:07:09', '2024-03-05', '14:07:09', true, "
                             "'long text', '\\x00ff'::bytea, 9000000000, 7, "
                             "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')")
            : QStringLiteral("insert into typed values (1, 'Smith & Co', 'abc', 12.5, 1234.56, "
                             "'2024-03-05 14:07:09', '2024-03-05', '14:07:09', 1, "
                             "'long text', x'00ff', 9000000000, 7, "
                             "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')"));
    // The second row sets only id, so every other column of it is null.
    Exec(QStringLiteral("insert into typed (id) values (2)"));
    OpenSql(QStringLiteral("select * from typed order by id"));
    ASSERT_EQ(query_->FieldCount(), 14);

    const bool odbc = IsOdbc(E());
    // What each engine reports (the SQLite ODBC driver has its own view of
    // char, numeric, blob and uuid); docs/data-types.md lists the same mapping.
    const bool sqliteOdbc = E() == Engine::OdbcSQLite;
    const QList<TypedColumn> expected = {
        {QStringLiteral("id"), ftInteger, 0, true},
        {QStringLiteral("s"), E() == Engine::OdbcPostgreSQL ? ftWideString : ftString, 20, false},
        {QStringLiteral("c"), sqliteOdbc ? ftString : ftFixedChar, 3, false},
        {QStringLiteral("f"), ftFloat, 0, false},
        {QStringLiteral("d"), sqliteOdbc ? ftFloat : ftBCD, sqliteOdbc ? 0 : 2, false},
        {QStringLiteral("dt"), ftDateTime, 0, false},
        {QStringLiteral("dd"), ftDate, 0, false},
        {QStringLiteral("tt"), ftTime, 0, false},
        {QStringLiteral("b"), ftBoolean, 0, false},
        {QStringLiteral("m"), ftMemo, 0, false},
        {QStringLiteral("bl"), sqliteOdbc ? ftBytes : ftBlob, 0, false},
        {QStringLiteral("big"), ftLargeint, 0, false},
        {QStringLiteral("sm"), ftSmallint, 0, false},
        {QStringLiteral("g"), sqliteOdbc ? ftString : ftGuid, sqliteOdbc ? 0 : 38, false},
    };
    for (int i = 0; i < expected.size(); ++i) {
        const TField* f = query_->Fields(i);
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(f->FieldName(), expected[i].name);
        // Compared through FieldTypeToString so a mismatch prints type names, not enum numbers.
        EXPECT_EQ(FieldTypeToString(f->DataType()), FieldTypeToString(expected[i].type));
        // Under ODBC an expected size of zero means the size is not checked; for the native
        // providers zero is itself asserted.
        if (!odbc || expected[i].size) {
            EXPECT_EQ(f->Size(), expected[i].size);
        }
        EXPECT_EQ(f->Required(), expected[i].required);
    }
    query_->First();
    EXPECT_EQ(query_->Fields(0)->AsInteger(), 1);
    EXPECT_EQ(query_->Fields(1)->AsString(), QStringLiteral("Smith & Co"));
    EXPECT_EQ(query_->Fields(2)->AsString(), QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(query_->Fields(3)->AsFloat(), 12.5);
    // The numeric is read as text, so the exact digits 1234.56 are checked whatever the field type
    // is.
    EXPECT_EQ(query_->Fields(4)->AsString(), QStringLiteral("1234.56"));
    // The Z suffix means the value comes back as a UTC QDateTime, so the text does not depend on
    // the machine's time zone.
    EXPECT_EQ(query_->Fields(5)->AsDateTime().toString(Qt::ISODate),
              QStringLiteral("2024-03-05T14:07:09Z"));
    EXPECT_EQ(query_->Fields(6)->AsString(), QStringLiteral("2024-03-05"));
    EXPECT_EQ(query_->Fields(7)->AsString(), QStringLiteral("14:07:09"));
    if (query_->Fields(8)->DataType() == ftBoolean) {
        EXPECT_TRUE(query_->Fields(8)->AsBoolean());
    }
    EXPECT_EQ(query_->Fields(9)->AsString(), QStringLiteral("long text"));
    EXPECT_EQ(query_->Fields(10)->AsBytes(), QByteArray("\x00\xff", 2));
    EXPECT_EQ(query_->Fields(11)->AsLargeInt(), 9000000000LL);
    EXPECT_EQ(query_->Fields(12)->AsInteger(), 7);
    // Lowercased so the check holds whether the engine writes the hex digits in upper or lower
    // case.
    EXPECT_EQ(query_->Fields(13)->AsString().toLower(),
              QStringLiteral("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"));
    query_->Next();
    // Starts at 1 because id is set on the second row too; each other field must be null by all
    // three accessors, and a null reads as an empty string.
    for (int i = 1; i < query_->FieldCount(); ++i) {
        SCOPED_TRACE(query_->Fields(i)->FieldName().toStdString());
        EXPECT_TRUE(query_->Fields(i)->IsNull());
        EXPECT_TRUE(query_->Fields(i)->Value().isNull());
        EXPECT_EQ(query_->Fields(i)->AsString(), QString());
    }
}

// Only engines with a server can lose it.
class ServerProviderTest : public ProviderTest {};

// Runs only the PostgreSQL engines; the tests below rely on pg_backend_pid and on server-side
// schemas.
INSTANTIATE_TEST_SUITE_P(Servers, ServerProviderTest,
                         ::testing::Values(ProviderCase{"PostgreSQL", Engine::PostgreSQL},
                                           ProviderCase{"OdbcPostgreSQL", Engine::OdbcPostgreSQL}),
                         CaseName);

// The admin connection ends the test connection's server process; the next Open must fail once and
// leave the connection marked as closed, and the Open after it must reconnect, shown by a
// different backend pid.
TEST_P(ServerProviderTest, ALostConnectionFailsOnceAndTheNextOpeningReconnects) {
    OpenSql(QStringLiteral("select pg_backend_pid()"));
    const qint64 pid = query_->Fields(0)->AsLargeInt();
    RunSql(admin_, QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    query_->SetSQL(QStringLiteral("select 1"));
    const QString error = ErrorOf([&] { query_->Open(); });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    EXPECT_FALSE(connection_->Connected()) << error.toStdString();
    OpenSql(QStringLiteral("select pg_backend_pid()"));
    EXPECT_TRUE(connection_->Connected());
    EXPECT_NE(query_->Fields(0)->AsLargeInt(), pid);
}

// Names outside the default schema come schema-qualified and mixed-case names come quoted, so each
// can be pasted into SQL as it is; the double quote sorts before letters, which puts "MixedCase"
// first.
TEST_P(ServerProviderTest, NamesOutsideTheDefaultSchemaComeQualifiedAndQuotedAsTyped) {
    Exec(QStringLiteral("create schema sales"));
    Exec(QStringLiteral("create table sales.orders(id int, \"Amount\" int)"));
    Exec(QStringLiteral("create table \"MixedCase\"(x int)"));
    Exec(QStringLiteral("create table plain(y int)"));
    const QStringList tables = connection_->GetTableNames();
    EXPECT_EQ(tables, QStringList({QStringLiteral("\"MixedCase\""), QStringLiteral("plain"),
                                   QStringLiteral("sales.orders")}));
    // GetFieldNames accepts the qualified form and gives column names unquoted, "Amount" with its
    // case kept.
    EXPECT_EQ(connection_->GetFieldNames(QStringLiteral("sales.orders")),
              QStringList({QStringLiteral("id"), QStringLiteral("Amount")}));
    EXPECT_EQ(connection_->GetFieldNames(QStringLiteral("\"MixedCase\"")),
              QStringList({QStringLiteral("x")}));
    // every listed name works in SQL as it stands
    for (const QString& t : tables) {
        OpenSql(QStringLiteral("select * from %1").arg(t));
        EXPECT_TRUE(query_->Active()) << t.toStdString();
    }
}

// Each connection string points at something that cannot open: a file in a missing directory, port
// 1 on the local host, or an unknown ODBC driver. The password must appear in none of the
// resulting messages.
TEST_P(ProviderTest, ErrorTextsNeverCarryThePassword) {
    const QString secret = QStringLiteral("S3cretPw");
    TDBConnection c;
    switch (E()) {
    case Engine::SQLite:
        c.SetConnectionString(
            QStringLiteral("Provider=SQLite;Data Source=/nonexistent/x.db;Password=%1")
                .arg(secret));
        break;
    case Engine::PostgreSQL:
        c.SetConnectionString(
            QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Password=%1").arg(secret));
        break;
    case Engine::OdbcPostgreSQL:
        c.SetConnectionString(QStringLiteral("Provider=ODBC;Driver={PostgreSQL "
                                             "Unicode};Server=127.0.0.1;Port=1;Pwd=%1")
                                  .arg(secret));
        break;
    case Engine::OdbcSQLite:
        c.SetConnectionString(
            QStringLiteral("Provider=ODBC;Driver={No Such Driver};Pwd=%1").arg(secret));
        break;
    }
    const QString error = ErrorOf([&] { c.Open(); });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    EXPECT_FALSE(error.contains(secret)) << error.toStdString();
}

// A plain test, needing no engine: both a missing Provider key and an unknown provider must fail
// with the list of known providers.
TEST(ProviderChoiceTest, AMissingOrUnknownProviderListsTheKnownOnes) {
    for (const QString& cs :
         {QStringLiteral("Data Source=x.db"), QStringLiteral("Provider=Oracle;Data Source=x")}) {
        TDBConnection c;
        c.SetConnectionString(cs);
        try {
            c.Open();
            FAIL() << "opened";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("SQLite, PostgreSQL, ODBC")))
                << e.Message().toStdString();
        }
    }
}

} // namespace
