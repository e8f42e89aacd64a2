#pragma once

#include "platform/vcl/Exception.h"

#include <QString>

namespace tessaly {

// A file that cannot be imported as it stands, with the place in it: the
// file's line (1-based, 0 when the engine could not tell) and the field's
// column (1-based, 0 when the whole record is meant). Its message names both, so that it reads on
// its own.
class EImportError : public Exception {
public:
    EImportError(qint64 line, int column, const QString& reason);

    qint64 Line() const { return line_; }
    int Column() const { return column_; }
    const QString& Reason() const { return reason_; }

private:
    qint64 line_;
    int column_;
    QString reason_;
};

// The user stopped the import; everything it wrote was rolled back.
class EImportCancelled : public Exception {
public:
    EImportCancelled();
};

} // namespace tessaly
