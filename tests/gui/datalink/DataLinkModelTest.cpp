#include "platform/datalink/DataLinkModel.h"
#include "platform/data/ConnectionString.h"

#include <gtest/gtest.h>

using namespace tessaly;

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

TEST(DataLinkModel, LoadTakesOverUsableStringsAndStartsBlankOtherwise) {
    struct Case {
        const char* text;
        bool taken;
        const char* provider;
    };
    const Case cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {"Provider=SQLite;Data Source=/tmp/a.db", true, "SQLite"},
        {"provider = postgresql ; host=db1", true, "PostgreSQL"},
        {"Provider=odbc;DSN=sales", true, "ODBC"},
        {"Provider=SQLite;Data Source", false, ""},             // no "="
        {"Provider=SQLite;Data Source=\"/tmp/a.db", false, ""}, // unclosed quote
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb", false, ""},
        {"Data Source=/tmp/a.db", false, ""}, // names no provider
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDataLinkModel model;
        QString error;
        EXPECT_EQ(model.Load(QString::fromUtf8(c.text), &error), c.taken);
        EXPECT_EQ(model.Provider(), QString::fromUtf8(c.provider));
        EXPECT_EQ(error.isEmpty(), c.taken);
        if (!c.taken) {
            EXPECT_TRUE(model.Items().isEmpty());
            EXPECT_EQ(model.Result(), QString()) << "what OK gives is what the editor shows";
        }
    }
}

TEST(DataLinkModel, LoadErrorNeverCarriesThePassword) {
    const QString seeds[] = {
        QStringLiteral("Provider=Other;Password=Hunter22;X"),
        QStringLiteral("Provider=SQLite;Password Hunter22;Data Source=a.db"), // lost its "="
        QStringLiteral("Provider=SQLite;Password=\"Hunter22"),                // lost its quote
    };
    for (const QString& seed : seeds) {
        TDataLinkModel model;
        QString error;
        EXPECT_FALSE(model.Load(seed, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("Hunter22"))) << error.toStdString();
    }
}

TEST(DataLinkModel, UntouchedStringComesBackVerbatim) {
    const QString odd = QStringLiteral(
        "  provider = SQLite ; Data Source='/tmp/a b.db' ;Extra=1;;Busy Timeout = 50 ");
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(odd));
    EXPECT_FALSE(model.Modified());
    EXPECT_EQ(model.Result(), odd);
    // Writing a field its own value is no edit either.
    model.SetFileName(QStringLiteral("/tmp/a b.db"));
    model.SetCreateIfMissing(false);
    EXPECT_EQ(model.Result(), odd);
}

TEST(DataLinkModel, FieldEditsKeepUnknownKeywordsInPlace) {
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(QStringLiteral(
        "Provider=PostgreSQL;Host=old;Connect Timeout=5;Port=5432;Application Name=me")));
    model.SetHost(QStringLiteral("db1"));
    model.SetPort(QString()); // an empty field drops its keyword
    model.SetDatabase(QStringLiteral("sales"));
    model.SetUserName(QStringLiteral("me"));
    model.SetPassword(QStringLiteral("a;b\"c"));
    EXPECT_TRUE(model.Modified());
    const QString result = model.Result();
    EXPECT_EQ(result, QStringLiteral("Provider=PostgreSQL;Host=db1;Connect Timeout=5;"
                                     "Application Name=me;Database=sales;User ID=me;"
                                     "Password=\"a;b\"\"c\""));
    TConnectionString back;
    ASSERT_TRUE(TConnectionString::Parse(result, back));
    EXPECT_EQ(back.Value(QStringLiteral("password")), QStringLiteral("a;b\"c"));
}

TEST(DataLinkModel, SwitchingProviderRemembersThePairsOfEach) {
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(QStringLiteral("Provider=SQLite;Data Source=/tmp/a.db;Create=yes")));
    EXPECT_TRUE(model.CreateIfMissing());

    model.SetProvider(QStringLiteral("postgresql"));
    EXPECT_EQ(model.Provider(), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(model.Result(), QStringLiteral("Provider=PostgreSQL"));
    model.SetHost(QStringLiteral("db1"));

    model.SetProvider(QStringLiteral("SQLite"));
    EXPECT_EQ(model.Result(), QStringLiteral("Provider=SQLite;Data Source=/tmp/a.db;Create=yes"));
    model.SetProvider(QStringLiteral("PostgreSQL"));
    EXPECT_EQ(model.Host(), QStringLiteral("db1"));

    // An unknown name changes nothing.
    model.SetProvider(QStringLiteral("Oracle"));
    EXPECT_EQ(model.Provider(), QStringLiteral("PostgreSQL"));
}

