#include "settings/DBSettings.h"

#include "platform/data/DBConnection.h"
#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

#include <QLocale>

#include <algorithm>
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
    return pending_ ? *pending_ : connection_->ConnectionString();
}

void TDBSettings::SetConnectionString(const QString& connectionString) {
    loadedStored_.clear();
    unprotectError_.clear();
    pending_.reset();
    connection_->SetConnectionString(connectionString);
}

void TDBSettings::EditConnectionString(const QString& connectionString) {
    if (!connection_->Connected()) {
        SetConnectionString(connectionString);
        return;
    }
    // Consoles may be working on the open connection; it stays as it is
    // until the user connects again.
    loadedStored_.clear();
    unprotectError_.clear();
    pending_ = connectionString;
}

void TDBSettings::MarkStored(const QString& stored) {
    loadedStored_ = stored;
}

void TDBSettings::SetStoredConnectionString(const QString& stored) {
    try {
        SetConnectionString(UnprotectText(stored));
    } catch (const Exception& e) {
        connection_->SetConnectionString(QString());
        unprotectError_ = e.Message();
    }
    loadedStored_ = stored;
}

bool TDBSettings::IsStoredInTheClear() const {
    return !loadedStored_.isEmpty() && !IsProtectedText(loadedStored_);
}

QString TDBSettings::StoredConnectionString(QString* keptInTheClear) const {
    if (keptInTheClear)
        keptInTheClear->clear();
    if (HasUnreadableConnectionString())
        return loadedStored_;
    const QString plain = ConnectionString();
    if (plain.isEmpty())
        return plain;
    // Unchanged since it was read in protected form: written back as it is,
    // which needs no key.
    if (IsProtectedText(loadedStored_))
        return loadedStored_;
    try {
        return ProtectText(plain);
    } catch (const Exception& e) {
        if (loadedStored_.isEmpty() || loadedStored_ != plain)
            throw;
        if (keptInTheClear)
            *keptInTheClear = e.Message();
        return loadedStored_;
    }
}

void TDBSettings::Open() {
    if (pending_ && !connection_->Connected()) {
        connection_->SetConnectionString(*pending_);
        pending_.reset();
    }
    if (HasUnreadableConnectionString()) {
        const QString stored = loadedStored_;
        SetStoredConnectionString(stored);
        if (HasUnreadableConnectionString())
            throw Exception(unprotectError_);
    }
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
        QString alias = sub.ReadString(kDBAlias);
        // An alias that cannot name its own subkey again would be saved onto
        // the Databases key itself, into nested keys or over another entry,
        // and be gone after the next start; its subkey's name can.
        if (!sub.ValueExists(kDBAlias) || !AliasProblem(alias).isEmpty() ||
            IndexOfAlias(alias) >= 0)
            alias = UniqueAlias(name);
        TDBSettings* entry = TDBSettings::Create();
        entry->SetAlias(alias);
        entry->SetStoredConnectionString(sub.ReadString(kConnectionString));
        entry->SetStoredKey(name);
        Add(entry);
    }
}

QString TDBList::UniqueAlias(const QString& base) const {
    if (IndexOfAlias(base) < 0)
        return base;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (IndexOfAlias(candidate) < 0)
            return candidate;
    }
}

namespace {

// The entry's connection string as the store keeps it, with the entry named
// when it cannot be protected.
QString StoredStringOf(const TDBSettings& entry, QString* keptInTheClear) {
    try {
        return entry.StoredConnectionString(keptInTheClear);
    } catch (const Exception& e) {
        QString why = e.Message();
        const QString prefix = QStringLiteral("Cannot protect the text: ");
        if (why.startsWith(prefix))
            why.remove(0, prefix.size());
        throw Exception(QStringLiteral("The connection string of \"%1\" cannot be protected: %2")
                            .arg(entry.Alias(), why));
    }
}

} // namespace

TDBListImage TDBList::Image() const {
    TDBListImage image;
    for (const TDBSettings* entry : items_) {
        QString keptInTheClear;
        const QString stored = StoredStringOf(*entry, &keptInTheClear);
        if (!keptInTheClear.isEmpty()) {
            image.KeptInTheClear.append(entry->Alias());
            image.ProtectProblem = keptInTheClear;
        }
        image.Entries.push_back(TDBListImage::TEntry{entry->Alias(), stored});
    }
    return image;
}

