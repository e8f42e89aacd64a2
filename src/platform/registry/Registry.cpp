#include "platform/registry/Registry.h"

#include "platform/registry/Hive.h"
#include "platform/vcl/Exception.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessaly {

namespace {

QStringList segmentsOf(const QString& path) {
    return path.split(u'\\', Qt::SkipEmptyParts);
}

[[noreturn]] void failedToGet(const QString& name) {
    throw Exception(QStringLiteral("Failed to get data for '%1'").arg(name));
}

[[noreturn]] void invalidType(const QString& name) {
    throw Exception(QStringLiteral("Invalid data type for '%1'").arg(name));
}

[[noreturn]] void failedToSet(const QString& name) {
    throw Exception(QStringLiteral("Failed to set data for '%1'").arg(name));
}

bool isText(TRegDataType kind) {
    return kind == TRegDataType::rdString || kind == TRegDataType::rdExpandString;
}

QByteArray encodeInteger(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((bits >> (8 * i)) & 0xffu);
    return data;
}

std::int32_t decodeInteger(const QByteArray& data) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= std::uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

bool decodeUtf8(const QByteArray& data, QString& text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(data);
    return !decoder.hasError();
}

// Each string in UTF-8 followed by one NUL byte; an empty list is no bytes.
QByteArray encodeMultiString(const QStringList& list, bool& ok) {
    QByteArray data;
    ok = true;
    for (const QString& item : list) {
        if (item.contains(QChar(0)))
            ok = false;
        data += item.toUtf8();
        data += '\0';
    }
    return data;
}

bool decodeMultiString(const QByteArray& data, QStringList& list) {
    list.clear();
    if (data.isEmpty())
        return true;
    if (!data.endsWith('\0'))
        return false;
    const QList<QByteArray> parts = data.chopped(1).split('\0');
    for (const QByteArray& part : parts) {
        QString item;
        if (!decodeUtf8(part, item))
            return false;
        list.append(item);
    }
    return true;
}

bool isWellFormed(TRegDataType kind, const QByteArray& data) {
    QString text;
    QStringList list;
    switch (kind) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString:
        return decodeUtf8(data, text);
    case TRegDataType::rdInteger:
        return data.size() == 4;
    case TRegDataType::rdMultiString:
        return decodeMultiString(data, list);
    case TRegDataType::rdBinary:
    case TRegDataType::rdUnknown:
        return true;
    }
    return false;
}

// Sizes as the registry reports them: strings count UTF-16 code units with
// their terminating NUL, a multi-string adds the NUL that ends the list.
int registrySize(TRegDataType kind, const QByteArray& data) {
    QString text;
    QStringList list;
    switch (kind) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString:
        decodeUtf8(data, text);
        return int((text.size() + 1) * 2);
    case TRegDataType::rdMultiString: {
        decodeMultiString(data, list);
        qsizetype units = 1;
        for (const QString& item : list)
            units += item.size() + 1;
        return int(units * 2);
    }
    case TRegDataType::rdInteger:
    case TRegDataType::rdBinary:
    case TRegDataType::rdUnknown:
        break;
    }
    return int(data.size());
}

} // namespace

QString SettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tessaly");
}

namespace {
thread_local QString scratchHive;
} // namespace

QString HiveFileName() {
    if (!scratchHive.isEmpty())
        return scratchHive;
    return SettingsFolder() + QStringLiteral("/settings.hive");
}

TScratchStore::TScratchStore() : previous_(scratchHive) {
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/tessaly-scratch-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw Exception(QStringLiteral("A temporary folder cannot be made in '%1' (%2)")
                            .arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno))));
    folder_ = QFile::decodeName(pattern);
    scratchHive = folder_ + QStringLiteral("/settings.hive");
}

