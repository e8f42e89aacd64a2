#pragma once

#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

// A failure reported by the database engine while working on a valid hive
// (busy beyond the timeout, disk full, a file made read-only meanwhile).
// TRegistry turns it into the registry's own texts where those apply.
class HiveError : public Exception {
public:
    explicit HiveError(QString message) : Exception(std::move(message)) {}
};

// One SQLite connection to the hive file. The file layout is described in
// docs/settings-store.md. Key and value names are matched through their case
// folded form, so "Software" and "SOFTWARE" are one key while the spelling of
// its creation is kept; rows enumerate by id, which is the creation order.
//
// A Hive is shared by every TRegistry of one thread that works on the same
// file, which is what lets a TRegistryBatch gather their changes into one
// transaction. It is never used from two threads.
class Hive {
public:
    using KeyId = qint64;
    static constexpr KeyId RootKeyId = 1;

    struct Value {
        TRegDataType kind = TRegDataType::rdUnknown;
        QByteArray data;
    };

    // The open hive of this thread for the file, opening (and on first use
    // creating) it when there is none. Throws an Exception naming the file
    // when the file is not a valid store; such a file is left as it is.
    static std::shared_ptr<Hive> open(const QString& fileName);

    // Closes this thread's hive once nobody uses it any more; otherwise the
    // one used last stays open between registry objects. For whoever needs
    // the file complete on disk (tests that copy or damage it).
    static void releaseIdle();

    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    const QString& fileName() const { return fileName_; }

    // True when the store can only be read (a read-only file or folder);
    // writeProblem() then says which, and is empty otherwise.
    bool readOnly() const;
    QString writeProblem() const;

    // The store failures met so far inside the outermost transaction, in
    // the order they happened; forgotten when that transaction ends.
    int failureCount() const { return int(failures_.size()); }
    const QString& failure(int index) const { return failures_.at(std::size_t(index)); }

    // Transactions nest: the outermost is a real one (IMMEDIATE when it may
    // write, so that two processes never deadlock upgrading their locks),
    // inner ones are savepoints.
    void begin(bool write);
    void commit();
    void rollback() noexcept;
    bool inTransaction() const { return depth_ > 0; }

    std::optional<KeyId> findKey(const QStringList& segments);
    KeyId createKey(const QStringList& segments);
    void deleteKey(KeyId id);
    QStringList subKeyNames(KeyId id);
    bool hasSubKeys(KeyId id);

    QStringList valueNames(KeyId id);
    // Subkeys with their ids, and values with their content, in creation
    // order: what a walk over a whole tree needs without looking every key
    // up again from the root.
    std::vector<std::pair<KeyId, QString>> subKeys(KeyId id);
    struct NamedValue {
        QString name;
        Value value;
    };
    std::vector<NamedValue> values(KeyId id);
    std::optional<Value> readValue(KeyId id, const QString& name);
    void writeValue(KeyId id, const QString& name, TRegDataType kind, const QByteArray& data);
    bool deleteValue(KeyId id, const QString& name);

    static constexpr int FormatVersion = 1;
    static constexpr int ApplicationId = 0x54534C59; // "TSLY"

private:
    explicit Hive(QString fileName);

    class Statement;
    class Query;
    Query query(const char* sql);
    void exec(const char* sql);
    [[noreturn]] void fail();
    [[noreturn]] void invalid(const QString& why) const;
    QString engineVerdict() const;

    enum class OpenMode { ReadWrite, ReadOnly, Immutable };
    struct Header {
        qint64 applicationId = 0;
        qint64 version = 0;
        qint64 objects = 0;
    };
    void openConnection();
    void checkFileKind();
    void createStore();
    void connect(OpenMode mode);
    int readHeader(Header& header);
    void checkOrCreateSchema();
    bool isStillTheFile() const;

    QString fileName_;
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int depth_ = 0;
    // Set when the engine abandoned the whole transaction on its own (an I/O
    // error, a full disk): the changes of an enclosing batch are gone, so
    // nothing more may pretend to join it.
    bool abandoned_ = false;
    std::vector<QString> failures_;
    QString headerVerdict_; // why the last header reading failed
};

// Scoped transaction on a hive: commits on commit(), rolls back otherwise.
class HiveTransaction {
public:
    HiveTransaction(Hive& hive, bool write) : hive_(hive) { hive_.begin(write); }
    ~HiveTransaction() {
        if (!done_)
            hive_.rollback();
    }
    HiveTransaction(const HiveTransaction&) = delete;
    HiveTransaction& operator=(const HiveTransaction&) = delete;

    void commit() {
        done_ = true;
        hive_.commit();
    }

private:
    Hive& hive_;
    bool done_ = false;
};

} // namespace tessaly
