// tessaly-cli query as users script it: exit statuses, parameters, output.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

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
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Statement 2 of 3: "))) << r.Err.toStdString();
    r = Cli(Base() + QStringList{QStringLiteral("--sql"), QStringLiteral("select * from t")});
    EXPECT_EQ(r.Out, QStringLiteral("2\n")) << "the first ran, the third did not";
}

struct SignalCase {
    int signal;
    int status;
};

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

} // namespace
