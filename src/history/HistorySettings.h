#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace tessaly {

inline const QString HistorySettingsKeyPath =
    QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\History");

// Whether statements are recorded and how many entries the history keeps,
// under a registry key of their own: "Enabled" and "Limit".
class THistorySettings {
public:
    bool Enabled = true;
    std::int32_t Limit = 100000;

    static constexpr std::int32_t kMinLimit = 100;
    static constexpr std::int32_t kMaxLimit = 10000000;

    // A missing key or value leaves the field as it is; a limit out of range
    // is taken as the nearest one in range.
    void LoadFromRegistry(const QString& path = HistorySettingsKeyPath);
    void SaveToRegistry(const QString& path = HistorySettingsKeyPath) const;
};

class THistoryRecorder;

// Puts `wanted` into effect and saves it. Turning the history off deletes its
// file, once `confirmDelete` agrees; when it does not, nothing changes and
// the answer is false.
bool ApplyHistorySettings(THistoryRecorder& recorder, const THistorySettings& wanted,
                          const std::function<bool()>& confirmDelete);

} // namespace tessaly
