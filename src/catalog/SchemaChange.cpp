#include "catalog/SchemaChange.h"

namespace tessaly {

namespace {

// The first word of a statement, past the comments before it.
QString FirstWord(QStringView s) {
    qsizetype i = 0;
    for (;;) {
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (s.mid(i).startsWith(u"--")) {
            while (i < s.size() && s[i] != u'\n')
                ++i;
        } else if (s.mid(i).startsWith(u"/*")) {
            const qsizetype end = s.indexOf(u"*/", i + 2);
            i = end < 0 ? s.size() : end + 2;
        } else {
            break;
        }
    }
    qsizetype j = i;
    while (j < s.size() && s[j].isLetter())
        ++j;
    return s.mid(i, j - i).toString().toLower();
}

} // namespace

bool ChangesSchema(const QString& script, const TSqlDialect& dialect) {
    static const QStringList words{QStringLiteral("create"), QStringLiteral("alter"),
                                   QStringLiteral("drop"),   QStringLiteral("rename"),
                                   QStringLiteral("attach"), QStringLiteral("detach")};
    for (const TSqlStatement& st : SplitSqlStatements(script, dialect))
        if (words.contains(FirstWord(QStringView(script).mid(st.Position, st.Length))))
            return true;
    return false;
}

} // namespace tessaly
