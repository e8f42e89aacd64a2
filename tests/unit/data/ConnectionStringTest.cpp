#include "platform/data/ConnectionString.h"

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

struct ParseCase {
    const char* text;
    QList<QPair<QString, QString>> items;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.text;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheItemsInOrder) {
    TConnectionString cs;
    QString error;
    ASSERT_TRUE(TConnectionString::Parse(QString::fromUtf8(GetParam().text), cs, &error))
        << error.toStdString();
    EXPECT_EQ(cs.Items(), GetParam().items);
    // and the text form reads back to the same items
    TConnectionString again;
    ASSERT_TRUE(TConnectionString::Parse(cs.ToString(), again, &error)) << error.toStdString();
    EXPECT_EQ(again.Items(), GetParam().items) << cs.ToString().toStdString();
}

using P = QPair<QString, QString>;

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    ::testing::Values(
        ParseCase{"Provider=SQLite;Data Source=/home/me/sales.db",
                  {P("Provider", "SQLite"), P("Data Source", "/home/me/sales.db")}},
        ParseCase{"  Provider = PostgreSQL ; Host= localhost ;;Port=5432;",
                  {P("Provider", "PostgreSQL"), P("Host", "localhost"), P("Port", "5432")}},
        ParseCase{"Password=\"a;b\"\"c\"", {P("Password", "a;b\"c")}},
        ParseCase{"Password='it''s';User ID=me", {P("Password", "it's"), P("User ID", "me")}},
        ParseCase{"Driver={MariaDB Unicode};Server=db1",
                  {P("Driver", "MariaDB Unicode"), P("Server", "db1")}},
        ParseCase{"Pwd={a;b}}c};Uid=x", {P("Pwd", "a;b}c"), P("Uid", "x")}},
        ParseCase{"Pwd=\"{brace}\";Driver={Odd}}Name}",
                  {P("Pwd", "{brace}"), P("Driver", "Odd}Name")}},
        ParseCase{"Pwd=\"{x};Uid=other;Pwd={{y}}}\"", {P("Pwd", "{x};Uid=other;Pwd={{y}}}")}},
        ParseCase{"Data Source=\" spaced \"", {P("Data Source", " spaced ")}},
        // white space other than blanks at a value's ends survives writing too
        ParseCase{"Password=\"\vx\f\"", {P("Password", "\vx\f")}},
        ParseCase{"Password='x\xC2\xA0'", {P("Password", QString::fromUtf8("x\xC2\xA0"))}},
        ParseCase{"Empty=;Next=1", {P("Empty", ""), P("Next", "1")}},
        ParseCase{"a=1;A=2;b=3", {P("a", "2"), P("b", "3")}},
        ParseCase{"Options=-c search_path=x", {P("Options", "-c search_path=x")}},
        ParseCase{"", {}}),
    test::PrintedCaseName());

TEST(ConnectionStringTest, RejectsMalformedTextWithAReasonAndKeepsTheTarget) {
    for (const char* bad :
         {"Provider", "=value", "Password=\"open", "Driver={open", "Password=\"x\" trailing"}) {
        TConnectionString cs;
        cs.SetValue(QStringLiteral("Keep"), QStringLiteral("me"));
        QString error;
        EXPECT_FALSE(TConnectionString::Parse(QString::fromUtf8(bad), cs, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
        EXPECT_EQ(cs.Value(QStringLiteral("keep")), QStringLiteral("me"));
    }
}

TEST(ConnectionStringTest, KeysAreCaseInsensitiveAndSetValueKeepsPosition) {
    TConnectionString cs;
    ASSERT_TRUE(TConnectionString::Parse(QStringLiteral("Provider=ODBC;DSN=sales;Uid=me"), cs));
    EXPECT_EQ(cs.Provider(), QStringLiteral("ODBC"));
    EXPECT_TRUE(cs.Contains(QStringLiteral("dsn")));
    EXPECT_EQ(cs.Value(QStringLiteral("missing")), QString());
    cs.SetValue(QStringLiteral("DSN"), QStringLiteral("other"));
    cs.SetValue(QStringLiteral("Pwd"), QStringLiteral("x"));
    cs.Remove(QStringLiteral("UID"));
    EXPECT_EQ(cs.ToString(), QStringLiteral("Provider=ODBC;DSN=other;Pwd=x"));
}

TEST(ConnectionStringTest, KnownProvidersAreTheThree) {
    EXPECT_EQ(KnownProviders(), QStringList({QStringLiteral("SQLite"), QStringLiteral("PostgreSQL"),
                                             QStringLiteral("ODBC")}));
}

TEST(ConnectionStringTest, MaskPasswordHidesEveryPasswordForm) {
    EXPECT_EQ(MaskPassword(QStringLiteral("Provider=PostgreSQL;User ID=me;Password=secret")),
              QStringLiteral("Provider=PostgreSQL;User ID=me;Password=***"));
    EXPECT_EQ(MaskPassword(QStringLiteral("Driver={X};PWD=\"se;cret\";Uid=u")),
              QStringLiteral("Driver={X};PWD=***;Uid=u"));
    const QString broken = MaskPassword(QStringLiteral("Password=secret;Host=\"open"));
    EXPECT_FALSE(broken.contains(QStringLiteral("secret")));
    EXPECT_EQ(MaskPassword(QStringLiteral("Provider=SQLite;Data Source=a.db")),
              QStringLiteral("Provider=SQLite;Data Source=a.db"));
}

// A password holding ';', '=', braces or quotes, written without quotes,
// splits into pieces that look like keywords; no parse error may show any
// four characters of it, whatever follows.
TEST(ConnectionStringTest, ParseErrorsNeverShowAPieceOfAPassword) {
    const char* const passwords[] = {"TopSe;cret99",  "TopSe;cret=\"99",    "Top=Se;cret'99",
                                     "{TopSe;cret99", "TopSe;cret={99",     "Top\"Se;cret99",
                                     "Top;Se'cret99", "TopSe;;cret99;;more"};
    const char* const shapes[] = {"Provider=PostgreSQL;Password=%1", "Pwd=%1;Host=h",
                                  "Password=%1;Password2=\"x"};
    for (const char* password : passwords) {
        for (const char* shape : shapes) {
            const QString pw = QString::fromUtf8(password);
            const QString text = QString::fromUtf8(shape).arg(pw);
            TConnectionString cs;
            QString error;
            if (TConnectionString::Parse(text, cs, &error))
                continue;
            for (qsizetype i = 0; i + 4 <= pw.size(); ++i)
                EXPECT_FALSE(error.contains(pw.mid(i, 4)))
                    << text.toStdString() << " gave: " << error.toStdString();
        }
    }
    // Before any password, the keyword is named: that is what helps.
    TConnectionString cs;
    QString error;
    EXPECT_FALSE(TConnectionString::Parse(QStringLiteral("Host=h;Databse;Password=x"), cs, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("\"Databse\""))) << error.toStdString();
    EXPECT_FALSE(TConnectionString::Parse(QStringLiteral("Password=ab;cd"), cs, &error));
    EXPECT_EQ(error, QStringLiteral("The keyword at position 13 has no value (missing \"=\")"));
}

} // namespace
