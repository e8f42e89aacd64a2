#pragma once

#include <QString>

namespace tessaly {

// The fifteen token classes of the SQL highlighter. The number of a class is
// also its style number in the editor, and the order is the one in which the
// editor settings keep their attribute sets.
enum TSQLTokenClass : int {
    tcDefaultPackage = 0,
    tcString,
    tcFunction,
    tcSymbol,
    tcTableName,
    tcVariable,
    tcKey,
    tcPLSQL,
    tcSpace,
    tcSQLPlus,
    tcComment,
    tcIdentifier,
    tcDataType,
    tcException,
    tcNumber,
};

inline constexpr int SQLTokenClassCount = 15;

// "DefaultPackageAttri" ... "NumberAttri": the name of the highlighter
// attribute that draws the class; empty text for a number out of range.
QString SQLTokenAttriName(int tokenClass);
// The class whose attribute carries `name` (exact spelling), or -1.
int SQLTokenClassOfAttriName(const QString& name);

} // namespace tessaly
