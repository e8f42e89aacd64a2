#include "Commands.h"

#include "shell/FileVersion.h"

#include <QCoreApplication>
#include <QTextStream>

namespace tessaly::cli {

int RunVersion(const QStringList& args) {
    if (!args.isEmpty()) {
        PrintError(QStringLiteral("--version takes no arguments"));
        return 2;
    }
    // Read from this very executable, as the main window reads its own.
    QTextStream(stdout) << "tessaly-cli "
                        << GetFileVersionString(QCoreApplication::applicationFilePath())
                        << Qt::endl;
    return 0;
}

} // namespace tessaly::cli
