// Values through the real ODBC drivers arrive exactly as the engine holds
// them: each ODBC connection of the table the value suites share (psqlODBC
// Unicode and ANSI and MariaDB's driver against the test servers, the SQLite
// ODBC driver on a file), under the C and a German locale.
#include "platform/data/ConnectionString.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <functional>
#include <memory>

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

using test::TEngine;

struct OdbcCase {
    test::TTestConnection connection;
    const char* locale; // LC_ALL while the case runs
};

void PrintTo(const OdbcCase& c, std::ostream* os) {
    *os << c.connection.Label << " under " << c.locale;
}

std::vector<OdbcCase> OdbcCases() {
    std::vector<OdbcCase> out;
    for (const test::TTestConnection& c : test::TestConnections())
        if (!c.OdbcDriver.isEmpty())
            for (const char* locale : {"C.UTF-8", "de_DE.UTF-8"})
                out.push_back({c, locale});
    return out;
}

std::string CaseName(const ::testing::TestParamInfo<OdbcCase>& info) {
    std::string name = std::string(info.param.connection.Label) + "_" + info.param.locale;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

class OdbcValuesTest : public ::testing::TestWithParam<OdbcCase> {
protected:
    void SetUp() override {
        const OdbcCase& p = GetParam();
        const QString missing = test::MissingFor(p.connection);
        if (!missing.isEmpty())
            SKIP_OR_FAIL_IN_CI(missing.toStdString());
        savedLocale_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, p.locale)) {
            std::setlocale(LC_ALL, savedLocale_.c_str());
            if (InCi())
                FAIL() << "locale " << p.locale << " is not installed";
            GTEST_SKIP() << "locale " << p.locale << " is not installed";
        }
        localeSet_ = true;
        ASSERT_TRUE(dir_.isValid());
        scratch_ = std::make_unique<test::TScratchDatabase>(p.connection, dir_.path());
        connectionString_ = scratch_->ConnectionString();
        connection_ = std::make_unique<TDBConnection>();
        connection_->SetConnectionString(connectionString_);
        query_ = std::make_unique<TDBQuery>();
        query_->SetConnection(connection_.get());
    }

    void TearDown() override {
        query_.reset();
        connection_.reset();
        scratch_.reset();
        if (localeSet_)
            std::setlocale(LC_ALL, savedLocale_.c_str());
    }

    TEngine Engine() const { return GetParam().connection.Engine; }
    bool Pg() const { return Engine() == TEngine::PostgreSQL; }
    bool Server() const { return Engine() != TEngine::SQLite; }
    void Exec(const QString& sql) { RunSql(*connection_, sql); }
    const TResultStorage& Open(const QString& sql) {
        query_->Close();
        query_->SetSQL(sql);
        query_->Open();
        return query_->Storage();
    }

    QTemporaryDir dir_;
    std::unique_ptr<test::TScratchDatabase> scratch_;
    QString connectionString_;
    std::unique_ptr<TDBConnection> connection_;
    std::unique_ptr<TDBQuery> query_;
    std::string savedLocale_;
    bool localeSet_ = false;
};

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcValuesTest, ::testing::ValuesIn(OdbcCases()), CaseName);

