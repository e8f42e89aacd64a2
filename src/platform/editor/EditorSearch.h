#pragma once

#include <QString>

class QsciScintilla;

namespace tessaly {

// What to look for in an editor's text.
struct TSearchOptions {
    QString Text;
    bool MatchCase = false;
    bool WholeWord = false;
    // ECMAScript syntax; a replacement refers to groups as \1 .. \9.
    bool RegularExpression = false;
};

// Find and replace in an editor, on the editor's own search so that what is
// found is what the editor selects. Searching wraps around the end (or the
// start, going back). An expression that does not compile throws Exception
// before anything is searched.
class TEditorSearch {
public:
    explicit TEditorSearch(QsciScintilla* editor);

    // Selects the next match after the selection (or the caret); false, and
    // nothing changed, when there is none.
    bool FindNext(const TSearchOptions& options);
    bool FindPrevious(const TSearchOptions& options);
    // Replaces the selection when it is a match, then selects the next one.
    // False when no match is left.
    bool ReplaceNext(const TSearchOptions& options, const QString& replacement);
    // Replaces every match; one undo step takes all of them back. Answers
    // how many were replaced.
    int ReplaceAll(const TSearchOptions& options, const QString& replacement);

private:
    struct TMatch {
        long Start = -1;
        long End = -1;
        bool Found() const { return Start >= 0; }
    };

    // Checks the options and makes them the editor's search flags.
    void Prepare(const TSearchOptions& options);
    // The first match in [from, to) of the prepared search.
    TMatch Search(long from, long to);
    // The last match that ends at or before `before`.
    TMatch SearchBack(long before);
    void Select(const TMatch& match);
    long Length() const;
    long After(long position) const;

    QsciScintilla* editor_;
    QByteArray pattern_;
};

} // namespace tessaly
