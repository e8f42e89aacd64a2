/*
 * GUI tests for TDBGrid, run against a SQLite fixture. Each test starts from a seven-row country
 * table and a shown grid bound to the fixture's query. It then opens a query, drives the grid with
 * simulated mouse and key events, and checks the model, the dataset's record number, painted
 * pixels or the search helpers. Record numbers are one-based and grid rows zero-based, so grid row
 * 3 pairs with RecNo 4 throughout. The last test needs no widget: it checks
 * TGridSearch::FindPrefix against TGridModel::CellText cell by cell.
 */
#include "platform/grid/DBGrid.h"
#include "platform/data/ResultStorage.h"
#include "platform/grid/GridFindDialog.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridSearch.h"

#include "SqliteFixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// The example rows of the preferences dialog's grid, enough to search in.
const char* const kCountries[][3] = {
    {"Argentina", "Buenos Aires", "1"},
    {"Bolivia", "La Paz", "0"},
    {"Brazil", "Brasilia", "1"},
    {"Canada", "Ottawa", "0"},
    {"Chile", "Santiago", "1"},
    {"Colombia", "Bagota", ""},
    {"Cuba", "Havana", "0"},
};

class DBGridTest : public ::testing::Test {
protected:
    // Builds the table and shows the grid. The ASSERT aborts the test unless the window is
    // exposed, because later clicks, visualRect and viewport grabs need a mapped, painted widget.
    void SetUp() override {
        // Five columns in this order; OpenCountries selects them in the same order, so column 2 is
        // Big, 3 is Area and 4 is Shape.
        db_.Exec(QStringLiteral(
            "CREATE TABLE country (Name VARCHAR(24), Capital VARCHAR(24), Big BOOLEAN, "
            "Area FLOAT, Shape BLOB)"));
        // An empty third field becomes SQL NULL, so Colombia (row 5) has a NULL Big, which the
        // check-box test expects to show as partially checked. Every row gets Area 1.5 and the
        // same blob.
        for (const auto& row : kCountries)
            db_.Exec(QStringLiteral("INSERT INTO country VALUES ('%1', '%2', %3, 1.5, x'0aff')")
                         .arg(QString::fromUtf8(row[0]), QString::fromUtf8(row[1]),
                              *row[2] ? QString::fromUtf8(row[2]) : QStringLiteral("NULL")));
        // A fixed size gives the pixel and click tests the same cell layout each run.
        grid_.resize(600, 300);
        // The query is bound before any statement is open, so the grid starts with zero rows and
        // columns.
        grid_.SetDataSet(&db_.query);
        grid_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
    }
    void OpenCountries() {
        db_.Open(QStringLiteral("SELECT Name, Capital, Big, Area, Shape FROM country"));
    }
    // Returns the centre of a cell in viewport coordinates, because the mouse events are sent to
    // grid_.viewport(), not to the grid itself.
    QPoint CellCenter(int row, int column) {
        return grid_.visualRect(grid_.GridModel()->index(row, column)).center();
    }

    // Declared before grid_, so the database and its query are built first and destroyed after the
    // grid, which holds a pointer to db_.query.
    test::SqliteDatabase db_;
    TDBGrid grid_;
};

