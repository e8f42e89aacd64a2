#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tessaly {

class TDBConnection;

// One registered database: an alias and a connection of its own. Entries are
// never destroyed while the program runs (a console may still be working on
// the connection of an entry that was unregistered); they live in a pool
// that ends with the process. Make them with Create().
class TDBSettings {
public:
    static TDBSettings* Create();
    ~TDBSettings();
    TDBSettings(const TDBSettings&) = delete;
    TDBSettings& operator=(const TDBSettings&) = delete;

    QString Alias() const { return alias_; }
    void SetAlias(const QString& alias) { alias_ = alias; }

    TDBConnection* Connection() const { return connection_; }

    // The string the entry will connect with: a string edited while the
    // connection is open is the one shown and saved, and takes effect at
    // the next connect.
    QString ConnectionString() const;
    void SetConnectionString(const QString& connectionString);
    // Replaces the connection string without touching an open connection.
    void EditConnectionString(const QString& connectionString);
    bool HasPendingConnectionString() const { return pending_.has_value(); }

    // The connection string as the store had it (plain or protected), taken
    // at load. When it could not be unprotected (key file lost, text
    // damaged), it is kept as it was and written back unchanged, so nothing
    // is lost; opening reports why.
    void SetStoredConnectionString(const QString& stored);
    bool HasUnreadableConnectionString() const { return !unprotectError_.isEmpty(); }
    QString UnprotectError() const { return unprotectError_; }
    // True when the store holds this entry's connection string in the clear
    // (written by hand, by an earlier version or by a script).
    bool IsStoredInTheClear() const;

    // The form to store: the loaded text when nothing changed since and it
    // is protected or unreadable, otherwise the connection string protected
    // now. Throws when it cannot be protected, unless the store held it in
    // the clear: then it is kept as it was stored and `keptInTheClear`, if
    // given, gets the reason.
    QString StoredConnectionString(QString* keptInTheClear = nullptr) const;
    // Takes `stored` as what the store now holds for this entry, so that an
    // unchanged entry is not protected and written again.
    void MarkStored(const QString& stored);

    // The name of the subkey that holds the entry in the store; empty while
    // it has never been written.
    QString StoredKey() const { return storedKey_; }
    void SetStoredKey(const QString& key) { storedKey_ = key; }

    // Opens the connection. An unreadable stored string is tried once more
    // (its key file may be back) and otherwise fails with its reason.
    void Open();

private:
    TDBSettings();

    QString alias_;
    TDBConnection* connection_;
    QString loadedStored_; // the stored text while the string is as loaded
    QString unprotectError_;
    std::optional<QString> pending_; // edited while connected
    QString storedKey_;
};

// The list as it is to be written: each entry's alias and stored connection
// string, all computed before anything in the store is touched.
struct TDBListImage {
    struct TEntry {
        QString Alias;
        QString ConnectionString; // stored form
    };
    std::vector<TEntry> Entries;
    // Entries whose connection string stays in the clear as it was stored,
    // because it cannot be protected now, and the reason.
    QStringList KeptInTheClear;
    QString ProtectProblem;
};

// What this run last read from or wrote to the store for each entry, so that
// a save writes only what changed since: another window on the same store
// may have registered, edited or removed other entries meanwhile, and those
// changes must survive.
struct TDBListBaseline {
    struct TItem {
        const TDBSettings* Entry = nullptr;
        QString Key;              // the subkey that holds it
        QString Alias;            // as stored
        QString ConnectionString; // plain, as it was then
    };
    std::vector<TItem> Items;
};

// The writes that bring the store from a baseline to the list as it is now.
struct TDBListChanges {
    QStringList DeletedKeys; // subkeys to remove (unregistered or renamed)
    struct TWrite {
        TDBSettings* Entry = nullptr;
        QString Alias;
        QString ConnectionString; // stored form
    };
    std::vector<TWrite> Writes; // in list order
    // Entries whose connection string stays in the clear as it was stored,
    // because it cannot be protected now, and the reason.
    QStringList KeptInTheClear;
    QString ProtectProblem;

    bool IsEmpty() const { return DeletedKeys.isEmpty() && Writes.empty(); }
};

// The registered databases, in the order they were added. The list does not
// own its entries: removing or clearing never destroys them.
class TDBList {
public:
    explicit TDBList(const QString& RegistryPath);
    ~TDBList();

    QString RegistryPath() const { return registryPath_; }

    int Count() const { return static_cast<int>(items_.size()); }
    TDBSettings* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    int Add(TDBSettings* entry);
    void Delete(int index);
    void Clear();

    // Index of the first entry whose alias equals `alias` ignoring letter
    // case (as the user's locale defines it), or -1.
    int IndexOfAlias(const QString& alias) const;

    // Reads the subkeys of Path in the store's order. An entry whose
    // "DBAlias" is missing or cannot be registered (empty, a backslash, the
    // alias of an entry read before) takes its subkey's name, made unique,
    // so that the next save cannot drop it or fold it into another.
    void LoadFromRegistry(const QString& Path);
    // Replaces the key with the list, all or nothing: the stored forms are
    // computed first (a connection string that cannot be protected stops
    // the save before anything is written), then the key is rewritten in
    // one transaction.
    void SaveToRegistry(const QString& Path);

    // The two halves of a save, for a caller that writes several settings
    // objects in one transaction: Image() may throw and writes nothing;
    // WriteImage() deletes and rewrites Path inside the caller's batch and
    // throws when the store refuses any part of it.
    TDBListImage Image() const;
    static void WriteImage(const QString& Path, const TDBListImage& image);

    // The state of every entry now, to compare a later list with.
    TDBListBaseline Baseline() const;
    // The writes from `since` to now. Computes every stored form first and
    // throws, writing nothing, when a changed entry's connection string
    // cannot be protected.
    TDBListChanges ChangesSince(const TDBListBaseline& since) const;
    // Applies the changes under Path inside the caller's batch. Entries not
    // named in the changes are not touched.
    static void WriteChanges(const QString& Path, const TDBListChanges& changes);
    // After the batch has been committed: records in each written entry
    // what the store now holds.
    static void ChangesCommitted(const TDBListChanges& changes);

    void Load() { LoadFromRegistry(registryPath_); }
    void Save() { SaveToRegistry(registryPath_); }

private:
    // `base`, or `base (2)`, `base (3)` ... whichever no entry has yet.
    QString UniqueAlias(const QString& base) const;

    QString registryPath_;
    std::vector<TDBSettings*> items_;
};

// A key path for a subkey: the parent, a backslash unless the parent ends in
// one, and the subkey name.
QString SubKeyPath(const QString& parent, const QString& name);

// Why an alias cannot be registered (it cannot name one subkey of the
// Databases key), or an empty text when it can.
QString AliasProblem(const QString& alias);

} // namespace tessaly
