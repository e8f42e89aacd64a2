#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// An SQL file as the editor holds it: UTF-8 text whose lines end with LF,
// and what is needed to write it back the way it was found.
struct TSqlFileText {
    QString Text;                           // line ends as LF
    QString LineEnd = QStringLiteral("\n"); // the file's own: "\r\n", "\n" or "\r"
    bool ByteOrderMark = false;             // the file began with EF BB BF
};

// Reads `path`. The line end is the file's first one (LF for a file
// without); the text's line ends all become LF. Throws Exception with a
// message that names the file when it cannot be read or is not UTF-8 (such
// a file is not opened rather than changed on the next save).
TSqlFileText ReadSqlFile(const QString& path);

// Writes `file` to `path` with the line end and byte order mark it came
// with. The file is replaced only once everything is written, so a full disk
// or a failing write leaves the old file whole. Throws Exception naming the
// file on failure.
void WriteSqlFile(const QString& path, const TSqlFileText& file);

// The files opened or saved last, newest first, kept in the settings store.
class TRecentFiles {
public:
    static constexpr int kMaxCount = 10;

    // The store key, relative to the program's own.
    explicit TRecentFiles(const QString& registryPath);

    QStringList Files() const { return files_; }
    // Reads the list; a missing or broken value gives an empty list.
    void Load();
    // Puts `path` (made absolute) in front and writes the list.
    void Add(const QString& path);
    void Remove(const QString& path);

private:
    void Save() const;

    QString registryPath_;
    QStringList files_;
};

// The store key of the recent SQL files.
QString RecentSqlFilesKey();

} // namespace tessaly