TEST_F(DBGridTest, ModelReadsCellsFromTheOpenDataSet) {
    TGridModel* model = grid_.GridModel();
    EXPECT_EQ(model->rowCount(), 0);
    OpenCountries();
    ASSERT_EQ(model->rowCount(), 7);
    ASSERT_EQ(model->columnCount(), 5);
    ASSERT_EQ(grid_.ColumnCount(), 5);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Capital"));
    EXPECT_EQ(model->data(model->index(3, 0)).toString(), QStringLiteral("Canada"));
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), QStringLiteral("1.5"));
    // The blob x'0aff' is expected as the text 0x0aff, and the float as 1.5.
    EXPECT_EQ(model->data(model->index(0, 4)).toString(), QStringLiteral("0x0aff"));
    // Numbers to the right, text to the left.
    EXPECT_TRUE(model->data(model->index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_TRUE(model->data(model->index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft);
    // Closing the dataset must empty both the model and the grid's own column count.
    db_.query.Close();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(grid_.ColumnCount(), 0);
}

TEST_F(DBGridTest, GridRowFollowsTheDataSetAndBack) {
    OpenCountries();
    // RecNo 4 maps to grid row 3.
    db_.query.SetRecNo(4);
    EXPECT_EQ(grid_.currentIndex().row(), 3);
    // Clicking grid row 5 moves the dataset to RecNo 6 and makes column 1 the selected one.
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, CellCenter(5, 1));
    EXPECT_EQ(db_.query.RecNo(), 6);
    EXPECT_EQ(grid_.SelectedIndex(), 1);
    QTest::keyClick(&grid_, Qt::Key_Down);
    EXPECT_EQ(db_.query.RecNo(), 7);
}

TEST_F(DBGridTest, BooleanCheckBoxesShowTheValueAndCannotBeChanged) {
    OpenCountries();
    // Column 2 is the Boolean Big field. UpdateColumns is called after every change to column
    // settings before the model is read.
    grid_.Column(2).Checkboxes = true;
    grid_.UpdateColumns();
    TGridModel* model = grid_.GridModel();
    EXPECT_EQ(model->data(model->index(0, 2), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model->data(model->index(1, 2), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Row 5 is Colombia, whose Big is NULL, so the box is partially checked.
    EXPECT_EQ(model->data(model->index(5, 2), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_FALSE(model->data(model->index(0, 2)).isValid()) << "no text beside the box";
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);

    // Row 1 is Bolivia, stored as false. It gets a click, a double click and a Space twice over;
    // afterwards both the model and the raw storage must still read false.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, CellCenter(1, 2));
        QTest::mouseDClick(grid_.viewport(), Qt::LeftButton, {}, CellCenter(1, 2));
        QTest::keyClick(&grid_, Qt::Key_Space);
    }
    EXPECT_EQ(model->data(model->index(1, 2), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Storage().Bool reads the stored value directly, so a change made only in the dataset would
    // also be caught.
    EXPECT_FALSE(db_.query.Storage().Bool(1, 2));
    // A column that is not Boolean never shows boxes.
    grid_.Column(0).Checkboxes = true;
    grid_.UpdateColumns();
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::CheckStateRole).isValid());
}

TEST_F(DBGridTest, EvenRowsTakeTheEvenRowColourOnScreen) {
    OpenCountries();
    const QColor base = grid_.palette().color(QPalette::Base);
    // Clears the current index so no row is drawn as current; otherwise the sampled pixel would
    // show the current-row colour instead.
    grid_.setCurrentIndex(QModelIndex());
    auto pixelAt = [&](int row) {
        // The right end of the Area cell: right-aligned text leaves the left free.
        const QRect cell = grid_.visualRect(grid_.GridModel()->index(row, 3));
        // Three pixels in from the left edge of the right-aligned Area cell, where no text is
        // drawn.
        return grid_.viewport()->grab().toImage().pixelColor(cell.left() + 3, cell.center().y());
    };
    EXPECT_EQ(pixelAt(0), base);
    EXPECT_EQ(pixelAt(1), base) << "the grid's own colour until an even-row colour is set";

    // Zero-based rows 1 and 3 turn red and rows 0 and 2 keep the palette Base, so "even" counts
    // one-based record numbers.
    grid_.SetEvenRowColor(clRed);
    EXPECT_EQ(pixelAt(0), base);
    EXPECT_EQ(pixelAt(1), QColor(Qt::red)) << "record number 2";
    EXPECT_EQ(pixelAt(2), base);
    EXPECT_EQ(pixelAt(3), QColor(Qt::red)) << "record number 4";
}

TEST_F(DBGridTest, CellParamsHookSeesRecordNumbersAndSetsBackgrounds) {
    OpenCountries();
    QList<qint64> seen;
    // The hook gets one-based record numbers. RecNo 3 is grid row 2, so only cell (2, 0) turns
    // green and cell (2, 1) keeps the palette Base.
    grid_.SetOnGetCellParams([&](TGridCellParams& params) {
        seen.append(params.RecNo);
        if (params.Column == 0 && params.RecNo == 3)
            params.Background = Qt::green;
    });
    EXPECT_EQ(grid_.CellBackground(2, 0, false), QColor(Qt::green));
    EXPECT_EQ(grid_.CellBackground(2, 1, false), grid_.palette().color(QPalette::Base));
    // A forced repaint runs the hook for the visible rows; seeing RecNo 1 and 7 shows that the
    // first and last of the seven rows went through it.
    grid_.viewport()->repaint();
    EXPECT_TRUE(seen.contains(1));
    EXPECT_TRUE(seen.contains(7));
}

TEST_F(DBGridTest, VerticalBarsInFieldNamesMakeSharedUpperTitles) {
    // The first two names share the upper part Place, while Size has a single part.
    db_.Open(QStringLiteral("SELECT Name AS \"Place|Country\", Capital AS \"Place|City\", "
                            "Area AS \"Size\" FROM country"));
    // GroupSpan takes a column, then a level, and returns the first and last column of a shared
    // title, or (-1, -1) where there is none.
    auto* header = static_cast<TGridHeader*>(grid_.horizontalHeader());
    EXPECT_EQ(header->LevelCount(), 2);
    EXPECT_EQ(header->TitleParts(1), (QStringList{"Place", "City"}));
    EXPECT_EQ(header->GroupSpan(0, 0), std::make_pair(0, 1));
    EXPECT_EQ(header->GroupSpan(1, 0), std::make_pair(0, 1));
    EXPECT_EQ(header->GroupSpan(0, 1), std::make_pair(-1, -1)) << "own title below";
    EXPECT_EQ(header->GroupSpan(2, 0), std::make_pair(-1, -1)) << "one part spans both levels";
    // Two levels make the header twice one level's height.
    EXPECT_EQ(header->sizeHint().height(), 2 * header->LevelHeight());
    grid_.SetUseMultiTitle(false);
    EXPECT_EQ(header->LevelCount(), 1);
}

TEST_F(DBGridTest, CtrlFStartsIncrementalSearchInTheCurrentColumn) {
    OpenCountries();
    grid_.SetCurrentCell(0, 0);
    // Ctrl+F starts the search in the current column, column 0. Typing "c" from row 0 reaches
    // Canada, and "co" reaches Colombia.
    QTest::keyClick(&grid_, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(grid_.IncSearchActive());
    QTest::keyClicks(&grid_, QStringLiteral("c"));
    EXPECT_EQ(grid_.currentIndex().row(), 3) << "Canada";
    QTest::keyClicks(&grid_, QStringLiteral("o"));
    EXPECT_EQ(grid_.currentIndex().row(), 5) << "Colombia";
    // "cox" matches no row, so the x is dropped and both the text and the position stay at
    // Colombia, RecNo 6.
    QTest::keyClicks(&grid_, QStringLiteral("x"));
    EXPECT_EQ(grid_.IncSearchText(), QStringLiteral("co")) << "a letter no row has is not taken";
    EXPECT_EQ(db_.query.RecNo(), 6);
    QTest::keyClick(&grid_, Qt::Key_Escape);
    EXPECT_FALSE(grid_.IncSearchActive());
    // Typing without Ctrl+F does not search while "prefer" is off.
    grid_.SetCurrentCell(0, 0);
    QTest::keyClicks(&grid_, QStringLiteral("cu"));
    EXPECT_EQ(grid_.currentIndex().row(), 0);
}

TEST_F(DBGridTest, PreferIncSearchStartsOnTyping) {
    OpenCountries();
    // With the option on, plain typing starts the search in the current column, here Capital, so
    // "ot" finds Ottawa in row 3.
    grid_.SetOption(dghPreferIncSearch, true);
    grid_.SetCurrentCell(0, 1);
    QTest::keyClicks(&grid_, QStringLiteral("ot"));
    EXPECT_TRUE(grid_.IncSearchActive());
    EXPECT_EQ(grid_.currentIndex().row(), 3) << "Ottawa in the Capital column";
}

TEST_F(DBGridTest, WithoutIncSearchCtrlFOpensTheFindDialog) {
    OpenCountries();
    // With dghIncSearch off, dghPreferIncSearch has no effect, and Ctrl+F opens the find dialog as
    // a child of the grid.
    grid_.SetOption(dghIncSearch, false);
    grid_.SetOption(dghPreferIncSearch, true);
    grid_.SetCurrentCell(0, 0);
    QTest::keyClicks(&grid_, QStringLiteral("cu"));
    EXPECT_FALSE(grid_.IncSearchActive()) << "prefer alone does nothing";
    EXPECT_EQ(grid_.currentIndex().row(), 0);
    QTest::keyClick(&grid_, Qt::Key_F, Qt::ControlModifier);
    auto* dialog = grid_.findChild<TGridFindDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->EText->setText(QStringLiteral("an"));
    dialog->CBLookIn->setCurrentIndex(1); // all columns
    // The dialog search starts after the current cell (0, 0) and walks the cells of each row
    // before moving to the next row. It finds Canada at (3, 0), then Santiago at (4, 1); F3 then
    // gives Havana at (6, 1) and wraps back to Canada, since no earlier cell contains "an".
    EXPECT_TRUE(dialog->FindNext());
    EXPECT_EQ(grid_.currentIndex().row(), 3) << "CANada";
    EXPECT_EQ(grid_.currentIndex().column(), 0);
    EXPECT_TRUE(dialog->FindNext());
    EXPECT_EQ(grid_.currentIndex().row(), 4) << "SANtiago";
    EXPECT_EQ(grid_.currentIndex().column(), 1);
    QTest::keyClick(&grid_, Qt::Key_F3);
    EXPECT_EQ(grid_.currentIndex().row(), 6) << "HavANa";
    QTest::keyClick(&grid_, Qt::Key_F3);
    EXPECT_EQ(grid_.currentIndex().row(), 3) << "wraps round to CANada";
    dialog->EText->setText(QStringLiteral("nowhere"));
    EXPECT_FALSE(dialog->FindNext());
    // A failed search reports its result in the status label.
    EXPECT_EQ(dialog->LStatus->text(), QStringLiteral("Text not found"));
    dialog->close();
}

TEST_F(DBGridTest, EllipsisButtonInEveryRowReportsItsRow) {
    OpenCountries();
    // With the button shown in every row, it can be clicked in any row, not only the current one.
    grid_.Column(1).ButtonStyle = TEditButtonStyle::Ellipsis;
    grid_.Column(1).AlwaysShowEditButton = true;
    grid_.UpdateColumns();
    QList<qint64> clicked;
    grid_.SetOnEditButtonClick([&](TDBGrid& grid, bool& handled) {
        clicked.append(grid.DataSet()->RecNo());
        handled = true;
    });
    const QRect cell = grid_.visualRect(grid_.GridModel()->index(4, 1));
    // Clicking the button in grid row 4 makes the handler see RecNo 5, so the dataset has moved to
    // that row before the handler runs.
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, TDBGrid::EditButtonRect(cell).center());
    EXPECT_EQ(clicked, (QList<qint64>{5}));
    // The rest of the cell is a plain cell.
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(3, 3));
    EXPECT_EQ(clicked.size(), 1);
    // Ctrl+Return fires the same handler for the current cell, still row 4 after the plain click.
    QTest::keyClick(&grid_, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicked, (QList<qint64>{5, 5}));
}

TEST_F(DBGridTest, SearchFunctionsWrapAndRespectTheirCriteria) {
    OpenCountries();
    const TGridModel& m = *grid_.GridModel();
    // FindPrefix takes a model, a column, a start row and a prefix. From Chile in row 4, no later
    // name starts with b, so the search wraps to Bolivia in row 1.
    EXPECT_EQ(TGridSearch::FindPrefix(m, 0, 4, QStringLiteral("b")), 1) << "wraps to Bolivia";
    EXPECT_EQ(TGridSearch::FindPrefix(m, 0, 0, QStringLiteral("z")), -1);
    TFindCriteria c;
    c.Text = QStringLiteral("Cuba");
    c.Match = TFindMatch::WholeCell;
    // An empty start position searches the whole grid; a whole-cell match finds only Cuba at (6,
    // 0).
    EXPECT_EQ(TGridSearch::FindNext(m, c, {}), (TCellPos{6, 0}));
    c.Text = QStringLiteral("cuba");
    c.MatchCase = true;
    EXPECT_FALSE(TGridSearch::FindNext(m, c, {}).Found());
    // These criteria search backward in column 1 and skip the start cell. From row 6 they find
    // Bagota at row 5, and from row 5 they find Brasilia at row 2. From row 0, Buenos Aires is the
    // start cell, so the search wraps to Bagota.
    c = TFindCriteria{QStringLiteral("b"), 1, TFindMatch::FromBeginning, false, false};
    EXPECT_EQ(TGridSearch::FindNext(m, c, {6, 1}), (TCellPos{5, 1})) << "backwards: Bagota";
    EXPECT_EQ(TGridSearch::FindNext(m, c, {5, 1}), (TCellPos{2, 1})) << "Brasilia";
    EXPECT_EQ(TGridSearch::FindNext(m, c, {0, 1}), (TCellPos{5, 1})) << "wraps to the end";
}

// The indicator marks the current row by itself, with no per-row state taken
// from the grid's selection, and follows the current row as it moves.
TEST_F(DBGridTest, IndicatorMarksTheCurrentRowAsItMoves) {
    OpenCountries();
    QHeaderView* indicator = grid_.verticalHeader();
    // The indicator's own selection model stays empty while the grid's has a selection, so its
    // mark cannot come from selected rows.
    EXPECT_NE(indicator->selectionModel(), grid_.selectionModel());
    // Scans one pixel line through the middle of the row's section for the ButtonText colour used
    // for the arrow.
    const auto marked = [&](int row) {
        const QImage image = indicator->viewport()->grab().toImage();
        const int y = indicator->sectionViewportPosition(row) + indicator->sectionSize(row) / 2;
        const QColor arrow = indicator->palette().color(QPalette::ButtonText);
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == arrow)
                return true;
        return false;
    };
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, CellCenter(2, 0));
    EXPECT_TRUE(grid_.selectionModel()->hasSelection());
    EXPECT_FALSE(indicator->selectionModel()->hasSelection());
    EXPECT_TRUE(marked(2));
    EXPECT_FALSE(marked(0));
    // Two Down keys move the current row from 2 to 4, and the mark must move with it.
    QTest::keyClick(&grid_, Qt::Key_Down);
    QTest::keyClick(&grid_, Qt::Key_Down);
    EXPECT_TRUE(marked(4));
    EXPECT_FALSE(marked(2));
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // Counts through an event filter. The filter passes every event on, so it never changes how
    // the widget paints; tests reset count before each step they measure.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Rows that arrive while a fetch goes on. Below the screen they only move the
// scroll bar: a repaint after new rows makes Qt recount the place of every
// row, tens of milliseconds for millions of them. In sight they show at once.
TEST_F(DBGridTest, ArrivingRowsRepaintTheGridOnlyWhenTheyComeIntoSight) {
    // The rows in blocks of up to 1,000, as a fetch hands them over.
    const auto rows = [](int first, int count) {
        // Builds one large-integer column named N, starting a new block every 1,000 rows; each
        // value is first + i, so a row's value equals its index.
        TColumnInfo column;
        column.Name = QStringLiteral("N");
        column.DataType = ftLargeint;
        std::vector<TResultStorage> blocks;
        for (int i = 0; i < count; ++i) {
            if (i % 1000 == 0) {
                blocks.emplace_back();
                blocks.back().Reset({column});
            }
            blocks.back().AppendInt(0, first + i);
            blocks.back().FinishRow();
        }
        return blocks;
    };
    // A short wait lets queued layout and paint events run before counting.
    const auto settle = [] { QTest::qWait(30); };
    const auto scrollRange = [this] {
        const QScrollBar* bar = grid_.verticalScrollBar();
        return std::tuple(bar->minimum(), bar->maximum(), bar->pageStep());
    };
    // Opens on the three rows 0 to 2. The paint counter is installed afterwards, so that first
    // painting is not counted.
    db_.query.OpenOnFirstRows(std::move(rows(0, 3).front()));
    settle();
    PaintCounter paints(grid_.viewport());

    // With three rows on a 300-pixel grid, the new rows reach the visible area, so at least one
    // paint is expected.
    db_.query.AppendFetchedRows(rows(3, 2000)); // the screen fills
    settle();
    EXPECT_GT(paints.count, 0);
    EXPECT_EQ(grid_.GridModel()->rowCount(), 2003);

    paints.count = 0;
    // These 6,000 rows all lie below the screen, so no paint may happen, yet the row count and the
    // data must already include them.
    db_.query.AppendFetchedRows(rows(2003, 5000));
    db_.query.AppendFetchedRows(rows(7003, 1000));
    settle();
    EXPECT_EQ(paints.count, 0) << "rows below the screen";
    EXPECT_EQ(grid_.GridModel()->rowCount(), 8003);
    EXPECT_EQ(grid_.GridModel()->data(grid_.GridModel()->index(5555, 0)).toString(),
              QStringLiteral("5555"));
    const auto range = scrollRange();
    // A full layout must give the same scroll range, so the range set while rows arrived already
    // covers all of them.
    grid_.doItemsLayout(); // the whole layout, as after any other change
    EXPECT_EQ(scrollRange(), range) << "the scroll bar reaches the last row";

    // At the end of the rows, new rows are in sight.
    QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
    settle();
    EXPECT_EQ(grid_.currentIndex().row(), 8002);
    paints.count = 0;
    db_.query.AppendFetchedRows(rows(8003, 3));
    settle();
    EXPECT_GT(paints.count, 0);
    QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
    settle();
    EXPECT_EQ(grid_.currentIndex().row(), 8005);
    EXPECT_TRUE(grid_.viewport()->rect().contains(grid_.visualRect(grid_.currentIndex())));
    EXPECT_EQ(grid_.GridModel()->data(grid_.currentIndex()).toString(), QStringLiteral("8005"));

    // Rows below the screen and then any other change: the grid is laid out
    // and painted anew.
    QTest::keyClick(&grid_, Qt::Key_Home, Qt::ControlModifier);
    settle();
    paints.count = 0;
    // The 100 rows arrive below the screen with no repaint, and then Close must still relayout and
    // repaint: the scroll bar range collapses to 0.
    db_.query.AppendFetchedRows(rows(8006, 100));
    db_.query.Close();
    settle();
    EXPECT_GT(paints.count, 0);
    EXPECT_EQ(grid_.verticalScrollBar()->maximum(), 0);
}

// The indicator works out the rows in sight from the scroll position.
TEST_F(DBGridTest, IndicatorMarksTheCurrentRowFarDown) {
    // Adds 5,000 rows with only a name, giving 5,007 rows, enough to scroll the current row far
    // from the top.
    db_.Exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "LIMIT 5000) INSERT INTO country (Name) SELECT 'n' || x FROM c"));
    OpenCountries();
    QHeaderView* indicator = grid_.verticalHeader();
    grid_.setCurrentIndex(grid_.GridModel()->index(4321, 0));
    grid_.scrollTo(grid_.currentIndex(), QAbstractItemView::PositionAtCenter);
    QTest::qWait(30);
    // Guards that the view really scrolled far down, so the check covers rows well below the
    // start.
    ASSERT_GT(grid_.verticalScrollBar()->value(), 4000);
    const QImage image = indicator->viewport()->grab().toImage();
    const QColor arrow = indicator->palette().color(QPalette::ButtonText);
    const auto markedAt = [&](int y) {
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == arrow)
                return true;
        return false;
    };
    const int current = indicator->sectionViewportPosition(4321) + indicator->sectionSize(4321) / 2;
    EXPECT_TRUE(markedAt(current));
    // The rows directly above and below the current one must be unmarked.
    EXPECT_FALSE(markedAt(current - indicator->sectionSize(4321)));
    EXPECT_FALSE(markedAt(current + indicator->sectionSize(4321)));
}

