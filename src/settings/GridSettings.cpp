#include "settings/GridSettings.h"

#include "platform/data/MemoryBudget.h"
#include "platform/registry/Registry.h"

namespace tessaly {

namespace {

const QString kUseDichromaticColor = QStringLiteral("UseDichromaticColor");
const QString kDichromaticColor = QStringLiteral("DichromaticColor");
const QString kFlatStyle = QStringLiteral("FlatStyle");
const QString kIncSearch = QStringLiteral("IncSearch");
const QString kPreferIncSearch = QStringLiteral("PreferIncSearch");
const QString kFetchMemoryBudget = QStringLiteral("FetchMemoryBudget");

} // namespace

TGridSettings::TGridSettings() = default;

TGridSettings::TGridSettings(const QString& registryPath) : RegistryPath(registryPath) {}

void TGridSettings::Assign(const TGridSettings& Source) {
    RegistryPath = Source.RegistryPath;
    UseDichromaticColor = Source.UseDichromaticColor;
    DichromaticColor = Source.DichromaticColor;
    FlatStyle = Source.FlatStyle;
    IncSearch = Source.IncSearch;
    PreferIncSearch = Source.PreferIncSearch;
    FetchMemoryBudget = Source.FetchMemoryBudget;
}

std::size_t TGridSettings::FetchBudgetBytes() const {
    if (const auto chosen = TMemoryBudget::ParseSize(FetchMemoryBudget.trimmed()))
        return *chosen;
    return TMemoryBudget::DefaultBytes();
}

void TGridSettings::LoadFromRegistry(const QString& Path) {
    TRegistry reg;
    if (!reg.OpenKey(Path, false))
        return;
    // Each field takes its value as soon as it is read, so a load that stops
    // half way keeps what it got so far.
    UseDichromaticColor = reg.ReadInteger(kUseDichromaticColor) != 0;
    DichromaticColor = reg.ReadInteger(kDichromaticColor);
    FlatStyle = reg.ReadInteger(kFlatStyle) != 0;
    IncSearch = reg.ReadInteger(kIncSearch) != 0;
    PreferIncSearch = reg.ReadInteger(kPreferIncSearch) != 0;
    // Younger than the five above: a store written before it lacks it.
    if (reg.ValueExists(kFetchMemoryBudget))
        FetchMemoryBudget = reg.ReadString(kFetchMemoryBudget);
}

void TGridSettings::SaveToRegistry(const QString& Path) {
    TRegistry reg;
    if (!reg.OpenKey(Path, true))
        return;
    reg.WriteInteger(kUseDichromaticColor, UseDichromaticColor ? 1 : 0);
    reg.WriteInteger(kDichromaticColor, DichromaticColor);
    reg.WriteInteger(kFlatStyle, FlatStyle ? 1 : 0);
    reg.WriteInteger(kIncSearch, IncSearch ? 1 : 0);
    reg.WriteInteger(kPreferIncSearch, PreferIncSearch ? 1 : 0);
    if (!FetchMemoryBudget.isEmpty())
        reg.WriteString(kFetchMemoryBudget, FetchMemoryBudget);
    else if (reg.ValueExists(kFetchMemoryBudget))
        reg.DeleteValue(kFetchMemoryBudget);
}

} // namespace tessaly
