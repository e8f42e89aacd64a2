#include "platform/vcl/LinkSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

bool isSharedStickyFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
}

} // namespace

QString UnsafeLinkProblem(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Walks the path as the kernel resolves it, link by link, so that a
    // link met further on is judged in the folder it really sits in.
    QString folder = QStringLiteral("/");
    int linksFollowed = 0;
    QStringList pending = parts;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        const QString here = QDir::cleanPath(folder + QLatin1Char('/') + part);
        struct stat link {};
        if (::lstat(QFile::encodeName(here).constData(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            folder = here;
            continue;
        }
        struct stat parent {};
        if (::stat(QFile::encodeName(folder).constData(), &parent) == 0 &&
            isSharedStickyFolder(parent) && link.st_uid != ::geteuid() &&
            link.st_uid != parent.st_uid)
            return QStringLiteral("\"%1\" is a symbolic link of another user in the shared "
                                  "folder \"%2\"; it is not followed")
                .arg(here, folder);
        if (++linksFollowed > 40)
            return QString(); // a loop: opening fails with the system's reason
        QByteArray target(4096, '\0');
        const ssize_t size =
            ::readlink(QFile::encodeName(here).constData(), target.data(), target.size());
        if (size <= 0)
            return QString();
        target.truncate(size);
        QStringList targetParts =
            QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        targetParts.append(pending);
        pending = targetParts;
        // A relative target goes on from the link's own folder.
        if (target.startsWith('/'))
            folder = QStringLiteral("/");
    }
    return QString();
}

} // namespace tessaly