TEST_F(DBGridTest, TypingOnContinuesFromTheMatchAndBackspaceLooksAgain) {
    OpenCountries();
    // Chile, row 4. "co" finds Colombia, and after Backspace and "u" the search goes on from there
    // to Cuba.
    grid_.SetCurrentCell(4, 0); // Chile
    QTest::keyClick(&grid_, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(&grid_, QStringLiteral("co"));
    EXPECT_EQ(grid_.currentIndex().row(), 5) << "Colombia";
    QTest::keyClick(&grid_, Qt::Key_Backspace);
    QTest::keyClicks(&grid_, QStringLiteral("u"));
    EXPECT_EQ(grid_.currentIndex().row(), 6) << "Cuba";
    QTest::keyClick(&grid_, Qt::Key_Backspace);
    QTest::keyClick(&grid_, Qt::Key_Backspace);
    // With the text emptied at Cuba, "b" wraps past the end to Bolivia; "br" then skips Bolivia
    // for Brazil.
    QTest::keyClicks(&grid_, QStringLiteral("b"));
    EXPECT_EQ(grid_.currentIndex().row(), 1) << "round the end to Bolivia";
    QTest::keyClicks(&grid_, QStringLiteral("r"));
    EXPECT_EQ(grid_.currentIndex().row(), 2) << "Brazil";
    // Ctrl+Return looks for the next match of the current text. Brazil is the only "br" row, so
    // the position stays put.
    QTest::keyClick(&grid_, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(grid_.currentIndex().row(), 2) << "no other Br...";
    QTest::keyClick(&grid_, Qt::Key_Backspace);
    QTest::keyClick(&grid_, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(grid_.currentIndex().row(), 1) << "the next B..., round the end";
    // A click elsewhere starts a new round there, all the way round.
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, CellCenter(2, 0));
    ASSERT_TRUE(grid_.IncSearchActive());
    QTest::keyClicks(&grid_, QStringLiteral("o"));
    EXPECT_EQ(grid_.currentIndex().row(), 1) << "Bolivia, round the end";
}

// The search compares text and whole numbers in the result storage; it has
// to agree with the text the grid shows, cell for cell.
TEST(GridSearchTest, PrefixMatchAgreesWithTheShownText) {
    test::SqliteDatabase db;
    db.Exec(QStringLiteral("CREATE TABLE t (s TEXT, n INTEGER, f FLOAT)"));
    // The rows mix case variants, non-ASCII letters, a line break, a tab, NULLs, empty text, and
    // large, negative and fractional numbers.
    db.Exec(QString::fromUtf8(
        "INSERT INTO t VALUES ('Kelvin', 12, 1.5), ('\u212Aelvin', -12, -0.25), "
        "('two' || char(13, 10) || 'lines', 120, NULL), ('tab' || char(9) || 'bed', NULL, 2), "
        "(NULL, 0, 3), ('', 7, 0.1), ('Émile', 1234567890123, 1e300), ('émile', -5, 5), "
        "('ÉMILE', 5, 5), ('k', 9, 9)"));
    db.Open(QStringLiteral("SELECT s, n, f FROM t"));
    TGridModel model;
    model.SetDataSet(&db.query);
    // The prefixes test spaces where the stored text has a line break or a tab, plus signs,
    // decimal points, exponents and case. Search and shown text must therefore agree on how each
    // value is rendered.
    const QStringList prefixes = {"k", "K",  "kel", "two lines", "two ", "tab b",  "é",
                                  "É", "Em", "em",  "1",         "12",   "-1",     "-",
                                  "0", "1.", "2",   "1e",        "x",    "kelvinX"};
    for (int column = 0; column < model.columnCount(); ++column)
        for (const QString& prefix : prefixes)
            for (int row = 0; row < model.rowCount(); ++row) {
                const bool shown =
                    model.CellText(row, column).startsWith(prefix, Qt::CaseInsensitive);
                // A start row of row and a last argument of 1 must return row exactly when the
                // shown text starts with the prefix, ignoring case. Otherwise the result must be
                // -1, even where other rows match, so such a call examines the start row alone.
                EXPECT_EQ(TGridSearch::FindPrefix(model, column, row, prefix, 1), shown ? row : -1)
                    << "column " << column << " row " << row << " '" << prefix.toStdString() << "'";
            }
}

} // namespace