TScratchStore::~TScratchStore() {
    Hive::releaseIdle();
    scratchHive = previous_;
    QDir(folder_).removeRecursively();
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() = default;

Hive& TRegistry::hive() {
    // Resolved on first use, so that each registry object follows the config
    // folder in effect when it starts working.
    if (!hive_)
        hive_ = Hive::open(HiveFileName());
    return *hive_;
}

void TRegistry::SetRootKey(TRootKey key) {
    if (key == rootKey_)
        return;
    CloseKey();
    rootKey_ = key;
}

QString TRegistry::resolve(const QString& key) const {
    const QString full =
        key.startsWith(u'\\') || !hasCurrentKey_ ? key : currentPath_ + QLatin1Char('\\') + key;
    return segmentsOf(full).join(u'\\');
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    if (!hasStore())
        return false;
    const QString path = resolve(key);
    const QStringList segments = segmentsOf(path);
    Hive& h = hive();
    bool found = false;
    {
        HiveTransaction read(h, false);
        found = h.findKey(segments).has_value();
        read.commit();
    }
    if (!found) {
        if (!canCreate)
            return false;
        try {
            HiveTransaction write(h, true);
            h.createKey(segments);
            write.commit();
        } catch (const HiveError&) {
            return false;
        }
    }
    currentPath_ = path;
    hasCurrentKey_ = true;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    if (!OpenKey(key, false))
        return false;
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey() {
    currentPath_.clear();
    hasCurrentKey_ = false;
    readOnly_ = false;
}

bool TRegistry::KeyExists(const QString& key) {
    if (!hasStore())
        return false;
    Hive& h = hive();
    HiveTransaction read(h, false);
    const bool exists = h.findKey(segmentsOf(resolve(key))).has_value();
    read.commit();
    return exists;
}

bool TRegistry::CreateKey(const QString& key) {
    if (!hasStore())
        return false;
    Hive& h = hive();
    try {
        HiveTransaction write(h, true);
        h.createKey(segmentsOf(resolve(key)));
        write.commit();
        return true;
    } catch (const HiveError&) {
        return false;
    }
}

bool TRegistry::DeleteKey(const QString& key) {
    if (!hasStore())
        return false;
    const QStringList segments = segmentsOf(resolve(key));
    if (segments.isEmpty())
        return false; // the root itself is not a key that can go
    Hive& h = hive();
    try {
        HiveTransaction write(h, true);
        const auto id = h.findKey(segments);
        if (!id)
            return false;
        h.deleteKey(*id);
        write.commit();
        return true;
    } catch (const HiveError&) {
        return false;
    }
}

bool TRegistry::HasSubKeys() {
    if (!hasStore())
        return false;
    Hive& h = hive();
    HiveTransaction read(h, false);
    const auto id = h.findKey(segmentsOf(currentPath_));
    const bool result = id && h.hasSubKeys(*id);
    read.commit();
    return result;
}

QStringList TRegistry::GetKeyNames() {
    if (!hasStore())
        return {};
    Hive& h = hive();
    HiveTransaction read(h, false);
    const auto id = h.findKey(segmentsOf(currentPath_));
    QStringList names = id ? h.subKeyNames(*id) : QStringList();
    read.commit();
    return names;
}

QStringList TRegistry::GetValueNames() {
    if (!hasStore())
        return {};
    Hive& h = hive();
    HiveTransaction read(h, false);
    const auto id = h.findKey(segmentsOf(currentPath_));
    QStringList names = id ? h.valueNames(*id) : QStringList();
    read.commit();
    return names;
}

bool TRegistry::readStored(const QString& name, TRegDataType& kind, QByteArray& data) {
    if (!hasStore())
        return false;
    Hive& h = hive();
    HiveTransaction read(h, false);
    const auto id = h.findKey(segmentsOf(currentPath_));
    const auto value = id ? h.readValue(*id, name) : std::nullopt;
    read.commit();
    if (!value)
        return false;
    kind = value->kind;
    data = value->data;
    return true;
}

void TRegistry::writeStored(const QString& name, TRegDataType kind, const QByteArray& data) {
    if (!hasStore() || !hasCurrentKey_ || readOnly_)
        failedToSet(name);
    Hive& h = hive();
    try {
        HiveTransaction write(h, true);
        // The key may have been deleted since it was opened (by this program
        // or another instance); a write does not bring it back.
        const auto id = h.findKey(segmentsOf(currentPath_));
        if (!id)
            failedToSet(name);
        h.writeValue(*id, name, kind, data);
        write.commit();
    } catch (const HiveError&) {
        failedToSet(name);
    }
}

bool TRegistry::ValueExists(const QString& name) {
    TRegDataType kind;
    QByteArray data;
    return readStored(name, kind, data);
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!hasStore() || !hasCurrentKey_ || readOnly_)
        return false;
    Hive& h = hive();
    try {
        HiveTransaction write(h, true);
        const auto id = h.findKey(segmentsOf(currentPath_));
        const bool deleted = id && h.deleteValue(*id, name);
        write.commit();
        return deleted;
    } catch (const HiveError&) {
        return false;
    }
}

bool TRegistry::GetDataInfo(const QString& name, TRegDataInfo& info) {
    TRegDataType kind;
    QByteArray data;
    if (!readStored(name, kind, data)) {
        info = TRegDataInfo{};
        return false;
    }
    info.RegData = kind;
    info.DataSize = registrySize(kind, data);
    return true;
}

TRegDataType TRegistry::GetDataType(const QString& name) {
    TRegDataInfo info;
    GetDataInfo(name, info);
    return info.RegData;
}

int TRegistry::GetDataSize(const QString& name) {
    TRegDataInfo info;
    return GetDataInfo(name, info) ? info.DataSize : -1;
}

QString TRegistry::ReadString(const QString& name) {
    TRegDataType kind;
    QByteArray data;
    if (!readStored(name, kind, data))
        return QString();
    QString text;
    if (!isText(kind) || !decodeUtf8(data, text))
        invalidType(name);
    return text;
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    writeStored(name, TRegDataType::rdString, value.toUtf8());
}

void TRegistry::WriteExpandString(const QString& name, const QString& value) {
    writeStored(name, TRegDataType::rdExpandString, value.toUtf8());
}

std::int32_t TRegistry::ReadInteger(const QString& name) {
    TRegDataType kind;
    QByteArray data;
    if (!readStored(name, kind, data))
        failedToGet(name);
    if (kind != TRegDataType::rdInteger || data.size() != 4)
        invalidType(name);
    return decodeInteger(data);
}

void TRegistry::WriteInteger(const QString& name, std::int32_t value) {
    writeStored(name, TRegDataType::rdInteger, encodeInteger(value));
}

bool TRegistry::ReadBool(const QString& name) {
    return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const QString& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

QByteArray TRegistry::ReadBinaryData(const QString& name) {
    TRegDataType kind;
    QByteArray data;
    if (!readStored(name, kind, data))
        failedToGet(name);
    if (kind != TRegDataType::rdBinary && kind != TRegDataType::rdUnknown)
        invalidType(name);
    return data;
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& data) {
    writeStored(name, TRegDataType::rdBinary, data);
}

QStringList TRegistry::ReadMultiString(const QString& name) {
    TRegDataType kind;
    QByteArray data;
    if (!readStored(name, kind, data))
        return QStringList();
    QStringList list;
    if (kind != TRegDataType::rdMultiString || !decodeMultiString(data, list))
        invalidType(name);
    return list;
}

void TRegistry::WriteMultiString(const QString& name, const QStringList& value) {
    bool ok = false;
    const QByteArray data = encodeMultiString(value, ok);
    if (!ok)
        failedToSet(name); // a NUL inside an item would split it on reading
    writeStored(name, TRegDataType::rdMultiString, data);
}

QByteArray TRegistry::ReadRaw(const QString& name, TRegDataType& kind) {
    QByteArray data;
    if (!readStored(name, kind, data))
        failedToGet(name);
    return data;
}

void TRegistry::WriteRaw(const QString& name, TRegDataType kind, const QByteArray& data) {
    if (!isWellFormed(kind, data))
        failedToSet(name);
    writeStored(name, kind, data);
}

TRegistryBatch::TRegistryBatch() : hive_(Hive::open(HiveFileName())) {
    hive_->begin(true);
    failuresBefore_ = hive_->failureCount();
}

TRegistryBatch::~TRegistryBatch() {
    if (!done_)
        hive_->rollback();
}

void TRegistryBatch::Commit() {
    if (done_)
        return;
    done_ = true;
    // A store failure inside the batch voids it, also one that a caller took
    // for a plain "no" (a key that could not be made, a delete that failed):
    // what is left would not be the whole change.
    if (hive_->failureCount() > failuresBefore_) {
        const QString first = hive_->failure(failuresBefore_);
        hive_->rollback();
        throw HiveError(first);
    }
    hive_->commit();
}

QString TRegistryBatch::Failure() const {
    return hive_->failureCount() > failuresBefore_ ? hive_->failure(failuresBefore_) : QString();
}

QString StoreWriteProblem() {
    return Hive::open(HiveFileName())->writeProblem();
}

bool TRegistryValue::ToText(QString& text) const {
    return isText(Kind) && decodeUtf8(Data, text);
}

bool TRegistryValue::ToInteger(std::int32_t& value) const {
    if (Kind != TRegDataType::rdInteger || Data.size() != 4)
        return false;
    value = decodeInteger(Data);
    return true;
}

bool WalkRegistryKey(const QString& Path, const TRegistryKeyVisitor& visit) {
    const std::shared_ptr<Hive> hive = Hive::open(HiveFileName());
    // One read transaction: the walk sees one state of the store, however
    // long it takes and whoever writes meanwhile.
    HiveTransaction read(*hive, false);
    const auto root = hive->findKey(segmentsOf(Path));
    if (!root)
        return false;

    // Depth first without recursion, and with one path that grows and
    // shrinks: a chain of keys thousands deep costs no more per key than a
    // flat one, and neither the stack nor the memory grows with the depth.
    struct Frame {
        std::vector<std::pair<Hive::KeyId, QString>> children;
        std::size_t next = 0;
        qsizetype pathLength = 0;
    };
    QString path = Path;
    std::vector<Frame> frames;
    const auto enter = [&](Hive::KeyId id) {
        std::vector<TRegistryValue> values;
        for (Hive::NamedValue& named : hive->values(id))
            values.push_back(TRegistryValue{std::move(named.name), named.value.kind,
                                            std::move(named.value.data)});
        visit(path, values);
        frames.push_back(Frame{hive->subKeys(id), 0, path.size()});
    };
    enter(*root);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.children.size()) {
            frames.pop_back();
            continue;
        }
        const auto& [id, name] = frame.children[frame.next++];
        path.truncate(frame.pathLength);
        path += QLatin1Char('\\');
        path += name;
        enter(id);
    }
    read.commit();
    return true;
}

} // namespace tessaly
