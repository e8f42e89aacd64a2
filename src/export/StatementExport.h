#pragma once

#include "platform/data/Parameters.h"

#include <QString>

#include <cstddef>
#include <memory>

namespace tessaly {

class TDBConnection;

// The most memory the rows of one result may take while they are held
// whole. Exports that must hold every row (xls, bif, xml) read the budget
// here and nowhere else.
std::size_t HeldRowsBudgetBytes();

// Whether the named format (ResultFormatNames) is written while the rows
// arrive, so that a result of any size can go to it.
bool FormatStreams(const QString& format);

// What is known of a result before every row of its statement is exported:
// the rows a console holds of it.
struct THeldResult {
    std::size_t Bytes = 0; // the memory those rows take
    bool Complete = true;  // false when the fetch stopped before the last row
};

// Said before an export of every row starts, when the format must hold every
// row and the result is already known not to fit the budget: its rows held
// take the whole budget or more, or its fetch stopped short of the last row.
// The export would stop at the budget anyway. Empty when nothing stands in
// the way.
QString HeldRowsTooLarge(const QString& format, const THeldResult& held, std::size_t budget);

// What to export: a statement with the parameter values it ran with, carried
// out again, every row it gives going to `FileName` in `Format`.
struct TStatementExportRequest {
    QString Sql;
    TParameters Params;
    QString Format; // one of ResultFormatNames
    QString FileName;
    // The most memory held rows may take (HeldRowsBudgetBytes); only the
    // formats that hold every row come near it.
    std::size_t MemoryLimit = 0;
    // A BEGIN goes first, as in a console run with auto-commit off
    // (TScriptOptions::BeginTransaction).
    bool BeginTransaction = false;
};

// Exports every row of a statement without holding them: the statement
// runs again on the connection's worker (RunScript, as every statement does)
// and a TResultStreamWriter writes each block as it is fetched, giving the
// bytes tessaly-cli gives for the same statement and format. The formats
// that hold every row are written once all rows are in, within MemoryLimit.
// The file is written beside and takes the old one's place only when
// complete: a failure or a cancel leaves no file and an older one as it was.
//
// Start, Cancel and the readers are for the thread that made it; the work
// is on the worker, which may outlive this object (a cancel the engine does
// not answer) and then drops what it made.
class TStatementExport {
public:
    enum class TStatus { Running, Done, Failed, Cancelled };

    TStatementExport(TDBConnection& connection, TStatementExportRequest request);
    // A run still going is cancelled; nothing waits for it.
    ~TStatementExport();
    TStatementExport(const TStatementExport&) = delete;
    TStatementExport& operator=(const TStatementExport&) = delete;

    void Start();
    // Asks the engine and the writer to stop; repeat it while Status() says
    // Running, so a request that came before the engine started is not lost.
    void Cancel();
    bool CancelRequested() const;
    // The engine has not answered a cancel in time: the statement may still
    // be running on the server. The export counts as cancelled; no file is made.
    bool CancelUnanswered() const;

    TStatus Status() const;
    // Rows fetched (for a format that holds them) or written so far, and the
    // bytes written so far; from any moment of the run.
    qint64 Rows() const;
    qint64 Bytes() const;
    // After Failed: the reason. After Done: empty, or what the statement did
    // when it gave no rows (no file is made then).
    QString Message() const;
    // After Done: whether the file was written.
    bool Written() const;

private:
    struct TShared;

    TDBConnection& connection_;
    std::shared_ptr<TShared> shared_;
    bool started_ = false;
};

} // namespace tessaly
