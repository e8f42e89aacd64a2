#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

// The kinds a stored value can have; the numbers are the registry's own.
enum class TRegDataType : int {
    rdUnknown = 0,      // any other kind (stored with its raw bytes)
    rdString = 1,       // REG_SZ
    rdExpandString = 2, // REG_EXPAND_SZ
    rdBinary = 3,       // REG_BINARY
    rdInteger = 4,      // REG_DWORD
    rdMultiString = 7,  // REG_MULTI_SZ
};

// Root keys as the registry numbers them. Only HKEY_CURRENT_USER has a store
// behind it; the others exist so that scripts can name them.
enum class TRootKey : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_PERFORMANCE_DATA = 0x80000004u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
    HKEY_DYN_DATA = 0x80000006u,
};

struct TRegDataInfo {
    TRegDataType RegData = TRegDataType::rdUnknown;
    int DataSize = 0; // bytes, as the registry counts them
};

class Hive;

// The per-user settings store, used the way the registry class of the
// platform this program grew up on is used: open one key, read and write its
// values, close. Key and value names ignore letter case and keep it;
// subkeys and values enumerate in the order they were created.
//
// Paths: a path starting with a backslash is absolute from HKEY_CURRENT_USER,
// any other path is relative to the open key (or to the root when none is open).
//
// Failures:
//   reading a missing value            -> "Failed to get data for '%s'"
//   reading a value of the wrong kind  -> "Invalid data type for '%s'"
//   a write the store refuses          -> "Failed to set data for '%s'"
//   a hive file that is not a valid store -> an error naming the file
// All of them are tessaly::Exception.
class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey() const { return rootKey_; }
    void SetRootKey(TRootKey key);
    QString CurrentPath() const { return currentPath_; } // without leading backslash
    bool HasCurrentKey() const { return hasCurrentKey_; }

    // Opens the key; with canCreate the key and its missing parents are made.
    // Answers false when the key does not exist (and may not be created).
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    bool KeyExists(const QString& key);
    bool CreateKey(const QString& key);
    // Deletes the key with everything below it; false when it did not exist.
    bool DeleteKey(const QString& key);
    bool HasSubKeys();

    QStringList GetKeyNames();
    QStringList GetValueNames();
    bool ValueExists(const QString& name);
    bool DeleteValue(const QString& name);
    bool GetDataInfo(const QString& name, TRegDataInfo& info);
    TRegDataType GetDataType(const QString& name);
    int GetDataSize(const QString& name); // -1 when the value does not exist

    // Reading a string from a missing value gives an empty string, as the
    // registry class does; a value of another kind is an error.
    QString ReadString(const QString& name);
    void WriteString(const QString& name, const QString& value);
    void WriteExpandString(const QString& name, const QString& value);
    std::int32_t ReadInteger(const QString& name);
    void WriteInteger(const QString& name, std::int32_t value);
    bool ReadBool(const QString& name);
    void WriteBool(const QString& name, bool value);
    QByteArray ReadBinaryData(const QString& name);
    void WriteBinaryData(const QString& name, const QByteArray& data);
    QStringList ReadMultiString(const QString& name);
    void WriteMultiString(const QString& name, const QStringList& value);

    // Raw access for the settings script: the bytes as stored for any kind.
    QByteArray ReadRaw(const QString& name, TRegDataType& kind);
    void WriteRaw(const QString& name, TRegDataType kind, const QByteArray& data);

private:
    QString resolve(const QString& key) const;
    bool hasStore() const { return rootKey_ == TRootKey::HKEY_CURRENT_USER; }
    Hive& hive();
    // The value of the open key (of the root when none is open), if any.
    bool readStored(const QString& name, TRegDataType& kind, QByteArray& data);
    void writeStored(const QString& name, TRegDataType kind, const QByteArray& data);

    TRootKey rootKey_ = TRootKey::HKEY_CURRENT_USER;
    QString currentPath_;
    bool hasCurrentKey_ = false;
    bool readOnly_ = false;
    std::shared_ptr<Hive> hive_;
};

// Makes a change of many keys and values all or nothing. While a batch is
// alive, every TRegistry operation of the same thread on the same store joins
// its one transaction; Commit() makes the changes visible, destroying the
// batch without Commit() (an exception on the way) undoes them all. Batches
// nest: an inner batch that is not committed undoes only its own changes.
// Any store failure inside a batch (a full disk, a read-only file) makes
// Commit() undo everything and throw that failure, even when the operation
// that met it answered a plain false.
class TRegistryBatch {
public:
    explicit TRegistryBatch();
    ~TRegistryBatch();
    TRegistryBatch(const TRegistryBatch&) = delete;
    TRegistryBatch& operator=(const TRegistryBatch&) = delete;

    void Commit();

    // The first store failure met inside the batch so far ("The settings
    // file '...' could not be used (database or disk is full)"), or empty.
    QString Failure() const;

private:
    std::shared_ptr<Hive> hive_;
    int failuresBefore_ = 0;
    bool done_ = false;
};

// One stored value as a walk over the store meets it.
struct TRegistryValue {
    QString Name; // empty for the key's unnamed value
    TRegDataType Kind = TRegDataType::rdUnknown;
    QByteArray Data; // the bytes as stored (see docs/settings-store.md)

    // False when the value is not of that kind or its bytes do not fit it.
    bool ToText(QString& text) const;
    bool ToInteger(std::int32_t& value) const;
};

// Called once per key: its path (Path as given, then "\" and each subkey
// name) and its values in the store's order.
using TRegistryKeyVisitor =
    std::function<void(const QString& path, const std::vector<TRegistryValue>& values)>;

// Visits the key Path (under HKEY_CURRENT_USER) and every key below it,
// depth first, each key's subkeys after the key itself, all in the store's
// order and in one consistent reading. False when the key does not exist.
bool WalkRegistryKey(const QString& Path, const TRegistryKeyVisitor& visit);

// Why the store cannot be written at all ("the settings folder '...' is
// read-only"), or an empty text when it can.
QString StoreWriteProblem();

// Where the hive and the key file live: the user's config folder + "Tessaly".
QString SettingsFolder();
// The store's file; inside a TScratchStore, the scratch store's.
QString HiveFileName();

// For as long as it lives, the registry objects of this thread work on an
// empty store of their own in a new temporary folder, which goes with it:
// settings held in memory can be laid out as keys (to write them as a
// script) without touching the user's store. The key file stays the user's.
class TScratchStore {
public:
    TScratchStore();
    ~TScratchStore();
    TScratchStore(const TScratchStore&) = delete;
    TScratchStore& operator=(const TScratchStore&) = delete;

private:
    QString folder_;
    QString previous_;
};

} // namespace tessaly
