#include "platform/grid/GridSearch.h"

#include "platform/data/DataSet.h"
#include "platform/data/ResultStorage.h"
#include "platform/grid/GridModel.h"

#include <algorithm>
#include <charconv>

namespace tessaly {

namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// What the user typed, ready to be compared with a cell as the grid shows
// it (line breaks and tabs as blanks, case ignored).
class TPrefixMatcher {
public:
    TPrefixMatcher(const TGridModel& model, int column, const QString& prefix)
        : model_(model), storage_(model.DataSet()->Storage()), column_(column),
          kind_(storage_.Kind(column)), prefix_(prefix) {
        ascii_ =
            std::all_of(prefix.begin(), prefix.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii_) {
            lower_ = prefix.toLatin1();
            for (char& c : lower_)
                c = AsciiLower(c);
        }
    }

    // `row` is a model row: the one the grid shows there.
    bool Matches(qint64 row) const {
        if (ascii_ && kind_ == TStorageKind::Text)
            return TextMatches(row);
        if (ascii_ && kind_ == TStorageKind::Int64)
            return NumberMatches(row);
        return Slow(row);
    }

private:
    bool Slow(qint64 row) const {
        return model_.CellText(row, column_).startsWith(prefix_, Qt::CaseInsensitive);
    }

    bool TextMatches(qint64 modelRow) const {
        const qint64 row = model_.StorageRow(modelRow);
        if (storage_.IsNull(row, column_))
            return false;
        const QByteArrayView cell = storage_.Bytes(row, column_);
        // Every character takes at least one byte, and case folding maps
        // one character to one.
        if (cell.size() < lower_.size())
            return false;
        for (qsizetype i = 0; i < lower_.size(); ++i) {
            char c = cell[i];
            if (static_cast<unsigned char>(c) >= 0x80)
                return Slow(modelRow); // a letter that may fold to ASCII (the Kelvin sign)
            if (c == '\r' || c == '\n' || c == '\t')
                c = ' ';
            if (AsciiLower(c) != lower_[i])
                return false;
        }
        return true;
    }

    bool NumberMatches(qint64 modelRow) const {
        const qint64 row = model_.StorageRow(modelRow);
        if (storage_.IsNull(row, column_))
            return false;
        char digits[24];
        const auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, storage_.Int(row, column_));
        if (error != std::errc())
            return Slow(modelRow);
        return end - digits >= lower_.size() && std::equal(lower_.begin(), lower_.end(), digits);
    }

    const TGridModel& model_;
    const TResultStorage& storage_;
    int column_;
    TStorageKind kind_;
    QString prefix_;
    bool ascii_ = false;
    QByteArray lower_;
};

} // namespace

qint64 TGridSearch::FindPrefix(const TGridModel& model, int column, qint64 fromRow,
                               const QString& prefix, qint64 rowsToScan) {
    const qint64 rows = model.rowCount();
    if (rows == 0 || column < 0 || column >= model.columnCount() || prefix.isEmpty())
        return -1;
    // Past the last row the round starts at the top.
    fromRow = fromRow < 0 ? 0 : fromRow % rows;
    const TPrefixMatcher matcher(model, column, prefix);
    const qint64 count = rowsToScan < 0 ? rows : qMin(rowsToScan, rows);
    for (qint64 i = 0; i < count; ++i) {
        qint64 row = fromRow + i;
        if (row >= rows)
            row -= rows;
        if (matcher.Matches(row))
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
