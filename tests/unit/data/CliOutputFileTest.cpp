// The files tessaly-cli query writes with --output: who may read them, links
// planted by another user, a file-size limit, and a signal that comes after
// the last row.
#include "platform/gridexport/ExportStream.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr uid_t OtherUid = 65534; // nobody

class CliOutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Another user must be able to reach the shared folder inside.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        connection_ = QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                          .arg(dir_.filePath(QStringLiteral("out.db")));
    }

    QStringList Query(const QString& sql, const QString& output) const {
        return {QStringLiteral("query"),
                QStringLiteral("--connection"),
                connection_,
                QStringLiteral("--sql"),
                sql,
                QStringLiteral("--format"),
                QStringLiteral("csv"),
                QStringLiteral("--output"),
                output};
    }

    static QByteArray ReadAll(const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    static void WriteAll(const QString& name, const QByteArray& bytes) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QStringList Leftovers(const QString& prefix) const {
        return QDir(dir_.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    }

    QTemporaryDir dir_;
    QString connection_;
};

struct UmaskCase {
    mode_t umask;
    mode_t mode;
};

// A result may hold anything the database holds: a new file is for the user
// alone, whatever the umask allows; a file replaced keeps its mode.
TEST_F(CliOutputFileTest, ANewOutputFileIsReadableByTheUserAlone) {
    const UmaskCase cases[] = {{0000, 0600}, {0022, 0600}, {0077, 0600}, {0277, 0400}};
    for (const UmaskCase& c : cases) {
        SCOPED_TRACE(c.umask);
        const QString out = dir_.filePath(QStringLiteral("new-%1.csv").arg(c.umask, 0, 8));
        QProcess p;
        const mode_t mask = c.umask;
        p.setChildProcessModifier([mask] { ::umask(mask); });
        p.start(tessaly::test::tessalyCliExe(), Query(QStringLiteral("select 1 as a"), out));
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    const QString kept = dir_.filePath(QStringLiteral("kept.csv"));
    WriteAll(kept, "old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0644), 0);
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(), Query(QStringLiteral("select 1 as a"), kept));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a replaced file keeps its mode";
}

// A link another user planted in a shared sticky folder (as /tmp) is not
// followed; the user's own link there is.
TEST_F(CliOutputFileTest, ALinkPlantedByAnotherUserInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a link as another user";
    const QString shared = dir_.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString victim = dir_.filePath(QStringLiteral("victim.txt"));
    WriteAll(victim, "precious\n");
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);

    const auto plant = [&](const QString& name, bool asOther) {
        const QString link = shared + QLatin1Char('/') + name;
        QProcess ln;
        QStringList args{QStringLiteral("ln"), QStringLiteral("-s"), victim, link};
        if (asOther)
            args = QStringList{QStringLiteral("--reuid=%1").arg(OtherUid),
                               QStringLiteral("--regid=%1").arg(OtherUid),
                               QStringLiteral("--clear-groups")} +
                   args;
        ln.start(asOther ? QStringLiteral("setpriv") : args.takeFirst(), args);
        EXPECT_TRUE(ln.waitForFinished(10000));
        EXPECT_EQ(ln.exitCode(), 0) << ln.readAllStandardError().toStdString();
        return link;
    };

    const struct {
        const char* what;
        QStringList args; // %1 is the link
    } writers[] = {
        {"query --output", Query(QStringLiteral("select 'stolen' as a"), QStringLiteral("%1"))},
        {"settings export",
         {QStringLiteral("settings"), QStringLiteral("export"), QStringLiteral("%1")}},
    };
    int n = 0;
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        const QString link = plant(QStringLiteral("planted-%1").arg(++n), true);
        QStringList args = w.args;
        args.replaceInStrings(QStringLiteral("%1"), link);
        QProcess p;
        p.start(tessaly::test::tessalyCliExe(), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("symbolic link of another user")))
            << err.toStdString();
        EXPECT_EQ(ReadAll(victim), QByteArray("precious\n"));
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link is left as it is";
    }

    // The grid export's own file writer.
    const QString planted = plant(QStringLiteral("planted-grid"), true);
    QString error;
    try {
        tessaly::TFileWriteStream stream(planted);
    } catch (const tessaly::Exception& e) {
        error = e.Message();
    }
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot create file"))) << error.toStdString();
    EXPECT_EQ(ReadAll(victim), QByteArray("precious\n"));

    // The user's own link in the same folder is followed, as the kernel
    // would.
    const QString own = plant(QStringLiteral("own"), false);
    QProcess p;
    p.start(tessaly::test::tessalyCliExe(), Query(QStringLiteral("select 'mine' as a"), own));
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Past a file-size limit the program is not killed by SIGXFSZ: it says
// "File too large", ends with 1, keeps the old file and leaves no
// temporary file.
TEST_F(CliOutputFileTest, AFileSizeLimitIsAnErrorNotASilentDeath) {
    const QString out = dir_.filePath(QStringLiteral("limited.csv"));
    WriteAll(out, "old content\n");
    QProcess p;
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
        rlimit r{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &r);
    });
    p.start(tessaly::test::tessalyCliExe(),
            Query(QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 from c "
                                 "where i < 100000) select i from c"),
                  out));
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by a signal";
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("File too large"))) << err.toStdString();
    EXPECT_EQ(ReadAll(out), QByteArray("old content\n"));
    EXPECT_EQ(Leftovers(QStringLiteral("limited.csv.")), QStringList());
}

// A SIGTERM at any moment of a run, most of them after the rows are in:
// it ends with 143 and the old file as it was, or with 0 and the whole new
// file; never 0 with the old file, nor 143 with the new one.
TEST_F(CliOutputFileTest, ASignalAfterTheLastRowStillCancelsOrComesTooLate) {
    const QString sql = QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 "
                                       "from c where i < 20000) select i from c");
    const QString out = dir_.filePath(QStringLiteral("result.csv"));
    // How long a whole run takes here.
    QElapsedTimer timer;
    timer.start();
    {
        QProcess p;
        p.start(tessaly::test::tessalyCliExe(), Query(sql, out));
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    const qint64 whole = std::max<qint64>(timer.elapsed(), 20);
    const QByteArray complete = ReadAll(out);
    ASSERT_TRUE(complete.endsWith("20000\r\n"));

    int cancelled = 0;
    for (int trial = 0; trial < 30; ++trial) {
        WriteAll(out, "old content\n");
        QProcess p;
        p.start(tessaly::test::tessalyCliExe(), Query(sql, out));
        ASSERT_TRUE(p.waitForStarted());
        QThread::usleep(static_cast<unsigned long>(
            QRandomGenerator::global()->bounded(static_cast<int>(whole * 1000 * 12 / 10))));
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(30000));
        const QByteArray now = ReadAll(out);
        if (p.exitStatus() == QProcess::CrashExit) {
            // Before the program set up its handler: ended by the signal
            // itself, having written nothing.
            EXPECT_EQ(now, QByteArray("old content\n")) << "trial " << trial;
        } else if (p.exitCode() == 143) {
            ++cancelled;
            EXPECT_EQ(now, QByteArray("old content\n")) << "trial " << trial;
        } else {
            EXPECT_EQ(p.exitCode(), 0) << "trial " << trial;
            EXPECT_EQ(now, complete) << "trial " << trial;
        }
        EXPECT_EQ(Leftovers(QStringLiteral("result.csv.")), QStringList()) << "trial " << trial;
    }
    RecordProperty("cancelled", cancelled);
}

} // namespace
