#include "history/HistoryStore.h"

#include "history/PrivateDatabase.h"

#include "platform/vcl/Exception.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>

namespace tessaly {

namespace {

const QString kWhat = QStringLiteral("history");

// Rolls back unless committed, so a failed write leaves nothing half done.
class TTransaction {
public:
    explicit TTransaction(sqlite3* db) : db_(db) { Run("BEGIN IMMEDIATE"); }
    ~TTransaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        Run("COMMIT");
        done_ = true;
    }

private:
    void Run(const char* sql) { ExecPrivate(db_, sql, kWhat); }
    sqlite3* db_;
    bool done_ = false;
};

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS history (
    id INTEGER PRIMARY KEY,
    started INTEGER NOT NULL,
    alias TEXT NOT NULL,
    sql TEXT NOT NULL,
    duration_ms INTEGER,
    rows INTEGER,
    outcome INTEGER NOT NULL DEFAULT 0,
    error TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS history_started ON history(started);
CREATE VIRTUAL TABLE IF NOT EXISTS history_fts USING fts5(
    sql, content='history', content_rowid='id');
CREATE TRIGGER IF NOT EXISTS history_ai AFTER INSERT ON history BEGIN
    INSERT INTO history_fts(rowid, sql) VALUES (new.id, new.sql);
END;
CREATE TRIGGER IF NOT EXISTS history_ad AFTER DELETE ON history BEGIN
    INSERT INTO history_fts(history_fts, rowid, sql) VALUES ('delete', old.id, old.sql);
END;
)sql";

} // namespace

QString HistoryOutcomeText(THistoryOutcome outcome) {
    switch (outcome) {
    case THistoryOutcome::Running:
        return QStringLiteral("Unfinished");
    case THistoryOutcome::Done:
        return QStringLiteral("Done");
    case THistoryOutcome::Failed:
        return QStringLiteral("Failed");
    case THistoryOutcome::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

THistoryStore::THistoryStore(const QString& path, qint64 limit) : path_(path), limit_(limit) {
    db_ = OpenPrivateDatabase(path, kWhat);
    try {
        Exec("PRAGMA synchronous=NORMAL");
        TTransaction t(db_);
        Exec(kSchema);
        t.Commit();
        Prune();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

THistoryStore::~THistoryStore() {
    sqlite3_close(db_);
}

QString THistoryStore::DefaultPath() {
    return UserDataFile(QStringLiteral("history.sqlite"));
}

void THistoryStore::DeleteFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFile::exists(file) && !QFile::remove(file))
            throw Exception(QStringLiteral("Cannot delete %1").arg(file));
    }
}

void THistoryStore::Exec(const char* sql) const {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        throw Exception(QStringLiteral("History: %1").arg(text));
    }
}

qint64 THistoryStore::Limit() const {
    std::lock_guard<std::mutex> guard(lock_);
    return limit_;
}

void THistoryStore::SetLimit(qint64 limit) {
    std::lock_guard<std::mutex> guard(lock_);
    limit_ = qMax<qint64>(1, limit);
    TTransaction t(db_);
    Prune();
    t.Commit();
}

// Ids grow with every entry, so everything at or below the newest id less
// the limit is beyond it. This stays a single index lookup however large the
// store is; where the user deleted entries in between, fewer are kept.
void THistoryStore::Prune() {
    TPrivateStatement del(db_, "DELETE FROM history WHERE id <= (SELECT max(id) FROM history) - ?1",
                          kWhat);
    del.Bind(1, limit_);
    del.Step();
}

qint64 THistoryStore::Begin(const QString& alias, const QString& sql, const QDateTime& started) {
    std::lock_guard<std::mutex> guard(lock_);
    TTransaction t(db_);
    TPrivateStatement insert(db_, "INSERT INTO history(started, alias, sql) VALUES (?1, ?2, ?3)",
                             kWhat);
    insert.Bind(1, started.toMSecsSinceEpoch());
    insert.Bind(2, alias);
    insert.Bind(3, sql);
    insert.Step();
    const qint64 id = sqlite3_last_insert_rowid(db_);
    Prune();
    t.Commit();
    return id;
}

