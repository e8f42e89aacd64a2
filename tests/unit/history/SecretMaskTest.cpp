// Statements that spell out a password keep no piece of it in the history.
#include "history/HistoryRecorder.h"
#include "platform/data/SqlMarkers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

const TSqlDialect kPostgres{false, false, true};
const TSqlDialect kMariaDb{true, true, false};
const TSqlDialect kSqlite{};

struct SecretCase {
    const char* engine;
    TSqlDialect dialect;
    const char* sql;
    const char* password;
};

// Every run of 4 characters of `secret` that `text` holds.
QStringList PiecesIn(const QString& text, const QString& secret) {
    QStringList found;
    for (qsizetype i = 0; i + 4 <= secret.size(); ++i) {
        const QString piece = secret.mid(i, 4);
        if (text.contains(piece, Qt::CaseInsensitive))
            found.append(piece);
    }
    return found;
}

class SecretMaskTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretMaskTest, TheStoredStatementHoldsNoPieceOfThePassword) {
    const SecretCase& c = GetParam();
    QTemporaryDir dir;
    THistoryRecorder recorder(dir.filePath(QStringLiteral("history.sqlite")));
    const QString sql = QString::fromUtf8(c.sql);
    const qint64 token = recorder.StatementStarting(QStringLiteral("a"), sql, c.dialect);
    ASSERT_GT(token, 0) << recorder.LastError().toStdString();
    const QList<THistoryEntry> entries = recorder.Store()->Find({});
    ASSERT_EQ(entries.size(), 1);
    const QString stored = entries[0].Sql;
    EXPECT_EQ(PiecesIn(stored, QString::fromUtf8(c.password)), QStringList())
        << c.engine << ": " << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("'***'"))) << stored.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Engines, SecretMaskTest,
    ::testing::Values(
        SecretCase{"pg", kPostgres, "CREATE ROLE app LOGIN PASSWORD 'Tr0ub4dor&3'", "Tr0ub4dor&3"},
        SecretCase{"pg", kPostgres, "create user app with encrypted password 'n0tTelling!'",
                   "n0tTelling!"},
        SecretCase{"pg", kPostgres,
                   "ALTER ROLE app WITH PASSWORD 'it''s-s3cret' VALID UNTIL 'infinity'",
                   "it's-s3cret"},
        SecretCase{"pg", kPostgres, "ALTER USER app PASSWORD $$dollar-Secret9$$", "dollar-Secret9"},
        SecretCase{"pg", kPostgres, "alter user app password $pw$tagged-Secret7$pw$",
                   "tagged-Secret7"},
        SecretCase{"pg", kPostgres, "ALTER ROLE app PASSWORD E'esc\\\\aped-Pw1'", "aped-Pw1"},
        SecretCase{"pg", kPostgres,
                   "CREATE USER MAPPING FOR app SERVER remote OPTIONS (user 'app', password "
                   "'m4pP1ng-Pw2')",
                   "m4pP1ng-Pw2"},
        SecretCase{"pg", kPostgres,
                   "CREATE SUBSCRIPTION s CONNECTION 'host=db dbname=x password=5ubZcr1pt' "
                   "PUBLICATION p",
                   "5ubZcr1pt"},
        SecretCase{"pg", kPostgres,
                   "select dblink_connect('c', 'host=db user=u password = Dbl1nkPw')", "Dbl1nkPw"},
        SecretCase{"pg", kPostgres, "create role a; create role b password 'Second-St4t'; select 1",
                   "Second-St4t"},
        SecretCase{"mariadb", kMariaDb, "CREATE USER 'bob'@'%' IDENTIFIED BY 'B0b-Secret'",
                   "B0b-Secret"},
        SecretCase{"mariadb", kMariaDb, "ALTER USER bob IDENTIFIED BY \"dquoted-Pw3\"",
                   "dquoted-Pw3"},
        SecretCase{"mariadb", kMariaDb, "SET PASSWORD = PASSWORD('fn-Secret4')", "fn-Secret4"},
        SecretCase{"mariadb", kMariaDb, "SET PASSWORD FOR 'bob'@'localhost' = 'plainSet5'",
                   "plainSet5"},
        SecretCase{"mariadb", kMariaDb,
                   "CREATE USER carl IDENTIFIED VIA ed25519 USING PASSWORD('ed-Secret6')",
                   "ed-Secret6"},
        SecretCase{"mariadb", kMariaDb,
                   "CREATE USER dan IDENTIFIED WITH mysql_native_password BY 'n4tiv3-Pw7'",
                   "n4tiv3-Pw7"},
        SecretCase{"mariadb", kMariaDb,
                   "ALTER USER eve IDENTIFIED BY 'n3w-Pass' REPLACE 'old-Pass8'", "old-Pass8"},
        SecretCase{"mariadb", kMariaDb, "GRANT ALL ON *.* TO fay IDENTIFIED BY 'gr4nt-Pw'",
                   "gr4nt-Pw"},
        SecretCase{"mariadb", kMariaDb, "CHANGE MASTER TO MASTER_PASSWORD='repl1ca-Pw'",
                   "repl1ca-Pw"},
        SecretCase{"mariadb", kMariaDb, "ALTER USER gus IDENTIFIED BY 'back\\'slash-Pw9'",
                   "slash-Pw9"},
        SecretCase{"sqlite", kSqlite, "PRAGMA key = 'c1pher-Key'", "c1pher-Key"},
        SecretCase{"sqlite", kSqlite, "PRAGMA key=\"dq-C1pherKey\"", "dq-C1pherKey"},
        SecretCase{"sqlite", kSqlite, "pragma main.rekey = 'n3w-Cipher'", "n3w-Cipher"},
        SecretCase{"sqlite", kSqlite, "PRAGMA hexkey = \"x'2DD29CA851E7B56E4697B0E1F08507'\"",
                   "2DD29CA851E7B56E4697B0E1F08507"},
        SecretCase{"sqlite", kSqlite, "PRAGMA key = x'7A0B1C2D3E4F5061'", "7A0B1C2D3E4F5061"},
        SecretCase{"sqlite", kSqlite, "PRAGMA key('paren-Key1')", "paren-Key1"},
        SecretCase{"sqlite", kSqlite, "PRAGMA key = bareWordKey2", "bareWordKey2"},
        SecretCase{"sqlite", kSqlite, "ATTACH DATABASE 'enc.db' AS enc KEY 'att4ch-Key'",
                   "att4ch-Key"}));

struct PlainCase {
    const char* sql;
};

class PlainStatementTest : public ::testing::TestWithParam<PlainCase> {};

// Statements without a secret are kept as they were written.
TEST_P(PlainStatementTest, StaysAsWritten) {
    const QString sql = QString::fromUtf8(GetParam().sql);
    EXPECT_EQ(MaskSqlSecrets(sql, kPostgres).toStdString(), sql.toStdString());
    EXPECT_EQ(MaskSqlSecrets(sql, kMariaDb).toStdString(), sql.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Statements, PlainStatementTest,
    ::testing::Values(PlainCase{"select 'password' from t where key = 'k1'"},
                      PlainCase{"select * from users where name = :password"},
                      PlainCase{"ALTER USER bob PASSWORD EXPIRE"},
                      PlainCase{"ALTER ROLE app PASSWORD NULL"},
                      PlainCase{"update t set s = 'a' where id = 1; select 'key' as key"},
                      PlainCase{"-- PASSWORD 'in a comment'\nselect 1"}));

} // namespace
