#include "import/ImportError.h"

namespace tessaly {

namespace {

QString PlaceText(qint64 line, int column, const QString& reason) {
    if (line <= 0)
        return reason;
    if (column > 0)
        return QStringLiteral("Line %1, column %2: %3").arg(line).arg(column).arg(reason);
    return QStringLiteral("Line %1: %2").arg(line).arg(reason);
}

} // namespace

EImportError::EImportError(qint64 line, int column, const QString& reason)
    : Exception(PlaceText(line, column, reason)), line_(line), column_(column), reason_(reason) {}

EImportCancelled::EImportCancelled()
    : Exception(QStringLiteral("The import was cancelled; the table is as before")) {}

} // namespace tessaly
