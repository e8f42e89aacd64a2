#include "console/SqlFile.h"

#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

namespace tessaly {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QString kFilesValue = QStringLiteral("Files");

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

TSqlFileText ReadSqlFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open \"%1\": %2").arg(Shown(path), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(
            QStringLiteral("Cannot read \"%1\": %2").arg(Shown(path), file.errorString()));
    TSqlFileText result;
    if (bytes.startsWith(kBom)) {
        result.ByteOrderMark = true;
        bytes.remove(0, kBom.size());
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Exception(
            QStringLiteral("\"%1\" is not UTF-8 text; it was not opened.").arg(Shown(path)));
    const qsizetype lineBreak = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineBreak >= 0) {
        if (text[lineBreak] == u'\n')
            result.LineEnd = QStringLiteral("\n");
        else if (lineBreak + 1 < text.size() && text[lineBreak + 1] == u'\n')
            result.LineEnd = QStringLiteral("\r\n");
        else
            result.LineEnd = QStringLiteral("\r");
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    result.Text = std::move(text);
    return result;
}

void WriteSqlFile(const QString& path, const TSqlFileText& file) {
    QString text = file.Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (file.LineEnd != QStringLiteral("\n"))
        text.replace(u'\n', file.LineEnd);
    QByteArray bytes = file.ByteOrderMark ? kBom : QByteArray();
    bytes += text.toUtf8();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Exception(
            QStringLiteral("Cannot save \"%1\": %2").arg(Shown(path), out.errorString()));
}

TRecentFiles::TRecentFiles(const QString& registryPath) : registryPath_(registryPath) {}

void TRecentFiles::Load() {
    files_.clear();
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(registryPath_))
        return;
    try {
        const QStringList stored = reg.ReadMultiString(kFilesValue);
        for (const QString& path : stored) {
            if (!path.isEmpty() && !files_.contains(path) && files_.size() < kMaxCount)
                files_.append(path);
        }
    } catch (const Exception&) {
        // A value of another kind (a hand-edited store) is no list; the next
        // Add writes a good one over it.
        files_.clear();
    }
}

void TRecentFiles::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    files_.removeAll(absolute);
    files_.prepend(absolute);
    while (files_.size() > kMaxCount)
        files_.removeLast();
    Save();
}

void TRecentFiles::Remove(const QString& path) {
    if (files_.removeAll(path) > 0)
        Save();
}

void TRecentFiles::Save() const {
    TRegistry reg;
    if (!reg.OpenKey(registryPath_, true))
        return;
    reg.WriteMultiString(kFilesValue, files_);
}

QString RecentSqlFilesKey() {
    return u'\\' + SettingsKeyPath + QStringLiteral("\\RecentFiles");
}

} // namespace tessaly
