#pragma once

#include "platform/data/Parameters.h"
#include "platform/data/ResultStorage.h"
#include "platform/data/SqlMarkers.h"
#include "platform/data/TransactionState.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <optional>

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
    qint64 RowsAffected = -1;    // of the last statement carried out, when the engine says
    qint64 CarriedAffected = -1; // the rows the carried statements affected together, when known
    QString CarriedSql;          // the text of the statements carried out, for the log
    // Set when a cancel was asked for but the engine never confirmed it: the
    // statement may still be running on the server.
    bool CancelUnanswered = false;
    // The session's transaction as the engine reported it after the run, read
    // on the thread that ran it; empty when nobody asked.
    std::optional<TTransactionState> Transaction;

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
// that carries it out. Each run has a serial of its own, so that a cancel
// meant for it never reaches the statement that runs after it.
class TRunControl {
public:
    TRunControl() : serial_(++lastSerial_) {}
    TRunControl(const TRunControl&) = delete;
    TRunControl& operator=(const TRunControl&) = delete;

    quint64 Serial() const { return serial_; }

    void RequestCancel() { cancelled_ = true; }
    bool CancelRequested() const { return cancelled_; }

    // Rows fetched so far by the statement that runs now.
    std::atomic<qint64> RowsFetched{0};

    // Told of each statement, with the alias the run works on; set before
    // the run starts.
    TStatementObserver* Observer = nullptr;
    QString Alias;

private:
    static inline std::atomic<quint64> lastSerial_{0};
    const quint64 serial_;
    std::atomic<bool> cancelled_{false};
};

// How a script is taken apart.
struct TScriptOptions {
    // Off: the whole text is one statement, as written.
    bool Split = true;
    // Off: colons are left alone and no marker binds a value.
    bool ParamCheck = true;
    // On (auto-commit is off): a BEGIN goes before the first statement, in
    // the same piece of work on the worker, unless the engine reports a
    // transaction open already. A run that carries out none of its
    // statements (it failed or was cancelled at the first) rolls that BEGIN
    // back, so that it leaves the session as it found it.
    bool BeginTransaction = false;
    // The most memory the rows of one statement may take while they are held
    // (TResultStorage::SetMemoryLimit); 0 for no limit. Past it the run
    // fails with a message that names the limit and the rows read.
    std::size_t MemoryLimit = 0;
};

// Runs every statement of `script` in order on `connection`, on the calling
// thread, and stops at the first failure or when `control` asks to cancel.
// The script is split with SplitSqlStatements in the engine's dialect;
// `params` are the values of all its markers, in marker order (each
// statement takes its share). One statement is given to the engine as it
// stands. `queryName` goes in front of the messages the run makes itself
// ("Missing SQL property"). With a `sink`, a script of one statement hands
// its rows to the sink while they are fetched (TResultStorage::SetRowSink)
// instead of keeping them; a script of several keeps them, since the row set
// that counts is not known before the end.
//
// Every failure ends the run with a message, whatever was thrown (running
// out of memory included), and leaves the connection usable.
TScriptOutcome RunScript(TDBConnection& connection, const QString& script,
                         const TParameters& params, TRunControl& control,
                         const QString& queryName = {}, TRowSink* sink = nullptr,
                         TScriptOptions options = {});

// Rows a row sink gets at a time: a PostgreSQL cursor batch, so each block is
// written while the server prepares the next one.
constexpr qint64 kStreamBlockRows = 2000;

} // namespace tessaly
