#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

namespace tessaly {

class TDataSet;

// The names tessaly-cli's --format takes for a result file:
// "text", "csv", "html", "rtf", "xls", "bif" and "xml".
QStringList ResultFormatNames();

// Writes every column of the result, in result order, with a title row and
// every row, in the named format (the XML data packet with its declaration
// for "xml"). Answers false for a name it does not know; write errors throw.
bool WriteResultFormat(const QString& format, TDataSet& dataSet, QIODevice& device);

} // namespace tessaly
