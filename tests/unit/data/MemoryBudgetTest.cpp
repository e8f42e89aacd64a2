#include "platform/data/MemoryBudget.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <sys/resource.h>

using namespace tessaly;

TEST(MemoryBudgetTest, ReadsSizesAsPeopleWriteThemAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::size_t> bytes;
    };
    const Case cases[] = {
        {"500M", std::size_t{500} << 20},
        {"2G", std::size_t{2} << 30},
        {"2g", std::size_t{2} << 30},
        {"1.5G", std::size_t{3} << 29},
        {"64k", std::size_t{64} << 10},
        {"64KiB", std::size_t{64} << 10},
        {"100MB", std::size_t{100} << 20},
        {" 1048576 ", std::size_t{1048576}},
        {"12b", std::size_t{12}},
        {"0", std::nullopt},
        {"0.1", std::nullopt},
        {"-1G", std::nullopt},
        {"", std::nullopt},
        {"G", std::nullopt},
        {"5X", std::nullopt},
        {"5 M 3", std::nullopt},
        {"99999999999999999999T", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMemoryBudget::ParseSize(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

TEST(MemoryBudgetTest, TakesHalfOfWhatTheSystemHasAvailable) {
    const QString meminfo = QStringLiteral("MemTotal:        8000000 kB\n"
                                           "MemFree:          100000 kB\n"
                                           "MemAvailable:    4000000 kB\n"
                                           "Buffers:            1000 kB\n");
    const auto available = TMemoryBudget::AvailableBytesFrom(meminfo);
    ASSERT_TRUE(available);
    EXPECT_EQ(*available, std::size_t{4000000} * 1024);
    EXPECT_EQ(TMemoryBudget::DefaultBytesFor(available), std::size_t{2000000} * 1024);

    // An old kernel without the line, or a file that is not there.
    EXPECT_FALSE(TMemoryBudget::AvailableBytesFrom(QStringLiteral("MemTotal: 1 kB\n")));
    EXPECT_EQ(TMemoryBudget::DefaultBytesFor(std::nullopt), std::size_t{512} << 20);
    EXPECT_GT(TMemoryBudget::DefaultBytes(), std::size_t{0});
}

TEST(MemoryBudgetTest, SaysSizesInTheUnitThatReadsBest) {
    EXPECT_EQ(TMemoryBudget::FormatSize(std::size_t{3} << 29), QStringLiteral("1.5 GB"));
    EXPECT_EQ(TMemoryBudget::FormatSize(std::size_t{512} << 20), QStringLiteral("512 MB"));
    EXPECT_EQ(TMemoryBudget::FormatSize(800 * 1024), QStringLiteral("800 KB"));
    EXPECT_EQ(TMemoryBudget::FormatSize(12), QStringLiteral("12 bytes"));
}

namespace {

void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

} // namespace

// In a container or a session with a memory limit, MemAvailable speaks of the
// whole machine: the group's limit, less what the group holds and cannot give
// back, is what the process may still take. The least room of the group and
// the groups above it counts.
TEST(MemoryBudgetTest, AControlGroupLimitsWhatIsAvailable) {
    QTemporaryDir v2;
    const QString r = v2.path();
    WriteFile(r + "/cgroup.controllers", "memory pids\n");
    WriteFile(r + "/user.slice/memory.max", "max\n");
    WriteFile(r + "/user.slice/memory.current", QByteArray::number(qulonglong(900 * kMiB)));
    WriteFile(r + "/user.slice/app/memory.max", QByteArray::number(qulonglong(1024 * kMiB)));
    WriteFile(r + "/user.slice/app/memory.current", QByteArray::number(qulonglong(600 * kMiB)));
    WriteFile(r + "/user.slice/app/memory.stat",
              "anon 1\ninactive_file " + QByteArray::number(qulonglong(100 * kMiB)) + "\n");
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("0::/user.slice/app\n"), r),
              (1024 - 600 + 100) * kMiB);
    // A tighter group above.
    WriteFile(r + "/user.slice/memory.max", QByteArray::number(qulonglong(1000 * kMiB)));
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("0::/user.slice/app\n"), r), 100 * kMiB);
    // A group over its limit has no room; no group with a limit says nothing.
    WriteFile(r + "/user.slice/memory.current", QByteArray::number(qulonglong(1200 * kMiB)));
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("0::/user.slice/app\n"), r),
              std::size_t{0});
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("0::/other\n"), r), std::nullopt);

    // cgroup v1 beside an empty v2 hierarchy, as on hybrid systems; v1 says
    // "no limit" with a number near 2^63.
    QTemporaryDir v1;
    const QString h = v1.path();
    QDir().mkpath(h + "/unified/session");
    WriteFile(h + "/memory/memory.limit_in_bytes", "9223372036854771712\n");
    WriteFile(h + "/memory/box/memory.limit_in_bytes", QByteArray::number(qulonglong(512 * kMiB)));
    WriteFile(h + "/memory/box/memory.usage_in_bytes", QByteArray::number(qulonglong(500 * kMiB)));
    WriteFile(h + "/memory/box/memory.stat",
              "cache 1\ntotal_inactive_file " + QByteArray::number(qulonglong(8 * kMiB)) + "\n");
    const QString self = QStringLiteral("12:pids:/box\n4:memory:/box\n0::/session\n");
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(self, h), 20 * kMiB);
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("4:cpu,memory:/box\n"), h), 20 * kMiB);
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("4:memory:/\n"), h), std::nullopt);
    EXPECT_EQ(TMemoryBudget::CgroupRoomFrom(QStringLiteral("garbage\n\n"), h), std::nullopt);
}

// In a child: sets an address-space limit and checks what is left of it.
[[noreturn]] void CheckRoomUnderALimit() {
    rlimit current{};
    getrlimit(RLIMIT_AS, &current);
    if (TMemoryBudget::ProcessLimitRoom())
        std::_Exit(3);                   // a limit is set already: nothing to learn here
    const rlim_t cap = rlim_t{64} << 40; // far above what the process maps
    const rlimit lowered{cap, current.rlim_max};
    if (setrlimit(RLIMIT_AS, &lowered) != 0)
        std::_Exit(4);
    const auto room = TMemoryBudget::ProcessLimitRoom();
    const auto available = TMemoryBudget::AvailableBytes();
    const bool left = room && *room<cap&& * room> cap - (rlim_t{16} << 30);
    std::_Exit(left && available && *available <= *room ? 0 : 1);
}

// A process started under `ulimit -v` can take only what its limit leaves;
// the budget is half of that, so that a fetch pauses before an allocation
// fails.
TEST(MemoryBudgetTest, TheProcessAddressSpaceLimitCounts) {
    if (test::UnderSanitizer())
        GTEST_SKIP() << "a sanitizer reserves terabytes of address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckRoomUnderALimit(), ::testing::ExitedWithCode(0), "");
}
