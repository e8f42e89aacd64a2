#include "platform/data/DBConnection.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/Provider.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace tessaly {

namespace {

bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

TDBConnection::TDBConnection(QObject* parent) : QObject(parent) {
    worker_.setMaxThreadCount(1);
}

TDBConnection::~TDBConnection() {
    // Whatever still runs stops first; then the handle goes.
    Cancel();
    worker_.waitForDone();
    SetProvider(nullptr);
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

void TDBConnection::Post(std::function<void()> job) {
    ++pending_;
    worker_.start([this, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            // A job reports its own failures; nothing may escape the worker.
        }
        --pending_;
    });
}

bool TDBConnection::Busy() const {
    return pending_.load() > 0;
}

void TDBConnection::Cancel() {
    std::lock_guard<std::mutex> lock(providerLock_);
    if (provider_)
        provider_->Cancel();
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
    provider->Open(cs);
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
