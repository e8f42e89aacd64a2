// Every row of a statement, exported again from the console's path: written
// a block at a time while fetched, giving tessaly-cli's bytes for the same
// statement; a cancel midway or a result too large for a format that holds
// its rows leaves no file and an older one as it was. On every engine and
// driver the value suites use.
#include "export/StatementExport.h"
#include "platform/data/DBConnection.h"
#include "platform/data/MemoryBudget.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tessaly;
using tessaly::test::TEngine;
using tessaly::test::TTestConnection;

namespace {

constexpr int kRows = 5000; // more than two blocks of the stream

// Returns "(missing)" when the file cannot be opened, so a missing file never compares equal to an
// empty expected result.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// ASSERT_TRUE in a void helper returns only from the helper; the calling test runs on after the
// recorded failure.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Waits for the worker to end the export; the export never hangs.
TStatementExport::TStatus WaitForEnd(TStatementExport& run) {
    // Polls every 5 ms for at most two minutes; a status still Running after that is returned as
    // is, so the caller's ASSERT fails instead of the test hanging.
    QElapsedTimer clock;
    clock.start();
    while (run.Status() == TStatementExport::TStatus::Running && clock.elapsed() < 120000)
        QThread::msleep(5);
    return run.Status();
}

class StatementExportTest : public ::testing::TestWithParam<TTestConnection> {
protected:
    void SetUp() override {
        const QString missing = test::MissingFor(GetParam());
        if (!missing.isEmpty())
            SKIP_OR_FAIL_IN_CI(missing.toStdString());
        ASSERT_TRUE(dir_.isValid());
        // Each parameter gets a scratch database of its own under the temporary directory.
        scratch_ = std::make_unique<test::TScratchDatabase>(GetParam(), dir_.path());
        connection_.SetConnectionString(scratch_->ConnectionString());
        connection_.Open();
        const bool maria = GetParam().Engine == TEngine::MariaDB;
        test::RunSql(connection_, QStringLiteral("CREATE TABLE t (n integer, label varchar(40), "
                                                 "amount numeric(12,2))"));
        // MariaDB caps the iterations of a recursive CTE, so the cap is raised before the
        // 5000-step count below.
        if (maria)
            test::RunSql(connection_, QStringLiteral("SET max_recursive_iterations = 1000000"));
        // Rows from a recursive count, in one statement on every engine.
        const QString label = maria ? QStringLiteral("CONCAT('row \"', n, '\", ok')")
                                    : QStringLiteral("'row \"' || n || '\", ok'");
        // Every seventh row gets a null amount (714 of the 5000); the rest get n * 1.25, e.g. 5.00
        // for n = 4.
        test::RunSql(connection_,
                     QStringLiteral("INSERT INTO t WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
                                    "SELECT n + 1 FROM s WHERE n < %1) SELECT n, %2, CASE WHEN "
                                    "n % 7 = 0 THEN NULL ELSE n * 1.25 END FROM s")
                         .arg(kRows)
                         .arg(label));
    }

