// The highlighter's split of SQL text into token classes, without a window.
#include "platform/editor/SQLScanner.h"

#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

struct TRun {
    std::string Text;
    int Class;
    bool operator==(const TRun&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TRun& run) {
    return os << "{\"" << run.Text << "\", " << SQLTokenAttriName(run.Class).toStdString() << "}";
}

// Runs of equal class, and the state the text ends in.
std::vector<TRun> Scan(const TSQLScanner& scanner, const std::string& text,
                       int state = TSQLScanner::stNormal, int* endState = nullptr) {
    std::string classes(text.size(), '\xff');
    const int end = scanner.Scan(text, state, classes.data());
    if (endState)
        *endState = end;
    std::vector<TRun> runs;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(classes[i]);
        if (!runs.empty() && runs.back().Class == c)
            runs.back().Text += text[i];
        else
            runs.push_back({std::string(1, text[i]), c});
    }
    return runs;
}

struct TSnippet {
    const char* Text;
    TSQLTokenClass Class;
};

void PrintTo(const TSnippet& snippet, std::ostream* out) {
    *out << snippet.Text << " as " << SQLTokenAttriName(snippet.Class).toStdString();
}

class SQLScannerSnippets : public ::testing::TestWithParam<TSnippet> {};

TEST_P(SQLScannerSnippets, WholeSnippetIsOneToken) {
    TSQLScanner scanner;
    scanner.SetTableNames(
        {QStringLiteral("Orders"), QStringLiteral("order details"), QStringLiteral("Ärzte")});
    const std::string text = GetParam().Text;
    EXPECT_EQ(Scan(scanner, text), (std::vector<TRun>{{text, GetParam().Class}}));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SQLScannerSnippets,
    ::testing::Values(
        TSnippet{"SELECT", tcKey}, TSnippet{"select", tcKey}, TSnippet{"Where", tcKey},
        TSnippet{"VARCHAR", tcDataType}, TSnippet{"integer", tcDataType},
        TSnippet{"COUNT", tcFunction}, TSnippet{"substring", tcFunction},
        TSnippet{"DBMS_OUTPUT", tcDefaultPackage}, TSnippet{"utl_file", tcDefaultPackage},
        TSnippet{"NO_DATA_FOUND", tcException}, TSnippet{"zero_divide", tcException},
        TSnippet{"ELSIF", tcPLSQL}, TSnippet{"pragma", tcPLSQL}, TSnippet{"SPOOL", tcSQLPlus},
        TSnippet{"prompt", tcSQLPlus}, TSnippet{"customer_id", tcIdentifier},
        TSnippet{"V$SESSION", tcIdentifier}, TSnippet{"Größe", tcIdentifier},
        TSnippet{"Orders", tcTableName}, TSnippet{"ORDERS", tcTableName},
        TSnippet{"orders", tcTableName}, TSnippet{"ärzte", tcTableName},
        TSnippet{"\"Orders\"", tcTableName}, TSnippet{"\"Order Details\"", tcTableName},
        TSnippet{"\"Other Name\"", tcIdentifier}, TSnippet{"'text'", tcString},
        TSnippet{"'it''s'", tcString}, TSnippet{"''", tcString}, TSnippet{"-- a note", tcComment},
        TSnippet{"/* a * note */", tcComment}, TSnippet{"42", tcNumber}, TSnippet{"3.14", tcNumber},
        TSnippet{".5", tcNumber}, TSnippet{"1e10", tcNumber}, TSnippet{"2.5E-3", tcNumber},
        TSnippet{"0x1F", tcNumber}, TSnippet{":name", tcVariable}, TSnippet{"@total", tcVariable},
        TSnippet{"@@ROWCOUNT", tcVariable}, TSnippet{" \t", tcSpace}, TSnippet{"+", tcSymbol},
        TSnippet{";", tcSymbol}, TSnippet{"<>", tcSymbol}, TSnippet{":=", tcSymbol}),
    test::PrintedCaseName());

TEST(SQLScanner, StatementSplitsIntoTheRightClasses) {
    TSQLScanner scanner;
    scanner.SetTableNames({QStringLiteral("Orders")});
    const std::string text = "select o.id, count(*) from Orders o where o.x = :p -- done\n";
    EXPECT_EQ(
        Scan(scanner, text),
        (std::vector<TRun>{
            {"select", tcKey},       {" ", tcSpace},  {"o", tcIdentifier},    {".", tcSymbol},
            {"id", tcIdentifier},    {",", tcSymbol}, {" ", tcSpace},         {"count", tcFunction},
            {"(*)", tcSymbol},       {" ", tcSpace},  {"from", tcKey},        {" ", tcSpace},
            {"Orders", tcTableName}, {" ", tcSpace},  {"o", tcIdentifier},    {" ", tcSpace},
            {"where", tcKey},        {" ", tcSpace},  {"o", tcIdentifier},    {".", tcSymbol},
            {"x", tcIdentifier},     {" ", tcSpace},  {"=", tcSymbol},        {" ", tcSpace},
            {":p", tcVariable},      {" ", tcSpace},  {"-- done", tcComment}, {"\n", tcSpace}}));
}

