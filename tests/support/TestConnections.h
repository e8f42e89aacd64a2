#pragma once

#include <QString>

#include <ostream>
#include <vector>

namespace tessaly::test {

// The engines the value suites put values into.
enum class TEngine { SQLite, PostgreSQL, MariaDB };

// One way of reaching an engine: a native provider, or an ODBC driver.
struct TTestConnection {
    const char* Label;
    TEngine Engine;
    QString OdbcDriver; // empty for the native providers
};

void PrintTo(const TTestConnection& c, std::ostream* os);

// Every connection the value suites run on: the native SQLite and PostgreSQL
// providers, and each engine through the ODBC drivers Debian ships for it.
const std::vector<TTestConnection>& TestConnections();

// Why the connection cannot run here (no test server started by the test
// scripts, no such ODBC driver), or empty when it can. Under CI a test must
// fail on such a reason instead of skipping.
QString MissingFor(const TTestConnection& connection);

// A database of its own for one test: a file in `folder` for SQLite, a
// database made on the test server (and dropped again) for the others.
class TScratchDatabase {
public:
    TScratchDatabase(const TTestConnection& connection, const QString& folder);
    ~TScratchDatabase();
    TScratchDatabase(const TScratchDatabase&) = delete;
    TScratchDatabase& operator=(const TScratchDatabase&) = delete;

    // The connection string that reaches it through the connection.
    QString ConnectionString() const { return connectionString_; }

private:
    TTestConnection connection_;
    QString database_;
    QString connectionString_;
};

// The connection string of the MariaDB test server that scripts/test starts
// (TESSALY_TEST_MARIADB_*) through its ODBC driver, for `database`.
QString MariaDbOdbcString(const QString& database);

} // namespace tessaly::test
