// The store shared by several processes: writers killed at any moment and
// writers running at the same time. The test executable plays the other
// processes itself: it starts itself again with a filter that selects
// RegistryChild.Run and the role in an environment variable.
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tessaly;

namespace {

const char* const RoleVariable = "TESSALY_REGISTRY_CHILD";
const char* const HomeVariable = "TESSALY_REGISTRY_CHILD_HOME";

constexpr int SetCount = 5;
constexpr int ConcurrentIterations = 150;

QByteArray blobFor(int iteration) {
    return QByteArray(1000 + iteration % 300, char(iteration % 251));
}

// One round of the churning writer: a set of values that belong together,
// changed in one batch, and a tree that is replaced as a whole.
void churnOnce(int iteration) {
    {
        TRegistryBatch batch;
        TRegistry reg;
        if (!reg.OpenKey(QStringLiteral("\\Atom\\Set%1").arg(iteration % SetCount), true))
            throw Exception(QStringLiteral("cannot open the set"));
        reg.WriteInteger(QStringLiteral("A"), iteration);
        reg.WriteString(QStringLiteral("B"), QString::number(iteration));
        reg.WriteBinaryData(QStringLiteral("C"), blobFor(iteration));
        reg.WriteInteger(QStringLiteral("D"), iteration);
        batch.Commit();
    }
    if (iteration % 3 == 0) {
        TRegistryBatch batch;
        TRegistry reg;
        reg.DeleteKey(QStringLiteral("\\Atom\\Tree"));
        for (int depth = 1; depth <= 3; ++depth) {
            QString path = QStringLiteral("\\Atom\\Tree");
            for (int i = 0; i < depth; ++i)
                path += QStringLiteral("\\Level%1").arg(i);
            if (!reg.OpenKey(path, true))
                throw Exception(QStringLiteral("cannot open the tree"));
            reg.WriteInteger(QStringLiteral("Iteration"), iteration);
        }
        batch.Commit();
    }
    // A single value on its own: its bytes are whole or not there.
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("\\Atom\\Single"), true))
        throw Exception(QStringLiteral("cannot open the single key"));
    reg.WriteBinaryData(QStringLiteral("Blob"), blobFor(iteration));
}

// Checks everything the churning writer may have left; empty when sound.
QString inconsistencies() {
    QString problems;
    TRegistry reg;
    for (int set = 0; set < SetCount; ++set) {
        if (!reg.OpenKey(QStringLiteral("\\Atom\\Set%1").arg(set), false))
            continue;
        if (reg.GetValueNames().isEmpty())
            continue; // a set key without values is reported below
        const int a = reg.ReadInteger(QStringLiteral("A"));
        if (reg.ReadString(QStringLiteral("B")) != QString::number(a) ||
            reg.ReadBinaryData(QStringLiteral("C")) != blobFor(a) ||
            reg.ReadInteger(QStringLiteral("D")) != a)
            problems += QStringLiteral("set %1 is half written at %2; ").arg(set).arg(a);
    }
    for (int set = 0; set < SetCount; ++set) {
        if (reg.OpenKey(QStringLiteral("\\Atom\\Set%1").arg(set), false) &&
            reg.GetValueNames().size() != 4)
            problems +=
                QStringLiteral("set %1 has %2 values; ").arg(set).arg(reg.GetValueNames().size());
    }
    if (reg.KeyExists(QStringLiteral("\\Atom\\Tree"))) {
        const QString deepest = QStringLiteral("\\Atom\\Tree\\Level0\\Level1\\Level2");
        if (!reg.OpenKey(deepest, false)) {
            problems += QStringLiteral("the tree is incomplete; ");
        } else {
            const int iteration = reg.ReadInteger(QStringLiteral("Iteration"));
            for (const char* path : {"\\Atom\\Tree\\Level0", "\\Atom\\Tree\\Level0\\Level1"}) {
                if (!reg.OpenKey(QLatin1String(path), false) ||
                    reg.ReadInteger(QStringLiteral("Iteration")) != iteration)
                    problems += QStringLiteral("tree level %1 differs; ").arg(path);
            }
        }
    }
    if (reg.OpenKey(QStringLiteral("\\Atom\\Single"), false) &&
        reg.ValueExists(QStringLiteral("Blob"))) {
        const QByteArray blob = reg.ReadBinaryData(QStringLiteral("Blob"));
        if (blob.isEmpty() || blob != QByteArray(blob.size(), blob.at(0)))
            problems += QStringLiteral("the single blob is torn; ");
    }
    return problems;
}

