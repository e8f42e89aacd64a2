#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace tessaly {

class TDBGrid;

// Paints the cells of a TDBGrid: the background the grid decides (even-row
// colour and the cell-parameters hook), text that does not fit ended with
// "…" (numbers begin with it, so that their last digits show and no digit
// is lost without a sign), centred check boxes, and ellipsis buttons, whose
// clicks it passes on. A cell that does not show its whole value has it in
// its tooltip.
class TGridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TGridCellDelegate(TDBGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The text the cell shows in `option` (the view's options, the cell's rect).
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // Whether the cell shows an edit button now.
    bool ShowsEditButton(const QModelIndex& index) const;

private:
    // The options the cell is painted with: font and background from the
    // grid, the edit button's place (`button`) taken off, text fitted.
    QStyleOptionViewItem LayOut(const QStyleOptionViewItem& option, const QModelIndex& index,
                                QRect* button) const;

    TDBGrid* grid_;
    QPersistentModelIndex pressed_;
};

} // namespace tessaly
