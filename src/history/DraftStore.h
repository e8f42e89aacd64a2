#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>

struct sqlite3;

namespace tessaly {

// What one open console holds: its text, the alias of its database and the
// file its text came from, if any.
struct TDraft {
    QString Key;    // unique to the console: the program's process id and a number
    qint64 Pid = 0; // of the program that wrote it
    QString Alias;
    QString FileName;
    QString Text;
    QDateTime Updated; // UTC
};

// The text of every open console, kept in an SQLite file of the user's own
// (WAL, 0600), protected with the settings' key (ProtectText) so that a program that ends without
// closing (kill -9, a crash, a power cut) loses none of it. Each write is one transaction: a crash
// while writing leaves the draft written before. A clean close removes its drafts; drafts left by a
// program that no longer runs are orphans, for the next start to offer. Several programs share the
// file.
class TDraftStore {
public:
    // Opens or creates the store; throws tessaly::Exception when it cannot.
    explicit TDraftStore(const QString& path = DefaultPath());
    ~TDraftStore();
    TDraftStore(const TDraftStore&) = delete;
    TDraftStore& operator=(const TDraftStore&) = delete;

    // $XDG_DATA_HOME/Tessaly/drafts.sqlite (~/.local/share when unset).
    static QString DefaultPath();
    // A key no other console of any program has: "<pid>-<n>".
    static QString NewKey();

    // Writes the draft under its key, as this process's.
    void Save(const TDraft& draft);
    void Remove(const QString& key);
    // Every draft this process wrote: its clean close.
    void RemoveOwn();
    // Drafts of programs that are no longer running, oldest first.
    QList<TDraft> Orphans() const;

private:
    QString path_;
    sqlite3* db_ = nullptr;
    mutable std::mutex lock_;
};

} // namespace tessaly
