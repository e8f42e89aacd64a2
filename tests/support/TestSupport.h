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

// True in a build with AddressSanitizer or ThreadSanitizer, whose runtime
// reserves more address space than a test's RLIMIT_AS allows.
inline bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace tessaly::test
