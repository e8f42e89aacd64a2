#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tessaly::test {

// Points XDG_CONFIG_HOME at a fresh, empty folder for as long as it lives, so
// the settings store and the key file of each test start from nothing.
class ConfigHomeGuard {
public:
    ConfigHomeGuard();
    ~ConfigHomeGuard();
    ConfigHomeGuard(const ConfigHomeGuard&) = delete;
    ConfigHomeGuard& operator=(const ConfigHomeGuard&) = delete;

    QString path() const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

QString sourceDir();
QString binaryDir();
QString tessalyExe();
QString tessalyCliExe();

} // namespace tessaly::test
