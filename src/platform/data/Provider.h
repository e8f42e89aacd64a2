#pragma once

#include "platform/data/BulkInsert.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/ResultStorage.h"
#include "platform/data/SqlMarkers.h"
#include "platform/data/TransactionState.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <functional>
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
    // connection now, with the engine's own means; the stopped Execute throws
    // the engine's error. Safe from any thread, harmless while nothing runs.
    // An engine whose cancel is local and instant stops the statement here
    // and answers an empty request; one that must reach a server answers the
    // request to send, which may block until the server answers and holds
    // what it needs, so that it may still run after the provider is gone.
    virtual std::function<void()> CancelRequest() { return {}; }
    // Makes the request and sends it in place.
    void Cancel() {
        if (std::function<void()> request = CancelRequest())
            request();
    }

    // Breaks off the link to the server from any thread, so that a call
    // blocked on it (a connect included) returns with an error. Harmless for
    // an engine without one.
    virtual void Abort() {}

    // The session's transaction as the engine reports it now; asked after
    // every statement, on the thread that ran it.
    virtual TTransactionState TransactionState() { return TTransactionState::Unknown; }

    // True after a failure that cost the connection (the server went away).
    virtual bool ConnectionLost() const { return false; }

    // --- loading many rows at once (the CSV import) ---
    // A transaction of the caller's: statements run between Begin and Commit
    // or Rollback stand or fall together.
    virtual void BeginTransaction();
    virtual void CommitTransaction();
    virtual void RollbackTransaction();
    // The name as an identifier in this engine's SQL, always quoted, so that
    // a name from a file can never change a statement.
    virtual QString QuoteIdentifier(const QString& name) const;
    // A loader of rows into `table` (quoted SQL text) and those columns,
    // inside the caller's transaction. The base class runs one INSERT per
    // row through Execute.
    virtual std::unique_ptr<TBulkInsert> BeginBulkInsert(const QString& table,
                                                         const QList<TBulkColumn>& columns);

    // The engine behind the connection ("SQLite", "PostgreSQL", or what an
    // ODBC driver reports); empty when unknown.
    virtual QString EngineName() const { return {}; }
    // True while the session has a transaction of its own open, so that a
    // caller's BEGIN ... ROLLBACK would take the user's work with it. Asked
    // only while nothing runs on the connection.
    virtual bool InTransaction() const { return false; }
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
