#include "history/DraftStore.h"

#include "history/PrivateDatabase.h"

#include "platform/protect/Protect.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace tessaly {

namespace {

const QString kWhat = QStringLiteral("drafts");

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
    db_ = OpenPrivateDatabase(path, kWhat);
    try {
        // A draft is worth the wait for the disk: it is what survives a power cut.
        ExecPrivate(db_, "PRAGMA synchronous=FULL", kWhat);
        ExecPrivate(db_,
                    "CREATE TABLE IF NOT EXISTS drafts (key TEXT PRIMARY KEY, pid INTEGER NOT "
                    "NULL, alias TEXT NOT NULL, file TEXT NOT NULL, text TEXT NOT NULL, "
                    "updated INTEGER NOT NULL)",
                    kWhat);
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
    return UserDataFile(QStringLiteral("drafts.sqlite"));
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
    TPrivateStatement upsert(db_,
                             "INSERT OR REPLACE INTO drafts(key, pid, alias, file, text, updated) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             kWhat);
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
    TPrivateStatement del(db_, "DELETE FROM drafts WHERE key = ?1", kWhat);
    del.Bind(1, key);
    del.Step();
}

void TDraftStore::RemoveOwn() {
    std::lock_guard<std::mutex> guard(lock_);
    TPrivateStatement del(db_, "DELETE FROM drafts WHERE pid = ?1", kWhat);
    del.Bind(1, static_cast<qint64>(::getpid()));
    del.Step();
}

QList<TDraft> TDraftStore::Orphans() const {
    std::lock_guard<std::mutex> guard(lock_);
    TPrivateStatement q(
        db_, "SELECT key, pid, alias, file, text, updated FROM drafts ORDER BY updated", kWhat);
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
