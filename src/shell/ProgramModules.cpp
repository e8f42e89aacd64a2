#include "shell/ProgramModules.h"

#include "console/SQLConsoleFM.h"
#include "export/ExportFM.h"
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
}

} // namespace tessaly