TEST(DataLinkModel, PairsTypedBeforeAProviderStayWithTheOneChosen) {
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(QString()));
    model.SetValue(QStringLiteral("Data Source"), QStringLiteral("/tmp/x.db"));
    model.SetProvider(QStringLiteral("SQLite"));
    EXPECT_EQ(model.Result(), QStringLiteral("Provider=SQLite;Data Source=/tmp/x.db"));
}

TEST(DataLinkModel, OdbcDriverOrDataSourceNeverBoth) {
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(QStringLiteral("Provider=ODBC;DSN=sales;Uid=me")));
    EXPECT_TRUE(model.UsesDsn());
    EXPECT_EQ(model.UserName(), QStringLiteral("me"));

    model.SetOdbcDriver(QStringLiteral("MariaDB Unicode"));
    EXPECT_FALSE(model.UsesDsn());
    model.SetPassword(QStringLiteral("pw"));
    EXPECT_EQ(model.Result(),
              QStringLiteral("Provider=ODBC;Uid=me;Driver={MariaDB Unicode};Pwd=pw"));
    EXPECT_EQ(model.OdbcDriver(), QStringLiteral("MariaDB Unicode"));

    // A '}' in a driver name is doubled inside the braces and read back whole.
    model.SetOdbcDriver(QStringLiteral("Odd}Name;x"));
    TConnectionString back;
    ASSERT_TRUE(TConnectionString::Parse(model.Result(), back));
    EXPECT_EQ(back.Value(QStringLiteral("Driver")), QStringLiteral("Odd}Name;x"));
    EXPECT_TRUE(model.Result().contains(QStringLiteral(";Driver={Odd}}Name;x};")));
    TDataLinkModel reread;
    ASSERT_TRUE(reread.Load(model.Result()));
    EXPECT_EQ(reread.OdbcDriver(), QStringLiteral("Odd}Name;x"));

    model.SetOdbcDsn(QStringLiteral("other"));
    EXPECT_FALSE(model.Contains(QStringLiteral("Driver")));
    EXPECT_TRUE(model.UsesDsn());

    // The choice holds while the name is still empty.
    model.SetUsesDsn(false);
    EXPECT_FALSE(model.Contains(QStringLiteral("DSN")));
    EXPECT_FALSE(model.UsesDsn());
}

TEST(DataLinkModel, CreateIfMissingFollowsCreateAndMode) {
    struct Case {
        const char* text;
        bool create;
        const char* afterUncheck;
    };
    const Case cases[] = {
        {"Provider=SQLite;Data Source=a.db", false, "Provider=SQLite;Data Source=a.db"},
        {"Provider=SQLite;Data Source=a.db;Create=1", true, "Provider=SQLite;Data Source=a.db"},
        {"Provider=SQLite;Data Source=a.db;Create=no", false,
         "Provider=SQLite;Data Source=a.db;Create=no"},
        {"Provider=SQLite;Data Source=a.db;Mode=ReadWriteCreate", true,
         "Provider=SQLite;Data Source=a.db;Mode=ReadWrite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDataLinkModel model;
        ASSERT_TRUE(model.Load(QString::fromUtf8(c.text)));
        EXPECT_EQ(model.CreateIfMissing(), c.create);
        model.SetCreateIfMissing(false);
        EXPECT_FALSE(model.CreateIfMissing());
        EXPECT_EQ(model.Result(), QString::fromUtf8(c.afterUncheck));
    }
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(QStringLiteral("Provider=SQLite;Data Source=a.db;Create=no")));
    model.SetCreateIfMissing(true);
    EXPECT_EQ(model.Result(), QStringLiteral("Provider=SQLite;Data Source=a.db;Create=True"));
}

TEST(DataLinkModel, RenamingKeywords) {
    TDataLinkModel model;
    ASSERT_TRUE(model.Load(QStringLiteral("Provider=SQLite;Data Source=a.db;Busy Timeout=5")));
    QString error;
    EXPECT_FALSE(
        model.RenameKey(QStringLiteral("Busy Timeout"), QStringLiteral("data source"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("already"))) << error.toStdString();
    EXPECT_FALSE(model.RenameKey(QStringLiteral("Busy Timeout"), QStringLiteral("  "), &error));
    EXPECT_FALSE(model.RenameKey(QStringLiteral("Busy Timeout"), QStringLiteral("a=b"), &error));
    EXPECT_FALSE(model.Modified());

    // Only the case changes: allowed, and kept in place.
    EXPECT_TRUE(model.RenameKey(QStringLiteral("data source"), QStringLiteral("DATA SOURCE")));
    EXPECT_TRUE(model.RenameKey(QStringLiteral("Busy Timeout"), QStringLiteral("Timeout")));
    EXPECT_EQ(model.Result(), QStringLiteral("Provider=SQLite;DATA SOURCE=a.db;Timeout=5"));
}

} // namespace
