#include "platform/data/SqlMarkers.h"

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

struct MarkerCase {
    const char* sql;
    QStringList names;
    bool postgres = false;
};

void PrintTo(const MarkerCase& c, std::ostream* out) {
    *out << c.sql << (c.postgres ? " (PostgreSQL)" : "");
}

class MarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTest, FindsExactlyTheMarkers) {
    TSqlDialect dialect;
    if (GetParam().postgres) {
        dialect.BracketIdentifiers = false;
        dialect.NestedComments = true;
    }
    const QString sql = QString::fromUtf8(GetParam().sql);
    const QList<TSqlMarker> markers = FindSqlMarkers(sql, dialect);
    QStringList names;
    for (const TSqlMarker& m : markers) {
        names.append(m.Name);
        EXPECT_EQ(sql.mid(m.Position, m.Length), u':' + m.Name);
    }
    EXPECT_EQ(names, GetParam().names) << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MarkerTest,
    ::testing::Values(MarkerCase{"select * from t where id = :id and name = :name", {"id", "name"}},
                      MarkerCase{"select :a, :a, :b_2", {"a", "a", "b_2"}},
                      MarkerCase{"select ':not' || :yes", {"yes"}},
                      MarkerCase{"select 'it''s :not' , :yes", {"yes"}},
                      MarkerCase{"select \"odd:col\" from t where x=:v", {"v"}},
                      MarkerCase{"select `odd:col` from t", {}},
                      MarkerCase{"select [odd:col] from t where x = :v", {"v"}},
                      // PostgreSQL slices: a bound after the colon is no marker,
                      // a colon that opens the subscript is one.
                      MarkerCase{"select a[1:n] from t where x = :v", {"v"}, true},
                      MarkerCase{"select a[i:n], b[(x):y], c[1][2:z], d[\"q\":r]", {}, true},
                      MarkerCase{
                          "select (array[10,20,30])[:p], a[ :q], a[x + :r]", {"p", "q", "r"}, true},
                      MarkerCase{"select a[1]:b", {"b"}, true},
                      MarkerCase{"select [x:y] from t where a = :v", {"v"}},
                      MarkerCase{"select x::int, y ::text from t where z = :z", {"z"}},
                      MarkerCase{"select 1 -- a :comment\n, :after", {"after"}},
                      MarkerCase{"select /* :c1 /* :nested */ :still */ :real", {"real"}, true},
                      MarkerCase{"select /* :c1 */ :real", {"real"}},
                      MarkerCase{"do $$ begin x := :inside; end $$; select :out", {"out"}, true},
                      MarkerCase{"select $body$ :no $body$, $1, :yes", {"yes"}, true},
                      MarkerCase{"select E'a\\':no', :yes", {"yes"}, true},
                      MarkerCase{"select time '12:30:00', :t", {"t"}},
                      MarkerCase{"select 1:2, : x, :1", {}},
                      MarkerCase{"select :Grüße", {QString::fromUtf8("Grüße")}},
                      MarkerCase{"select 'unterminated :x", {}}, MarkerCase{"select a:b", {"b"}}),
    test::PrintedCaseName());

TEST(SqlMarkersTest, ReplacesMarkersByIndexAndKeepsTheRest) {
    const QString sql = QStringLiteral("select ':x', :a from t where b = :b and c = :a");
    const QString out = ReplaceSqlMarkers(sql, FindSqlMarkers(sql),
                                          [](int i) { return QStringLiteral("$%1").arg(i + 1); });
    EXPECT_EQ(out, QStringLiteral("select ':x', $1 from t where b = $2 and c = $3"));
}

struct StatementEndCase {
    const char* sql;
    const char* statement; // the text up to the end found
};

void PrintTo(const StatementEndCase& c, std::ostream* out) {
    *out << c.sql;
}

class StatementEndTest : public ::testing::TestWithParam<StatementEndCase> {};

TEST_P(StatementEndTest, StopsBeforeTrailingSemicolonsBlanksAndComments) {
    const QString sql = QString::fromUtf8(GetParam().sql);
    EXPECT_EQ(sql.left(SqlStatementEnd(sql)), QString::fromUtf8(GetParam().statement));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StatementEndTest,
    ::testing::Values(StatementEndCase{"select 1", "select 1"},
                      StatementEndCase{"select 1;", "select 1"},
                      StatementEndCase{"select 1 ; ;\n\t", "select 1"},
                      StatementEndCase{"select 1; -- done\n/* really */ ", "select 1"},
                      StatementEndCase{"select 1 /* a */ + 2 -- b", "select 1 /* a */ + 2"},
                      StatementEndCase{"select ';'", "select ';'"},
                      StatementEndCase{"select 'a -- b'", "select 'a -- b'"},
                      StatementEndCase{"select 1; select 2;", "select 1; select 2"},
                      StatementEndCase{"-- only a comment", ""}, StatementEndCase{"", ""},
                      StatementEndCase{"select $$;$$;", "select $$;$$"}),
    test::PrintedCaseName());

} // namespace

