#include "platform/data/DBConnection.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/Provider.h"
#include "platform/data/ScriptRun.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRunnable>
#include <QSet>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace tessaly {

namespace {

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Every connection alive, for StopAll at the program's end. Never
// destroyed: a connection owned by a static object may go after it would.
std::mutex& LiveLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<TDBConnection*>& LiveConnections() {
    static auto* live = new std::set<TDBConnection*>;
    return *live;
}

} // namespace

// The run the worker executes now and the cancel request on its way, shared
// with the thread that sends the request, which may outlive the connection.
struct TDBConnection::TCancelState {
    using Clock = std::chrono::steady_clock;

    std::mutex Lock;
    std::condition_variable Answered;
    quint64 Executing = 0; // serial of the run, 0 while none
    bool InFlight = false;
    quint64 InFlightSerial = 0;
    // The link was broken off: a request still on its way can reach nothing
    // that runs later on this connection, so nobody waits for it.
    bool BrokenOff = false;
    Clock::time_point SentAt;
};

TDBConnection::TDBConnection(QObject* parent)
    : QObject(parent), cancel_(std::make_shared<TCancelState>()) {
    worker_.setMaxThreadCount(1);
    std::lock_guard<std::mutex> lock(LiveLock());
    LiveConnections().insert(this);
}

TDBConnection::~TDBConnection() {
    {
        std::lock_guard<std::mutex> lock(LiveLock());
        LiveConnections().erase(this);
    }
    // Whatever still runs stops first; then the handle goes.
    Cancel();
    worker_.waitForDone();
    SetProvider(nullptr);
}

void TDBConnection::BeginExecuting(const TRunControl& run) {
    std::lock_guard<std::mutex> lock(cancel_->Lock);
    cancel_->Executing = run.Serial();
}

void TDBConnection::EndExecuting(const TRunControl& run) {
    std::unique_lock<std::mutex> lock(cancel_->Lock);
    if (cancel_->Executing == run.Serial())
        cancel_->Executing = 0;
    // A request still on its way would stop whatever runs when it lands.
    cancel_->Answered.wait_for(lock, std::chrono::milliseconds(kCancelAnswerMs),
                               [this] { return !cancel_->InFlight || cancel_->BrokenOff; });
}

void TDBConnection::CancelRun(const TRunControl& run) {
    CancelSerial(run.Serial());
}

void TDBConnection::CancelSerial(quint64 serial) {
    std::function<void()> request;
    {
        std::lock_guard<std::mutex> lock(cancel_->Lock);
        std::lock_guard<std::mutex> providerLock(providerLock_);
        // A connect is given up whoever asked for it: nothing has run yet.
        if (connecting_ && (serial == 0 || cancel_->Executing == serial)) {
            connecting_->Abort();
            return;
        }
        if (serial == 0)
            serial = cancel_->Executing;
        if (serial == 0 || cancel_->Executing != serial || cancel_->InFlight)
            return;
        if (!provider_)
            return;
        request = provider_->CancelRequest();
        if (!request)
            return; // the engine stopped at once
        cancel_->InFlight = true;
        cancel_->InFlightSerial = serial;
        cancel_->SentAt = TCancelState::Clock::now();
    }
    // The request may wait long for a server; it never holds up the caller,
    // and the state it reports to outlives the connection if need be.
    std::thread([state = cancel_, request = std::move(request)] {
        try {
            request();
        } catch (...) {
            // A request that failed is as good as answered: nothing is on its way.
        }
        std::lock_guard<std::mutex> lock(state->Lock);
        state->InFlight = false;
        state->Answered.notify_all();
    }).detach();
}

bool TDBConnection::CancelUnanswered(const TRunControl& run) const {
    std::lock_guard<std::mutex> lock(cancel_->Lock);
    return cancel_->InFlight && cancel_->InFlightSerial == run.Serial() &&
           TCancelState::Clock::now() - cancel_->SentAt >=
               std::chrono::milliseconds(kCancelAnswerMs);
}

void TDBConnection::Abort() {
    {
        std::lock_guard<std::mutex> lock(providerLock_);
        if (connecting_)
            connecting_->Abort();
        if (provider_)
            provider_->Abort();
    }
    std::lock_guard<std::mutex> lock(cancel_->Lock);
    cancel_->BrokenOff = true;
    cancel_->Answered.notify_all();
}

bool TDBConnection::StopAll(int waitMs) {
    std::lock_guard<std::mutex> lock(LiveLock());
    for (TDBConnection* connection : LiveConnections()) {
        connection->CancelAll();
        connection->Abort();
    }
    QDeadlineTimer deadline(waitMs);
    for (TDBConnection* connection : LiveConnections())
        if (!connection->worker_.waitForDone(static_cast<int>(deadline.remainingTime())))
            return false;
    return true;
}

TDBConnection::TUse::TUse(TDBConnection& connection) : connection_(connection) {
    if (OnGuiThread()) {
        if (!connection_.use_.try_lock())
            throw Exception(QStringLiteral(
                "The database is busy with a statement of a console; wait for it to end or "
                "cancel it"));
    } else {
        connection_.use_.lock();
    }
}

