// CSV files come from anywhere. The first byte picks how to read the rest
// (encoding, delimiter, quote); the reader either gives records or says on
// which line the file is broken, its fields are always valid UTF-8 and its
// lines never go back. Then the same bytes, split into fields at 0x1F and
// 0x1E, are written as the CSV export writes them and must read back into
// the very same fields.
#include "FuzzSupport.h"

#include "import/ColumnGuess.h"
#include "import/CsvDetect.h"
#include "import/CsvReader.h"
#include "import/ImportError.h"
#include "import/TextDecoder.h"
#include "platform/gridexport/ExportCSV.h"
#include "platform/vcl/Exception.h"

#include <QBuffer>
#include <QList>

using namespace tessaly;

namespace {

const char* const kEncodings[] = {"UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252", "ISO-8859-1"};
const char kDelimiters[] = {',', ';', '\t', '|'};
const char kQuotes[] = {'"', '\''};

void ReadEverything(const QByteArray& bytes, const TCsvFormat& format) {
    QByteArray data = bytes;
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    qint64 lastLine = 0;
    try {
        TCsvReader reader(device, format);
        while (reader.Next()) {
            if (reader.Line() < lastLine)
                fuzz::Fail("lines went back");
            lastLine = reader.Line();
            for (int i = 0; i < reader.FieldCount(); ++i) {
                const QByteArrayView field = reader.Field(i);
                if (TTextDecoder::ValidUtf8Prefix(field) != field.size())
                    fuzz::Fail("a field is not UTF-8");
                TColumnGuess guess;
                guess.Add(field);
                QByteArray buffer;
                QByteArrayView out;
                (void)importvalues::Canonical(field, guess.Kind(), guess.DateOrder(), buffer, out);
            }
        }
    } catch (const EImportError& e) {
        if (e.Line() < lastLine)
            fuzz::Fail("the error's line is before a record read", e.Message());
    } catch (const Exception&) {
    }
}

void RoundTrip(const QByteArray& bytes) {
    if (TTextDecoder::ValidUtf8Prefix(bytes) != bytes.size())
        return;
    QList<QList<QByteArray>> records;
    for (const QByteArray& line : bytes.split('\x1e')) {
        QList<QByteArray> fields = line.split('\x1f');
        // The writer puts a lone empty field in quotes; readers skip empty
        // lines.
        if (fields.size() == 1 && fields[0].isEmpty())
            continue;
        records.append(fields);
    }
    QByteArray csv;
    for (const QList<QByteArray>& fields : records) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                csv.append(',');
            TGridExportCSV::AppendField(csv, fields[i]);
        }
        csv.append("\r\n");
    }
    QBuffer device(&csv);
    device.open(QIODevice::ReadOnly);
    TCsvReader reader(device, TCsvFormat());
    for (const QList<QByteArray>& fields : records) {
        if (!reader.Next() || reader.FieldCount() != fields.size())
            fuzz::Fail("a written record did not come back", QString::fromUtf8(csv));
        for (int i = 0; i < reader.FieldCount(); ++i)
            if (reader.Field(i) != fields[i])
                fuzz::Fail("a written field came back changed", QString::fromUtf8(csv));
    }
    if (reader.Next())
        fuzz::Fail("more records came back than were written", QString::fromUtf8(csv));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    const QByteArray bytes = fuzz::Bytes(data + 1, size - 1);
    TCsvFormat format;
    format.Encoding = kEncodings[pick % 5];
    format.Delimiter = kDelimiters[(pick / 5) % 4];
    format.Quote = kQuotes[(pick / 20) % 2];
    ReadEverything(bytes, format);
    try {
        ReadEverything(bytes, TCsvDetect::DetectBytes(bytes, true));
    } catch (const Exception&) {
    }
    RoundTrip(bytes);
    return 0;
}
