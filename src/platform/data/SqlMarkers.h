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
// Where an engine's ORDER BY puts NULLs.
enum class TNullOrder {
    Low,         // below every value: first ascending, last descending (SQLite, MariaDB)
    High,        // above every value: last ascending, first descending (PostgreSQL)
    AlwaysFirst, // first in both directions
    AlwaysLast,  // last in both directions
};

struct TSqlDialect {
    bool BracketIdentifiers = true; // [name] quotes (SQLite, SQL Server); off for PostgreSQL
    bool BackslashEscapes = false;  // \' inside '..' (MySQL); E'..' is always honoured
    bool NestedComments = false;    // /* /* */ */ (PostgreSQL)
    TNullOrder Nulls = TNullOrder::Low;
};

// The markers of `sql`, in text order, duplicates kept. A name starts with a
// letter or '_' and goes on with letters, digits and '_'. Colons inside
// literals, quoted identifiers, comments, dollar-quoted bodies, a '::' cast or
// followed by anything but a name start are left alone. Where brackets are
// array subscripts (no BracketIdentifiers), the colon of a slice right after
// its lower bound is left alone too: a[2:n] has no marker, a[:n] has one.
QList<TSqlMarker> FindSqlMarkers(const QString& sql, const TSqlDialect& dialect = {});

// Where the statement proper ends: after its last character that is not a
// blank, a ';' or part of a comment. What follows is the trailing semicolons,
// blanks and comments that a clause added to the statement must go before.
qsizetype SqlStatementEnd(const QString& sql, const TSqlDialect& dialect = {});

// One statement of a script: where its text starts in the script and how
// long it is, without the ";" that ends it and without surrounding blanks.
struct TSqlStatement {
    qsizetype Position = 0;
    qsizetype Length = 0;
};

// The statements of a script, in text order. A ";" ends a statement unless it
// stands inside a literal, a quoted identifier, a comment or a dollar-quoted
// body, the same places FindSqlMarkers leaves alone; inside CREATE TRIGGER
// ... BEGIN ... END and BEGIN ATOMIC ... END only a ";" right after END ends
// it. Pieces that hold nothing but blanks and comments are no statements, so
// a trailing ";" or a closing comment adds none. A text without any
// statement gives an empty list.
QList<TSqlStatement> SplitSqlStatements(const QString& sql, const TSqlDialect& dialect = {});

// `sql` with each marker replaced by placeholder(index of the marker).
QString ReplaceSqlMarkers(const QString& sql, const QList<TSqlMarker>& markers,
                          const std::function<QString(int)>& placeholder);

} // namespace tessaly
