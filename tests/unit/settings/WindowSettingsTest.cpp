// The window colours a look chooses: read at start-up from the store, the
// desktop's unless a look says otherwise, and a hand edit that cannot be
// used is refused in words.
#include "StoreFixture.h"

#include "settings/WindowSettings.h"

#include <optional>
#include <ostream>
#include <string>

namespace tessaly {
namespace {

struct PaletteCase {
    const char* Name;
    // What the store holds: nothing, a text or a number.
    std::optional<QString> Text;
    std::optional<std::int32_t> Number;
    std::optional<TWindowPalette> Expected; // empty: refused
    const char* Error = "";
    bool OtherValue = false; // the key holds a value of another name
};

void PrintTo(const PaletteCase& c, std::ostream* out) {
    *out << c.Name;
}

class WindowPaletteTest : public test::StoreTest,
                          public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(WindowPaletteTest, LoadsAsTheStoreSays) {
    const PaletteCase& c = GetParam();
    if (c.Text)
        putString(WindowSettingsKeyPath, QStringLiteral("Palette"), *c.Text);
    if (c.Number)
        putInt(WindowSettingsKeyPath, QStringLiteral("Palette"), *c.Number);
    if (c.OtherValue)
        putInt(WindowSettingsKeyPath, QStringLiteral("Other"), 1);
    if (c.Expected) {
        EXPECT_EQ(LoadWindowPalette(), *c.Expected);
        return;
    }
    try {
        LoadWindowPalette();
        ADD_FAILURE() << "accepted";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message().toStdString(), c.Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, WindowPaletteTest,
    ::testing::Values(
        PaletteCase{"NoKey", std::nullopt, std::nullopt, TWindowPalette::Desktop},
        PaletteCase{"NoValue", std::nullopt, std::nullopt, TWindowPalette::Desktop, "", true},
        PaletteCase{"Empty", QString(), std::nullopt, TWindowPalette::Desktop},
        PaletteCase{"Light", QStringLiteral("light"), std::nullopt, TWindowPalette::Light},
        PaletteCase{"DarkAnyCase", QStringLiteral("Dark"), std::nullopt, TWindowPalette::Dark},
        PaletteCase{"BlanksAround", QStringLiteral(" dark "), std::nullopt, TWindowPalette::Dark},
        PaletteCase{"Unknown", QStringLiteral("sepia"), std::nullopt, std::nullopt,
                    "The window colours \"sepia\" are not known: \"Palette\" is \"light\", "
                    "\"dark\" or \"\" for the desktop's colours"},
        PaletteCase{"Number", std::nullopt, 1, std::nullopt, "Invalid data type for 'Palette'"}),
    [](const auto& c) { return std::string(c.param.Name); });

TEST(WindowPaletteNames, NamesReadBack) {
    for (const TWindowPalette palette :
         {TWindowPalette::Desktop, TWindowPalette::Light, TWindowPalette::Dark})
        EXPECT_EQ(WindowPaletteFromName(WindowPaletteName(palette)), palette);
}

} // namespace
} // namespace tessaly