    QString File(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    // tessaly-cli's output for the statement, to a file.
    QByteArray CliOutput(const QString& sql, const QString& format) {
        // The CLI gets the same connection string and SQL and writes cli.<format> in the temporary
        // directory; a non-zero exit shows its stderr.
        const QString out = File(QStringLiteral("cli.") + format);
        QProcess p;
        p.start(test::tessalyCliExe(),
                {QStringLiteral("query"), QStringLiteral("--connection"),
                 scratch_->ConnectionString(), QStringLiteral("--sql"), sql,
                 QStringLiteral("--format"), format, QStringLiteral("--output"), out});
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return ReadFile(out);
    }

    TStatementExportRequest Request(const QString& sql, const QString& format,
                                    const QString& file) const {
        TStatementExportRequest request;
        request.Sql = sql;
        request.Format = format;
        request.FileName = file;
        // The default budget for held rows; the tests that check refusals lower it on the request.
        request.MemoryLimit = HeldRowsBudgetBytes();
        return request;
    }

    QTemporaryDir dir_;
    std::unique_ptr<test::TScratchDatabase> scratch_;
    TDBConnection connection_;
};

TEST_P(StatementExportTest, CompletedExportIsTheBytesOfTessalyCli) {
    const QString sql = QStringLiteral("SELECT n, label, amount FROM t ORDER BY n");
    for (const char* format : {"csv", "html", "xls"}) {
        SCOPED_TRACE(format);
        const QString file = File(QStringLiteral("out.%1").arg(QLatin1String(format)));
        // An older file at the target first, so an export that never replaced it fails the byte
        // comparison.
        WriteFile(file, "older file\n");
        TStatementExport run(connection_, Request(sql, QLatin1String(format), file));
        run.Start();
        ASSERT_EQ(WaitForEnd(run), TStatementExport::TStatus::Done) << run.Message().toStdString();
        EXPECT_TRUE(run.Written());
        EXPECT_EQ(run.Rows(), kRows);
        const QByteArray written = ReadFile(file);
        EXPECT_EQ(run.Bytes(), written.size());
        const QByteArray cli = CliOutput(sql, QLatin1String(format));
        // More than ten bytes a row, so two empty or truncated outputs cannot match each other.
        EXPECT_GT(cli.size(), kRows * 10);
        // EXPECT_TRUE rather than EXPECT_EQ so a mismatch prints two sizes, not megabytes of
        // content.
        EXPECT_TRUE(written == cli)
            << "export " << written.size() << " bytes, tessaly-cli " << cli.size();
    }
    // The connection serves the console on after the exports.
    test::RunSql(connection_, QStringLiteral("DELETE FROM t WHERE n = 1"));
}

TEST_P(StatementExportTest, CancelMidwayLeavesNoFileAndTheOlderOneAsItWas) {
    // Some two million rows: far more than are written before the cancel.
    const QString sql =
        QStringLiteral("SELECT a.n, b.label FROM t a CROSS JOIN t b WHERE b.n <= 400");
    const QString file = File(QStringLiteral("big.csv"));
    const QString fresh = File(QStringLiteral("fresh.csv"));
    WriteFile(file, "older file\n");
    // Once with a target that already exists and once with one that does not; the cancel comes as
    // soon as at least one row has been counted.
    for (const QString& target : {file, fresh}) {
        SCOPED_TRACE(target.toStdString());
        TStatementExport run(connection_, Request(sql, QStringLiteral("csv"), target));
        run.Start();
        QElapsedTimer clock;
        clock.start();
        while (run.Rows() == 0 && run.Status() == TStatementExport::TStatus::Running &&
               clock.elapsed() < 60000)
            QThread::msleep(1);
        ASSERT_GT(run.Rows(), 0);
        run.Cancel();
        ASSERT_EQ(WaitForEnd(run), TStatementExport::TStatus::Cancelled);
        EXPECT_FALSE(run.Written());
    }
    EXPECT_EQ(ReadFile(file), QByteArray("older file\n"));
    EXPECT_FALSE(QFile::exists(fresh));
    // Nothing half written is left beside them.
    const QStringList left = QDir(dir_.path()).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_TRUE(name == QLatin1String("big.csv") || name.startsWith(QLatin1String("values")))
            << name.toStdString();
    // And the connection runs the next statement.
    TStatementExport again(connection_, Request(QStringLiteral("SELECT n FROM t WHERE n <= 3"),
                                                QStringLiteral("csv"), fresh));
    again.Start();
    ASSERT_EQ(WaitForEnd(again), TStatementExport::TStatus::Done) << again.Message().toStdString();
    EXPECT_EQ(again.Rows(), 3);
}

TEST_P(StatementExportTest, HoldingFormatPastTheLimitIsRefusedAndMakesNoFile) {
    const QString sql = QStringLiteral("SELECT n, label, amount FROM t");
    // xml, xls and bif hold every row before writing; 5000 rows do not fit in 64 KB, so each run
    // must fail with the amount read and leave the older file untouched.
    for (const char* format : {"xml", "xls", "bif"}) {
        SCOPED_TRACE(format);
        const QString file = File(QStringLiteral("held.%1").arg(QLatin1String(format)));
        WriteFile(file, "older file\n");
        TStatementExportRequest request = Request(sql, QLatin1String(format), file);
        request.MemoryLimit = 64 * 1024;
        TStatementExport run(connection_, request);
        run.Start();
        ASSERT_EQ(WaitForEnd(run), TStatementExport::TStatus::Failed);
        EXPECT_TRUE(run.Message().contains(
            QStringLiteral("The result does not fit in the memory limit of 64 KB: ")))
            << run.Message().toStdString();
        EXPECT_TRUE(run.Message().endsWith(QStringLiteral(" rows read")))
            << run.Message().toStdString();
        EXPECT_EQ(ReadFile(file), QByteArray("older file\n"));
    }
    // A format written while fetched holds a block at a time: the same limit
    // is no obstacle.
    const QString csv = File(QStringLiteral("held.csv"));
    TStatementExportRequest request = Request(sql, QStringLiteral("csv"), csv);
    request.MemoryLimit = 64 * 1024;
    TStatementExport run(connection_, request);
    run.Start();
    ASSERT_EQ(WaitForEnd(run), TStatementExport::TStatus::Done) << run.Message().toStdString();
    EXPECT_EQ(run.Rows(), kRows);
}

std::string ConnectionName(const ::testing::TestParamInfo<TTestConnection>& info) {
    return info.param.Label;
}

INSTANTIATE_TEST_SUITE_P(Engines, StatementExportTest, ::testing::ValuesIn(test::TestConnections()),
                         ConnectionName);

} // namespace

// Formats that hold their rows are told once held bytes reach the budget (xls at exactly 1 MB),
// and an incomplete result is told even at 4 KB; bif one byte short of the budget with every row
// in is not told. csv, text, rtf and html are never told, even at ten times the budget.
TEST(HeldRowsTooLarge, OnlyFormatsThatHoldEveryRowAreToldBeforeStarting) {
    const std::size_t budget = 1024 * 1024;
    struct Case {
        const char* Format;
        std::size_t Held;
        bool Complete;
        const char* Told; // empty: not told
    } cases[] = {
        {"xls", budget, true, "already take 1 MB, the whole memory budget of 1 MB; XLS"},
        {"xml", budget * 2, true, "already take 2 MB"},
        {"bif", budget - 1, true, ""},
        {"bif", 4096, false,
         "more rows than the 4 KB held, which already fill the memory budget of 1 MB; BIF "
         "holds every row"},
        {"csv", budget * 10, true, ""},
        {"csv", budget, false, ""},
        {"text", budget, true, ""},
        {"rtf", budget, false, ""},
        {"html", budget, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        const QString told =
            HeldRowsTooLarge(QLatin1String(c.Format), THeldResult{c.Held, c.Complete}, budget);
        if (*c.Told == 0) {
            EXPECT_EQ(told, QString()) << told.toStdString();
        } else {
            EXPECT_TRUE(told.contains(QString::fromUtf8(c.Told))) << told.toStdString();
            EXPECT_TRUE(told.endsWith(QStringLiteral("Export as CSV, Text, HTML or RTF, which are "
                                                     "written while the rows arrive.")));
        }
    }
}
