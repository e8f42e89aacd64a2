#include "platform/vcl/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

namespace tessaly {

namespace {

// access() rather than the permission bits: it answers for this process,
// root, groups and read-only mounts included.
bool MayWriteIn(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir() &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

QString WritableSaveFolder(const QString& preferred) {
    if (MayWriteIn(preferred))
        return preferred;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (MayWriteIn(documents))
        return documents;
    return QDir::homePath();
}

bool ShowSaveDialog(QWidget* parent, TSaveDialogRequest& request) {
    const QStringList parts = request.Filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
        filters.append(parts[i].contains(pattern) ? parts[i] : parts[i] + u' ' + pattern);
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(filters);
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    dialog.setDefaultSuffix(request.DefaultExt);
    dialog.setDirectory(request.Directory);
    dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.FileName = dialog.selectedFiles().constFirst();
    request.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (request.FilterIndex < 1)
        request.FilterIndex = 1;
    return true;
}

} // namespace tessaly
