#pragma once

#include <QString>

namespace tessaly {

// Whether any settings have been written yet; until then every start is the
// very first one.
bool SettingsStoreExists();

// Where the looks are installed for a program installed in `programDir`
// (`<prefix>/share/tessaly/looks` for `<prefix>/bin`), whether or not the
// folder exists.
QString InstalledLooksFolder(const QString& programDir);

// The look of this name installed with the program: `<name>.reg` in the
// installed looks folder. Empty when there is none, as for a program run
// from its build tree.
QString InstalledLookFile(const QString& programDir, const QString& name);

// On the very first start imports the look, so a new user's editor and grids
// are readable before anything was tuned; once a store exists it does nothing
// and answers false. A script that cannot be read throws as the import does,
// and nothing is stored.
bool ImportLookOnFirstStart(const QString& lookFile);

} // namespace tessaly
