// tessaly-cli settings export FILE | settings import FILE
//
// The same writer and reader as the program's "Export Settings ..." command,
// so a script written here imports there and the other way round.
#include "Commands.h"

#include "settings/Settings.h"

namespace tessaly::cli {

namespace {

int usage() {
    PrintError(QStringLiteral("usage: tessaly-cli settings export FILE | settings import FILE"));
    return 2;
}

} // namespace

int RunSettings(const QStringList& args) {
    if (args.size() != 2 || args.at(1).isEmpty())
        return usage();
    const QString& action = args.at(0);
    const QString& fileName = args.at(1);
    if (action == QLatin1String("export")) {
        ExportSettingsToFile(fileName);
        return 0;
    }
    if (action == QLatin1String("import")) {
        ImportSettingsFromFile(fileName);
        return 0;
    }
    return usage();
}

} // namespace tessaly::cli
