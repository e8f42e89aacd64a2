#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace tessaly {

// What the connection-string editor edits, without any window: the
// keyword/value pairs of one connection string and the fields of its pages
// mapped onto them. Every page reads and writes the same pairs, so keywords
// the pages know nothing of are kept as they are.
class TDataLinkModel {
public:
    using TItems = QList<QPair<QString, QString>>;

    // The keywords the pages write.
    static const QString kProvider;
    static const QString kDataSource;   // SQLite: the database file
    static const QString kCreate;       // SQLite: make the file when it is missing
    static const QString kReadOnly;     // every provider: a connection that cannot write
    static const QString kMode;         // SQLite: ReadOnly, ReadWrite or ReadWriteCreate
    static const QString kHost;         // PostgreSQL
    static const QString kPort;         // PostgreSQL
    static const QString kDatabase;     // PostgreSQL
    static const QString kUserId;       // PostgreSQL
    static const QString kPassword;     // PostgreSQL
    static const QString kDriver;       // ODBC, written in braces
    static const QString kDsn;          // ODBC
    static const QString kOdbcUser;     // ODBC
    static const QString kOdbcPassword; // ODBC

    TDataLinkModel() = default;

    // Starts from the given string. A string that cannot be parsed, or that
    // names no provider this editor offers, starts it blank: the answer is
    // then false and `error` says why (never with the password in it).
    bool Load(const QString& connectionString, QString* error = nullptr);

    // The string to hand back: as it was given until something is edited,
    // then built from the pairs.
    QString Result() const;
    bool Modified() const { return modified_; }
    // The string as built from the pairs right now (for a test connection).
    QString Build() const;

    // The canonical name ("SQLite", "PostgreSQL", "ODBC") of the provider the
    // string names, or empty when it names none the editor offers.
    QString Provider() const;
    // Choosing another provider starts its own set of pairs; the pairs of
    // the provider left are remembered, so choosing it again brings them back.
    void SetProvider(const QString& provider);

    // The "All" page: every pair in order.
    TItems Items() const { return items_; }
    bool Contains(const QString& key) const { return IndexOf(key) >= 0; }
    QString Value(const QString& key) const;
    // Sets a value, adding the keyword at the end when it is new.
    void SetValue(const QString& key, const QString& value);
    void Remove(const QString& key);
    // Renames a keyword in place. Refused (false, with `error`) when the new
    // name is empty or is another pair's keyword.
    bool RenameKey(const QString& oldKey, const QString& newKey, QString* error = nullptr);

    // Every provider: True while the string asks for a connection that
    // cannot write; switching it off removes the keyword.
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);

    // SQLite page.
    QString FileName() const { return Value(kDataSource); }
    void SetFileName(const QString& fileName) { SetField(kDataSource, fileName); }
    bool CreateIfMissing() const;
    void SetCreateIfMissing(bool create);

    // PostgreSQL page.
    QString Host() const { return Value(kHost); }
    void SetHost(const QString& host) { SetField(kHost, host); }
    QString Port() const { return Value(kPort); }
    void SetPort(const QString& port) { SetField(kPort, port); }
    QString Database() const { return Value(kDatabase); }
    void SetDatabase(const QString& database) { SetField(kDatabase, database); }
    QString UserName() const;
    void SetUserName(const QString& user);
    QString Password() const;
    void SetPassword(const QString& password);

    // ODBC page: a driver or a data source name, never both.
    bool UsesDsn() const;
    QString OdbcDriver() const;
    void SetOdbcDriver(const QString& driver);
    QString OdbcDsn() const { return Value(kDsn); }
    void SetOdbcDsn(const QString& dsn);
    // Switches between the two; the keyword of the other is dropped.
    void SetUsesDsn(bool useDsn);

private:
    int IndexOf(const QString& key) const;
    // Page fields: an empty value drops the keyword rather than storing "Key=".
    void SetField(const QString& key, const QString& value);
    QString UserKey() const;
    QString PasswordKey() const;
    void Touch() { modified_ = true; }

    QString original_;
    bool loaded_ = false; // the original string was taken over
    bool modified_ = false;
    bool odbcUseDsn_ = false; // the choice while neither keyword is set
    TItems items_;
    // Pairs of the providers chosen before, by canonical provider name.
    QHash<QString, TItems> stash_;
};

// The canonical provider name for `name` in any case, or empty.
QString CanonicalProvider(const QString& name);

} // namespace tessaly
