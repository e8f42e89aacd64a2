#include "platform/registry/Hive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

// Long enough for another instance to finish any save it is in the middle of.
constexpr int BusyTimeoutMs = 15000;

const char* const SchemaSql = R"sql(
CREATE TABLE keys (
    id     INTEGER PRIMARY KEY,
    parent INTEGER,
    name   TEXT NOT NULL,
    folded TEXT NOT NULL
);
CREATE UNIQUE INDEX keys_by_name ON keys (parent, folded);
CREATE TABLE vals (
    id     INTEGER PRIMARY KEY,
    key    INTEGER NOT NULL,
    name   TEXT NOT NULL,
    folded TEXT NOT NULL,
    kind   INTEGER NOT NULL,
    data   BLOB NOT NULL
);
CREATE UNIQUE INDEX vals_by_name ON vals (key, folded);
INSERT INTO keys (id, parent, name, folded) VALUES (1, NULL, '', '');
PRAGMA application_id = 1414745177;
PRAGMA user_version = 1;
)sql";

QString fold(const QString& name) {
    return name.toCaseFolded();
}

bool isTextKind(TRegDataType kind) {
    return kind == TRegDataType::rdString || kind == TRegDataType::rdExpandString;
}

TRegDataType kindFromStored(qint64 stored) {
    switch (stored) {
    case 1:
        return TRegDataType::rdString;
    case 2:
        return TRegDataType::rdExpandString;
    case 3:
        return TRegDataType::rdBinary;
    case 4:
        return TRegDataType::rdInteger;
    case 7:
        return TRegDataType::rdMultiString;
    default:
        return TRegDataType::rdUnknown;
    }
}

// Takes away what group and others may do with our settings folder; the
// owner's own bits are left alone. A folder reached through a symbolic link
// belongs to whoever made the link point there: its mode is not ours to change.
void restrictFolderToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 07700);
}

bool folderIsWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

