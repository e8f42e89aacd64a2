// How a connection string becomes the driver manager's text: every value
// exactly one value, nothing cut, streaming and timeout defaults, and no
// secret in a message.
#include "platform/data/OdbcConnectText.h"
#include "platform/data/OdbcRowReader.h"
#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TConnectionString Parsed(const QString& text) {
    TConnectionString cs;
    QString error;
    EXPECT_TRUE(TConnectionString::Parse(text, cs, &error)) << error.toStdString();
    return cs;
}

// Splits ODBC text the way the driver manager reads it.
QList<QPair<QString, QString>> OdbcPairs(const QString& text) {
    QList<QPair<QString, QString>> pairs;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        const QString key = text.mid(i, eq - i);
        QString value;
        i = eq + 1;
        if (i < text.size() && text[i] == u'{') {
            ++i;
            for (; i < text.size(); ++i) {
                if (text[i] == u'}') {
                    if (i + 1 < text.size() && text[i + 1] == u'}') {
                        value += u'}';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text[i];
            }
        } else {
            const qsizetype end = text.indexOf(u';', i);
            value = text.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? text.size() : end;
        }
        pairs.append({key, value});
        if (i < text.size() && text[i] == u';')
            ++i;
    }
    return pairs;
}

QString Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(OdbcConnectText, EveryValueReachesTheDriverAsExactlyOneValue) {
    const QStringList values = {
        QStringLiteral("plain"),
        QStringLiteral("{brace}"),
        QStringLiteral("{x};Uid=other;Pwd={{y}}}"),
        QStringLiteral("a;b"),
        QStringLiteral("}"),
        QStringLiteral(" padded "),
        QStringLiteral("x=y"),
        QStringLiteral(""),
        QStringLiteral("'q\"uote"),
    };
    for (const QString& value : values) {
        TConnectionString cs;
        cs.SetValue(QStringLiteral("Provider"), QStringLiteral("ODBC"));
        cs.SetValue(QStringLiteral("Driver"), QStringLiteral("Some Driver"));
        cs.SetValue(QStringLiteral("Pwd"), value);
        cs.SetValue(QStringLiteral("Uid"), QStringLiteral("me"));
        // Through the text form and back, as a stored alias goes.
        const TConnectionString back = Parsed(cs.ToString());
        const TOdbcConnectRequest r = BuildOdbcConnectRequest(back, TOdbcDriverFamily::Other);
        const auto pairs = OdbcPairs(r.Text);
        ASSERT_EQ(pairs.size(), 3) << r.Text.toStdString();
        EXPECT_EQ(pairs[0], qMakePair(QStringLiteral("Driver"), QStringLiteral("Some Driver")));
        EXPECT_EQ(pairs[1], qMakePair(QStringLiteral("Pwd"), value)) << r.Text.toStdString();
        EXPECT_EQ(pairs[2], qMakePair(QStringLiteral("Uid"), QStringLiteral("me")));
    }
}

TEST(OdbcConnectText, BracedDriverNamesStayAsUsersWriteThem) {
    const auto r = BuildOdbcConnectRequest(
        Parsed(QStringLiteral("Provider=ODBC;Driver={PostgreSQL Unicode};Server=h")),
        TOdbcDriverFamily::Other);
    EXPECT_EQ(r.Text, QStringLiteral("Driver=PostgreSQL Unicode;Server=h"));
}

TEST(OdbcConnectText, StreamingOptionsAreAddedUnlessSet) {
    struct Case {
        const char* text;
        TOdbcDriverFamily family;
        const char* expected;
    };
    const Case cases[] = {
        {"Driver=X;Server=h", TOdbcDriverFamily::PsqlOdbc,
         "Driver=X;Server=h;UseDeclareFetch=1;Fetch=10000"},
        {"Driver=X;usedeclarefetch=0", TOdbcDriverFamily::PsqlOdbc,
         "Driver=X;usedeclarefetch=0;Fetch=10000"},
        {"Driver=X;Database=f", TOdbcDriverFamily::SqliteOdbc, "Driver=X;Database=f;StepAPI=1"},
        {"Driver=X;StepAPI=0", TOdbcDriverFamily::SqliteOdbc, "Driver=X;StepAPI=0"},
        {"Driver=X", TOdbcDriverFamily::Other, "Driver=X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildOdbcConnectRequest(Parsed(QString::fromLatin1(c.text)), c.family).Text,
                  QString::fromLatin1(c.expected));
    // What the data source itself sets is left to it.
    const auto r = BuildOdbcConnectRequest(
        Parsed(QStringLiteral("DSN=d")), TOdbcDriverFamily::PsqlOdbc,
        [](const QString& k) { return k == QLatin1String("UseDeclareFetch"); });
    EXPECT_EQ(r.Text, QStringLiteral("DSN=d;Fetch=10000"));
}

TEST(OdbcConnectText, DriverFamiliesByNameOrLibrary) {
    EXPECT_EQ(OdbcDriverFamily(QStringLiteral("PostgreSQL ANSI")), TOdbcDriverFamily::PsqlOdbc);
    EXPECT_EQ(OdbcDriverFamily(QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so")),
              TOdbcDriverFamily::PsqlOdbc);
    EXPECT_EQ(OdbcDriverFamily(QStringLiteral("libsqlite3odbc.so")), TOdbcDriverFamily::SqliteOdbc);
    EXPECT_EQ(OdbcDriverFamily(QStringLiteral("libmaodbc.so")), TOdbcDriverFamily::Other);
}

TEST(OdbcConnectText, ConnectTimeoutHasADefaultAndIsOurs) {
    EXPECT_EQ(BuildOdbcConnectRequest(Parsed(QStringLiteral("Driver=X")), TOdbcDriverFamily::Other)
                  .LoginTimeout,
              kOdbcDefaultLoginTimeout);
    const auto r = BuildOdbcConnectRequest(Parsed(QStringLiteral("Driver=X;Connect Timeout=3")),
                                           TOdbcDriverFamily::Other);
    EXPECT_EQ(r.LoginTimeout, 3);
    EXPECT_EQ(r.Text, QStringLiteral("Driver=X")); // not passed on to the driver
    EXPECT_EQ(BuildOdbcConnectRequest(Parsed(QStringLiteral("Driver=X;Connect Timeout=0")),
                                      TOdbcDriverFamily::Other)
                  .LoginTimeout,
              0);
    EXPECT_FALSE(Message([] {
                     BuildOdbcConnectRequest(Parsed(QStringLiteral("Driver=X;Connect Timeout=1,5")),
                                             TOdbcDriverFamily::Other);
                 }).isEmpty());
}

TEST(OdbcConnectText, RefusesWhatCannotBePassedWhole) {
    const QString head = QStringLiteral("Driver=X;Application=");
    const QString tail = QStringLiteral(";SSLmode=require");
    const QString fits =
        head + QString(kOdbcMaxConnectText - head.size() - tail.size(), u'a') + tail;
    EXPECT_EQ(BuildOdbcConnectRequest(Parsed(fits), TOdbcDriverFamily::Other).Text, fits);
    const QString tooLong = head + QString(70000, u'a') + tail;
    const QString message =
        Message([&] { BuildOdbcConnectRequest(Parsed(tooLong), TOdbcDriverFamily::Other); });
    EXPECT_TRUE(message.contains(QStringLiteral("32767"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("aaaa")));
}

TEST(OdbcConnectText, MessagesNeverQuoteKeywordsOrValues) {
    // A ';' in an unquoted password splits it: the tail becomes a "keyword".
    const QString message = Message([] {
        BuildOdbcConnectRequest(Parsed(QStringLiteral("Driver=X;Pwd=Top;Se{cret}=99")),
                                TOdbcDriverFamily::Other);
    });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains(QStringLiteral("cret"))) << message.toStdString();
}

TEST(OdbcConnectText, ScrubSecretsHidesEveryPieceOfFourCharacters) {
    const QStringList secrets = {QStringLiteral("Top;Se=cr{}et\"99")};
    const QString scrubbed = ScrubSecrets(
        QStringLiteral("login failed for Top;Se=cr{}et\"99 (et\"99 and Top;) user me"), secrets);
    for (qsizetype i = 0; i + 4 <= secrets[0].size(); ++i)
        EXPECT_FALSE(scrubbed.contains(secrets[0].mid(i, 4))) << scrubbed.toStdString();
    EXPECT_TRUE(scrubbed.startsWith(QStringLiteral("login failed for ***")));
    EXPECT_TRUE(scrubbed.endsWith(QStringLiteral(" user me")));
    EXPECT_EQ(ScrubSecrets(QStringLiteral("nothing here"), secrets),
              QStringLiteral("nothing here"));
}

TEST(OdbcText, Utf16BecomesUtf8WithSurrogatePairsAndLoneHalves) {
    const std::u16string text = u"a\u00e9\u20ac\U0001F600z";
    std::string utf8 = "x";
    AppendUtf16AsUtf8(text.data(), text.size(), utf8);
    EXPECT_EQ(utf8, "x" + QString::fromStdU16String(text).toUtf8().toStdString());
    const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDE00};
    std::string out;
    AppendUtf16AsUtf8(lone, 4, out);
    EXPECT_EQ(out, "a\xEF\xBF\xBD"
                   "b\xEF\xBF\xBD");
}
