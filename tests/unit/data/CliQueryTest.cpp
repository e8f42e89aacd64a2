// tessaly-cli query as users script it: exit statuses, parameters, output.
#include "support/DatabaseSupport.h"
#include "support/StallingProxy.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

struct CliResult {
    int Status = -1;
    QString Out;
    QString Err;
};

class CliQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        db_ = dir_.filePath(QStringLiteral("cli.db"));
        connection_ = QStringLiteral("Provider=SQLite;Data Source=%1").arg(db_);
        const CliResult r = Cli({QStringLiteral("--connection"), connection_ + ";Create=true",
                                 QStringLiteral("--sql"),
                                 QStringLiteral("create table t(id int, name text); "
                                                "insert into t values (1,'a'),(2,'b'),(3,null); "
                                                "select 1")});
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    }
    CliResult Cli(const QStringList& args) {
        QProcess p;
        p.start(tessaly::test::tessalyCliExe(), QStringList{QStringLiteral("query")} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    QStringList Base() { return {QStringLiteral("--connection"), connection_}; }

    QTemporaryDir dir_;
    QString db_;
    QString connection_;
};

TEST_F(CliQueryTest, CountsTheRowsWithBoundParameters) {
    CliResult r = Cli(Base() + QStringList{QStringLiteral("--sql"),
                                           QStringLiteral("select * from t where id >= :lo"),
                                           QStringLiteral("--param"), QStringLiteral("lo=2"),
                                           QStringLiteral("--format"), QStringLiteral("count")});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("2\n"));
    r = Cli(Base() + QStringList{QStringLiteral("--sql"),
                                 QStringLiteral("select * from t where name is :n or name = :n"),
                                 QStringLiteral("--null"), QStringLiteral("n")});
    EXPECT_EQ(r.Out, QStringLiteral("1\n")) << r.Err.toStdString();
    // the k-th value of a name goes to its k-th marker
    r = Cli(Base() + QStringList{QStringLiteral("--sql"),
                                 QStringLiteral("select * from t where id = :x or id = :x"),
                                 QStringLiteral("--param"), QStringLiteral("x=1"),
                                 QStringLiteral("--param"), QStringLiteral("x=3")});
    EXPECT_EQ(r.Out, QStringLiteral("2\n")) << r.Err.toStdString();
}

TEST_F(CliQueryTest, ReadsTheStatementFromAFileAndWritesTheOutputFile) {
    const QString sqlFile = dir_.filePath(QStringLiteral("q.sql"));
    QFile f(sqlFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("select * from t -- :not_a_marker\n");
    f.close();
    const QString out = dir_.filePath(QStringLiteral("count.txt"));
    const CliResult r = Cli(Base() + QStringList{QStringLiteral("--sql-file"), sqlFile,
                                                 QStringLiteral("--output"), out});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QString());
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("3\n"));
}

struct StatusCase {
    QStringList args;
    int status;
    const char* message;
};

TEST_F(CliQueryTest, UsageErrorsGiveTwoAndFailuresOne) {
    const QString missingDb = dir_.filePath(QStringLiteral("none.db"));
    const QList<StatusCase> cases = {
        {{QStringLiteral("--sql"), QStringLiteral("select 1")}, 2, "--connection is missing"},
        {Base(), 2, "give either --sql or --sql-file"},
        {Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select 1"),
                              QStringLiteral("--format"), QStringLiteral("nope")},
         2, "unknown format \"nope\""},
        {Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select :a")}, 2,
         "no value for parameter :a"},
        {Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select 1"),
                              QStringLiteral("--param"), QStringLiteral("zz=1")},
         2, "the statement has no parameter :zz"},
        {Base() + QStringList{QStringLiteral("--bogus")}, 2, "unknown option \"--bogus\""},
        {Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("update t set id = id")}, 0,
         "Statement carried out; 3 rows affected."},
        {Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select * from missing")}, 1,
         "no such table: missing"},
        {{QStringLiteral("--connection"),
          QStringLiteral("Provider=SQLite;Data Source=%1").arg(missingDb), QStringLiteral("--sql"),
          QStringLiteral("select 1")},
         1,
         "does not exist"},
        {Base() +
             QStringList{QStringLiteral("--sql-file"), dir_.filePath(QStringLiteral("no.sql"))},
         1, "cannot read"},
    };
    for (const StatusCase& c : cases) {
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.Status, c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.message))) << r.Err.toStdString();
        EXPECT_EQ(r.Out, QString()) << c.args.join(u' ').toStdString();
    }
}

