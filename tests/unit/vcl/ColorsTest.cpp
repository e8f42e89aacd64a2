#include "platform/vcl/Colors.h"
#include "platform/vcl/QtColors.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly {
namespace {

TEST(Colors, NamedColorsComeInTheOrderTheListsOfferThem) {
    const std::vector<std::string> expected = {"clBlack",
                                               "clMaroon",
                                               "clGreen",
                                               "clOlive",
                                               "clNavy",
                                               "clPurple",
                                               "clTeal",
                                               "clGray",
                                               "clSilver",
                                               "clRed",
                                               "clLime",
                                               "clYellow",
                                               "clBlue",
                                               "clFuchsia",
                                               "clAqua",
                                               "clWhite",
                                               "clMoneyGreen",
                                               "clSkyBlue",
                                               "clCream",
                                               "clMedGray",
                                               "clActiveBorder",
                                               "clActiveCaption",
                                               "clAppWorkSpace",
                                               "clBackground",
                                               "clBtnFace",
                                               "clBtnHighlight",
                                               "clBtnShadow",
                                               "clBtnText",
                                               "clCaptionText",
                                               "clDefault",
                                               "clGradientActiveCaption",
                                               "clGradientInactiveCaption",
                                               "clGrayText",
                                               "clHighlight",
                                               "clHighlightText",
                                               "clHotLight",
                                               "clInactiveBorder",
                                               "clInactiveCaption",
                                               "clInactiveCaptionText",
                                               "clInfoBk",
                                               "clInfoText",
                                               "clMenu",
                                               "clMenuBar",
                                               "clMenuHighlight",
                                               "clMenuText",
                                               "clNone",
                                               "clScrollBar",
                                               "cl3DDkShadow",
                                               "cl3DLight",
                                               "clWindow",
                                               "clWindowFrame",
                                               "clWindowText"};
    std::vector<std::string> actual;
    for (const TNamedColor& named : NamedColors())
        actual.emplace_back(named.Name);
    EXPECT_EQ(actual, expected);
}

TEST(Colors, NamedValuesAreTheRegistryNumbers) {
    struct Case {
        const char* name;
        std::uint32_t value;
    };
    const Case cases[] = {{"clBlack", 0x00000000},
                          {"clMaroon", 0x00000080},
                          {"clGreen", 0x00008000},
                          {"clOlive", 0x00008080},
                          {"clNavy", 0x00800000},
                          {"clPurple", 0x00800080},
                          {"clTeal", 0x00808000},
                          {"clGray", 0x00808080},
                          {"clSilver", 0x00C0C0C0},
                          {"clRed", 0x000000FF},
                          {"clLime", 0x0000FF00},
                          {"clYellow", 0x0000FFFF},
                          {"clBlue", 0x00FF0000},
                          {"clFuchsia", 0x00FF00FF},
                          {"clAqua", 0x00FFFF00},
                          {"clWhite", 0x00FFFFFF},
                          {"clMoneyGreen", 0x00C0DCC0},
                          {"clSkyBlue", 0x00F0CAA6},
                          {"clCream", 0x00F0FBFF},
                          {"clMedGray", 0x00A4A0A0},
                          {"clScrollBar", 0xFF000000},
                          {"clBackground", 0xFF000001},
                          {"clActiveCaption", 0xFF000002},
                          {"clInactiveCaption", 0xFF000003},
                          {"clMenu", 0xFF000004},
                          {"clWindow", 0xFF000005},
                          {"clWindowFrame", 0xFF000006},
                          {"clMenuText", 0xFF000007},
                          {"clWindowText", 0xFF000008},
                          {"clCaptionText", 0xFF000009},
                          {"clActiveBorder", 0xFF00000A},
                          {"clInactiveBorder", 0xFF00000B},
                          {"clAppWorkSpace", 0xFF00000C},
                          {"clHighlight", 0xFF00000D},
                          {"clHighlightText", 0xFF00000E},
                          {"clBtnFace", 0xFF00000F},
                          {"clBtnShadow", 0xFF000010},
                          {"clGrayText", 0xFF000011},
                          {"clBtnText", 0xFF000012},
                          {"clInactiveCaptionText", 0xFF000013},
                          {"clBtnHighlight", 0xFF000014},
                          {"cl3DDkShadow", 0xFF000015},
                          {"cl3DLight", 0xFF000016},
                          {"clInfoText", 0xFF000017},
                          {"clInfoBk", 0xFF000018},
                          {"clHotLight", 0xFF00001A},
                          {"clGradientActiveCaption", 0xFF00001B},
                          {"clGradientInactiveCaption", 0xFF00001C},
                          {"clMenuHighlight", 0xFF00001D},
                          {"clMenuBar", 0xFF00001E},
                          {"clNone", 0x1FFFFFFF},
                          {"clDefault", 0x20000000}};
    ASSERT_EQ(std::size(cases), NamedColors().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TColor parsed = 12345;
        ASSERT_TRUE(StringToColor(QString::fromLatin1(c.name), parsed));
        EXPECT_EQ(static_cast<std::uint32_t>(parsed), c.value);
        EXPECT_EQ(ColorToString(parsed), QString::fromLatin1(c.name));
    }
}

TEST(Colors, StringConversionOfNumbers) {
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"clred", true, 0x000000FF},    // names are case-insensitive
        {" clNavy ", true, 0x00800000}, // blanks around are ignored
        {"$00123456", true, 0x00123456},
        {"$ff000005", true, 0xFF000005},
        {"0x00ABCDEF", true, 0x00ABCDEF},
        {"255", true, 0x000000FF},
        {"-16777211", true, 0xFF000005}, // the signed DWORD of clWindow
        {"", false, 0},
        {"clPink", false, 0},
        {"$", false, 0},
        {"$-1", false, 0},
        {"$1FFFFFFFF", false, 0}, // more than 32 bits
        {"4294967295", false, 0}, // decimal is the signed value: out of range
        {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TColor color = 0x00424242;
        EXPECT_EQ(StringToColor(QString::fromLatin1(c.text), color), c.ok);
        if (c.ok)
            EXPECT_EQ(static_cast<std::uint32_t>(color), c.value);
        else
            EXPECT_EQ(color, 0x00424242) << "a failed conversion must leave the colour alone";
    }
    EXPECT_EQ(ColorToString(0x00123456), QStringLiteral("$00123456"));
    EXPECT_EQ(ColorToString(static_cast<TColor>(0xFF000019)), QStringLiteral("$FF000019"));
    EXPECT_EQ(ColorToString(0x00ABCDEF), QStringLiteral("$00ABCDEF"));
}

