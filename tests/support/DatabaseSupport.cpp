#include "support/DatabaseSupport.h"

#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"

namespace tessaly::test {

bool InCi() {
    return qEnvironmentVariable("TESSALY_CI") == QLatin1String("1");
}

QString PgAdminString() {
    return QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
        .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
             qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
             qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
             qEnvironmentVariable("TESSALY_TEST_PG_USER"));
}

void RunSql(TDBConnection& connection, const QString& sql) {
    TDBQuery query;
    query.SetConnection(&connection);
    query.SetSQL(sql);
    query.ExecSQL();
}

} // namespace tessaly::test
