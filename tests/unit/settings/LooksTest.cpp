// The looks shipped in looks/: settings scripts in the program's own format,
// each complete (it loads without a single missing value into an empty
// store) and readable (every token colour stands out from the background).
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "settings/EditorSettings.h"
#include "settings/FirstStart.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"
#include "settings/WindowSettings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace tessaly;

namespace {

QByteArray readAll(const QString& fileName) {
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return file.readAll();
}

// Relative luminance of an RGB colour ($00BBGGRR), as the web's contrast
// rules count it.
double luminance(TColor color) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const int r = color & 0xFF;
    const int g = (color >> 8) & 0xFF;
    const int b = (color >> 16) & 0xFF;
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

double contrast(TColor a, TColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct LookCase {
    const char* Name;
    TWindowPalette Palette;
};

void PrintTo(const LookCase& look, std::ostream* out) {
    *out << look.Name;
}

class LooksTest : public ::testing::TestWithParam<LookCase> {
protected:
    test::ConfigHomeGuard home;
    QString look() const {
        return test::sourceDir() +
               QStringLiteral("/looks/%1.reg").arg(QLatin1String(GetParam().Name));
    }
};

TEST_P(LooksTest, ImportedIntoAnEmptyStoreItExportsByteForByte) {
    ImportSettingsFromFile(look());
    QTemporaryDir out;
    const QString exported = out.filePath(QStringLiteral("again.reg"));
    ExportSettingsToFile(exported);
    EXPECT_EQ(readAll(exported), readAll(look()));
}

TEST_P(LooksTest, LoadsCompletelyAndEveryTokenClassIsReadable) {
    ImportSettingsFromFile(look());
    TEditorSettings editor(EditorSettingsKeyPath);
    ASSERT_NO_THROW(editor.Load());
    TGridSettings grid(GridSettingsKeyPath);
    ASSERT_NO_THROW(grid.Load());

    const TColor background = editor.EditorColor;
    ASSERT_EQ(background & 0xFF000000, 0) << "the editor background is a colour of its own";
    EXPECT_GE(contrast(editor.EditorFont.Color(), background), 7.0) << "plain text";
    QList<TColor> seen;
    for (int i = 0; i < TokenClassCount; ++i) {
        const TAttributes& attri = editor.Attri(i);
        const QString name = TEditorSettings::AttriName(i);
        EXPECT_EQ(attri.Background, clNone) << name.toStdString();
        if (attri.Foreground == clNone)
            continue; // drawn in the font's colour, checked above
        EXPECT_GE(contrast(attri.Foreground, background), 4.5) << name.toStdString();
        EXPECT_FALSE(seen.contains(attri.Foreground)) << name.toStdString() << " shares a colour";
        seen << attri.Foreground;
    }
    for (TAttributes TEditorSettings::*distinct :
         {&TEditorSettings::KeyAttri, &TEditorSettings::StringAttri, &TEditorSettings::CommentAttri,
          &TEditorSettings::NumberAttri, &TEditorSettings::TableNameAttri})
        EXPECT_NE((editor.*distinct).Foreground, clNone);
}

// The gutter is read as a console draws it: numbers without a colour of their
// own in the font's colour, a strip without one on the button face, which
// the window colours decide; a look therefore colours the strip itself.
TEST_P(LooksTest, TheGutterNumbersAreReadableOnTheirStrip) {
    ImportSettingsFromFile(look());
    TEditorSettings editor(EditorSettingsKeyPath);
    ASSERT_NO_THROW(editor.Load());
    const TAttributes& gutter = editor.GutterAttri;
    ASSERT_EQ(gutter.Background & 0xFF000000, 0) << "the strip is a colour of its own";
    const TColor numbers =
        gutter.Foreground == clNone ? editor.EditorFont.Color() : gutter.Foreground;
    ASSERT_EQ(numbers & 0xFF000000, 0) << "the numbers are a colour of their own";
    EXPECT_GE(contrast(numbers, gutter.Background), 4.5);
}

TEST_P(LooksTest, ChoosesItsWindowColours) {
    ImportSettingsFromFile(look());
    EXPECT_EQ(LoadWindowPalette(), GetParam().Palette);
}

INSTANTIATE_TEST_SUITE_P(Shipped, LooksTest,
                         ::testing::Values(LookCase{"classic", TWindowPalette::Desktop},
                                           LookCase{"light", TWindowPalette::Light},
                                           LookCase{"dark", TWindowPalette::Dark}),
                         [](const auto& c) { return std::string(c.param.Name); });

// An installed program imports the classic look on its very first start, the
// way the start script does for the build tree; never once settings exist.
class FirstStartTest : public ::testing::Test {
protected:
    // A prefix laid out as an installation: bin/ beside the looks folder.
    QString InstallPrefixWithClassicLook() {
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString looks = InstalledLooksFolder(bin);
        QDir().mkpath(looks);
        QFile::copy(test::sourceDir() + QStringLiteral("/looks/classic.reg"),
                    QDir(looks).filePath(QStringLiteral("classic.reg")));
        return bin;
    }

    static TColor StoredFontColor() {
        TEditorSettings settings(EditorSettingsKeyPath);
        settings.Load();
        return settings.EditorFont.Color();
    }

    test::ConfigHomeGuard home;
    QTemporaryDir prefix;
};

TEST_F(FirstStartTest, FindsTheInstalledLookBesideTheProgramOnly) {
    const QString bin = InstallPrefixWithClassicLook();
    EXPECT_TRUE(InstalledLookFile(bin, QStringLiteral("classic")).endsWith(u"/classic.reg"));
    EXPECT_EQ(InstalledLookFile(bin, QStringLiteral("sepia")), QString());
    EXPECT_EQ(
        InstalledLookFile(prefix.filePath(QStringLiteral("build/src")), QStringLiteral("classic")),
        QString())
        << "a program run from its build tree has no installed looks";
}

TEST_F(FirstStartTest, ImportsOnlyWhileNoStoreExists) {
    const QString look =
        InstalledLookFile(InstallPrefixWithClassicLook(), QStringLiteral("classic"));
    ASSERT_FALSE(SettingsStoreExists());
    EXPECT_TRUE(ImportLookOnFirstStart(look));
    EXPECT_TRUE(SettingsStoreExists());
    EXPECT_EQ(StoredFontColor(), TColor(0x00E0E0E0)) << "the classic look's light text";

    // The user tunes the look; the next start keeps it.
    {
        TEditorSettings tuned(EditorSettingsKeyPath);
        tuned.Load();
        tuned.EditorFont.SetColor(clYellow);
        tuned.Save();
    }
    EXPECT_FALSE(ImportLookOnFirstStart(look));
    EXPECT_EQ(StoredFontColor(), clYellow);
}

TEST_F(FirstStartTest, AnUnreadableLookIsReportedAndStoresNothing) {
    QFile broken(prefix.filePath(QStringLiteral("broken.reg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Soft\\Tessaly\r\n");
    broken.close();
    EXPECT_THROW(ImportLookOnFirstStart(broken.fileName()), Exception);
    EXPECT_FALSE(SettingsStoreExists());
    EXPECT_FALSE(ImportLookOnFirstStart(QString())) << "no look installed: nothing to do";
}

} // namespace
