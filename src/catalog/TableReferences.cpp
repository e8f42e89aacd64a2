#include "catalog/TableReferences.h"

#include <QSet>

namespace tessaly {

namespace {

using TKind = TSqlToken::TKind;

// Words that end a table's name and cannot be its alias.
bool IsClauseWord(const QString& upper) {
    static const QSet<QString> words{"AS",
                                     "ON",
                                     "USING",
                                     "WHERE",
                                     "GROUP",
                                     "ORDER",
                                     "HAVING",
                                     "LIMIT",
                                     "OFFSET",
                                     "UNION",
                                     "EXCEPT",
                                     "INTERSECT",
                                     "MINUS",
                                     "WINDOW",
                                     "SET",
                                     "VALUES",
                                     "RETURNING",
                                     "SELECT",
                                     "FETCH",
                                     "FOR",
                                     "JOIN",
                                     "INNER",
                                     "LEFT",
                                     "RIGHT",
                                     "FULL",
                                     "CROSS",
                                     "NATURAL",
                                     "OUTER",
                                     "STRAIGHT_JOIN",
                                     "FROM",
                                     "INTO",
                                     "WITH",
                                     "TABLESAMPLE",
                                     "QUALIFY",
                                     "OF",
                                     "NOWAIT",
                                     "SKIP",
                                     "LOCK",
                                     "DEFAULT",
                                     "INDEXED",
                                     "NOT",
                                     "USE",
                                     "FORCE",
                                     "IGNORE",
                                     "PARTITION",
                                     "AND",
                                     "OR",
                                     "WHEN",
                                     "DO",
                                     "LATERAL",
                                     "ONLY",
                                     "OVERRIDING",
                                     "START",
                                     "CONNECT",
                                     "ASOF",
                                     "APPLY",
                                     "OUTPUT",
                                     "TOP",
                                     "LOCKING",
                                     "UPDATE",
                                     "DELETE",
                                     "INSERT"};
    return words.contains(upper);
}

// Words after which a ',' no longer lists tables.
bool EndsFromList(const QString& upper) {
    static const QSet<QString> words{"WHERE",  "GROUP", "ORDER",   "HAVING",    "LIMIT",
                                     "OFFSET", "UNION", "EXCEPT",  "INTERSECT", "MINUS",
                                     "WINDOW", "SET",   "VALUES",  "RETURNING", "SELECT",
                                     "FETCH",  "FOR",   "QUALIFY", "DEFAULT"};
    return words.contains(upper);
}

// Words after which a parenthesis holds a query of its own.
bool StartsQuery(const QString& upper) {
    return upper == u"SELECT" || upper == u"WITH" || upper == u"VALUES" || upper == u"TABLE";
}

enum class TExpect {
    Nothing,
    Table,        // after FROM, JOIN, UPDATE, INTO or a ',' in a FROM list
    AfterName,    // after a name part: '.', AS, an alias, or the end of it
    NamePart,     // after the '.' of a qualified name
    Alias,        // after AS
    DerivedAlias, // after a subquery or a function in FROM: its alias names no table
};

// One parenthesised part of the statement, or the statement itself.
struct TLevel {
    qsizetype Open = 0;
    bool Query = false; // holds a query, so FROM names tables
    // Joins in parentheses: their tables belong to the query around them.
    bool Joins = false;
    bool InFrom = false; // within a FROM list, where ',' and JOIN name more tables
    TExpect Expect = TExpect::Nothing;
    bool Pending = false;
    bool PendingInto = false; // INTO t (a, b): the parenthesis lists columns
    TTableReference Ref;
    qsizetype FirstRef = 0; // the first reference found at this level
    QString FirstWord;
};

} // namespace

TSqlName SqlNameOf(QStringView token) {
    if (token.size() >= 2) {
        const QChar open = token.front();
        const QChar close = open == u'[' ? u']' : open;
        if ((open == u'"' || open == u'`' || open == u'[')) {
            QString inner = token.mid(1).toString();
            if (inner.endsWith(close))
                inner.chop(1);
            if (open != u'[')
                inner.replace(QString(2, close), QString(close));
            return {inner, true};
        }
    }
    return {token.toString(), false};
}

QList<TTableReference> FindTableReferences(const QString& statement, const TSqlDialect& dialect) {
    QList<TSqlToken> tokens = SqlTokens(statement, dialect);
    tokens.removeIf([](const TSqlToken& t) { return t.Kind == TKind::Comment; });

    QList<TTableReference> refs;
    QList<TLevel> levels;
    levels.append(TLevel{});
    levels.last().Query = true;

    auto text = [&](const TSqlToken& t) {
        return QStringView(statement).mid(t.Position, t.Length);
    };
    auto finish = [&](TLevel& level) {
        if (level.Pending && !level.Ref.Parts.isEmpty()) {
            qsizetype scope = levels.size() - 1;
            while (scope > 0 && levels[scope].Joins)
                --scope;
            level.Ref.ScopeStart = levels[scope].Open;
            level.Ref.ScopeEnd = -1; // known when its level closes
            refs.append(level.Ref);
        }
        level.Pending = level.PendingInto = false;
        level.Ref = {};
    };
    auto closeScope = [&](const TLevel& level, qsizetype end) {
        for (qsizetype i = level.FirstRef; i < refs.size(); ++i)
            if (refs[i].ScopeEnd < 0)
                refs[i].ScopeEnd = end;
    };

    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const TSqlToken& token = tokens[k];
        TLevel& level = levels.last();
        const bool word = token.Kind == TKind::Word;
        const bool name = word || token.Kind == TKind::QuotedName;
        const QString upper = word ? text(token).toString().toUpper() : QString();
        if (word && level.FirstWord.isEmpty())
            level.FirstWord = upper;

        if (name && !(word && IsClauseWord(upper))) {
            // A name: of a table, of a part of one, or an alias.
            const TSqlName value = SqlNameOf(text(token));
            switch (level.Expect) {
            case TExpect::Table:
                level.Pending = true;
                level.Ref.Parts = {value};
                level.Expect = TExpect::AfterName;
                continue;
            case TExpect::NamePart:
                level.Ref.Parts.append(value);
                level.Expect = TExpect::AfterName;
                continue;
            case TExpect::AfterName:
            case TExpect::Alias:
                level.Ref.Alias = value;
                finish(level);
                level.Expect = TExpect::Nothing;
                continue;
            case TExpect::DerivedAlias:
            case TExpect::Nothing:
                level.Expect = TExpect::Nothing;
                continue;
            }
        }
        if (word) {
            if (upper == u"AS" &&
                (level.Expect == TExpect::AfterName || level.Expect == TExpect::DerivedAlias)) {
                if (level.Expect == TExpect::AfterName)
                    level.Expect = TExpect::Alias;
                continue;
            }
            if ((upper == u"ONLY" || upper == u"LATERAL") && level.Expect == TExpect::Table)
                continue;
            finish(level);
            level.Expect = TExpect::Nothing;
            if (upper == u"FROM" && level.Query) {
                level.InFrom = true;
                level.Expect = TExpect::Table;
            } else if ((upper == u"JOIN" || upper == u"STRAIGHT_JOIN") && level.InFrom) {
                level.Expect = TExpect::Table;
            } else if (upper == u"UPDATE" && level.FirstWord == u"UPDATE" && !level.InFrom) {
                level.InFrom = true;
                level.Expect = TExpect::Table;
            } else if (upper == u"INTO" && level.Query) {
                level.Expect = TExpect::Table;
                level.PendingInto = true;
            } else if (upper == u"ON" || upper == u"USING") {
                // The join's condition; a ',' or JOIN after it names more tables.
            } else if (EndsFromList(upper)) {
                level.InFrom = false;
            }
            continue;
        }
        if (token.Kind != TKind::Symbol) {
            // A literal or a marker.
            finish(level);
            level.Expect = TExpect::Nothing;
            continue;
        }
        const QChar symbol = statement[token.Position];
        if (symbol == u'.' && level.Expect == TExpect::AfterName) {
            level.Expect = TExpect::NamePart;
            continue;
        }
        if (symbol == u'(') {
            QString next;
            if (k + 1 < tokens.size() && tokens[k + 1].Kind == TKind::Word)
                next = text(tokens[k + 1]).toString().toUpper();
            TLevel child;
            child.Open = token.Position + 1;
            child.Query = StartsQuery(next);
            if (level.Expect == TExpect::Table) {
                // A subquery, or joins in parentheses.
                if (!child.Query) {
                    child.Query = true;
                    child.Joins = true;
                    child.InFrom = true;
                    child.Expect = TExpect::Table;
                }
                level.Expect = TExpect::DerivedAlias;
            } else if (level.Expect == TExpect::AfterName) {
                if (level.PendingInto) {
                    finish(level); // INTO t (a, b)
                    level.Expect = TExpect::Nothing;
                } else {
                    level.Pending = false; // a function in FROM
                    level.Ref = {};
                    level.Expect = TExpect::DerivedAlias;
                }
            } else {
                finish(level);
                if (level.Expect != TExpect::DerivedAlias)
                    level.Expect = TExpect::Nothing;
            }
            child.FirstRef = refs.size();
            levels.append(child);
            continue;
        }
        if (symbol == u')') {
            if (levels.size() > 1) {
                finish(level);
                if (!level.Joins)
                    closeScope(level, token.Position);
                levels.removeLast();
            }
            continue;
        }
        finish(level);
        level.Expect = symbol == u',' && level.InFrom ? TExpect::Table : TExpect::Nothing;
    }
    while (!levels.isEmpty()) {
        finish(levels.last());
        closeScope(levels.last(), statement.size());
        levels.removeLast();
    }
    return refs;
}

} // namespace tessaly
