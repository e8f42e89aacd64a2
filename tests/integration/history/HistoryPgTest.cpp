// A PostgreSQL script through the one statement path: each statement is
// recorded with its outcome, and the role's password never reaches the file.
#include "console/StatementRunner.h"
#include "history/HistoryRecorder.h"
#include "platform/data/DBConnection.h"
#include "support/DatabaseSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TEST(HistoryPg, AScriptWithARolePasswordIsRecordedWithoutIt) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        if (test::InCi())
            FAIL() << "the test PostgreSQL server is not running";
        GTEST_SKIP() << "no test PostgreSQL server (scripts/test starts one)";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    THistoryRecorder recorder(path);
    TDBConnection connection;
    connection.SetConnectionString(test::PgAdminString());
    TRunControl control;
    control.Observer = &recorder;
    control.Alias = QStringLiteral("Pg");
    const QString role =
        QStringLiteral("tessaly_history_%1").arg(QCoreApplication::applicationPid());
    const QString script =
        QStringLiteral("create temporary table h (n int);\n"
                       "insert into h values (1), (2), (3);\n"
                       "create role %1 login password $pw$Dollar-Pg-S3cret;$pw$;\n"
                       "alter role %1 with encrypted password 'Plain-Pg-S3cret';\n"
                       "drop role %1;\n"
                       "select n from h where n > 1;\n"
                       "select no_such_column from h")
            .arg(role);
    const TScriptOutcome outcome = RunScript(connection, script, {}, control);
    EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Failed);

    const QList<THistoryEntry> entries = recorder.Store()->Find({});
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries[0].Outcome, THistoryOutcome::Failed);
    EXPECT_TRUE(entries[0].Error.contains(QStringLiteral("no_such_column")))
        << entries[0].Error.toStdString();
    EXPECT_EQ(entries[1].Sql, QStringLiteral("select n from h where n > 1"));
    EXPECT_EQ(entries[1].Rows, 2);
    EXPECT_EQ(entries[3].Sql,
              QStringLiteral("alter role %1 with encrypted password '***'").arg(role));
    EXPECT_EQ(entries[4].Sql, QStringLiteral("create role %1 login password '***'").arg(role));
    EXPECT_EQ(entries[5].Rows, 3);
    for (int i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Outcome, THistoryOutcome::Done) << i;
        EXPECT_EQ(entries[i].Alias, QStringLiteral("Pg"));
    }
    QByteArray bytes;
    for (const char* suffix : {"", "-wal"}) {
        QFile f(path + QLatin1String(suffix));
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    EXPECT_FALSE(bytes.contains("S3cret"));
}

// The server's message may quote the password back: a syntax error at an
// unterminated literal does.
TEST(HistoryPg, TheErrorTextDoesNotRepeatThePassword) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        if (test::InCi())
            FAIL() << "the test PostgreSQL server is not running";
        GTEST_SKIP() << "no test PostgreSQL server (scripts/test starts one)";
    }
    QTemporaryDir dir;
    THistoryRecorder recorder(dir.filePath(QStringLiteral("history.sqlite")));
    TDBConnection connection;
    connection.SetConnectionString(test::PgAdminString());
    TRunControl control;
    control.Observer = &recorder;
    const QString role =
        QStringLiteral("tessaly_history_e%1").arg(QCoreApplication::applicationPid());
    for (const QString& sql :
         {QStringLiteral("create role %1 password 'Unterm1nated-Pw").arg(role),
          QStringLiteral("create role %1 password 'Quoted-Back-Pw' nosuchoption").arg(role),
          QStringLiteral("create role %1 password 'abc' nosuchoption").arg(role)}) {
        const TScriptOutcome outcome = RunScript(connection, sql, {}, control);
        EXPECT_EQ(outcome.Status, TScriptOutcome::TStatus::Failed) << sql.toStdString();
    }
    const QList<THistoryEntry> entries = recorder.Store()->Find({});
    ASSERT_EQ(entries.size(), 3);
    for (const THistoryEntry& e : entries) {
        EXPECT_FALSE(e.Error.isEmpty());
        for (const char* piece : {"Unterm1nated", "Quoted-Back", "'abc'"}) {
            EXPECT_FALSE(e.Sql.contains(QLatin1String(piece))) << e.Sql.toStdString();
            EXPECT_FALSE(e.Error.contains(QLatin1String(piece))) << e.Error.toStdString();
        }
    }
}

} // namespace
