#pragma once

#include "platform/data/SqlMarkers.h"

#include <QList>
#include <QString>

namespace tessaly {

// Knows the statements of an editor's script and which one the caret picks,
// so that running "the statement under the caret" and marking it agree with
// how a whole script is split (SplitSqlStatements). The text is handed over
// after every change; only the part from the statement the change begins in
// is split again, up to where the statements line up with the old ones.
class TStatementLocator {
public:
    explicit TStatementLocator(const TSqlDialect& dialect = {});

    // Splits the whole text again in `dialect`.
    void SetDialect(const TSqlDialect& dialect);
    // The editor's new text.
    void SetText(const QString& text);

    const QString& Text() const { return text_; }
    const QList<TSqlStatement>& Statements() const { return statements_; }

    // The statement the caret (a position between two characters) picks: the
    // one it stands in, or, when it stands in blanks or comments between two
    // statements, the one before; before the first, the first. The statement
    // starts at its first character that is neither blank nor comment and
    // ends before its ";". Length 0 when the text holds no statement.
    TSqlStatement StatementAt(qsizetype caret) const;
    QString StatementTextAt(qsizetype caret) const;

    // How many characters the last SetText split again (for measuring).
    qsizetype LastRescanned() const { return lastRescanned_; }

private:
    // Where the text of statement `s` starts after its leading comments.
    qsizetype TextStart(const TSqlStatement& s) const;
    // Splits text_ from `from` (a statement start) to its end, reusing `old`
    // (shifted by `delta`) once a statement found at or after `settledFrom`
    // matches one of them.
    void Resplit(qsizetype from, const QList<TSqlStatement>& old, qsizetype delta,
                 qsizetype settledFrom);

    TSqlDialect dialect_;
    QString text_;
    QList<TSqlStatement> statements_;
    qsizetype lastRescanned_ = 0;
};

} // namespace tessaly
