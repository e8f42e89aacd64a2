#include "export/StatementExport.h"

#include "export/ResultFormats.h"
#include "export/ResultOutput.h"
#include "export/ResultStreamWriter.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/MemoryBudget.h"
#include "platform/data/ScriptRun.h"
#include "platform/vcl/Exception.h"

#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <new>

namespace tessaly {

std::size_t HeldRowsBudgetBytes() {
    return TMemoryBudget::DefaultBytes();
}

bool FormatStreams(const QString& format) {
    return TResultStreamWriter::Streams(format);
}

QString HeldRowsTooLarge(const QString& format, const THeldResult& held, std::size_t budget) {
    if (FormatStreams(format) || budget == 0 || (held.Complete && held.Bytes < budget))
        return {};
    const QString why =
        held.Complete
            ? QStringLiteral("The rows of this result already take %1, the whole memory budget "
                             "of %2")
                  .arg(TMemoryBudget::FormatSize(held.Bytes), TMemoryBudget::FormatSize(budget))
            : QStringLiteral("This result has more rows than the %1 held, which already "
                             "fill the memory budget of %2")
                  .arg(TMemoryBudget::FormatSize(held.Bytes), TMemoryBudget::FormatSize(budget));
    return why + QStringLiteral("; %1 holds every row before writing them. Export as CSV, "
                                "Text, HTML or RTF, which are written while the rows arrive.")
                     .arg(format.toUpper());
}

// What the thread that started the export and the worker share; the worker
// holds it until it ends, whoever else has let go.
struct TStatementExport::TShared {
    TStatementExportRequest Request;
    TRunControl Control;
    std::unique_ptr<TResultStreamWriter> Writer; // for the formats written while fetched
    std::atomic<qint64> HeldRows{-1};            // rows of a held result once all are in
    std::atomic<qint64> HeldBytes{0};            // bytes of a held result once written

    mutable std::mutex Lock;
    TStatus Status = TStatus::Running;
    QString Message;
    bool Written = false;

    void End(TStatus status, const QString& message = {}, bool written = false) {
        std::lock_guard<std::mutex> lock(Lock);
        Status = status;
        Message = message;
        Written = written;
    }
};

namespace {

// Writes a result that was held whole, as tessaly-cli writes it.
qint64 WriteHeld(const TStatementExportRequest& request, TResultStorage&& rows,
                 const std::function<bool()>& stopRequested, bool& written) {
    TDBQuery query;
    query.OpenFromRows(std::move(rows));
    TResultOutput out(request.FileName);
    try {
        WriteResultFormat(request.Format, query, out.Device());
        written = out.Finish(stopRequested);
    } catch (const Exception& e) {
        throw Exception(out.WriteFailure(e.Message()));
    }
    return query.RecordCount();
}

} // namespace

TStatementExport::TStatementExport(TDBConnection& connection, TStatementExportRequest request)
    : connection_(connection), shared_(std::make_shared<TShared>()) {
    shared_->Request = std::move(request);
}

TStatementExport::~TStatementExport() {
    if (started_ && Status() == TStatus::Running)
        Cancel();
}

void TStatementExport::Start() {
    if (started_)
        throw Exception(QStringLiteral("The export has already started"));
    const TStatementExportRequest& request = shared_->Request;
    if (request.FileName.isEmpty())
        throw Exception(QStringLiteral("Choose the file to export to."));
    if (!ResultFormatNames().contains(request.Format))
        throw Exception(QStringLiteral("Unknown export format \"%1\"").arg(request.Format));
    TRunControl* control = &shared_->Control;
    if (FormatStreams(request.Format))
        shared_->Writer = std::make_unique<TResultStreamWriter>(
            request.Format, request.FileName, [control] { return control->CancelRequested(); });
    started_ = true;
    std::shared_ptr<TShared> shared = shared_;
    TDBConnection* connection = &connection_;
    connection->Post([connection, shared] {
        TShared& s = *shared;
        const auto stopRequested = [&s] { return s.Control.CancelRequested(); };
        try {
            TScriptOptions options;
            options.MemoryLimit = s.Request.MemoryLimit;
            options.BeginTransaction = s.Request.BeginTransaction;
            TScriptOutcome outcome = RunScript(*connection, s.Request.Sql, s.Request.Params,
                                               s.Control, {}, s.Writer.get(), options);
            if (outcome.Status == TScriptOutcome::TStatus::Cancelled) {
                s.End(TStatus::Cancelled);
            } else if (outcome.Status == TScriptOutcome::TStatus::Failed) {
                s.End(TStatus::Failed, outcome.Message());
            } else if (!outcome.HaveRows) {
                s.End(TStatus::Done,
                      outcome.Message() + QStringLiteral(" The statement gave no rows; no file "
                                                         "was written."));
            } else if (outcome.RowsStreamed) {
                const bool written = s.Writer->Finish();
                s.End(written ? TStatus::Done : TStatus::Cancelled, {}, written);
            } else {
                bool written = false;
                s.HeldRows = WriteHeld(s.Request, std::move(outcome.Rows), stopRequested, written);
                if (written)
                    s.HeldBytes = QFileInfo(s.Request.FileName).size();
                s.End(written ? TStatus::Done : TStatus::Cancelled, {}, written);
            }
        } catch (const Exception& e) {
            s.End(stopRequested() ? TStatus::Cancelled : TStatus::Failed, e.Message());
        } catch (const std::bad_alloc&) {
            s.End(TStatus::Failed,
                  QStringLiteral("Out of memory: the result does not fit in the memory this "
                                 "program may use; no file was written"));
        } catch (...) {
            s.End(TStatus::Failed, QStringLiteral("Unexpected failure while exporting"));
        }
    });
}

void TStatementExport::Cancel() {
    shared_->Control.RequestCancel();
    connection_.CancelRun(shared_->Control);
}

bool TStatementExport::CancelRequested() const {
    return shared_->Control.CancelRequested();
}

bool TStatementExport::CancelUnanswered() const {
    return connection_.CancelUnanswered(shared_->Control);
}

TStatementExport::TStatus TStatementExport::Status() const {
    std::lock_guard<std::mutex> lock(shared_->Lock);
    return shared_->Status;
}

qint64 TStatementExport::Rows() const {
    const qint64 held = shared_->HeldRows.load();
    if (held >= 0)
        return held;
    if (shared_->Writer)
        return shared_->Writer->RowsWritten();
    return shared_->Control.RowsFetched.load();
}

qint64 TStatementExport::Bytes() const {
    if (shared_->Writer)
        return shared_->Writer->BytesWritten();
    return shared_->HeldBytes.load();
}

QString TStatementExport::Message() const {
    std::lock_guard<std::mutex> lock(shared_->Lock);
    return shared_->Message;
}

bool TStatementExport::Written() const {
    std::lock_guard<std::mutex> lock(shared_->Lock);
    return shared_->Written;
}

} // namespace tessaly
