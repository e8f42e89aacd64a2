// The "Editor" page: margin, gutter, font and colour on "General", the token
// classes on "Color", and the example editor that shows every change at once.
#include "PreferencesFixture.h"

#include "platform/editor/SQLHighlighter.h"
#include "platform/editor/SQLTokenClass.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/QtColors.h"
#include "settings/FontColorDialog.h"
#include "settings/PreferencesColorBox.h"
#include "settings/PreferencesDialogs.h"
#include "settings/PreferencesSpinEdit.h"
#include "support/ModalHelper.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace tessaly;

namespace {

// Indices of the Comment, Data Type and Key classes as GetWorkingAttributes and
// TEditorSettings::Attri number them. The tests below compare them with CommentAttri,
// DataTypeAttri and KeyAttri, and with the loop index over TokenClassCount.
constexpr int kComment = 10;
constexpr int kDataType = 12;
constexpr int kKey = 6;

// Adds helpers that open the dialog on the colour sub-page, drive a colour list or spin box the
// way a user would, and capture the attribute controls as one comparable value.
class PreferencesEditorTest : public test::PreferencesFixture {
protected:
    // Opens with default grid settings and the given editor settings. It then clicks the Editor
    // node and the second tab (index 1) of the editor page, where the attribute list and colour
    // lists live. It returns the fixture's dialog.
    TFMPreferences& OpenOnColor(const TEditorSettings& editor) {
        Open(TGridSettings(), editor);
        ShowCategory(QStringLiteral("Editor"));
        ShowEditorSubPage(1);
        return *dialog;
    }

    // Picks an entry of a colour list with the mouse, in its pop-up list.
    static void PickColor(TPreferencesColorBox* box, TColor color) {
        // IndexOfColor gives a negative index when the box has no entry for the colour. The
        // assertion then ends the helper before an invalid row is clicked.
        const int index = box->IndexOfColor(color);
        ASSERT_GE(index, 0);
        // The pop-up must be open before its view has row geometry. scrollTo brings a row below
        // the visible part into view before visualRect is taken.
        box->showPopup();
        QAbstractItemView* view = box->view();
        const QModelIndex item = view->model()->index(index, 0);
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        // A click on an item closes the pop-up, so a view that is still visible means the click
        // missed the row.
        ASSERT_FALSE(view->isVisible());
    }

    // Replaces a spin box's text by typing, as a user would.
    static void TypeInto(TPreferencesSpinEdit* spin, const QString& text) {
        // Focus comes first so the key events reach the box. selectAll followed by Backspace
        // empties it, so typing an empty string leaves the box blank.
        spin->setFocus();
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClicks(spin, text);
    }

