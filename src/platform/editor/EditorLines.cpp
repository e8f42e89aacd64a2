#include "platform/editor/EditorLines.h"

#include <Qsci/qsciscintilla.h>

#include <QRegularExpression>

namespace tessaly {

namespace {

QString NormalizeLineBreaks(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r"));
    QString result = text;
    result.replace(lineBreak, QStringLiteral("\n"));
    return result;
}

QString WithoutLineBreak(QString line) {
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

TEditorLines::TEditorLines(QsciScintilla* editor) : editor_(editor) {}

int TEditorLines::Count() const {
    const int lines = editor_->lines();
    if (lines == 0)
        return 0;
    // The editor always has a last line; it counts only when it holds text.
    return editor_->lineLength(lines - 1) > 0 ? lines : lines - 1;
}

QString TEditorLines::Strings(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return WithoutLineBreak(editor_->text(index));
}

QStringList TEditorLines::Items() const {
    QStringList lines;
    const int count = Count();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines.append(Strings(i));
    return lines;
}

QString TEditorLines::Text() const {
    QString text;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        text += Strings(i);
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TEditorLines::SetText(const QString& text) {
    editor_->setText(NormalizeLineBreaks(text));
}

void TEditorLines::Assign(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    SetText(text);
}

void TEditorLines::Add(const QString& line) {
    const int last = editor_->lines() - 1;
    QString text;
    // The last line ends before a new one starts.
    if (editor_->lineLength(last) > 0)
        text += QLatin1Char('\n');
    text += NormalizeLineBreaks(line);
    text += QLatin1Char('\n');
    editor_->append(text);
}

void TEditorLines::Clear() {
    editor_->clear();
}

} // namespace tessaly