std::unique_ptr<QProcess> startChild(const QString& role, const QString& home) {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(RoleVariable), role);
    env.insert(QLatin1String(HomeVariable), home);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::MergedChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=RegistryChild.Run")});
    return child;
}

// Not a test of its own: the body of the child processes started below.
TEST(RegistryChild, Run) {
    const QString role = qEnvironmentVariable(RoleVariable);
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as a child process of the tests below";
    qputenv("XDG_CONFIG_HOME", qgetenv(HomeVariable));

    if (role == QLatin1String("churn")) {
        for (int iteration = 0;; ++iteration)
            churnOnce(iteration); // until killed
    }
    // "writer<N>": its own values, and one value every writer shares.
    const int writer = role.mid(6).toInt();
    for (int i = 0; i < ConcurrentIterations; ++i) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared\\Writer%1").arg(writer), true));
        reg.WriteInteger(QStringLiteral("V%1").arg(i), i);
        ASSERT_EQ(reg.ReadInteger(QStringLiteral("V%1").arg(i)), i);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared"), false));
        reg.WriteInteger(QStringLiteral("Last"), writer * 100000 + i);
        if (i % 10 == 0) {
            TRegistryBatch batch;
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared\\Batch%1").arg(writer), true));
            reg.WriteInteger(QStringLiteral("First"), i);
            reg.WriteInteger(QStringLiteral("Second"), i);
            batch.Commit();
        }
    }
}

class RegistryProcessTest : public ::testing::Test {
protected:
    test::ConfigHomeGuard home;
};

TEST_F(RegistryProcessTest, AWriterKilledAtAnyMomentLeavesEveryKeyWhole) {
    for (int round = 0; round < 6; ++round) {
        auto child = startChild(QStringLiteral("churn"), home.path());
        ASSERT_TRUE(child->waitForStarted());

        // Let it get going, then kill it somewhere in the middle of its work.
        QElapsedTimer waited;
        waited.start();
        while (!TRegistry().KeyExists(QStringLiteral("\\Atom\\Single")) && waited.elapsed() < 20000)
            QThread::msleep(5);
        QThread::msleep(20 + QRandomGenerator::global()->bounded(200));
        ASSERT_EQ(child->state(), QProcess::Running) << child->readAll().toStdString();
        child->kill();
        ASSERT_TRUE(child->waitForFinished());

        EXPECT_EQ(inconsistencies(), QString()) << "round " << round;
    }
    // The survivor's view after all the killing: the sets were really written.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Atom\\Set0"), false));
    EXPECT_GE(reg.ReadInteger(QStringLiteral("A")), 0);
}

TEST_F(RegistryProcessTest, InstancesWritingAtOnceNeitherFailNorLoseValues) {
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int writer = 1; writer <= 3; ++writer)
        writers.push_back(startChild(QStringLiteral("writer%1").arg(writer), home.path()));

    // This process works on the store meanwhile too.
    for (int i = 0; i < 100; ++i) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared\\Parent"), true));
        reg.WriteInteger(QStringLiteral("V"), i);
        reg.GetKeyNames();
    }

    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(240000));
        const QByteArray output = writer->readAll();
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }

    TRegistry reg;
    for (int writer = 1; writer <= 3; ++writer) {
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared\\Writer%1").arg(writer), false));
        EXPECT_EQ(reg.GetValueNames().size(), ConcurrentIterations);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("V%1").arg(ConcurrentIterations - 1)),
                  ConcurrentIterations - 1);
    }
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Shared"), false));
    // The last writer wins: the shared value is one writer's final one.
    const int last = reg.ReadInteger(QStringLiteral("Last"));
    EXPECT_EQ(last % 100000, ConcurrentIterations - 1);
    EXPECT_EQ(reg.GetKeyNames().size(), 1 + 3 + 3); // Parent, Writer1-3, Batch1-3
}

} // namespace
