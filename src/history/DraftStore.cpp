#include "history/DraftStore.h"

#include "platform/protect/Protect.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

[[noreturn]] void Fail(sqlite3* db) {
    throw Exception(QStringLiteral("Drafts: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db);
}

class TStmt {
public:
    TStmt(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            Fail(db);
    }
    ~TStmt() { sqlite3_finalize(stmt_); }
    TStmt(const TStmt&) = delete;
    TStmt& operator=(const TStmt&) = delete;
    void Bind(int i, qint64 v) { sqlite3_bind_int64(stmt_, i, v); }
    void Bind(int i, const QString& v) {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(stmt_, i, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail(db_);
        return false;
    }
    qint64 Int(int c) const { return sqlite3_column_int64(stmt_, c); }
    QString Text(int c) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)),
                                 sqlite3_column_bytes(stmt_, c));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A process that still runs (or runs as another user) keeps its drafts. A
// killed program stays a zombie until its parent reaps it, and has ended all
// the same.
bool ProcessRuns(qint64 pid) {
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close >= 0 && close + 2 < line.size() && line[close + 2] == 'Z')
            return false;
    }
    return true;
}

} // namespace

TDraftStore::TDraftStore(const QString& path) : path_(path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception(QStringLiteral("Cannot open the drafts file %1").arg(path));
    ::fchmod(fd, 0600);
    ::close(fd);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_close(db_);
        db_ = nullptr;
        throw Exception(QStringLiteral("Cannot open the drafts %1: %2").arg(path, message));
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
        Exec(db_, "PRAGMA journal_mode=WAL");
        // A draft is worth the wait for the disk: it is what survives a power cut.
        Exec(db_, "PRAGMA synchronous=FULL");
        Exec(db_, "CREATE TABLE IF NOT EXISTS drafts (key TEXT PRIMARY KEY, pid INTEGER NOT NULL, "
                  "alias TEXT NOT NULL, file TEXT NOT NULL, text TEXT NOT NULL, "
                  "updated INTEGER NOT NULL)");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

TDraftStore::~TDraftStore() {
    sqlite3_close(db_);
}

QString TDraftStore::DefaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tessaly/drafts.sqlite");
}

QString TDraftStore::NewKey() {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1-%2").arg(::getpid()).arg(++counter);
}

void TDraftStore::Save(const TDraft& draft) {
    // What is typed may hold a password; it is kept protected with the
    // settings' key, as the connection strings are.
    const QString text = ProtectText(draft.Text);
    std::lock_guard<std::mutex> guard(lock_);
    TStmt upsert(db_, "INSERT OR REPLACE INTO drafts(key, pid, alias, file, text, updated) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    upsert.Bind(1, draft.Key);
    upsert.Bind(2, static_cast<qint64>(::getpid()));
    upsert.Bind(3, draft.Alias);
    upsert.Bind(4, draft.FileName);
    upsert.Bind(5, text);
    upsert.Bind(6, QDateTime::currentMSecsSinceEpoch());
    upsert.Step();
}

void TDraftStore::Remove(const QString& key) {
    std::lock_guard<std::mutex> guard(lock_);
    TStmt del(db_, "DELETE FROM drafts WHERE key = ?1");
    del.Bind(1, key);
    del.Step();
}

void TDraftStore::RemoveOwn() {
    std::lock_guard<std::mutex> guard(lock_);
    TStmt del(db_, "DELETE FROM drafts WHERE pid = ?1");
    del.Bind(1, static_cast<qint64>(::getpid()));
    del.Step();
}

QList<TDraft> TDraftStore::Orphans() const {
    std::lock_guard<std::mutex> guard(lock_);
    TStmt q(db_, "SELECT key, pid, alias, file, text, updated FROM drafts ORDER BY updated");
    QList<TDraft> drafts;
    const qint64 self = ::getpid();
    while (q.Step()) {
        TDraft d;
        d.Key = q.Text(0);
        d.Pid = q.Int(1);
        if (d.Pid == self || ProcessRuns(d.Pid))
            continue;
        d.Alias = q.Text(2);
        d.FileName = q.Text(3);
        try {
            d.Text = UnprotectText(q.Text(4));
        } catch (const Exception&) {
            continue; // protected with a key that is gone: nothing to offer
        }
        d.Updated = QDateTime::fromMSecsSinceEpoch(q.Int(5), Qt::UTC);
        drafts.append(std::move(d));
    }
    return drafts;
}

} // namespace tessaly
