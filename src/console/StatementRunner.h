#pragma once

#include "console/RowFeed.h"
#include "platform/data/Parameters.h"
#include "platform/data/ScriptRun.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class QTimer;

namespace tessaly {

class TDBConnection;

// A console's run, started from the GUI thread and carried out on the
// connection's worker. The GUI thread gets Progress a few times a second and
// Finished once, then takes the outcome (moved, not copied), which holds the
// transaction state read after the run.
class TStatementRunner : public QObject {
    Q_OBJECT

public:
    explicit TStatementRunner(QObject* parent = nullptr);
    // A run still going is cancelled and its outcome dropped; nothing waits.
    ~TStatementRunner() override;

    // Starts a run; one at a time. `options` say how the script is taken
    // apart and whether a transaction is begun first (see TScriptOptions).
    void Start(TDBConnection* connection, const QString& script, const TParameters& params,
               const QString& queryName = {}, TScriptOptions options = {});
    // Asks the engine to stop; Finished follows (Cancelled unless the run had
    // already ended). Repeated while the run goes on, so a cancel that comes
    // between two statements or before the engine started is not lost; one
    // request at a time goes to the engine. A run still waiting behind
    // another one on the connection ends at once. When the engine does not
    // answer the request in time, the run ends without it, Cancelled with
    // CancelUnanswered set: the statement may still be running on the server.
    void Cancel();
    bool Running() const { return running_; }
    bool CancelRequested() const;

    qint64 ElapsedMs() const { return running_ ? clock_.elapsed() : elapsed_; }
    qint64 RowsFetched() const;

    TScriptOutcome TakeOutcome() { return std::move(outcome_); }

    // --- rows while they arrive ---
    // On: the rows of a run of one statement come while they are fetched
    // (RowsArrived, TakeArrivedRows) instead of in the outcome, and the
    // fetch pauses before the rows handed over pass the memory budget
    // (bytes; 0 for none). Taken by the next Start.
    void SetStreamRows(bool on, std::size_t budgetBytes = 0) {
        streamRows_ = on;
        budgetBytes_ = budgetBytes;
    }
    // The rows that arrived since the last call, block by block, up to
    // about `maxRows` (TRowFeed::TakeArrived); MoreRowsArrived tells whether
    // more wait.
    std::vector<TResultStorage> TakeArrivedRows(qint64 maxRows);
    bool MoreRowsArrived() const;
    // The fetch waits at the budget, the statement still open.
    bool FetchPaused() const;
    // Lets a paused fetch go on, with a new budget (0: none).
    void ContinueFetch(std::size_t budgetBytes);
    // Ends a paused fetch for a statement that is to run next: Finished
    // comes at once (Cancelled), and the worker ends the statement on its
    // own before it takes up the next job.
    void EndPausedFetch();
    // Why the last fetch ended before its last row (None when it did not).
    TRowFeed::TStop FetchStopped() const;
    qint64 RowsHandedOver() const;
    std::size_t BytesHandedOver() const;
    std::size_t FetchBudget() const;

    // The alias of the database the runs work on, for the observer.
    void SetAlias(const QString& alias) { alias_ = alias; }
    // The observer of every runner's runs, installed once at start-up (none
    // by default); it must outlive the runs.
    static TStatementObserver*& SharedObserver();

    // How often Progress comes while running.
    static constexpr int kProgressIntervalMs = 200;

signals:
    void Progress(qint64 elapsedMs, qint64 rowsFetched);
    // Rows arrived (TakeArrivedRows), or the fetch paused (FetchPaused).
    void RowsArrived();
    void Finished();

private:
    struct TShared;

    void Tick();
    void Done(TScriptOutcome&& outcome);
    // Ends the run here without waiting for the worker, whose outcome is
    // then dropped.
    void EndWithoutWorker(bool cancelUnanswered);

    TDBConnection* connection_ = nullptr;
    std::shared_ptr<TShared> shared_;
    QTimer* timer_;
    QElapsedTimer clock_;
    qint64 elapsed_ = 0;
    bool running_ = false;
    TScriptOutcome outcome_;
    QString alias_;
    QMetaObject::Connection cancelAllHook_;
    bool streamRows_ = false;
    std::size_t budgetBytes_ = 0;
};

} // namespace tessaly
