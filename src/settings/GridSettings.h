#pragma once

#include "platform/vcl/Colors.h"

#include <QString>

#include <cstddef>

namespace tessaly {

// The look and the search behaviour of the result grids, kept as five DWORD
// values in a registry key of their own, and the memory budget of a fetch,
// a string value written only when one is chosen. The fields are independent: any
// combination is stored and loaded as it is.
class TGridSettings {
public:
    TGridSettings();
    explicit TGridSettings(const QString& RegistryPath);

    bool IncSearch = true;
    bool PreferIncSearch = false;
    bool FlatStyle = false;
    bool UseDichromaticColor = true;
    TColor DichromaticColor = clSilver; // the colour of even rows, counted from 1
    // How much memory the rows of one result may hold before the fetch
    // pauses: a size such as "500M" or "2G" (TMemoryBudget::ParseSize), or
    // empty for the default share of the memory available when the
    // statement starts. Optional in the store: a store without it loads.
    QString FetchMemoryBudget;
    QString RegistryPath;

    // The budget in bytes for a statement that starts now; the default
    // share when the text is empty or not a size.
    std::size_t FetchBudgetBytes() const;

    // Copies every field, the registry path included.
    void Assign(const TGridSettings& Source);

    // A missing key leaves the object as it is. A missing value or one of
    // another kind stops the load with the store's error; the values read
    // before it have been taken over.
    void LoadFromRegistry(const QString& Path);
    // Creates the key when needed and writes all five values; a key that
    // cannot be created is skipped silently, a refused write raises.
    void SaveToRegistry(const QString& Path);
    void Load() { LoadFromRegistry(RegistryPath); }
    void Save() { SaveToRegistry(RegistryPath); }

    bool operator==(const TGridSettings& other) const = default;
};

} // namespace tessaly
