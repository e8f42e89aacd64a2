#include "support/TestConnections.h"

#include "platform/data/DBConnection.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>

namespace tessaly::test {

namespace {

const char* const kMariaDbDriver = "MariaDB Unicode";

QString Env(const char* name) {
    return qEnvironmentVariable(name);
}

// A connection to the server the scratch databases are made on.
QString AdminString(TEngine engine) {
    return engine == TEngine::PostgreSQL ? PgAdminString()
                                         : MariaDbOdbcString(Env("TESSALY_TEST_MARIADB_DATABASE"));
}

} // namespace

void PrintTo(const TTestConnection& c, std::ostream* os) {
    *os << c.Label;
}

const std::vector<TTestConnection>& TestConnections() {
    static const std::vector<TTestConnection> connections = {
        {"SQLite", TEngine::SQLite, {}},
        {"PostgreSQL", TEngine::PostgreSQL, {}},
        {"SQLiteOdbc", TEngine::SQLite, QStringLiteral("SQLite3")},
        {"PgOdbcUnicode", TEngine::PostgreSQL, QStringLiteral("PostgreSQL Unicode")},
        {"PgOdbcAnsi", TEngine::PostgreSQL, QStringLiteral("PostgreSQL ANSI")},
        {"MariaDbOdbc", TEngine::MariaDB, QString::fromLatin1(kMariaDbDriver)},
    };
    return connections;
}

QString MissingFor(const TTestConnection& connection) {
    if (connection.Engine == TEngine::PostgreSQL && Env("TESSALY_TEST_PG_HOST").isEmpty())
        return QStringLiteral("no PostgreSQL test server (TESSALY_TEST_PG_* is not set)");
    if (connection.Engine == TEngine::MariaDB && Env("TESSALY_TEST_MARIADB_HOST").isEmpty())
        return QStringLiteral("no MariaDB test server (TESSALY_TEST_MARIADB_* is not set; "
                              "scripts/test starts one)");
    if (!connection.OdbcDriver.isEmpty() && !OdbcDriverNames().contains(connection.OdbcDriver))
        return QStringLiteral("the ODBC driver %1 is not installed").arg(connection.OdbcDriver);
    return {};
}

QString MariaDbOdbcString(const QString& database) {
    return QStringLiteral("Provider=ODBC;Driver={%1};Server=%2;Port=%3;Database=%4;Uid=%5;Pwd=%6")
        .arg(QString::fromLatin1(kMariaDbDriver), Env("TESSALY_TEST_MARIADB_HOST"),
             Env("TESSALY_TEST_MARIADB_PORT"), database, Env("TESSALY_TEST_MARIADB_USER"),
             Env("TESSALY_TEST_MARIADB_PASSWORD"));
}

TScratchDatabase::TScratchDatabase(const TTestConnection& connection, const QString& folder)
    : connection_(connection) {
    if (connection.Engine == TEngine::SQLite) {
        const QString file = QDir(folder).filePath(QStringLiteral("values.db"));
        connectionString_ =
            connection.OdbcDriver.isEmpty()
                ? QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file)
                : QStringLiteral("Provider=ODBC;Driver=%1;Database=%2")
                      .arg(connection.OdbcDriver, file);
        return;
    }
    static QAtomicInt counter;
    database_ = QStringLiteral("tessaly_scratch_%1_%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(counter.fetchAndAddRelaxed(1));
    TDBConnection admin;
    admin.SetConnectionString(AdminString(connection.Engine));
    RunSql(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
    RunSql(admin, connection.Engine == TEngine::MariaDB
                      ? QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(database_)
                      : QStringLiteral("CREATE DATABASE %1").arg(database_));
    if (connection.Engine == TEngine::MariaDB) {
        connectionString_ = MariaDbOdbcString(database_);
    } else if (connection.OdbcDriver.isEmpty()) {
        connectionString_ =
            QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                .arg(Env("TESSALY_TEST_PG_HOST"), Env("TESSALY_TEST_PG_PORT"), database_,
                     Env("TESSALY_TEST_PG_USER"));
    } else {
        connectionString_ =
            QStringLiteral("Provider=ODBC;Driver={%1};Server=%2;Port=%3;Database=%4;Uid=%5;"
                           "BoolsAsChar=0")
                .arg(connection.OdbcDriver, Env("TESSALY_TEST_PG_HOST"),
                     Env("TESSALY_TEST_PG_PORT"), database_, Env("TESSALY_TEST_PG_USER"));
    }
}

TScratchDatabase::~TScratchDatabase() {
    if (database_.isEmpty())
        return;
    try {
        TDBConnection admin;
        admin.SetConnectionString(AdminString(connection_.Engine));
        RunSql(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
    } catch (const Exception&) {
    }
}

} // namespace tessaly::test
