#pragma once

namespace tessaly {

// Connects the windows that the main window opens through hooks (console,
// preferences) to their modules. Called once at start-up, and by tests that
// want the whole program.
void InstallProgramModules();

} // namespace tessaly
