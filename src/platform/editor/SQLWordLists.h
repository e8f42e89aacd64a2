#pragma once

#include "platform/editor/SQLTokenClass.h"

#include <string_view>

namespace tessaly {

// The built-in word lists of the standard-SQL highlighter: reserved words,
// functions, data types, default packages, predefined exceptions, PL/SQL words
// and SQL*Plus commands. `upperWord` must be in upper case (ASCII); a word in
// none of the lists gives tcIdentifier. A word is in one list only: reserved
// words win over data types, then functions, PL/SQL words, exceptions,
// packages and SQL*Plus commands.
TSQLTokenClass StandardSQLWordClass(std::string_view upperWord);

} // namespace tessaly
