#include "history/HistorySettings.h"

#include "history/HistoryRecorder.h"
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

bool ApplyHistorySettings(THistoryRecorder& recorder, const THistorySettings& wanted,
                          const std::function<bool()>& confirmDelete) {
    if (!wanted.Enabled && recorder.Enabled()) {
        if (!confirmDelete())
            return false;
        recorder.SetEnabled(false);
        recorder.DeleteStore();
    }
    recorder.SetLimit(
        qBound(THistorySettings::kMinLimit, wanted.Limit, THistorySettings::kMaxLimit));
    recorder.SetEnabled(wanted.Enabled);
    wanted.SaveToRegistry();
    return true;
}

} // namespace tessaly
