#include "platform/grid/SortOrder.h"

#include "SqliteFixture.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

struct OrderCase {
    const char* name;
    const char* sql;
    QList<TSortColumn> columns;
    const char* expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << c.name << ": " << c.sql;
}

class ApplyOrderByTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ApplyOrderByTest, RewritesTheStatement) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(ApplyOrderBy(QString::fromUtf8(c.sql), c.columns), QString::fromUtf8(c.expected));
}

const OrderCase kOrderCases[] = {
    {"PlainClickAppendsALine", "SELECT * FROM t", {{2, false}}, "SELECT * FROM t\nORDER BY 2"},
    {"SeveralColumnsWithDescending",
     "SELECT a, b, c\nFROM t",
     {{3, true}, {1, false}},
     "SELECT a, b, c\nFROM t\nORDER BY 3 DESC, 1"},
    {"ExistingLineIsReplaced",
     "SELECT *\nFROM t\nORDER BY 1 DESC\nLIMIT 5",
     {{2, false}},
     "SELECT *\nFROM t\nORDER BY 2\nLIMIT 5"},
    {"MatchIgnoresCase",
     "SELECT *\r\nFROM t\r\norder by a",
     {{1, true}},
     "SELECT *\r\nFROM t\r\nORDER BY 1 DESC"},
    {"OnlyTheFirstOrderByLine",
     "SELECT *\nORDER BY 1\nORDER BY 2",
     {{3, false}},
     "SELECT *\nORDER BY 3\nORDER BY 2"},
    {"OrderByInsideALineIsNotSeen",
     "SELECT * FROM t ORDER BY 1",
     {{2, false}},
     "SELECT * FROM t ORDER BY 1\nORDER BY 2"},
    {"IndentedOrderByIsNotSeen",
     "SELECT * FROM t\n  ORDER BY 1",
     {{2, false}},
     "SELECT * FROM t\n  ORDER BY 1\nORDER BY 2"},
    {"CrLfTextGetsACrLfLine",
     "SELECT *\r\nFROM t",
     {{1, false}},
     "SELECT *\r\nFROM t\r\nORDER BY 1"},
    {"FinalLineBreakStaysLast", "SELECT * FROM t\n", {{1, false}}, "SELECT * FROM t\nORDER BY 1\n"},
    {"LoneCrIsALineBreak", "SELECT *\rORDER BY 2", {{1, false}}, "SELECT *\rORDER BY 1"},
    {"NoMarksDropTheOrderByLine", "SELECT *\nORDER BY 2\nLIMIT 3", {}, "SELECT *\nLIMIT 3"},
    {"NoMarksNoOrderByUnchanged", "SELECT * FROM t", {}, "SELECT * FROM t"},
    {"EmptyText", "", {{1, false}}, "ORDER BY 1"},
    {"GoesBeforeTheSemicolon", "SELECT * FROM t;", {{2, false}}, "SELECT * FROM t\nORDER BY 2;"},
    {"GoesBeforeSemicolonsBlanksAndComments",
     "SELECT *\nFROM t ;; -- all rows\n/* end */\n",
     {{1, true}},
     "SELECT *\nFROM t\nORDER BY 1 DESC ;; -- all rows\n/* end */\n"},
    {"TrailingCommentWithoutSemicolon",
     "SELECT * FROM t -- all",
     {{1, false}},
     "SELECT * FROM t\nORDER BY 1 -- all"},
    {"SemicolonOnItsOwnLine",
     "SELECT *\r\nFROM t\r\n;\r\n",
     {{2, false}},
     "SELECT *\r\nFROM t\r\nORDER BY 2\r\n;\r\n"},
    {"QuotedSemicolonsAndDashesBelongToTheStatement",
     "SELECT ';', \"--\" FROM t WHERE a = '-- x;'",
     {{1, false}},
     "SELECT ';', \"--\" FROM t WHERE a = '-- x;'\nORDER BY 1"},
    {"ReplacedLineDropsItsSemicolonToo",
     "SELECT *\nORDER BY 1;",
     {{2, false}},
     "SELECT *\nORDER BY 2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyOrderByTest, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(OrderByClauseTest, JoinsColumnsWithCommaAndBlank) {
    EXPECT_EQ(OrderByClause({{3, true}, {1, false}, {12, true}}),
              QStringLiteral("ORDER BY 3 DESC, 1, 12 DESC"));
    EXPECT_EQ(OrderByClause({}), QString());
}

} // namespace
