#pragma once

#include "platform/data/ConnectionString.h"

#include <QStringList>

#include <functional>

namespace tessaly {

// The driver behind a connection string, as far as the defaults below care.
enum class TOdbcDriverFamily { Other, PsqlOdbc, SqliteOdbc };

// The family of a driver given by its name ("PostgreSQL Unicode") or by
// the file of its library ("/usr/lib/.../psqlodbcw.so").
TOdbcDriverFamily OdbcDriverFamily(const QString& driverNameOrLibrary);

// What SQLDriverConnect gets for one connection string.
struct TOdbcConnectRequest {
    QString Text;         // keyword=value pairs in ODBC's own syntax
    int LoginTimeout = 0; // seconds, 0 waits as long as the driver does
    QStringList Secrets;  // values that must never show in a message
};

// Seconds a connect may take unless the string says otherwise
// ("Connect Timeout=N", 0 for no limit).
constexpr int kOdbcDefaultLoginTimeout = 15;
// SQLDriverConnect takes the length as a SQLSMALLINT.
constexpr qsizetype kOdbcMaxConnectText = 32767;

// One value in ODBC's syntax: in braces, with "}" doubled, whenever it holds
// anything the driver manager could read as syntax, so that it is always
// exactly one value.
QString OdbcQuoteValue(const QString& value);

// Builds the driver manager's text from a connection string (without its
// Provider keyword), adding the streaming options of the family's driver
// where neither the string nor the data source (`dataSourceSets`, asked with a
// keyword) sets them. Throws Exception for a string that cannot be passed
// whole; its message never quotes a keyword or a value of the string.
TOdbcConnectRequest
BuildOdbcConnectRequest(const TConnectionString& cs, TOdbcDriverFamily family,
                        const std::function<bool(const QString&)>& dataSourceSets = {});

// The message with every run of four or more characters that also occurs in
// one of the secrets replaced by "***".
QString ScrubSecrets(const QString& message, const QStringList& secrets);

} // namespace tessaly
