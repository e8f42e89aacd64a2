// The looks shipped in looks/: settings scripts in the program's own format,
// each complete (it loads without a single missing value into an empty
// store) and readable (every token colour stands out from the background).
#include "platform/registry/Registry.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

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

class LooksTest : public ::testing::TestWithParam<const char*> {
protected:
    test::ConfigHomeGuard home;
    QString look() const {
        return test::sourceDir() + QStringLiteral("/looks/%1.reg").arg(QLatin1String(GetParam()));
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

INSTANTIATE_TEST_SUITE_P(Shipped, LooksTest, ::testing::Values("classic", "light", "dark"));

} // namespace
