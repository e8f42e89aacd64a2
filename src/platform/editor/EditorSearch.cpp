#include "platform/editor/EditorSearch.h"

#include "platform/vcl/Exception.h"

#include <Qsci/qsciscintilla.h>

#include <regex>

namespace tessaly {

TEditorSearch::TEditorSearch(QsciScintilla* editor) : editor_(editor) {}

void TEditorSearch::Prepare(const TSearchOptions& options) {
    if (options.Text.isEmpty())
        throw Exception(QStringLiteral("Nothing to search for"));
    pattern_ = options.Text.toUtf8();
    if (options.RegularExpression) {
        // The editor's search would only say "no match" for a broken
        // expression; the user is told why instead.
        try {
            std::regex check(pattern_.constData(), std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            throw Exception(QStringLiteral("Invalid regular expression \"%1\": %2")
                                .arg(options.Text, QString::fromLocal8Bit(e.what())));
        }
    }
    int flags = 0;
    if (options.MatchCase)
        flags |= QsciScintilla::SCFIND_MATCHCASE;
    if (options.WholeWord)
        flags |= QsciScintilla::SCFIND_WHOLEWORD;
    if (options.RegularExpression)
        flags |= QsciScintilla::SCFIND_REGEXP | QsciScintilla::SCFIND_CXX11REGEX;
    editor_->SendScintilla(QsciScintilla::SCI_SETSEARCHFLAGS, flags);
}

long TEditorSearch::Length() const {
    return editor_->SendScintilla(QsciScintilla::SCI_GETLENGTH);
}

long TEditorSearch::After(long position) const {
    return editor_->SendScintilla(QsciScintilla::SCI_POSITIONAFTER, position);
}

TEditorSearch::TMatch TEditorSearch::Search(long from, long to) {
    if (from > to)
        return {};
    editor_->SendScintilla(QsciScintilla::SCI_SETTARGETSTART, from);
    editor_->SendScintilla(QsciScintilla::SCI_SETTARGETEND, to);
    const long start =
        editor_->SendScintilla(QsciScintilla::SCI_SEARCHINTARGET,
                               static_cast<unsigned long>(pattern_.size()), pattern_.constData());
    if (start < 0)
        return {};
    return {start, editor_->SendScintilla(QsciScintilla::SCI_GETTARGETEND)};
}

TEditorSearch::TMatch TEditorSearch::SearchBack(long before) {
    TMatch last;
    long from = 0;
    const long length = Length();
    while (from <= length) {
        const TMatch match = Search(from, length);
        if (!match.Found() || match.End > before)
            break;
        last = match;
        from = match.End > match.Start ? match.End : After(match.Start);
        if (from == match.Start)
            break; // the end of the text
    }
    return last;
}

void TEditorSearch::Select(const TMatch& match) {
    editor_->SendScintilla(QsciScintilla::SCI_SETSEL, match.Start, match.End);
    editor_->SendScintilla(QsciScintilla::SCI_SCROLLCARET);
}

bool TEditorSearch::FindNext(const TSearchOptions& options) {
    Prepare(options);
    const long selStart = editor_->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    const long selEnd = editor_->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
    // An empty match where the caret stands was found last time.
    const long from = selStart == selEnd && Search(selEnd, selEnd).Found() ? After(selEnd) : selEnd;
    TMatch match = Search(from, Length());
    if (!match.Found())
        match = Search(0, qMin(from, Length()));
    if (!match.Found())
        return false;
    Select(match);
    return true;
}

bool TEditorSearch::FindPrevious(const TSearchOptions& options) {
    Prepare(options);
    const long selStart = editor_->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    TMatch match = SearchBack(selStart);
    if (!match.Found())
        match = SearchBack(Length() + 1);
    if (!match.Found())
        return false;
    Select(match);
    return true;
}

bool TEditorSearch::ReplaceNext(const TSearchOptions& options, const QString& replacement) {
    Prepare(options);
    const long selStart = editor_->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    const long selEnd = editor_->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND);
    const TMatch match = Search(selStart, selEnd);
    if (match.Found() && match.Start == selStart && match.End == selEnd) {
        const QByteArray with = replacement.toUtf8();
        const int message = options.RegularExpression ? QsciScintilla::SCI_REPLACETARGETRE
                                                      : QsciScintilla::SCI_REPLACETARGET;
        const long written = editor_->SendScintilla(
            message, static_cast<unsigned long>(with.size()), with.constData());
        editor_->SendScintilla(QsciScintilla::SCI_SETSEL, selStart + written, selStart + written);
    }
    return FindNext(options);
}

int TEditorSearch::ReplaceAll(const TSearchOptions& options, const QString& replacement) {
    Prepare(options);
    const QByteArray with = replacement.toUtf8();
    const int message = options.RegularExpression ? QsciScintilla::SCI_REPLACETARGETRE
                                                  : QsciScintilla::SCI_REPLACETARGET;
    int count = 0;
    long from = 0;
    editor_->SendScintilla(QsciScintilla::SCI_BEGINUNDOACTION);
    while (from <= Length()) {
        const TMatch match = Search(from, Length());
        if (!match.Found())
            break;
        const long written = editor_->SendScintilla(
            message, static_cast<unsigned long>(with.size()), with.constData());
        ++count;
        from = match.Start + written;
        if (match.End == match.Start) {
            // An empty match: step over one character, or stop at the end.
            if (from >= Length())
                break;
            from = After(from);
        }
    }
    editor_->SendScintilla(QsciScintilla::SCI_ENDUNDOACTION);
    return count;
}

} // namespace tessaly
