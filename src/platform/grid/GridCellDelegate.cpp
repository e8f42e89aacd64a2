#include "platform/grid/GridCellDelegate.h"

#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace tessaly {

TGridCellDelegate::TGridCellDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

bool TGridCellDelegate::ShowsEditButton(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= grid_->ColumnCount())
        return false;
    const TGridColumn& column = grid_->Column(index.column());
    if (column.ButtonStyle != TEditButtonStyle::Ellipsis)
        return false;
    return column.AlwaysShowEditButton || grid_->currentIndex() == index;
}

QStyleOptionViewItem TGridCellDelegate::LayOut(const QStyleOptionViewItem& option,
                                               const QModelIndex& index, QRect* button) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    QFont font = opt.font;
    const QColor background = grid_->CellBackground(index.row(), index.column(), selected, &font);
    opt.font = font;
    opt.fontMetrics = QFontMetrics(font);
    if (!selected)
        opt.backgroundBrush = background;

    if (ShowsEditButton(index)) {
        *button = TDBGrid::EditButtonRect(opt.rect);
        opt.rect.setRight(button->left() - 1);
    }

    // Text is fitted here rather than left to the style, so that what is
    // painted and what ShownText says are the same. The style cuts it the
    // same way should it still not fit.
    const bool numeric = TGridModel::IsNumeric(grid_->GridModel()->FieldType(index.column()));
    opt.textElideMode = numeric ? Qt::ElideLeft : Qt::ElideRight;
    if (!opt.text.isEmpty()) {
        const QWidget* widget = opt.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const int width = textRect.width() - 2 * margin;
        if (QFontMetricsF(opt.font).horizontalAdvance(opt.text) > width)
            opt.text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, qMax(width, 0));
    }
    return opt;
}

QString TGridCellDelegate::ShownText(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QRect button;
    return LayOut(option, index, &button).text;
}

bool TGridCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid() &&
        !index.data(Qt::CheckStateRole).isValid()) {
        const QString whole = grid_->GridModel()->WholeText(index.row(), index.column());
        if (ShownText(option, index) != whole) {
            QToolTip::showText(event->globalPos(), whole, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TGridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QRect button;
    QStyleOptionViewItem opt = LayOut(option, index, &button);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        // Centred, and without the item's own check indicator: it cannot be changed.
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        QStyleOptionViewItem box = opt;
        const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget);
        box.rect = QRect(0, 0, size, size);
        box.rect.moveCenter(opt.rect.center());
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
        switch (check.value<Qt::CheckState>()) {
        case Qt::Checked:
            box.state |= QStyle::State_On;
            break;
        case Qt::PartiallyChecked:
            box.state |= QStyle::State_NoChange;
            break;
        case Qt::Unchecked:
            box.state |= QStyle::State_Off;
            break;
        }
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    } else {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

    if (button.isValid()) {
        QStyleOptionButton btn;
        btn.initFrom(widget ? widget : grid_);
        btn.rect = button;
        btn.text = QStringLiteral("...");
        btn.state |= QStyle::State_Enabled | QStyle::State_Raised;
        if (grid_->Flat())
            btn.features |= QStyleOptionButton::Flat;
        style->drawControl(QStyle::CE_PushButton, &btn, painter, widget);
    }
}

bool TGridCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool buttonColumn =
        index.column() < grid_->ColumnCount() &&
        grid_->Column(index.column()).ButtonStyle == TEditButtonStyle::Ellipsis;
    const bool onButton =
        mouse->button() == Qt::LeftButton && buttonColumn &&
        (ShowsEditButton(index) || event->type() != QEvent::MouseButtonPress) &&
        TDBGrid::EditButtonRect(option.rect).contains(mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        pressed_ = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
        return onButton;
    }
    // A click is a press and a release on the same button.
    if (onButton && pressed_ == index) {
        pressed_ = QPersistentModelIndex();
        grid_->EditButtonClicked(index);
        return true;
    }
    pressed_ = QPersistentModelIndex();
    return false;
}

} // namespace tessaly
