#pragma once

#include "platform/data/FieldType.h"
#include "platform/data/GrowBuffer.h"
#include "platform/data/RowSink.h"
#include "platform/vcl/Exception.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly {

// Thrown while rows are appended when the rows held would take more than the
// storage's memory limit; the message names the limit and the rows read.
class EMemoryLimit : public Exception {
public:
    EMemoryLimit(std::size_t limitBytes, qint64 rowsRead);
};

// How a column's values are kept in the storage.
enum class TStorageKind : std::uint8_t {
    Int64,    // integers of every width
    Double,   // floats and money
    Bool,     // one byte per cell
    Date,     // Julian day number
    Time,     // microseconds since midnight
    DateTime, // microseconds since 1970-01-01T00:00, wall-clock (no time zone)
    Text,     // UTF-8 in the column's arena: exact decimals, GUIDs and all text
    Bytes,    // raw bytes in the column's arena
};

TStorageKind StorageKindFor(TFieldType type);

// What a result says about one of its columns.
struct TColumnInfo {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;          // declared length of text and byte columns, 0 for others
    bool Required = false; // NOT NULL where the provider can tell
    int Precision = 0;     // exact decimals: digits in all
    int Scale = 0;         // exact decimals: digits after the point
};

// All rows of a result, column by column: a typed array per column (8 bytes a
// cell for numbers and dates, 1 for booleans), text and bytes in one arena per
// column with an end offset per cell, and a null bitmap. No cell is a boxed
// value. Cells are read by (row, column) without any cursor, which is how the
// grid model reads them. Rows are appended one at a time, each cell in column
// order, then FinishRow(). With a row sink attached, the rows go to the sink a
// block at a time and the storage holds only the block being filled.
class TResultStorage {
public:
    TResultStorage() = default;
    TResultStorage(TResultStorage&&) noexcept = default;
    TResultStorage& operator=(TResultStorage&&) noexcept = default;

    // Frees every row and sets the columns anew.
    void Reset(const QList<TColumnInfo>& columns);
    void Clear() { Reset({}); }

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    qint64 RowCount() const { return rows_; }
    const TColumnInfo& Column(int col) const { return columns_[col].Info; }
    QList<TColumnInfo> Columns() const;
    TStorageKind Kind(int col) const { return columns_[col].Kind; }
    // Changes what is said about a column (its name, size or required flag);
    // the type stays.
    void SetColumnRequired(int col, bool required) { columns_[col].Info.Required = required; }

    // --- reading; row and column must be in range ---
    bool IsNull(qint64 row, int col) const {
        const auto& c = columns_[col];
        return (reinterpret_cast<const unsigned char*>(c.Nulls.Data())[row >> 3] >> (row & 7)) & 1;
    }
    // The raw cell (0 / empty for a null cell).
    qint64 Int(qint64 row, int col) const;   // Int64, Bool, Date, Time, DateTime
    double Float(qint64 row, int col) const; // Double, or any number converted
    bool Bool(qint64 row, int col) const;
    QDate Date(qint64 row, int col) const;
    QTime Time(qint64 row, int col) const;
    QDateTime DateTime(qint64 row, int col) const;    // Qt::UTC, read as wall-clock
    qint64 Usecs(qint64 row, int col) const;          // Time and DateTime raw
    QByteArrayView Bytes(qint64 row, int col) const { // Text (UTF-8) and Bytes
        const auto& c = columns_[col];
        if (c.Kind != TStorageKind::Text && c.Kind != TStorageKind::Bytes)
            return {};
        const quint64 end = c.Values.At<quint64>(row);
        const quint64 start = row == 0 ? 0 : c.Values.At<quint64>(row - 1);
        return QByteArrayView(c.Arena.Data() + start, static_cast<qsizetype>(end - start));
    }
    // The cell as kept, for readers that go by Kind() and want no conversion:
    // Int64, Date, Time and DateTime cells; Double cells; Bool cells.
    qint64 StoredInt(qint64 row, int col) const { return columns_[col].Values.At<qint64>(row); }
    double StoredDouble(qint64 row, int col) const { return columns_[col].Values.At<double>(row); }
    bool StoredBool(qint64 row, int col) const {
        return columns_[col].Values.At<unsigned char>(row) != 0;
    }

