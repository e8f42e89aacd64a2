#include "platform/data/StatementLocator.h"

#include <algorithm>

namespace tessaly {

namespace {

// Characters split at a time when the edit's effect is followed to where the
// old statements take over again; a window grows while it holds no whole
// statement.
constexpr qsizetype kWindow = 4096;

bool ByPosition(const TSqlStatement& s, qsizetype position) {
    return s.Position < position;
}

} // namespace

TStatementLocator::TStatementLocator(const TSqlDialect& dialect) : dialect_(dialect) {}

void TStatementLocator::SetDialect(const TSqlDialect& dialect) {
    dialect_ = dialect;
    statements_ = SplitSqlStatements(text_, dialect_);
    lastRescanned_ = text_.size();
}

void TStatementLocator::SetText(const QString& text) {
    const QString old = std::exchange(text_, text);
    const qsizetype oldSize = old.size();
    const qsizetype newSize = text_.size();
    const qsizetype common = qMin(oldSize, newSize);
    qsizetype prefix = 0;
    while (prefix < common && old[prefix] == text_[prefix])
        ++prefix;
    if (prefix == oldSize && prefix == newSize) {
        lastRescanned_ = 0;
        return;
    }
    qsizetype suffix = 0;
    while (suffix < common - prefix && old[oldSize - 1 - suffix] == text_[newSize - 1 - suffix])
        ++suffix;

    // Statements that end before the change stand as they are, except the
    // last of them: it may have had no ";" yet, and a ";" typed after it
    // changes nothing else, but text typed after it may belong to it. Its
    // start is a place where no literal or comment is open, so splitting
    // from there finds what splitting from the top would.
    const QList<TSqlStatement> oldStatements = std::move(statements_);
    qsizetype first = 0;
    while (first < oldStatements.size() &&
           oldStatements[first].Position + oldStatements[first].Length < prefix)
        ++first;
    const qsizetype keep = qMax<qsizetype>(0, first - 1);
    statements_ = oldStatements.mid(0, keep);
    const qsizetype from = keep == 0 ? 0 : oldStatements[keep].Position;
    Resplit(from, oldStatements, newSize - oldSize, newSize - suffix);
}

void TStatementLocator::Resplit(qsizetype from, const QList<TSqlStatement>& old, qsizetype delta,
                                qsizetype settledFrom) {
    const qsizetype n = text_.size();
    qsizetype pos = from;
    qsizetype window = kWindow;
    lastRescanned_ = 0;
    while (pos < n) {
        const qsizetype end = qMin(n, pos + window);
        const bool cut = end < n;
        const QList<TSqlStatement> found = SplitSqlStatements(text_.mid(pos, end - pos), dialect_);
        lastRescanned_ += end - pos;
        qsizetype next = pos;
        for (qsizetype i = 0; i < found.size(); ++i) {
            const TSqlStatement s{found[i].Position + pos, found[i].Length};
            if (s.Position >= settledFrom) {
                // From here on the text is the old one moved by `delta`: an
                // old statement that started here goes on as before, and so
                // does every one after it.
                const auto match =
                    std::lower_bound(old.begin(), old.end(), s.Position - delta, ByPosition);
                if (match != old.end() && match->Position == s.Position - delta) {
                    for (auto it = match; it != old.end(); ++it)
                        statements_.append({it->Position + delta, it->Length});
                    return;
                }
            }
            if (cut && i == found.size() - 1) {
                // The window may have cut this one short.
                next = s.Position;
                break;
            }
            statements_.append(s);
        }
        if (!cut)
            return;
        if (next == pos)
            window *= 2; // no statement ended inside the window
        else
            window = kWindow;
        pos = next;
    }
}

qsizetype TStatementLocator::TextStart(const TSqlStatement& s) const {
    const qsizetype end = s.Position + s.Length;
    qsizetype i = s.Position;
    while (i < end) {
        const QChar c = text_[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < end && text_[i + 1] == u'-') {
            while (i < end && text_[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < end && text_[i + 1] == u'*') {
            int depth = 1;
            i += 2;
            while (i < end && depth > 0) {
                if (text_[i] == u'*' && i + 1 < end && text_[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else if (dialect_.NestedComments && text_[i] == u'/' && i + 1 < end &&
                           text_[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
        } else {
            return i;
        }
    }
    return s.Position; // a statement is never all comment
}

TSqlStatement TStatementLocator::StatementAt(qsizetype caret) const {
    if (statements_.isEmpty())
        return {};
    // The last statement starting at or before the caret.
    const auto after = std::upper_bound(
        statements_.begin(), statements_.end(), caret,
        [](qsizetype position, const TSqlStatement& s) { return position < s.Position; });
    qsizetype index = after - statements_.begin() - 1;
    if (index >= 0 && TextStart(statements_[index]) > caret)
        --index; // in the comments in front of it: the statement before counts
    if (index < 0)
        index = 0;
    const TSqlStatement& s = statements_[index];
    const qsizetype start = TextStart(s);
    return {start, s.Position + s.Length - start};
}

QString TStatementLocator::StatementTextAt(qsizetype caret) const {
    const TSqlStatement s = StatementAt(caret);
    return text_.mid(s.Position, s.Length);
}

} // namespace tessaly
