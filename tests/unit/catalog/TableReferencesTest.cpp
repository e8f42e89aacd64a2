// Which tables a statement names and what stands before the caret, as the
// completion list reads them.
#include "catalog/TableReferences.h"
#include "catalog/ColumnCompleter.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

QString Spell(const TSqlName& n) {
    return n.Quoted ? u'"' + n.Text + u'"' : n.Text;
}

QString Spell(const QList<TSqlName>& parts) {
    QStringList out;
    for (const TSqlName& n : parts)
        out << Spell(n);
    return out.join(u'.');
}

// The tables known at the caret, "schema.table alias", in text order.
QStringList Visible(const TCompletionPlace& place) {
    QStringList out;
    for (const TTableReference& r : place.Tables)
        if (r.InScope(place.Caret))
            out << (Spell(r.Parts) + (r.Alias.IsEmpty() ? QString() : u' ' + Spell(r.Alias)));
    return out;
}

// A script with "|" where the caret is.
TCompletionPlace At(const char* marked, const TSqlDialect& dialect = {}) {
    QString script = QString::fromUtf8(marked);
    const qsizetype caret = script.indexOf(u'|');
    script.remove(caret, 1);
    return LocateCompletion(script, caret, dialect);
}

} // namespace

TEST(TableReferences, TablesAndAliasesKnownAtTheCaret) {
    const struct {
        const char* script;
        const char* qualifier;
        QStringList tables;
    } rows[] = {
        {"select o.| from orders o", "o", {"orders o"}},
        {"select o.| from orders as o", "o", {"orders o"}},
        {"select o.| from orders", "o", {"orders"}},
        {"select d.qt| from \"Order Details\" as d", "d", {"\"Order Details\" d"}},
        {"select d.| from orders o join \"Order Details\" AS \"d\" on d.id = o.id",
         "d",
         {"orders o", "\"Order Details\" \"d\""}},
        {"select x.| from public.orders x", "x", {"public.orders x"}},
        {"select public.orders.| from public.orders", "public.orders", {"public.orders"}},
        {"select \"my schema\".\"T\".| from \"my schema\".\"T\"",
         "\"my schema\".\"T\"",
         {"\"my schema\".\"T\""}},
        {"select [o].| from [Order Details] [o]", "\"o\"", {"\"Order Details\" \"o\""}},
        {"select `o`.| from `Order Details` `o`", "\"o\"", {"\"Order Details\" \"o\""}},
        {"select a.|, b.x from t1 a, t2 b left outer join t3 c using (id), t4",
         "a",
         {"t1 a", "t2 b", "t3 c", "t4"}},
        {"select | from a join b on a.x = b.x and a.y = 1 join c on c.z = b.z",
         "",
         {"a", "b", "c"}},
        {"select | from (a join b on a.id = b.id) natural join c", "", {"a", "b", "c"}},
        {"select only.| from only t", "only", {"t"}},
        {"update orders o set o.| = 1 where o.id = 2", "o", {"orders o"}},
        {"insert into orders (|) values (1)", "", {"orders"}},
        {"delete from orders where |", "", {"orders"}},
        // Subqueries: their tables are known inside them only, and an alias
        // given twice means the innermost one.
        {"select | from t1 where x in (select y from t2)", "", {"t1"}},
        {"select * from t1 a where x in (select a.| from t2 a)", "a", {"t1 a", "t2 a"}},
        {"select s.| from (select id from t2) s join t3 on 1=1", "s", {"t3"}},
        {"select * from t1 where exists (select 1 from t2 where t2.x = t1.|)", "t1", {"t1", "t2"}},
        {"with w as (select * from t1) select w.| from w", "w", {"w"}},
        // Neither a function in FROM nor FROM inside a function names a table.
        {"select g.| from generate_series(1, 3) g, t1", "g", {"t1"}},
        {"select extract(year from created), | from t1", "", {"t1"}},
        // Look-alikes in literals and comments name nothing.
        {"select | from t1 -- from t2 x\n where y = 'from t3'", "", {"t1"}},
        {"select | /* join t2 */ from t1 where $$ from t4 $$ = ''", "", {"t1"}},
        // The statement under the caret in a script of several.
        {"select * from a;\nselect b.| from b;\nselect * from c", "b", {"b"}},
        {"select * from a;\nselect * from b;\n|", "", {}},
        {"select * from a; select c.|", "c", {}},
        {"", "", {}},
    };
    for (const auto& r : rows) {
        const TCompletionPlace place = At(r.script);
        EXPECT_TRUE(place.Open) << r.script;
        EXPECT_EQ(Spell(place.Qualifier), QString::fromUtf8(r.qualifier)) << r.script;
        EXPECT_EQ(Visible(place), r.tables) << r.script;
    }
}

TEST(TableReferences, NothingIsOfferedInsideLiteralsAndComments) {
    for (const char* script :
         {"select 'o.|' from orders o", "select 'abc|", "select -- o.|",
          "select /* o.| */ 1 from t", "select /* o.|", "select \"Order |Details\" from t",
          "select $$ x.| $$", "select e'it\\'s o.|' from t"}) {
        EXPECT_FALSE(At(script).Open) << script;
    }
    for (const char* script : {"select 'a' |", "select 1 -- c\n|", "select /* c */ |",
                               "select \"T\".|", "select $$x$$ |"}) {
        EXPECT_TRUE(At(script).Open) << script;
    }
}

TEST(TableReferences, PostgreSqlBracketsAreSubscripts) {
    TSqlDialect pg;
    pg.BracketIdentifiers = false;
    pg.NestedComments = true;
    const TCompletionPlace place = At("select a[1], t.| from t /* a /* nested */ from u */", pg);
    EXPECT_EQ(Spell(place.Qualifier), QStringLiteral("t"));
    EXPECT_EQ(Visible(place), QStringList{"t"});
}

TEST(TableReferences, EnginesFoldBareNamesTheirOwnWay) {
    EXPECT_EQ(NameFoldingOf(QStringLiteral("PostgreSQL")), TNameFolding::Lower);
    EXPECT_EQ(NameFoldingOf(QStringLiteral("Oracle")), TNameFolding::Upper);
    EXPECT_EQ(NameFoldingOf(QStringLiteral("SQLite")), TNameFolding::Keep);
    EXPECT_EQ(NameFoldingOf(QStringLiteral("MariaDB")), TNameFolding::Keep);
    EXPECT_EQ(NameFoldingOf(QString()), TNameFolding::Keep);
}
