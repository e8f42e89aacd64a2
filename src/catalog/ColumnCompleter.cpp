#include "catalog/ColumnCompleter.h"

#include "catalog/Catalog.h"
#include "platform/data/StatementLocator.h"

#include <QSet>

#include <algorithm>

namespace tessaly {

namespace {

using TKind = TSqlToken::TKind;

// The characters of the word being typed, as the completion list reads it.
bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

// Words that no engine takes bare as a column or table name; quoted always,
// since where one of them is merely non-reserved differs from engine to engine.
bool IsReservedWord(const QString& name) {
    static const QSet<QString> words{"ALL",
                                     "ALTER",
                                     "AND",
                                     "ANY",
                                     "AS",
                                     "ASC",
                                     "BETWEEN",
                                     "BY",
                                     "CASE",
                                     "CAST",
                                     "CHECK",
                                     "COLLATE",
                                     "COLUMN",
                                     "CONSTRAINT",
                                     "CREATE",
                                     "CROSS",
                                     "CURRENT_DATE",
                                     "CURRENT_TIME",
                                     "CURRENT_TIMESTAMP",
                                     "CURRENT_USER",
                                     "DEFAULT",
                                     "DELETE",
                                     "DESC",
                                     "DISTINCT",
                                     "DROP",
                                     "ELSE",
                                     "END",
                                     "EXCEPT",
                                     "EXISTS",
                                     "FALSE",
                                     "FETCH",
                                     "FOR",
                                     "FOREIGN",
                                     "FROM",
                                     "FULL",
                                     "GRANT",
                                     "GROUP",
                                     "HAVING",
                                     "IN",
                                     "INDEX",
                                     "INNER",
                                     "INSERT",
                                     "INTERSECT",
                                     "INTO",
                                     "IS",
                                     "JOIN",
                                     "KEY",
                                     "LEFT",
                                     "LIKE",
                                     "LIMIT",
                                     "NATURAL",
                                     "NOT",
                                     "NULL",
                                     "OFFSET",
                                     "ON",
                                     "OR",
                                     "ORDER",
                                     "OUTER",
                                     "PRIMARY",
                                     "REFERENCES",
                                     "RIGHT",
                                     "SELECT",
                                     "SET",
                                     "SOME",
                                     "TABLE",
                                     "THEN",
                                     "TO",
                                     "TRUE",
                                     "UNION",
                                     "UNIQUE",
                                     "UPDATE",
                                     "USER",
                                     "USING",
                                     "VALUES",
                                     "WHEN",
                                     "WHERE",
                                     "WINDOW",
                                     "WITH"};
    return words.contains(name.toUpper());
}

// True when the caret (between two characters) stands inside `t`, an
// unclosed one running to the end of the text included.
bool CaretInside(const QString& text, const TSqlToken& t, qsizetype caret) {
    if (caret <= t.Position || caret > t.Position + t.Length)
        return false;
    if (caret < t.Position + t.Length)
        return true;
    const QStringView run = QStringView(text).mid(t.Position, t.Length);
    if (t.Kind == TKind::Comment)
        return run.startsWith(u"--") || !run.endsWith(u"*/") || run.size() < 4;
    const QChar open = run.front();
    if (open == u'$') // a dollar body: closed when it ends with its tag again
        return run.size() < 2 || run.back() != u'$' || run.indexOf(u'$', 1) == run.size() - 1;
    const QChar close = open == u'[' ? u']' : open;
    return run.size() < 2 || run.back() != close;
}

} // namespace

TNameFolding NameFoldingOf(const QString& engineName) {
    if (engineName.contains(u"PostgreSQL", Qt::CaseInsensitive))
        return TNameFolding::Lower;
    for (const char* upper : {"Oracle", "DB2", "Firebird", "InterBase", "HSQL", "Snowflake"})
        if (engineName.contains(QLatin1String(upper), Qt::CaseInsensitive))
            return TNameFolding::Upper;
    return TNameFolding::Keep;
}

TCompletionPlace LocateCompletion(const QString& script, qsizetype caret,
                                  const TSqlDialect& dialect) {
    TCompletionPlace place;
    caret = std::clamp<qsizetype>(caret, 0, script.size());
    TStatementLocator locator(dialect);
    locator.SetText(script);
    const TSqlStatement statement = locator.StatementAt(caret);
    qsizetype from = statement.Position;
    qsizetype end = statement.Position + statement.Length;
    if (statement.Length == 0 || caret < from) {
        from = caret; // nothing before the caret belongs to a statement
        end = caret;
    } else if (caret > end) {
        // Past the statement's end: a ';' in between starts a new one.
        const QString tail = script.mid(end, caret - end);
        const QList<TSqlToken> comments = SqlTokens(tail, dialect);
        bool semicolon = false;
        for (qsizetype i = tail.indexOf(u';'); i >= 0 && !semicolon; i = tail.indexOf(u';', i + 1))
            semicolon = std::none_of(comments.begin(), comments.end(), [i](const TSqlToken& t) {
                return i >= t.Position && i < t.Position + t.Length;
            });
        if (semicolon)
            from = caret;
        end = caret;
    }
    const QString text = script.mid(from, end - from);
    place.Caret = caret - from;
    const QList<TSqlToken> tokens = SqlTokens(text, dialect);
    for (const TSqlToken& t : tokens) {
        if ((t.Kind == TKind::Literal || t.Kind == TKind::Comment || t.Kind == TKind::QuotedName) &&
            CaretInside(text, t, place.Caret)) {
            place.Open = false;
            return place;
        }
    }
    // The qualifier: names joined by dots right before the word being typed.
    qsizetype at = place.Caret;
    while (at > 0 && IsWordChar(text[at - 1]))
        --at;
    while (at > 0 && text[at - 1] == u'.') {
        const qsizetype dot = at - 1;
        const auto named = std::find_if(tokens.begin(), tokens.end(), [&](const TSqlToken& t) {
            return t.Position + t.Length == dot &&
                   (t.Kind == TKind::Word || t.Kind == TKind::QuotedName);
        });
        if (named == tokens.end())
            break;
        place.Qualifier.prepend(SqlNameOf(QStringView(text).mid(named->Position, named->Length)));
        at = named->Position;
    }
    place.Tables = FindTableReferences(text, dialect);
    return place;
}

// What the catalog holds, either as read before or read now.
struct TColumnCompleter::TLookup {
    TCatalog& Catalog;
    bool Read;
    bool Missing = false;