// Text of every length, in every column order, with characters outside
// Latin-1 and outside the BMP; many rows so that long values fall inside
// blocks of rows as well as at their ends.
TEST_P(OdbcValuesTest, EveryTextAndByteValueComesBackWhole) {
    const bool pg = Pg();
    // Only SQLite lets a value outgrow its declared length.
    const bool sized = Server();
    Exec(pg ? QStringLiteral("create table t(id int primary key, v varchar(5), j json, "
                             "b bytea, tx text, s varchar(40))")
         : Engine() == TEngine::MariaDB
             ? QStringLiteral("create table t(id int primary key, v varchar(5), j json, "
                              "b longblob, tx longtext, s varchar(40))")
             : QStringLiteral("create table t(id integer primary key, v varchar(5), j json, "
                              "b blob, tx text, s varchar(40))"));
    auto textOf = [](int i, int length) {
        const QString unit = QStringLiteral("aé€😀%1;").arg(i);
        QString s;
        while (s.size() < length)
            s += unit;
        s.truncate(length);
        if (!s.isEmpty() && s.back().isHighSurrogate())
            s.chop(1); // never half a character
        return s;
    };
    auto bytesOf = [](int i, int length) {
        QByteArray b(length, '\0');
        for (int k = 0; k < length; ++k)
            b[k] = static_cast<char>((i * 31 + k * 7) & 0xff);
        return b;
    };
    // Mostly short values; every 97th row long, a few very long.
    const int rows = 2500;
    auto length = [](int i, int shortLength) {
        if (i % 997 == 5)
            return 100000;
        if (i % 97 == 3)
            return 1000 + i;
        return shortLength;
    };
    Exec(QStringLiteral("begin"));
    for (int i = 0; i < rows; i += 250) {
        QString values;
        for (int k = i; k < i + 250; ++k) {
            if (!values.isEmpty())
                values += u',';
            // SQLite does not enforce the declared length of v.
            const QString v = sized ? textOf(k, 5) : textOf(k, length(k, 4));
            const QString json = QStringLiteral("\"%1\"").arg(textOf(k, length(k, 10)));
            const QString hex = QString::fromLatin1(bytesOf(k, length(k, 8)).toHex());
            values +=
                QStringLiteral("(%1, '%2', '%3', %4, %5, '%6')")
                    .arg(k)
                    .arg(v, json,
                         pg ? QStringLiteral("'\\x%1'").arg(hex) : QStringLiteral("x'%1'").arg(hex),
                         k % 11 == 0 ? QStringLiteral("null")
                                     : QStringLiteral("'%1'").arg(textOf(k, length(k, 30))),
                         textOf(k, 40));
        }
        Exec(QStringLiteral("insert into t values ") + values);
    }
    Exec(QStringLiteral("commit"));

    // The long column first, the bounded one last, and the other way round.
    for (const QString& select : {QStringLiteral("select id, tx, j, b, v, s from t order by id"),
                                  QStringLiteral("select id, s, v, b, j, tx from t order by id")}) {
        SCOPED_TRACE(select.toStdString());
        const TResultStorage& r = Open(select);
        ASSERT_EQ(r.RowCount(), rows);
        auto col = [&](const char* name) {
            for (int c = 0; c < r.ColumnCount(); ++c)
                if (r.Column(c).Name == QLatin1String(name))
                    return c;
            return -1;
        };
        // psqlODBC calls json "unknown"; the SQLite ODBC driver says VARCHAR(255).
        if (Engine() == TEngine::SQLite) {
            EXPECT_EQ(r.Column(col("j")).DataType, ftMemo);
        }
        for (int i = 0; i < rows; ++i) {
            ASSERT_EQ(r.Int(i, col("id")), i);
            ASSERT_EQ(r.Text(i, col("v")), sized ? textOf(i, 5) : textOf(i, length(i, 4))) << i;
            ASSERT_EQ(r.Text(i, col("j")), QStringLiteral("\"%1\"").arg(textOf(i, length(i, 10))))
                << i;
            ASSERT_EQ(r.Bytes(i, col("b")).toByteArray(), bytesOf(i, length(i, 8))) << i;
            if (i % 11 == 0)
                ASSERT_TRUE(r.IsNull(i, col("tx"))) << i;
            else
                ASSERT_EQ(r.Text(i, col("tx")), textOf(i, length(i, 30))) << i;
            ASSERT_EQ(r.Text(i, col("s")), textOf(i, 40)) << i;
        }
    }
}

