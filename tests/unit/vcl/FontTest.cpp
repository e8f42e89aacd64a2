#include "platform/vcl/Font.h"
#include "platform/vcl/QtFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Pins the screen density for one test and gives the screen back afterwards.
class PixelsPerInch {
public:
    explicit PixelsPerInch(int ppi) { TFont::OverridePixelsPerInch(ppi); }
    ~PixelsPerInch() { TFont::OverridePixelsPerInch(0); }
};

TEST(Font, NewDescriptionIsTheDefaultUiFont) {
    PixelsPerInch dpi(96);
    const TFont font;
    EXPECT_EQ(font.Name(), TFont::DefaultFaceName());
    EXPECT_EQ(font.Size(), 8);
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Color(), clWindowText);
    EXPECT_EQ(font.Charset(), DEFAULT_CHARSET);
    EXPECT_EQ(font.Pitch(), fpDefault);
    EXPECT_EQ(font.Style(), 0);
}

TEST(Font, DefaultFaceIsARealInstalledSansSerifFace) {
    const QString face = TFont::DefaultFaceName();
    ASSERT_FALSE(face.isEmpty());
    EXPECT_NE(face, QStringLiteral("MS Sans Serif"));
    EXPECT_TRUE(QFontDatabase::families().contains(face)) << face.toStdString();
    // The face is the one really drawn with.
    EXPECT_EQ(QFontInfo(ToQFont(TFont())).family(), face);
    // Naming the old UI face stores the real one too.
    TFont font;
    font.SetName(QStringLiteral("Courier New"));
    font.SetName(QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(font.Name(), face);
}

// Without the widget glue (tessaly-cli) or without a screen to ask, sizes are
// computed for 96 pixels per inch; with one, for what the screen says.
TEST(Font, SizesComeFromTheInstalledScreenMetricsOr96) {
    struct Case {
        const char* what;
        const TFont::TMetricsSource* source;
        int ppi;
        int height; // of a new 8 pt description
    };
    static const TFont::TMetricsSource dense{[] { return 120; }, [] { return QString(); }};
    static const TFont::TMetricsSource noScreen{[] { return 0; }, [] { return QString(); }};
    static const TFont::TMetricsSource partial{nullptr, nullptr};
    const Case cases[] = {
        {"no source", nullptr, 96, -11},
        {"a 120 dpi screen", &dense, 120, -13},
        {"a source without a screen", &noScreen, 96, -11},
        {"a source that cannot tell", &partial, 96, -11},
    };
    const QString face = TFont::DefaultFaceName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFont::SetMetricsSource(c.source);
        EXPECT_EQ(TFont::PixelsPerInch(), c.ppi);
        EXPECT_EQ(TFont().Height(), c.height);
        // The face, once found, stays what it was.
        EXPECT_EQ(TFont::DefaultFaceName(), face);
    }
    InstallScreenFontMetrics();
}

TEST(Font, HeightAndSizeFollowTheScreenDensity) {
    struct Case {
        int ppi;
        int size;
        int height;
    };
    // Height = -round(Size * PPI / 72).
    const Case bySize[] = {
        {96, 8, -11},  {96, 9, -12},  {96, 10, -13},  {96, 12, -16},  {96, 1, -1},
        {120, 8, -13}, {120, 9, -15}, {120, 10, -17}, {120, 12, -20}, {120, 0, 0},
    };
    for (const Case& c : bySize) {
        SCOPED_TRACE(testing::Message() << c.ppi << " dpi, " << c.size << " pt");
        PixelsPerInch dpi(c.ppi);
        EXPECT_EQ(TFont::PixelsPerInch(), c.ppi);
        TFont font;
        font.SetSize(c.size);
        EXPECT_EQ(font.Height(), c.height);
        EXPECT_EQ(font.Size(), c.size);
    }
    // Size = round(-Height * 72 / PPI); a positive height counts as the
    // character height as well.
    const Case byHeight[] = {
        {96, 8, -11},  {96, 10, -13}, {96, 8, 11},    {96, 75, -100},
        {120, 8, -13}, {120, 8, -14}, {120, 10, -17}, {120, 8, 13},
    };
    for (const Case& c : byHeight) {
        SCOPED_TRACE(testing::Message() << c.ppi << " dpi, height " << c.height);
        PixelsPerInch dpi(c.ppi);
        TFont font;
        font.SetHeight(c.height);
        EXPECT_EQ(font.Height(), c.height);
        EXPECT_EQ(font.Size(), c.size);
    }
}

