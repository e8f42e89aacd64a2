#pragma once

#include <QString>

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

    QString ConnectionString() const;
    void SetConnectionString(const QString& connectionString);

    // The stored form of the connection string. When the stored text could
    // not be unprotected (key file lost, text damaged), it is kept as it was
    // and written back unchanged, so nothing is lost; opening reports why.
    QString StoredConnectionString() const;
    void SetStoredConnectionString(const QString& stored);
    bool HasUnreadableConnectionString() const { return !unprotectError_.isEmpty(); }

    // Opens the connection; an unreadable stored string fails with its reason.
    void Open();

private:
    TDBSettings();

    QString alias_;
    TDBConnection* connection_;
    QString unreadableStored_;
    QString unprotectError_;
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

    void LoadFromRegistry(const QString& Path);
    void SaveToRegistry(const QString& Path);
    void Load() { LoadFromRegistry(registryPath_); }
    void Save() { SaveToRegistry(registryPath_); }

private:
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
