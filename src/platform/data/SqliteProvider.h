#pragma once

#include "platform/data/Provider.h"

struct sqlite3;

namespace tessaly {

// The embedded engine. Keywords:
//   Data Source   the database file (":memory:" for a private in-memory one)
//   Create        true: create the file when it is missing (default false)
//   Mode          ReadOnly | ReadWrite (default) | ReadWriteCreate (= Create=true)
//   Busy Timeout  milliseconds to wait for a lock held by another process (default 5000)
class TSqliteProvider : public TDBProvider {
public:
    TSqliteProvider() = default;
    ~TSqliteProvider() override;

    void Open(const TConnectionString& cs) override;
    void Close() override;
    QStringList TableNames() override;
    QStringList FieldNames(const QString& table) override;
    QList<QStringList> FieldNamesOfAllTables() override;
    QString Placeholder(int index) const override;
    bool Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) override;
    TTransactionState TransactionState() override;
    qint64 RowsAffected() const override { return rowsAffected_; }
    std::unique_ptr<TBulkInsert> BeginBulkInsert(const QString& table,
                                                 const QList<TBulkColumn>& columns) override;

    QString EngineName() const override { return QStringLiteral("SQLite"); }
    bool InTransaction() const override;
    std::function<void()> CancelRequest() override;

    // The column description for a declared type ("VARCHAR(20)", "INTEGER",
    // empty for expressions).
    static TColumnInfo ColumnForDeclaredType(const QString& declaredType);

private:
    [[noreturn]] void Fail(const QString& context = {}) const;

    sqlite3* db_ = nullptr;
    qint64 rowsAffected_ = -1;
};

} // namespace tessaly
