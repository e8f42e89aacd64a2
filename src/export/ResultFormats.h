#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

namespace tessaly {

class TDataSet;
class TGridExport;
class TResultStorage;

// The names tessaly-cli's --format takes for a result file:
// "text", "csv", "html", "rtf", "xls", "bif" and "xml".
QStringList ResultFormatNames();

// Writes every column of the result, in result order, with a title row and
// every row, in the named format (the XML data packet with its declaration
// for "xml"). Answers false for a name it does not know; write errors throw.
bool WriteResultFormat(const QString& format, TDataSet& dataSet, QIODevice& device);

// The writer of the named format over every column of `storage`, when that
// format writes row by row and so can be written while the rows arrive
// (TGridExport::WritesRowByRow: "text", "csv", "html" and "rtf"); nullptr otherwise.
std::unique_ptr<TGridExport> CreateRowByRowFormat(const QString& format,
                                                  const TResultStorage& storage);

} // namespace tessaly