class Hive::Statement {
public:
    Statement(sqlite3* db, const char* sql, int& rc) {
        rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// One execution of a prepared statement; the statement is reset when the
// query goes out of scope, also when an exception passes through.
class Hive::Query {
public:
    Query(Hive& hive, sqlite3_stmt* stmt) : hive_(hive), stmt_(stmt) {}
    ~Query() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(qint64 value) {
        check(sqlite3_bind_int64(stmt_, ++index_, value));
        return *this;
    }
    Query& bindNull() {
        check(sqlite3_bind_null(stmt_, ++index_));
        return *this;
    }
    Query& bind(const QString& value) { return bindText(value.toUtf8()); }
    Query& bindText(const QByteArray& utf8) {
        check(sqlite3_bind_text(stmt_, ++index_, utf8.constData(), int(utf8.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Query& bindBlob(const QByteArray& data) {
        check(sqlite3_bind_blob(stmt_, ++index_, data.constData(), int(data.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }

    // True for each row; false when done. Any other outcome is an error.
    bool next() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        hive_.fail();
    }
    void run() {
        while (next()) {
        }
    }

    qint64 int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    QString text(int column) const {
        return QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(stmt_, column)),
                                 sqlite3_column_bytes(stmt_, column));
    }
    QByteArray bytes(int column) const {
        const void* data = sqlite3_column_blob(stmt_, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK)
            hive_.fail();
    }

    Hive& hive_;
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

namespace {

struct ThreadHives {
    // Weak, so that a hive lives exactly as long as someone works on it...
    std::map<QString, std::weak_ptr<Hive>> open;
    // ...except the one used last, kept open so that the many short-lived
    // registry objects of a settings save do not each pay for opening,
    // checking and checkpointing the file.
    std::shared_ptr<Hive> lastUsed;
};

ThreadHives& threadHives() {
    // Per thread, because a connection belongs to the thread that uses it.
    thread_local ThreadHives hives;
    return hives;
}

} // namespace

std::shared_ptr<Hive> Hive::open(const QString& fileName) {
    ThreadHives& hives = threadHives();
    if (hives.lastUsed &&
        (hives.lastUsed->fileName() != fileName || !hives.lastUsed->isStillTheFile()))
        hives.lastUsed.reset();
    std::shared_ptr<Hive> hive = hives.open[fileName].lock();
    if (!hive) {
        hive.reset(new Hive(fileName));
        hives.open[fileName] = hive;
    }
    hives.lastUsed = hive;
    return hive;
}

void Hive::releaseIdle() {
    threadHives().lastUsed.reset();
}

bool Hive::isStillTheFile() const {
    struct stat st {};
    return ::lstat(QFile::encodeName(fileName_).constData(), &st) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_;
}

Hive::Hive(QString fileName) : fileName_(std::move(fileName)) {
    openConnection();
    try {
        checkOrCreateSchema();
    } catch (...) {
        statements_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Hive::~Hive() {
    statements_.clear();
    if (db_) {
        if (depth_ > 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
}

void Hive::fail() {
    const int code = sqlite3_extended_errcode(db_) & 0xff;
    const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
    QString message;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        message = QStringLiteral("The settings file '%1' is damaged (%2)").arg(fileName_, reason);
    else if (code == SQLITE_READONLY && readOnly())
        message = QStringLiteral("The settings cannot be written: %1").arg(writeProblem());
    else
        message =
            QStringLiteral("The settings file '%1' could not be used (%2)").arg(fileName_, reason);
    // Remembered for the batch around it: a caller may take the failure for
    // a mere "no" (a key that could not be made), but the batch must not
    // commit what is left as if it were whole.
    if (depth_ > 0)
        failures_.push_back(message);
    throw HiveError(message);
}

void Hive::invalid(const QString& why) const {
    throw Exception(
        QStringLiteral("The settings file '%1' is not a valid settings store: %2. It has been "
                       "left as it is.")
            .arg(fileName_, why));
}

QString Hive::engineVerdict() const {
    const QString detail = QString::fromUtf8(sqlite3_errmsg(db_));
    switch (sqlite3_errcode(db_)) {
    case SQLITE_NOTADB:
        return QStringLiteral("it is not a database file");
    case SQLITE_CORRUPT:
        return QStringLiteral("the file is damaged (%1)").arg(detail);
    default:
        return detail;
    }
}

void Hive::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

Hive::Query Hive::query(const char* sql) {
    auto& slot = statements_[sql];
    if (!slot) {
        int rc = SQLITE_OK;
        auto statement = std::make_unique<Statement>(db_, sql, rc);
        if (rc != SQLITE_OK)
            fail();
        slot = std::move(statement);
    }
    return Query(*this, slot->get());
}

void Hive::openConnection() {
    const QString folder = QFileInfo(fileName_).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the settings folder '%1'").arg(folder));
    restrictFolderToOwner(folder);
    checkFileKind();
    connect(OpenMode::ReadWrite);
}

// Opens the file itself, never what a link points to: the store must be a
// regular file of ours, and only such a file has its mode narrowed.
void Hive::checkFileKind() {
    const QByteArray native = QFile::encodeName(fileName_);
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT && attempt == 0) {
                createStore();
                continue;
            }
            if (error == ELOOP)
                invalid(QStringLiteral("it is a symbolic link; the store must be a regular file"));
            throw Exception(QStringLiteral("Cannot open the settings file '%1': %2")
                                .arg(fileName_, QString::fromLocal8Bit(std::strerror(error))));
        }
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        if (known && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 07700);
        ::close(fd);
        if (!known || !S_ISREG(st.st_mode))
            invalid(QStringLiteral("it is not a regular file"));
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return;
    }
}

// A new store is laid out completely under a temporary name and then linked
// into place, so no instance ever sees a store half made; of two instances
// creating one at the same moment, the second simply finds the first one's.
void Hive::createStore() {
    const QString temporary =
        fileName_ +
        QStringLiteral(".new-%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate());
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const auto cannotCreate = [&](const QString& reason) {
        ::unlink(nativeTemporary.constData());
        ::unlink((nativeTemporary + "-wal").constData());
        ::unlink((nativeTemporary + "-shm").constData());
        throw Exception(
            QStringLiteral("Cannot create the settings file '%1': %2").arg(fileName_, reason));
    };
    // Owner-only from the first moment; the engine gives its journal files
    // the mode of the database file.
    const int fd = ::open(nativeTemporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw Exception(QStringLiteral("Cannot create the settings file '%1': %2")
                            .arg(fileName_, QString::fromLocal8Bit(std::strerror(error))));
    }
    ::close(fd);

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(nativeTemporary.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray script = QByteArrayLiteral("BEGIN;") + SchemaSql + "COMMIT;";
        rc = sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr);
    }
    const QString reason =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // Closing checkpoints the log into the file and removes it.
    if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK)
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK)
        cannotCreate(reason);

    int linked = ::link(nativeTemporary.constData(), QFile::encodeName(fileName_).constData());
    if (linked != 0 && errno != EEXIST) {
        // A file system without hard links: a rename that never replaces.
        linked = ::renameat2(AT_FDCWD, nativeTemporary.constData(), AT_FDCWD,
                             QFile::encodeName(fileName_).constData(), RENAME_NOREPLACE);
    }
    const int linkError = errno;
    ::unlink(nativeTemporary.constData());
    if (linked != 0 && linkError != EEXIST)
        cannotCreate(QString::fromLocal8Bit(std::strerror(linkError)));
    const int folder = ::open(QFile::encodeName(QFileInfo(fileName_).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void Hive::connect(OpenMode mode) {
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    // Without SQLITE_OPEN_CREATE: the file exists now, and if it vanished
    // meanwhile an error is better than a new store somewhere unexpected.
    QByteArray target = QFile::encodeName(fileName_);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode != OpenMode::ReadWrite) {
        // Read-only as a URI: "mode=ro" still uses the write-ahead log when
        // its files can be had; "immutable=1" reads the file alone, which is
        // all a folder nobody can write to leaves.
        target = "file:" + QUrl::toPercentEncoding(fileName_, "/") +
                 (mode == OpenMode::ReadOnly ? "?mode=ro" : "?immutable=1");
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    }
    const int rc = sqlite3_open_v2(target.constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Exception(
            QStringLiteral("Cannot open the settings file '%1': %2").arg(fileName_, reason));
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // Until the file has proved to be ours, closing it must not write to it
    // (a checkpoint would move a foreign write-ahead log into the file).
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool Hive::readOnly() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

QString Hive::writeProblem() const {
    if (!readOnly())
        return QString();
    const QString folder = QFileInfo(fileName_).absolutePath();
    if (!folderIsWritable(folder))
        return QStringLiteral("the settings folder '%1' is read-only").arg(folder);
    return QStringLiteral("the settings file '%1' is read-only").arg(fileName_);
}

// The three header fields in one read transaction: another instance laying
// out a new store may commit between two separate reads.
int Hive::readHeader(Header& header) {
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction) {
        const int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }
    int result = SQLITE_OK;
    const auto single = [&](const char* sql) -> qint64 {
        if (result != SQLITE_OK)
            return 0;
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        qint64 value = 0;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW)
                value = sqlite3_column_int64(stmt, 0);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        result = rc;
        return value;
    };
    header.applicationId = single("PRAGMA application_id");
    header.version = single("PRAGMA user_version");
    header.objects = single("SELECT count(*) FROM sqlite_schema");
    // The verdict before the rollback below resets what the engine reports.
    if (result != SQLITE_OK)
        headerVerdict_ = engineVerdict();
    if (ownTransaction)
        sqlite3_exec(db_, result == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

void Hive::checkOrCreateSchema() {
    Header header;
    int rc = readHeader(header);
    // A folder nobody may write to (a read-only mount, a locked-down home)
    // still holds a store that can be read; saving then says why it cannot.
    const QString folder = QFileInfo(fileName_).absolutePath();
    for (OpenMode fallback : {OpenMode::ReadOnly, OpenMode::Immutable}) {
        if (rc == SQLITE_OK || folderIsWritable(folder))
            break;
        connect(fallback);
        rc = readHeader(header);
    }
    if (rc != SQLITE_OK)
        invalid(headerVerdict_);

    if (header.applicationId == 0 && header.version == 0 && header.objects == 0 && !readOnly()) {
        // An empty file, as an earlier version left it when it was killed
        // right after making it. The write lock decides who lays out the
        // tables; the write-ahead log comes only after that.
        exec("BEGIN IMMEDIATE");
        rc = readHeader(header);
        if (rc == SQLITE_OK && header.applicationId == 0 && header.version == 0 &&
            header.objects == 0) {
            if (sqlite3_exec(db_, SchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw Exception(QStringLiteral("Cannot create the settings file '%1': %2")
                                    .arg(fileName_, reason));
            }
        }
        exec("COMMIT");
        if (readHeader(header) != SQLITE_OK)
            invalid(headerVerdict_);
    }

    if (header.applicationId != ApplicationId)
        invalid(QStringLiteral("it is not a Tessaly settings store"));
    if (header.version > FormatVersion)
        invalid(QStringLiteral("it was written by a newer version of Tessaly (format %1; this "
                               "version reads format %2)")
                    .arg(header.version)
                    .arg(FormatVersion));
    if (header.version < 1)
        invalid(QStringLiteral("its format number %1 is unknown").arg(header.version));

    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK)
        invalid(engineVerdict());
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(stmt);
        invalid(engineVerdict());
    }
    const QString verdict =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (verdict != QLatin1String("ok"))
        invalid(QStringLiteral("the file is damaged (%1)").arg(verdict));

    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM keys WHERE id = 1 AND parent IS NULL", -1,
                           &stmt, nullptr) != SQLITE_OK)
        invalid(engineVerdict());
    rc = sqlite3_step(stmt);
    const bool hasRoot = rc == SQLITE_ROW && sqlite3_column_int64(stmt, 0) == 1;
    sqlite3_finalize(stmt);
    if (!hasRoot)
        invalid(QStringLiteral("its root key is missing"));

    if (readOnly())
        return;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // Readers and a writer do not block each other with a write-ahead log.
    // Should the switch fail (another instance busy), the rollback journal
    // stays, which is just as safe; a later start switches.
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    // With a write-ahead log NORMAL keeps every commit atomic; only the last
    // commits before a power cut may be lost, never half of one.
    exec("PRAGMA synchronous = NORMAL");
}

void Hive::begin(bool write) {
    if (depth_ == 0) {
        abandoned_ = false;
        exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    } else {
        if (abandoned_ || sqlite3_get_autocommit(db_)) {
            abandoned_ = true;
            throw HiveError(QStringLiteral("The changes to the settings file '%1' were abandoned "
                                           "after an earlier error")
                                .arg(fileName_));
        }
        exec(QStringLiteral("SAVEPOINT s%1").arg(depth_).toUtf8().constData());
    }
    ++depth_;
}

void Hive::commit() {
    if (depth_ == 0)
        return;
    --depth_;
    if (depth_ > 0) {
        if (abandoned_ || sqlite3_get_autocommit(db_)) {
            abandoned_ = true;
            throw HiveError(QStringLiteral("The changes to the settings file '%1' were abandoned "
                                           "after an earlier error")
                                .arg(fileName_));
        }
        exec(QStringLiteral("RELEASE s%1").arg(depth_).toUtf8().constData());
        return;
    }
    const bool wasAbandoned = abandoned_;
    abandoned_ = false;
    failures_.clear();
    if (wasAbandoned) {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw HiveError(QStringLiteral("The changes to the settings file '%1' were abandoned "
                                       "after an earlier error")
                            .arg(fileName_));
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db_);
        const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw HiveError(QStringLiteral("The settings file '%1' could not be written (%2, code %3)")
                            .arg(fileName_, reason)
                            .arg(code));
    }
}

void Hive::rollback() noexcept {
    if (depth_ == 0)
        return;
    --depth_;
    if (depth_ == 0) {
        abandoned_ = false;
        failures_.clear();
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    if (sqlite3_get_autocommit(db_)) {
        abandoned_ = true;
        return;
    }
    const QByteArray sql = QStringLiteral("ROLLBACK TO s%1; RELEASE s%1").arg(depth_).toUtf8();
    if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        abandoned_ = true;
}

std::optional<Hive::KeyId> Hive::findKey(const QStringList& segments) {
    KeyId id = RootKeyId;
    for (const QString& segment : segments) {
        auto q = query("SELECT id FROM keys WHERE parent = ? AND folded = ?");
        q.bind(id).bind(fold(segment));
        if (!q.next())
            return std::nullopt;
        id = q.int64(0);
    }
    return id;
}

Hive::KeyId Hive::createKey(const QStringList& segments) {
    KeyId id = RootKeyId;
    for (const QString& segment : segments) {
        const QString folded = fold(segment);
        {
            auto q = query("SELECT id FROM keys WHERE parent = ? AND folded = ?");
            q.bind(id).bind(folded);
            if (q.next()) {
                id = q.int64(0);
                continue;
            }
        }
        auto insert = query("INSERT INTO keys (parent, name, folded) VALUES (?, ?, ?)");
        insert.bind(id).bind(segment).bind(folded);
        insert.run();
        id = sqlite3_last_insert_rowid(db_);
    }
    return id;
}

void Hive::deleteKey(KeyId id) {
    // Values first, then the keys: both sets are the key and every key below.
    query("WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
          "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
          "DELETE FROM vals WHERE key IN tree")
        .bind(id)
        .run();
    query("WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL "
          "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
          "DELETE FROM keys WHERE id IN tree")
        .bind(id)
        .run();
}

QStringList Hive::subKeyNames(KeyId id) {
    QStringList names;
    auto q = query("SELECT name FROM keys WHERE parent = ? ORDER BY id");
    q.bind(id);
    while (q.next())
        names.append(q.text(0));
    return names;
}

bool Hive::hasSubKeys(KeyId id) {
    auto q = query("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    q.bind(id);
    return q.next();
}

QStringList Hive::valueNames(KeyId id) {
    QStringList names;
    auto q = query("SELECT name FROM vals WHERE key = ? ORDER BY id");
    q.bind(id);
    while (q.next())
        names.append(q.text(0));
    return names;
}

std::optional<Hive::Value> Hive::readValue(KeyId id, const QString& name) {
    auto q = query("SELECT kind, data FROM vals WHERE key = ? AND folded = ?");
    q.bind(id).bind(fold(name));
    if (!q.next())
        return std::nullopt;
    return Value{kindFromStored(q.int64(0)), q.bytes(1)};
}

void Hive::writeValue(KeyId id, const QString& name, TRegDataType kind, const QByteArray& data) {
    // An existing value keeps its place in the enumeration and the spelling
    // of its name; only kind and data change.
    auto q = query("INSERT INTO vals (key, name, folded, kind, data) VALUES (?, ?, ?, ?, ?) "
                   "ON CONFLICT (key, folded) DO UPDATE SET kind = excluded.kind, "
                   "data = excluded.data");
    q.bind(id).bind(name).bind(fold(name)).bind(static_cast<qint64>(kind));
    if (isTextKind(kind))
        q.bindText(data);
    else
        q.bindBlob(data);
    q.run();
}

bool Hive::deleteValue(KeyId id, const QString& name) {
    query("DELETE FROM vals WHERE key = ? AND folded = ?").bind(id).bind(fold(name)).run();
    return sqlite3_changes(db_) > 0;
}

std::vector<std::pair<Hive::KeyId, QString>> Hive::subKeys(KeyId id) {
    std::vector<std::pair<KeyId, QString>> keys;
    auto q = query("SELECT id, name FROM keys WHERE parent = ? ORDER BY id");
    q.bind(id);
    while (q.next())
        keys.emplace_back(q.int64(0), q.text(1));
    return keys;
}

std::vector<Hive::NamedValue> Hive::values(KeyId id) {
    std::vector<NamedValue> result;
    auto q = query("SELECT name, kind, data FROM vals WHERE key = ? ORDER BY id");
    q.bind(id);
    while (q.next())
        result.push_back(NamedValue{q.text(0), Value{kindFromStored(q.int64(1)), q.bytes(2)}});
    return result;
}

} // namespace tessaly
