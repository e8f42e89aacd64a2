// What only the PostgreSQL provider does, against the test server: how
// parameter values typed as text reach the server, connect timeouts, and
// what its errors may say about a connection string.
#include "platform/data/PgProvider.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/PgLibrary.h"
#include "platform/vcl/Exception.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessaly;

namespace {

QString Env(const char* name) {
    return qEnvironmentVariable(name);
}

bool HaveServer() {
    return !Env("TESSALY_TEST_PG_HOST").isEmpty();
}

#define REQUIRE_SERVER()                                                                           \
    do {                                                                                           \
        if (!HaveServer()) {                                                                       \
            if (qEnvironmentVariable("TESSALY_CI") == QLatin1String("1"))                          \
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";    \
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";                       \
        }                                                                                          \
    } while (0)

QString ServerPart() {
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
        .arg(Env("TESSALY_TEST_PG_HOST"), Env("TESSALY_TEST_PG_PORT"),
             Env("TESSALY_TEST_PG_DATABASE"), Env("TESSALY_TEST_PG_USER"));
}

QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

class PgParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SERVER();
        static QAtomicInt counter;
        table_ = QStringLiteral("param_types_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(counter.fetchAndAddRelaxed(1));
        connection_.SetConnectionString(ServerPart());
        Exec(QStringLiteral("create table %1(i integer, d date, n numeric(10,2), s text)")
                 .arg(table_));
        Exec(QStringLiteral("insert into %1 values (1, '2024-03-05', 1.25, 'one'), "
                            "(2, '2024-03-06', 2.50, 'two'), (3, null, null, null)")
                 .arg(table_));
    }
    void TearDown() override {
        if (!table_.isEmpty())
            ErrorOf([&] { Exec(QStringLiteral("drop table if exists %1").arg(table_)); });
    }
    void Exec(const QString& sql) {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    // Runs the statement with every parameter set to `value` as the
    // parameter dialog sets it (text, or null), and answers the first cell.
    QString FirstCell(const QString& sql, const QString& value, bool null = false) {
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(QString(sql).replace(QStringLiteral("$t"), table_));
        for (int i = 0; i < q.Parameters().Count(); ++i) {
            if (null)
                q.Parameters()[i].SetNull();
            else
                q.Parameters()[i].SetAsString(value);
        }
        q.Open();
        return q.Fields(0)->AsString();
    }

    QString table_;
    TDBConnection connection_;
};

TEST_F(PgParametersTest, TextValuesTakeTheTypeTheStatementNeeds) {
    struct Case {
        const char* sql;
        const char* value;
        bool null;
        const char* want;
    } cases[] = {
        {"select count(*) from $t where (:p is null or i = :p)", "2", false, "1"},
        {"select count(*) from $t where (:p is null or i = :p)", "", true, "3"},
        {"select concat(:p, 'x')", "a", false, "ax"},
        {"select count(*) from $t where i = :p", "2", false, "1"},
        {"select count(*) from $t where d = :p", "2024-03-05", false, "1"},
        {"select count(*) from $t where n > :p", "1.5", false, "1"},
        {"select count(*) from $t where s = :p", "two", false, "1"},
        {"select :p", "as it is", false, "as it is"},
        {"select coalesce(:p, :q)", "z", false, "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        QString got;
        const QString error = ErrorOf(
            [&] { got = FirstCell(QString::fromUtf8(c.sql), QString::fromUtf8(c.value), c.null); });
        EXPECT_EQ(error, QString()) << error.toStdString();
        EXPECT_EQ(got, QString::fromUtf8(c.want));
    }
}

TEST_F(PgParametersTest, TypingAParameterLeavesTheUsersTransactionAlone) {
    Exec(QStringLiteral("begin"));
    Exec(QStringLiteral("insert into %1 values (4, null, null, 'four')").arg(table_));
    EXPECT_EQ(FirstCell(QStringLiteral("select count(*) from $t where (:p is null or i = :p)"),
                        QStringLiteral("4")),
              QStringLiteral("1"));
    // the transaction is still good and still holds the row
    EXPECT_EQ(
        FirstCell(QStringLiteral("select count(*) from $t where s = :p"), QStringLiteral("four")),
        QStringLiteral("1"));
    Exec(QStringLiteral("rollback"));
    EXPECT_EQ(
        FirstCell(QStringLiteral("select count(*) from $t where s = :p"), QStringLiteral("four")),
        QStringLiteral("0"));
}

TEST_F(PgParametersTest, AValueTheColumnCannotTakeFailsWithTheServersWords) {
    const QString error =
        ErrorOf([&] { FirstCell(QStringLiteral("select count(*) from $t where i = :p"), "x"); });
    EXPECT_TRUE(error.contains(QStringLiteral("integer"))) << error.toStdString();
}

// Any four characters in a row of the password found in the message.
QString PieceOf(const QString& password, const QString& message) {
    for (qsizetype i = 0; i + 4 <= password.size(); ++i)
        if (message.contains(password.mid(i, 4)))
            return password.mid(i, 4);
    return {};
}

TEST(PgSecretsTest, NoMessageAboutAConnectionStringShowsAPieceOfThePassword) {
    REQUIRE_SERVER();
    const QStringList passwords = {
        QStringLiteral("TopSe;cret99"),       QStringLiteral("TopSe;cret=99"),
        QStringLiteral("Top=Se;cret=99;x"),   QStringLiteral("{Top;Secret}99"),
        QStringLiteral("{Top}Se}cret"),       QStringLiteral("Top\"Se;cret\"99"),
        QStringLiteral("Top'Se;cret'99"),     QStringLiteral("Top;port=Secret99"),
        QStringLiteral("Top;sslmode=Secret"), QStringLiteral("Top;\"Secret=99"),
    };
    for (const QString& password : passwords) {
        // pasted as it is, and quoted as the editor writes it
        QString quoted = password;
        quoted.replace(u'"', QStringLiteral("\"\""));
        for (const QString& cs :
             {ServerPart() + QStringLiteral(";Password=") + password,
              ServerPart() + QStringLiteral(";Password=\"") + quoted + u'"',
              ServerPart() + QStringLiteral(";Pwd=") + password + QStringLiteral(";Bogus")}) {
            TDBConnection c;
            c.SetConnectionString(cs);
            const QString error = ErrorOf([&] {
                c.Open();
                TDBQuery q;
                q.SetConnection(&c);
                q.SetSQL(QStringLiteral("select 1"));
                q.Open();
            });
            EXPECT_EQ(PieceOf(password, error), QString())
                << "password " << password.toStdString() << " in: " << error.toStdString();
        }
    }
}

TEST(PgSecretsTest, AKeywordBeforeAnyPasswordIsStillNamed) {
    REQUIRE_SERVER();
    TDBConnection c;
    c.SetConnectionString(ServerPart() + QStringLiteral(";sslmod=require;Password=x"));
    const QString error = ErrorOf([&] { c.Open(); });
    EXPECT_TRUE(error.contains(QStringLiteral("sslmod"))) << error.toStdString();
}

// A listening socket that never answers: the kernel accepts the connection,
// nobody reads the start-up packet.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(fd_, 4) == 0) {
            socklen_t len = sizeof addr;
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
            port_ = ntohs(addr.sin_port);
        }
    }
    ~SilentServer() { close(fd_); }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(PgConnectTest, AServerThatNeverAnswersEndsInTheConnectTimeout) {
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    TDBConnection c;
    c.SetConnectionString(
        QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=x;User ID=x;"
                       "Connect Timeout=2")
            .arg(server.Port()));
    QElapsedTimer timer;
    timer.start();
    const QString error = ErrorOf([&] { c.Open(); });
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(c.Connected());
    EXPECT_LT(timer.elapsed(), 30000) << "the connection string's own timeout holds";
}

