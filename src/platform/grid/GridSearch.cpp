#include "platform/grid/GridSearch.h"

#include "platform/grid/GridModel.h"

namespace tessaly {

qint64 TGridSearch::FindPrefix(const TGridModel& model, int column, qint64 fromRow,
                               const QString& prefix) {
    const qint64 rows = model.rowCount();
    if (rows == 0 || column < 0 || column >= model.columnCount() || prefix.isEmpty())
        return -1;
    fromRow = qBound<qint64>(0, fromRow, rows - 1);
    for (qint64 i = 0; i < rows; ++i) {
        const qint64 row = (fromRow + i) % rows;
        if (model.CellText(row, column).startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
    return -1;
}

bool TGridSearch::Matches(const QString& cell, const TFindCriteria& criteria) {
    const Qt::CaseSensitivity cs = criteria.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    switch (criteria.Match) {
    case TFindMatch::WholeCell:
        return cell.compare(criteria.Text, cs) == 0;
    case TFindMatch::FromBeginning:
        return cell.startsWith(criteria.Text, cs);
    case TFindMatch::AnyPart:
        break;
    }
    return cell.contains(criteria.Text, cs);
}

TCellPos TGridSearch::FindNext(const TGridModel& model, const TFindCriteria& criteria,
                               TCellPos from) {
    const qint64 rows = model.rowCount();
    const int columns = model.columnCount();
    if (rows == 0 || columns == 0 || criteria.Text.isEmpty() || criteria.Column >= columns)
        return {};
    const int firstCol = criteria.Column < 0 ? 0 : criteria.Column;
    const int lastCol = criteria.Column < 0 ? columns - 1 : criteria.Column;
    const qint64 span = lastCol - firstCol + 1;
    const qint64 cells = rows * span;
    // Cells numbered in reading order over the searched columns.
    qint64 start;
    if (from.Row >= 0 && from.Row < rows && from.Column >= firstCol && from.Column <= lastCol)
        start = from.Row * span + (from.Column - firstCol);
    else
        start = criteria.Forward ? cells - 1 : 0; // the first step lands on the first cell
    const qint64 step = criteria.Forward ? 1 : cells - 1;
    qint64 n = start;
    for (qint64 i = 0; i < cells; ++i) {
        n = (n + step) % cells;
        const qint64 row = n / span;
        const int col = firstCol + static_cast<int>(n % span);
        if (Matches(model.CellText(row, col), criteria))
            return {row, col};
    }
    return {};
}

} // namespace tessaly
