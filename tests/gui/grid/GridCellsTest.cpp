// Cells too narrow for their value: a sign instead of a silent cut, the
// whole value in the tooltip, and a double click that fits the column.
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"

#include "SqliteFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

const QChar kEllipsis(0x2026);

// 150 rows of small values; the last, beyond the rows the grid reads for
// its first widths, holds long ones.
class GridCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.Exec(QStringLiteral("CREATE TABLE t (id INTEGER, amount REAL, name VARCHAR(80))"));
        db_.Exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 149) "
            "INSERT INTO t SELECT i % 10, (i % 10) + 0.25, 'x' FROM n"));
        db_.Exec(QStringLiteral("INSERT INTO t VALUES (999961, 1249951.25, '%1')").arg(LongName()));
        grid_.resize(500, 300);
        grid_.SetDataSet(&db_.query);
        grid_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid_));
        db_.Open(QStringLiteral("SELECT id, amount, name FROM t"));
    }
    static QString LongName() {
        return QStringLiteral("a name far longer than any name before it in this table");
    }
    static constexpr int kLast = 149;

    void ScrollToTheEnd() {
        grid_.setFocus();
        grid_.SetCurrentCell(0, 0);
        QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        ASSERT_EQ(grid_.currentIndex().row(), kLast);
    }
    QPoint CellCenter(int row, int column) {
        return grid_.visualRect(grid_.GridModel()->index(row, column)).center();
    }
    // The tooltip a resting mouse gets over the cell; empty for none.
    QString ToolTipAt(int row, int column) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        const QPoint pos = CellCenter(row, column);
        QHelpEvent help(QEvent::ToolTip, pos, grid_.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(grid_.viewport(), &help);
        QApplication::processEvents();
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    void DoubleClickRightBorder(int column) {
        QHeaderView* header = grid_.horizontalHeader();
        const QPoint border(header->sectionViewportPosition(column) + header->sectionSize(column) -
                                1,
                            header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, border);
        QApplication::processEvents();
    }

    test::SqliteDatabase db_;
    TDBGrid grid_;
};

TEST_F(GridCellsTest, ValuesThatDoNotFitCarryASign) {
    ScrollToTheEnd();
    struct Case {
        int column;
        QString whole;
        bool numeric;
    };
    const Case cases[] = {
        {0, QStringLiteral("999961"), true},
        {1, QStringLiteral("1249951.25"), true},
        {2, LongName(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QString shown = grid_.ShownText(kLast, c.column);
        ASSERT_NE(shown, c.whole) << "the first widths come from the first rows";
        if (c.numeric) {
            // The sign first, then the number's last digits: never a shorter number.
            ASSERT_TRUE(shown.startsWith(kEllipsis)) << shown.toStdString();
            EXPECT_TRUE(c.whole.endsWith(shown.mid(1))) << shown.toStdString();
        } else {
            ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
            EXPECT_TRUE(c.whole.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        EXPECT_EQ(ToolTipAt(kLast, c.column), c.whole) << "the tooltip has it whole";
    }
    EXPECT_EQ(grid_.ShownText(0, 0), QStringLiteral("1")) << "a value that fits shows as it is";
    EXPECT_EQ(ToolTipAt(0, 0), QString()) << "and needs no tooltip";
}

TEST_F(GridCellsTest, DoubleClickOnATitlesRightBorderFitsTheRowsOnScreen) {
    // At the top only short values are on screen: the column fits them.
    DoubleClickRightBorder(2);
    EXPECT_LT(grid_.columnWidth(2), QFontMetrics(grid_.font()).horizontalAdvance(LongName()));
    EXPECT_EQ(grid_.ShownText(0, 2), QStringLiteral("x"));

    ScrollToTheEnd();
    for (int column = 0; column < 3; ++column)
        DoubleClickRightBorder(column);
    EXPECT_EQ(grid_.ShownText(kLast, 0), QStringLiteral("999961"));
    EXPECT_EQ(grid_.ShownText(kLast, 1), QStringLiteral("1249951.25"));
    EXPECT_EQ(grid_.ShownText(kLast, 2), LongName());
    EXPECT_EQ(ToolTipAt(kLast, 2), QString());
    EXPECT_EQ(db_.query.Active(), true) << "a double click on a border orders nothing";
    EXPECT_EQ(grid_.Column(0).SortMarker, TSortMarker::None);
}

TEST_F(GridCellsTest, TextCutForTheCellEndsWithTheSignEvenInAWideColumn) {
    const QString huge(3000, u'w');
    db_.Open(QStringLiteral("SELECT '%1' AS v, 'one' || char(10) || 'two' AS lines").arg(huge));
    const QString text = grid_.GridModel()->CellText(0, 0);
    EXPECT_LT(text.size(), huge.size());
    EXPECT_TRUE(text.endsWith(kEllipsis));
    EXPECT_TRUE(grid_.ShownText(0, 0).endsWith(kEllipsis));
    // A value shown on one line has its lines in the tooltip.
    grid_.setColumnWidth(1, 200);
    EXPECT_EQ(grid_.ShownText(0, 1), QStringLiteral("one two"));
    EXPECT_EQ(ToolTipAt(0, 1), QStringLiteral("one\ntwo"));
}

} // namespace
