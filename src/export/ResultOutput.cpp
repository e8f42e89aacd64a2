#include "export/ResultOutput.h"

#include "platform/vcl/Exception.h"
#include "platform/vcl/LinkSafety.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes go straight to the descriptor: the exporters gather bytes in large
// blocks themselves, and a write the device refuses fails at once, with the
// system's reason, rather than later in a buffer nobody checks.
constexpr QIODevice::OpenMode kWriteMode = QIODevice::WriteOnly | QIODevice::Unbuffered;

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

// Holds SIGINT and SIGTERM back for as long as it lives.
class TSignalsHeld {
public:
    TSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TSignalsHeld(const TSignalsHeld&) = delete;
    TSignalsHeld& operator=(const TSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

bool IsOtherThanRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

TResultOutput::TResultOutput(const QString& path) : path_(path) {
    if (path.isEmpty()) {
        auto out = std::make_unique<QFile>();
        if (!out->open(STDOUT_FILENO, kWriteMode, QFileDevice::DontCloseHandle))
            throw Exception(
                QStringLiteral("cannot write to standard output: %1").arg(out->errorString()));
        device_ = std::move(out);
        return;
    }
    if (IsOtherThanRegularFile(path)) {
        // No temporary file and no rename: that would put a regular file in
        // place of the FIFO or device. No O_TRUNC either, which means nothing
        // to them.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            throw Exception(
                QStringLiteral("cannot create \"%1\": %2").arg(path, SystemReason(errno)));
        auto out = std::make_unique<QFile>();
        if (!out->open(fd, kWriteMode, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw Exception(
                QStringLiteral("cannot create \"%1\": %2").arg(path, out->errorString()));
        }
        device_ = std::move(out);
        return;
    }
    const QString unsafe = UnsafeLinkProblem(path);
    if (!unsafe.isEmpty())
        throw Exception(QStringLiteral("cannot create \"%1\": %2").arg(path, unsafe));
    const bool existed = QFileInfo::exists(path);
    auto out = std::make_unique<QSaveFile>(path);
    if (!out->open(kWriteMode))
        throw Exception(QStringLiteral("cannot create \"%1\": %2").arg(path, out->errorString()));
    // A result may hold anything the database holds: a new file is for the
    // user alone (a stricter umask still applies). A file replaced keeps
    // the mode its owner gave it.
    if (!existed)
        ::fchmod(out->handle(), 0600 & ~CurrentUmask());
    device_ = std::move(out);
    replace_ = true;
}

TResultOutput::~TResultOutput() = default;

QIODevice& TResultOutput::Device() {
    return *device_;
}

QString TResultOutput::Target() const {
    return path_.isEmpty() ? QStringLiteral("standard output")
                           : QStringLiteral("\"%1\"").arg(path_);
}

bool TResultOutput::Finish(const std::function<bool()>& stopRequested) {
    if (replace_) {
        auto* file = static_cast<QSaveFile*>(device_.get());
        // The slow part first, while a signal can still stop the run.
        if (!file->flush() || ::fsync(file->handle()) != 0)
            throw Exception(QStringLiteral("cannot write %1: %2")
                                .arg(Target(), file->error() != QFileDevice::NoError
                                                   ? file->errorString()
                                                   : SystemReason(errno)));
        const TSignalsHeld held;
        if (stopRequested && stopRequested())
            return false;
        if (!file->commit())
            throw Exception(
                QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString()));
        return true;
    }
    if (stopRequested && stopRequested())
        return false;
    auto* file = static_cast<QFile*>(device_.get());
    if (file->error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString()));
    if (!path_.isEmpty()) {
        file->close();
        if (file->error() != QFileDevice::NoError)
            throw Exception(
                QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString()));
    }
    return true;
}

QString TResultOutput::WriteFailure(const QString& message) const {
    // A full disk is a ResourceError to Qt, other failures a WriteError.
    const auto* file = static_cast<const QFileDevice*>(device_.get());
    if (file->error() != QFileDevice::NoError)
        return QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString());
    return message;
}

} // namespace tessaly
