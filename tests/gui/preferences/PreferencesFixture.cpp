/*
 * Creates the application settings before each test and frees them after, opening TFMPreferences
 * filled with the given grid and editor settings. The dialog is driven with mouse clicks at the
 * centres of the areas that react to them. A test calls Open before any helper that touches
 * dialog. TearDown destroys the dialog before the settings are freed and clears both dialog
 * runners, so a replacement installed by one test does not carry into the next.
 */
#include "PreferencesFixture.h"

#include "settings/PreferencesDialogs.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace tessaly::test {

// Runs before each test body, so every Open works against newly created application settings.
void PreferencesFixture::SetUp() {
    CreateAppSettings();
}

void PreferencesFixture::TearDown() {
    // The dialog goes first, the reverse of the order in which SetUp and Open create things.
    dialog.reset();
    TPreferencesColorDialog::Runner() = nullptr;
    TPreferencesFontDialog::Runner() = nullptr;
    FreeAppSettings();
}

TFMPreferences& PreferencesFixture::Open(const TGridSettings& grid, const TEditorSettings& editor) {
    // Each call builds a new dialog and destroys any previous one, so one test can reopen in a
    // loop.
    dialog = std::make_unique<TFMPreferences>();
    // The copies are filled before show(), so the controls reflect them on first display.
    dialog->GridSettingsCopy().Assign(grid);
    dialog->EditorSettingsCopy().Assign(editor);
    dialog->show();
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. A failed exposure is reported and the test carries on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return *dialog;
}

void PreferencesFixture::ClickOK() {
    Click(dialog->BtnOK);
}
void PreferencesFixture::ClickCancel() {
    Click(dialog->BtnCancel);
}

void PreferencesFixture::Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void PreferencesFixture::ClickCheckBox(QCheckBox* box) {
    // The box reacts only to clicks on its indicator and label.
    QStyleOptionButton option;
    // The style computes the clickable rectangle from an option set up like the box's own. The
    // text is included because the label widens the area.
    option.initFrom(box);
    option.text = box->text();
    const QRect area = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, area.center());
}

void PreferencesFixture::ShowCategory(TFMPreferences& d, const QString& caption) {
    QTreeWidget* tree = d.TVPages;
    const QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly);
    // Exactly one node may carry the caption. MatchExactly compares the whole text of column 0.
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(found.first()).center());
}

void PreferencesFixture::ShowEditorSubPage(TFMPreferences& d, int index) {
    QTabBar* tabs = d.PCEditor->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

void PreferencesFixture::SelectAttribute(TFMPreferences& d, const QString& caption) {
    QListWidget* list = d.LBAttributes;
    const QList<QListWidgetItem*> found = list->findItems(caption, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // A row outside the viewport would give an unusable visualItemRect, so the list scrolls to the
    // row first.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.first()).center());
}

TGridSettings PreferencesFixture::UnusualGridSettings(const QString& registryPath) {
    TGridSettings s(registryPath);
    s.UseDichromaticColor = false;
    s.DichromaticColor = clBtnFace; // a system colour, kept as such
    s.FlatStyle = true;
    s.IncSearch = false;
    s.PreferIncSearch = true; // checked although the box is disabled
    return s;
}

TEditorSettings PreferencesFixture::UnusualEditorSettings(const QString& registryPath) {
    TEditorSettings s(registryPath);
    s.VisibleRightMargin = false;
    s.VisibleGutter = false;
    s.RightMargin = -7;
    s.GutterWidth = 0;
    s.EditorColor = 0x00ABCDEF; // offered by no list
    s.EditorFont.SetName(QStringLiteral("DejaVu Sans Mono"));
    s.EditorFont.SetSize(13);
    s.EditorFont.SetColor(clYellow);
    s.EditorFont.SetCharset(238);
    s.EditorFont.SetPitch(fpFixed);
    s.EditorFont.SetStyle(fsItalic | fsStrikeOut);
    // For example, i=0 gives clNone, clNone and style 0, i=4 gives clMaroon, clNone and style 4,
    // and i=5 gives 0x00010203*5, clDefault and style 5. The style value i%8 stays within 0 to 7.
    for (int i = 0; i < TokenClassCount; ++i) {
        TAttributes& a = s.Attri(i);
        a.Foreground = i % 3 == 0 ? clNone : (i % 3 == 1 ? clMaroon : 0x00010203 * i);
        a.Background = i % 2 == 0 ? clNone : (i == 5 ? clDefault : clInfoBk);
        a.Style = static_cast<TFontStyles>(i % 8);
    }
    return s;
}

} // namespace tessaly::test
