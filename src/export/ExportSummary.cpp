#include "export/ExportSummary.h"

#include <QFileInfo>
#include <QLocale>

namespace tessaly {

namespace {

QString SizeText(qint64 bytes) {
    const QLocale c = QLocale::c();
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(c.toString(value, 'f', 1), QLatin1String(units[unit]));
}

QString TimeText(qint64 milliseconds) {
    if (milliseconds < 1000)
        return QStringLiteral("%1 ms").arg(milliseconds);
    return QStringLiteral("%1 s").arg(QLocale::c().toString(milliseconds / 1000.0, 'f', 2));
}

} // namespace

TExportSummary SummaryOfWritten(const QString& fileName, qint64 rows, qint64 milliseconds) {
    const QFileInfo written(fileName);
    TExportSummary summary;
    summary.FileName = written.absoluteFilePath();
    summary.Rows = rows;
    summary.Bytes = written.isFile() ? written.size() : -1;
    summary.Milliseconds = milliseconds;
    return summary;
}

QString ExportDoneText(const TExportSummary& summary) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions); // with group separators
    const QString rows = summary.Rows == 1
                             ? QStringLiteral("1 row")
                             : QStringLiteral("%1 rows").arg(c.toString(summary.Rows));
    const QString size =
        summary.Bytes < 0 ? QString() : QStringLiteral(" (%1)").arg(SizeText(summary.Bytes));
    return QStringLiteral("Exported %1 to \"%2\"%3 in %4")
        .arg(rows, summary.FileName, size, TimeText(summary.Milliseconds));
}

} // namespace tessaly
