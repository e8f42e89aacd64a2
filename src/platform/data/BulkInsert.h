#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>

namespace tessaly {

// What a column of a bulk load holds, so that an engine can bind or send
// the values in its own best form.
enum class TBulkKind : std::uint8_t {
    Text,
    Integer,   // "-123"
    Decimal,   // "-12.50", exact
    Real,      // "1.5e-07"
    Boolean,   // "1" or "0"
    Date,      // "YYYY-MM-DD"
    Time,      // "HH:MM:SS[.ffffff]"
    Timestamp, // "YYYY-MM-DD HH:MM:SS[.ffffff]"
};

struct TBulkColumn {
    // As it goes into SQL, quoted by the provider's QuoteIdentifier.
    QString QuotedName;
    TBulkKind Kind = TBulkKind::Text;
    // The longest value in bytes (UTF-8), for engines that bind buffers.
    qsizetype MaxBytes = 0;
};

// Rows going into one table's columns, by the engine's fastest means, inside
// the transaction the caller began. Values are UTF-8 text in the forms
// TBulkKind shows; a null view (QByteArrayView{}) is NULL, an empty one an
// empty text. Errors throw tessaly::Exception with the engine's text.
class TBulkInsert {
public:
    virtual ~TBulkInsert() = default;
    // One row, a value for every column.
    virtual void AddRow(const QByteArrayView* values) = 0;
    // Writes what is still held. A failure of an earlier row may surface
    // only here; RowOfFailure() then tells which row it was.
    virtual void Finish() = 0;
    // The row (1-based, in AddRow order) that the last failure was about,
    // 0 when not known. Where the engine only knows a range of rows, the
    // first and the last of it.
    virtual qint64 RowOfFailure() const { return 0; }
    virtual qint64 LastRowOfFailure() const { return RowOfFailure(); }
};

} // namespace tessaly