TEST(SQLScanner, ReservedWordsStayReservedWhenATableIsCalledSo) {
    TSQLScanner scanner;
    scanner.SetTableNames({QStringLiteral("user"), QStringLiteral("users")});
    EXPECT_EQ(Scan(scanner, "user users"),
              (std::vector<TRun>{{"user", tcKey}, {" ", tcSpace}, {"users", tcTableName}}));
}

TEST(SQLScanner, CastOperatorIsNoVariable) {
    TSQLScanner scanner;
    EXPECT_EQ(Scan(scanner, "a::int"),
              (std::vector<TRun>{{"a", tcIdentifier}, {"::", tcSymbol}, {"int", tcDataType}}));
}

TEST(SQLScanner, WordWithDigitsIsNoNumber) {
    TSQLScanner scanner;
    EXPECT_EQ(Scan(scanner, "t1.c2"),
              (std::vector<TRun>{{"t1", tcIdentifier}, {".", tcSymbol}, {"c2", tcIdentifier}}));
}

TEST(SQLScanner, BlockCommentRunsOverLines) {
    TSQLScanner scanner;
    int state = 0;
    EXPECT_EQ(Scan(scanner, "select /* start\n", TSQLScanner::stNormal, &state),
              (std::vector<TRun>{{"select", tcKey}, {" ", tcSpace}, {"/* start\n", tcComment}}));
    EXPECT_EQ(state, TSQLScanner::stBlockComment);
    EXPECT_EQ(Scan(scanner, "select still\n", state, &state),
              (std::vector<TRun>{{"select still\n", tcComment}}));
    EXPECT_EQ(state, TSQLScanner::stBlockComment);
    EXPECT_EQ(Scan(scanner, "end */ from\n", state, &state),
              (std::vector<TRun>{
                  {"end */", tcComment}, {" ", tcSpace}, {"from", tcKey}, {"\n", tcSpace}}));
    EXPECT_EQ(state, TSQLScanner::stNormal);
}

TEST(SQLScanner, StringRunsOverLines) {
    TSQLScanner scanner;
    int state = 0;
    Scan(scanner, "x = 'first\n", TSQLScanner::stNormal, &state);
    EXPECT_EQ(state, TSQLScanner::stString);
    EXPECT_EQ(Scan(scanner, "it''s' 1\n", state, &state),
              (std::vector<TRun>{
                  {"it''s'", tcString}, {" ", tcSpace}, {"1", tcNumber}, {"\n", tcSpace}}));
    EXPECT_EQ(state, TSQLScanner::stNormal);
}

TEST(SQLScanner, EmptyListMarksNoTableNames) {
    TSQLScanner scanner;
    scanner.SetTableNames({QStringLiteral("Orders")});
    scanner.SetTableNames({});
    EXPECT_FALSE(scanner.IsTableName("Orders"));
    EXPECT_EQ(Scan(scanner, "Orders"), (std::vector<TRun>{{"Orders", tcIdentifier}}));
}

TEST(SQLScanner, AttributeNamesInTokenClassOrder) {
    const char* names[] = {
        "DefaultPackageAttri", "StringAttri",    "FunctionAttri", "SymbolAttri",
        "TableNameAttri",      "VariableAttri",  "KeyAttri",      "PLSQLAttri",
        "SpaceAttri",          "SQLPlusAttri",   "CommentAttri",  "IdentifierAttri",
        "DataTypeAttri",       "ExceptionAttri", "NumberAttri"};
    for (int i = 0; i < SQLTokenClassCount; ++i) {
        EXPECT_EQ(SQLTokenAttriName(i), QString::fromLatin1(names[i]));
        EXPECT_EQ(SQLTokenClassOfAttriName(QString::fromLatin1(names[i])), i);
    }
    EXPECT_TRUE(SQLTokenAttriName(15).isEmpty());
    EXPECT_EQ(SQLTokenClassOfAttriName(QStringLiteral("keyattri")), -1);
}

} // namespace
} // namespace tessaly
