// libpq is opened when a PostgreSQL alias connects: a library that cannot be
// used makes a connect error that says what to install, and the one the
// machine has carries a real session.
#include "platform/data/PgLibrary.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/PgProvider.h"
#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace tessaly;

namespace {

struct UnusableLibrary {
    const char* fileName;
    const char* reason; // a word of the loader's own account
};

// One library that is not there, one that is there but is not libpq.
const UnusableLibrary kUnusable[] = {
    {"libdoesnotexist.so.0", "No such file"},
    {"libz.so.1", "PQconnectdbParams"},
};

TEST(PgLibraryTest, AnUnusableLibraryIsNamedWithThePackageToInstall) {
    for (const UnusableLibrary& u : kUnusable) {
        SCOPED_TRACE(u.fileName);
        const TLibPq library(u.fileName);
        EXPECT_FALSE(library.IsLoaded());
        const QString error = library.Error();
        EXPECT_TRUE(error.contains(QLatin1String(u.fileName))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(u.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("Install the package libpq5")))
            << error.toStdString();
    }
}

TEST(PgLibraryTest, ConnectingWithoutTheLibraryFailsWithItsErrorEachTime) {
    for (const UnusableLibrary& u : kUnusable) {
        SCOPED_TRACE(u.fileName);
        const TLibPq library(u.fileName);
        TPgProvider provider(library);
        TConnectionString cs;
        ASSERT_TRUE(TConnectionString::Parse(
            QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Database=x;User ID=x"), cs));
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                provider.Open(cs);
                ADD_FAILURE() << "connected without a usable libpq";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), library.Error());
            }
            EXPECT_FALSE(provider.ConnectionLost());
        }
        provider.Cancel();
        provider.Close();
    }
}

TEST(PgLibraryTest, APostgreSQLAliasRunsThroughTheLibraryItOpens) {
    const QString host = qEnvironmentVariable("TESSALY_TEST_PG_HOST");
    if (host.isEmpty()) {
        if (qEnvironmentVariable("TESSALY_CI") == QLatin1String("1"))
            FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    }
    EXPECT_EQ(TLibPq::Instance().Error(), QString());
    TDBConnection connection;
    connection.SetConnectionString(
        QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
            .arg(host, qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                 qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                 qEnvironmentVariable("TESSALY_TEST_PG_USER")));
    connection.Open();
    TDBQuery q;
    q.SetConnection(&connection);
    q.SetSQL(QStringLiteral("select 'x'::bytea, 6 * 7, null::text"));
    q.Open();
    EXPECT_EQ(q.Fields(0)->AsString(), QStringLiteral("x"));
    EXPECT_EQ(q.Fields(1)->AsString(), QStringLiteral("42"));
    EXPECT_TRUE(q.Fields(2)->IsNull());
    // The session is libpq's as the dynamic loader knows it, not a copy
    // linked in some other way.
    void* handle = dlopen(TLibPq::kFileName, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "libpq is not mapped after a PostgreSQL session";
    EXPECT_EQ(reinterpret_cast<void*>(TLibPq::Instance().PQexec), dlsym(handle, "PQexec"));
    dlclose(handle);
}

} // namespace
