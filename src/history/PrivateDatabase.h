#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

// The path of `name` in the program's folder under $XDG_DATA_HOME
// (~/.local/share when unset or not absolute).
QString UserDataFile(const QString& name);

// Opens (or creates) the SQLite file at `path` for one of the program's own
// stores: the folder and the file are the user's alone (SQLite gives the WAL
// and shared-memory files the database file's mode), writers of several
// processes wait for each other, and the journal is a WAL. `what` names the
// store in messages ("history", "drafts"). Throws with the reason.
sqlite3* OpenPrivateDatabase(const QString& path, const QString& what);

// Throws the connection's last error, the store's name in front.
[[noreturn]] void ThrowDatabaseError(sqlite3* db, const QString& what);

// Runs `sql` (several statements allowed); throws on failure.
void ExecPrivate(sqlite3* db, const char* sql, const QString& what);

// A prepared statement that finalizes itself and throws on failure.
class TPrivateStatement {
public:
    TPrivateStatement(sqlite3* db, const char* sql, const QString& what);
    ~TPrivateStatement();
    TPrivateStatement(const TPrivateStatement&) = delete;
    TPrivateStatement& operator=(const TPrivateStatement&) = delete;

    void Bind(int i, qint64 v);
    void Bind(int i, const QString& v);
    // True while there is a row.
    bool Step();
    void Reset();
    qint64 Int(int c) const;
    bool IsNull(int c) const;
    QString Text(int c) const;

private:
    sqlite3* db_;
    QString what_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace tessaly
