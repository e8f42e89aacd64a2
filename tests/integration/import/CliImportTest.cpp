// tessaly-cli import: exit codes, and the round trip through the program's
// own CSV export.
#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

class CliImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = dir_.filePath(QStringLiteral("cli.db"));
        connection_ = QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(db_);
    }

    TRun Cli(const QStringList& args) {
        QProcess p;
        p.start(test::tessalyCliExe(), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    TRun Sql(const QString& sql, const QStringList& more = {}) {
        return Cli(QStringList{"query", "--connection", connection_, "--sql", sql} + more);
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QByteArray ReadFile(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir_;
    QString db_;
    QString connection_;
};

} // namespace

struct TExitCase {
    const char* Name;
    QByteArray File;
    QStringList Extra;
    int Code;
    const char* Stderr;
};

TEST_F(CliImportTest, ExitsZeroWhenImportedOneWhenRefusedTwoOnUsage) {
    ASSERT_EQ(Sql(QStringLiteral("CREATE TABLE t (id INTEGER NOT NULL, name TEXT)")).Code, 0);
    const TExitCase cases[] = {
        {"imported", "id,name\n1,a\n2,b\n", {}, 0, ""},
        {"bad integer", "id,name\n1,a\nx,b\n", {}, 1, "Line 3, column 1:"},
        {"field count", "id,name\n1,a\n2\n", {}, 1, "Line 3:"},
        {"no such column", "id,nom\n1,a\n", {}, 1, "Line 1, column 2:"},
        {"semicolons given", "id;name\n3;c\n", {"--delimiter", ";"}, 0, ""},
        {"no header", "4,d\n", {"--no-header"}, 0, ""},
        {"bad UTF-8", "id,name\n5,\xff\n", {"--encoding", "UTF-8"}, 1, "Line 2, column 2:"},
        {"Latin-1 given", "id,name\n6,\xff\n", {"--encoding", "ISO-8859-1"}, 0, ""},
        {"unknown encoding", "id\n1\n", {"--encoding", "no-such-code"}, 2, "not known"},
        {"bad delimiter", "id\n1\n", {"--delimiter", "ab"}, 2, "--delimiter"},
        {"unknown option", "id\n1\n", {"--frobnicate"}, 2, "unknown option"},
    };
    for (const TExitCase& c : cases) {
        const QString file = WriteFile(QStringLiteral("in.csv"), c.File);
        const TRun r =
            Cli(QStringList{"import", "--connection", connection_, "--table", "t", "--file", file} +
                c.Extra);
        EXPECT_EQ(r.Code, c.Code) << c.Name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QLatin1String(c.Stderr)))
            << c.Name << ": " << r.Err.toStdString();
    }
    // Only the imports that exited 0 left rows.
    const QString out = dir_.filePath(QStringLiteral("t.csv"));
    ASSERT_EQ(Sql(QStringLiteral("SELECT id, name FROM t ORDER BY id"),
                  {"--format", "csv", "--output", out})
                  .Code,
              0);
    EXPECT_EQ(ReadFile(out), QByteArray("id,name\r\n1,a\r\n2,b\r\n3,c\r\n4,d\r\n6,\xc3\xbf\r\n"));

    EXPECT_EQ(Cli({"import", "--table", "t", "--file", "x"}).Code, 2);
    const TRun missing = Cli({"import", "--connection", connection_, "--table", "t", "--file",
                              dir_.filePath(QStringLiteral("absent.csv"))});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains(QLatin1String("absent.csv"))) << missing.Err.toStdString();
}

