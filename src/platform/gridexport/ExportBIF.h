#pragma once

#include "platform/data/ResultStorage.h"
#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

class QIODevice;

namespace tessaly {

// BIF, the program's binary interchange format (layout in docs/bif.md): a
// header with magic and version, one descriptor per column (title, type,
// size, required flag, precision, scale), then each row as a null bitmap and
// its non-null values in their stored form, and an end mark with the row
// count. Values go out exactly as the result holds them.
class TGridExportBIF : public TGridExport {
public:
    using TGridExport::TGridExport;

    static constexpr char kMagic[8] = {'T', 'B', 'I', 'F', '\r', '\n', '\x1A', '\n'};
    static constexpr quint16 kVersion = 1;

protected:
    void WriteTitles(TWriteStream& stream) override;
    void WriteRow(TWriteStream& stream, qint64 row) override;
    void WriteEpilogue(TWriteStream& stream) override;

private:
    QByteArray nulls_;
    qint64 rows_ = 0;
};

// Reads a BIF file back into a result storage, column descriptors and rows,
// every value exactly as it was written. Throws with a message naming what
// is wrong: not a BIF file, a version it does not know, a cut-off file.
class TBIFReader {
public:
    static TResultStorage Read(QIODevice& device);
    static TResultStorage ReadFile(const QString& fileName);
};

} // namespace tessaly
