#include "history/HistorySettings.h"

#include "platform/registry/Registry.h"

#include <QtGlobal>

namespace tessaly {

namespace {
const QString kEnabled = QStringLiteral("Enabled");
const QString kLimit = QStringLiteral("Limit");
} // namespace

void THistorySettings::LoadFromRegistry(const QString& path) {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(path))
        return;
    if (reg.ValueExists(kEnabled))
        Enabled = reg.ReadBool(kEnabled);
    if (reg.ValueExists(kLimit))
        Limit = qBound(kMinLimit, reg.ReadInteger(kLimit), kMaxLimit);
}

void THistorySettings::SaveToRegistry(const QString& path) const {
    TRegistry reg;
    if (!reg.OpenKey(path, true))
        return;
    reg.WriteBool(kEnabled, Enabled);
    reg.WriteInteger(kLimit, Limit);
}

} // namespace tessaly
