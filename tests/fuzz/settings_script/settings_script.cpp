// A settings script is a file anyone can hand over. Importing one either
// refuses it with a reason or writes it into the store; then the settings
// objects read what it wrote (every value may have any kind and any bytes)
// and the export writes it all out again. None of that may crash.
#include "FuzzSupport.h"

#include "platform/protect/Protect.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include <QBuffer>

using namespace tessaly;

namespace {

template <typename Action> void Attempt(Action action) {
    try {
        action();
    } catch (const Exception&) {
        // Refusing is fine; how it refuses is what the unit tests check.
    }
}

// What loading the aliases does per entry, without the entry pool the
// program keeps for its whole run.
void ReadAliases() {
    TRegistry list;
    if (!list.OpenKeyReadOnly(DatabasesKeyPath))
        return;
    for (const QString& name : list.GetKeyNames()) {
        Attempt([&] {
            TRegistry entry;
            if (!entry.OpenKeyReadOnly(DatabasesKeyPath + QLatin1Char('\\') + name))
                return;
            (void)entry.ReadString(QStringLiteral("DBAlias"));
            (void)UnprotectText(entry.ReadString(QStringLiteral("ConnectionString")));
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString script = fuzz::WriteScratchFile(QStringLiteral("input.reg"), data, size);
    bool imported = false;
    Attempt([&] {
        ImportSettingsFromFile(script);
        imported = true;
    });
    if (!imported)
        return 0;

    Attempt([] { TGridSettings(GridSettingsKeyPath).Load(); });
    Attempt([] { TEditorSettings(EditorSettingsKeyPath).Load(); });
    ReadAliases();
    Attempt([] {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportRegistryKey(out, static_cast<std::uint32_t>(TRootKey::HKEY_CURRENT_USER),
                          SettingsKeyPath);
    });

    // Every input starts from an empty store.
    TRegistry reg;
    reg.DeleteKey(QLatin1Char('\\') + SettingsKeyPath);
    return 0;
}
