#pragma once

#include <QString>
#include <QtGlobal>

namespace tessaly {

// What a finished export wrote, for the line that tells the user it is done.
struct TExportSummary {
    QString FileName; // as written, made absolute
    qint64 Rows = 0;
    qint64 Bytes = -1; // -1 when the target is no regular file (a device, a pipe)
    qint64 Milliseconds = 0;
};

// The summary of `rows` written to `fileName` in `milliseconds`, with the
// file's absolute name and size as they are now.
TExportSummary SummaryOfWritten(const QString& fileName, qint64 rows, qint64 milliseconds);

// `Exported 1,234 rows to "/home/me/out.csv" (56.7 KB) in 0.42 s`: one line,
// no box to dismiss. Sizes count in units of 1024 bytes; a target that is no
// regular file gets no size.
QString ExportDoneText(const TExportSummary& summary);

} // namespace tessaly
