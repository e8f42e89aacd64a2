#include "platform/data/SqlMarkers.h"

#include <QRegularExpression>
#include <QStringView>

namespace tessaly {

namespace {

bool IsNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}
bool IsIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// What can end the lower bound of an array slice: a number or a name, a
// closing bracket or a quoted name.
bool IsSliceBound(QChar c) {
    return IsIdentChar(c) || c == u')' || c == u']' || c == u'"';
}

// Answers the end of the quoted run starting at sql[i] (the opening quote),
// where a doubled closing quote stands for itself.
qsizetype SkipQuoted(const QString& sql, qsizetype i, QChar close, bool backslash) {
    const qsizetype n = sql.size();
    ++i;
    while (i < n) {
        const QChar c = sql[i];
        if (backslash && c == u'\\') {
            i += 2;
            continue;
        }
        if (c == close) {
            if (i + 1 < n && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

// A dollar-quote tag at sql[i] ("$$" or "$name$"), or an empty string.
QString DollarTag(const QString& sql, qsizetype i) {
    if (i > 0 && IsIdentChar(sql[i - 1]))
        return {}; // part of an identifier such as a$b
    qsizetype j = i + 1;
    if (j < sql.size() && sql[j].isDigit())
        return {}; // $1 is a positional parameter
    while (j < sql.size() && IsNameChar(sql[j]))
        ++j;
    if (j < sql.size() && sql[j] == u'$')
        return sql.mid(i, j - i + 1);
    return {};
}

// Walks `sql` once with the quoting rules of `dialect` and reports what lies
// outside literals, quoted identifiers, comments and dollar-quoted bodies:
// parameter markers, statement-ending semicolons and bare words. Both the
// marker finder and the statement splitter run on it, so they can never
// disagree about where a string or a comment ends.
struct TSqlScanEvents {
    std::function<void(qsizetype pos, qsizetype len)> Marker;
    std::function<void(qsizetype pos)> Semicolon;
    std::function<void(qsizetype pos, qsizetype len)> Word;
    // Any other text that is neither blank nor a comment: literals, quoted
    // names, operators; at the position of its first character.
    std::function<void(qsizetype pos)> Other;
    // The end of every run that is statement text: not a blank, a comment or
    // a ";".
    std::function<void(qsizetype end)> TextEnd;
    // A quoted run: a '..' literal, a ".." or `..` name, a dollar-quoted body.
    std::function<void(qsizetype pos, qsizetype len)> Quoted;
    // A [..] name, where brackets quote names.
    std::function<void(qsizetype pos, qsizetype len)> Bracketed;
    // A -- or /* */ comment.
    std::function<void(qsizetype pos, qsizetype len)> Comment;
};

void ScanSql(const QString& sql, const TSqlDialect& dialect, const TSqlScanEvents& events) {
    const qsizetype n = sql.size();
    qsizetype i = 0;
    int subscripts = 0; // open [ of array subscripts, where brackets quote nothing
    while (i < n) {
        const QChar c = sql[i];
        const bool comment = (c == u'-' && i + 1 < n && sql[i + 1] == u'-') ||
                             (c == u'/' && i + 1 < n && sql[i + 1] == u'*');
        if (events.Other && !comment && !c.isSpace() && c != u';' && c != u':' && !IsIdentChar(c))
            events.Other(i);
        const bool text = !comment && !c.isSpace() && c != u';';
        const qsizetype start = i;
        if (c == u'\'') {
            const bool escapeString = i > 0 && (sql[i - 1] == u'E' || sql[i - 1] == u'e') &&
                                      (i < 2 || !IsIdentChar(sql[i - 2]));
            i = SkipQuoted(sql, i, u'\'', dialect.BackslashEscapes || escapeString);
            if (events.Quoted)
                events.Quoted(start, i - start);
        } else if (c == u'"' || c == u'`') {
            i = SkipQuoted(sql, i, c, false);
            if (events.Quoted)
                events.Quoted(start, i - start);
        } else if (c == u'[' && dialect.BracketIdentifiers) {
            i = SkipQuoted(sql, i, u']', false);
            if (events.Bracketed)
                events.Bracketed(start, i - start);
        } else if (c == u'[' || c == u']') {
            subscripts = qMax(0, subscripts + (c == u'[' ? 1 : -1));
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
            if (events.Comment)
                events.Comment(start, i - start);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (sql[i] == u'*' && i + 1 < n && sql[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else if (dialect.NestedComments && sql[i] == u'/' && i + 1 < n &&
                           sql[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            if (events.Comment)
                events.Comment(start, i - start);
        } else if (c == u'$') {
            const QString tag = DollarTag(sql, i);
            if (tag.isEmpty()) {
                ++i;
            } else {
                const qsizetype end = sql.indexOf(tag, i + tag.size());
                i = end < 0 ? n : end + tag.size();
                if (events.Quoted)
                    events.Quoted(start, i - start);
            }
        } else if (c == u':') {
            if (i + 1 < n && sql[i + 1] == u':') {
                i += 2; // a cast; a third colon would start nothing sensible either
                while (i < n && sql[i] == u':')
                    ++i;
            } else if (subscripts > 0 && i > 0 && IsSliceBound(sql[i - 1])) {
                ++i; // a[2:n] is a slice from 2 to n; a[:n] has a marker
            } else if (i + 1 < n && IsNameStart(sql[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && IsNameChar(sql[j]))
                    ++j;
                if (events.Marker)
                    events.Marker(i, j - i);
                i = j;
            } else {
                ++i;
            }
        } else if (c == u';') {
            if (events.Semicolon)
                events.Semicolon(i);
            ++i;
        } else if (IsIdentChar(c)) {
            // Skip a whole word so that E'..' detection and a$b$ stay right.
            while (i < n && IsIdentChar(sql[i]) && sql[i] != u'$')
                ++i;
            if (i < n && sql[i] == u'$') {
                while (i < n && IsIdentChar(sql[i]))
                    ++i;
            }
            if (events.Word)
                events.Word(start, i - start);
        } else {
            ++i;
        }
        if (text && events.TextEnd)
            events.TextEnd(i);
    }
}

} // namespace

QList<TSqlMarker> FindSqlMarkers(const QString& sql, const TSqlDialect& dialect) {
    QList<TSqlMarker> markers;
    TSqlScanEvents events;
    events.Marker = [&](qsizetype pos, qsizetype len) {
        markers.append({sql.mid(pos + 1, len - 1), pos, len});
    };
    ScanSql(sql, dialect, events);
    return markers;
}

QList<TSqlToken> SqlTokens(const QString& sql, const TSqlDialect& dialect) {
    QList<TSqlToken> tokens;
    using TKind = TSqlToken::TKind;
    // A quote's first character is reported as other text before its run:
    // the run takes that token's place.
    auto quoted = [&](TKind kind, qsizetype pos, qsizetype len) {
        if (!tokens.isEmpty() && tokens.last().Position == pos)
            tokens.removeLast();
        tokens.append({kind, pos, len});
    };
    TSqlScanEvents events;
    events.Word = [&](qsizetype pos, qsizetype len) { tokens.append({TKind::Word, pos, len}); };
    events.Marker = [&](qsizetype pos, qsizetype len) { tokens.append({TKind::Marker, pos, len}); };
    events.Other = [&](qsizetype pos) { tokens.append({TKind::Symbol, pos, 1}); };
    events.Quoted = [&](qsizetype pos, qsizetype len) {
        quoted(sql[pos] == u'"' || sql[pos] == u'`' ? TKind::QuotedName : TKind::Literal, pos, len);
    };
    events.Bracketed = [&](qsizetype pos, qsizetype len) { quoted(TKind::QuotedName, pos, len); };
    events.Comment = [&](qsizetype pos, qsizetype len) {
        tokens.append({TKind::Comment, pos, len});
    };
    ScanSql(sql, dialect, events);
    return tokens;
}

qsizetype SqlStatementEnd(const QString& sql, const TSqlDialect& dialect) {
    qsizetype end = 0;
    TSqlScanEvents events;
    events.TextEnd = [&end](qsizetype runEnd) { end = runEnd; };
    ScanSql(sql, dialect, events);
    return end;
}

QList<TSqlStatement> SplitSqlStatements(const QString& sql, const TSqlDialect& dialect) {
    QList<TSqlStatement> statements;
    qsizetype start = 0;  // of the current piece
    bool hasWord = false; // the piece holds more than blanks and comments
    // Bodies of CREATE TRIGGER ... BEGIN ... END and of CREATE FUNCTION or
    // PROCEDURE ... BEGIN [ATOMIC] ... END hold semicolons of their own. As in
    // psql, such a statement counts BEGIN ... END blocks (and, inside them,
    // CASE ... END, which ends with END too) outside parentheses, and a ";"
    // ends it only where none is open. The kind of statement comes from its
    // first words, so a column named "trigger" or "begin" opens nothing.
    enum class TRoutine { Unknown, Create, CreateOr, CreateOrReplace, Body, None };
    TRoutine routine = TRoutine::Unknown;
    int depth = 0;           // open BEGIN and CASE blocks
    int parentheses = 0;     // open "(" outside literals and comments
    bool pendingEnd = false; // an END whose block it closes depends on the next word
    auto settleEnd = [&] {
        if (pendingEnd && depth > 0)
            --depth;
        pendingEnd = false;
    };
    auto finish = [&](qsizetype end) {
        if (hasWord) {
            qsizetype from = start;
            qsizetype to = end;
            while (from < to && sql[from].isSpace())
                ++from;
            while (to > from && sql[to - 1].isSpace())
                --to;
            statements.append({from, to - from});
        }
        hasWord = false;
        routine = TRoutine::Unknown;
        depth = parentheses = 0;
        pendingEnd = false;
    };
    TSqlScanEvents events;
    events.Marker = [&](qsizetype, qsizetype) {
        hasWord = true;
        settleEnd();
    };
    events.Word = [&](qsizetype pos, qsizetype len) {
        hasWord = true;
        const QStringView word = QStringView(sql).mid(pos, len);
        auto is = [&word](QStringView keyword) {
            return word.compare(keyword, Qt::CaseInsensitive) == 0;
        };
        if (pendingEnd) {
            // END IF, END LOOP, ... close blocks this scan does not count.
            const bool closesOther = is(u"IF") || is(u"LOOP") || is(u"WHILE") || is(u"REPEAT");
            pendingEnd = false;
            if (!closesOther && depth > 0)
                --depth;
            if (closesOther)
                return;
        }
        switch (routine) {
        case TRoutine::Unknown:
            routine = is(u"CREATE") ? TRoutine::Create : TRoutine::None;
            return;
        case TRoutine::Create:
        case TRoutine::CreateOrReplace:
            if (is(u"TRIGGER") || is(u"FUNCTION") || is(u"PROCEDURE"))
                routine = TRoutine::Body;
            else if (routine == TRoutine::Create && is(u"OR"))
                routine = TRoutine::CreateOr;
            else if (!is(u"TEMP") && !is(u"TEMPORARY"))
                routine = TRoutine::None;
            return;
        case TRoutine::CreateOr:
            routine = is(u"REPLACE") ? TRoutine::CreateOrReplace : TRoutine::None;
            return;
        case TRoutine::None:
            return;
        case TRoutine::Body:
            break;
        }
        if (parentheses > 0)
            return;
        if (is(u"BEGIN"))
            ++depth;
        else if (is(u"CASE") && depth > 0)
            ++depth;
        else if (is(u"END"))
            pendingEnd = true;
    };
    events.Other = [&](qsizetype pos) {
        hasWord = true;
        settleEnd();
        if (routine == TRoutine::Unknown)
            routine = TRoutine::None;
        if (sql[pos] == u'(')
            ++parentheses;
        else if (sql[pos] == u')' && parentheses > 0)
            --parentheses;
    };
    events.Semicolon = [&](qsizetype pos) {
        settleEnd();
        if (depth > 0 || (dialect.SemicolonsInParentheses && parentheses > 0))
            return;
        finish(pos);
        start = pos + 1;
    };
    ScanSql(sql, dialect, events);
    finish(sql.size());
    return statements;
}

QString ReplaceSqlMarkers(const QString& sql, const QList<TSqlMarker>& markers,
                          const std::function<QString(int)>& placeholder) {
    QString out;
    out.reserve(sql.size() + markers.size() * 3);
    qsizetype last = 0;
    for (int k = 0; k < markers.size(); ++k) {
        out += QStringView(sql).mid(last, markers[k].Position - last);
        out += placeholder(k);
        last = markers[k].Position + markers[k].Length;
    }
    out += QStringView(sql).mid(last);
    return out;
}

namespace {

bool IsOneOf(QStringView word, std::initializer_list<QStringView> words) {
    for (QStringView w : words) {
        if (word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Only blanks, '=' and '(' stand between a keyword and the value it takes.
bool OnlyLeadIn(QStringView text) {
    for (const QChar c : text) {
        if (!c.isSpace() && c != u'=' && c != u'(')
            return false;
    }
    return true;
}

// A literal that carries a connection string with its password.
bool HoldsPasswordSetting(QStringView literal) {
    static const QRegularExpression setting(QStringLiteral("\\b(password|pwd)\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
    return setting.match(literal).hasMatch();
}

} // namespace

QString MaskSqlSecrets(const QString& sql, const TSqlDialect& dialect, QStringList* secretTexts) {
    struct TSpan {
        qsizetype Position;
        qsizetype Length;
    };
    QList<TSpan> secrets;
    // What the last keyword lets follow as a secret.
    enum class TExpect { Nothing, Literal, LiteralOrWord };
    TExpect expect = TExpect::Nothing;
    qsizetype keywordEnd = 0;   // where that keyword ends
    qsizetype prefixStart = -1; // of a literal prefix (E'..', X'..') right before a quote
    qsizetype prefixEnd = -1;
    qsizetype statementStart = 0;
    int wordCount = 0;
    bool pragmaOrAttach = false;
    bool firstIsSet = false;
    bool identified = false;  // after IDENTIFIED
    bool setPassword = false; // SET PASSWORD ...

    auto mark = [&](qsizetype pos, qsizetype len) {
        secrets.append({pos, len});
        expect = TExpect::Nothing;
    };
    auto expectAfter = [&](TExpect what, qsizetype end) {
        expect = what;
        keywordEnd = end;
    };

    TSqlScanEvents events;
    events.Word = [&](qsizetype pos, qsizetype len) {
        const QStringView word = QStringView(sql).mid(pos, len);
        ++wordCount;
        if (wordCount == 1) {
            pragmaOrAttach = IsOneOf(word, {u"PRAGMA", u"ATTACH"});
            firstIsSet = IsOneOf(word, {u"SET"});
        }
        if (wordCount == 2 && firstIsSet)
            setPassword = IsOneOf(word, {u"PASSWORD"});
        if (len <= 2 && pos + len < sql.size() && sql[pos + len] == u'\'' &&
            IsOneOf(word, {u"E", u"X", u"N", u"B", u"U"})) {
            prefixStart = pos;
            prefixEnd = pos + len;
            return;
        }
        const bool leadIn = OnlyLeadIn(QStringView(sql).mid(keywordEnd, pos - keywordEnd));
        const bool keyword = word.endsWith(u"PASSWORD", Qt::CaseInsensitive);
        if (expect == TExpect::LiteralOrWord && leadIn && !keyword) {
            mark(pos, len);
            return;
        }
        if (keyword)
            expectAfter(TExpect::Literal, pos + len);
        else if (identified && IsOneOf(word, {u"BY"}))
            expectAfter(TExpect::LiteralOrWord, pos + len);
        else if (identified && IsOneOf(word, {u"USING", u"AS", u"REPLACE"}))
            expectAfter(TExpect::Literal, pos + len);
        else if (pragmaOrAttach && IsOneOf(word, {u"KEY", u"REKEY", u"HEXKEY", u"HEXREKEY"}))
            expectAfter(TExpect::LiteralOrWord, pos + len);
        else
            expect = TExpect::Nothing;
        if (IsOneOf(word, {u"IDENTIFIED"}))
            identified = true;
    };
    events.Quoted = [&](qsizetype pos, qsizetype len) {
        const qsizetype leadEnd = prefixEnd == pos ? prefixStart : pos;
        const bool secret =
            (expect != TExpect::Nothing &&
             OnlyLeadIn(QStringView(sql).mid(keywordEnd, leadEnd - keywordEnd))) ||
            (setPassword &&
             QStringView(sql).mid(statementStart, pos - statementStart).contains(u'=')) ||
            HoldsPasswordSetting(QStringView(sql).mid(pos, len));
        if (secret)
            mark(prefixEnd == pos ? prefixStart : pos, pos + len - leadEnd);
        else
            expect = TExpect::Nothing;
    };
    events.Marker = [&](qsizetype, qsizetype) { expect = TExpect::Nothing; };
    events.Semicolon = [&](qsizetype pos) {
        expect = TExpect::Nothing;
        statementStart = pos + 1;
        wordCount = 0;
        pragmaOrAttach = identified = setPassword = false;
    };
    ScanSql(sql, dialect, events);

    QString out;
    out.reserve(sql.size());
    qsizetype last = 0;
    for (const TSpan& s : secrets) {
        if (secretTexts) {
            QString value = sql.mid(s.Position, s.Length);
            // The value without its quotes: '..', "..", X'..', $tag$..$tag$.
            const qsizetype open = value.indexOf(u'\'');
            if (value.startsWith(u'$')) {
                const qsizetype tagEnd = value.indexOf(u'$', 1);
                if (tagEnd > 0 && value.size() >= 2 * (tagEnd + 1))
                    value = value.mid(tagEnd + 1, value.size() - 2 * (tagEnd + 1));
            } else if (value.startsWith(u'"') || value.startsWith(u'`')) {
                value =
                    value.mid(1, value.endsWith(value[0]) && value.size() > 1 ? value.size() - 2
                                                                              : value.size() - 1);
            } else if (open >= 0 && open <= 1) {
                value = value.mid(open + 1);
                if (value.endsWith(u'\''))
                    value.chop(1);
            }
            if (!value.isEmpty())
                secretTexts->append(value);
        }
        out += QStringView(sql).mid(last, s.Position - last);
        out += QStringLiteral("'***'");
        last = s.Position + s.Length;
    }
    out += QStringView(sql).mid(last);
    return out;
}

QString MaskSecretsInMessage(const QString& message, const QStringList& secrets) {
    QString out = message;
    for (const QString& secret : secrets) {
        if (secret.size() >= 4) {
            out.replace(secret, QStringLiteral("***"));
            continue;
        }
        for (const QChar quote : {u'\'', u'"'}) {
            out.replace(quote + secret + quote, quote + QStringLiteral("***") + quote);
            // An unterminated literal, as a syntax error quotes it.
            out.replace(QStringLiteral("\"'") + secret + u'"', QStringLiteral("\"'***\""));
        }
    }
    return out;
}

} // namespace tessaly
