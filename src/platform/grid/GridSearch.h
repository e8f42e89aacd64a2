#pragma once

#include <QString>

namespace tessaly {

class TGridModel;

// How the find dialog matches a cell's text.
enum class TFindMatch { AnyPart, WholeCell, FromBeginning };

struct TFindCriteria {
    QString Text;
    // -1 looks in every column, otherwise in this one.
    int Column = -1;
    TFindMatch Match = TFindMatch::AnyPart;
    bool MatchCase = false;
    bool Forward = true;
};

struct TCellPos {
    qint64 Row = -1;
    int Column = -1;
    bool Found() const { return Row >= 0; }
    bool operator==(const TCellPos&) const = default;
};

// Searching the cells of a grid's model by their text, as the grid shows it.
// Only the searched cells are read; nothing is indexed.
class TGridSearch {
public:
    // The first row from `fromRow` on (wrapping round to the top once) whose
    // cell in `column` starts with `prefix`, ignoring case; -1 when none.
    // With `rowsToScan` >= 0 only that many rows are looked at: typing one
    // more letter only has to go on from the last match, as the rows
    // before it did not match the shorter text either. Text and whole
    // numbers are compared in the result storage, without a string per cell.
    static qint64 FindPrefix(const TGridModel& model, int column, qint64 fromRow,
                             const QString& prefix, qint64 rowsToScan = -1);
    // The next cell after `from` (or from the first/last cell when `from` is
    // not found) that matches, in reading order or against it, wrapping round
    // once; not found when none matches.
    static TCellPos FindNext(const TGridModel& model, const TFindCriteria& criteria, TCellPos from);
    static bool Matches(const QString& cell, const TFindCriteria& criteria);
};

} // namespace tessaly