TDBConnection::TUse::~TUse() {
    connection_.use_.unlock();
}

namespace {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSALY_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TESSALY_THREAD_SANITIZER 1
#endif

#ifdef TESSALY_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

// A job for the worker. The thread pool hands it over with its own locks,
// which ThreadSanitizer does not see in an uninstrumented Qt: the job says
// so itself, before anything of it is read on the worker.
class TWorkerJob : public QRunnable {
public:
    TWorkerJob(std::function<void()> job, std::atomic<int>& pending)
        : job_(std::move(job)), pending_(pending) {
#ifdef TESSALY_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }

    void run() override {
#ifdef TESSALY_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
        try {
            job_();
        } catch (...) {
            // A job reports its own failures; nothing may escape the worker.
        }
        --pending_;
    }

private:
    std::function<void()> job_;
    std::atomic<int>& pending_;
};

} // namespace

void TDBConnection::Post(std::function<void()> job) {
    ++pending_;
    worker_.start(new TWorkerJob(std::move(job), pending_));
}

bool TDBConnection::Busy() const {
    return pending_.load() > 0;
}

void TDBConnection::Cancel() {
    CancelSerial(0);
}

bool TDBConnection::Connected() const {
    std::lock_guard<std::mutex> lock(providerLock_);
    return provider_ != nullptr;
}

void TDBConnection::CancelAll() {
    emit CancelAllRequested();
    Cancel();
}

TSqlDialect TDBConnection::Dialect() const {
    std::lock_guard<std::mutex> lock(providerLock_);
    return dialect_;
}

void TDBConnection::SetProvider(std::unique_ptr<TDBProvider> provider) {
    if (provider) {
        std::lock_guard<std::mutex> lock(cancel_->Lock);
        cancel_->BrokenOff = false;
    }
    std::unique_ptr<TDBProvider> old;
    {
        std::lock_guard<std::mutex> lock(providerLock_);
        old = std::move(provider_);
        provider_ = std::move(provider);
        dialect_ = provider_ ? provider_->Dialect() : TSqlDialect{};
        if (old)
            old->Close();
    }
}

void TDBConnection::SetConnectionString(const QString& text) {
    if (Connected())
        Close();
    connectionString_ = text;
}

void TDBConnection::Open() {
    TUse use(*this);
    if (Connected())
        return;
    TConnectionString cs;
    QString error;
    if (!TConnectionString::Parse(connectionString_, cs, &error))
        throw Exception(QStringLiteral("Invalid connection string: %1").arg(MaskPassword(error)));
    std::unique_ptr<TDBProvider> provider = CreateProvider(cs.Provider());
    {
        // Published while it connects, so that Cancel can make it give up.
        std::lock_guard<std::mutex> lock(providerLock_);
        connecting_ = provider.get();
    }
    struct TUnpublish {
        TDBConnection* Self;
        ~TUnpublish() {
            std::lock_guard<std::mutex> lock(Self->providerLock_);
            Self->connecting_ = nullptr;
        }
    };
    {
        TUnpublish unpublish{this};
        provider->Open(cs);
    }
    SetProvider(std::move(provider));
    emit ConnectedChanged(true);
}

void TDBConnection::Close() {
    TUse use(*this);
    if (!provider_)
        return;
    SetProvider(nullptr);
    emit ConnectedChanged(false);
}

void TDBConnection::CheckConnectionLost() {
    TUse use(*this);
    if (provider_ && provider_->ConnectionLost())
        Close();
}

TTransactionState TDBConnection::TransactionState() {
    TUse use(*this);
    return provider_ ? provider_->TransactionState() : TTransactionState::Idle;
}

TDBProvider& TDBConnection::EnsureOpen() {
    Open();
    return *provider_;
}

QStringList TDBConnection::GetTableNames() {
    TUse use(*this);
    try {
        return EnsureOpen().TableNames();
    } catch (const Exception&) {
        CheckConnectionLost();
        throw;
    }
}

QStringList TDBConnection::GetFieldNames(const QString& table) {
    TUse use(*this);
    try {
        return EnsureOpen().FieldNames(table);
    } catch (const Exception&) {
        CheckConnectionLost();
        throw;
    }
}

QStringList TDBConnection::GetAllFieldNames() {
    TUse use(*this);
    try {
        return UnionOfNames(EnsureOpen().FieldNamesOfAllTables());
    } catch (const Exception&) {
        CheckConnectionLost();
        throw;
    }
}

QStringList TDBConnection::UnionOfNames(const QList<QStringList>& lists) {
    QStringList out;
    QSet<QString> seen;
    for (const QStringList& list : lists) {
        for (const QString& name : list) {
            const QString key = name.toCaseFolded();
            if (!seen.contains(key)) {
                seen.insert(key);
                out.append(name);
            }
        }
    }
    return out;
}

} // namespace tessaly
