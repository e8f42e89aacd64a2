#include "shell/ProgramModules.h"

#include "console/SQLConsoleFM.h"
#include "export/ExportFM.h"
#include "import/ImportFM.h"
#include "settings/DBSettings.h"
#include "settings/Preferences.h"
#include "shell/MainFM.h"

namespace tessaly {

void InstallProgramModules() {
    TFMMain::ConsoleFactory() = [](TFMMain* owner, TDBConnection* connection,
                                   const QString& caption) -> QWidget* {
        return OpenSQLConsole(owner, connection, caption);
    };
    InstallPreferences();
    InstallExportHandler();
    TFMMain::ImportRunner() = [](TFMMain* owner, TDBSettings* entry) {
        RunImportDialog(owner, *entry->Connection(),
                        QStringLiteral("Import - [%1]").arg(entry->Alias()));
    };
}

} // namespace tessaly
