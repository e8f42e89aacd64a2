#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace tessaly {

class TDBGrid;

// Paints the cells of a TDBGrid: the background the grid decides (even-row
// colour and the cell-parameters hook), text cut off or ended with "...",
// centred check boxes, and ellipsis buttons, whose clicks it passes on.
class TGridCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TGridCellDelegate(TDBGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Whether the cell shows an edit button now.
    bool ShowsEditButton(const QModelIndex& index) const;

private:
    TDBGrid* grid_;
    QPersistentModelIndex pressed_;
};

} // namespace tessaly
