#include "CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessaly::cli {

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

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
