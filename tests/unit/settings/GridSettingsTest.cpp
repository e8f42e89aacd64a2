#include "settings/GridSettings.h"

#include "platform/data/MemoryBudget.h"

#include "StoreFixture.h"

namespace tessaly::test {
namespace {

const QString kPath = QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\GridSettings");

class GridSettingsTest : public StoreTest {};

// Non-default values in every field, so that "kept its value" can be told
// from "was reset".
TGridSettings unusual() {
    TGridSettings s(kPath);
    s.IncSearch = false;
    s.PreferIncSearch = true;
    s.FlatStyle = true;
    s.UseDichromaticColor = false;
    s.DichromaticColor = static_cast<TColor>(0xFF00000F);
    s.FetchMemoryBudget = QStringLiteral("750M");
    return s;
}

TEST_F(GridSettingsTest, MissingKeyKeepsDefaultsAndCreatesNothing) {
    TGridSettings s(kPath);
    s.Load();
    EXPECT_TRUE(s.IncSearch);
    EXPECT_FALSE(s.PreferIncSearch);
    EXPECT_FALSE(s.FlatStyle);
    EXPECT_TRUE(s.UseDichromaticColor);
    EXPECT_EQ(s.DichromaticColor, 12632256);
    EXPECT_EQ(s.RegistryPath, kPath);
    EXPECT_TRUE(TGridSettings().RegistryPath.isEmpty());
    EXPECT_FALSE(keyExists(kPath));

    TGridSettings changed = unusual();
    changed.Load();
    EXPECT_EQ(changed, unusual()) << "a missing key leaves the object alone";
}

TEST_F(GridSettingsTest, FirstSaveWritesFiveDwordsInOrder) {
    TGridSettings(kPath).Save();
    EXPECT_EQ(valueNames(kPath), (QStringList{"UseDichromaticColor", "DichromaticColor",
                                              "FlatStyle", "IncSearch", "PreferIncSearch"}));
    EXPECT_EQ(readInt(kPath, "UseDichromaticColor"), 1);
    EXPECT_EQ(readInt(kPath, "DichromaticColor"), 12632256);
    EXPECT_EQ(readInt(kPath, "FlatStyle"), 0);
    EXPECT_EQ(readInt(kPath, "IncSearch"), 1);
    EXPECT_EQ(readInt(kPath, "PreferIncSearch"), 0);
    EXPECT_TRUE(keyNames(kPath).isEmpty());
}

TEST_F(GridSettingsTest, SaveThenLoadGivesEqualFields) {
    // A system colour, the uncoupled search flags and a stored colour while
    // two-colour rows are off all come back unchanged.
    unusual().Save();
    TGridSettings loaded(kPath);
    loaded.Load();
    EXPECT_EQ(loaded, unusual());

    TGridSettings other(kPath);
    other.DichromaticColor = -12345;
    other.SaveToRegistry(QStringLiteral("\\Elsewhere\\Grid"));
    TGridSettings back(kPath);
    back.LoadFromRegistry(QStringLiteral("\\Elsewhere\\Grid"));
    EXPECT_EQ(back.DichromaticColor, -12345);
}

TEST_F(GridSettingsTest, NonZeroReadsAsTrueAndIsWrittenBackAsOne) {
    withKey(kPath, [](TRegistry& reg) {
        reg.WriteInteger("UseDichromaticColor", 2);
        reg.WriteInteger("DichromaticColor", 0);
        reg.WriteInteger("FlatStyle", -1);
        reg.WriteInteger("IncSearch", 0);
        reg.WriteInteger("PreferIncSearch", 256);
    });
    TGridSettings s(kPath);
    s.Load();
    EXPECT_TRUE(s.UseDichromaticColor);
    EXPECT_TRUE(s.FlatStyle);
    EXPECT_FALSE(s.IncSearch);
    EXPECT_TRUE(s.PreferIncSearch);
    s.Save();
    EXPECT_EQ(readInt(kPath, "UseDichromaticColor"), 1);
    EXPECT_EQ(readInt(kPath, "FlatStyle"), 1);
    EXPECT_EQ(readInt(kPath, "PreferIncSearch"), 1);
}

TEST_F(GridSettingsTest, PartialKeyStopsTheLoadKeepingWhatWasRead) {
    struct Case {
        const char* what;
        std::function<void(TRegistry&)> fill;
        QString error;
        std::function<void(const TGridSettings&)> check;
    };
    const std::vector<Case> cases = {
        {"only UseDichromaticColor",
         [](TRegistry& reg) { reg.WriteInteger("UseDichromaticColor", 0); },
         "Failed to get data for 'DichromaticColor'",
         [](const TGridSettings& s) {
             EXPECT_FALSE(s.UseDichromaticColor);
             EXPECT_EQ(s.DichromaticColor, clSilver);
             EXPECT_TRUE(s.IncSearch);
             EXPECT_FALSE(s.FlatStyle);
             EXPECT_FALSE(s.PreferIncSearch);
         }},
        {"colour stored as text",
         [](TRegistry& reg) {
             reg.WriteInteger("UseDichromaticColor", 0);
             reg.WriteString("DichromaticColor", "clRed");
             reg.WriteInteger("FlatStyle", 1);
         },
         "Invalid data type for 'DichromaticColor'",
         [](const TGridSettings& s) {
             EXPECT_FALSE(s.UseDichromaticColor);
             EXPECT_EQ(s.DichromaticColor, clSilver);
             EXPECT_FALSE(s.FlatStyle) << "values after the failing one are not read";
         }},
        {"last value missing",
         [](TRegistry& reg) {
             reg.WriteInteger("UseDichromaticColor", 0);
             reg.WriteInteger("DichromaticColor", 255);
             reg.WriteInteger("FlatStyle", 1);
             reg.WriteInteger("IncSearch", 0);
         },
         "Failed to get data for 'PreferIncSearch'",
         [](const TGridSettings& s) {
             EXPECT_FALSE(s.UseDichromaticColor);
             EXPECT_EQ(s.DichromaticColor, 255);
             EXPECT_TRUE(s.FlatStyle);
             EXPECT_FALSE(s.IncSearch);
             EXPECT_FALSE(s.PreferIncSearch);
         }},
        {"Boolean stored as binary",
         [](TRegistry& reg) { reg.WriteBinaryData("UseDichromaticColor", QByteArray(4, '\1')); },
         "Invalid data type for 'UseDichromaticColor'",
         [](const TGridSettings& s) { EXPECT_EQ(s, TGridSettings(kPath)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigHomeGuard fresh;
        withKey(kPath, c.fill);
        TGridSettings s(kPath);
        EXPECT_EQ(errorOf([&] { s.Load(); }), c.error);
        c.check(s);
    }
}

// Half of what is available now, give or take what others take meanwhile.
void ExpectDefaultShare(std::size_t bytes) {
    const double share =
        static_cast<double>(TMemoryBudget::DefaultBytesFor(TMemoryBudget::AvailableBytes()));
    EXPECT_NEAR(static_cast<double>(bytes), share, share * 0.2);
}

// The budget is written only when one is chosen, so a store of an older
// version loads, and choosing none again takes the value away.
TEST_F(GridSettingsTest, TheFetchBudgetIsOptionalAndFallsBackToTheDefaultShare) {
    TGridSettings(kPath).Save();
    TGridSettings loaded = unusual();
    loaded.Load();
    EXPECT_EQ(loaded.FetchMemoryBudget, QStringLiteral("750M")) << "a missing value is no error";
    loaded.Save();
    EXPECT_EQ(valueNames(kPath).last(), QStringLiteral("FetchMemoryBudget"));
    EXPECT_EQ(loaded.FetchBudgetBytes(), std::size_t{750} << 20);
    loaded.FetchMemoryBudget.clear();
    loaded.Save();
    EXPECT_FALSE(valueNames(kPath).contains(QStringLiteral("FetchMemoryBudget")));
    ExpectDefaultShare(loaded.FetchBudgetBytes());
    loaded.FetchMemoryBudget = QStringLiteral("lots");
    ExpectDefaultShare(loaded.FetchBudgetBytes());
}

TEST_F(GridSettingsTest, AssignCopiesEveryFieldWithThePath) {
    TGridSettings copy;
    copy.Assign(unusual());
    EXPECT_EQ(copy, unusual());
    EXPECT_EQ(copy.RegistryPath, kPath);
    copy.FlatStyle = false;
    copy.Save(); // the copy writes to the source's key
    TGridSettings loaded(kPath);
    loaded.Load();
    EXPECT_FALSE(loaded.FlatStyle);
    EXPECT_TRUE(loaded.PreferIncSearch);
}

} // namespace
} // namespace tessaly::test