TEST_F(CliImportTest, ExportImportExportGivesTheSameBytes) {
    ASSERT_EQ(Sql(QStringLiteral(
                      "CREATE TABLE src (i INTEGER, r REAL, t TEXT, d DATE, ts TIMESTAMP, "
                      "b BOOLEAN, code TEXT, tm TIME);"
                      "INSERT INTO src VALUES (1, 1.5, 'plain', '2024-01-31', "
                      "'2024-01-31 10:00:00', 1, '007', '10:11:12');"
                      "INSERT INTO src VALUES (-20, -0.25, 'a, \"quoted\"' || char(13, 10) || "
                      "'line', '1999-12-01', '1999-12-01 23:59:59.5', 0, '012', '00:00:00');"
                      "INSERT INTO src VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
                      "INSERT INTO src VALUES (30000000000, 1e+20, '\u00e9t\u00e9 \u20ac', "
                      "'2000-02-29', '2000-02-29 00:00:01', 1, '100', '23:59:59')"))
                  .Code,
              0);
    const QString first = dir_.filePath(QStringLiteral("first.csv"));
    const QString second = dir_.filePath(QStringLiteral("second.csv"));
    ASSERT_EQ(Sql(QStringLiteral("SELECT * FROM src"), {"--format", "csv", "--output", first}).Code,
              0);
    const TRun imported = Cli(
        {"import", "--connection", connection_, "--table", "copy", "--file", first, "--create"});
    ASSERT_EQ(imported.Code, 0) << imported.Err.toStdString();
    EXPECT_TRUE(imported.Out.contains(QLatin1String("4 rows imported")))
        << imported.Out.toStdString();
    ASSERT_EQ(
        Sql(QStringLiteral("SELECT * FROM copy"), {"--format", "csv", "--output", second}).Code, 0);
    EXPECT_EQ(ReadFile(second).toStdString(), ReadFile(first).toStdString());
}

TEST_F(CliImportTest, ExportImportExportGivesTheSameBytesOnPostgreSQL) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        if (test::InCi())
            FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    }
    const QString database =
        QStringLiteral("tessaly_cli_import_%1").arg(QCoreApplication::applicationPid());
    TDBConnection admin;
    admin.SetConnectionString(test::PgAdminString());
    test::RunSql(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
    test::RunSql(admin, QStringLiteral("CREATE DATABASE %1").arg(database));
    connection_ = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                      .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                           qEnvironmentVariable("TESSALY_TEST_PG_PORT"), database,
                           qEnvironmentVariable("TESSALY_TEST_PG_USER"));
    ASSERT_EQ(
        Sql(QStringLiteral(
                "CREATE TABLE src (i integer, big bigint, n numeric(12,2), d double precision, "
                "t text, v varchar(10), day date, ts timestamp, tm time, b boolean, "
                "code text);"
                "INSERT INTO src VALUES (1, 9000000000, 1.50, 1.5, 'plain', 'x', "
                "'2024-01-31', '2024-01-31 10:00:00', '10:11:12', true, '007');"
                "INSERT INTO src VALUES (-20, -1, -0.05, 1e+20, E'a, \"q\"\\r\\nline', "
                "'été', '1999-12-01', '1999-12-01 23:59:59.5', '00:00:00', false, "
                "'012');"
                "INSERT INTO src VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                "NULL, NULL, NULL)"))
            .Code,
        0);
    const QString first = dir_.filePath(QStringLiteral("pg-first.csv"));
    const QString second = dir_.filePath(QStringLiteral("pg-second.csv"));
    ASSERT_EQ(
        Sql(QStringLiteral("SELECT * FROM src ORDER BY i"), {"--format", "csv", "--output", first})
            .Code,
        0);
    const TRun imported = Cli(
        {"import", "--connection", connection_, "--table", "copy", "--file", first, "--create"});
    EXPECT_EQ(imported.Code, 0) << imported.Err.toStdString();
    const TRun exported = Sql(QStringLiteral("SELECT * FROM copy ORDER BY i"),
                              {"--format", "csv", "--output", second});
    EXPECT_EQ(exported.Code, 0) << exported.Err.toStdString();
    EXPECT_EQ(ReadFile(second).toStdString(), ReadFile(first).toStdString());
    try {
        test::RunSql(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
    } catch (const Exception&) {
    }
}
