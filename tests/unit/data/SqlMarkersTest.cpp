#include "platform/data/SqlMarkers.h"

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
                      MarkerCase{"select 'unterminated :x", {}}, MarkerCase{"select a:b", {"b"}}));

TEST(SqlMarkersTest, ReplacesMarkersByIndexAndKeepsTheRest) {
    const QString sql = QStringLiteral("select ':x', :a from t where b = :b and c = :a");
    const QString out = ReplaceSqlMarkers(sql, FindSqlMarkers(sql),
                                          [](int i) { return QStringLiteral("$%1").arg(i + 1); });
    EXPECT_EQ(out, QStringLiteral("select ':x', $1 from t where b = $2 and c = $3"));
}

} // namespace