// A value longer than its buffer in any row of a block is read whole, never
// swapped for another row's value nor left empty.
TEST_P(OdbcValuesTest, LongValuesInLaterRowsAreTheirOwn) {
    const QString repeat = Engine() == TEngine::SQLite
                               ? QStringLiteral("replace(hex(zeroblob(5000)), '00', '%1')")
                               : QStringLiteral("repeat('%1', 5000)");
    QStringList selects;
    for (const char* letter : {"a", "b", "c"})
        selects.append(QStringLiteral("select %1 as v").arg(repeat.arg(QLatin1String(letter))));
    const TResultStorage& r = Open(selects.join(QStringLiteral(" union all ")));
    ASSERT_EQ(r.RowCount(), 3);
    EXPECT_EQ(r.Text(0, 0), QString(5000, u'a'));
    EXPECT_EQ(r.Text(1, 0), QString(5000, u'b'));
    EXPECT_EQ(r.Text(2, 0), QString(5000, u'c'));
}

// A statement whose first part gives rows and a later part fails has failed:
// a procedure that selects and then breaks a key.
TEST_P(OdbcValuesTest, AnErrorAfterTheFirstResultFailsTheStatement) {
    QString call;
    switch (Engine()) {
    case TEngine::MariaDB:
        Exec(QStringLiteral("create table k(id int primary key)"));
        Exec(QStringLiteral("create procedure p() begin select 1 as one; "
                            "insert into k values (1); insert into k values (1); end"));
        call = QStringLiteral("call p()");
        break;
    case TEngine::PostgreSQL:
        Exec(QStringLiteral("create table k(id int primary key)"));
        call = QStringLiteral("select 1 as one; insert into k values (1); "
                              "insert into k values (1)");
        break;
    case TEngine::SQLite:
        call = QStringLiteral("select 1 as one; select * from no_such_table");
        break;
    }
    const QString error = ErrorOf([&] { Open(call); });
    EXPECT_NE(error, QStringLiteral("<no error>"));
    if (Server()) {
        EXPECT_TRUE(error.contains(QLatin1String("uplicate")) ||
                    error.contains(QLatin1String("unique")))
            << error.toStdString();
    }
}

TEST_P(OdbcValuesTest, ParametersWithAnyCharacterRoundTrip) {
    Exec(QStringLiteral("create table p(s varchar(50))"));
    const QString value = QStringLiteral("Grüße € 😀 ';--");
    query_->SetSQL(QStringLiteral("insert into p values (:v)"));
    query_->Parameters().ParamByName(QStringLiteral("v")).SetValue(value);
    query_->ExecSQL();
    query_->SetSQL(QStringLiteral("select s from p where s = :v"));
    query_->Parameters().ParamByName(QStringLiteral("v")).SetValue(value);
    query_->Open();
    ASSERT_EQ(query_->RecordCount(), 1);
    EXPECT_EQ(query_->Fields(0)->AsString(), value);
}

// Numbers are read and written by the C rules whatever the locale says.
TEST_P(OdbcValuesTest, NumbersDoNotFollowTheLocale) {
    Exec(Pg()       ? QStringLiteral("create table n(f double precision, d numeric(12,2), "
                                           "e numeric(30,10))")
         : Server() ? QStringLiteral("create table n(f double, d decimal(12,2), e decimal(30,10))")
                    : QStringLiteral("create table n(f double, d decimal(12,2), e text)"));
    Exec(QStringLiteral("insert into n values (1.5, -1234.25, '12345678901234567890.0123456789')"));
    const TResultStorage& r = Open(QStringLiteral("select f, d, e from n"));
    ASSERT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.Float(0, 0), 1.5);
    EXPECT_EQ(r.Text(0, 0), QStringLiteral("1.5"));
    if (Server()) {
        EXPECT_EQ(r.Column(1).DataType, ftBCD);
        EXPECT_EQ(r.Text(0, 1), QStringLiteral("-1234.25"));
    } else {
        EXPECT_EQ(r.Float(0, 1), -1234.25); // the driver reports decimals as doubles
    }
    EXPECT_EQ(r.Text(0, 2), QStringLiteral("12345678901234567890.0123456789"));

    query_->Close();
    query_->SetSQL(QStringLiteral("select f from n where f > :x"));
    query_->Parameters().ParamByName(QStringLiteral("x")).SetValue(1.25);
    query_->Open();
    EXPECT_EQ(query_->RecordCount(), 1);
}

