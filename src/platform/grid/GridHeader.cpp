#include "platform/grid/GridHeader.h"

#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/vcl/ErrorBox.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

namespace tessaly {

namespace {

// Space above and below a title's text.
constexpr int kTitleMargin = 5;

void PaintFlatCell(QPainter* painter, const QRect& cell, const QPalette& palette) {
    painter->fillRect(cell, palette.button());
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(cell.topRight(), cell.bottomRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
}

} // namespace

TGridHeader::TGridHeader(TDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
    setMinimumSectionSize(8);
    connect(this, &QHeaderView::sectionClicked, this, [this](int logicalIndex) {
        Guarded([&] { grid_->TitleClick(logicalIndex, releaseModifiers_); });
    });
}

QStringList TGridHeader::TitleParts(int logicalIndex) const {
    const QString name = grid_->ColumnTitle(logicalIndex);
    if (!grid_->UseMultiTitle())
        return {name};
    return name.split(u'|');
}

int TGridHeader::LevelCount() const {
    return levels_;
}

int TGridHeader::LevelHeight() const {
    return fontMetrics().height() + 2 * kTitleMargin;
}

std::pair<int, int> TGridHeader::GroupSpan(int column, int level) const {
    const QStringList parts = TitleParts(column);
    if (level >= parts.size() - 1)
        return {-1, -1};
    const QStringList path = parts.mid(0, level + 1);
    auto shares = [&](int visual) {
        const int logical = logicalIndex(visual);
        if (logical < 0 || isSectionHidden(logical))
            return false;
        const QStringList other = TitleParts(logical);
        return other.size() > level + 1 && other.mid(0, level + 1) == path;
    };
    const int visual = visualIndex(column);
    int first = visual;
    int last = visual;
    while (first > 0 && shares(first - 1))
        --first;
    while (last + 1 < count() && shares(last + 1))
        ++last;
    return {first, last};
}

void TGridHeader::TitlesChanged() {
    levels_ = 1;
    for (int i = 0; i < grid_->ColumnCount(); ++i)
        levels_ = qMax(levels_, static_cast<int>(TitleParts(i).size()));
    updateGeometry();
    viewport()->update();
}

QSize TGridHeader::sizeHint() const {
    // Only the height matters: the grid sets every column's width itself.
    return {width(), LevelCount() * LevelHeight()};
}

void TGridHeader::PaintCell(QPainter* painter, const QRect& cell, const QString& text,
                            Qt::Alignment alignment, int sortIndicator) const {
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = cell;
    opt.text = text;
    opt.textAlignment = alignment;
    opt.sortIndicator = static_cast<QStyleOptionHeader::SortIndicator>(sortIndicator);
    opt.position = QStyleOptionHeader::Middle;
    if (!grid_->Flat()) {
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        return;
    }
    PaintFlatCell(painter, cell, palette());
    QRect textRect = cell.adjusted(3, 0, -3, 0);
    if (sortIndicator != QStyleOptionHeader::None) {
        // A small triangle at the right, pointing the way the values grow.
        const int size = 6;
        const QRect arrow(cell.right() - size - 4, cell.center().y() - size / 2, size, size);
        QPainterPath path;
        if (sortIndicator == QStyleOptionHeader::SortDown) { // ascending
            path.moveTo(arrow.left(), arrow.bottom());
            path.lineTo(arrow.right(), arrow.bottom());
            path.lineTo(arrow.center().x(), arrow.top());
        } else {
            path.moveTo(arrow.left(), arrow.top());
            path.lineTo(arrow.right(), arrow.top());
            path.lineTo(arrow.center().x(), arrow.bottom());
        }
        path.closeSubpath();
        painter->fillPath(path, palette().color(QPalette::ButtonText));
        textRect.setRight(arrow.left() - 2);
    }
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->drawText(textRect, static_cast<int>(alignment),
                      fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

void TGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid() || logicalIndex < 0 || logicalIndex >= grid_->ColumnCount())
        return;
    const TGridColumn& column = grid_->Column(logicalIndex);
    const QStringList parts = TitleParts(logicalIndex);
    const int levels = LevelCount();
    const int levelHeight = levels > 1 ? LevelHeight() : rect.height();
    painter->save();
    painter->setClipRect(rect);
    for (int level = 0; level < parts.size(); ++level) {
        const int top = rect.top() + level * levelHeight;
        const auto [first, last] = GroupSpan(logicalIndex, level);
        if (first >= 0) {
            // A shared upper title: each column paints its slice of the whole
            // cell, so the text stays centred over all of them.
            const int left = sectionViewportPosition(this->logicalIndex(first));
            const int right = sectionViewportPosition(this->logicalIndex(last)) +
                              sectionSize(this->logicalIndex(last));
            PaintCell(painter, QRect(left, top, right - left, levelHeight), parts[level],
                      Qt::AlignCenter, QStyleOptionHeader::None);
            continue;
        }
        // The column's own title takes the rest of the height.
        int indicator = QStyleOptionHeader::None;
        if (column.SortMarker == TSortMarker::Ascending)
            indicator = QStyleOptionHeader::SortDown;
        else if (column.SortMarker == TSortMarker::Descending)
            indicator = QStyleOptionHeader::SortUp;
        PaintCell(painter, QRect(rect.left(), top, rect.width(), rect.bottom() - top + 1),
                  parts[level], column.TitleAlignment, indicator);
        break;
    }
    painter->restore();
}

QSize TGridHeader::sectionSizeFromContents(int logicalIndex) const {
    const QStringList parts = TitleParts(logicalIndex);
    const QString own = parts.isEmpty() ? QString() : parts.last();
    // Text margins and the arrow of a marked column (see PaintCell).
    constexpr int kArrowRoom = 6 + 4 + 2;
    return {fontMetrics().horizontalAdvance(own) + 2 * 3 + kArrowRoom + 4,
            LevelCount() * LevelHeight()};
}

void TGridHeader::mousePressEvent(QMouseEvent* event) {
    // A title click makes the grid the focus, so that releasing Ctrl reaches it.
    grid_->setFocus(Qt::MouseFocusReason);
    QHeaderView::mousePressEvent(event);
}

void TGridHeader::mouseReleaseEvent(QMouseEvent* event) {
    // sectionClicked (a click, not the end of a resize) comes from inside.
    releaseModifiers_ = event->modifiers();
    QHeaderView::mouseReleaseEvent(event);
}

TGridIndicator::TGridIndicator(TDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
    setMinimumSectionSize(4);
}

void TGridIndicator::setSelectionModel(QItemSelectionModel* selectionModel) {
    // A header that shares the grid's selection keeps two bits for every row
    // to remember which rows it shows as selected, as soon as a cell is:
    // memory that grows with the rows. The indicator shows the current row
    // only (the grid repaints it when that changes), so it gets a selection
    // of its own that stays empty.
    Q_UNUSED(selectionModel);
    if (!model())
        return;
    if (!ownSelection_ || ownSelection_->model() != model()) {
        delete ownSelection_;
        ownSelection_ = new QItemSelectionModel(model(), this);
    }
    QHeaderView::setSelectionModel(ownSelection_);
}

void TGridIndicator::paintEvent(QPaintEvent* event) {
    // QHeaderView finds the rows to paint through positions it recounts over
    // every row after rows came in: tens of milliseconds for ten million.
    // Rows here all have the one height TDBGrid gives them and are never
    // hidden or moved, so the rows in sight follow from the offset.
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qint64 size = qMax(1, defaultSectionSize());
    const qint64 top = offset();
    const qint64 rows = count();
    qint64 end = -top; // where the rows end on screen
    if (rows > 0) {
        const qint64 first = qBound<qint64>(0, (top + area.top()) / size, rows - 1);
        const qint64 last = qBound<qint64>(0, (top + area.bottom()) / size, rows - 1);
        for (qint64 row = first; row <= last; ++row) {
            painter.save();
            paintSection(&painter,
                         QRect(0, static_cast<int>(row * size - top), viewport()->width(),
                               static_cast<int>(size)),
                         static_cast<int>(row));
            painter.restore();
        }
        end = rows * size - top;
    }
    if (end <= area.bottom()) {
        QStyleOption opt;
        opt.initFrom(this);
        opt.state &= ~QStyle::State_Horizontal;
        const int from = static_cast<int>(qMax<qint64>(end, area.top()));
        opt.rect = QRect(0, from, viewport()->width(), area.bottom() - from + 1);
        style()->drawControl(QStyle::CE_HeaderEmptyArea, &opt, &painter, this);
    }
}

QSize TGridIndicator::sizeHint() const {
    return {12, height()};
}

void TGridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (grid_->Flat()) {
        PaintFlatCell(painter, rect, palette());
    } else {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    }
    if (grid_->currentIndex().isValid() && grid_->currentIndex().row() == logicalIndex) {
        const int size = qMin(rect.width(), rect.height()) / 2;
        const QPoint c = rect.center();
        QPainterPath path;
        path.moveTo(c.x() - size / 2, c.y() - size / 2);
        path.lineTo(c.x() + size / 2, c.y());
        path.lineTo(c.x() - size / 2, c.y() + size / 2);
        path.closeSubpath();
        painter->fillPath(path, palette().color(QPalette::ButtonText));
    }
}

} // namespace tessaly
