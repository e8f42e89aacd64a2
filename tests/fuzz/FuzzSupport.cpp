#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace tessaly::fuzz {

namespace {

// Neither is destroyed with the other statics: by then Qt's own are gone.
// The scratch folder is removed by an exit handler registered after Qt's
// statics exist, so it runs before they go.
QCoreApplication* app = nullptr;
QTemporaryDir* scratch = nullptr;

} // namespace

void Initialize(int* argc, char*** argv) {
    app = new QCoreApplication(*argc, *argv);
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() &&
                                 QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                             ? QStringLiteral("/dev/shm")
                             : QDir::tempPath();
    scratch = new QTemporaryDir(base + QStringLiteral("/tessaly-fuzz-XXXXXX"));
    if (!scratch->isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder in %s\n", qPrintable(base));
        std::abort();
    }
    std::atexit([] { delete scratch; });
    qputenv("XDG_CONFIG_HOME", scratch->path().toLocal8Bit());
    // The harness sees every failure as an exception; Qt's warnings about
    // the inputs it is fed are noise in the fuzzer's output.
    qSetMessagePattern(QString());
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
            std::abort();
        }
    });
}

QString ScratchFolder() {
    return scratch->path();
}

QString WriteScratchFile(const QString& name, const std::uint8_t* data, std::size_t size) {
    const QString path = scratch->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

void Fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace tessaly::fuzz
