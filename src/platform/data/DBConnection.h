#pragma once

#include "platform/data/SqlMarkers.h"
#include "platform/data/TransactionState.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tessaly {

class TDBProvider;
class TRunControl;

// A database connection made from a connection string (see
// ConnectionString.h); the string's Provider keyword picks the engine:
// "SQLite", "PostgreSQL" or "ODBC". It never prompts for a login.
//
// Threads: the engine handle is used by one thread at a time. Long work
// (connecting, running statements) goes to the connection's own worker, one
// thread that takes jobs in the order they were posted; the GUI thread only
// starts that work and takes the results. Every call that reaches the engine
// holds the connection's use lock; on the GUI thread a connection that is
// busy with a worker job is refused at once ("busy") instead of freezing the
// window. Cancel() is the one call made while another thread works.
class TDBConnection : public QObject {
    Q_OBJECT

public:
    explicit TDBConnection(QObject* parent = nullptr);
    ~TDBConnection() override;

    QString ConnectionString() const { return connectionString_; }
    // Closes an open connection first.
    void SetConnectionString(const QString& text);

    // Kept for the settings that store it; a login is never prompted for.
    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }

    // Throws tessaly::Exception with the provider's text (never the password).
    void Open();
    void Close();
    bool Connected() const;
    void SetConnected(bool value) { value ? Open() : Close(); }

    // Tables, then views, in schema order, without system tables, each name
    // as it is written in SQL. Opens the connection when it is closed.
    QStringList GetTableNames();
    // The columns of one table (a name as GetTableNames gives it) in order.
    QStringList GetFieldNames(const QString& table);
    // The union of the column names of all tables in table order, compared
    // case-insensitively, the first form met kept.
    QStringList GetAllFieldNames();

    // The open engine, for TDBQuery; nullptr while closed. Use it only while
    // holding a TUse.
    TDBProvider* Provider() const { return provider_.get(); }
    // The quoting rules of the open engine (the common ones while closed);
    // safe from any thread.
    TSqlDialect Dialect() const;

    // Holds the connection for the calling thread. On the GUI thread it fails
    // at once with "busy" while a worker job holds it; elsewhere it waits.
    class TUse {
    public:
        explicit TUse(TDBConnection& connection);
        ~TUse();
        TUse(const TUse&) = delete;
        TUse& operator=(const TUse&) = delete;

    private:
        TDBConnection& connection_;
    };

    // Runs `job` on the connection's worker thread, after the jobs posted
    // before it. The job must not touch widgets.
    void Post(std::function<void()> job);
    // True while a worker job runs or waits.
    bool Busy() const;
    // True while a job waits behind the one that runs (asked from a job).
    bool JobsWaiting() const { return pending_.load() > 1; }
    // Asks the engine to stop whatever statement or connect runs now on the
    // worker; returns at once, from any thread. Does nothing while idle.
    void Cancel();

    // The engine work of one run: the worker marks where it begins and ends,
    // so that CancelRun reaches that run and no other.
    void BeginExecuting(const TRunControl& run);
    // Waits for a cancel request still on its way to the engine (up to
    // kCancelAnswerMs) before the worker takes up anything else.
    void EndExecuting(const TRunControl& run);
    // Asks the engine to stop `run` when it is the one executing now; from
    // any thread, returns at once. The request goes out on a thread of its
    // own, one at a time: a repeat while one is on its way is dropped.
    void CancelRun(const TRunControl& run);
    // True when a cancel request for `run` has waited longer than
    // kCancelAnswerMs for the engine's answer.
    bool CancelUnanswered(const TRunControl& run) const;
    // Breaks off the link to the server, from any thread, so that work
    // blocked on it returns with an error (the connection counts as lost
    // then): for a server that answers neither the statement nor a cancel.
    void Abort();

    // Ends the work of every connection at the program's end: cancels and
    // breaks off what runs, then waits up to `waitMs` for the workers.
    // Answers false when some worker is still blocked after that.
    static bool StopAll(int waitMs);

    // How long a cancel request may wait for the engine's answer.
    static constexpr int kCancelAnswerMs = 5000;
    // Cancels every run on this connection, running or waiting (each
    // console's runner listens), before the connection is closed.
    void CancelAll();
    // Called by a query after a provider failure: closes the connection when
    // the failure cost it, so that the next opening reconnects.
    void CheckConnectionLost();

    // The transaction as the open engine reports it now; Idle while closed.
    TTransactionState TransactionState();

    // The case-insensitive union of the lists, order of first appearance.
    static QStringList UnionOfNames(const QList<QStringList>& lists);

signals:
    // Emitted by the thread that opened or closed the connection.
    void ConnectedChanged(bool connected);
    void CancelAllRequested();

private:
    struct TCancelState;

    TDBProvider& EnsureOpen();
    // CancelRun for the run of that serial; 0 for whatever runs now.
    void CancelSerial(quint64 serial);
    void SetProvider(std::unique_ptr<TDBProvider> provider);

    QString connectionString_;
    bool loginPrompt_ = false;
    std::unique_ptr<TDBProvider> provider_;
    TSqlDialect dialect_;
    std::recursive_mutex use_;
    // Guards provider_ against Cancel() from another thread while it changes.
    mutable std::mutex providerLock_;
    // The provider of a connect under way, for Cancel and Abort.
    TDBProvider* connecting_ = nullptr;
    std::atomic<int> pending_{0};
    std::shared_ptr<TCancelState> cancel_;
    QThreadPool worker_;
};

} // namespace tessaly
