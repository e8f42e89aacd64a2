#include "platform/data/ConnectionString.h"

#include "platform/vcl/Exception.h"

#include <QRegularExpression>

namespace tessaly {

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Reads a braced value starting at text[pos] == '{'; answers the position
// after the closing brace, or -1 when it is not closed.
qsizetype ScanBraced(const QString& text, qsizetype pos) {
    qsizetype i = pos + 1;
    while (i < text.size()) {
        if (text[i] == u'}') {
            if (i + 1 < text.size() && text[i + 1] == u'}') {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return -1;
}

} // namespace

bool TConnectionString::Parse(const QString& text, TConnectionString& out, QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // A password holding ';' splits into the password and pieces that look
    // like further keywords. Once a password keyword has been read, a
    // keyword is therefore named in a message only by its position, so no
    // message ever shows a piece of a password.
    bool afterPassword = false;
    auto keyword = [&afterPassword](const QString& key, qsizetype position) {
        if (afterPassword && !IsPasswordKeyword(key))
            return QStringLiteral("The keyword at position %1").arg(position + 1);
        return QStringLiteral("Keyword \"%1\"").arg(key);
    };
    TConnectionString result;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (IsBlank(text[i]) || text[i] == u';'))
            ++i;
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        if (i >= n || text[i] == u';')
            return fail(keyword(key, keyStart) + QStringLiteral(" has no value (missing \"=\")"));
        if (key.isEmpty())
            return fail(
                QStringLiteral("A value without a keyword at position %1").arg(keyStart + 1));
        ++i; // '='
        while (i < n && IsBlank(text[i]))
            ++i;
        QString value;
        if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
            const QChar quote = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                return fail(keyword(key, keyStart) +
                            QStringLiteral(": its value lacks the closing quote"));
            while (i < n && IsBlank(text[i]))
                ++i;
            if (i < n && text[i] != u';')
                return fail(keyword(key, keyStart) +
                            QStringLiteral(": unexpected text after its quoted value"));
        } else if (i < n && text[i] == u'{') {
            const qsizetype end = ScanBraced(text, i);
            if (end < 0)
                return fail(keyword(key, keyStart) +
                            QStringLiteral(": its value lacks the closing brace"));
            // ODBC's quoting: the text between the braces, "}}" standing for "}"
            value = text.mid(i + 1, end - i - 2);
            value.replace(QStringLiteral("}}"), QStringLiteral("}"));
            i = end;
            while (i < n && IsBlank(text[i]))
                ++i;
            if (i < n && text[i] != u';')
                return fail(keyword(key, keyStart) +
                            QStringLiteral(": unexpected text after its braced value"));
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != u';')
                ++i;
            value = text.mid(valueStart, i - valueStart).trimmed();
        }
        result.SetValue(key, value);
        if (IsPasswordKeyword(key))
            afterPassword = true;
        else if (afterPassword)
            result.keysAfterPassword_.append(key);
    }
    out = result;
    return true;
}

int TConnectionString::IndexOf(const QString& key) const {
    const QString k = key.trimmed();
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].first.compare(k, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TConnectionString::Value(const QString& key) const {
    const int i = IndexOf(key);
    return i < 0 ? QString() : items_[i].second;
}

bool TConnectionString::Contains(const QString& key) const {
    return IndexOf(key) >= 0;
}

void TConnectionString::SetValue(const QString& key, const QString& value) {
    const int i = IndexOf(key);
    if (i < 0)
        items_.append({key.trimmed(), value});
    else
        items_[i].second = value;
}

void TConnectionString::Remove(const QString& key) {
    const int i = IndexOf(key);
    if (i >= 0)
        items_.removeAt(i);
}

bool TConnectionString::BoolValue(const QString& key, bool defaultValue) const {
    if (!Contains(key))
        return defaultValue;
    const QString v = Value(key).trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1") ||
           v == QLatin1String("on");
}

bool TConnectionString::ReadOnly() const {
    const QString key = QStringLiteral("Read Only");
    if (!Contains(key))
        return false;
    const QString v = Value(key).trimmed().toLower();
    for (const char* yes : {"true", "yes", "1", "on"})
        if (v == QLatin1String(yes))
            return true;
    for (const char* no : {"false", "no", "0", "off", ""})
        if (v == QLatin1String(no))
            return false;
    throw Exception(QStringLiteral("Read Only must be True or False"));
}

bool AsksReadOnly(const QString& connectionString) {
    TConnectionString cs;
    if (!TConnectionString::Parse(connectionString, cs))
        return false;
    try {
        return cs.ReadOnly();
    } catch (const Exception&) {
        return false; // such a string does not open at all
    }
}

QString TConnectionString::ToString() const {
    QString out;
    for (const auto& [key, value] : items_) {
        if (!out.isEmpty())
            out += u';';
        out += key;
        out += u'=';
        if (key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0 && !value.isEmpty()) {
            // ODBC writes driver names in braces; keep that familiar form.
            QString escaped = value;
            escaped.replace(u'}', QStringLiteral("}}"));
            out += u'{' + escaped + u'}';
            continue;
        }
        // A value starting with a brace would read back as a braced one. Parsing
        // trims an unquoted value of all white space (vertical tab, no-break
        // space and the like too), so a value with any at its ends is quoted.
        const bool quote = value.contains(u';') || value.startsWith(u'"') ||
                           value.startsWith(u'\'') || value.startsWith(u'{') ||
                           (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
        if (quote) {
            QString escaped = value;
            escaped.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + escaped + u'"';
        } else {
            out += value;
        }
    }
    return out;
}

QStringList KnownProviders() {
    return {QStringLiteral("SQLite"), QStringLiteral("PostgreSQL"), QStringLiteral("ODBC")};
}

bool IsPasswordKeyword(const QString& key) {
    const QString k = key.trimmed();
    return k.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
           k.compare(QLatin1String("Pwd"), Qt::CaseInsensitive) == 0;
}

QString MaskPassword(const QString& connectionString) {
    TConnectionString cs;
    if (TConnectionString::Parse(connectionString, cs)) {
        bool any = false;
        for (const auto& [key, value] : cs.Items()) {
            if (IsPasswordKeyword(key) && !value.isEmpty()) {
                cs.SetValue(key, QStringLiteral("***"));
                any = true;
            }
        }
        return any ? cs.ToString() : connectionString;
    }
    // Malformed text may still hold a password; mask up to the next ';' or the end.
    static const QRegularExpression re(QStringLiteral(R"((\b(?:password|pwd)\s*=\s*)[^;]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString masked = connectionString;
    masked.replace(re, QStringLiteral("\\1***"));
    return masked;
}

} // namespace tessaly
