#include "console/StatementRunner.h"

#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"

#include <QTimer>

namespace tessaly {

// What the GUI side and the worker share: the control of the run, and the
// receiver of its outcome, cleared (under the lock) when the runner goes or
// stops waiting, so the worker never posts to a destroyed object.
struct TStatementRunner::TShared {
    TRunControl Control;
    // Only for a run whose rows come while they are fetched.
    std::unique_ptr<TRowFeed> Feed;
    std::mutex Lock;
    TStatementRunner* Receiver = nullptr;
    bool Started = false; // the worker has taken the run up
};

TStatementRunner::TStatementRunner(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(kProgressIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TStatementRunner::~TStatementRunner() {
    if (shared_) {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        shared_->Receiver = nullptr;
    }
    if (running_) {
        // A fetch that waits at the budget, or was ended there, is ended by
        // the worker itself; an engine cancel could only reach the rollback
        // that closes it.
        const bool paused = FetchPaused() || (shared_->Feed && shared_->Feed->EndedWhilePaused());
        shared_->Control.RequestCancel();
        if (shared_->Feed)
            shared_->Feed->Stop(TRowFeed::TStop::Cancelled);
        if (!paused)
            connection_->CancelRun(shared_->Control);
    }
}

void TStatementRunner::Start(TDBConnection* connection, const QString& script,
                             const TParameters& params, const QString& queryName,
                             TScriptOptions options) {
    if (running_)
        throw Exception(QStringLiteral("A statement is still running"));
    connection_ = connection;
    shared_ = std::make_shared<TShared>();
    shared_->Receiver = this;
    shared_->Control.Observer = SharedObserver();
    shared_->Control.Alias = alias_;
    if (streamRows_) {
        shared_->Feed = std::make_unique<TRowFeed>(shared_->Control, budgetBytes_);
        std::weak_ptr<TShared> weak = shared_;
        shared_->Feed->SetNotify([weak] {
            const std::shared_ptr<TShared> shared = weak.lock();
            if (!shared)
                return;
            std::lock_guard<std::mutex> lock(shared->Lock);
            if (TStatementRunner* receiver = shared->Receiver)
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, shared] {
                        if (receiver->shared_ == shared && receiver->running_)
                            emit receiver->RowsArrived();
                    },
                    Qt::QueuedConnection);
        });
        // Work queued behind a paused fetch (another console's statement,
        // the objects pane) would otherwise wait for as long as it stays
        // paused.
        shared_->Feed->SetYieldWhen([connection] { return connection->JobsWaiting(); });
    }
    running_ = true;
    elapsed_ = 0;
    clock_.start();
    timer_->start();
    cancelAllHook_ =
        connect(connection, &TDBConnection::CancelAllRequested, this, [this] { Cancel(); });
    std::shared_ptr<TShared> shared = shared_;
    connection->Post([connection, shared, script, params, queryName, options] {
        {
            std::lock_guard<std::mutex> lock(shared->Lock);
            if (!shared->Receiver)
                return; // nobody waits for it any more
            shared->Started = true;
        }
        std::shared_ptr<TScriptOutcome> outcome;
        try {
            outcome = std::make_shared<TScriptOutcome>(RunScript(*connection, script, params,
                                                                 shared->Control, queryName,
                                                                 shared->Feed.get(), options));
            // Asked here, so that the window never waits for the answer (a
            // driver may have to ask the server).
            outcome->Transaction = connection->TransactionState();
        } catch (...) {
            // Not even the outcome could be made: say so in the least memory.
            outcome = std::make_shared<TScriptOutcome>();
            outcome->Status = TScriptOutcome::TStatus::Failed;
            outcome->Error = QStringLiteral("Out of memory");
        }
        std::lock_guard<std::mutex> lock(shared->Lock);
        if (TStatementRunner* receiver = shared->Receiver)
            QMetaObject::invokeMethod(
                receiver,
                [receiver, shared, outcome] {
                    if (receiver->shared_ == shared && receiver->running_)
                        receiver->Done(std::move(*outcome));
                },
                Qt::QueuedConnection);
    });
}

TStatementObserver*& TStatementRunner::SharedObserver() {
    static TStatementObserver* observer = nullptr;
    return observer;
}

void TStatementRunner::Cancel() {
    if (!running_ || !shared_)
        return;
    // A paused fetch is ended by the worker itself as it wakes: no request
    // goes to the engine, which is not working on it.
    const bool paused = FetchPaused();
    shared_->Control.RequestCancel();
    if (shared_->Feed)
        shared_->Feed->Stop(TRowFeed::TStop::Cancelled);
    if (paused)
        return;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        if (!shared_->Started) {
            // Still behind another run on the connection: nothing to stop.
            shared_->Receiver = nullptr;
            queued = true;
        }
    }
    if (queued) {
        EndWithoutWorker(false);
        return;
    }
    connection_->CancelRun(shared_->Control);
}

