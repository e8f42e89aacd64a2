#pragma once

#include "platform/data/Provider.h"

#include <QHash>

struct pg_conn;
struct pg_result;

namespace tessaly {

// PostgreSQL and the engines that speak its protocol, through libpq.
// Keywords: Host (or Data Source, Server), Port, Database (or Initial
// Catalog), User ID (or User, Uid), Password (or Pwd); every other keyword
// goes to libpq as it stands (sslmode, connect_timeout, application_name, ...).
class TPgProvider : public TDBProvider {
public:
    TPgProvider() = default;
    ~TPgProvider() override;

    void Open(const TConnectionString& cs) override;
    void Close() override;
    QStringList TableNames() override;
    QStringList FieldNames(const QString& table) override;
    QList<QStringList> FieldNamesOfAllTables() override;
    TSqlDialect Dialect() const override;
    QString Placeholder(int index) const override;
    bool Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) override;
    bool ConnectionLost() const override;

    // The column description for a type OID and its modifier.
    static TColumnInfo ColumnForType(unsigned int oid, int modifier);
    // The libpq keyword for a connection-string keyword.
    static QString LibpqKeyword(const QString& key);

private:
    [[noreturn]] void Fail(pg_result* result = nullptr);
    QList<QStringList> Catalog(const QString& onlyTable, QStringList* tableNames);
    // NOT NULL of the columns of a table, cached per table OID.
    bool ColumnNotNull(unsigned int tableOid, int column);

    pg_conn* conn_ = nullptr;
    QHash<unsigned int, QList<bool>> notNull_;
};

} // namespace tessaly
