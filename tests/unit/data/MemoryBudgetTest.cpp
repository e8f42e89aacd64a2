#include "platform/data/MemoryBudget.h"

#include <gtest/gtest.h>

#include <optional>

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
