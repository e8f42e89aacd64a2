#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

struct sqlite3;

namespace tessaly {

// How a recorded statement ended. Running is what a statement stays when the
// program ended while it ran.
enum class THistoryOutcome { Running = 0, Done = 1, Failed = 2, Cancelled = 3 };

QString HistoryOutcomeText(THistoryOutcome outcome);

// One statement that ran.
struct THistoryEntry {
    qint64 Id = 0;
    QDateTime Started; // UTC
    QString Alias;
    QString Sql;
    qint64 DurationMs = -1;
    qint64 Rows = -1; // fetched, or affected; -1 when the engine did not say
    THistoryOutcome Outcome = THistoryOutcome::Running;
    QString Error;
};

// Which entries Find answers, newest first. Empty fields do not filter.
struct THistoryFilter {
    QString Search; // words the statement holds; the last may be a word's start
    QString Alias;
    bool AnyOutcome = true;
    THistoryOutcome Outcome = THistoryOutcome::Done;
    QDateTime From; // inclusive
    QDateTime To;   // exclusive
    int Limit = 1000;
};

// The statements that ran, in an SQLite file of their own that only its user
// can read. Several program windows may write at once: each write waits for
// the others (busy timeout) and is one transaction. Beyond the size limit the
// oldest entries go. Safe to use from several threads.
class THistoryStore {
public:
    static constexpr qint64 kDefaultLimit = 100000;

    // Opens or creates the store at `path`, its folder too; throws
    // tessaly::Exception naming the file when it cannot.
    explicit THistoryStore(const QString& path, qint64 limit = kDefaultLimit);
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    // $XDG_DATA_HOME/Tessaly/history.sqlite (~/.local/share when unset).
    static QString DefaultPath();
    // Removes the store's files (the database, its WAL and shared memory).
    static void DeleteFiles(const QString& path);

    QString Path() const { return path_; }
    qint64 Limit() const;
    // Takes effect at once: the oldest entries beyond it go.
    void SetLimit(qint64 limit);

    // Records a statement before it runs; answers its id for Finish.
    qint64 Begin(const QString& alias, const QString& sql,
                 const QDateTime& started = QDateTime::currentDateTimeUtc());
    void Finish(qint64 id, THistoryOutcome outcome, qint64 durationMs, qint64 rows,
                const QString& error);

    QList<THistoryEntry> Find(const THistoryFilter& filter) const;
    // The aliases of the entries, sorted.
    QStringList Aliases() const;
    qint64 Count() const;
    void Remove(const QList<qint64>& ids);
    void Clear();

    // The FTS5 query that finds entries holding every word of `text`, each
    // word quoted so that no character of it has a meaning of its own there.
    static QString SearchQuery(const QString& text);

private:
    void Exec(const char* sql) const;
    void Prune();

    QString path_;
    qint64 limit_;
    sqlite3* db_ = nullptr;
    mutable std::mutex lock_;
};

} // namespace tessaly
