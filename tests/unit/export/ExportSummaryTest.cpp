// The line that says an export is done: file, rows, size and time, in words
// that read the same on every machine.
#include "export/ExportSummary.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessaly {
namespace {

struct DoneCase {
    const char* Name;
    TExportSummary Summary;
    const char* Line;
};

void PrintTo(const DoneCase& c, std::ostream* out) {
    *out << c.Name;
}

class ExportDoneTextTest : public ::testing::TestWithParam<DoneCase> {};

TEST_P(ExportDoneTextTest, ReadsAsOneLine) {
    EXPECT_EQ(ExportDoneText(GetParam().Summary).toStdString(), GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(
    Summaries, ExportDoneTextTest,
    ::testing::Values(
        DoneCase{"OneRowSmallFile",
                 {QStringLiteral("/tmp/a.csv"), 1, 1, 3},
                 "Exported 1 row to \"/tmp/a.csv\" (1 byte) in 3 ms"},
        DoneCase{"NoRows",
                 {QStringLiteral("/tmp/e.txt"), 0, 9, 0},
                 "Exported 0 rows to \"/tmp/e.txt\" (9 bytes) in 0 ms"},
        DoneCase{"Kilobytes",
                 {QStringLiteral("/tmp/k.csv"), 1234, 58061, 420},
                 "Exported 1,234 rows to \"/tmp/k.csv\" (56.7 KB) in 420 ms"},
        DoneCase{"JustUnderAUnit",
                 {QStringLiteral("/tmp/b.csv"), 2, 1023, 999},
                 "Exported 2 rows to \"/tmp/b.csv\" (1023 bytes) in 999 ms"},
        DoneCase{"Megabytes",
                 {QStringLiteral("/data/big one.xml"), 1000000, 167772160, 12346},
                 "Exported 1,000,000 rows to \"/data/big one.xml\" (160.0 MB) in 12.35 s"},
        DoneCase{"Gigabytes",
                 {QStringLiteral("/data/g.txt"), 25000000, 3LL * 1024 * 1024 * 1024, 61000},
                 "Exported 25,000,000 rows to \"/data/g.txt\" (3.0 GB) in 61.00 s"},
        DoneCase{"DeviceHasNoSize",
                 {QStringLiteral("/dev/null"), 5, -1, 1000},
                 "Exported 5 rows to \"/dev/null\" in 1.00 s"}),
    [](const auto& c) { return std::string(c.param.Name); });

} // namespace
} // namespace tessaly
