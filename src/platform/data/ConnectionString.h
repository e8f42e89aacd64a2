#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tessaly {

// A connection string in the OLE DB syntax every provider shares:
//   keyword=value;keyword=value
// Keywords are case-insensitive and keep the case they were written in.
// Values may be quoted with " or ' (a doubled quote inside stands for itself);
// or with ODBC's braces {..} ('}}' inside standing for '}'); the value is what
// stands between the quotes or braces.
// Blanks around keywords and values are ignored; empty pairs are skipped; a
// keyword given twice keeps its first position and its last value.
class TConnectionString {
public:
    TConnectionString() = default;

    // Fills `out` and answers true, or answers false with a description of the
    // first fault in `error` and leaves `out` untouched.
    static bool Parse(const QString& text, TConnectionString& out, QString* error = nullptr);

    QString Value(const QString& key) const;
    bool Contains(const QString& key) const;
    void SetValue(const QString& key, const QString& value);
    void Remove(const QString& key);
    void Clear() { items_.clear(); }
    bool IsEmpty() const { return items_.isEmpty(); }

    QList<QPair<QString, QString>> Items() const { return items_; }

    // The text form; values that need it are quoted so that Parse(ToString())
    // gives the same items back.
    QString ToString() const;

    QString Provider() const { return Value(QStringLiteral("Provider")); }

    // The keywords whose value Parse() read after a password keyword: with
    // a password that holds ';' they may be pieces of it, so messages about
    // them must not show them.
    const QStringList& KeysAfterPassword() const { return keysAfterPassword_; }

    // True for "true", "yes", "1" and "on" in any case.
    bool BoolValue(const QString& key, bool defaultValue = false) const;

    // The `Read Only` keyword: true when the connection must not write.
    // Throws tessaly::Exception for a value that is neither a yes nor a no,
    // so that a mistyped value never opens a connection that can write.
    bool ReadOnly() const;

private:
    int IndexOf(const QString& key) const;

    QList<QPair<QString, QString>> items_;
    QStringList keysAfterPassword_;
};

// The providers a connection string can name, as they are written.
QStringList KnownProviders();

// The connection string with every Password/Pwd value replaced by "***", for
// any text that is shown or logged. Works on malformed strings too.
QString MaskPassword(const QString& connectionString);

// True when the connection string asks for a connection that cannot write
// (Read Only=True); false for a string it cannot read.
bool AsksReadOnly(const QString& connectionString);

// True for the keywords that carry a password.
bool IsPasswordKeyword(const QString& key);

} // namespace tessaly
