#pragma once

#include "platform/data/Parameters.h"
#include "platform/data/ResultStorage.h"
#include "platform/data/SqlMarkers.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class QTimer;

namespace tessaly {

class TDBConnection;

// What running a script came to.
struct TScriptOutcome {
    enum class TStatus { Done, Failed, Cancelled };

    TStatus Status = TStatus::Done;
    int StatementCount = 0;    // statements in the script
    int Carried = 0;           // statements carried out, counted from the first
    QString Error;             // when Failed: the message, with the query's name where it speaks
    bool HaveRows = false;     // some statement gave a row set
    TResultStorage Rows;       // the row set of the last statement that gave one
    bool RowsStreamed = false; // its rows went to the row sink instead, none is kept here
    QString RowsSql;           // that statement (the whole text when there is one statement)
    TParameters RowsParams;    // and its parameters with the values that were bound
    bool LastGaveRows = false;
    qint64 RowsAffected = -1; // of the last statement carried out, when the engine says
    QString CarriedSql;       // the text of the statements carried out, for the log

    // What the console's message pane shows: empty after one statement that
    // gave rows. IsError() tells an error from a plain report.
    QString Message() const;
    bool IsError() const { return Status != TStatus::Done; }
};

// What a run tells its observer about each statement it carried out.
struct TStatementEnd {
    TScriptOutcome::TStatus Status = TScriptOutcome::TStatus::Done;
    qint64 ElapsedMs = 0;
    qint64 Rows = -1; // fetched, or affected when the engine says
    QString Error;
};

// Told of every statement a run gives the engine, on the thread that runs
// it, as the statement stands in the script (markers, never their values).
// Neither call may throw: keeping a record must never stop a run.
class TStatementObserver {
public:
    virtual ~TStatementObserver() = default;
    // Before the statement runs; answers what StatementEnded gets back.
    virtual qint64 StatementStarting(const QString& alias, const QString& sql,
                                     const TSqlDialect& dialect) = 0;
    virtual void StatementEnded(qint64 token, const TStatementEnd& end) = 0;
};

// The handle a run shares between the thread that started it and the worker
// that carries it out.
class TRunControl {
public:
    void RequestCancel() { cancelled_ = true; }
    bool CancelRequested() const { return cancelled_; }
    // True while the worker executes statements of this run, so that the
    // engine's cancel is sent only then.
    bool Executing() const { return executing_; }
    void SetExecuting(bool value) { executing_ = value; }

    // Rows fetched so far by the statement that runs now.
    std::atomic<qint64> RowsFetched{0};

    // Told of each statement, with the alias the run works on; set before
    // the run starts.
    TStatementObserver* Observer = nullptr;
    QString Alias;

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
};

// Runs every statement of `script` in order on `connection`, on the calling
// thread (a worker), and stops at the first failure or when `control` asks to
// cancel. The script is split with SplitSqlStatements in the engine's
// dialect; `params` are the values of all its markers, in marker order (each
// statement takes its share). One statement is given to the engine as it
// stands. `queryName` goes in front of the messages the run makes itself
// ("Missing SQL property"). With a `sink`, a script of one statement hands
// its rows to the sink while they are fetched (TResultStorage::SetRowSink)
// instead of keeping them; a script of several keeps today's way, since the
// row set that counts is not known before the end.
TScriptOutcome RunScript(TDBConnection& connection, const QString& script,
                         const TParameters& params, TRunControl& control,
                         const QString& queryName = {}, TRowSink* sink = nullptr);

// Rows a row sink gets at a time: a PostgreSQL cursor batch, so each block is
// written while the server prepares the next one.
constexpr qint64 kStreamBlockRows = 2000;

// A console's run, started from the GUI thread and carried out on the
// connection's worker. The GUI thread gets Progress a few times a second and
// Finished once, then takes the outcome (moved, not copied).
class TStatementRunner : public QObject {
    Q_OBJECT

public:
    explicit TStatementRunner(QObject* parent = nullptr);
    // A run still going is cancelled and its outcome dropped; nothing waits.
    ~TStatementRunner() override;

    // Starts a run; one at a time.
    void Start(TDBConnection* connection, const QString& script, const TParameters& params,
               const QString& queryName = {});
    // Asks the engine to stop; Finished follows (Cancelled unless the run had
    // already ended). Repeated while the run goes on, so a cancel that comes
    // between two statements or before the engine started is not lost.
    void Cancel();
    bool Running() const { return running_; }
    bool CancelRequested() const;

    qint64 ElapsedMs() const { return running_ ? clock_.elapsed() : elapsed_; }
    qint64 RowsFetched() const;

    TScriptOutcome TakeOutcome() { return std::move(outcome_); }

    // The alias of the database the runs work on, for the observer.
    void SetAlias(const QString& alias) { alias_ = alias; }
    // The observer of every runner's runs, installed once at start-up (none
    // by default); it must outlive the runs.
    static TStatementObserver*& SharedObserver();

    // How often Progress comes while running.
    static constexpr int kProgressIntervalMs = 200;

signals:
    void Progress(qint64 elapsedMs, qint64 rowsFetched);
    void Finished();

private:
    struct TShared;

    void Tick();
    void Done(TScriptOutcome&& outcome);

    TDBConnection* connection_ = nullptr;
    std::shared_ptr<TShared> shared_;
    QTimer* timer_;
    QElapsedTimer clock_;
    qint64 elapsed_ = 0;
    bool running_ = false;
    TScriptOutcome outcome_;
    QString alias_;
    QMetaObject::Connection cancelAllHook_;
};

} // namespace tessaly
