#include "settings/FirstStart.h"

#include "platform/registry/Registry.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace tessaly {

bool SettingsStoreExists() {
    const QFileInfo store(HiveFileName());
    return store.exists() && store.size() > 0;
}

QString InstalledLooksFolder(const QString& programDir) {
    // The installed layout is fixed at configure time (GNUInstallDirs), so the
    // looks are found relative to the program wherever the prefix is.
    return QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(TESSALY_LOOKS_FROM_BINDIR)));
}

QString InstalledLookFile(const QString& programDir, const QString& name) {
    const QFileInfo look(
        QDir(InstalledLooksFolder(programDir)).filePath(name + QStringLiteral(".reg")));
    return look.isFile() ? look.absoluteFilePath() : QString();
}

bool ImportLookOnFirstStart(const QString& lookFile) {
    if (lookFile.isEmpty() || SettingsStoreExists())
        return false;
    // The import reads the whole script before it opens the store, so a look
    // that cannot be read leaves the next start a first start still.
    ImportSettingsFromFile(lookFile);
    return true;
}

} // namespace tessaly