TEST_F(CliQueryTest, AStatementWithoutRowsWritesNoFileAndSaysWhatItDid) {
    const QString out = dir_.filePath(QStringLiteral("none.csv"));
    const CliResult r =
        Cli(Base() + QStringList{QStringLiteral("--sql"),
                                 QStringLiteral("update t set name = 'z' where id < 3"),
                                 QStringLiteral("--format"), QStringLiteral("csv"),
                                 QStringLiteral("--output"), out});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QString());
    EXPECT_TRUE(r.Err.contains(QStringLiteral("2 rows affected"))) << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(CliQueryTest, AScriptRunsInOrderAndStopsAtTheFirstError) {
    const QString sqlFile = dir_.filePath(QStringLiteral("script.sql"));
    QFile f(sqlFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("update t set name = 'a;b' where id = 1; -- one; two\n"
            "select * from t where name = 'a;b';\n");
    f.close();
    CliResult r = Cli(Base() + QStringList{QStringLiteral("--sql-file"), sqlFile});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("1\n"));

    r = Cli(Base() +
            QStringList{QStringLiteral("--sql"),
                        QStringLiteral("delete from t where id = 3; select * from nowhere; "
                                       "delete from t")});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains(
        QStringLiteral("Statement 2 of 3 failed; statement 1 was carried out: 1 row affected.")))
        << r.Err.toStdString();
    r = Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select * from t")});
    EXPECT_EQ(r.Out, QStringLiteral("2\n")) << "the first ran, the third did not";
}

struct SignalCase {
    int signal;
    int status;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << "signal " << c.signal << ", status " << c.status;
}

class CliSignalTest : public CliQueryTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignalTest, CancelsTheStatementAndLeavesNoOutputFile) {
    const QString out = dir_.filePath(QStringLiteral("partial.csv"));
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(),
            QStringList{QStringLiteral("query")} + Base() +
                QStringList{QStringLiteral("--sql"),
                            QStringLiteral("with recursive c(x) as (select 1 union all select x "
                                           "+ 1 from c) select count(*) from c"),
                            QStringLiteral("--format"), QStringLiteral("csv"),
                            QStringLiteral("--output"), out});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(700);
    ::kill(static_cast<pid_t>(p.processId()), GetParam().signal);
    ASSERT_TRUE(p.waitForFinished(5000)) << "not cancelled";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), GetParam().status);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("cancelled")));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("partial*")}, QDir::Files),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest,
                         ::testing::Values(SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143}),
                         [](const auto& param) {
                             return param.param.signal == SIGINT ? "SIGINT" : "SIGTERM";
                         });

// Rows that do not fit in the address space the process may use: the run
// ends with the message and a non-zero status instead of hanging.
TEST_F(CliQueryTest, MemoryRunningOutEndsWithAMessage) {
    if (tessaly::test::UnderSanitizer())
        GTEST_SKIP() << "the sanitizer's runtime needs more address space than the limit allows";
    QProcess p;
    p.setChildProcessModifier([] {
        const rlim_t limit = rlim_t{1500000} * 1024; // as `ulimit -v 1500000`
        rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
    });
    // Two statements: the row set is kept, about 4 GB of it.
    p.start(tessaly::test::tessalyCliExe(),
            QStringList{QStringLiteral("query")} + Base() +
                QStringList{QStringLiteral("--sql"),
                            QStringLiteral("select 1; with recursive r(i) as (select 1 union all "
                                           "select i + 1 from r where i < 20000000) select i, "
                                           "printf('%.200c', 'x') from r"),
                            QStringLiteral("--format"), QStringLiteral("csv"),
                            // The allocation itself, not the default limit,
                            // which on a machine with little memory free
                            // would stop the rows first.
                            QStringLiteral("--max-memory"), QStringLiteral("64G")});
    ASSERT_TRUE(p.waitForStarted());
    const bool ended = p.waitForFinished(120000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Not enough memory to hold the result: ")))
        << err.toStdString();
}

// The formats that hold every row stop at --max-memory with the limit and
// the rows read, exit 1, and touch neither standard output nor the file;
// those written while fetched hold a block at a time and are not stopped.
TEST_F(CliQueryTest, MaxMemoryEndsAHoldingFormatWithTheLimitAndTheRowsRead) {
    const QString sql = QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 "
                                       "from r where i < 100000) select i, printf('%.50c', 'x') "
                                       "from r");
    const QString file = dir_.filePath(QStringLiteral("held.out"));
    for (const char* format : {"xml", "xls", "bif"}) {
        SCOPED_TRACE(format);
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("older file\n");
        }
        for (const bool toFile : {false, true}) {
            QStringList args =
                Base() + QStringList{QStringLiteral("--sql"),        sql,
                                     QStringLiteral("--format"),     QLatin1String(format),
                                     QStringLiteral("--max-memory"), QStringLiteral("64K")};
            if (toFile)
                args += QStringList{QStringLiteral("--output"), file};
            const CliResult r = Cli(args);
            EXPECT_EQ(r.Status, 1);
            EXPECT_TRUE(r.Err.contains(
                QStringLiteral("The result does not fit in the memory limit of 64 KB: ")))
                << r.Err.toStdString();
            EXPECT_TRUE(r.Err.trimmed().endsWith(QStringLiteral(" rows read")))
                << r.Err.toStdString();
            EXPECT_EQ(r.Out, QString());
        }
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("older file\n"));
    }
    const CliResult csv =
        Cli(Base() + QStringList{QStringLiteral("--sql"), sql, QStringLiteral("--format"),
                                 QStringLiteral("csv"), QStringLiteral("--max-memory"),
                                 QStringLiteral("64K")});
    EXPECT_EQ(csv.Status, 0) << csv.Err.toStdString();
    EXPECT_EQ(csv.Out.count(u'\n'), 100001);
    // Within the limit the holding formats write as before.
    const CliResult fits =
        Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select * from t"),
                                 QStringLiteral("--format"), QStringLiteral("xml"),
                                 QStringLiteral("--max-memory"), QStringLiteral("1M")});
    EXPECT_EQ(fits.Status, 0) << fits.Err.toStdString();
    EXPECT_TRUE(fits.Out.contains(QStringLiteral("<ROWDATA>"))) << fits.Out.toStdString();
}

