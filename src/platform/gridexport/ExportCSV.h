#pragma once

#include "platform/gridexport/ExportGrid.h"

#include <QByteArray>

#include <vector>

namespace tessaly {

// Comma-separated values as RFC 4180 has them: a field holding a comma, a
// double quote, CR or LF is put in double quotes, a double quote inside is
// doubled; records end in CR LF; UTF-8 without a byte order mark. A null
// is an empty field.
class TGridExportCSV : public TGridExport {
public:
    using TGridExport::TGridExport;

    // Appends one field, quoted when it needs to be.
    static void AppendField(QByteArray& line, QByteArrayView utf8);
    // The same straight into the stream.
    static void WriteField(TWriteStream& stream, QByteArrayView utf8);
    // Whether a field holds a comma, a double quote, CR or LF.
    static bool NeedsQuotes(QByteArrayView utf8);

    bool WritesRowByRow() const override { return true; }

protected:
    void WriteTitles(TWriteStream& stream) override;
    void PrepareRows() override;
    void WriteRow(TWriteStream& stream, qint64 row) override;

private:
    QByteArray line_;
    TCellBuffer cell_;
    // Per column: whether its cells can hold a character that needs quotes.
    // Numbers, dates, times and booleans are written without any.
    std::vector<bool> mayNeedQuotes_;
};

} // namespace tessaly
