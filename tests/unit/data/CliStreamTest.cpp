// tessaly-cli writes csv, text, html and rtf while the rows are still being
// fetched.
// The bytes must be those of writing the whole result at the end, and an
// error midway must leave a file being replaced as it was.
#include "support/DatabaseSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CliRun {
    int Status = -1;
    QByteArray Out;
    QString Err;
};

CliRun RunCli(const QStringList& args) {
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(), QStringList{QStringLiteral("query")} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A script of several statements keeps every row and writes the last row
// set at the end; a single statement is written while it is fetched.
QString Buffered(const QString& sql) {
    return QStringLiteral("select 1;\n") + sql;
}

// The statement, streamed, to standard output and to a file, gives the bytes
// of the buffered way, in every format written row by row.
void ExpectStreamedAsBuffered(const QString& connection, const QString& sql, qint64 rows,
                              const QString& dir) {
    for (const char* format : {"csv", "text", "html", "rtf"}) {
        SCOPED_TRACE(format);
        const QStringList base = {QStringLiteral("--connection"), connection,
                                  QStringLiteral("--format"), QLatin1String(format)};
        const CliRun buffered = RunCli(base + QStringList{QStringLiteral("--sql"), Buffered(sql)});
        ASSERT_EQ(buffered.Status, 0) << buffered.Err.toStdString();
        EXPECT_GE(buffered.Out.count("\r\n"), rows + 1);
        const CliRun streamed = RunCli(base + QStringList{QStringLiteral("--sql"), sql});
        ASSERT_EQ(streamed.Status, 0) << streamed.Err.toStdString();
        EXPECT_TRUE(streamed.Out == buffered.Out)
            << "streamed " << streamed.Out.size() << " bytes, buffered " << buffered.Out.size();
        const QString file = QDir(dir).filePath(QStringLiteral("out.%1").arg(format));
        WriteFile(file, "old content\n");
        const CliRun toFile = RunCli(
            base + QStringList{QStringLiteral("--sql"), sql, QStringLiteral("--output"), file});
        ASSERT_EQ(toFile.Status, 0) << toFile.Err.toStdString();
        EXPECT_TRUE(ReadFile(file) == buffered.Out);
    }
}

// The statement fails at a row after several blocks were written: a file
// being replaced keeps its old content and no file is made where there was
// none; standard output keeps whole rows, in order, up to before the
// failing one; the exit status is 1 with the engine's error.
void ExpectErrorMidwayLosesNothing(const QString& connection, const QString& sql, int failingValue,
                                   const QString& error, const QString& dir) {
    const QStringList base = {QStringLiteral("--connection"), connection,
                              QStringLiteral("--sql"),        sql,
                              QStringLiteral("--format"),     QStringLiteral("csv")};
    const QString old = QDir(dir).filePath(QStringLiteral("old.csv"));
    WriteFile(old, "old content\n");
    const QString fresh = QDir(dir).filePath(QStringLiteral("fresh.csv"));
    const QStringList before = QDir(dir).entryList(QDir::Files);
    for (const QString& output : {old, fresh}) {
        const CliRun r = RunCli(base + QStringList{QStringLiteral("--output"), output});
        EXPECT_EQ(r.Status, 1) << output.toStdString();
        EXPECT_TRUE(r.Err.contains(error)) << r.Err.toStdString();
        EXPECT_EQ(r.Out, QByteArray());
    }
    EXPECT_EQ(ReadFile(old), QByteArray("old content\n"));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), before) << "no temporary file is left";

    const CliRun r = RunCli(base);
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains(error)) << r.Err.toStdString();
    const QList<QByteArray> lines = r.Out.split('\n');
    ASSERT_GT(lines.size(), 2) << "the rows before the error are written";
    EXPECT_EQ(lines.first(), QByteArray("v\r"));
    EXPECT_EQ(lines.last(), QByteArray()) << "only whole rows";
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i], QByteArray::number(i) + '\r');
    EXPECT_LT(lines.size() - 2, failingValue);
}

class CliStreamSqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        connection_ = QStringLiteral("Provider=SQLite;Data Source=%1")
                          .arg(dir_.filePath(QStringLiteral("s.db")));
        // Every kind of column, with the characters each format escapes or
        // quotes; 10,001 rows cross several blocks.
        const CliRun r = RunCli(
            {QStringLiteral("--connection"), connection_ + QStringLiteral(";Create=true"),
             QStringLiteral("--sql"),
             QStringLiteral(
                 "create table t(i integer, r real, n numeric(12,2), s text, d date, "
                 "ts timestamp, ok boolean, b blob, long varchar(100));"
                 "insert into t with recursive c(i) as (select 1 union all select i + 1 from c "
                 "where i < 10001) select i, "
                 "case when i % 11 = 0 then null else i * 0.1 - 300 end, "
                 "case when i % 13 = 0 then null else i / 4.0 end, "
                 "case i % 8 when 0 then null when 1 then 'a,b' when 2 then 'q\"uote\"' "
                 "when 3 then 'line' || char(10) || 'break' || char(13) || char(10) "
                 "when 4 then 'tab' || char(9) || 'back\\slash' when 5 then 'ünïcödé € 漢字' "
                 "when 6 then '' else ' lead and trail ' end, "
                 "date('2024-01-01', '+' || i || ' days'), "
                 "datetime('2024-01-01 00:00:00', '+' || (i * 3607) || ' seconds'), "
                 "i % 2, case when i % 5 = 0 then x'00ff2c22' end, "
                 "substr(printf('%0100d', i), 1, 100) from c;"
                 "select 1")});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    }

    QTemporaryDir dir_;
    QString connection_;
};

