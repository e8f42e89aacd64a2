#pragma once

#include "platform/data/SqlMarkers.h"

#include <QList>
#include <QString>

namespace tessaly {

// A name as a statement writes it: without its quotes, and whether it had
// them (a quoted name keeps its case; a bare one is folded by the engine).
struct TSqlName {
    QString Text;
    bool Quoted = false;

    bool IsEmpty() const { return Text.isEmpty(); }
    bool operator==(const TSqlName&) const = default;
};

// A table a statement reads or writes, as its FROM, JOIN, UPDATE or INTO
// clause names it.
struct TTableReference {
    // [catalog.][schema.]table, in that order; the last part is the table.
    QList<TSqlName> Parts;
    // The name the rest of the statement calls it by; empty without one.
    TSqlName Alias;
    // The part of the statement where the reference is known: the
    // parentheses of the subquery it stands in, or the whole statement.
    qsizetype ScopeStart = 0;
    qsizetype ScopeEnd = 0;

    const TSqlName& Table() const { return Parts.last(); }
    bool InScope(qsizetype position) const {
        return position >= ScopeStart && position <= ScopeEnd;
    }
};

// The name a quoted or bare token stands for.
TSqlName SqlNameOf(QStringView token);

// The tables `statement` (one statement, no ';' between) names, in text
// order, subqueries and joins included. Only what follows FROM, JOIN, UPDATE
// and INTO counts; FROM inside a function's parentheses (EXTRACT(x FROM d))
// names no table, and neither does a function in FROM (generate_series(..) g)
// or a subquery given an alias. Literals and comments are read past with the
// same scanner that splits scripts.
QList<TTableReference> FindTableReferences(const QString& statement, const TSqlDialect& dialect);

} // namespace tessaly