    template <typename T> std::optional<T> Take(std::optional<T> value) {
        if (!value)
            Missing = true;
        return value;
    }
    std::optional<QList<TCatalogSchema>> Schemas() {
        return Take(Read ? std::optional(Catalog.Schemas()) : Catalog.CachedSchemas());
    }
    std::optional<QList<TCatalogTable>> Tables(const TCatalogSchema& s) {
        return Take(Read ? std::optional(Catalog.Tables(s)) : Catalog.CachedTables(s));
    }
    std::optional<TCatalogTableDetail> Detail(const TCatalogTable& t) {
        return Take(Read ? std::optional(Catalog.Detail(t)) : Catalog.CachedDetail(t));
    }
};

TColumnCompleter::TColumnCompleter(std::shared_ptr<TCatalog> catalog, TNameFolding folding,
                                   QString currentCatalog)
    : catalog_(std::move(catalog)), folding_(folding), currentCatalog_(std::move(currentCatalog)) {}

bool TColumnCompleter::IsDefaultSchema(const TCatalogSchema& s, int userSchemas) const {
    if (s.Name.isEmpty() && !s.Catalog.isEmpty() && !currentCatalog_.isEmpty())
        return s.Catalog == currentCatalog_;
    return s.Temporary || s.Name.isEmpty() || s.Name == u"main" || s.Name == u"public" ||
           userSchemas == 1;
}

bool TColumnCompleter::NameMatches(const TSqlName& written, const QString& name, bool exact) const {
    // Quotes keep a name's case where the engine folds bare names; where it
    // keeps every name as written, it compares them without regard to case.
    if (written.Quoted && folding_ != TNameFolding::Keep)
        return name == written.Text;
    if (exact) {
        switch (folding_) {
        case TNameFolding::Lower:
            return name == written.Text.toLower();
        case TNameFolding::Upper:
            return name == written.Text.toUpper();
        case TNameFolding::Keep:
            return name == written.Text; // the same case first, then any
        }
    }
    return name.compare(written.Text, Qt::CaseInsensitive) == 0;
}

QString TColumnCompleter::InsertName(const QString& name) const {
    bool plain =
        !name.isEmpty() && (name[0].isLetter() || name[0] == u'_') && !IsReservedWord(name);
    for (const QChar c : name) {
        if (!plain)
            break;
        plain = (c.isLetterOrNumber() || c == u'_') &&
                !(folding_ == TNameFolding::Lower && c.isUpper()) &&
                !(folding_ == TNameFolding::Upper && c.isLower());
    }
    return plain ? name : catalog_->Quote(name);
}

std::optional<TCatalogTable> TColumnCompleter::Resolve(TLookup& lookup,
                                                       const QList<TSqlName>& parts) const {
    const auto schemas = lookup.Schemas();
    if (!schemas || parts.isEmpty())
        return std::nullopt;
    // The schemas to look in, in the order an engine searches them.
    QList<TCatalogSchema> order;
    if (parts.size() >= 2) {
        const TSqlName& schemaPart = parts[parts.size() - 2];
        const TSqlName* catalogPart = parts.size() >= 3 ? &parts[parts.size() - 3] : nullptr;
        for (const TCatalogSchema& s : *schemas) {
            const bool named = s.Name.isEmpty() ? NameMatches(schemaPart, s.Catalog, false)
                                                : NameMatches(schemaPart, s.Name, false) &&
                                                      (!catalogPart ||
                                                       NameMatches(*catalogPart, s.Catalog, false));
            if (named)
                order.append(s);
        }
    } else if (!currentCatalog_.isEmpty() &&
               std::any_of(schemas->begin(), schemas->end(), [this](const TCatalogSchema& s) {
                   return s.Name.isEmpty() && s.Catalog == currentCatalog_;
               })) {
        // Databases of their own (MariaDB): a bare name is in the current one.
        for (const TCatalogSchema& s : *schemas)
            if (s.Catalog == currentCatalog_)
                order.append(s);
    } else {
        for (int pass = 0; pass < 3; ++pass)
            for (const TCatalogSchema& s : *schemas)
                if ((pass == 0 && s.Temporary) || (pass == 1 && !s.Temporary && !s.System) ||
                    (pass == 2 && !s.Temporary && s.System))
                    order.append(s);
    }
    std::optional<TCatalogTable> loose;
    for (const TCatalogSchema& s : order) {
        const auto tables = lookup.Tables(s);
        if (!tables)
            return std::nullopt;
        for (const TCatalogTable& t : *tables) {
            if (NameMatches(parts.last(), t.Name, true))
                return t;
            if (!loose && NameMatches(parts.last(), t.Name, false))
                loose = t;
        }
    }
    return loose;
}

bool TColumnCompleter::AddColumns(TLookup& lookup, const TCatalogTable& table,
                                  QList<TCompletionEntry>& out, QSet<QString>* seen) const {
    const auto detail = lookup.Detail(table);
    if (!detail)
        return false;
    out.reserve(out.size() + detail->Columns.size());
    for (const TCatalogColumn& c : detail->Columns) {
        if (seen) {
            const QString key = c.Name.toLower();
            if (seen->contains(key))
                continue;
            seen->insert(key);
        }
        out.append({c.Name, InsertName(c.Name)});
    }
    return true;
}

std::optional<QList<TCompletionEntry>> TColumnCompleter::Offer(const TCompletionPlace& place,
                                                               bool read) const {
    QList<TCompletionEntry> out;
    if (!place.Open)
        return out;
    TLookup lookup{*catalog_, read};
    if (!place.Qualifier.isEmpty()) {
        QList<TSqlName> parts = place.Qualifier;
        // An alias, the innermost one where the same alias is given twice;
        // else a table of the statement by its name, with its schema.
        const TTableReference* named = nullptr;
        for (const TTableReference& ref : place.Tables) {
            if (!ref.InScope(place.Caret) || parts.size() != 1 || ref.Alias.IsEmpty() ||
                !NameMatches(parts.first(), ref.Alias.Text, false))
                continue;
            if (!named || ref.ScopeStart >= named->ScopeStart)
                named = &ref;
        }
        for (const TTableReference& ref : place.Tables) {
            if (named)
                break;
            if (ref.InScope(place.Caret) && ref.Parts.size() >= parts.size() &&
                ref.Parts.mid(ref.Parts.size() - parts.size()) == parts)
                named = &ref;
        }
        if (named)
            parts = named->Parts;
        const auto table = Resolve(lookup, parts);
        if (lookup.Missing)
            return std::nullopt;
        if (table) {
            if (!AddColumns(lookup, *table, out, nullptr))
                return std::nullopt;
            return out;
        }
        // A schema: its tables.
        const auto schemas = lookup.Schemas();
        if (!schemas)
            return std::nullopt;
        for (const TCatalogSchema& s : *schemas) {
            const bool match =
                parts.size() == 1
                    ? NameMatches(parts[0], s.Name.isEmpty() ? s.Catalog : s.Name, false)
                    : parts.size() == 2 && NameMatches(parts[0], s.Catalog, false) &&
                          NameMatches(parts[1], s.Name, false);
            if (!match)
                continue;
            const auto tables = lookup.Tables(s);
            if (!tables)
                return std::nullopt;
            for (const TCatalogTable& t : *tables)
                out.append({t.Name, InsertName(t.Name)});
            break;
        }
        return out;
    }

    // The columns of the statement's tables, each name once, then the tables.
    QSet<QString> seen;
    for (const TTableReference& ref : place.Tables) {
        if (!ref.InScope(place.Caret))
            continue;
        const auto table = Resolve(lookup, ref.Parts);
        if (lookup.Missing)
            return std::nullopt;
        if (table && !AddColumns(lookup, *table, out, &seen))
            return std::nullopt;
    }
    const auto schemas = lookup.Schemas();
    if (!schemas)
        return std::nullopt;
    int userSchemas = 0;
    for (const TCatalogSchema& s : *schemas)
        userSchemas += s.System || s.Temporary ? 0 : 1;
    for (const TCatalogSchema& s : *schemas) {
        if (s.System)
            continue;
        const auto tables = lookup.Tables(s);
        if (!tables)
            return std::nullopt;
        QString prefix;
        if (!IsDefaultSchema(s, userSchemas)) {
            if (!s.Catalog.isEmpty())
                prefix = InsertName(s.Catalog) + u'.';
            if (!s.Name.isEmpty())
                prefix += InsertName(s.Name) + u'.';
        }
        for (const TCatalogTable& t : *tables)
            if (!t.System)
                out.append({t.Name, prefix + InsertName(t.Name)});
    }
    return out;
}

} // namespace tessaly
