#include "settings/DBSettings.h"

#include "platform/data/DBConnection.h"
#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

#include <QLocale>

#include <memory>
#include <mutex>

namespace tessaly {

namespace {

// Every entry ever made, freed when the process ends.
std::vector<std::unique_ptr<TDBSettings>>& EntryPool() {
    static std::vector<std::unique_ptr<TDBSettings>> pool;
    return pool;
}

const QString kDBAlias = QStringLiteral("DBAlias");
const QString kConnectionString = QStringLiteral("ConnectionString");

} // namespace

TDBSettings* TDBSettings::Create() {
    EntryPool().push_back(std::unique_ptr<TDBSettings>(new TDBSettings()));
    return EntryPool().back().get();
}

TDBSettings::TDBSettings() : connection_(new TDBConnection()) {
    connection_->SetLoginPrompt(false);
}

TDBSettings::~TDBSettings() {
    delete connection_;
}

QString TDBSettings::ConnectionString() const {
    return connection_->ConnectionString();
}

void TDBSettings::SetConnectionString(const QString& connectionString) {
    unreadableStored_.clear();
    unprotectError_.clear();
    connection_->SetConnectionString(connectionString);
}

QString TDBSettings::StoredConnectionString() const {
    if (HasUnreadableConnectionString())
        return unreadableStored_;
    const QString plain = ConnectionString();
    return plain.isEmpty() ? plain : ProtectText(plain);
}

void TDBSettings::SetStoredConnectionString(const QString& stored) {
    try {
        SetConnectionString(UnprotectText(stored));
    } catch (const Exception& e) {
        connection_->SetConnectionString(QString());
        unreadableStored_ = stored;
        unprotectError_ = e.Message();
    }
}

void TDBSettings::Open() {
    if (HasUnreadableConnectionString())
        throw Exception(unprotectError_);
    connection_->Open();
}

TDBList::TDBList(const QString& RegistryPath) : registryPath_(RegistryPath) {}

TDBList::~TDBList() = default;

int TDBList::Add(TDBSettings* entry) {
    items_.push_back(entry);
    return Count() - 1;
}

void TDBList::Delete(int index) {
    items_.erase(items_.begin() + index);
}

void TDBList::Clear() {
    items_.clear();
}

int TDBList::IndexOfAlias(const QString& alias) const {
    const QLocale locale;
    const QString wanted = locale.toUpper(alias);
    for (int i = 0; i < Count(); ++i) {
        if (locale.toUpper(Items(i)->Alias()) == wanted)
            return i;
    }
    return -1;
}

void TDBList::LoadFromRegistry(const QString& Path) {
    Clear();
    TRegistry reg;
    if (!reg.OpenKey(Path, false))
        return;
    const QStringList names = reg.GetKeyNames();
    reg.CloseKey();
    for (const QString& name : names) {
        TRegistry sub;
        if (!sub.OpenKey(SubKeyPath(Path, name), false))
            continue;
        TDBSettings* entry = TDBSettings::Create();
        entry->SetAlias(sub.ReadString(kDBAlias));
        entry->SetStoredConnectionString(sub.ReadString(kConnectionString));
        Add(entry);
    }
}

void TDBList::SaveToRegistry(const QString& Path) {
    {
        TRegistry reg;
        try {
            reg.DeleteKey(Path);
        } catch (const Exception&) {
            // Not reported: the entries are written all the same.
        }
    }
    for (TDBSettings* entry : items_) {
        TRegistry sub;
        if (!sub.OpenKey(SubKeyPath(Path, entry->Alias()), true))
            continue;
        sub.WriteString(kDBAlias, entry->Alias());
        sub.WriteString(kConnectionString, entry->StoredConnectionString());
    }
}

QString SubKeyPath(const QString& parent, const QString& name) {
    if (parent.endsWith(QLatin1Char('\\')))
        return parent + name;
    return parent + QLatin1Char('\\') + name;
}

QString AliasProblem(const QString& alias) {
    if (alias.isEmpty())
        return QStringLiteral("The alias name must not be empty!");
    if (alias.contains(QLatin1Char('\\')))
        return QStringLiteral("The alias name must not contain a backslash (\\)!");
    return QString();
}

} // namespace tessaly