void TDBList::WriteImage(const QString& Path, const TDBListImage& image) {
    TRegistry reg;
    reg.DeleteKey(Path);
    for (const TDBListImage::TEntry& entry : image.Entries) {
        TRegistry sub;
        if (!sub.OpenKey(SubKeyPath(Path, entry.Alias), true))
            throw Exception(
                QStringLiteral("The key for \"%1\" cannot be created").arg(entry.Alias));
        sub.WriteString(kDBAlias, entry.Alias);
        sub.WriteString(kConnectionString, entry.ConnectionString);
    }
}

TDBListBaseline TDBList::Baseline() const {
    TDBListBaseline baseline;
    for (const TDBSettings* entry : items_) {
        if (!entry->StoredKey().isEmpty())
            baseline.Items.push_back(
                {entry, entry->StoredKey(), entry->Alias(), entry->ConnectionString()});
    }
    return baseline;
}

TDBListChanges TDBList::ChangesSince(const TDBListBaseline& since) const {
    TDBListChanges changes;
    const auto baseOf = [&](const TDBSettings* entry) -> const TDBListBaseline::TItem* {
        for (const TDBListBaseline::TItem& item : since.Items) {
            if (item.Entry == entry)
                return &item;
        }
        return nullptr;
    };
    for (const TDBListBaseline::TItem& item : since.Items) {
        if (std::find(items_.begin(), items_.end(), item.Entry) == items_.end())
            changes.DeletedKeys << item.Key;
    }
    for (TDBSettings* entry : items_) {
        const TDBListBaseline::TItem* base = baseOf(entry);
        const bool moved = base && base->Key.toCaseFolded() != entry->Alias().toCaseFolded();
        if (moved)
            changes.DeletedKeys << base->Key;
        const bool changed = !base || moved || base->Alias != entry->Alias() ||
                             base->ConnectionString != entry->ConnectionString();
        if (!changed && !entry->IsStoredInTheClear())
            continue;
        QString keptInTheClear;
        const QString stored = StoredStringOf(*entry, &keptInTheClear);
        if (!keptInTheClear.isEmpty()) {
            changes.KeptInTheClear.append(entry->Alias());
            changes.ProtectProblem = keptInTheClear;
            if (!changed)
                continue; // the store holds it as it is
        }
        changes.Writes.push_back({entry, entry->Alias(), stored});
    }
    return changes;
}

void TDBList::WriteChanges(const QString& Path, const TDBListChanges& changes) {
    for (const QString& key : changes.DeletedKeys) {
        TRegistry reg;
        reg.DeleteKey(SubKeyPath(Path, key));
    }
    {
        // The list's own key, also when it holds no entry: it tells a
        // later start that the list was saved empty.
        TRegistry reg;
        if (!reg.OpenKey(Path, true))
            throw Exception(QStringLiteral("The key \"%1\" cannot be created").arg(Path));
    }
    for (const TDBListChanges::TWrite& write : changes.Writes) {
        TRegistry sub;
        if (!sub.OpenKey(SubKeyPath(Path, write.Alias), true))
            throw Exception(
                QStringLiteral("The key for \"%1\" cannot be created").arg(write.Alias));
        sub.WriteString(kDBAlias, write.Alias);
        sub.WriteString(kConnectionString, write.ConnectionString);
    }
}

void TDBList::ChangesCommitted(const TDBListChanges& changes) {
    for (const TDBListChanges::TWrite& write : changes.Writes) {
        write.Entry->SetStoredKey(write.Alias);
        write.Entry->MarkStored(write.ConnectionString);
    }
}

void TDBList::SaveToRegistry(const QString& Path) {
    const TDBListImage image = Image();
    TRegistryBatch batch;
    WriteImage(Path, image);
    batch.Commit();
}

QString SubKeyPath(const QString& parent, const QString& name) {
    if (parent.endsWith(QLatin1Char('\\')))
        return parent + name;
    return parent + QLatin1Char('\\') + name;
}

QString AliasProblem(const QString& alias) {
    // Blanks alone look empty in the tree and in every message.
    if (alias.trimmed().isEmpty())
        return QStringLiteral("The alias name must not be empty!");
    if (alias.contains(QLatin1Char('\\')))
        return QStringLiteral("The alias name must not contain a backslash (\\)!");
    return QString();
}

} // namespace tessaly
