#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tessaly {

// What a database holds, as its catalog describes it: plain values, read by
// a TCatalogReader and kept by TCatalog.

// A namespace of tables: a PostgreSQL schema, an SQLite database (main, temp
// or attached), an ODBC catalog and/or schema as the driver reports them.
struct TCatalogSchema {
    QString Catalog; // ODBC catalog; empty elsewhere
    QString Name;    // empty when the engine has no schemas
    bool System = false;
    bool Temporary = false;
    // The one statements name tables in without a schema or catalog, where
    // the reader knows it (the connection's database among MariaDB's).
    bool Default = false;

    // The schema's caption: "catalog.schema", either part alone, or "(default)".
    QString Caption() const;
    bool operator==(const TCatalogSchema&) const = default;
};

enum class TCatalogKind {
    Table,
    View,
    MaterializedView,
    ForeignTable,
    PartitionedTable,
};

// The kind's name as users read it ("table", "view", "materialized view", ...).
QString CatalogKindName(TCatalogKind kind);

struct TCatalogTable {
    TCatalogSchema Schema;
    QString Name;
    TCatalogKind Kind = TCatalogKind::Table;
    // The partitioned table this one is a partition of; empty otherwise.
    QString Parent;
    bool System = false;

    bool IsView() const {
        return Kind == TCatalogKind::View || Kind == TCatalogKind::MaterializedView;
    }
};

struct TCatalogColumn {
    QString Name;
    QString Type; // as the engine spells it ("character varying(20)", "INTEGER")
    bool NotNull = false;
    QString Default;    // the default's expression; null when there is none
    QString Generated;  // a generated column's expression (or "VIRTUAL"/"STORED" when the
                        // engine keeps no text); null for a plain column
    int PrimaryKey = 0; // position in the primary key, 1-based; 0 outside it
};

struct TCatalogIndex {
    QString Name;
    QStringList Columns; // expressions as the engine writes them
    bool Unique = false;
    bool Primary = false;
};

struct TCatalogForeignKey {
    QString Name;
    QStringList Columns;
    QString ReferencedSchema;
    QString ReferencedTable;
    QStringList ReferencedColumns; // empty: the referenced table's primary key
};

// A table's own level: what expanding it shows.
struct TCatalogTableDetail {
    QList<TCatalogColumn> Columns;
    QList<TCatalogIndex> Indexes;
    QList<TCatalogForeignKey> ForeignKeys;
};

} // namespace tessaly
