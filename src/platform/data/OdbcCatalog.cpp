#include "platform/data/OdbcCatalog.h"

#include <sql.h>
#include <sqlext.h>

#include <odbcinst.h>

namespace tessaly {

namespace {

// Walks one of the driver manager's lists with `next` (SQLDrivers or SQLDataSources).
template <typename Fetch> QStringList ListNames(Fetch fetch) {
    QStringList names;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return names;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    SQLCHAR name[512];
    SQLCHAR description[1024];
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    while (SQL_SUCCEEDED(fetch(env, direction, name, SQLSMALLINT(sizeof name), &nameLength,
                               description, SQLSMALLINT(sizeof description), &descriptionLength))) {
        names.append(QString::fromLocal8Bit(reinterpret_cast<const char*>(name)));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return names;
}

QString ProfileString(const QString& section, const QString& key, const char* file) {
    char value[1024] = {};
    const QByteArray s = section.toUtf8(), k = key.toUtf8();
    const int n = SQLGetPrivateProfileString(s.constData(), k.constData(), "", value,
                                             int(sizeof value), file);
    return n > 0 ? QString::fromUtf8(value).trimmed() : QString();
}

} // namespace

QString OdbcDriverLibrary(const TConnectionString& cs) {
    QString driver = cs.Value(QStringLiteral("Driver"));
    if (driver.isEmpty()) {
        const QString dsn = cs.Value(QStringLiteral("DSN"));
        if (dsn.isEmpty())
            return {};
        driver = ProfileString(dsn, QStringLiteral("Driver"), "odbc.ini");
    }
    if (driver.isEmpty() || driver.contains(u'/'))
        return driver;
    const QString library = ProfileString(driver, QStringLiteral("Driver"), "odbcinst.ini");
    return library.isEmpty() ? driver : library;
}

bool OdbcDataSourceSets(const QString& dataSource, const QString& keyword) {
    return !ProfileString(dataSource, keyword, "odbc.ini").isEmpty();
}

QStringList OdbcDriverNames() {
    return ListNames(SQLDrivers);
}

QStringList OdbcDataSourceNames() {
    return ListNames(SQLDataSources);
}

} // namespace tessaly
