#pragma once

#include <QHeaderView>
#include <QStringList>

namespace tessaly {

class TDBGrid;

// The title row of a TDBGrid. A field name with "|" in it is a path of
// titles: neighbouring columns that share the upper parts show them once,
// spanning the columns, and each column its own last part below. Titles show
// the columns' alignment and sort markers; a click is passed to the grid.
class TGridHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit TGridHeader(TDBGrid* grid);

    // The parts of a column's title, top level first.
    QStringList TitleParts(int logicalIndex) const;
    // Levels of titles of the current columns (1 when no name has "|").
    int LevelCount() const;
    int LevelHeight() const;
    // The visual range [first, last] of the columns that share the title
    // part at `level` with the column, when that part is a shared upper one;
    // {-1, -1} when the column's own title is at that level.
    std::pair<int, int> GroupSpan(int logicalIndex, int level) const;

    // Call after the columns or their titles changed.
    void TitlesChanged();

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // The width the column's own title needs, with room for the sort arrow.
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintCell(QPainter* painter, const QRect& cell, const QString& text,
                   Qt::Alignment alignment, int sortIndicator) const;

    TDBGrid* grid_;
    Qt::KeyboardModifiers releaseModifiers_;
    int levels_ = 1;
};

// The row indicator: a narrow column left of the rows that marks the current
// row with a triangle. Rows all have one fixed height, so painting never asks
// Qt where a row is (which recounts every row after rows came in).
class TGridIndicator : public QHeaderView {
    Q_OBJECT

public:
    explicit TGridIndicator(TDBGrid* grid);
    QSize sizeHint() const override;
    // Keeps a selection of its own that never holds anything (see the .cpp).
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TDBGrid* grid_;
    QItemSelectionModel* ownSelection_ = nullptr;
};

} // namespace tessaly
