// The dialog as a whole: the category tree, the title strip, the pages it
// opens on, and the example data it carries.
#include "PreferencesFixture.h"

#include "platform/editor/SQLHighlighter.h"
#include "platform/editor/TextEditor.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace tessaly;

namespace {

// Adds CurrentNode to the shared fixture for checks on the category tree.
class PreferencesFrameTest : public test::PreferencesFixture {
protected:
    // Returns the text of the current tree node, or an empty string when no node is current.
    QString CurrentNode() const {
        QTreeWidgetItem* node = dialog->TVPages->currentItem();
        return node ? node->text(0) : QString();
    }
};

// At first show: the title and size, two top-level nodes (Grids, then Editor) with Grids current,
// and page 0 with its title. The outer page control hides its tabs, while the Editor page keeps
// its own tab bar visible.
TEST_F(PreferencesFrameTest, OpensOnGridsWithTheTreeAndHiddenTabs) {
    Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("FMPreferences"));
    EXPECT_EQ(dialog->size(), QSize(533, 393));
    ASSERT_EQ(dialog->TVPages->topLevelItemCount(), 2);
    EXPECT_EQ(dialog->TVPages->topLevelItem(0)->text(0), QStringLiteral("Grids"));
    EXPECT_EQ(dialog->TVPages->topLevelItem(1)->text(0), QStringLiteral("Editor"));
    EXPECT_EQ(CurrentNode(), QStringLiteral("Grids"));
    EXPECT_EQ(dialog->PCPreferences->currentIndex(), 0);
    EXPECT_EQ(dialog->STCategoryTitle->text(), QStringLiteral("Grids"));
    EXPECT_TRUE(dialog->PCPreferences->tabBar()->isHidden());
    EXPECT_EQ(dialog->PCEditor->currentIndex(), 0);
    EXPECT_FALSE(dialog->PCEditor->tabBar()->isHidden());
}

// The page is chosen once by mouse, then by Up and Down. Each change of the current node switches
// both the page and the title strip.
TEST_F(PreferencesFrameTest, TreeChoosesThePageByMouseAndByKey) {
    Open();
    ShowCategory(QStringLiteral("Editor"));
    EXPECT_EQ(dialog->PCPreferences->currentIndex(), 1);
    EXPECT_EQ(dialog->STCategoryTitle->text(), QStringLiteral("Editor"));

    // The tree needs focus before the key events reach it.
    dialog->TVPages->setFocus();
    QTest::keyClick(dialog->TVPages, Qt::Key_Up);
    EXPECT_EQ(CurrentNode(), QStringLiteral("Grids"));
    EXPECT_EQ(dialog->PCPreferences->currentIndex(), 0);
    EXPECT_EQ(dialog->STCategoryTitle->text(), QStringLiteral("Grids"));
    QTest::keyClick(dialog->TVPages, Qt::Key_Down);
    EXPECT_EQ(dialog->PCPreferences->currentIndex(), 1);
    EXPECT_EQ(dialog->STCategoryTitle->text(), QStringLiteral("Editor"));
}

// Cancel hides the dialog while the Editor page is on its second sub-page. Showing the same object
// again resets it to a selected Grids node and editor sub-page 0.
TEST_F(PreferencesFrameTest, ShownAgainItOpensOnGridsAndGeneral) {
    Open();
    ShowCategory(QStringLiteral("Editor"));
    ShowEditorSubPage(1);
    ASSERT_EQ(dialog->PCEditor->currentIndex(), 1);
    ClickCancel();
    ASSERT_FALSE(dialog->isVisible());

    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(CurrentNode(), QStringLiteral("Grids"));
    EXPECT_TRUE(dialog->TVPages->currentItem()->isSelected());
    EXPECT_EQ(dialog->PCPreferences->currentIndex(), 0);
    EXPECT_EQ(dialog->STCategoryTitle->text(), QStringLiteral("Grids"));
    EXPECT_EQ(dialog->PCEditor->currentIndex(), 0);
}

// The example grid model has 18 rows and five named fields. A few cells are pinned by row and
// column.
TEST_F(PreferencesFrameTest, ExampleGridHoldsTheEighteenCountries) {
    Open();
    TGridModel* model = dialog->DBGExalpe->GridModel();
    ASSERT_EQ(model->rowCount(), 18);
    ASSERT_EQ(model->columnCount(), 5);
    const QStringList fields = {"Name", "Capital", "Continent", "Area", "Population"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(model->FieldName(c), fields[c]);
    EXPECT_EQ(model->CellText(0, 0), QStringLiteral("Argentina"));
    EXPECT_EQ(model->CellText(5, 1), QStringLiteral("Bagota"));
    EXPECT_EQ(model->CellText(15, 0), QStringLiteral("United States of America"));
    EXPECT_EQ(model->CellText(17, 2), QStringLiteral("South America"));
    // Numeric cells are compared as doubles after text conversion, so the check does not depend on
    // how the number is formatted as text.
    EXPECT_DOUBLE_EQ(model->CellText(16, 4).toDouble(), 3002000.0);
    EXPECT_DOUBLE_EQ(model->CellText(3, 3).toDouble(), 9976147.0);
}

// The example editor holds exactly ExampleSQL, 12 lines starting with a comment line. The
// highlighter's table-name list holds only Users, and the editor is not read-only.
TEST_F(PreferencesFrameTest, ExampleEditorHoldsTheTwelveLinesWithUsersAsTable) {
    Open();
    EXPECT_EQ(dialog->SynEEditor->Lines()->Items(), TFMPreferences::ExampleSQL());
    ASSERT_EQ(TFMPreferences::ExampleSQL().size(), 12);
    EXPECT_EQ(TFMPreferences::ExampleSQL().first(), QStringLiteral("/* This is example SQL */"));
    EXPECT_EQ(dialog->SynSQLSyn1->TableNames()->Items(), QStringList{QStringLiteral("Users")});
    EXPECT_FALSE(dialog->SynEEditor->isReadOnly());
}

} // namespace
