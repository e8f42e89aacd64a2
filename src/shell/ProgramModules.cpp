#include "shell/ProgramModules.h"

#include "console/SQLConsoleFM.h"
#include "shell/MainFM.h"

namespace tessaly {

void InstallProgramModules() {
    TFMMain::ConsoleFactory() = [](TFMMain* owner, TDBConnection* connection,
                                   const QString& caption) -> QWidget* {
        return OpenSQLConsole(owner, connection, caption);
    };
}

} // namespace tessaly
