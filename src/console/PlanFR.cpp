#include "console/PlanFR.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// Draws the share of the time as a bar behind its percentage, red as it
// grows, so the costly steps catch the eye in a long plan.
class TShareDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant value = index.data(TFRPlan::ShareRole);
        if (value.isValid()) {
            const double share = value.toDouble();
            QRectF bar = QRectF(option.rect).adjusted(2, 3, -2, -3);
            bar.setWidth(bar.width() * share);
            const int red = 120 + static_cast<int>(135 * share);
            painter->fillRect(bar, QColor(red, 200 - static_cast<int>(150 * share), 80, 170));
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

QString Number(double value, int decimals = 0) {
    return value < 0 ? QString() : QLocale().toString(value, 'f', decimals);
}

} // namespace

TFRPlan::TFRPlan(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("FRPlan"));
    TVPlan = new QTreeWidget(this);
    TVPlan->setObjectName(QStringLiteral("TVPlan"));
    TVPlan->setColumnCount(colCount);
    TVPlan->setHeaderLabels(
        {QStringLiteral("Step"), QStringLiteral("Relation"), QStringLiteral("Condition"),
         QStringLiteral("Est. rows"), QStringLiteral("Cost"), QStringLiteral("Rows"),
         QStringLiteral("Loops"), QStringLiteral("Time (ms)"), QStringLiteral("Share of time")});
    TVPlan->setItemDelegateForColumn(colShare, new TShareDelegate(TVPlan));
    TVPlan->setUniformRowHeights(true);
    TVPlan->header()->setStretchLastSection(false);
    LSummary = new QLabel(this);
    LSummary->setObjectName(QStringLiteral("LSummary"));
    LSummary->setContentsMargins(4, 2, 4, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TVPlan, 1);
    layout->addWidget(LSummary);
}

void TFRPlan::Clear() {
    TVPlan->clear();
    LSummary->clear();
}

QTreeWidgetItem* TFRPlan::AddNode(QTreeWidgetItem* parent, const TPlanNode& node, bool analyzed) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TVPlan);
    item->setText(colNode, node.NodeType);
    item->setText(colRelation, node.Relation);
    item->setText(colDetail, node.Detail);
    item->setToolTip(colDetail, node.Detail);
    item->setText(colEstimatedRows, Number(node.EstimatedRows));
    if (node.TotalCost >= 0)
        item->setText(colCost, Number(node.StartupCost, 2) + QStringLiteral(" .. ") +
                                   Number(node.TotalCost, 2));
    if (analyzed) {
        item->setText(colActualRows, Number(node.ActualRows));
        item->setText(colLoops, Number(node.Loops));
        item->setText(colTime, Number(node.ActualTime, 3));
        if (node.Share >= 0) {
            item->setData(colShare, ShareRole, node.Share);
            item->setText(colShare, QStringLiteral("%1 %").arg(Number(node.Share * 100, 1)));
        }
    }
    for (int column : {colEstimatedRows, colCost, colActualRows, colLoops, colTime, colShare})
        item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    for (const TPlanNode& child : node.Children)
        AddNode(item, child, analyzed);
    return item;
}

void TFRPlan::ShowPlan(const TQueryPlan& plan) {
    Clear();
    for (const TPlanNode& root : plan.Roots)
        AddNode(nullptr, root, plan.Analyzed);
    TVPlan->expandAll();
    for (int column = 0; column < colCount; ++column)
        TVPlan->resizeColumnToContents(column);
    TVPlan->setColumnWidth(colShare, qMax(TVPlan->columnWidth(colShare), 140));
    for (int column : {colActualRows, colLoops, colTime, colShare})
        TVPlan->setColumnHidden(column, !plan.Analyzed);
    QStringList summary;
    if (plan.PlanningTime >= 0)
        summary << QStringLiteral("Planning %1 ms").arg(Number(plan.PlanningTime, 3));
    if (plan.ExecutionTime >= 0)
        summary << QStringLiteral("Execution %1 ms").arg(Number(plan.ExecutionTime, 3));
    if (plan.Analyzed)
        summary << QStringLiteral("the statement was carried out and rolled back");
    LSummary->setText(summary.join(QStringLiteral("; ")));
}

} // namespace tessaly
