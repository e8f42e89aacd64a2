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
    bool Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) override;
    qint64 RowsAffected() const override { return rowsAffected_; }
    void Cancel() override;
    bool ConnectionLost() const override { return lost_; }
    TTransactionState TransactionState() override;

    // The column description for an ODBC SQL type.
    static TColumnInfo ColumnForSqlType(int sqlType, quint64 columnSize, int decimalDigits);

private:
    // Asks the driver, and the engine where the driver ignores it, for a
    // connection that cannot write; closes and throws when neither does.
    void MakeReadOnly(const QString& dbms);

    struct TImpl;
    TImpl* d_;
    TSqlDialect dialect_;
    bool lost_ = false;
    qint64 rowsAffected_ = -1;
};

} // namespace tessaly
