// The "Grids" page: its boxes and what they do to the example grid, the
// swatch with the colour dialog, and what OK stores.
#include "PreferencesFixture.h"

#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "settings/PreferencesDialogs.h"

#include "platform/vcl/QtColors.h"
#include "support/ModalHelper.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tessaly;

namespace {

class PreferencesGridsTest : public test::PreferencesFixture {
protected:
    QColor Base() const { return dialog->DBGExalpe->palette().color(QPalette::Base); }
    QColor RowColor(int row) const { return dialog->DBGExalpe->CellBackground(row, 0, false); }
    // What the grid really paints near the top left corner of a cell.
    QColor PaintedColor(const QImage& image, int row) const {
        const QRect cell = dialog->DBGExalpe->visualRect(dialog->DBGExalpe->model()->index(row, 0));
        return image.pixelColor(cell.topLeft() + QPoint(2, 2));
    }
    QString SwatchEntryOfDialog(TColor swatch) {
        TGridSettings grid;
        grid.DichromaticColor = swatch;
        Open(grid);
        QStringList seen;
        TPreferencesColorDialog::Runner() = [&](QWidget*, TPreferencesColorDialog& d) {
            seen = d.CustomColors;
            return false;
        };
        Click(dialog->BtnBrowseODDColor);
        return seen.join(QLatin1Char('|'));
    }
};

TEST_F(PreferencesGridsTest, LoadsTheBoxesAndTheExampleGridFromTheCopy) {
    const TGridSettings unusual = UnusualGridSettings(QString());
    Open(unusual);
    EXPECT_FALSE(dialog->ChBUseODD->isChecked());
    EXPECT_EQ(dialog->GetODDColor(), clBtnFace);
    EXPECT_EQ(dialog->STODDColor->palette().color(QPalette::Window), ColorToQColor(clBtnFace));
    EXPECT_TRUE(dialog->ChBUseFlat->isChecked());
    EXPECT_TRUE(dialog->DBGExalpe->Flat());
    EXPECT_FALSE(dialog->ChBUseIncSearch->isChecked());
    EXPECT_FALSE(dialog->ChBAutoIncSearch->isEnabled());
    // Loaded after the incremental search box: checked, though disabled.
    EXPECT_TRUE(dialog->ChBAutoIncSearch->isChecked());
    EXPECT_FALSE(dialog->DBGExalpe->HasOption(dghIncSearch));
    EXPECT_TRUE(dialog->DBGExalpe->HasOption(dghPreferIncSearch));
}

TEST_F(PreferencesGridsTest, UncheckingIncSearchDisablesAndUnchecksAutoSearch) {
    TGridSettings grid;
    grid.IncSearch = true;
    grid.PreferIncSearch = true;
    Open(grid);
    ASSERT_TRUE(dialog->ChBAutoIncSearch->isChecked());
    ASSERT_TRUE(dialog->DBGExalpe->HasOption(dghIncSearch));
    ASSERT_TRUE(dialog->DBGExalpe->HasOption(dghPreferIncSearch));

    ClickCheckBox(dialog->ChBUseIncSearch);
    EXPECT_FALSE(dialog->ChBUseIncSearch->isChecked());
    EXPECT_FALSE(dialog->ChBAutoIncSearch->isEnabled());
    EXPECT_FALSE(dialog->ChBAutoIncSearch->isChecked());
    EXPECT_FALSE(dialog->DBGExalpe->HasOption(dghIncSearch));
    EXPECT_FALSE(dialog->DBGExalpe->HasOption(dghPreferIncSearch));

    ClickCheckBox(dialog->ChBUseIncSearch);
    EXPECT_TRUE(dialog->ChBAutoIncSearch->isEnabled());
    EXPECT_FALSE(dialog->ChBAutoIncSearch->isChecked());
    EXPECT_TRUE(dialog->DBGExalpe->HasOption(dghIncSearch));
    EXPECT_FALSE(dialog->DBGExalpe->HasOption(dghPreferIncSearch));

    ClickCheckBox(dialog->ChBAutoIncSearch);
    EXPECT_TRUE(dialog->DBGExalpe->HasOption(dghPreferIncSearch));
    ClickCheckBox(dialog->ChBUseFlat);
    EXPECT_TRUE(dialog->DBGExalpe->Flat());

    ClickOK();
    const TGridSettings& stored = dialog->GridSettingsCopy();
    EXPECT_TRUE(stored.IncSearch);
    EXPECT_TRUE(stored.PreferIncSearch);
    EXPECT_TRUE(stored.FlatStyle);
}

TEST_F(PreferencesGridsTest, EvenRowsShowTheSwatchColourOddRowsTheGridsOwn) {
    TGridSettings grid;
    grid.DichromaticColor = clRed;
    Open(grid);
    TGridModel* model = dialog->DBGExalpe->GridModel();
    ASSERT_EQ(model->CellText(1, 0), QStringLiteral("Bolivia"));
    ASSERT_EQ(model->CellText(3, 0), QStringLiteral("Canada"));
    ASSERT_EQ(model->CellText(5, 0), QStringLiteral("Colombia"));
    for (int row = 0; row < 18; ++row) {
        const QColor expected = row % 2 == 1 ? QColor(Qt::red) : Base();
        EXPECT_EQ(RowColor(row), expected) << model->CellText(row, 0).toStdString();
    }
    const QImage painted = dialog->DBGExalpe->viewport()->grab().toImage();
    EXPECT_EQ(PaintedColor(painted, 1), QColor(Qt::red)); // Bolivia
    EXPECT_EQ(PaintedColor(painted, 2), Base());          // Brazil
    EXPECT_EQ(PaintedColor(painted, 3), QColor(Qt::red)); // Canada

    // Off: the handler leaves every row alone.
    ClickCheckBox(dialog->ChBUseODD);
    for (int row = 0; row < 18; ++row)
        EXPECT_EQ(RowColor(row), Base()) << row;
    const QImage plain = dialog->DBGExalpe->viewport()->grab().toImage();
    EXPECT_EQ(PaintedColor(plain, 1), Base());

    // On again: the colour comes back, and OK stores both.
    ClickCheckBox(dialog->ChBUseODD);
    EXPECT_EQ(RowColor(3), QColor(Qt::red));
    ClickOK();
    EXPECT_TRUE(dialog->GridSettingsCopy().UseDichromaticColor);
    EXPECT_EQ(dialog->GridSettingsCopy().DichromaticColor, clRed);
}

TEST_F(PreferencesGridsTest, ColourFromTheDialogIsStoredWithAll24Bits) {
    Open();
    QList<TColor> startedFrom;
    QStringList customColors;
    TColor answer = 0x00123457; // offered by no colour list
    TPreferencesColorDialog::Runner() = [&](QWidget* parent, TPreferencesColorDialog& d) {
        EXPECT_EQ(parent, dialog.get());
        startedFrom << d.Color;
        customColors << d.CustomColors;
        d.Color = answer;
        return true;
    };
    Click(dialog->BtnBrowseODDColor);
    EXPECT_EQ(dialog->GetODDColor(), 0x00123457);
    EXPECT_EQ(dialog->STODDColor->palette().color(QPalette::Window), QColor(0x57, 0x34, 0x12));
    EXPECT_EQ(RowColor(1), QColor(0x57, 0x34, 0x12));

    answer = 0x00FEDCBA;
    Click(dialog->BtnBrowseODDColor);
    // The custom colour is the swatch's; the dialog starts where it was left.
    EXPECT_EQ(customColors,
              (QStringList{QStringLiteral("ColorA=C0C0C0"), QStringLiteral("ColorA=123457")}));
    EXPECT_EQ(startedFrom, (QList<TColor>{clBlack, 0x00123457}));

    ClickOK();
    EXPECT_EQ(dialog->GridSettingsCopy().DichromaticColor, 0x00FEDCBA);
}

TEST_F(PreferencesGridsTest, CancelledColourDialogLeavesTheSwatch) {
    Open();
    TPreferencesColorDialog::Runner() = [](QWidget*, TPreferencesColorDialog& d) {
        d.Color = clLime;
        return false;
    };
    Click(dialog->BtnBrowseODDColor);
    EXPECT_EQ(dialog->GetODDColor(), clSilver);
    ClickOK();
    EXPECT_EQ(dialog->GridSettingsCopy().DichromaticColor, clSilver);
}

TEST_F(PreferencesGridsTest, CustomColourEntryIsTheLow24BitsInHex) {
    struct Case {
        TColor swatch;
        const char* entry;
    };
    const Case cases[] = {
        {clSilver, "ColorA=C0C0C0"}, {clBtnFace, "ColorA=0F"}, // a system colour: its index
        {clRed, "ColorA=FF"},        {clBlack, "ColorA=00"},
        {clBlue, "ColorA=FF0000"},   {0x00000ABC, "ColorA=ABC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TFMPreferences::CustomColorEntry(c.swatch), QString::fromLatin1(c.entry))
            << c.entry;
    }
    EXPECT_EQ(SwatchEntryOfDialog(clBtnFace), QStringLiteral("ColorA=0F"));
}

TEST_F(PreferencesGridsTest, SystemColourSwatchStaysASystemColourOnOK) {
    TGridSettings grid;
    grid.DichromaticColor = clBtnFace;
    Open(grid);
    EXPECT_EQ(RowColor(1), ColorToQColor(clBtnFace));
    ClickOK();
    EXPECT_EQ(dialog->GridSettingsCopy().DichromaticColor, clBtnFace);
}

TEST_F(PreferencesGridsTest, RealColourDialogGetsTheCustomColourAndGivesTheChoice) {
    Open();
    bool sawCustom = false;
    test::ModalWatcher colourDialog(
        [&](QWidget* w) {
            auto* box = qobject_cast<QColorDialog*>(w);
            ASSERT_NE(box, nullptr);
            sawCustom = QColorDialog::customColor(0) == QColor(0xC0, 0xC0, 0xC0);
            EXPECT_EQ(box->currentColor(), QColor(Qt::black));
            box->setCurrentColor(QColor(0x12, 0x34, 0x56));
            box->accept();
        },
        5000, [](QWidget* w) { return qobject_cast<QColorDialog*>(w) != nullptr; });
    Click(dialog->BtnBrowseODDColor);
    ASSERT_TRUE(colourDialog.ModalSeen());
    EXPECT_TRUE(sawCustom);
    EXPECT_EQ(dialog->GetODDColor(), 0x00563412);

    test::ModalWatcher cancelled(
        [](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, 5000,
        [](QWidget* w) { return qobject_cast<QColorDialog*>(w) != nullptr; });
    Click(dialog->BtnBrowseODDColor);
    ASSERT_TRUE(cancelled.ModalSeen());
    EXPECT_EQ(dialog->GetODDColor(), 0x00563412);
}

} // namespace

// The memory the rows of a result may take before the fetch pauses: a size is
// stored as typed, empty means the default share of the available memory,
// and anything else is refused with a message before anything is stored.
TEST_F(PreferencesGridsTest, TheFetchBudgetTakesASizeAndRefusesAnythingElse) {
    TGridSettings grid;
    grid.FetchMemoryBudget = QStringLiteral("750M");
    Open(grid);
    EXPECT_EQ(dialog->EFetchBudget->text(), QStringLiteral("750M"));
    const auto type = [this](const QString& text) {
        dialog->EFetchBudget->clear();
        QTest::keyClicks(dialog->EFetchBudget, text);
    };

    type(QStringLiteral("lots"));
    test::ModalWatcher refusal(
        [](QWidget* box) { test::PressMessageBoxButton(box, QStringLiteral("OK")); });
    ClickOK();
    ASSERT_TRUE(refusal.ModalSeen());
    EXPECT_TRUE(refusal.SeenText().startsWith(
        QStringLiteral("\"lots\" is not a size of memory: write it as 500M or 2G")))
        << refusal.SeenText().toStdString();
    EXPECT_EQ(dialog->GridSettingsCopy().FetchMemoryBudget, QStringLiteral("750M"));
    EXPECT_EQ(dialog->focusWidget(), dialog->EFetchBudget);

    type(QStringLiteral(" 1.5G "));
    ClickOK();
    EXPECT_EQ(dialog->GridSettingsCopy().FetchMemoryBudget, QStringLiteral("1.5G"));

    type(QString());
    ClickOK();
    EXPECT_EQ(dialog->GridSettingsCopy().FetchMemoryBudget, QString());
}
