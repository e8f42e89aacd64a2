#pragma once

#include "import/CsvFormat.h"

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace tessaly {

// Proposes how to read a CSV file from its first bytes:
//   encoding   a byte order mark (UTF-8, UTF-16 LE or BE); else UTF-8 when
//              the bytes are valid UTF-8; else the single-byte code page
//              `fallbackCodePage`
//   delimiter  comma, semicolon, tab or pipe: the one that splits the first
//              records into the same number of fields, the most of them
//   quote      the double quote, or the single quote when only it encloses
//              fields
//   header     when the first record's fields are all present and distinct,
//              none is a number, date or the like, and none comes again in
//              its column below
class TCsvDetect {
public:
    static TCsvFormat Detect(QIODevice& device,
                             const QByteArray& fallbackCodePage = "windows-1252");
    // The same from the file's first bytes.
    static TCsvFormat DetectBytes(QByteArrayView start, bool wholeFile,
                                  const QByteArray& fallbackCodePage = "windows-1252");
    // With the encoding known: delimiter, quote and header from decoded text.
    static void DetectLayout(QByteArrayView utf8, bool wholeFile, TCsvFormat& format);

    // Bytes read for detection and preview.
    static constexpr qint64 kSampleBytes = 64 * 1024;
};

} // namespace tessaly
