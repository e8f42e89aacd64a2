#include "support/TestSupport.h"

#include <QtGlobal>

namespace tessaly::test {

ConfigHomeGuard::ConfigHomeGuard()
    : dir_(std::make_unique<QTemporaryDir>()), previous_(qgetenv("XDG_CONFIG_HOME")),
      hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    qputenv("XDG_CONFIG_HOME", dir_->path().toLocal8Bit());
}

ConfigHomeGuard::~ConfigHomeGuard() {
    if (hadPrevious_)
        qputenv("XDG_CONFIG_HOME", previous_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString ConfigHomeGuard::path() const {
    return dir_->path();
}

QString sourceDir() {
    return QStringLiteral(TESSALY_SOURCE_DIR);
}
QString binaryDir() {
    return QStringLiteral(TESSALY_BINARY_DIR);
}
QString tessalyExe() {
    return QStringLiteral(TESSALY_EXE);
}
QString tessalyCliExe() {
    return QStringLiteral(TESSALY_CLI_EXE);
}

} // namespace tessaly::test
