#pragma once

#include "platform/grid/SortOrder.h"

#include <QString>
#include <Qt>

namespace tessaly {

enum class TEditButtonStyle { None, Ellipsis };

// What a grid column shows besides its cells: the title's look and the
// column's edit button and check boxes. A grid makes one column per field of
// its data set each time the data set opens, in field order.
struct TGridColumn {
    QString FieldName;
    int FieldIndex = -1;
    Qt::Alignment TitleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The title can be clicked (to sort by the column).
    bool TitleButton = false;
    TSortMarker SortMarker = TSortMarker::None;
    TEditButtonStyle ButtonStyle = TEditButtonStyle::None;
    // The edit button in every row, not only in the current cell.
    bool AlwaysShowEditButton = false;
    // Text that does not fit ends with "…". Every cell of the grid does
    // this (numbers start with it instead); the flag says the column asked.
    bool EndEllipsis = false;
    // Boolean values drawn as check boxes.
    bool Checkboxes = false;
};

} // namespace tessaly
