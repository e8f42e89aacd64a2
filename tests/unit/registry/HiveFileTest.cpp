/*
 * Checks how the settings store file behaves at its edges: files that are not a valid store, file
 * and folder modes, an empty file and a read-only file. makeStore fills a real store through
 * TRegistry and then calls Hive::releaseIdle after the object is gone, and only then does a case
 * rewrite the file's bytes. runSql edits the file with SQLite directly, bypassing the registry.
 * Every broken file must make each way into the store throw an Exception that quotes the file
 * name, and must leave the bytes unchanged.
 */
#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;

namespace {

// An unreadable file gives an empty array, which the loop below treats as a failed preparation.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data) {
    // Makes the folder first, since in a fresh config home the store file can be the first thing
    // written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Permission bits of path, such as 0600, or -1 when stat fails.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// A real store with enough in it to span many pages, closed again.
void makeStore() {
    {
        // 200 values of 700 bytes hold 140000 bytes of data, enough for the file to pass the 8 *
        // 4096 bytes the half-truncation case asserts.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Filled"), true));
        for (int i = 0; i < 200; ++i)
            reg.WriteBinaryData(QStringLiteral("V%1").arg(i), QByteArray(700, char('a' + i % 26)));
    }
    // Runs after reg is destroyed, so the store is no longer in use when a case reads or rewrites
    // the file.
    Hive::releaseIdle();
}

// Goes around the registry to change the file as another program would, reporting SQLite's own
// error text on failure.
void runSql(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class HiveFileTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
};

TEST_F(HiveFileTest, AFileThatIsNoValidStoreIsReportedAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> prepare;
        const char* reason; // a part of the message
    };
    const Case cases[] = {
        {"garbage",
         [](const QString& file) {
             QByteArray junk;
             // A fixed 5000-byte pattern, so this case fails the same way on every run.
             for (int i = 0; i < 5000; ++i)
                 junk += char((i * 7919) % 251);
             writeAll(file, junk);
         },
         "it is not a database file"},
        {"truncated to half",
         [](const QString& file) {
             makeStore();
             const QByteArray whole = readAll(file);
             ASSERT_GT(whole.size(), 8 * 4096);
             writeAll(file, whole.left(whole.size() / 2));
         },
         "damaged"},
        {"truncated inside the header",
         [](const QString& file) {
             makeStore();
             // Keeps only 60 bytes, a cut inside SQLite's 100-byte file header.
             writeAll(file, readAll(file).left(60));
         },
         "damaged"},
        {"newer format",
         [](const QString& file) {
             makeStore();
             // Raises user_version above what the store accepts, which must be reported as a newer
             // version.
             runSql(file, "PRAGMA user_version = 2");
         },
         "newer version"},
        {"another program's database",
         [](const QString& file) {
             QDir().mkpath(QFileInfo(file).absolutePath());
             // A well-formed SQLite database with an unrelated table, so only the store's own
             // checks can reject it.
             runSql(file, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
         },
         "not a Tessaly settings store"},
    };

    for (const Case& c : cases) {
        // A new config home per case, so HiveFileName names a fresh path and no case sees
        // another's file.
        test::ConfigHomeGuard caseHome;
        const QString file = HiveFileName();
        c.prepare(file);
        const QByteArray before = readAll(file);
        ASSERT_FALSE(before.isEmpty()) << c.what;

        // Four ways in must all fail alike: opening with create, an existence check, listing keys,
        // and merely starting a batch.
        const std::function<void()> attempts[] = {
            [] { TRegistry().OpenKey(QStringLiteral("\\Software"), true); },
            [] { TRegistry().KeyExists(QStringLiteral("\\Software")); },
            [] { TRegistry().GetKeyNames(); },
            [] { TRegistryBatch batch; },
        };
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << c.what << ": no error";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QLatin1Char('\'') + file + QLatin1Char('\'')))
                    << c.what << ": " << e.what();
                EXPECT_TRUE(e.Message().contains(QLatin1String("is not a valid settings store")))
                    << c.what << ": " << e.what();
                EXPECT_TRUE(e.Message().contains(QLatin1String(c.reason)))
                    << c.what << ": " << e.what();
            }
        }
        // No attempt may repair, recreate or truncate the broken file.
        EXPECT_EQ(readAll(file), before) << c.what;
    }
}

// The folder is loosened to 0755 before first use, and opening the store must tighten it to 0700.
// The -wal file is checked while reg is still alive.
TEST_F(HiveFileTest, TheStoreAndItsFolderBelongToTheUserAlone) {
    // A folder made by someone else with a looser mode is tightened.
    QDir().mkpath(SettingsFolder());
    ::chmod(QFile::encodeName(SettingsFolder()).constData(), 0755);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), true));
        reg.WriteString(QStringLiteral("V"), QStringLiteral("x"));
        // The write-ahead log exists while the store is in use.
        EXPECT_EQ(modeOf(HiveFileName() + QStringLiteral("-wal")), 0600);
    }
    EXPECT_EQ(modeOf(SettingsFolder()), 0700);
    EXPECT_EQ(modeOf(HiveFileName()), 0600);
}

TEST_F(HiveFileTest, AnEmptyFileBecomesANewStore) {
    // What a crash right after creating the file leaves behind.
    writeAll(HiveFileName(), QByteArray());
    // An empty file, as a crash right after creating it would leave, opens as a new store that
    // accepts writes.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), true));
    reg.WriteInteger(QStringLiteral("V"), 1);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("V")), 1);
}

TEST_F(HiveFileTest, AReadOnlyFileRefusesWritesButStillReads) {
    // The superuser ignores file modes, so the read-only setup would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "file modes do not stop the superuser";
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), true));
        reg.WriteString(QStringLiteral("V"), QStringLiteral("old"));
    }
    // Made read-only only after the value was written and the registry closed.
    ASSERT_EQ(::chmod(QFile::encodeName(HiveFileName()).constData(), 0400), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("V")), QStringLiteral("old"));
    try {
        reg.WriteString(QStringLiteral("V"), QStringLiteral("new"));
        ADD_FAILURE() << "write to a read-only store succeeded";
    } catch (const Exception& e) {
        // A refused write throws the per-value message, not one about the file.
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to set data for 'V'"));
    }
    // Creating a key is refused by a false return, not an exception, and the old value still
    // reads.
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\New"), true));
    EXPECT_EQ(reg.ReadString(QStringLiteral("V")), QStringLiteral("old"));
}

} // namespace