    // A snapshot of the attribute controls: the three style boxes, the two use-default boxes,
    // whether each colour list is enabled, and what each list selects. The defaulted == compares
    // every field, so one expectation checks the whole state.
    struct Shown {
        TFontStyles style;
        bool defaultFG, defaultBG, fgEnabled, bgEnabled;
        TColor fg, bg;
        bool operator==(const Shown&) const = default;
    };
    // Rebuilds the style from the check boxes. For example, Bold and Underline checked give fsBold
    // | fsUnderline.
    Shown ShownAttribute() const {
        TFontStyles style = 0;
        if (dialog->ChBBold->isChecked())
            style |= fsBold;
        if (dialog->ChBItalic->isChecked())
            style |= fsItalic;
        if (dialog->ChBUnderline->isChecked())
            style |= fsUnderline;
        return {style,
                dialog->ChBDefaultForeground->isChecked(),
                dialog->ChBDefaultBackground->isChecked(),
                dialog->ColorBoxFG->isEnabled(),
                dialog->ColorBoxBG->isEnabled(),
                dialog->ColorBoxFG->Selected(),
                dialog->ColorBoxBG->Selected()};
    }
};

// Default settings give a caption of the default face followed by "(8)", a navy editor colour in
// both the list and the highlighter, and a margin of 80 with a gutter of 30. Every one of the 15
// rows shows the plain state.
TEST_F(PreferencesEditorTest, DefaultsShowPlainAttributesAndTheDefaultFont) {
    OpenOnColor(TEditorSettings());
    EXPECT_EQ(dialog->LFontName->text(), TFont::DefaultFaceName() + QStringLiteral(" (8)"));
    EXPECT_EQ(dialog->ColorBoxEditorColor->currentText(), QStringLiteral("clNavy"));
    EXPECT_EQ(dialog->SynSQLSyn1->BaseBackground(), ColorToQColor(clNavy));
    EXPECT_EQ(dialog->SynEEditor->RightMarginCharacters(), 80);
    EXPECT_EQ(dialog->SynEEditor->GutterWidth(), 30);
    // Fields in Shown order: no style, both use-default boxes checked, both lists disabled and set
    // to clNone.
    const Shown plain{0, true, true, false, false, clNone, clNone};
    ASSERT_EQ(dialog->LBAttributes->count(), 15);
    for (int row = 0; row < dialog->LBAttributes->count(); ++row) {
        const QString caption = dialog->LBAttributes->item(row)->text();
        SelectAttribute(caption);
        // SelectAttribute clicks by caption, and the row check confirms the click landed on that
        // row.
        EXPECT_EQ(dialog->LBAttributes->currentRow(), row);
        EXPECT_TRUE(ShownAttribute() == plain) << caption.toStdString();
        EXPECT_EQ(dialog->ColorBoxFG->currentText(), QStringLiteral("clNone"));
    }
}

// The token rows are sorted by caption. The foreground and background lists follow NamedColors
// without clDefault, and the editor colour list also leaves out clNone.
TEST_F(PreferencesEditorTest, TokenListIsAlphabeticalAndColourListsFollowTheNamedOrder) {
    Open();
    QStringList captions;
    for (int row = 0; row < dialog->LBAttributes->count(); ++row)
        captions << dialog->LBAttributes->item(row)->text();
    EXPECT_EQ(captions, (QStringList{"Comment", "Data Type", "Default Package", "Exception",
                                     "Function", "Identifier", "Key", "Number", "PLSQL", "Space",
                                     "SQLPlus", "String", "Symbol", "Table Name", "Variable"}));

    QStringList withNone, withoutNone;
    for (const TNamedColor& named : NamedColors()) {
        // clDefault is in no list, so it is skipped for both expected lists.
        if (named.Value == clDefault)
            continue;
        withNone << QString::fromLatin1(named.Name);
        if (named.Value != clNone)
            withoutNone << QString::fromLatin1(named.Name);
    }
    const auto texts = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    EXPECT_EQ(texts(dialog->ColorBoxFG), withNone);
    EXPECT_EQ(texts(dialog->ColorBoxBG), withNone);
    EXPECT_EQ(texts(dialog->ColorBoxEditorColor), withoutNone);
    // Both sides of the comparisons above come from NamedColors, so these two fixed positions are
    // what pin the order itself.
    EXPECT_EQ(withNone.first(), QStringLiteral("clBlack"));
    EXPECT_EQ(withNone.at(19), QStringLiteral("clMedGray"));
}

// Comment is bold red on the default background. Data Type has a foreground no list offers, a set
// background and two styles. Moving between rows must show values and never write them.
TEST_F(PreferencesEditorTest, ChoosingDataTypeAfterCommentChangesNoSet) {
    TEditorSettings editor;
    editor.CommentAttri.Foreground = clRed;
    editor.CommentAttri.Style = fsBold;
    editor.DataTypeAttri.Foreground = 0x00010203; // offered by no list
    editor.DataTypeAttri.Background = clInfoBk;
    editor.DataTypeAttri.Style = fsItalic | fsUnderline;
    OpenOnColor(editor);
    // Comment is the row the colour page starts on with these settings.
    ASSERT_EQ(dialog->LBAttributes->currentItem()->text(), QStringLiteral("Comment"));
    EXPECT_TRUE(ShownAttribute() == (Shown{fsBold, false, true, true, false, clRed, clNone}));

    SelectAttribute(QStringLiteral("Data Type"));
    EXPECT_TRUE(ShownAttribute() ==
                (Shown{fsItalic | fsUnderline, false, false, true, true, 0x00010203, clInfoBk}));
    // A colour missing from the list is shown through an added custom entry, whose text comes from
    // CustomEntryText.
    EXPECT_EQ(dialog->ColorBoxFG->currentText(), TPreferencesColorBox::CustomEntryText(0x00010203));
    // Both working copies still equal the input after the rows were shown.
    EXPECT_EQ(dialog->GetWorkingAttributes(kComment), editor.CommentAttri);
    EXPECT_EQ(dialog->GetWorkingAttributes(kDataType), editor.DataTypeAttri);

    // Back by key: the custom entry goes, Comment's values come back.
    QTest::keyClick(dialog->LBAttributes, Qt::Key_Up);
    EXPECT_EQ(dialog->LBAttributes->currentItem()->text(), QStringLiteral("Comment"));
    EXPECT_TRUE(ShownAttribute() == (Shown{fsBold, false, true, true, false, clRed, clNone}));
    // The custom entry is removed once its row is left.
    EXPECT_FALSE(dialog->ColorBoxFG->HasCustomEntry());

    ClickOK();
    // OK stores the working copies, so equality with the input proves that showing rows wrote
    // nothing.
    EXPECT_EQ(dialog->EditorSettingsCopy(), editor);
}

// Bold on Key reaches the highlighter at once, but only into the working copy. EditorSettingsCopy
// is not updated until OK is clicked.
TEST_F(PreferencesEditorTest, BoldOnKeyShowsAtOnceAndIsStoredOnlyOnOK) {
    OpenOnColor(TEditorSettings());
    SelectAttribute(QStringLiteral("Key"));
    ASSERT_FALSE(dialog->SynSQLSyn1->font(tcKey).bold());
    ClickCheckBox(dialog->ChBBold);
    EXPECT_EQ(dialog->SynSQLSyn1->Attri(tcKey).Style, fsBold);
    EXPECT_TRUE(dialog->SynSQLSyn1->font(tcKey).bold());
    // Only the edited class changes in the example.
    EXPECT_FALSE(dialog->SynSQLSyn1->font(tcComment).bold());
    EXPECT_EQ(dialog->GetWorkingAttributes(kKey).Style, fsBold);
    // The stored copy still has no style before OK.
    EXPECT_EQ(dialog->EditorSettingsCopy().KeyAttri.Style, 0);

    ClickOK();
    const TEditorSettings& stored = dialog->EditorSettingsCopy();
    EXPECT_EQ(stored.KeyAttri.Style, fsBold);
    EXPECT_EQ(stored.KeyAttri.Foreground, clNone);
    // After OK, every other class keeps default TAttributes. AttriName labels the class that
    // fails.
    for (int i = 0; i < TokenClassCount; ++i) {
        if (i == kKey)
            continue;
        EXPECT_EQ(stored.Attri(i), TAttributes()) << TEditorSettings::AttriName(i).toStdString();
    }
}

// The use-default box only disables the list and keeps the colour. The colour is dropped only when
// clNone is picked.
TEST_F(PreferencesEditorTest, UseDefaultBoxOnlyDisablesTheListUntilNoneIsPicked) {
    TEditorSettings editor;
    editor.KeyAttri.Foreground = clRed;
    OpenOnColor(editor);
    SelectAttribute(QStringLiteral("Key"));
    ASSERT_TRUE(dialog->ColorBoxFG->isEnabled());

    // Checking the box disables the list, yet clRed stays in the working attributes and in the
    // highlighter.
    ClickCheckBox(dialog->ChBDefaultForeground);
    EXPECT_FALSE(dialog->ColorBoxFG->isEnabled());
    EXPECT_EQ(dialog->GetWorkingAttributes(kKey).Foreground, clRed);
    EXPECT_EQ(dialog->SynSQLSyn1->color(tcKey), QColor(Qt::red));
    ClickCheckBox(dialog->ChBDefaultForeground);
    EXPECT_TRUE(dialog->ColorBoxFG->isEnabled());

    // A colour of its own is given up by picking clNone.
    PickColor(dialog->ColorBoxFG, clNone);
    // Picking clNone removes Key's own foreground.
    EXPECT_EQ(dialog->GetWorkingAttributes(kKey).Foreground, clNone);
    // Leaving the row and coming back reloads the controls from the working attributes. A clNone
    // foreground then shows as a checked default box with the list disabled.
    SelectAttribute(QStringLiteral("Comment"));
    SelectAttribute(QStringLiteral("Key"));
    EXPECT_TRUE(dialog->ChBDefaultForeground->isChecked());
    EXPECT_FALSE(dialog->ColorBoxFG->isEnabled());

    // The background starts as clNone with its box checked, so this click unchecks it and enables
    // the list.
    ClickCheckBox(dialog->ChBDefaultBackground);
    ASSERT_TRUE(dialog->ColorBoxBG->isEnabled());
    PickColor(dialog->ColorBoxBG, clYellow);
    EXPECT_EQ(dialog->SynSQLSyn1->paper(tcKey), QColor(Qt::yellow));
    ClickOK();
    EXPECT_EQ(dialog->EditorSettingsCopy().KeyAttri.Foreground, clNone);
    EXPECT_EQ(dialog->EditorSettingsCopy().KeyAttri.Background, clYellow);
}

// Empty text, letters, or digits followed by letters all read as 0. A signed or plain number reads
// as written, and the box keeps the typed text.
TEST_F(PreferencesEditorTest, SpinBoxTextThatIsNoWholeNumberReadsAsZero) {
    struct Case {
        const char* typed;
        int value;
    };
    const Case cases[] = {{"", 0}, {"abc", 0}, {"12x", 0}, {"-5", -5}, {"120", 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case gets a new dialog, because Open replaces the previous one.
        Open();
        TypeInto(dialog->SERightMargin, QString::fromLatin1(c.typed));
        TypeInto(dialog->SEGutterWidth, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->SERightMargin->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->SynEEditor->RightMarginCharacters(), c.value);
        // The editor draws the gutter no narrower than 0. "-5" shows a width of 0, yet the stored
        // GutterWidth is still -5.
        EXPECT_EQ(dialog->SynEEditor->GutterWidth(), std::max(0, c.value));
        ClickOK();
        EXPECT_EQ(dialog->EditorSettingsCopy().RightMargin, c.value);
        EXPECT_EQ(dialog->EditorSettingsCopy().GutterWidth, c.value);
    }
}

// Two Up presses from the default of 80 give 82. After typing "x" the value reads as 0, so Down
// steps it to -1.
TEST_F(PreferencesEditorTest, SpinBoxStepsWithTheArrowKeys) {
    Open();
    dialog->SERightMargin->setFocus();
    QTest::keyClick(dialog->SERightMargin, Qt::Key_Up);
    QTest::keyClick(dialog->SERightMargin, Qt::Key_Up);
    EXPECT_EQ(dialog->GetRightMargin(), 82);
    EXPECT_EQ(dialog->SynEEditor->RightMarginCharacters(), 82);
    TypeInto(dialog->SERightMargin, QStringLiteral("x"));
    QTest::keyClick(dialog->SERightMargin, Qt::Key_Down);
    EXPECT_EQ(dialog->SERightMargin->text(), QStringLiteral("-1"));
}

// When shown, the right edge is drawn in clSilver. Hiding the margin draws the edge in the editor
// background instead, clTeal here and then white, while the margin column stays 100.
TEST_F(PreferencesEditorTest, HiddenMarginAndGutterKeepTheirValues) {
    TEditorSettings editor;
    editor.RightMargin = 100;
    editor.GutterWidth = 44;
    editor.EditorColor = clTeal;
    Open(TGridSettings(), editor);
    ShowCategory(QStringLiteral("Editor"));
    EXPECT_EQ(dialog->SynEEditor->edgeColor(), ColorToQColor(clSilver));
    EXPECT_EQ(dialog->SynEEditor->GutterWidth(), 44);

    ClickCheckBox(dialog->ChBVisibleRightMargin);
    EXPECT_FALSE(dialog->SERightMargin->isEnabled());
    EXPECT_FALSE(dialog->LRightMargin->isEnabled());
    EXPECT_EQ(dialog->SynEEditor->edgeColor(), ColorToQColor(clTeal));
    EXPECT_EQ(dialog->SynEEditor->RightMarginCharacters(), 100);
    // It stays hidden on another background.
    PickColor(dialog->ColorBoxEditorColor, clWhite);
    EXPECT_EQ(dialog->SynEEditor->edgeColor(), QColor(Qt::white));

    // Hiding the gutter gives the editor a width of 0, yet 44 is stored on OK.
    ClickCheckBox(dialog->ChBVisibleGutter);
    EXPECT_FALSE(dialog->SEGutterWidth->isEnabled());
    EXPECT_FALSE(dialog->SynEEditor->GutterVisible());
    EXPECT_EQ(dialog->SynEEditor->GutterWidth(), 0);

    ClickOK();
    const TEditorSettings& stored = dialog->EditorSettingsCopy();
    EXPECT_FALSE(stored.VisibleRightMargin);
    EXPECT_EQ(stored.RightMargin, 100);
    EXPECT_FALSE(stored.VisibleGutter);
    EXPECT_EQ(stored.GutterWidth, 44);
    EXPECT_EQ(stored.EditorColor, clWhite);
}

// The dialog is loaded with the margin already hidden. Without any click, the spin box is disabled
// and the edge uses the loaded maroon background, the same colour as the highlighter base.
TEST_F(PreferencesEditorTest, LoadedHiddenMarginIsDrawnInTheLoadedBackground) {
    TEditorSettings editor;
    editor.VisibleRightMargin = false;
    editor.EditorColor = clMaroon;
    Open(TGridSettings(), editor);
    EXPECT_FALSE(dialog->SERightMargin->isEnabled());
    EXPECT_EQ(dialog->SynEEditor->edgeColor(), ColorToQColor(clMaroon));
    EXPECT_EQ(dialog->SynSQLSyn1->BaseBackground(), ColorToQColor(clMaroon));
}

// The runner records the font it is offered, rewrites it, and returns confirm. The first click
// returns false, so the example and the label must keep the starting font.
TEST_F(PreferencesEditorTest, FontDialogChangesTheExampleAndTheLabel) {
    TEditorSettings editor;
    editor.EditorFont.SetColor(clYellow);
    Open(TGridSettings(), editor);
    ShowCategory(QStringLiteral("Editor"));
    TFont offered;
    bool confirm = false;
    // TearDown resets the runner to nullptr, so this replacement does not reach other tests.
    TPreferencesFontDialog::Runner() = [&](QWidget*, TPreferencesFontDialog& d) {
        offered.Assign(d.Font);
        d.Font.SetName(QStringLiteral("DejaVu Sans Mono"));
        d.Font.SetSize(12);
        d.Font.SetStyle(fsBold);
        return confirm;
    };
    Click(dialog->BtnBrowseFont);
    EXPECT_EQ(offered, editor.EditorFont);
    EXPECT_EQ(dialog->GetExampleFont(), editor.EditorFont);
    EXPECT_EQ(dialog->LFontName->text(), TFMPreferences::FontCaption(editor.EditorFont));

    confirm = true;
    Click(dialog->BtnBrowseFont);
    // The caption is the face name followed by the size in parentheses.
    EXPECT_EQ(dialog->LFontName->text(), QStringLiteral("DejaVu Sans Mono (12)"));
    EXPECT_EQ(dialog->SynSQLSyn1->defaultFont().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_TRUE(dialog->SynSQLSyn1->defaultFont().bold());
    // In points: the editor component cannot size styles by pixels.
    EXPECT_EQ(dialog->SynSQLSyn1->defaultFont().pointSize(), 12);
    // Token styles follow the base font's size.
    EXPECT_EQ(dialog->SynSQLSyn1->font(tcKey).pointSize(), 12);

    ClickOK();
    const TFont& stored = dialog->EditorSettingsCopy().EditorFont;
    EXPECT_EQ(stored.Name(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(stored.Size(), 12);
    EXPECT_EQ(stored.Style(), fsBold);
    // The runner never set a colour, so the stored font keeps clYellow.
    EXPECT_EQ(stored.Color(), clYellow);
}

// The real font dialog: face and size from Qt's chooser, and a colour list
// below it, which the dialog of the preferences needs for the font colour.
TEST_F(PreferencesEditorTest, FontDialogOffersTheColour) {
    TEditorSettings editor;
    editor.EditorFont.SetName(QStringLiteral("DejaVu Sans Mono"));
    editor.EditorFont.SetSize(10);
    editor.EditorFont.SetColor(clYellow);
    Open(TGridSettings(), editor);
    ShowCategory(QStringLiteral("Editor"));
    TColor offered = clNone;
    bool sawChooser = false;
    // The callback gets the modal window opened by the click. It records whether the chooser is
    // visible and which colour is selected, then picks clAqua and clicks OK. A failed ASSERT
    // inside it only leaves the callback.
    test::ModalWatcher watcher([&](QWidget* window) {
        auto* box = qobject_cast<TFontColorDialog*>(window);
        ASSERT_NE(box, nullptr);
        sawChooser = box->FontChooser()->isVisible();
        offered = box->ColorBox()->Selected();
        PickColor(box->ColorBox(), clAqua);
        auto* buttons = box->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    Click(dialog->BtnBrowseFont);
    // Without a modal, the callback never ran, and sawChooser and offered would keep their
    // starting values.
    ASSERT_TRUE(watcher.ModalSeen());
    EXPECT_TRUE(sawChooser);
    EXPECT_EQ(offered, clYellow) << "the dialog starts on the font's colour";
    EXPECT_EQ(dialog->GetExampleFont().Color(), clAqua);
    EXPECT_EQ(dialog->GetExampleFont().Name(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(dialog->SynSQLSyn1->BaseColor(), QColor(0, 0xFF, 0xFF)) << "the example shows it";
    ClickOK();
    EXPECT_EQ(dialog->EditorSettingsCopy().EditorFont.Color(), clAqua);
    // Only the colour was picked, so the size stays 10.
    EXPECT_EQ(dialog->EditorSettingsCopy().EditorFont.Size(), 10);
}

// The editor colour matches no list entry, so the box appends a custom entry as its last item and
// selects it.
TEST_F(PreferencesEditorTest, UnlistedColoursShowAsCustomEntriesAndAreKept) {
    const TEditorSettings unusual = UnusualEditorSettings(QString());
    Open(TGridSettings(), unusual);
    TPreferencesColorBox* box = dialog->ColorBoxEditorColor;
    EXPECT_EQ(box->currentIndex(), box->count() - 1);
    EXPECT_EQ(box->currentText(), TPreferencesColorBox::CustomEntryText(0x00ABCDEF));
    EXPECT_EQ(dialog->SynSQLSyn1->BaseBackground(), QColor(0xEF, 0xCD, 0xAB));
    EXPECT_EQ(dialog->LFontName->text(), QStringLiteral("DejaVu Sans Mono (13)"));
    ClickOK();
    // OK without edits writes every field back unchanged. This includes the negative margin, the
    // charset, the pitch and the per-class values.
    EXPECT_EQ(dialog->EditorSettingsCopy(), unusual);
}

} // namespace
