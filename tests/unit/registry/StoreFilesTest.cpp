// The files behind the store: only a regular file of ours is a store, modes
// are never changed through a link, a read-only folder still reads, and two
// instances making the store at the same moment both get it.
#include "platform/protect/Protect.h"
#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaly;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QString openError() {
    try {
        TRegistry reg;
        reg.KeyExists(QStringLiteral("\\Software"));
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

class StoreFilesTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
    void SetUp() override { QDir().mkpath(SettingsFolder()); }
    void TearDown() override { Hive::releaseIdle(); }
};

TEST_F(StoreFilesTest, ASymlinkedStoreIsRefusedAndItsTargetKeepsItsMode) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const QStringList targets = {target, QStringLiteral("/dev/null")};
    for (const QString& to : targets) {
        const int before = modeOf(to);
        QFile::remove(HiveFileName());
        ASSERT_TRUE(QFile::link(to, HiveFileName()));
        const QString error = openError();
        EXPECT_TRUE(error.contains(HiveFileName())) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("symbolic link"))) << error.toStdString();
        EXPECT_EQ(modeOf(to), before) << to.toStdString();
        EXPECT_TRUE(QFileInfo(HiveFileName()).isSymLink()) << "the link is left as it is";
    }
}

TEST_F(StoreFilesTest, AStoreThatIsNoRegularFileIsRefused) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(HiveFileName()).constData(), 0600), 0);
    const QString error = openError();
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
}

TEST_F(StoreFilesTest, ASymlinkedKeyFileIsNeitherUsedNorChanged) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("key"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(32, 'k'));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(target, KeyFileName()));
    EXPECT_THROW(ProtectText(QStringLiteral("secret")), Exception);
    EXPECT_TRUE(KeyFileProblem().contains(QStringLiteral("symbolic link")));
    EXPECT_EQ(modeOf(target), 0644);
}

// A folder nobody may write to: as a user by its mode, as the superuser (whom
// modes do not stop) by a read-only mount.
TEST_F(StoreFilesTest, AReadOnlyFolderIsReadAndWritesSayWhy) {
    QTemporaryDir mountPoint;
    bool mounted = false;
    QByteArray previous;
    if (::geteuid() == 0) {
        mounted = ::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0,
                          "size=1m,mode=0700") == 0;
        if (!mounted)
            GTEST_SKIP() << "cannot mount a file system here";
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mountPoint.path()));
    }
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Kept"), true));
        reg.WriteString(QStringLiteral("V"), QStringLiteral("old"));
    }
    Hive::releaseIdle();
    ASSERT_FALSE(QFile::exists(HiveFileName() + QStringLiteral("-wal")));
    if (mounted)
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs",
                          MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
    else
        ASSERT_EQ(::chmod(QFile::encodeName(SettingsFolder()).constData(), 0500), 0);

    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Kept"), false))
            << openError().toStdString();
        EXPECT_EQ(reg.ReadString(QStringLiteral("V")), QStringLiteral("old"));
        EXPECT_THROW(reg.WriteString(QStringLiteral("V"), QStringLiteral("new")), Exception);
        EXPECT_EQ(StoreWriteProblem(),
                  QStringLiteral("the settings folder '%1' is read-only").arg(SettingsFolder()));
    }
    Hive::releaseIdle();
    if (mounted) {
        qputenv("XDG_CONFIG_HOME", previous);
        ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH);
    } else {
        ::chmod(QFile::encodeName(SettingsFolder()).constData(), 0700);
    }
}

const char* const FirstOpenVariable = "TESSALY_FIRST_OPEN_HOME";

// Not a test of its own: one of the instances started at the same moment.
TEST(FirstOpenChild, Run) {
    const QByteArray childHome = qgetenv(FirstOpenVariable);
    if (childHome.isEmpty())
        GTEST_SKIP() << "runs only as a child process of the test below";
    qputenv("XDG_CONFIG_HOME", childHome);
    // All start together once the go file appears.
    const QString go = QString::fromLocal8Bit(childHome) + QStringLiteral("/go");
    while (!QFile::exists(go))
        QThread::usleep(200);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Instance%1").arg(::getpid()), true));
    reg.WriteInteger(QStringLiteral("V"), 1);
}

TEST_F(StoreFilesTest, InstancesMakingANewStoreAtOnceAllGetIt) {
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir childHome;
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 6; ++i) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(FirstOpenVariable), childHome.path());
            child->setProcessEnvironment(env);
            child->setProcessChannelMode(QProcess::MergedChannels);
            child->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--gtest_filter=FirstOpenChild.Run")});
            ASSERT_TRUE(child->waitForStarted());
            children.push_back(std::move(child));
        }
        QThread::msleep(300); // let them all reach the start line
        {
            QFile go(childHome.filePath(QStringLiteral("go")));
            ASSERT_TRUE(go.open(QIODevice::WriteOnly));
        }
        for (auto& child : children) {
            ASSERT_TRUE(child->waitForFinished(120000));
            const QByteArray output = child->readAll();
            EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        }
        // No temporary file of the creation is left behind.
        EXPECT_EQ(QDir(childHome.path() + QStringLiteral("/Tessaly"))
                      .entryList({QStringLiteral("settings.hive.new-*")}),
                  QStringList());
    }
}

} // namespace
