#pragma once

#include <QString>
#include <QStringList>

class QsciScintilla;

namespace tessaly {

// The text of an editor seen as a list of lines, the way the console reads
// and replaces it. A line break at the very end of the text ends the last
// line rather than starting an empty one, so "a\nb\n" is two lines.
class TEditorLines {
public:
    explicit TEditorLines(QsciScintilla* editor);

    int Count() const;
    // Line `index` without its line break.
    QString Strings(int index) const;
    QString operator[](int index) const { return Strings(index); }
    QStringList Items() const;

    // Every line followed by CR LF; empty text for no lines.
    QString Text() const;
    // Replaces the whole text; CR LF, LF and CR all end a line. The editor
    // keeps line ends as LF.
    void SetText(const QString& text);
    void Assign(const QStringList& lines);
    void Add(const QString& line);
    void Clear();

private:
    QsciScintilla* editor_;
};

} // namespace tessaly
