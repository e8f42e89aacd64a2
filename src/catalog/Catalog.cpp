#include "catalog/Catalog.h"

#include "platform/data/DBConnection.h"
#include "platform/data/Provider.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

TCatalog::TCatalog(TDBConnection& connection) : connection_(connection) {}

TCatalog::~TCatalog() = default;

QString TCatalog::SchemaKey(const TCatalogSchema& schema) {
    return schema.Catalog + QChar(0x1f) + schema.Name;
}

QString TCatalog::TableKey(const TCatalogTable& table) {
    return SchemaKey(table.Schema) + QChar(0x1f) + table.Name;
}

TCatalogReader& TCatalog::Reader(TDBProvider& provider) {
    // A reconnect makes a new provider; the old reader would point at the
    // one that is gone.
    std::lock_guard guard(lock_);
    if (!reader_ || readerProvider_ != &provider) {
        reader_ = CreateCatalogReader(provider);
        readerProvider_ = &provider;
    }
    return *reader_;
}

// Every read holds the connection for its whole length, opening it when
// needed, and takes the cache lock only to look and to store.
template <typename Read> auto TCatalog::WithReader(Read read) {
    TDBConnection::TUse use(connection_);
    if (!connection_.Connected())
        connection_.Open();
    TDBProvider* provider = connection_.Provider();
    if (!provider)
        throw Exception(QStringLiteral("The connection is closed"));
    return read(Reader(*provider));
}

QList<TCatalogSchema> TCatalog::Schemas() {
    if (auto cached = CachedSchemas())
        return *cached;
    auto value = WithReader([](TCatalogReader& r) { return r.Schemas(); });
    std::lock_guard guard(lock_);
    schemas_ = value;
    return value;
}

QList<TCatalogTable> TCatalog::Tables(const TCatalogSchema& schema) {
    if (auto cached = CachedTables(schema))
        return *cached;
    auto value = WithReader([&](TCatalogReader& r) { return r.Tables(schema); });
    std::lock_guard guard(lock_);
    tables_.insert(SchemaKey(schema), value);
    return value;
}

TCatalogTableDetail TCatalog::Detail(const TCatalogTable& table) {
    if (auto cached = CachedDetail(table))
        return *cached;
    auto value = WithReader([&](TCatalogReader& r) { return r.Detail(table); });
    std::lock_guard guard(lock_);
    details_.insert(TableKey(table), value);
    return value;
}

QString TCatalog::Definition(const TCatalogTable& table) {
    return WithReader([&](TCatalogReader& r) { return r.Definition(table); });
}

std::optional<QList<TCatalogSchema>> TCatalog::CachedSchemas() const {
    std::lock_guard guard(lock_);
    return schemas_;
}

std::optional<QList<TCatalogTable>> TCatalog::CachedTables(const TCatalogSchema& schema) const {
    std::lock_guard guard(lock_);
    const auto it = tables_.constFind(SchemaKey(schema));
    if (it == tables_.cend())
        return std::nullopt;
    return *it;
}

std::optional<TCatalogTableDetail> TCatalog::CachedDetail(const TCatalogTable& table) const {
    std::lock_guard guard(lock_);
    const auto it = details_.constFind(TableKey(table));
    if (it == details_.cend())
        return std::nullopt;
    return *it;
}

QString TCatalog::Quote(const QString& name) const {
    std::lock_guard guard(lock_);
    if (reader_)
        return reader_->Quote(name);
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString TCatalog::QualifiedName(const TCatalogTable& table) const {
    std::lock_guard guard(lock_);
    if (reader_)
        return reader_->QualifiedName(table);
    return table.Name;
}

void TCatalog::Refresh() {
    std::lock_guard guard(lock_);
    schemas_.reset();
    tables_.clear();
    details_.clear();
}

void TCatalog::Refresh(const TCatalogSchema& schema) {
    std::lock_guard guard(lock_);
    const QString key = SchemaKey(schema);
    tables_.remove(key);
    const QString prefix = key + QChar(0x1f);
    for (auto it = details_.begin(); it != details_.end();)
        it = it.key().startsWith(prefix) ? details_.erase(it) : std::next(it);
}

} // namespace tessaly
