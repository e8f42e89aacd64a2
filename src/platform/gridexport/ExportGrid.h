#pragma once

#include <QList>
#include <QString>

#include <memory>

class QIODevice;

namespace tessaly {

class TDataSet;
class TResultStorage;
class TWriteStream;

// One column of an export: the data set's field index and the title the
// grid shows above it. The grid passes its visible columns in grid order;
// tessaly-cli passes every column in result order.
struct TExportColumn {
    int Field = 0;
    QString Title;
};

// Every column of the data set, in result order, titled with its name.
QList<TExportColumn> AllExportColumns(const TDataSet& dataSet);
QList<TExportColumn> AllExportColumns(const TResultStorage& storage);

// The six file formats the grid exports to, in the order of the export dialog.
enum class TGridExportFormat { Text, CSV, HTML, RTF, XLS, BIF };

// A writer of one grid format. It reads the cells straight from the data
// set's storage, by row and column, so the data set's current row and its
// views are never touched, and it holds no more than the row it is writing.
class TGridExport {
public:
    TGridExport(const TDataSet& dataSet, QList<TExportColumn> columns);
    // Straight from a storage that may still be filling: every row it holds.
    TGridExport(const TResultStorage& storage, QList<TExportColumn> columns);
    virtual ~TGridExport();
    TGridExport(const TGridExport&) = delete;
    TGridExport& operator=(const TGridExport&) = delete;

    // Writes the title row and then every row, first to last.
    virtual void Write(TWriteStream& stream);

    // Whether each row is written on its own, with nothing that depends on
    // any later row (column widths, counts up front): such a format can be
    // written a block of rows at a time while they arrive, with Begin, then
    // WriteRows for each block, then End, giving the bytes Write gives.
    virtual bool WritesRowByRow() const { return false; }
    void Begin(TWriteStream& stream);
    // Rows `from` to `to` - 1 of the storage as it holds them now.
    void WriteRows(TWriteStream& stream, qint64 from, qint64 to);
    void End(TWriteStream& stream);
    // Whether the text written for these rows is the text their cells would
    // keep were their columns turned into text afterwards, as an engine
    // without fixed column types does on an odd value at any later row
    // (TResultStorage::NumbersMayTurnToText). Not so for some floats that
    // need more or fewer than 15 digits (ties, values 15 digits do not name,
    // the largest doubles), which the storage rounds by rules of its own.
    bool KeepsTextWhenRetyped(qint64 from, qint64 to) const;

    // Checks what the format can hold before any file is made; throws.
    virtual void CheckFits() const {}

protected:
    virtual void WritePrologue(TWriteStream&) {}
    virtual void WriteTitles(TWriteStream& stream) = 0;
    virtual void WriteRow(TWriteStream& stream, qint64 row) = 0;
    virtual void WriteEpilogue(TWriteStream&) {}
    // Before each run of rows: the columns' kinds may have changed since.
    virtual void PrepareRows() {}

    const TResultStorage& Storage() const { return *storage_; }
    qint64 RowCount() const;
    const QList<TExportColumn>& Columns() const { return columns_; }
    // A cell as the grid shows it, for the text formats: empty for null,
    // numbers without grouping and with "." as the decimal point, dates
    // and times in ISO order, binary values as "0x" and hexadecimal digits.
    QString CellText(qint64 row, int column) const;

    // Where CellUtf8 formats a cell that is not kept as text: numbers, dates
    // and times in Fixed, the rare rest (binary values, dates beyond the
    // year 9999) in Other.
    struct TCellBuffer {
        char Fixed[48];
        QByteArray Other;
    };
    // The same text as UTF-8 without copying it anywhere: a text cell is
    // seen in the storage itself, any other is formatted into `buffer`. Valid
    // until the next call with the same buffer. This runs once a cell. Times
    // of the text formats run up to "24:00:00", the end of a day.
    QByteArrayView CellUtf8(qint64 row, int column, TCellBuffer& buffer) const;

public:
    // A double in C notation with 15 significant digits ("1e-05", "12.5"),
    // whatever the locale; the shortest text that reads back as the same
    // double where 15 digits would not ("0.30000000000000004").
    static void AppendDouble(QByteArray& out, double v);

private:
    const TDataSet* dataSet_;
    const TResultStorage* storage_;
    QList<TExportColumn> columns_;
};

std::unique_ptr<TGridExport> CreateGridExport(TGridExportFormat format, const TDataSet& dataSet,
                                              const QList<TExportColumn>& columns);
std::unique_ptr<TGridExport> CreateGridExport(TGridExportFormat format,
                                              const TResultStorage& storage,
                                              const QList<TExportColumn>& columns);

// Creates the file, or empties it, and writes the columns with a title row
// and every row. Errors: "Cannot create file ..." and "Stream write error";
// what was written before an error stays in the file.
void SaveGridExport(TGridExportFormat format, const TDataSet& dataSet,
                    const QList<TExportColumn>& columns, const QString& fileName);

// The same into an open device (standard output, a QSaveFile).
void WriteGridExport(TGridExportFormat format, const TDataSet& dataSet,
                     const QList<TExportColumn>& columns, QIODevice& device);

} // namespace tessaly
