#include "shell/ProgramModules.h"

namespace tessaly {

void InstallProgramModules() {
    // The console and preferences modules register themselves here as they
    // arrive; until then their actions report that they are not available.
}

} // namespace tessaly
