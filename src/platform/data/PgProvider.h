#pragma once

#include "platform/data/Provider.h"

#include <QHash>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct pg_cancel;
struct pg_conn;
struct pg_result;

namespace tessaly {

class TLibPq;

// PostgreSQL and the engines that speak its protocol, through libpq.
// Keywords: Host (or Data Source, Server), Port, Database (or Initial
// Catalog), User ID (or User, Uid), Password (or Pwd); every other keyword
// goes to libpq as it stands (sslmode, connect_timeout, application_name, ...).
// Connect Timeout (or Timeout) is connect_timeout, 15 seconds unless set.
// libpq is opened at the first Open (see TLibPq); until then the provider
// costs nothing of it.
class TPgProvider : public TDBProvider {
public:
    // Works through the process's libpq.
    TPgProvider() = default;
    // Works through that library instead, which must outlive the provider.
    explicit TPgProvider(const TLibPq& library);
    ~TPgProvider() override;

    void Open(const TConnectionString& cs) override;
    void Close() override;
    QStringList TableNames() override;
    QStringList FieldNames(const QString& table) override;
    QList<QStringList> FieldNamesOfAllTables() override;
    TSqlDialect Dialect() const override;
    QString EngineName() const override { return QStringLiteral("PostgreSQL"); }
    bool InTransaction() const override;
    QString Placeholder(int index) const override;
    bool Execute(const QString& sql, const QList<QVariant>& values, TResultStorage& out) override;
    bool ConnectionLost() const override;
    TTransactionState TransactionState() override;
    qint64 RowsAffected() const override { return rowsAffected_; }
    // Through COPY ... FROM STDIN in its text format.
    std::unique_ptr<TBulkInsert> BeginBulkInsert(const QString& table,
                                                 const QList<TBulkColumn>& columns) override;
    std::function<void()> CancelRequest() override;
    void Abort() override;

    // The column description for a type OID and its modifier.
    static TColumnInfo ColumnForType(unsigned int oid, int modifier);
    // The libpq keywords and values a connect passes, in order: the
    // connection string's own, then the defaults it does not set.
    static std::vector<std::pair<QByteArray, QByteArray>>
    ConnectParameters(const TConnectionString& cs);
    // The libpq keyword for a connection-string keyword.
    static QString LibpqKeyword(const QString& key);
    // A libpq message about the connection string with every piece that may
    // belong to a password taken out.
    static QString WithoutSecrets(QString message, const TConnectionString& cs);

    // Seconds a connect waits for the server unless the connection string
    // sets connect_timeout (or Connect Timeout) itself.
    static constexpr int kDefaultConnectTimeout = 15;
    // TCP keepalives unless the connection string sets them: a link that
    // died without a word (a cable, a sleeping laptop, a firewall) is found
    // in about a minute instead of the system's two hours.
    static constexpr const char* kDefaultKeepalives[][2] = {{"keepalives", "1"},
                                                            {"keepalives_idle", "30"},
                                                            {"keepalives_interval", "10"},
                                                            {"keepalives_count", "3"}};

private:
    struct TCollected {
        bool HaveResult = false;
        QString Error;
        int UndeterminedParameter = 0; // N of "could not determine ... $N"
    };

    [[noreturn]] void Fail(pg_result* result = nullptr);
    pg_conn* Connect(const char* const* keys, const char* const* values, int timeoutSeconds,
                     const TConnectionString& cs);
    // The value of a server setting; empty when it cannot be read.
    QString ServerSetting(const char* name);
    // Runs a statement without rows; throws on failure.
    void Command(const char* sql);
    // Reads every result of what was sent into `out` (the first row set).
    TCollected Collect(TResultStorage& out, bool throwOnError = true);
    // Reads the rows of a query through a cursor; false when the statement
    // cannot be a cursor's (nothing has run then).
    struct TPgParams;
    bool FetchThroughCursor(const QByteArray& text, TPgParams& params, TResultStorage& out);
    static bool LooksLikeQuery(const QByteArray& text);
    // Sets the columns of `out` from a result's description.
    void DescribeColumns(const pg_result* res, TResultStorage& out);
    // NOT NULL of the columns that come straight from a table.
    void MarkRequiredColumns(TResultStorage& out);
    // One row of a result, converted by the column types in oids_.
    void AppendRow(const pg_result* res, int row, TResultStorage& out);
    // Appends a date or time to a column that turned into text, in the form
    // of the cells before; false when the text is no such value.
    bool AppendInFormerForm(int c, const char* s, int n, TResultStorage& out) const;
    QList<QStringList> Catalog(const QString& onlyTable, QStringList* tableNames);
    // NOT NULL of the columns of a table, cached per table OID.
    bool ColumnNotNull(unsigned int tableOid, int column);

    // Set by the first Open when no library was given.
    const TLibPq* pq_ = nullptr;
    pg_conn* conn_ = nullptr;
    // For Abort from another thread: the socket of the open connection, and
    // whether a connect under way must give up.
    std::atomic<int> socket_{-1};
    std::atomic<bool> aborted_{false};
    // Shared with the short-lived thread that sends a cancel request, which
    // may outlive a Close.
    std::shared_ptr<pg_cancel> cancel_;
    qint64 rowsAffected_ = -1;
    QHash<unsigned int, QList<bool>> notNull_;
    // Of each column of the result being read: its type, its table and
    // its column number there (0 when it is not a table's column).
    std::vector<unsigned int> oids_;
    std::string decimal_; // the last money value as a plain decimal
    std::vector<unsigned int> tables_;
    std::vector<int> tableColumns_;

    // Rows a round trip when reading through a cursor.
    static constexpr int kFetchRows = 2000;
};

} // namespace tessaly
