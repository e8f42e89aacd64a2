#pragma once

#include "import/ColumnGuess.h"
#include "import/CsvFormat.h"
#include "platform/data/BulkInsert.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace tessaly {

class Exception;
class TDBProvider;

struct TImportOptions {
    QString FilePath;
    TCsvFormat Format;
    // The table as written in SQL: a name or schema.name, parts optionally
    // in double quotes. Unquoted parts follow the engine's case rules.
    QString Table;
    // Create the table (it must not exist yet); else it must exist.
    bool Create = false;
    // The CREATE TABLE statement to run instead of the proposed one.
    QString CreateSql;
    // An empty field without quotes is NULL; else it is an empty text where
    // the column is text.
    bool EmptyAsNull = true;
};

// One column of the file and where it goes.
struct TImportColumn {
    QString Name;       // from the header, made unique; or column_N
    QString TargetName; // the table's column it fills
    QString SqlType;    // for a new table: the proposed type
    TBulkKind Kind = TBulkKind::Text;
    TDateOrder Order = TDateOrder::Iso;
    bool Required = false; // the table's column takes no NULL
    qsizetype MaxBytes = 0;
};

// Brings a CSV file into a table, all or nothing. Scan() reads the whole
// file once: it checks every record (field count, encoding, and for an
// existing table every value against its column's type) and, for a new
// table, finds each column's type from every value. Load() reads it again
// and writes every row in one transaction through the engine's bulk path;
// any failure, or Stop(), rolls the transaction back and the table is as it
// was. Failures about the file throw EImportError with its line and column;
// a stop throws EImportCancelled. Memory does not grow with the file.
//
// Both passes run on the thread that owns the provider; Stop() and the
// progress counters may be used from any thread.
class TImporter {
public:
    TImporter(TDBProvider& provider, TImportOptions options);

    void Scan();
    qint64 Load();

    // After Scan(): the file's columns and, for a new table, the statement
    // that creates it.
    const QList<TImportColumn>& Columns() const { return columns_; }
    QString ProposedCreateTable() const;
    // The data records of the file (the header not counted).
    qint64 Records() const { return records_; }

    const TImportOptions& Options() const { return options_; }
    void SetCreateSql(const QString& sql) { options_.CreateSql = sql; }

    // Called on the working thread every few thousand rows of either pass,
    // after the counters moved.
    void SetProgressCallback(std::function<void()> callback) { progress_ = std::move(callback); }

    enum class TPass { None, Scan, Load };
    TPass Pass() const { return pass_.load(std::memory_order_relaxed); }

    void Stop() { stop_.store(true); }
    bool Stopped() const { return stop_.load(); }
    qint64 RowsDone() const { return rowsDone_.load(std::memory_order_relaxed); }
    qint64 BytesDone() const { return bytesDone_.load(std::memory_order_relaxed); }
    qint64 FileBytes() const { return fileBytes_; }

    // Column names from a header: blanks trimmed, an empty one called
    // column_N, repeats made unique with _2, _3, ... (case-insensitively).
    static QStringList UniqueColumnNames(const QStringList& header, int count);
    // The table name as the provider's quoted SQL.
    static QString QuotedTable(const TDBProvider& provider, const QString& table);

private:
    enum class TEngine { Sqlite, Postgres, Other };
    void ReadTargetColumns();
    QString TypeName(const TColumnGuess& guess) const;
    // The file's line of the data record with that number (1-based).
    qint64 LineOfRecord(qint64 record) const;
    void CheckStop() const;
    // Throws the engine's error about the rows the loader names, with their
    // lines; `currentRow` is the row just added (its line known), 0 for none.
    [[noreturn]] void FailAtRows(const TBulkInsert& bulk, const Exception& error, qint64 currentRow,
                                 qint64 currentLine) const;

    TDBProvider& provider_;
    TImportOptions options_;
    TEngine engine_;
    bool mysqlFamily_ = false;
    QString quotedTable_;
    QList<TImportColumn> columns_;
    int fieldCount_ = -1;
    qint64 records_ = 0;
    qint64 fileBytes_ = 0;
    bool scanned_ = false;
    std::function<void()> progress_;
    std::atomic<bool> stop_{false};
    std::atomic<TPass> pass_{TPass::None};
    std::atomic<qint64> rowsDone_{0};
    std::atomic<qint64> bytesDone_{0};
};

} // namespace tessaly