TEST(Font, NameKeepsAtMost31Characters) {
    TFont font;
    const QString longName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij");
    font.SetName(longName);
    EXPECT_EQ(font.Name(), longName.left(31));
    font.SetName(longName.left(31));
    EXPECT_EQ(font.Name().size(), 31);
    font.SetName(QStringLiteral("Mono"));
    EXPECT_EQ(font.Name(), QStringLiteral("Mono"));
}

TEST(Font, CharsetKeepsTheLowByte) {
    TFont font;
    font.SetCharset(204);
    EXPECT_EQ(font.Charset(), 204);
    font.SetCharset(0x1CC);
    EXPECT_EQ(font.Charset(), 0xCC);
}

TEST(Font, AssignCopiesEveryField) {
    TFont source;
    source.SetName(QStringLiteral("DejaVu Sans Mono"));
    source.SetHeight(-15);
    source.SetColor(clNavy);
    source.SetCharset(204);
    source.SetPitch(fpFixed);
    source.SetStyle(fsBold | fsStrikeOut);
    TFont copy;
    EXPECT_FALSE(copy == source);
    copy.Assign(source);
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.Name(), source.Name());
    EXPECT_EQ(copy.Height(), -15);
    EXPECT_EQ(copy.Size(), source.Size());
    EXPECT_EQ(copy.Color(), clNavy);
    EXPECT_EQ(copy.Charset(), 204);
    EXPECT_EQ(copy.Pitch(), fpFixed);
    EXPECT_EQ(copy.Style(), fsBold | fsStrikeOut);
}

TEST(Font, ToQFontCarriesFaceSizeAndStyle) {
    PixelsPerInch dpi(96);
    TFont font;
    font.SetName(QStringLiteral("DejaVu Sans Mono"));
    font.SetSize(10);
    font.SetPitch(fpFixed);
    font.SetStyle(fsBold | fsItalic | fsUnderline | fsStrikeOut);
    const QFont q = ToQFont(font);
    EXPECT_EQ(q.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(q.pixelSize(), 13);
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.italic());
    EXPECT_TRUE(q.underline());
    EXPECT_TRUE(q.strikeOut());
    EXPECT_TRUE(q.fixedPitch());

    font.SetStyle(fsItalic);
    font.SetPitch(fpDefault);
    const QFont plain = ToQFont(font);
    EXPECT_FALSE(plain.bold());
    EXPECT_TRUE(plain.italic());
    EXPECT_FALSE(plain.underline());
    EXPECT_FALSE(plain.strikeOut());
}

TEST(Font, AssignQFontTakesWhatTheFontDialogGives) {
    PixelsPerInch dpi(96);
    QFont q(QStringLiteral("DejaVu Serif"));
    q.setPointSize(12);
    q.setBold(true);
    q.setUnderline(true);
    TFont font;
    font.SetColor(clRed);
    font.SetCharset(204);
    AssignQFont(font, q);
    EXPECT_EQ(font.Name(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(font.Size(), 12);
    EXPECT_EQ(font.Height(), -16);
    EXPECT_EQ(font.Style(), fsBold | fsUnderline);
    EXPECT_EQ(font.Color(), clRed) << "the dialog has no colour of ours";
    EXPECT_EQ(font.Charset(), 204);

    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(20);
    AssignQFont(font, pixels);
    EXPECT_EQ(font.Height(), -20);
    EXPECT_EQ(font.Size(), 15);
    EXPECT_EQ(font.Style(), 0);
}

} // namespace
} // namespace tessaly
