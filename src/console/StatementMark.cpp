#include "console/StatementMark.h"

#include "platform/editor/TextEditor.h"

#include <QTimer>

#include <algorithm>

namespace tessaly {

TStatementMark::TStatementMark(TTextEditor* editor, const TSqlDialect& dialect)
    : QObject(editor), editor_(editor), locator_(dialect) {
    editor_->setMarginType(kMargin, QsciScintilla::SymbolMargin);
    editor_->setMarginWidth(kMargin, 4);
    editor_->setMarginMarkerMask(kMargin, 1 << kMarker);
    editor_->markerDefine(QsciScintilla::FullRectangle, kMarker);
    editor_->setMarkerBackgroundColor(QColor(0x3c, 0x9a, 0x5a), kMarker);
    editor_->setMarkerForegroundColor(QColor(0x3c, 0x9a, 0x5a), kMarker);
    connect(editor_, &QsciScintilla::textChanged, this, [this] {
        textChanged_ = true;
        Schedule();
    });
    connect(editor_, &QsciScintilla::cursorPositionChanged, this, [this] { Schedule(); });
    Update();
}

void TStatementMark::Schedule() {
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_)
            Update();
    });
}

void TStatementMark::Update() {
    pending_ = false;
    if (textChanged_) {
        textChanged_ = false;
        locator_.SetText(editor_->text());
        const QString& text = locator_.Text();
        lineStarts_.assign(1, 0);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\n' || (c == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
                lineStarts_.push_back(i + 1);
        }
    }
    current_ = locator_.StatementAt(CaretPosition());
    const int first = current_.Length > 0 ? LineOf(current_.Position) : -1;
    const int last = current_.Length > 0 ? LineOf(current_.Position + current_.Length - 1) : -1;
    // Lines move with their markers as text is typed, so the bar is redrawn
    // only when the statement's lines change.
    if (first == firstLine_ && last == lastLine_ &&
        (first < 0 || editor_->markerFindNext(first, 1 << kMarker) == first))
        return;
    firstLine_ = first;
    lastLine_ = last;
    editor_->markerDeleteAll(kMarker);
    for (int line = first; line >= 0 && line <= last; ++line)
        editor_->markerAdd(line, kMarker);
}

QString TStatementMark::StatementText() {
    Update();
    return locator_.Text().mid(current_.Position, current_.Length);
}

int TStatementMark::FirstLine() {
    Update();
    return firstLine_;
}

int TStatementMark::LastLine() {
    Update();
    return lastLine_;
}

qsizetype TStatementMark::CaretPosition() const {
    // Scintilla counts UTF-8 bytes; the locator counts UTF-16 units.
    const long bytes = editor_->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    const int line = static_cast<int>(editor_->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
                                                             static_cast<unsigned long>(bytes)));
    long left = bytes - editor_->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE,
                                               static_cast<long>(line));
    const QString& text = locator_.Text();
    qsizetype i = line < static_cast<int>(lineStarts_.size()) ? lineStarts_[line] : text.size();
    while (left > 0 && i < text.size()) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            left -= 4;
            i += 2;
        } else {
            left -= c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            ++i;
        }
    }
    return qMin(i, text.size());
}

int TStatementMark::LineOf(qsizetype position) const {
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return static_cast<int>(after - lineStarts_.begin()) - 1;
}

} // namespace tessaly
