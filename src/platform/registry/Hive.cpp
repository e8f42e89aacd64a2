#include "platform/registry/Hive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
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

// Takes away what group and others may do with a file or folder of ours; the
// owner's own bits are left alone (a file made read-only stays read-only).
void restrictToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), st.st_mode & 07700);
}

// Makes an empty hive file readable by the owner alone before the engine
// sees it; the engine gives its journal files the mode of the database file.
void createOwnerOnlyFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw Exception(QStringLiteral("Cannot create the settings file '%1': %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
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
    Query(const Hive& hive, sqlite3_stmt* stmt) : hive_(hive), stmt_(stmt) {}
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
    void check(int rc) const {
        if (rc != SQLITE_OK)
            hive_.fail();
    }

    const Hive& hive_;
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
    return ::stat(QFile::encodeName(fileName_).constData(), &st) == 0 && st.st_dev == device_ &&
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

void Hive::fail() const {
    const int code = sqlite3_extended_errcode(db_) & 0xff;
    const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        throw HiveError(
            QStringLiteral("The settings file '%1' is damaged (%2)").arg(fileName_, reason));
    throw HiveError(
        QStringLiteral("The settings file '%1' could not be used (%2)").arg(fileName_, reason));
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
    restrictToOwner(folder);
    if (!QFileInfo::exists(fileName_))
        createOwnerOnlyFile(fileName_);
    else
        restrictToOwner(fileName_);

    // Without SQLITE_OPEN_CREATE: the file exists now, and if it vanished
    // meanwhile an error is better than a new store somewhere unexpected.
    const int rc = sqlite3_open_v2(QFile::encodeName(fileName_).constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Exception(
            QStringLiteral("Cannot open the settings file '%1': %2").arg(fileName_, reason));
    }
    struct stat st {};
    if (::stat(QFile::encodeName(fileName_).constData(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // Until the file has proved to be ours, closing it must not write to it
    // (a checkpoint would move a foreign write-ahead log into the file).
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Hive::checkOrCreateSchema() {
    qint64 applicationId = 0;
    qint64 version = 0;
    qint64 objects = 0;
    auto readHeader = [&] {
        sqlite3_stmt* stmt = nullptr;
        auto single = [&](const char* sql) -> qint64 {
            if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
                invalid(engineVerdict());
            const int rc = sqlite3_step(stmt);
            const qint64 value = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
            sqlite3_finalize(stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                invalid(engineVerdict());
            return value;
        };
        applicationId = single("PRAGMA application_id");
        version = single("PRAGMA user_version");
        objects = single("SELECT count(*) FROM sqlite_schema");
    };

    readHeader();
    if (applicationId == 0 && version == 0 && objects == 0) {
        // An empty file: ours, made a moment ago (by us or by another instance
        // racing us). The write lock decides who lays out the tables. The
        // write-ahead log comes only after that: an empty file cannot tell a
        // second instance that its content lives in a log beside it.
        exec("BEGIN IMMEDIATE");
        readHeader();
        if (applicationId == 0 && version == 0 && objects == 0) {
            if (sqlite3_exec(db_, SchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
                const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw Exception(QStringLiteral("Cannot create the settings file '%1': %2")
                                    .arg(fileName_, reason));
            }
        }
        exec("COMMIT");
        readHeader();
    }

    if (applicationId != ApplicationId)
        invalid(QStringLiteral("it is not a Tessaly settings store"));
    if (version > FormatVersion)
        invalid(QStringLiteral("it was written by a newer version of Tessaly (format %1; this "
                               "version reads format %2)")
                    .arg(version)
                    .arg(FormatVersion));
    if (version < 1)
        invalid(QStringLiteral("its format number %1 is unknown").arg(version));

    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK)
        invalid(engineVerdict());
    int rc = sqlite3_step(stmt);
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

} // namespace tessaly
