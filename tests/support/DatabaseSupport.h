#pragma once

#include <QString>

namespace tessaly {
class TDBConnection;
}

namespace tessaly::test {

// Under CI (TESSALY_CI=1) every database a test needs must be there: a test
// fails instead of skipping when it is not.
bool InCi();

// Ends a test that needs what this machine lacks, `message` saying what:
// skipped here, failed under CI.
#define SKIP_OR_FAIL_IN_CI(message)                                                                \
    do {                                                                                           \
        if (::tessaly::test::InCi())                                                               \
            FAIL() << message;                                                                     \
        GTEST_SKIP() << message;                                                                   \
    } while (false)

// The connection string of the test PostgreSQL server that scripts/test
// starts (TESSALY_TEST_PG_*), as its owner.
QString PgAdminString();

// Runs one statement that gives no rows.
void RunSql(TDBConnection& connection, const QString& sql);

} // namespace tessaly::test
