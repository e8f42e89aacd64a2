#pragma once

#include "catalog/CatalogObjects.h"

#include <memory>

namespace tessaly {

class TDBProvider;

// Reads one level of the catalog of an open engine, each with one catalog
// query (a driver's catalog function on ODBC), on the thread that holds the
// connection. Names go to the engine as bound values or quoted identifiers,
// never as SQL text of their own. Throws tessaly::Exception with the engine's
// text when a level cannot be read.
class TCatalogReader {
public:
    virtual ~TCatalogReader() = default;

    // Every schema, system ones marked.
    virtual QList<TCatalogSchema> Schemas() = 0;
    // The tables and views of a schema by name, partitions after their parent.
    virtual QList<TCatalogTable> Tables(const TCatalogSchema& schema) = 0;
    virtual TCatalogTableDetail Detail(const TCatalogTable& table) = 0;
    // A view's definition, or a table's CREATE text where the engine keeps
    // it; empty when it has none.
    virtual QString Definition(const TCatalogTable& table) = 0;

    // The name quoted as the engine reads it back whatever it holds.
    QString Quote(const QString& name) const;
    // The table's name as a statement names it: quoted, with its schema
    // unless the engine finds it without one.
    QString QualifiedName(const TCatalogTable& table) const;

protected:
    // The character around quoted names, doubled inside them.
    QChar quote_ = u'"';
    // Leave the schema out of qualified names when it is this one (SQLite's
    // "main"); the null string qualifies every name.
    QString implicitSchema_;
};

// The reader for the open engine of `provider`, which must outlive it.
// Throws when the engine has no catalog this program can read.
std::unique_ptr<TCatalogReader> CreateCatalogReader(TDBProvider& provider);

} // namespace tessaly