    // The cell as text: numbers in C-locale form, floats with 15 significant
    // digits, booleans "True"/"False", dates ISO; bytes taken byte for byte.
    // Empty for null.
    QString Text(qint64 row, int col) const;
    // The cell as a typed value; a null cell gives a null QVariant of the
    // column's type (isNull() true).
    QVariant Value(qint64 row, int col) const;

    // --- writing: one call per cell in column order, then FinishRow ---
    void AppendNull(int col);
    void AppendInt(int col, qint64 v) { AppendFixed(col, v); }
    void AppendDouble(int col, double v) { AppendFixed(col, v); }
    void AppendBool(int col, bool v);
    void AppendDate(int col, const QDate& d) { AppendFixed(col, d.toJulianDay()); }
    void AppendDate(int col, qint64 julianDay) { AppendFixed(col, julianDay); }
    void AppendTime(int col, const QTime& t) {
        AppendFixed(col, qint64(t.msecsSinceStartOfDay()) * 1000);
    }
    void AppendTime(int col, qint64 usecs) { AppendFixed(col, usecs); }
    void AppendDateTime(int col, const QDate& d, const QTime& t);
    void AppendDateTime(int col, qint64 usecs) { AppendFixed(col, usecs); }
    void AppendText(int col, const char* utf8, std::size_t length);
    void AppendText(int col, const QString& text);
    void AppendBytes(int col, const char* data, std::size_t length) {
        AppendText(col, data, length);
    }
    // One cell from a QVariant, converted to the column's kind; an invalid
    // or null QVariant is a null cell. Times and date-times may also be given
    // as their stored microseconds (qint64). For small tables built in memory.
    void AppendVariant(int col, const QVariant& value);
    void FinishRow() {
        ++rows_;
        if (rowCounter_)
            rowCounter_->store(handedOver_ + rows_, std::memory_order_relaxed);
        if (rows_ == nextHandOver_)
            HandOver(false);
    }
    // A counter that follows the number of finished rows (those handed to a
    // sink included) while the storage is filled, so another thread can show
    // progress; nullptr for none.
    void SetRowCounter(std::atomic<qint64>* counter) { rowCounter_ = counter; }

    // Hands every `blockRows` finished rows to `sink` and drops those it
    // takes, keeping the memory for the next block; nullptr for none. Set
    // before the rows come.
    void SetRowSink(TRowSink* sink, qint64 blockRows);
    // Hands the rows still held to the sink as the last ones, and drops them.
    void HandOverRest();
    // Rows the sink took so far.
    qint64 RowsHandedOver() const { return handedOver_; }

    // The most memory the rows held may take, in bytes (MemoryUsed); 0, the
    // default, for no limit. Looked at every kMemoryCheckRows rows as they
    // are finished: past it, FinishRow throws EMemoryLimit. Rows handed to a
    // sink are no longer held and do not count. Set before the rows come.
    void SetMemoryLimit(std::size_t bytes);
    std::size_t MemoryLimit() const { return memoryLimit_; }
    static constexpr qint64 kMemoryCheckRows = 1024;

    // Whether large column buffers ask for huge pages (the default; see
    // TGrowBuffer::SetHugePages). Rows the window appends while it shows
    // them turn them off.
    void SetHugePages(bool on);

    // Appends every row of `block`, a storage with the same columns (the
    // rows a fetch handed over since the last block). Where the block's
    // column turned into text and this one has not yet, this one's cells
    // turn into text first, as the engines do it (bytes as "0x" and hex
    // digits), so that each column keeps one form. The columns take the
    // block's names, sizes and required flags. A storage without columns
    // takes the block's.
    void AppendRows(const TResultStorage& block);