struct KeepaliveCase {
    const char* name;
    const char* extra; // appended to the connection string
    const char *keepalives, *idle, *interval, *count;
};

class PgKeepaliveTest : public ::testing::TestWithParam<KeepaliveCase> {};

// A link that dies without a word is found in about a minute unless the
// connection string says otherwise; its own settings always win.
TEST_P(PgKeepaliveTest, KeepalivesAreOnUnlessTheConnectionStringSaysOtherwise) {
    const KeepaliveCase& c = GetParam();
    TConnectionString cs;
    ASSERT_TRUE(
        TConnectionString::Parse(QStringLiteral("Provider=PostgreSQL;Host=h;Database=d;User ID=u") +
                                     QString::fromUtf8(c.extra),
                                 cs));
    QHash<QByteArray, QByteArray> got;
    for (const auto& [key, value] : TPgProvider::ConnectParameters(cs)) {
        EXPECT_FALSE(got.contains(key)) << key.constData() << " given twice";
        got.insert(key, value);
    }
    EXPECT_EQ(got.value("keepalives"), QByteArray(c.keepalives));
    EXPECT_EQ(got.value("keepalives_idle"), QByteArray(c.idle));
    EXPECT_EQ(got.value("keepalives_interval"), QByteArray(c.interval));
    EXPECT_EQ(got.value("keepalives_count"), QByteArray(c.count));
}

INSTANTIATE_TEST_SUITE_P(
    Keepalives, PgKeepaliveTest,
    ::testing::Values(KeepaliveCase{"Defaults", "", "1", "30", "10", "3"},
                      KeepaliveCase{"OwnIdle", ";keepalives_idle=5", "1", "5", "10", "3"},
                      KeepaliveCase{"TurnedOff", ";Keepalives=0", "0", "30", "10", "3"},
                      KeepaliveCase{"AllOwn",
                                    ";keepalives=1;keepalives_idle=7;keepalives_interval=2;"
                                    "keepalives_count=9",
                                    "1", "7", "2", "9"}),
    [](const auto& param) { return std::string(param.param.name); });

// libpq as the machine has it, but the statement that opens the cursor's
// transaction fails after its BEGIN went through.
decltype(&::PQexec) gRealExec = nullptr;

PGresult* ExecWithFailingSetLocal(PGconn* conn, const char* sql) {
    if (std::strstr(sql, "SET LOCAL cursor_tuple_fraction"))
        return gRealExec(conn, "BEGIN; SET LOCAL tessaly_no_such_setting = 1");
    return gRealExec(conn, sql);
}

TEST(PgTransactionTest, AFailureAfterTheCursorsBeginLeavesNoTransactionOpen) {
    REQUIRE_SERVER();
    TLibPq library(TLibPq::kFileName);
    ASSERT_TRUE(library.IsLoaded()) << library.Error().toStdString();
    gRealExec = library.PQexec;
    TPgProvider provider(library);
    TConnectionString cs;
    ASSERT_TRUE(TConnectionString::Parse(ServerPart(), cs));
    provider.Open(cs);
    library.PQexec = ExecWithFailingSetLocal;
    TResultStorage rows;
    EXPECT_THROW(provider.Execute(QStringLiteral("select 1"), {}, rows), Exception);
    library.PQexec = gRealExec;
    // Without a ROLLBACK the next statement meets "current transaction is aborted".
    TResultStorage next;
    ASSERT_NO_THROW(provider.Execute(QStringLiteral("select 2"), {}, next));
    EXPECT_EQ(next.Text(0, 0), QStringLiteral("2"));
    provider.Close();
}

} // namespace
