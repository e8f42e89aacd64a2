#include "CliOutput.h"

#include "platform/vcl/Exception.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::cli {

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes go straight to the descriptor: the exporters gather bytes in large
// blocks themselves, and a write the device refuses fails at once, with the
// system's reason, rather than later in a buffer nobody checks.
constexpr QIODevice::OpenMode kWriteMode = QIODevice::WriteOnly | QIODevice::Unbuffered;

bool IsOtherThanRegularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

TCliOutput::TCliOutput(const QString& path) : path_(path) {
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
    auto out = std::make_unique<QSaveFile>(path);
    if (!out->open(kWriteMode))
        throw Exception(QStringLiteral("cannot create \"%1\": %2").arg(path, out->errorString()));
    device_ = std::move(out);
    replace_ = true;
}

TCliOutput::~TCliOutput() = default;

QIODevice& TCliOutput::Device() {
    return *device_;
}

QString TCliOutput::Target() const {
    return path_.isEmpty() ? QStringLiteral("standard output")
                           : QStringLiteral("\"%1\"").arg(path_);
}

void TCliOutput::Finish() {
    if (replace_) {
        auto* file = static_cast<QSaveFile*>(device_.get());
        if (!file->commit())
            throw Exception(
                QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString()));
        return;
    }
    auto* file = static_cast<QFile*>(device_.get());
    if (file->error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString()));
    if (!path_.isEmpty()) {
        file->close();
        if (file->error() != QFileDevice::NoError)
            throw Exception(
                QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString()));
    }
}

QString TCliOutput::WriteFailure(const QString& message) const {
    // A full disk is a ResourceError to Qt, other failures a WriteError.
    const auto* file = static_cast<const QFileDevice*>(device_.get());
    if (file->error() != QFileDevice::NoError)
        return QStringLiteral("cannot write %1: %2").arg(Target(), file->errorString());
    return message;
}

QString CloseStandardOutput() {
    // A stream error set earlier leaves no reason behind; fflush's own does.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0 || errno == EBADF;
    const int closeError = errno;
    if (!flushed)
        return QStringLiteral("cannot write to standard output: %1").arg(SystemReason(flushError));
    if (!closed)
        return QStringLiteral("cannot write to standard output: %1").arg(SystemReason(closeError));
    if (failedBefore)
        return QStringLiteral("cannot write to standard output: some output was lost");
    return {};
}

} // namespace tessaly::cli