    // Bytes held for the values, offsets and null bits (not counting capacity
    // the system has not handed out yet).
    std::size_t MemoryUsed() const;

    // Microseconds between 1970-01-01T00:00 and the given wall-clock time.
    static qint64 WallClockUsecs(const QDate& d, const QTime& t);
    static qint64 WallClockUsecs(qint64 julianDay, qint64 usecsOfDay);

    // Whether a column of numbers, booleans or bytes may still be turned
    // into text at a later row, as an engine that does not enforce declared
    // types (SQLite) does. Engines that turn only dates and times into text
    // (infinity, years before Christ), whose earlier cells keep the text they
    // had, say false after Reset; Reset makes it true again.
    bool NumbersMayTurnToText() const { return numbersMayTurnToText_; }
    void SetNumbersMayTurnToText(bool value) { numbersMayTurnToText_ = value; }

    // Turns a column into text when the engine hands over a value the
    // column's type cannot hold, so that every cell of the column is text of
    // one form: each cell so far becomes the text Text() gives for it, or
    // the text `textOf` gives for its row where the engine has a form of its
    // own. Call between rows or before the column's cell of the current row.
    using TCellText = std::function<QByteArray(qint64 row)>;
    void ConvertColumnToText(int col, TFieldType newType, const TCellText& textOf = {});
    // The kind a column had before it turned into text (its kind otherwise).
    TStorageKind FormerKind(int col) const { return columns_[col].FormerKind; }
    // Appends a value of the column's former kind (Int64, Bool, Date, Time
    // or DateTime raw as Int() gives them, or a Double) as the text
    // ConvertColumnToText gave the cells before, so that later values of
    // that kind keep the column's one form.
    void AppendInFormerForm(int col, qint64 raw);
    void AppendInFormerForm(int col, double v);
    // The text Text() gives for a raw Int64, Bool, Date, Time or DateTime value.
    static QString FormatRaw(TStorageKind kind, qint64 raw);

private:
    struct TColumnData {
        TColumnInfo Info;
        TStorageKind Kind = TStorageKind::Text;
        TStorageKind FormerKind = TStorageKind::Text;
        TGrowBuffer Values; // fixed cells, or end offsets into Arena
        TGrowBuffer Arena;
        TGrowBuffer Nulls;
    };

    template <typename T> void AppendFixed(int col, T v) {
        auto& c = columns_[col];
        PrepareNullBit(c);
        c.Values.AppendValue(v);
    }
    void HandOver(bool last);
    // Where the next look at the memory limit or the next hand-over falls.
    void PlanNextHandOver();
    void CheckMemoryLimit() const;
    void PrepareNullBit(TColumnData& c) { PrepareNullBitAt(c, rows_); }
    static void PrepareNullBitAt(TColumnData& c, qint64 row) {
        if ((row & 7) == 0)
            *c.Nulls.Extend(1) = 0;
    }
    static void SetNullBitAt(TColumnData& c, qint64 row) {
        reinterpret_cast<unsigned char*>(c.Nulls.Data())[row >> 3] |=
            static_cast<unsigned char>(1u << (row & 7));
    }
    void ApplyPagePolicy(TColumnData& c) const;
    // One cell of `block` in this column's kind, for columns of two kinds.
    void AppendConverted(int col, const TResultStorage& block, qint64 row);

    std::vector<TColumnData> columns_;
    qint64 rows_ = 0;
    std::atomic<qint64>* rowCounter_ = nullptr;
    TRowSink* sink_ = nullptr;
    qint64 blockRows_ = 0;
    qint64 nextHandOver_ = -1; // the row count at which the next block goes; -1 for never
    qint64 handedOver_ = 0;
    std::size_t memoryLimit_ = 0;
    bool sinkDeclined_ = false; // the sink wants every row from here on at the end
    bool numbersMayTurnToText_ = true;
    bool hugePages_ = true;
};

} // namespace tessaly
