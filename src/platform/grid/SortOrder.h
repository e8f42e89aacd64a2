#pragma once

#include <QList>
#include <QString>

namespace tessaly {

// The marker a column title shows for the ordering of the rows.
enum class TSortMarker { None, Ascending, Descending };

// One column of an ordering: its ordinal in the result (from 1) and the direction.
struct TSortColumn {
    int FieldNo = 0;
    bool Descending = false;

    bool operator==(const TSortColumn&) const = default;
};

// The ORDER BY clause for the columns in the given order:
// "ORDER BY 3 DESC, 1". Empty for an empty list.
QString OrderByClause(const QList<TSortColumn>& columns);

// The statement text ordered by `columns`: the first line whose first eight
// characters are "ORDER BY" (in any case) is replaced by the clause, or the
// clause becomes a new line after the statement, before the semicolons, blanks
// and comments that end the text. Every other line and every line break stays
// as it was. Without columns the ORDER BY line is dropped (a bare "ORDER BY"
// would never run) and a text without one is returned unchanged.
QString ApplyOrderBy(const QString& sql, const QList<TSortColumn>& columns);

} // namespace tessaly