// Times keep their fractions; what a date type cannot hold stays the
// server's text, as with the native providers.
TEST_P(OdbcValuesTest, TimesKeepFractionsAndInfinityStaysText) {
    if (Engine() == TEngine::MariaDB) {
        Exec(QStringLiteral("create table d(id int, t time(6), dd date, ts datetime(6))"));
        Exec(QStringLiteral("insert into d values (1, '23:59:59.999999', '2024-02-29', "
                            "'2024-02-29 12:34:56.123456'), (2, '00:00:00.5', '0001-01-01', "
                            "'1000-01-01 00:00:00.5')"));
        const TResultStorage& r = Open(QStringLiteral("select t, dd, ts from d order by id"));
        ASSERT_EQ(r.RowCount(), 2);
        EXPECT_EQ(r.Column(0).DataType, ftTime);
        EXPECT_EQ(r.Usecs(0, 0), 86399999999LL);
        EXPECT_EQ(r.Usecs(1, 0), 500000);
        EXPECT_EQ(r.Date(1, 1), QDate(1, 1, 1));
        EXPECT_EQ(r.Text(0, 2), QStringLiteral("2024-02-29 12:34:56.123456"));
        EXPECT_EQ(r.Text(1, 2), QStringLiteral("1000-01-01 00:00:00.500"));
        return;
    }
    if (!Pg()) {
        Exec(QStringLiteral("create table d(t time, ts timestamp)"));
        Exec(QStringLiteral("insert into d values ('23:59:59.999999', '2024-02-29 12:34:56.789')"));
        const TResultStorage& r = Open(QStringLiteral("select t, ts from d"));
        EXPECT_EQ(r.Usecs(0, 0), 86399999999LL);
        EXPECT_EQ(r.DateTime(0, 1).toString(Qt::ISODateWithMs),
                  QStringLiteral("2024-02-29T12:34:56.789Z"));
        return;
    }
    Exec(QStringLiteral("create table d(id int, t time, dd date, ts timestamp)"));
    Exec(QStringLiteral("insert into d values (1, '23:59:59.999999', '2024-02-29', "
                        "'2024-02-29 12:34:56.123456'), (2, '00:00:00.5', 'infinity', "
                        "'-infinity')"));
    const TResultStorage& r = Open(QStringLiteral("select t, dd, ts from d order by id"));
    ASSERT_EQ(r.RowCount(), 2);
    EXPECT_EQ(r.Column(0).DataType, ftTime);
    EXPECT_EQ(r.Usecs(0, 0), 86399999999LL);
    EXPECT_EQ(r.Usecs(1, 0), 500000);
    // psqlODBC itself turns an infinite date into "0000-00-00" and a
    // -infinity time stamp into "9999-01-01 00:00:00 BC" before any
    // application sees them: never a date of today, always kept as text.
    EXPECT_EQ(r.Column(1).DataType, ftWideString);
    EXPECT_EQ(r.Text(0, 1), QStringLiteral("2024-02-29"));
    EXPECT_NE(r.Text(1, 1), QDate::currentDate().toString(Qt::ISODate));
    EXPECT_EQ(r.Column(2).DataType, ftWideString);
    EXPECT_EQ(r.Text(0, 2), QStringLiteral("2024-02-29 12:34:56.123456"));
    EXPECT_TRUE(r.Text(1, 2).endsWith(QLatin1String(" BC"))) << r.Text(1, 2).toStdString();
}