TEST_F(CliQueryTest, ABadMaxMemoryIsAUsageError) {
    for (const char* size : {"12Q", "0", "-5M", "", "lots"}) {
        SCOPED_TRACE(size);
        const CliResult r =
            Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select 1"),
                                     QStringLiteral("--max-memory"), QLatin1String(size)});
        EXPECT_EQ(r.Status, 2);
        EXPECT_TRUE(r.Err.contains(
            QStringLiteral("--max-memory takes a size such as 500M or 2G, not \"%1\"")
                .arg(QLatin1String(size))))
            << r.Err.toStdString();
        EXPECT_EQ(r.Out, QString());
    }
    const CliResult missing =
        Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select 1"),
                                 QStringLiteral("--max-memory")});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("--max-memory needs a value")));
}

// Ctrl+C always ends the run, also when the server takes the cancel request
// and never answers it: the link is broken off and the message says so.
TEST(CliCancelTest, ASignalEndsTheRunWhenTheServerIgnoresTheCancel) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty())
        SKIP_OR_FAIL_IN_CI("no PostgreSQL test server (TESSALY_TEST_PG_*)");
    tessaly::test::TStallingProxy proxy(qEnvironmentVariable("TESSALY_TEST_PG_PORT").toInt());
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(),
            {QStringLiteral("query"), QStringLiteral("--connection"),
             QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=%1;Database=%2;User ID=%3")
                 .arg(proxy.Port())
                 .arg(qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                      qEnvironmentVariable("TESSALY_TEST_PG_USER")),
             QStringLiteral("--sql"), QStringLiteral("select pg_sleep(60)")});
    ASSERT_TRUE(p.waitForStarted());
    QThread::msleep(1500);
    proxy.IgnoreNewConnections(true);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    const bool ended = p.waitForFinished(20000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    ASSERT_TRUE(ended) << "Ctrl+C did not end it";
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("the server did not answer the cancel request")))
        << err.toStdString();
}

// Where the output goes: a path for --output, or standard output redirected
// to a path; with a file size limit (bytes, 0 for none) on the process.
struct OutputCase {
    const char* label;
    QString output;       // --output
    QString stdoutFile;   // standard output redirected here
    rlim_t fileSizeLimit; // RLIMIT_FSIZE of the process, 0 for none
    const char* reason;   // what the error names
};