TEST_F(CliStreamSqliteTest, WritesTheBytesOfTheBufferedWay) {
    ExpectStreamedAsBuffered(connection_, QStringLiteral("select * from t order by i"), 10001,
                             dir_.path());
    // A single column whose empty and null cells are quoted in csv.
    ExpectStreamedAsBuffered(connection_, QStringLiteral("select s from t"), 10001, dir_.path());
}

// SQLite turns a column into text at the first value its type cannot hold,
// and the earlier cells keep the text they had: written already, they must
// read the same. Binary cells, and floats that the storage rounds otherwise
// than the writer (ties at the 15th digit, the largest doubles), read
// otherwise as text, so from their block on the rows wait until the end.
TEST_F(CliStreamSqliteTest, AColumnTurnedIntoTextLateKeepsWhatWasWritten) {
    const char* const columns[] = {
        "case when i = 9000 then 'text' else cast(r as real) end",
        "case when i = 9000 then 'text' when i = 2500 then 292412377032120.5 else r end",
        "case when i = 9000 then 'text' when i = 4500 then 1.7976931348623157e308 else r end",
        "case when i = 9001 then 'late text' when i > 4000 then b end",
        "case when i = 8000 then 'x' else d end",
        "case when i = 8000 then 2.5 else ok end",
    };
    for (const char* column : columns) {
        SCOPED_TRACE(column);
        ExpectStreamedAsBuffered(
            connection_, QStringLiteral("select i, %1 as v from t").arg(QLatin1String(column)),
            10001, dir_.path());
    }
}

TEST_F(CliStreamSqliteTest, AnErrorMidwayLosesNothing) {
    // abs() of the smallest integer overflows, at that row only.
    ExpectErrorMidwayLosesNothing(
        connection_,
        QStringLiteral("select case when i = 7000 then abs(-9223372036854775807 + 6999 - i) "
                       "else i end as v from t"),
        7000, QStringLiteral("integer overflow"), dir_.path());
}

TEST_F(CliStreamSqliteTest, CountsWithoutKeepingTheRows) {
    const CliRun r = RunCli({QStringLiteral("--connection"), connection_, QStringLiteral("--sql"),
                             QStringLiteral("select * from t")});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QByteArray("10001\n"));
}

class CliStreamPostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (tessaly::test::InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        ASSERT_TRUE(dir_.isValid());
    }

    QTemporaryDir dir_;
};

TEST_F(CliStreamPostgresTest, WritesTheBytesOfTheBufferedWay) {
    // Every type the provider keeps in its own way; an infinite timestamp
    // late in the result turns that column into text.
    const QString sql = QStringLiteral(
        "select i, (i % 30000 - 15000)::smallint as small, i::bigint * 1000000007 as big, "
        "case when i % 11 = 0 then null else i * 0.1 - 300 end::float8 as f, "
        "(i / 4.0)::numeric(12,2) as n, "
        "case i % 8 when 0 then null when 1 then 'a,b' when 2 then 'q\"uote\"' "
        "when 3 then E'line\\nbreak\\r\\n' when 4 then E'tab\\tback\\\\slash' "
        "when 5 then 'ünïcödé € 漢字' when 6 then '' else ' lead and trail ' end as s, "
        "date '2024-01-01' + i as d, time '00:00:00' + i * interval '1.5 second' as tm, "
        "case when i = 9000 then 'infinity'::timestamp "
        "else timestamp '2024-01-01' + i * interval '3607.25 second' end as ts, "
        "i % 2 = 0 as ok, case when i % 5 = 0 then '\\x00ff2c22'::bytea end as b, "
        "i * interval '1 minute' as span, lpad(i::text, 100, '0') as long "
        "from generate_series(1, 10001) i");
    ExpectStreamedAsBuffered(tessaly::test::PgAdminString(), sql, 10001, dir_.path());
}

TEST_F(CliStreamPostgresTest, AnErrorMidwayLosesNothing) {
    // A cursor computes each batch when it is fetched: the division fails
    // only after several blocks went out. (A constant 1 / 0 would fail
    // while the statement is planned.)
    ExpectErrorMidwayLosesNothing(
        tessaly::test::PgAdminString(),
        QStringLiteral("select case when i = 7000 then 1 / (i - 7000) else i end as v "
                       "from generate_series(1, 10000) i"),
        7000, QStringLiteral("division by zero"), dir_.path());
}

} // namespace