// A value holding ';', '=' and braces is one value: a keyword hidden in a
// password does nothing, and braces in a value reach the driver intact.
TEST_P(OdbcValuesTest, ValuesWithBracesAndSemicolonsAreOneValue) {
    if (!Pg())
        GTEST_SKIP() << "psqlODBC shows what the driver received";
    TConnectionString cs;
    ASSERT_TRUE(TConnectionString::Parse(connectionString_, cs));
    // The test server trusts every login, so only the user and the database
    // tell whether the password smuggled keywords in.
    cs.SetValue(QStringLiteral("Pwd"),
                QStringLiteral("{x};Uid=other;Database=postgres;Pwd={{y}}}"));
    const QString name = QStringLiteral("{x}}=Uid=other{{y}");
    cs.SetValue(QStringLiteral("ConnSettings"),
                QStringLiteral("set application_name = '%1'").arg(name));
    TDBConnection c;
    c.SetConnectionString(cs.ToString());
    TDBQuery q;
    q.SetConnection(&c);
    q.SetSQL(QStringLiteral("select current_setting('application_name'), current_user, "
                            "current_database()"));
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), name);
    EXPECT_EQ(q.Fields(1)->AsString(), qEnvironmentVariable("TESSALY_TEST_PG_USER"));
    TConnectionString own;
    ASSERT_TRUE(TConnectionString::Parse(connectionString_, own));
    EXPECT_EQ(q.Fields(2)->AsString(), own.Value(QStringLiteral("Database")));
}

TEST_P(OdbcValuesTest, NoPieceOfAPasswordShowsInAnError) {
    const QStringList passwords = {
        QStringLiteral("TopSe;cret99"),    QStringLiteral("Top;Secret=99"),
        QStringLiteral("{brace}"),         QStringLiteral("{x};Uid=other;Pwd={{y}}}"),
        QStringLiteral("it's \"quoted\""), QStringLiteral("sp ace;=}{"),
    };
    for (const QString& password : passwords) {
        TConnectionString cs;
        ASSERT_TRUE(TConnectionString::Parse(connectionString_, cs));
        cs.SetValue(QStringLiteral("Pwd"), password);
        if (Server())
            cs.SetValue(QStringLiteral("Port"), QStringLiteral("1"));
        else
            cs.SetValue(QStringLiteral("Database"), QStringLiteral("/nonexistent/dir/x.db"));
        QStringList messages;
        // Both as the text form gives it and with the password in braces.
        for (const QString& text :
             {cs.ToString(), cs.ToString() + QStringLiteral(";Pwd={") +
                                 QString(password).replace(u'}', QStringLiteral("}}")) +
                                 QStringLiteral("}")}) {
            TDBConnection c;
            c.SetConnectionString(text);
            messages << ErrorOf([&] { c.Open(); });
        }
        for (const QString& message : messages) {
            EXPECT_NE(message, QStringLiteral("<no error>"));
            for (qsizetype i = 0; i + 4 <= password.size(); ++i)
                EXPECT_FALSE(message.contains(password.mid(i, 4)))
                    << password.toStdString() << " in " << message.toStdString();
        }
    }
}

TEST_P(OdbcValuesTest, ASilentServerEndsTheConnectAfterTheTimeout) {
    if (!Server())
        GTEST_SKIP() << "a file needs no connect timeout";
    if (Engine() == TEngine::MariaDB)
        GTEST_SKIP() << "MariaDB's driver applies the login timeout to the TCP connect only and "
                        "waits for the server's greeting for ever";
    // Listens, so the kernel takes the connection, and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    TConnectionString cs;
    ASSERT_TRUE(TConnectionString::Parse(connectionString_, cs));
    cs.SetValue(QStringLiteral("Port"), QString::number(port));
    cs.SetValue(QStringLiteral("Connect Timeout"), QStringLiteral("2"));
    TDBConnection c;
    c.SetConnectionString(cs.ToString());
    QElapsedTimer timer;
    timer.start();
    EXPECT_NE(ErrorOf([&] { c.Open(); }), QStringLiteral("<no error>"));
    // Generous: only a connect that waits for good would take this long.
    EXPECT_LT(timer.elapsed(), 60000);
    ::close(silent);
}

} // namespace
