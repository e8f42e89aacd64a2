#pragma once

#include "catalog/CatalogReader.h"

#include <QHash>

#include <memory>
#include <mutex>
#include <optional>

namespace tessaly {

class TDBConnection;
class TDBProvider;

// The catalog of one connection, read a level at a time and kept until a
// refresh: the objects pane, completion and tessaly-cli all read through it.
// The reads reach the engine, so they run where the connection may be used
// for long (its worker, or tessaly-cli's one thread); the cached answers and
// the quoting are safe from any thread.
class TCatalog {
public:
    explicit TCatalog(TDBConnection& connection);
    ~TCatalog();

    QList<TCatalogSchema> Schemas();
    QList<TCatalogTable> Tables(const TCatalogSchema& schema);
    TCatalogTableDetail Detail(const TCatalogTable& table);
    // Not kept: asked for seldom, and may be long.
    QString Definition(const TCatalogTable& table);

    // What was read before, without reaching the engine.
    std::optional<QList<TCatalogSchema>> CachedSchemas() const;
    std::optional<QList<TCatalogTable>> CachedTables(const TCatalogSchema& schema) const;
    std::optional<TCatalogTableDetail> CachedDetail(const TCatalogTable& table) const;

    QString Quote(const QString& name) const;
    QString QualifiedName(const TCatalogTable& table) const;

    // Forgets everything, or one schema's tables and their details.
    void Refresh();
    void Refresh(const TCatalogSchema& schema);

    static QString SchemaKey(const TCatalogSchema& schema);
    static QString TableKey(const TCatalogTable& table);

private:
    TCatalogReader& Reader(TDBProvider& provider);
    template <typename Read> auto WithReader(Read read);

    TDBConnection& connection_;
    mutable std::mutex lock_;
    std::unique_ptr<TCatalogReader> reader_;
    TDBProvider* readerProvider_ = nullptr;
    std::optional<QList<TCatalogSchema>> schemas_;
    QHash<QString, QList<TCatalogTable>> tables_;
    QHash<QString, TCatalogTableDetail> details_;
};

} // namespace tessaly