bool TStatementRunner::CancelRequested() const {
    return running_ && shared_ && shared_->Control.CancelRequested();
}

qint64 TStatementRunner::RowsFetched() const {
    return shared_ ? shared_->Control.RowsFetched.load() : 0;
}

std::vector<TResultStorage> TStatementRunner::TakeArrivedRows(qint64 maxRows) {
    return shared_ && shared_->Feed ? shared_->Feed->TakeArrived(maxRows)
                                    : std::vector<TResultStorage>();
}

bool TStatementRunner::MoreRowsArrived() const {
    return shared_ && shared_->Feed && shared_->Feed->MoreArrived();
}

bool TStatementRunner::FetchPaused() const {
    return running_ && shared_ && shared_->Feed && shared_->Feed->Paused();
}

void TStatementRunner::ContinueFetch(std::size_t budgetBytes) {
    if (running_ && shared_ && shared_->Feed)
        shared_->Feed->Continue(budgetBytes);
}

void TStatementRunner::EndPausedFetch() {
    if (!FetchPaused())
        return;
    shared_->Control.RequestCancel();
    shared_->Feed->Stop(TRowFeed::TStop::Superseded);
    {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        shared_->Receiver = nullptr;
    }
    EndWithoutWorker(false);
}

TRowFeed::TStop TStatementRunner::FetchStopped() const {
    return shared_ && shared_->Feed ? shared_->Feed->Stopped() : TRowFeed::TStop::None;
}

qint64 TStatementRunner::RowsHandedOver() const {
    return shared_ && shared_->Feed ? shared_->Feed->RowsTaken() : 0;
}

std::size_t TStatementRunner::BytesHandedOver() const {
    return shared_ && shared_->Feed ? shared_->Feed->BytesTaken() : 0;
}

std::size_t TStatementRunner::FetchBudget() const {
    return shared_ && shared_->Feed ? shared_->Feed->Budget() : 0;
}

void TStatementRunner::Tick() {
    if (!running_)
        return;
    if (shared_->Control.CancelRequested() &&
        !(shared_->Feed && shared_->Feed->EndedWhilePaused())) {
        if (connection_->CancelUnanswered(shared_->Control)) {
            {
                std::lock_guard<std::mutex> lock(shared_->Lock);
                shared_->Receiver = nullptr;
            }
            EndWithoutWorker(true);
            return;
        }
        connection_->CancelRun(shared_->Control);
    }
    emit Progress(ElapsedMs(), RowsFetched());
}

void TStatementRunner::EndWithoutWorker(bool cancelUnanswered) {
    TScriptOutcome outcome;
    outcome.Status = TScriptOutcome::TStatus::Cancelled;
    outcome.CancelUnanswered = cancelUnanswered;
    Done(std::move(outcome));
}

void TStatementRunner::Done(TScriptOutcome&& outcome) {
    disconnect(cancelAllHook_);
    timer_->stop();
    elapsed_ = clock_.elapsed();
    running_ = false;
    outcome_ = std::move(outcome);
    emit Finished();
}

} // namespace tessaly
