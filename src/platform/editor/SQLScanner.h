#pragma once

#include "platform/editor/SQLTokenClass.h"

#include <QStringList>

#include <string>
#include <string_view>
#include <unordered_set>

namespace tessaly {

// Splits SQL text into the highlighter's token classes, one line at a time.
// Work is on UTF-8 bytes, the unit the editor counts positions in; bytes of
// non-ASCII characters count as letters.
//
// Block comments, strings and quoted identifiers may run over line ends: the
// state a line ends in is handed to the next line.
class TSQLScanner {
public:
    enum TState : int {
        stNormal = 0,
        stBlockComment = 1,
        stString = 2,
        stQuotedIdentifier = 3,
    };

    // Writes one token class per byte of `text` into `classes` (which has
    // room for text.size() bytes), starting in `state`; returns the state at
    // the end of the text.
    int Scan(std::string_view text, int state, char* classes) const;

    // Words of this list are table names, whatever their case.
    void SetTableNames(const QStringList& names);
    bool IsTableName(std::string_view word) const;

    // The class of a word outside the table-name list: one of the built-in
    // standard-SQL word classes, or tcIdentifier.
    static TSQLTokenClass BuiltInWordClass(std::string_view word);

private:
    TSQLTokenClass WordClass(std::string_view word) const;

    std::unordered_set<std::string> tableNames_; // case-folded UTF-8
};

} // namespace tessaly
