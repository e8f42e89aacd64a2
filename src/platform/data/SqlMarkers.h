#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace tessaly {

// One parameter marker in an SQL text: a colon and a name.
struct TSqlMarker {
    QString Name;
    qsizetype Position = 0; // of the colon
    qsizetype Length = 0;   // colon and name
};

// Which quoting rules of the target engine apply besides the common ones
// ('..' literals, ".." and `..` identifiers, -- and /* */ comments, :: casts,
// $tag$ bodies).
struct TSqlDialect {
    bool BracketIdentifiers = true; // [name] quotes (SQLite, SQL Server); off for PostgreSQL
    bool BackslashEscapes = false;  // \' inside '..' (MySQL); E'..' is always honoured
    bool NestedComments = false;    // /* /* */ */ (PostgreSQL)
};

// The markers of `sql`, in text order, duplicates kept. A name starts with a
// letter or '_' and goes on with letters, digits and '_'. Colons inside
// literals, quoted identifiers, comments, dollar-quoted bodies, a '::' cast or
// followed by anything but a name start are left alone. Where brackets are
// array subscripts (no BracketIdentifiers), the colon of a slice right after
// its lower bound is left alone too: a[2:n] has no marker, a[:n] has one.
QList<TSqlMarker> FindSqlMarkers(const QString& sql, const TSqlDialect& dialect = {});

// `sql` with each marker replaced by placeholder(index of the marker).
QString ReplaceSqlMarkers(const QString& sql, const QList<TSqlMarker>& markers,
                          const std::function<QString(int)>& placeholder);

} // namespace tessaly