void THistoryStore::Finish(qint64 id, THistoryOutcome outcome, qint64 durationMs, qint64 rows,
                           const QString& error) {
    std::lock_guard<std::mutex> guard(lock_);
    TPrivateStatement update(
        db_,
        "UPDATE history SET outcome = ?2, duration_ms = ?3, rows = ?4, error = ?5 "
        "WHERE id = ?1",
        kWhat);
    update.Bind(1, id);
    update.Bind(2, static_cast<qint64>(outcome));
    update.Bind(3, durationMs);
    update.Bind(4, rows);
    update.Bind(5, error);
    update.Step();
}

QString THistoryStore::SearchQuery(const QString& text) {
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList quoted;
    for (QString word : words) {
        // A word without a letter or digit holds no token and can match
        // nothing; FTS5 would refuse some of them.
        if (std::none_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        quoted.append(u'"' + word.replace(u'"', QStringLiteral("\"\"")) + u'"');
    }
    if (quoted.isEmpty())
        return {};
    // The word being typed matches the words it starts.
    if (!text.back().isSpace())
        quoted.last() += u'*';
    return quoted.join(u' ');
}

QList<THistoryEntry> THistoryStore::Find(const THistoryFilter& filter) const {
    QString sql = QStringLiteral(
        "SELECT h.id, h.started, h.alias, h.sql, h.duration_ms, h.rows, h.outcome, h.error "
        "FROM history h WHERE 1");
    const QString search = SearchQuery(filter.Search);
    if (search.isEmpty() && !filter.Search.trimmed().isEmpty())
        return {}; // nothing in it can be found
    if (!search.isEmpty())
        sql += QStringLiteral(" AND h.id IN (SELECT rowid FROM history_fts WHERE history_fts "
                              "MATCH ?1)");
    if (!filter.Alias.isEmpty())
        sql += QStringLiteral(" AND h.alias = ?2");
    if (!filter.AnyOutcome)
        sql += QStringLiteral(" AND h.outcome = ?3");
    if (filter.From.isValid())
        sql += QStringLiteral(" AND h.started >= ?4");
    if (filter.To.isValid())
        sql += QStringLiteral(" AND h.started < ?5");
    sql += QStringLiteral(" ORDER BY h.id DESC LIMIT ?6");
    const QByteArray utf8 = sql.toUtf8();

    std::lock_guard<std::mutex> guard(lock_);
    TPrivateStatement q(db_, utf8.constData(), kWhat);
    if (!search.isEmpty())
        q.Bind(1, search);
    if (!filter.Alias.isEmpty())
        q.Bind(2, filter.Alias);
    if (!filter.AnyOutcome)
        q.Bind(3, static_cast<qint64>(filter.Outcome));
    if (filter.From.isValid())
        q.Bind(4, filter.From.toMSecsSinceEpoch());
    if (filter.To.isValid())
        q.Bind(5, filter.To.toMSecsSinceEpoch());
    q.Bind(6, static_cast<qint64>(filter.Limit));
    QList<THistoryEntry> entries;
    while (q.Step()) {
        THistoryEntry e;
        e.Id = q.Int(0);
        e.Started = QDateTime::fromMSecsSinceEpoch(q.Int(1), Qt::UTC);
        e.Alias = q.Text(2);
        e.Sql = q.Text(3);
        e.DurationMs = q.IsNull(4) ? -1 : q.Int(4);
        e.Rows = q.IsNull(5) ? -1 : q.Int(5);
        e.Outcome = static_cast<THistoryOutcome>(q.Int(6));
        e.Error = q.Text(7);
        entries.append(std::move(e));
    }
    return entries;
}

QStringList THistoryStore::Aliases() const {
    std::lock_guard<std::mutex> guard(lock_);
    TPrivateStatement q(db_, "SELECT DISTINCT alias FROM history ORDER BY alias", kWhat);
    QStringList aliases;
    while (q.Step())
        aliases.append(q.Text(0));
    return aliases;
}

qint64 THistoryStore::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    TPrivateStatement q(db_, "SELECT count(*) FROM history", kWhat);
    q.Step();
    return q.Int(0);
}

void THistoryStore::Remove(const QList<qint64>& ids) {
    std::lock_guard<std::mutex> guard(lock_);
    TTransaction t(db_);
    TPrivateStatement del(db_, "DELETE FROM history WHERE id = ?1", kWhat);
    for (qint64 id : ids) {
        del.Bind(1, id);
        del.Step();
        del.Reset();
    }
    t.Commit();
}

void THistoryStore::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    TTransaction t(db_);
    Exec("DELETE FROM history; INSERT INTO history_fts(history_fts) VALUES ('delete-all');");
    t.Commit();
}

} // namespace tessaly
