#include "history/PrivateDatabase.h"

#include "platform/vcl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

QString UserDataFile(const QString& name) {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tessaly/") + name;
}

sqlite3* OpenPrivateDatabase(const QString& path, const QString& what) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception(QStringLiteral("Cannot open the %1 file %2").arg(what, path));
    ::fchmod(fd, 0600);
    ::close(fd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
        sqlite3_close(db);
        throw Exception(QStringLiteral("Cannot open the %1 %2: %3").arg(what, path, message));
    }
    sqlite3_busy_timeout(db, 10000);
    try {
        ExecPrivate(db, "PRAGMA journal_mode=WAL", what);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return db;
}

void ThrowDatabaseError(sqlite3* db, const QString& what) {
    QString name = what;
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    throw Exception(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(sqlite3_errmsg(db))));
}

void ExecPrivate(sqlite3* db, const char* sql, const QString& what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        ThrowDatabaseError(db, what);
}

TPrivateStatement::TPrivateStatement(sqlite3* db, const char* sql, const QString& what)
    : db_(db), what_(what) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
        ThrowDatabaseError(db_, what_);
}

TPrivateStatement::~TPrivateStatement() {
    sqlite3_finalize(stmt_);
}

void TPrivateStatement::Bind(int i, qint64 v) {
    sqlite3_bind_int64(stmt_, i, v);
}

void TPrivateStatement::Bind(int i, const QString& v) {
    const QByteArray utf8 = v.toUtf8();
    sqlite3_bind_text(stmt_, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

bool TPrivateStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        ThrowDatabaseError(db_, what_);
    return false;
}

void TPrivateStatement::Reset() {
    sqlite3_reset(stmt_);
}

qint64 TPrivateStatement::Int(int c) const {
    return sqlite3_column_int64(stmt_, c);
}

bool TPrivateStatement::IsNull(int c) const {
    return sqlite3_column_type(stmt_, c) == SQLITE_NULL;
}

QString TPrivateStatement::Text(int c) const {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)),
                             sqlite3_column_bytes(stmt_, c));
}

} // namespace tessaly
