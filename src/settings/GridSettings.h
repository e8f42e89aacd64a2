#pragma once

#include "platform/vcl/Colors.h"

#include <QString>

namespace tessaly {

// The look and the search behaviour of the result grids, kept as five DWORD
// values in a registry key of their own. The fields are independent: any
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
    QString RegistryPath;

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