namespace {

struct SplitCase {
    const char* sql;
    QStringList statements;
    bool postgres = false;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.sql << (c.postgres ? " (PostgreSQL)" : "");
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsAtTheSemicolonsOutsideQuotesAndComments) {
    TSqlDialect dialect;
    if (GetParam().postgres) {
        dialect.BracketIdentifiers = false;
        dialect.NestedComments = true;
    }
    const QString sql = QString::fromUtf8(GetParam().sql);
    QStringList texts;
    for (const TSqlStatement& s : SplitSqlStatements(sql, dialect))
        texts.append(sql.mid(s.Position, s.Length));
    EXPECT_EQ(texts, GetParam().statements) << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitTest,
    ::testing::Values(
        SplitCase{"select 1", {"select 1"}}, SplitCase{"select 1;", {"select 1"}},
        SplitCase{"  select 1 ;\r\n select 2;  ", {"select 1", "select 2"}}, SplitCase{"", {}},
        SplitCase{" ; ;\n", {}}, SplitCase{"select 1; -- done\n", {"select 1"}},
        SplitCase{"select 1; /* a; b */", {"select 1"}},
        SplitCase{"-- first\nselect 1; select 2", {"-- first\nselect 1", "select 2"}},
        SplitCase{"select 'a;b'; select \"c;d\"", {"select 'a;b'", "select \"c;d\""}},
        SplitCase{"select 'it''s;'; select 2", {"select 'it''s;'", "select 2"}},
        SplitCase{"select [a;b] from t; select 2", {"select [a;b] from t", "select 2"}},
        SplitCase{"select 1 -- not; here\n; select 2", {"select 1 -- not; here", "select 2"}},
        SplitCase{"select x::text; select :p", {"select x::text", "select :p"}},
        SplitCase{"'lit'; (1)", {"'lit'", "(1)"}},
        SplitCase{"create function f() returns int as $$ begin return 1; end $$ language plpgsql;"
                  " select f()",
                  {"create function f() returns int as $$ begin return 1; end $$ language plpgsql",
                   "select f()"},
                  true},
        SplitCase{"select $t$ ; $t$; select E'\\';'", {"select $t$ ; $t$", "select E'\\';'"}, true},
        SplitCase{
            "select /* /* ; */ ; */ 1; select 2", {"select /* /* ; */ ; */ 1", "select 2"}, true},
        SplitCase{"create trigger tr after insert on t begin update u set n = n + 1; "
                  "delete from v; end; select 1",
                  {"create trigger tr after insert on t begin update u set n = n + 1; "
                   "delete from v; end",
                   "select 1"}},
        SplitCase{"create function g() returns int begin atomic select 1; end; select 2",
                  {"create function g() returns int begin atomic select 1; end", "select 2"},
                  true},
        SplitCase{"create table t (x int); begin; select 1",
                  {"create table t (x int)", "begin", "select 1"}},
        SplitCase{"select 'unterminated; select 2", {"select 'unterminated; select 2"}}),
    test::PrintedCaseName());

TEST(SplitSqlStatements, MarkersOfTheStatementsAreTheMarkersOfTheScript) {
    // The console asks for every parameter of a script in one dialog and hands
    // each statement its share, so a marker must fall into exactly one statement.
    const QString sql = QStringLiteral("select :a; update t set x = ':no' where y = :b; select :a");
    const QList<TSqlMarker> markers = FindSqlMarkers(sql);
    const QList<TSqlStatement> statements = SplitSqlStatements(sql);
    ASSERT_EQ(statements.size(), 3);
    QList<int> perStatement;
    for (const TSqlStatement& s : statements) {
        int count = 0;
        for (const TSqlMarker& m : markers)
            if (m.Position >= s.Position && m.Position < s.Position + s.Length)
                ++count;
        perStatement.append(count);
    }
    EXPECT_EQ(perStatement, (QList<int>{1, 1, 1}));
}

} // namespace
