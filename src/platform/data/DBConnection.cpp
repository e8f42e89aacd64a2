#include "platform/data/DBConnection.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/Provider.h"
#include "platform/vcl/Exception.h"

#include <QSet>

namespace tessaly {

TDBConnection::TDBConnection(QObject* parent) : QObject(parent) {}

TDBConnection::~TDBConnection() {
    if (provider_)
        provider_->Close();
}

void TDBConnection::SetConnectionString(const QString& text) {
    if (Connected())
        Close();
    connectionString_ = text;
}

void TDBConnection::Open() {
    if (Connected())
        return;
    TConnectionString cs;
    QString error;
    if (!TConnectionString::Parse(connectionString_, cs, &error))
        throw Exception(QStringLiteral("Invalid connection string: %1").arg(MaskPassword(error)));
    std::unique_ptr<TDBProvider> provider = CreateProvider(cs.Provider());
    provider->Open(cs);
    provider_ = std::move(provider);
    emit ConnectedChanged(true);
}

void TDBConnection::Close() {
    if (!provider_)
        return;
    std::unique_ptr<TDBProvider> provider = std::move(provider_);
    provider->Close();
    emit ConnectedChanged(false);
}

void TDBConnection::CheckConnectionLost() {
    if (provider_ && provider_->ConnectionLost())
        Close();
}

TDBProvider& TDBConnection::EnsureOpen() {
    Open();
    return *provider_;
}

QStringList TDBConnection::GetTableNames() {
    try {
        return EnsureOpen().TableNames();
    } catch (const Exception&) {
        CheckConnectionLost();
        throw;
    }
}

QStringList TDBConnection::GetFieldNames(const QString& table) {
    try {
        return EnsureOpen().FieldNames(table);
    } catch (const Exception&) {
        CheckConnectionLost();
        throw;
    }
}

QStringList TDBConnection::GetAllFieldNames() {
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
