#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace tessaly {

class TDBProvider;

// A database connection made from a connection string (see
// ConnectionString.h); the string's Provider keyword picks the engine:
// "SQLite", "PostgreSQL" or "ODBC". It never prompts for a login.
class TDBConnection : public QObject {
    Q_OBJECT

public:
    explicit TDBConnection(QObject* parent = nullptr);
    ~TDBConnection() override;

    QString ConnectionString() const { return connectionString_; }
    // Closes an open connection first.
    void SetConnectionString(const QString& text);

    // Kept for the settings that store it; a login is never prompted for.
    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }

    // Throws tessaly::Exception with the provider's text (never the password).
    void Open();
    void Close();
    bool Connected() const { return provider_ != nullptr; }
    void SetConnected(bool value) { value ? Open() : Close(); }

    // Tables, then views, in schema order, without system tables, each name
    // as it is written in SQL. Opens the connection when it is closed.
    QStringList GetTableNames();
    // The columns of one table (a name as GetTableNames gives it) in order.
    QStringList GetFieldNames(const QString& table);
    // The union of the column names of all tables in table order, compared
    // case-insensitively, the first form met kept.
    QStringList GetAllFieldNames();

    // The open engine, for TDBQuery; nullptr while closed.
    TDBProvider* Provider() const { return provider_.get(); }
    // Called by a query after a provider failure: closes the connection when
    // the failure cost it, so that the next opening reconnects.
    void CheckConnectionLost();

    // The case-insensitive union of the lists, order of first appearance.
    static QStringList UnionOfNames(const QList<QStringList>& lists);

signals:
    void ConnectedChanged(bool connected);

private:
    TDBProvider& EnsureOpen();

    QString connectionString_;
    bool loginPrompt_ = false;
    std::unique_ptr<TDBProvider> provider_;
};

} // namespace tessaly
