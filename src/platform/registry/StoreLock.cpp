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
    fd_ = ::open(QFile::encodeName(FileName()).constData(),
                 O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return true;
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

void TStoreLock::Unlock() {
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
        fd_ = -1;
    }
}

} // namespace tessaly
