#pragma once

#include "catalog/CatalogObjects.h"
#include "catalog/TableReferences.h"

#include <QSet>

#include <memory>
#include <optional>

namespace tessaly {

class TCatalog;

// How an engine takes a bare name: PostgreSQL folds it to lower case, the
// standard's engines (Oracle, DB2, Firebird) to upper case, SQLite, MariaDB
// and SQL Server keep it and compare without regard to case.
enum class TNameFolding { Keep, Lower, Upper };

// The folding of the engine an EngineName() names.
TNameFolding NameFoldingOf(const QString& engineName);

// Where the caret stands in an editor's script, as completion needs it.
struct TCompletionPlace {
    // False inside a literal or a comment: nothing is offered there.
    bool Open = true;
    // The names before the '.' that precedes the word being typed ("o" of
    // "o.na", "public", "orders" of "public.orders."); empty without a '.'.
    QList<TSqlName> Qualifier;
    // The tables of the statement under the caret, and where the caret is in
    // that statement's text.
    QList<TTableReference> Tables;
    qsizetype Caret = 0;
};

// Reads the statement under `caret` (an index into `script`) of a script
// split as scripts are run.
TCompletionPlace LocateCompletion(const QString& script, qsizetype caret,
                                  const TSqlDialect& dialect);

// One line of the completion list.
struct TCompletionEntry {
    QString Name;   // as the catalog spells it, what the typed word is matched with
    QString Insert; // as it goes into the statement, quoted where the engine needs it
    bool operator==(const TCompletionEntry&) const = default;
};

// What the completion list offers at a place in a script, from the catalog
// the objects pane reads: after "x." the columns of x, where x is an alias or
// a table of the statement, else any table (or, for a schema, its tables);
// elsewhere the columns of the statement's tables, then the table names.
// The lookup either uses only what the catalog has read before, so that the
// window never waits on the engine, or reads what is missing, on the thread
// that may use the connection.
class TColumnCompleter {
public:
    // `currentCatalog`: where the engine has catalogs of its own (MariaDB's
    // databases), the one bare names are looked up in; empty when unknown.
    TColumnCompleter(std::shared_ptr<TCatalog> catalog, TNameFolding folding,
                     QString currentCatalog = {});

    // Null when something the answer needs has not been read yet and `read`
    // is false. Reading throws the engine's error.
    std::optional<QList<TCompletionEntry>> Offer(const TCompletionPlace& place, bool read) const;

    // The name as a statement must write it: bare where the engine reads it
    // back as it is, else quoted with the engine's quote.
    QString InsertName(const QString& name) const;

    TCatalog& Catalog() const { return *catalog_; }

private:
    struct TLookup;
    std::optional<TCatalogTable> Resolve(TLookup& lookup, const QList<TSqlName>& parts) const;
    // The columns of one table; false when the lookup lacks them.
    bool AddColumns(TLookup& lookup, const TCatalogTable& table, QList<TCompletionEntry>& out,
                    QSet<QString>* seen) const;
    // `exact`: the name as the engine itself reads what is written; else
    // the same letters in any case, for a second look.
    bool NameMatches(const TSqlName& written, const QString& name, bool exact) const;
    // A schema whose tables a statement names without a schema.
    bool IsDefaultSchema(const TCatalogSchema& schema, int userSchemas) const;

    std::shared_ptr<TCatalog> catalog_;
    TNameFolding folding_;
    QString currentCatalog_;
};

} // namespace tessaly
