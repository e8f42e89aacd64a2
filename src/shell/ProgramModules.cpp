#include "shell/ProgramModules.h"

#include "console/SQLConsoleFM.h"
#include "export/ExportFM.h"
#include "import/ImportFM.h"
#include "history/DraftKeeper.h"
#include "history/HistoryModule.h"
#include "settings/DBSettings.h"
#include "settings/Preferences.h"
#include "shell/MainFM.h"

namespace tessaly {

void InstallProgramModules() {
    TFMMain::ConsoleFactory() = [](TFMMain* owner, TDBConnection* connection,
                                   const QString& caption) -> QWidget* {
        TFMSQLConsole* console = OpenSQLConsole(owner, connection, caption);
        // The console opens on the selected database; its alias names the
        // statements in the history (never the connection string).
        const TDBSettings* entry = owner->SelectedEntry();
        const QString alias =
            entry && entry->Connection() == connection ? entry->Alias() : QString();
        AttachHistory(owner, console, alias);
        AttachDraftKeeper(console, alias);
        return console;
    };
    InstallHistory();
    InstallPreferences();
    InstallExportHandler();
    TFMMain::ImportRunner() = [](TFMMain* owner, TDBSettings* entry) {
        RunImportDialog(owner, *entry->Connection(),
                        QStringLiteral("Import - [%1]").arg(entry->Alias()));
    };
}

} // namespace tessaly
