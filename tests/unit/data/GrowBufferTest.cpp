#include "platform/data/GrowBuffer.h"
#include "platform/data/ResultStorage.h"

#include <QFile>

#include <cstdint>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// The flags the kernel keeps for the mapping that holds `address`:
// "hg" for huge pages asked for, "nh" for huge pages turned off.
QByteArrayList MappingFlags(const void* address) {
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash && line.at(0) != 'V') {
            bool ok1 = false, ok2 = false;
            const auto from = line.left(dash).toULongLong(&ok1, 16);
            const auto to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            inside = ok1 && ok2 && at >= from && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).simplified().split(' ');
        }
    }
    return {};
}

constexpr std::size_t kLarge = 16 * 1024 * 1024;

// Large buffers ask for huge pages, which spare most first-touch faults; a
// buffer that grows where a stall shows (the window appending rows) turns
// them off, before and after it grows.
TEST(GrowBufferTest, HugePagesAreAskedForUnlessTurnedOff) {
    TGrowBuffer plain;
    plain.Extend(kLarge);
    const QByteArrayList plainFlags = MappingFlags(plain.Data());
    ASSERT_FALSE(plainFlags.isEmpty()) << "no /proc/self/smaps entry";
    if (QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"))) {
        EXPECT_TRUE(plainFlags.contains("hg"));
    }

    TGrowBuffer grownAfter;
    grownAfter.SetHugePages(false);
    grownAfter.Extend(kLarge);
    EXPECT_TRUE(MappingFlags(grownAfter.Data()).contains("nh"));
    EXPECT_FALSE(MappingFlags(grownAfter.Data()).contains("hg"));

    TGrowBuffer turnedOff;
    turnedOff.Extend(kLarge);
    turnedOff.SetHugePages(false);
    EXPECT_TRUE(MappingFlags(turnedOff.Data()).contains("nh"));
    turnedOff.Extend(2 * kLarge); // grows by remapping
    EXPECT_TRUE(MappingFlags(turnedOff.Data()).contains("nh"));

    TGrowBuffer moved(std::move(turnedOff));
    moved.Extend(4 * kLarge);
    EXPECT_TRUE(MappingFlags(moved.Data()).contains("nh")) << "a moved buffer keeps its choice";
}

// A storage keeps its choice for columns made later: on Reset and when a
// column turns into text.
TEST(GrowBufferTest, AStorageKeepsItsPageChoiceForNewColumns) {
    const auto fillText = [](TResultStorage& storage) {
        for (int i = 0; i < 600000; ++i) {
            storage.AppendText(0, "a longer text value", 19);
            storage.FinishRow();
        }
    };
    TColumnInfo column;
    column.Name = QStringLiteral("n");
    TResultStorage storage;
    storage.SetHugePages(false);

    column.DataType = ftString;
    storage.Reset({column});
    fillText(storage);
    EXPECT_TRUE(MappingFlags(storage.Bytes(0, 0).data()).contains("nh"));

    column.DataType = ftLargeint;
    storage.Reset({column});
    storage.AppendInt(0, 1);
    storage.FinishRow();
    storage.ConvertColumnToText(0, ftString);
    fillText(storage);
    EXPECT_TRUE(MappingFlags(storage.Bytes(1, 0).data()).contains("nh"));
}

} // namespace
