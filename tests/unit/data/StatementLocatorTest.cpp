#include "platform/data/StatementLocator.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TSqlDialect PostgresDialect() {
    TSqlDialect dialect;
    dialect.BracketIdentifiers = false;
    dialect.NestedComments = true;
    return dialect;
}

// A script with the caret written as "|", and the statement the caret picks.
struct CaretCase {
    const char* name;
    const char* script;
    const char* statement;
};

class CaretTest : public ::testing::TestWithParam<CaretCase> {};

TEST_P(CaretTest, PicksTheStatementTheScriptSplitterSees) {
    QString script = QString::fromUtf8(GetParam().script);
    const qsizetype caret = script.indexOf(u'|');
    ASSERT_GE(caret, 0);
    script.remove(caret, 1);
    TStatementLocator locator(PostgresDialect());
    locator.SetText(script);
    EXPECT_EQ(locator.StatementTextAt(caret).toStdString(), GetParam().statement);
}

const char* kTrigger = "create table t (a int);\n"
                       "create trigger tr after insert on t begin\n"
                       "  update t set a = 1;|\n"
                       "  delete from t where a = 2;\n"
                       "end;\n"
                       "select 1;";

INSTANTIATE_TEST_SUITE_P(
    Scripts, CaretTest,
    ::testing::Values(
        CaretCase{"InStringHoldingSemicolon", "select 1;\nselect 'a;|b' as s;\nselect 3;",
                  "select 'a;b' as s"},
        CaretCase{"InDollarBody",
                  "select 0;\ncreate function f() returns int as $$\n  select 1;|\n  select 2;\n"
                  "$$ language sql;\nselect 3;",
                  "create function f() returns int as $$\n  select 1;\n  select 2;\n$$ language "
                  "sql"},
        CaretCase{"InCommentBetween", "select 1;\n-- about the next |one; really\nselect 2;",
                  "select 1"},
        CaretCase{"InBlockCommentBetween", "select 1;\n/* a; /* nested; */ b| */\nselect 2;",
                  "select 1"},
        CaretCase{"AfterLastSemicolon", "select 1;\nselect 2;|", "select 2"},
        CaretCase{"AfterLastSemicolonOnNewLines", "select 1;\nselect 2;\n\n  |", "select 2"},
        CaretCase{"BlankLineInsideUpdate",
                  "select 1;\nupdate t set a = 1\n|\nwhere id = 7;\nselect 2;",
                  "update t set a = 1\n\nwhere id = 7"},
        CaretCase{"InTriggerBody", kTrigger,
                  "create trigger tr after insert on t begin\n  update t set a = 1;\n  delete "
                  "from t where a = 2;\nend"},
        CaretCase{"StartOfStatement", "select 1;\n|select 2;", "select 2"},
        CaretCase{"EndOfStatementBeforeSemicolon", "select 1|;\nselect 2;", "select 1"},
        CaretCase{"BeforeFirstStatement", "-- header|\n\nselect 1;\nselect 2;", "select 1"},
        CaretCase{"NoSemicolonAtAll", "sel|ect 1", "select 1"},
        CaretCase{"QuotedNameWithSemicolon", "select \"a;|b\" from t; select 2",
                  "select \"a;b\" from t"},
        CaretCase{"OnlyComments", "-- nothing| here", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Pieces scripts are made of, each hard on the splitter in its own way.
const char* kPieces[] = {
    "select 1",
    ";",
    "\n",
    " ",
    "'a;b'",
    "$$ x; y $$",
    "$f$",
    "--c;\n",
    "/*",
    "*/",
    "create trigger tr after insert on t begin ",
    "end",
    "\"q;\"",
    "update t set a = 1\n\nwhere b",
    "é€😀",
    "'",
};

QString RandomScript(QRandomGenerator& random, int pieces) {
    QString script;
    for (int i = 0; i < pieces; ++i)
        script += QString::fromUtf8(kPieces[random.bounded(int(std::size(kPieces)))]);
    return script;
}

// After any edit, the statements are exactly those of splitting the whole
// text afresh: typing, deleting and pasting anywhere, opening and closing
// strings and comments, across window edges.
TEST(StatementLocatorTest, EditsGiveWhatASplitFromTheTopGives) {
    for (const TSqlDialect& dialect : {TSqlDialect{}, PostgresDialect()}) {
        QRandomGenerator random(29);
        for (int round = 0; round < 300; ++round) {
            TStatementLocator locator(dialect);
            QString text = RandomScript(random, 1 + random.bounded(round < 250 ? 60 : 3000));
            locator.SetText(text);
            for (int edit = 0; edit < 20; ++edit) {
                const qsizetype at = random.bounded(int(text.size()) + 1);
                const qsizetype removed = qMin<qsizetype>(random.bounded(6), text.size() - at);
                text.replace(at, removed, RandomScript(random, random.bounded(3)));
                locator.SetText(text);
                const QList<TSqlStatement> expected = SplitSqlStatements(text, dialect);
                ASSERT_EQ(locator.Statements().size(), expected.size()) << text.toStdString();
                for (qsizetype i = 0; i < expected.size(); ++i) {
                    ASSERT_EQ(locator.Statements()[i].Position, expected[i].Position)
                        << text.toStdString();
                    ASSERT_EQ(locator.Statements()[i].Length, expected[i].Length);
                }
            }
        }
    }
}

// Typing inside one statement of a long script splits that statement again,
// not the script.
TEST(StatementLocatorTest, TypingRescansNearTheCaretOnly) {
    QString text;
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("update t set a = %1 where b = 'x;y';\n").arg(i);
    TStatementLocator locator;
    locator.SetText(text);
    ASSERT_EQ(locator.Statements().size(), 10000);
    const qsizetype middle = text.size() / 2;
    text.insert(middle, u'7');
    locator.SetText(text);
    EXPECT_LT(locator.LastRescanned(), 10000);
    EXPECT_EQ(locator.Statements().size(), 10000);
}

} // namespace
