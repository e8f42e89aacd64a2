#pragma once

#include "catalog/CatalogObjects.h"

#include <QByteArray>

namespace tessaly {

class TCatalog;

// Which part of a catalog to describe.
struct TCatalogSelection {
    QString Schema; // empty: every schema that is not a system one
    QString Table;  // empty: every table
    QString Like;   // SQL LIKE pattern on table names ('%', '_'), case-insensitive
    bool System = false;
};

// A table and its level, as described.
struct TCatalogEntry {
    TCatalogTable Table;
    QString QualifiedName;
    TCatalogTableDetail Detail;
};

// Reads what the selection names (one query per level and table) in order.
QList<TCatalogEntry> SelectCatalog(TCatalog& catalog, const TCatalogSelection& selection);

// True when the LIKE pattern matches the name, case-insensitively.
bool LikeMatches(const QString& pattern, const QString& name);

// A description for people, one block a table, in the manner of the
// engines' own describe commands.
QByteArray CatalogAsText(const QList<TCatalogEntry>& entries);
// The same as JSON: an array of tables, each with its columns, indexes and
// foreign keys.
QByteArray CatalogAsJson(const QList<TCatalogEntry>& entries);

} // namespace tessaly
