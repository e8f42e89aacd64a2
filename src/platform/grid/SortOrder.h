#pragma once

namespace tessaly {

// The marker a column title shows for the ordering of the rows.
enum class TSortMarker { None, Ascending, Descending };

// One column of an ordering: its ordinal in the result (from 1) and the direction.
struct TSortColumn {
    int FieldNo = 0;
    bool Descending = false;

    bool operator==(const TSortColumn&) const = default;
};

} // namespace tessaly
