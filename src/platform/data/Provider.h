#pragma once

#include "platform/data/ConnectionString.h"
#include "platform/data/ResultStorage.h"
#include "platform/data/SqlMarkers.h"
#include "platform/data/TransactionState.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace tessaly {

// What one database engine offers to TDBConnection and TDBQuery. Errors are
// thrown as tessaly::Exception with the engine's own text; no text ever
// carries the password.
class TDBProvider {
public:
    virtual ~TDBProvider() = default;

    virtual void Open(const TConnectionString& cs) = 0;
    virtual void Close() = 0;

    // Tables, then views, each in schema then name order, system tables left
    // out, names as a user writes them in SQL (quoted where needed,
    // schema-qualified outside the default schema).
    virtual QStringList TableNames() = 0;
    // The columns of a table as TableNames() gives it, in column order.
    virtual QStringList FieldNames(const QString& table) = 0;
    // The columns of every table of TableNames(), table after table; one
    // catalog query where the engine allows it.
    virtual QList<QStringList> FieldNamesOfAllTables();

    virtual TSqlDialect Dialect() const { return {}; }
    // The placeholder that takes the place of the marker with this index.
    virtual QString Placeholder(int index) const = 0;

    // Carries out `sql` (placeholders in place) with the values bound in
    // order: an invalid or null QVariant binds NULL. Answers true and fills
    // `out` with every row when the statement gave a row set, false otherwise.
    virtual bool Execute(const QString& sql, const QList<QVariant>& values,
                         TResultStorage& out) = 0;

    // The rows the last Execute changed when it gave no row set and the
    // engine says so (INSERT, UPDATE, DELETE); -1 otherwise.
    virtual qint64 RowsAffected() const { return -1; }

    // Asks the engine to stop the statement that another thread runs on this
    // connection now, with the engine's own means. Safe from any thread,
    // returns at once, harmless while nothing runs. The stopped Execute
    // throws the engine's error.
    virtual void Cancel() {}

    // The session's transaction as the engine reports it now; asked after
    // every statement, on the thread that ran it.
    virtual TTransactionState TransactionState() { return TTransactionState::Unknown; }

    // True after a failure that cost the connection (the server went away).
    virtual bool ConnectionLost() const { return false; }
};

// The provider a connection string names; throws with the list of known
// providers when the name is missing or unknown.
std::unique_ptr<TDBProvider> CreateProvider(const QString& name);

// Splits "schema.name" (either part optionally in double quotes) into its
// parts, quotes removed; schema is empty for a plain name.
void SplitQualifiedName(const QString& text, QString& schema, QString& name);

// The name quoted with double quotes when it is not a plain identifier.
QString QuoteIdentifierIfNeeded(const QString& name, bool lowerCaseOnly);

} // namespace tessaly