TEST(Colors, RgbRoundTripsThroughQColor) {
    for (const TColor color : {clBlack, clWhite, clRed, clLime, clBlue, clSkyBlue, clMoneyGreen,
                               static_cast<TColor>(0x00123456)}) {
        SCOPED_TRACE(ColorToString(color).toStdString());
        const QColor q = ColorToQColor(color);
        EXPECT_EQ(QColorToColor(q), color);
    }
    // Red sits in the low byte.
    EXPECT_EQ(ColorToQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(ColorToQColor(clNavy), QColor(0, 0, 0x80));
    EXPECT_EQ(ColorToQColor(static_cast<TColor>(0x00123456)), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(QColorToColor(QColor(0x10, 0x20, 0x30, 0x40)), 0x00302010) << "alpha is dropped";
    EXPECT_EQ(QColorToColor(QColor::fromHsv(0, 255, 255)), clRed) << "any colour model";
    EXPECT_EQ(QColorToColor(QColor()), clNone);
}

TEST(Colors, SystemColorsComeFromTheApplicationPalette) {
    const QPalette palette = QGuiApplication::palette();
    struct Case {
        TColor color;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const Case cases[] = {
        {clWindow, QPalette::Active, QPalette::Base},
        {clWindowText, QPalette::Active, QPalette::Text},
        {clBtnFace, QPalette::Active, QPalette::Button},
        {clBtnText, QPalette::Active, QPalette::ButtonText},
        {clHighlight, QPalette::Active, QPalette::Highlight},
        {clHighlightText, QPalette::Active, QPalette::HighlightedText},
        {clInfoBk, QPalette::Active, QPalette::ToolTipBase},
        {clInfoText, QPalette::Active, QPalette::ToolTipText},
        {clGrayText, QPalette::Disabled, QPalette::Text},
        {clBtnHighlight, QPalette::Active, QPalette::Light},
        {clBtnShadow, QPalette::Active, QPalette::Dark},
        {cl3DDkShadow, QPalette::Active, QPalette::Shadow},
        {clAppWorkSpace, QPalette::Active, QPalette::Dark},
        {clHotLight, QPalette::Active, QPalette::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ColorToString(c.color).toStdString());
        EXPECT_TRUE(IsSystemColor(c.color));
        EXPECT_EQ(ColorToQColor(c.color), palette.color(c.group, c.role));
    }
    for (const TNamedColor& named : NamedColors()) {
        SCOPED_TRACE(named.Name);
        EXPECT_EQ(IsSystemColor(named.Value), named.Value < 0);
        if (IsSystemColor(named.Value)) {
            EXPECT_TRUE(ColorToQColor(named.Value, Qt::magenta).isValid());
        }
    }
}

TEST(Colors, SystemColorsFollowAChangedPalette) {
    const QPalette saved = QGuiApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Base, QColor(1, 2, 3));
    changed.setColor(QPalette::ToolTipBase, QColor(4, 5, 6));
    QGuiApplication::setPalette(changed);
    EXPECT_EQ(ColorToQColor(clWindow), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clInfoBk), QColor(4, 5, 6));
    QGuiApplication::setPalette(saved);
}

TEST(Colors, NoneAndDefaultGiveTheFallback) {
    const QColor fallback(10, 20, 30);
    EXPECT_EQ(ColorToQColor(clNone, fallback), fallback);
    EXPECT_EQ(ColorToQColor(clDefault, fallback), fallback);
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_FALSE(IsSystemColor(clNone));
    EXPECT_FALSE(IsSystemColor(clDefault));
    // A system index the system does not have paints black, as it always did.
    EXPECT_EQ(ColorToQColor(static_cast<TColor>(0xFF000040), fallback), QColor(Qt::black));
}

} // namespace
} // namespace tessaly
