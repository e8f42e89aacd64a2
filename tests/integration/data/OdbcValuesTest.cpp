// Values through the real ODBC drivers arrive exactly as the engine holds
// them: psqlODBC (Unicode and ANSI) against the test PostgreSQL server and
// the SQLite ODBC driver on a file, under the C and a German locale.
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

enum class Engine { PgUnicode, PgAnsi, Sqlite };

struct OdbcCase {
    const char* label;
    Engine engine;
    const char* driver;
    const char* locale; // LC_ALL while the case runs
};

void PrintTo(const OdbcCase& c, std::ostream* out) {
    *out << c.driver << " under " << c.locale;
}

std::string CaseName(const ::testing::TestParamInfo<OdbcCase>& info) {
    return info.param.label;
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
        if (p.engine != Engine::Sqlite && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (!OdbcDriverNames().contains(QString::fromLatin1(p.driver))) {
            if (InCi())
                FAIL() << "ODBC driver " << p.driver << " is not installed";
            GTEST_SKIP() << "ODBC driver " << p.driver << " is not installed";
        }
        savedLocale_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, p.locale)) {
            std::setlocale(LC_ALL, savedLocale_.c_str());
            if (InCi())
                FAIL() << "locale " << p.locale << " is not installed";
            GTEST_SKIP() << "locale " << p.locale << " is not installed";
        }
        localeSet_ = true;
        ASSERT_TRUE(dir_.isValid());
        if (p.engine == Engine::Sqlite) {
            connectionString_ = QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1")
                                    .arg(dir_.filePath(QStringLiteral("values.db")));
        } else {
            static QAtomicInt counter;
            database_ = QStringLiteral("tessaly_odbc_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
            connectionString_ =
                QStringLiteral("Provider=ODBC;Driver={%1};Server=%2;Port=%3;Database=%4;Uid=%5;"
                               "BoolsAsChar=0")
                    .arg(QString::fromLatin1(p.driver),
                         qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                         qEnvironmentVariable("TESSALY_TEST_PG_PORT"), database_,
                         qEnvironmentVariable("TESSALY_TEST_PG_USER"));
        }
        connection_ = std::make_unique<TDBConnection>();
        connection_->SetConnectionString(connectionString_);
        query_ = std::make_unique<TDBQuery>();
        query_->SetConnection(connection_.get());
    }

    void TearDown() override {
        query_.reset();
        connection_.reset();
        if (!database_.isEmpty()) {
            try {
                RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            } catch (const Exception&) {
            }
        }
        if (localeSet_)
            std::setlocale(LC_ALL, savedLocale_.c_str());
    }

    bool Pg() const { return GetParam().engine != Engine::Sqlite; }
    void Exec(const QString& sql) { RunSql(*connection_, sql); }
    const TResultStorage& Open(const QString& sql) {
        query_->Close();
        query_->SetSQL(sql);
        query_->Open();
        return query_->Storage();
    }

    QTemporaryDir dir_;
    QString database_;
    TDBConnection admin_;
    QString connectionString_;
    std::unique_ptr<TDBConnection> connection_;
    std::unique_ptr<TDBQuery> query_;
    std::string savedLocale_;
    bool localeSet_ = false;
};

INSTANTIATE_TEST_SUITE_P(
    Drivers, OdbcValuesTest,
    ::testing::Values(OdbcCase{"PgUnicode_C", Engine::PgUnicode, "PostgreSQL Unicode", "C.UTF-8"},
                      OdbcCase{"PgUnicode_de", Engine::PgUnicode, "PostgreSQL Unicode",
                               "de_DE.UTF-8"},
                      OdbcCase{"PgAnsi_C", Engine::PgAnsi, "PostgreSQL ANSI", "C.UTF-8"},
                      OdbcCase{"PgAnsi_de", Engine::PgAnsi, "PostgreSQL ANSI", "de_DE.UTF-8"},
                      OdbcCase{"Sqlite_C", Engine::Sqlite, "SQLite3", "C.UTF-8"},
                      OdbcCase{"Sqlite_de", Engine::Sqlite, "SQLite3", "de_DE.UTF-8"}),
    CaseName);

// Text of every length, in every column order, with characters outside
// Latin-1 and outside the BMP; many rows so that long values fall inside
// blocks of rows as well as at their ends.
TEST_P(OdbcValuesTest, EveryTextAndByteValueComesBackWhole) {
    const bool pg = Pg();
    Exec(pg ? QStringLiteral("create table t(id int primary key, v varchar(5), j json, "
                             "b bytea, tx text, s varchar(40))")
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
            const QString v = pg ? textOf(k, 5) : textOf(k, length(k, 4));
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
        if (!pg) {
            EXPECT_EQ(r.Column(col("j")).DataType, ftMemo);
        }
        for (int i = 0; i < rows; ++i) {
            ASSERT_EQ(r.Int(i, col("id")), i);
            ASSERT_EQ(r.Text(i, col("v")), pg ? textOf(i, 5) : textOf(i, length(i, 4))) << i;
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
    Exec(Pg() ? QStringLiteral("create table n(f double precision, d numeric(12,2), "
                               "e numeric(30,10))")
              : QStringLiteral("create table n(f double, d decimal(12,2), e text)"));
    Exec(QStringLiteral("insert into n values (1.5, -1234.25, '12345678901234567890.0123456789')"));
    const TResultStorage& r = Open(QStringLiteral("select f, d, e from n"));
    ASSERT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.Float(0, 0), 1.5);
    EXPECT_EQ(r.Text(0, 0), QStringLiteral("1.5"));
    if (Pg()) {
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
    EXPECT_EQ(q.Fields(2)->AsString(), database_);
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
        if (Pg())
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
    if (!Pg())
        GTEST_SKIP() << "a file needs no connect timeout";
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
