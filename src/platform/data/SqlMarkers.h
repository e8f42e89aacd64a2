#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessaly {

// One parameter marker in an SQL text: a colon and a name.
struct TSqlMarker {
    QString Name;
    qsizetype Position = 0; // of the colon
    qsizetype Length = 0;   // colon and name
};

// Which quoting rules of the target engine apply besides the common ones
// ('..' literals, ".." and `..` identifiers, -- and /* */ comments, :: casts,
// $tag$ bodies).
// Where an engine's ORDER BY puts NULLs.
enum class TNullOrder {
    Low,         // below every value: first ascending, last descending (SQLite, MariaDB)
    High,        // above every value: last ascending, first descending (PostgreSQL)
    AlwaysFirst, // first in both directions
    AlwaysLast,  // last in both directions
};

struct TSqlDialect {
    bool BracketIdentifiers = true; // [name] quotes (SQLite, SQL Server); off for PostgreSQL
    bool BackslashEscapes = false;  // \' inside '..' (MySQL); E'..' is always honoured
    bool NestedComments = false;    // /* /* */ */ (PostgreSQL)
    TNullOrder Nulls = TNullOrder::Low;
    // A ";" inside parentheses ends no statement, as psql has it (PostgreSQL's
    // CREATE RULE ... DO INSTEAD (...; ...)).
    bool SemicolonsInParentheses = false;
};

// The markers of `sql`, in text order, duplicates kept. A name starts with a
// letter or '_' and goes on with letters, digits and '_'. Colons inside
// literals, quoted identifiers, comments, dollar-quoted bodies, a '::' cast or
// followed by anything but a name start are left alone. Where brackets are
// array subscripts (no BracketIdentifiers), the colon of a slice right after
// its lower bound is left alone too: a[2:n] has no marker, a[:n] has one.
QList<TSqlMarker> FindSqlMarkers(const QString& sql, const TSqlDialect& dialect = {});

// One piece of SQL text as the scanner that finds markers and splits scripts
// sees it, so that what reads a statement's words agrees with them about
// where literals, quoted names and comments begin and end.
struct TSqlToken {
    enum class TKind {
        Word,       // a bare word: keyword, name or number
        QuotedName, // ".." and `..`, and [..] where brackets quote names
        Literal,    // '..' (with its E, X, N prefix as a word before it), $tag$..$tag$
        Comment,    // -- to the end of the line, /* */
        Marker,     // a parameter marker, colon and name
        Symbol,     // any other character that is not blank or ';': ( ) , . = ...
    };
    TKind Kind = TKind::Symbol;
    qsizetype Position = 0;
    qsizetype Length = 0; // an unclosed quote or comment runs to the end of the text
};

// The tokens of `sql` in text order; blanks, ';' and a '::' cast are none.
QList<TSqlToken> SqlTokens(const QString& sql, const TSqlDialect& dialect = {});

// Where the statement proper ends: after its last character that is not a
// blank, a ';' or part of a comment. What follows is the trailing semicolons,
// blanks and comments that a clause added to the statement must go before.
qsizetype SqlStatementEnd(const QString& sql, const TSqlDialect& dialect = {});

// One statement of a script: where its text starts in the script and how
// long it is, without the ";" that ends it and without surrounding blanks.
struct TSqlStatement {
    qsizetype Position = 0;
    qsizetype Length = 0;
};

// The statements of a script, in text order. A ";" ends a statement unless it
// stands inside a literal, a quoted identifier, a comment or a dollar-quoted
// body, the same places FindSqlMarkers leaves alone, or inside the body of
// CREATE [OR REPLACE] [TEMP] TRIGGER, FUNCTION or PROCEDURE: there BEGIN and,
// within a body, CASE open a block that END closes (END IF, END LOOP, END
// WHILE and END REPEAT close none), outside parentheses, and only a ";"
// where no block is open ends the statement. With SemicolonsInParentheses
// none inside parentheses does either. Pieces that hold nothing but blanks
// and comments are no statements, so a trailing ";" or a closing comment adds
// none. A text without any statement gives an empty list.
QList<TSqlStatement> SplitSqlStatements(const QString& sql, const TSqlDialect& dialect = {});

// `sql` with the secrets it spells out replaced by '***', for keeping a
// statement where others may read it: the literal after PASSWORD (and after
// IDENTIFIED BY / USING / AS / REPLACE, where MariaDB and MySQL take theirs),
// the value of PRAGMA key, rekey, hexkey and hexrekey and of ATTACH ... KEY,
// the value after SET PASSWORD ... =, and every literal that holds a
// connection string's "password=" or "pwd=". Quoted runs of any kind count,
// dollar-quoted bodies too. Markers stay as they are: their values are never
// part of the text. With `secrets`, the values masked are added to it
// without their quotes, for masking them where an engine's message repeats
// them.
QString MaskSqlSecrets(const QString& sql, const TSqlDialect& dialect = {},
                       QStringList* secrets = nullptr);

// `message` with every occurrence of the `secrets` replaced by ***; a short
// one only where it stands in quotes, since its letters are also those of
// ordinary words.
QString MaskSecretsInMessage(const QString& message, const QStringList& secrets);

// `sql` with each marker replaced by placeholder(index of the marker).
QString ReplaceSqlMarkers(const QString& sql, const QList<TSqlMarker>& markers,
                          const std::function<QString(int)>& placeholder);

} // namespace tessaly
