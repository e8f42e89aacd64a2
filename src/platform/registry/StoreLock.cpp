#include "platform/registry/StoreLock.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

TStoreLock::~TStoreLock() {
    Unlock();
}

QString TStoreLock::FileName() {
    return SettingsFolder() + QStringLiteral("/settings.lock");
}

bool TStoreLock::TryLock(TMode mode) {
    Unlock();
    const QString folder = SettingsFolder();
    if (QDir().mkpath(folder)) {
        // Owner-only, as the store keeps its folder; a linked folder is left
        // as its owner set it.
        struct stat st {};
        const QByteArray native = QFile::encodeName(folder);
        if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(native.constData(), st.st_mode & 07700);
    }
    const QByteArray name = QFile::encodeName(FileName());
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd_ < 0) {
        // A link planted in its place would let whoever owns its target
        // decide who gets the lock; it is refused, not followed.
        if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            problem_ = NotARegularFile();
            return false;
        }
        readOnly_ = true;
        return true;
    }
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Unlock();
        problem_ = NotARegularFile();
        return false;
    }
    const int operation = (mode == TMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc = 0;
    do {
        rc = ::flock(fd_, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    Unlock();
    return false;
}

QString TStoreLock::NotARegularFile() {
    return QStringLiteral("The lock file '%1' is not a regular file; it is left as it is. Remove "
                          "it, so that Tessaly can make it anew")
        .arg(FileName());
}

void TStoreLock::Unlock() {
    readOnly_ = false;
    problem_.clear();
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
        fd_ = -1;
    }
}

} // namespace tessaly
