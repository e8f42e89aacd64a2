#include "platform/editor/SQLTokenClass.h"

#include <array>

namespace tessaly {

namespace {

constexpr std::array<const char*, SQLTokenClassCount> AttriNames = {
    "DefaultPackageAttri", "StringAttri",     "FunctionAttri", "SymbolAttri",    "TableNameAttri",
    "VariableAttri",       "KeyAttri",        "PLSQLAttri",    "SpaceAttri",     "SQLPlusAttri",
    "CommentAttri",        "IdentifierAttri", "DataTypeAttri", "ExceptionAttri", "NumberAttri",
};

} // namespace

QString SQLTokenAttriName(int tokenClass) {
    if (tokenClass < 0 || tokenClass >= SQLTokenClassCount)
        return {};
    return QString::fromLatin1(AttriNames[static_cast<std::size_t>(tokenClass)]);
}

int SQLTokenClassOfAttriName(const QString& name) {
    for (int i = 0; i < SQLTokenClassCount; ++i) {
        if (name == QLatin1String(AttriNames[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

} // namespace tessaly
