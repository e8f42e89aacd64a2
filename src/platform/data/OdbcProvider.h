#pragma once

#include "platform/data/Provider.h"

namespace tessaly {

// Every other engine, through unixODBC: the connection string without its
// Provider keyword goes to the driver manager (Driver={...};Server=...;
// Uid=...;Pwd=... or DSN=...).
class TOdbcProvider : public TDBProvider {
public:
    TOdbcProvider();
    ~TOdbcProvider() override;

    void Open(const TConnectionString& cs) override;
    void Close() override;
    QStringList TableNames() override;
    QStringList FieldNames(const QString& table) override;
    QString Placeholder(int index) const override;
    TSqlDialect Dialect() const override { return dialect_; }
    QString EngineName() const override { return engineName_; }
    bool Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) override;
    qint64 RowsAffected() const override { return rowsAffected_; }
    // Through the driver's own transaction calls (autocommit off meanwhile).
    void BeginTransaction() override;
    void CommitTransaction() override;
    void RollbackTransaction() override;
    // In the driver's identifier quote (a backquote for MySQL and MariaDB).
    QString QuoteIdentifier(const QString& name) const override;
    // Through parameter arrays where the driver takes them.
    std::unique_ptr<TBulkInsert> BeginBulkInsert(const QString& table,
                                                 const QList<TBulkColumn>& columns) override;
    std::function<void()> CancelRequest() override;
    bool ConnectionLost() const override { return lost_; }
    TTransactionState TransactionState() override;

    // The driver's catalog functions, for reading the database's objects.
    enum class TCatalogCall { Tables, Columns, PrimaryKeys, Statistics, ForeignKeys };
    // Runs one catalog function on catalog, schema and table (a null string
    // passes no argument; names are taken literally unless `patterns`) and
    // gives every row, each column as text (null as a null string). Tables
    // takes `extra` as its type list, Columns as its column pattern.
    // Throws the driver's error.
    QList<QStringList> CatalogRows(TCatalogCall call, const QString& catalog, const QString& schema,
                                   const QString& table, const QString& extra = {},
                                   bool patterns = false);
    // The character the driver quotes identifiers with; empty when it has none.
    QString IdentifierQuote();
    // The database the connection works in, where the driver has catalogs
    // (MariaDB's databases); empty when it does not say.
    QString CurrentCatalog();

    // The column description for an ODBC SQL type (of an unsigned column
    // where the driver says so).
    static TColumnInfo ColumnForSqlType(int sqlType, quint64 columnSize, int decimalDigits,
                                        bool isUnsigned = false);

private:
    // Asks the driver, and the engine where the driver ignores it, for a
    // connection that cannot write; closes and throws when neither does.
    void MakeReadOnly(const QString& dbms);

    struct TImpl;
    TImpl* d_;
    TSqlDialect dialect_;
    QString engineName_;
    bool lost_ = false;
    qint64 rowsAffected_ = -1;
    QString identifierQuote_ = QStringLiteral("\"");
};

} // namespace tessaly