// Every byte that does not arrive is a failure: exit 1 and a message that
// says where and why, whether the output is --output or standard output.
TEST_F(CliQueryTest, LostOutputIsAFailure) {
    const QString rows =
        QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 from c where i < "
                       "200000) select i, 'name ' || i as name from c");
    const QString kept = dir_.filePath(QStringLiteral("kept.csv"));
    const QString limited = dir_.filePath(QStringLiteral("limited.csv"));
    // A device of its own for --output: were a fault to replace the device
    // by a file, it would be this one, not the system's.
    const QString full = dir_.filePath(QStringLiteral("full"));
    const bool haveFull =
        ::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    QList<OutputCase> cases = {
        {"stdout on /dev/full", {}, QStringLiteral("/dev/full"), 0, "No space left on device"},
        {"--output past the file size limit", kept, {}, 100000, "File too large"},
        {"stdout into a file past the limit", {}, limited, 100000, "File too large"},
    };
    if (haveFull)
        cases.append({"--output onto a full device", full, {}, 0, "No space left on device"});
    for (const OutputCase& c : cases) {
        for (const char* format : {"csv", "xml", "count"}) {
            QFile old(kept);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old content\n");
            old.close();
            QProcess p;
            if (!c.stdoutFile.isEmpty())
                p.setStandardOutputFile(c.stdoutFile);
            const rlim_t limit = c.fileSizeLimit;
            p.setChildProcessModifier([limit] {
                if (limit == 0)
                    return;
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit r{limit, limit};
                setrlimit(RLIMIT_FSIZE, &r);
            });
            QStringList args = QStringList{QStringLiteral("query")} + Base() +
                               QStringList{QStringLiteral("--sql"), rows,
                                           QStringLiteral("--format"), QLatin1String(format)};
            if (!c.output.isEmpty())
                args += QStringList{QStringLiteral("--output"), c.output};
            p.start(tessaly::test::tessalyCliExe(), args);
            ASSERT_TRUE(p.waitForFinished(60000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            // "count" writes a few bytes only: those fit under the size limit.
            if (QLatin1String(format) == QLatin1String("count") && limit != 0) {
                EXPECT_EQ(p.exitCode(), 0) << c.label << ": " << err.toStdString();
                continue;
            }
            EXPECT_EQ(p.exitCode(), 1) << c.label << " " << format;
            const QString where = c.output.isEmpty() ? QStringLiteral("standard output")
                                                     : QStringLiteral("\"%1\"").arg(c.output);
            EXPECT_TRUE(err.contains(
                QStringLiteral("cannot write %1: %2").arg(where, QLatin1String(c.reason))))
                << c.label << " " << format << ": " << err.toStdString();
            // A regular file is replaced only when everything was written.
            QFile after(kept);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), QByteArray("old content\n")) << c.label;
        }
    }
}

// A FIFO or a device named by --output is written to, not replaced by a
// regular file.
TEST_F(CliQueryTest, WritesIntoFifosAndDevicesInPlace) {
    const QString fifo = dir_.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.start(QStringLiteral("cat"), {fifo});
    ASSERT_TRUE(reader.waitForStarted());
    CliResult r = Cli(Base() + QStringList{QStringLiteral("--sql"),
                                           QStringLiteral("select * from t order by id"),
                                           QStringLiteral("--format"), QStringLiteral("csv"),
                                           QStringLiteral("--output"), fifo});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.readAllStandardOutput(), QByteArray("id,name\r\n1,a\r\n2,b\r\n3,\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A null device of its own (making one takes root; without, the FIFO
    // above has shown the same path).
    const QString null = dir_.filePath(QStringLiteral("null"));
    if (::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        r = Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select * from t"),
                                     QStringLiteral("--format"), QStringLiteral("xml"),
                                     QStringLiteral("--output"), null});
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        ASSERT_EQ(::stat(QFile::encodeName(null).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    // A folder is no place for a result, and says so.
    r = Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select * from t"),
                                 QStringLiteral("--output"), dir_.path()});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("cannot create"))) << r.Err.toStdString();
}

// On PostgreSQL the markers follow the server's rules, as in the console:
// brackets are subscripts and block comments nest.
TEST(CliQueryPostgresTest, FindsMarkersByTheServersRules) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        if (qEnvironmentVariable("TESSALY_CI") == QLatin1String("1"))
            FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    }
    const QString connection =
        QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
            .arg(qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                 qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                 qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"),
                 qEnvironmentVariable("TESSALY_TEST_PG_USER"));
    struct MarkerCase {
        const char* sql;
        QStringList params;
        int status;
        const char* out; // standard output, or what standard error holds
    };
    const MarkerCase cases[] = {
        {"select (array[10,20,30])[:p] as v", {"--param", "p=2"}, 0, "v\r\n20\r\n"},
        {"select (array[10,20,30])[:p] as v", {}, 2, "no value for parameter :p"},
        {"select 1 as v /* /* :x */ :y */", {}, 0, "v\r\n1\r\n"},
        {"select 1 as v /* /* :x */ :y */",
         {"--param", "y=1"},
         2,
         "the statement has no parameter :y"},
        // The upper bound of a slice is the column n, not a marker: nothing
        // is spliced into the subscript.
        {"select (array[1,2,3])[2:n] as v from (select 3 as n) s", {}, 0, "v\r\n{2,3}\r\n"},
        {"select (array[1,2,3])[2:n] as v from (select 3 as n) s",
         {"--param", "n=2"},
         2,
         "the statement has no parameter :n"},
    };
    for (const MarkerCase& c : cases) {
        QProcess p;
        p.start(tessaly::test::tessalyCliExe(),
                QStringList{QStringLiteral("query"), QStringLiteral("--connection"), connection,
                            QStringLiteral("--sql"), QString::fromUtf8(c.sql),
                            QStringLiteral("--format"), QStringLiteral("text")} +
                    c.params);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), c.status) << c.sql << ": " << err.toStdString();
        if (c.status == 0)
            EXPECT_EQ(out, QString::fromUtf8(c.out)) << c.sql;
        else
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.out)))
                << c.sql << ": " << err.toStdString();
    }
}

} // namespace
