// The program's own window colours: readable in every colour group, and given
// to every window only when a look asks for them.
#include "shell/WindowPalette.h"

#include "support/Contrast.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStyle>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessaly {
namespace {

using test::Contrast;
using test::Luminance;

struct PaletteCase {
    const char* Name;
    TWindowPalette Palette;
    bool Dark;
};

void PrintTo(const PaletteCase& c, std::ostream* out) {
    *out << c.Name;
}

class ProgramPaletteTest : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(ProgramPaletteTest, TextIsReadableOnEveryBackground) {
    const QPalette palette = ProgramPalette(GetParam().Palette);
    struct Pair {
        QPalette::ColorRole Text, Background;
    };
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const Pair& pair :
             {Pair{QPalette::WindowText, QPalette::Window}, Pair{QPalette::Text, QPalette::Base},
              Pair{QPalette::Text, QPalette::AlternateBase},
              Pair{QPalette::ButtonText, QPalette::Button},
              Pair{QPalette::ToolTipText, QPalette::ToolTipBase},
              Pair{QPalette::HighlightedText, QPalette::Highlight},
              Pair{QPalette::Link, QPalette::Base}}) {
            SCOPED_TRACE(testing::Message() << "group " << group << ", role " << pair.Text << " on "
                                            << pair.Background);
            EXPECT_GE(
                Contrast(palette.color(group, pair.Text), palette.color(group, pair.Background)),
                4.5);
        }
    }
    // Disabled text is meant to recede, yet stays legible.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        EXPECT_GE(Contrast(palette.color(QPalette::Disabled, role),
                           palette.color(QPalette::Disabled, QPalette::Window)),
                  3.0)
            << role;
    }
    EXPECT_EQ(Luminance(palette.color(QPalette::Base)) < 0.2, GetParam().Dark);
    EXPECT_EQ(Luminance(palette.color(QPalette::Window)) < 0.2, GetParam().Dark);
}

INSTANTIATE_TEST_SUITE_P(Own, ProgramPaletteTest,
                         ::testing::Values(PaletteCase{"Light", TWindowPalette::Light, false},
                                           PaletteCase{"Dark", TWindowPalette::Dark, true}),
                         [](const auto& c) { return std::string(c.param.Name); });

// Applying changes the whole program, so the test puts back what it found.
class ApplyWindowPaletteTest : public ::testing::Test {
protected:
    void TearDown() override {
        QApplication::setStyle(styleName_);
        QApplication::setPalette(palette_);
    }
    const QString styleName_ = QApplication::style()->name();
    const QPalette palette_ = QApplication::palette();
};

TEST_F(ApplyWindowPaletteTest, TheDesktopsColoursStayUntouched) {
    ApplyWindowPalette(TWindowPalette::Desktop);
    EXPECT_EQ(QApplication::style()->name(), styleName_);
    EXPECT_EQ(QApplication::palette(), palette_);
}

TEST_F(ApplyWindowPaletteTest, ADarkLookDarkensEveryWindow) {
    ApplyWindowPalette(TWindowPalette::Dark);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QPalette dark = ProgramPalette(TWindowPalette::Dark);
    // A window made afterwards, as the main window and every pane are.
    QPlainTextEdit pane;
    EXPECT_EQ(pane.palette().color(QPalette::Base), dark.color(QPalette::Base));
    EXPECT_EQ(pane.palette().color(QPalette::Text), dark.color(QPalette::Text));
    EXPECT_EQ(pane.palette().color(QPalette::Button), dark.color(QPalette::Button));
}

} // namespace
} // namespace tessaly
