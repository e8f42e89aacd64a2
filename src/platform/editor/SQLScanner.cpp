#include "platform/editor/SQLScanner.h"

#include "platform/editor/SQLWordLists.h"

#include <array>
#include <cstring>

namespace tessaly {

namespace {

bool IsSpace(unsigned char c) {
    return c <= ' ';
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Bytes of non-ASCII characters count as letters.
bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
// Oracle and others allow "$" and "#" inside names (V$SESSION, SYS#1).
bool IsWordChar(unsigned char c) {
    return IsLetter(c) || IsDigit(c) || c == '$' || c == '#';
}
bool IsAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// Longest word the built-in lists could hold; longer words are identifiers.
constexpr std::size_t MaxBuiltInWord = 40;

std::string FoldCase(std::string_view word) {
    if (IsAscii(word)) {
        std::string folded(word);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return folded;
    }
    return QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()))
        .toCaseFolded()
        .toStdString();
}

} // namespace

TSQLTokenClass TSQLScanner::BuiltInWordClass(std::string_view word) {
    if (word.size() > MaxBuiltInWord || !IsAscii(word))
        return tcIdentifier;
    std::array<char, MaxBuiltInWord> upper{};
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return StandardSQLWordClass(std::string_view(upper.data(), word.size()));
}

void TSQLScanner::SetTableNames(const QStringList& names) {
    tableNames_.clear();
    for (const QString& name : names) {
        if (!name.isEmpty())
            tableNames_.insert(name.toCaseFolded().toStdString());
    }
}

bool TSQLScanner::IsTableName(std::string_view word) const {
    if (tableNames_.empty() || word.empty())
        return false;
    return tableNames_.count(FoldCase(word)) != 0;
}

TSQLTokenClass TSQLScanner::WordClass(std::string_view word) const {
    // The built-in words keep their class even when a table is called so.
    TSQLTokenClass builtIn = BuiltInWordClass(word);
    if (builtIn != tcIdentifier)
        return builtIn;
    return IsTableName(word) ? tcTableName : tcIdentifier;
}

int TSQLScanner::Scan(std::string_view text, int state, char* classes) const {
    const std::size_t n = text.size();
    const auto at = [&](std::size_t i) -> unsigned char {
        return i < n ? static_cast<unsigned char>(text[i]) : 0;
    };
    const auto mark = [&](std::size_t from, std::size_t to, TSQLTokenClass c) {
        std::memset(classes + from, static_cast<char>(c), to - from);
    };

    std::size_t i = 0;
    // Finish what the previous line left open.
    if (state == stBlockComment) {
        std::size_t end = text.find("*/");
        if (end == std::string_view::npos) {
            mark(0, n, tcComment);
            return stBlockComment;
        }
        i = end + 2;
        mark(0, i, tcComment);
    } else if (state == stString || state == stQuotedIdentifier) {
        const char quote = state == stString ? '\'' : '"';
        const TSQLTokenClass c = state == stString ? tcString : tcIdentifier;
        bool closed = false;
        while (i < n) {
            if (text[i] == quote) {
                if (at(i + 1) == static_cast<unsigned char>(quote)) {
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            ++i;
        }
        mark(0, i, c);
        if (!closed)
            return state;
    }

    while (i < n) {
        const unsigned char c = at(i);
        const std::size_t start = i;
        if (IsSpace(c)) {
            while (i < n && IsSpace(at(i)))
                ++i;
            mark(start, i, tcSpace);
        } else if (c == '-' && at(i + 1) == '-') {
            std::size_t end = i;
            while (end < n && at(end) != '\n' && at(end) != '\r')
                ++end;
            mark(start, end, tcComment);
            i = end;
        } else if (c == '/' && at(i + 1) == '*') {
            std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) {
                mark(start, n, tcComment);
                return stBlockComment;
            }
            i = end + 2;
            mark(start, i, tcComment);
        } else if (c == '\'' || c == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                if (at(i) == c) {
                    if (at(i + 1) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                ++i;
            }
            if (c == '\'') {
                mark(start, i, tcString);
            } else {
                // A quoted name is still a table name when it is one.
                std::string_view inner =
                    closed ? text.substr(start + 1, i - start - 2) : std::string_view();
                mark(start, i, closed && IsTableName(inner) ? tcTableName : tcIdentifier);
            }
            if (!closed)
                return c == '\'' ? stString : stQuotedIdentifier;
        } else if (IsDigit(c) ||
                   (c == '.' && IsDigit(at(i + 1)) && (start == 0 || !IsWordChar(at(start - 1))))) {
            if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
                i += 2;
                while (i < n && IsHexDigit(at(i)))
                    ++i;
            } else {
                while (i < n && IsDigit(at(i)))
                    ++i;
                if (at(i) == '.' && at(i + 1) != '.') {
                    ++i;
                    while (i < n && IsDigit(at(i)))
                        ++i;
                }
                if ((at(i) == 'e' || at(i) == 'E') &&
                    (IsDigit(at(i + 1)) ||
                     ((at(i + 1) == '+' || at(i + 1) == '-') && IsDigit(at(i + 2))))) {
                    i += 2;
                    while (i < n && IsDigit(at(i)))
                        ++i;
                }
            }
            mark(start, i, tcNumber);
        } else if (IsLetter(c)) {
            while (i < n && IsWordChar(at(i)))
                ++i;
            mark(start, i, WordClass(text.substr(start, i - start)));
        } else if ((c == ':' && IsLetter(at(i + 1)) && (start == 0 || at(start - 1) != ':')) ||
                   (c == '@' && (IsWordChar(at(i + 1)) || at(i + 1) == '@'))) {
            ++i;
            while (i < n && (IsWordChar(at(i)) || (c == '@' && at(i) == '@')))
                ++i;
            mark(start, i, tcVariable);
        } else {
            ++i;
            mark(start, i, tcSymbol);
        }
    }
    return stNormal;
}

} // namespace tessaly
