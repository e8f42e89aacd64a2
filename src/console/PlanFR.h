#pragma once

#include "console/QueryPlan.h"

#include <QWidget>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly {

// A statement's plan as a tree, on its own page beside the result: each
// step with its relation, condition, estimated rows and cost, and after
// Explain Analyze the measured rows, loops and time, with the share of the
// statement's time a step took by itself drawn as a bar, so the slow steps
// stand out.
class TFRPlan : public QWidget {
    Q_OBJECT

public:
    enum TColumn {
        colNode,
        colRelation,
        colDetail,
        colEstimatedRows,
        colCost,
        colActualRows,
        colLoops,
        colTime,
        colShare,
        colCount
    };
    // The role under which the share column keeps its 0..1 value.
    static constexpr int ShareRole = Qt::UserRole + 1;

    explicit TFRPlan(QWidget* owner = nullptr);

    void ShowPlan(const TQueryPlan& plan);
    void Clear();

    QTreeWidget* TVPlan;
    QLabel* LSummary;

private:
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const TPlanNode& node, bool analyzed);
};

} // namespace tessaly
