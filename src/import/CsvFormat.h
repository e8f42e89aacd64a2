#pragma once

#include <QByteArray>

namespace tessaly {

// How a CSV file is to be read. Detection (CsvDetect.h) proposes one; the
// user may change each part.
struct TCsvFormat {
    // "UTF-8", "UTF-16LE", "UTF-16BE", or a single-byte code page such as
    // "windows-1252" or "ISO-8859-1". A byte order mark that fits the
    // encoding is skipped.
    QByteArray Encoding = "UTF-8";
    char Delimiter = ',';
    char Quote = '"';
    // The first record names the columns.
    bool Header = true;
};

} // namespace tessaly
