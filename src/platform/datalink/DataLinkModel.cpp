#include "platform/datalink/DataLinkModel.h"

#include "platform/data/ConnectionString.h"

namespace tessaly {

const QString TDataLinkModel::kProvider = QStringLiteral("Provider");
const QString TDataLinkModel::kDataSource = QStringLiteral("Data Source");
const QString TDataLinkModel::kCreate = QStringLiteral("Create");
const QString TDataLinkModel::kReadOnly = QStringLiteral("Read Only");
const QString TDataLinkModel::kMode = QStringLiteral("Mode");
const QString TDataLinkModel::kHost = QStringLiteral("Host");
const QString TDataLinkModel::kPort = QStringLiteral("Port");
const QString TDataLinkModel::kDatabase = QStringLiteral("Database");
const QString TDataLinkModel::kUserId = QStringLiteral("User ID");
const QString TDataLinkModel::kPassword = QStringLiteral("Password");
const QString TDataLinkModel::kDriver = QStringLiteral("Driver");
const QString TDataLinkModel::kDsn = QStringLiteral("DSN");
const QString TDataLinkModel::kOdbcUser = QStringLiteral("Uid");
const QString TDataLinkModel::kOdbcPassword = QStringLiteral("Pwd");

QString CanonicalProvider(const QString& name) {
    const QString trimmed = name.trimmed();
    for (const QString& known : KnownProviders())
        if (known.compare(trimmed, Qt::CaseInsensitive) == 0)
            return known;
    return {};
}

bool TDataLinkModel::Load(const QString& connectionString, QString* error) {
    original_ = connectionString;
    loaded_ = false;
    modified_ = false;
    items_.clear();
    stash_.clear();
    odbcUseDsn_ = false;

    if (connectionString.trimmed().isEmpty()) {
        loaded_ = true;
        return true;
    }
    TConnectionString parsed;
    if (!TConnectionString::Parse(connectionString, parsed)) {
        // The parser's detail quotes the faulty text, which may be a password
        // that lost its "=", so the note stays general.
        if (error)
            *error = QStringLiteral("The connection string cannot be read.");
        return false;
    }
    if (CanonicalProvider(parsed.Provider()).isEmpty()) {
        if (error) {
            *error = parsed.Provider().trimmed().isEmpty()
                         ? QStringLiteral("The connection string names no provider.")
                         : QStringLiteral("The provider \"%1\" is not one of %2.")
                               .arg(parsed.Provider().trimmed(),
                                    KnownProviders().join(QStringLiteral(", ")));
        }
        return false;
    }
    items_ = parsed.Items();
    loaded_ = true;
    odbcUseDsn_ = Contains(kDsn);
    return true;
}

QString TDataLinkModel::Result() const {
    // An untouched string goes back exactly as it came, quoting and spacing
    // included; rebuilding it could change text that other tools compare.
    if (loaded_ && !modified_)
        return original_;
    return Build();
}

QString TDataLinkModel::Build() const {
    TConnectionString cs;
    for (const auto& [key, value] : items_)
        cs.SetValue(key, value);
    return cs.ToString();
}

QString TDataLinkModel::Provider() const {
    return CanonicalProvider(Value(kProvider));
}

void TDataLinkModel::SetProvider(const QString& provider) {
    const QString next = CanonicalProvider(provider);
    const QString current = Provider();
    if (next.isEmpty() || next == current)
        return;
    if (current.isEmpty()) {
        // Pairs typed before any provider was chosen belong to the one chosen now.
        const int at = IndexOf(kProvider);
        if (at >= 0)
            items_[at].second = next;
        else
            items_.prepend({kProvider, next});
    } else {
        stash_[current] = items_;
        items_ = stash_.take(next);
        if (items_.isEmpty())
            items_.append({kProvider, next});
    }
    odbcUseDsn_ = Contains(kDsn);
    Touch();
}

int TDataLinkModel::IndexOf(const QString& key) const {
    const QString k = key.trimmed();
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].first.compare(k, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TDataLinkModel::Value(const QString& key) const {
    const int i = IndexOf(key);
    return i < 0 ? QString() : items_[i].second;
}

void TDataLinkModel::SetValue(const QString& key, const QString& value) {
    const QString k = key.trimmed();
    if (k.isEmpty())
        return;
    const int i = IndexOf(k);
    if (i < 0) {
        items_.append({k, value});
    } else {
        if (items_[i].second == value)
            return;
        items_[i].second = value;
    }
    Touch();
}

void TDataLinkModel::Remove(const QString& key) {
    const int i = IndexOf(key);
    if (i < 0)
        return;
    items_.removeAt(i);
    Touch();
}

bool TDataLinkModel::RenameKey(const QString& oldKey, const QString& newKey, QString* error) {
    const QString k = newKey.trimmed();
    if (k.isEmpty()) {
        if (error)
            *error = QStringLiteral("A keyword cannot be empty.");
        return false;
    }
    if (k.contains(u'=') || k.contains(u';')) {
        if (error)
            *error = QStringLiteral("A keyword cannot contain \"=\" or \";\".");
        return false;
    }
    const int from = IndexOf(oldKey);
    const int clash = IndexOf(k);
    if (clash >= 0 && clash != from) {
        if (error)
            *error = QStringLiteral("The keyword \"%1\" is already in the list.").arg(k);
        return false;
    }
    if (from < 0) {
        items_.append({k, QString()});
    } else {
        if (items_[from].first == k)
            return true;
        items_[from].first = k;
    }
    Touch();
    return true;
}

void TDataLinkModel::SetField(const QString& key, const QString& value) {
    if (value.isEmpty())
        Remove(key);
    else
        SetValue(key, value);
}

bool TDataLinkModel::ReadOnly() const {
    TConnectionString cs;
    if (Contains(kReadOnly))
        cs.SetValue(kReadOnly, Value(kReadOnly));
    return cs.BoolValue(kReadOnly);
}

void TDataLinkModel::SetReadOnly(bool readOnly) {
    if (readOnly == ReadOnly() && (readOnly || !Contains(kReadOnly)))
        return;
    if (readOnly)
        SetValue(kReadOnly, QStringLiteral("True"));
    else
        Remove(kReadOnly);
}

bool TDataLinkModel::CreateIfMissing() const {
    TConnectionString cs;
    if (Contains(kCreate))
        cs.SetValue(kCreate, Value(kCreate));
    return cs.BoolValue(kCreate) ||
           Value(kMode).trimmed().compare(u"ReadWriteCreate", Qt::CaseInsensitive) == 0;
}

void TDataLinkModel::SetCreateIfMissing(bool create) {
    if (create == CreateIfMissing())
        return;
    if (create) {
        SetValue(kCreate, QStringLiteral("True"));
        return;
    }
    Remove(kCreate);
    // The mode can ask for creation too; keep it writable, without creating.
    if (CreateIfMissing())
        SetValue(kMode, QStringLiteral("ReadWrite"));
}

QString TDataLinkModel::UserKey() const {
    return Provider() == u"ODBC" ? kOdbcUser : kUserId;
}

QString TDataLinkModel::PasswordKey() const {
    return Provider() == u"ODBC" ? kOdbcPassword : kPassword;
}

QString TDataLinkModel::UserName() const {
    return Value(UserKey());
}

void TDataLinkModel::SetUserName(const QString& user) {
    SetField(UserKey(), user);
}

QString TDataLinkModel::Password() const {
    return Value(PasswordKey());
}

void TDataLinkModel::SetPassword(const QString& password) {
    SetField(PasswordKey(), password);
}

bool TDataLinkModel::UsesDsn() const {
    if (Contains(kDsn))
        return true;
    if (Contains(kDriver))
        return false;
    return odbcUseDsn_;
}

void TDataLinkModel::SetUsesDsn(bool useDsn) {
    odbcUseDsn_ = useDsn;
    Remove(useDsn ? kDriver : kDsn);
}

QString TDataLinkModel::OdbcDriver() const {
    return Value(kDriver);
}

void TDataLinkModel::SetOdbcDriver(const QString& driver) {
    SetUsesDsn(false);
    if (driver.isEmpty()) {
        Remove(kDriver);
        return;
    }
    SetValue(kDriver, driver);
}

void TDataLinkModel::SetOdbcDsn(const QString& dsn) {
    SetUsesDsn(true);
    SetField(kDsn, dsn);
}

} // namespace tessaly
