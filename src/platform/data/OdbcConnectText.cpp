#include "platform/data/OdbcConnectText.h"

#include "platform/vcl/Exception.h"

#include <charconv>
#include <vector>

namespace tessaly {

namespace {

bool IsKeyword(const QString& key, const char* name) {
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Characters ODBC reserves in keywords.
bool HasReservedKeywordCharacter(const QString& key) {
    for (const QChar c : key)
        if (QStringView(u"[]{}(),;?*=!@").contains(c))
            return true;
    return false;
}

bool IsSecretKeyword(const QString& key) {
    return IsPasswordKeyword(key) || key.contains(QLatin1String("pwd"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("secret"), Qt::CaseInsensitive);
}

} // namespace

TOdbcDriverFamily OdbcDriverFamily(const QString& driverNameOrLibrary) {
    const QString s = driverNameOrLibrary.toLower();
    if (s.contains(QLatin1String("psqlodbc")) || s.startsWith(QLatin1String("postgresql")))
        return TOdbcDriverFamily::PsqlOdbc;
    if (s.contains(QLatin1String("sqliteodbc")) || s.contains(QLatin1String("sqlite3odbc")) ||
        s.startsWith(QLatin1String("sqlite")))
        return TOdbcDriverFamily::SqliteOdbc;
    return TOdbcDriverFamily::Other;
}

QString OdbcQuoteValue(const QString& value) {
    bool plain = !value.isEmpty() && !value.front().isSpace() && !value.back().isSpace();
    for (const QChar c : value)
        if (c == u';' || c == u'{' || c == u'}' || c == u'=' || c.unicode() < 0x20)
            plain = false;
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(u'}', QStringLiteral("}}"));
    return u'{' + quoted + u'}';
}

TOdbcConnectRequest
BuildOdbcConnectRequest(const TConnectionString& cs, TOdbcDriverFamily family,
                        const std::function<bool(const QString&)>& dataSourceSets) {
    TOdbcConnectRequest request;
    request.LoginTimeout = kOdbcDefaultLoginTimeout;
    QStringList parts;
    bool any = false;
    for (const auto& [key, value] : cs.Items()) {
        if (IsKeyword(key, "Provider") || IsKeyword(key, "Read Only")) // ours, not the driver's
            continue;
        if (IsSecretKeyword(key) && !value.isEmpty())
            request.Secrets.append(value);
        if (IsKeyword(key, "Connect Timeout")) {
            // Ours, not the driver's: the driver manager's login timeout.
            const QByteArray digits = value.trimmed().toLatin1();
            int seconds = -1;
            const auto [end, ec] =
                std::from_chars(digits.constData(), digits.constData() + digits.size(), seconds);
            if (ec != std::errc() || end != digits.constData() + digits.size() || seconds < 0)
                throw Exception(QStringLiteral(
                    "Connect Timeout must be a whole number of seconds (0 waits without limit)"));
            request.LoginTimeout = seconds;
            continue;
        }
        if (HasReservedKeywordCharacter(key))
            throw Exception(QStringLiteral("The connection string holds a keyword with a "
                                           "character ODBC does not allow in keywords "
                                           "([]{}(),;?*=!@)"));
        any = true;
        parts.append(key + u'=' + OdbcQuoteValue(value));
    }
    if (!any)
        throw Exception(QStringLiteral("The connection string names no ODBC driver or DSN"));

    // Without these the drivers hold the whole result in memory before the
    // first row comes back, on top of the copy this program keeps.
    auto addDefault = [&](const char* keyword, const char* value) {
        const QString k = QLatin1String(keyword);
        if (cs.Contains(k) || (dataSourceSets && dataSourceSets(k)))
            return;
        parts.append(k + u'=' + QLatin1String(value));
    };
    if (family == TOdbcDriverFamily::PsqlOdbc) {
        addDefault("UseDeclareFetch", "1");
        addDefault("Fetch", "10000");
    } else if (family == TOdbcDriverFamily::SqliteOdbc) {
        addDefault("StepAPI", "1");
    }

    request.Text = parts.join(u';');
    if (request.Text.size() > kOdbcMaxConnectText)
        throw Exception(QStringLiteral("The ODBC connection string is %1 characters long; the "
                                       "driver manager takes at most %2, and a shortened string "
                                       "would connect with other settings")
                            .arg(request.Text.size())
                            .arg(kOdbcMaxConnectText));
    return request;
}

QString ScrubSecrets(const QString& message, const QStringList& secrets) {
    constexpr qsizetype kPiece = 4;
    std::vector<bool> hidden(static_cast<std::size_t>(message.size()), false);
    bool anyHidden = false;
    for (const QString& secret : secrets) {
        if (secret.size() < kPiece) {
            // Too short for pieces: hide it where it stands whole (one or
            // two characters would hide half of any message).
            if (secret.size() < 3)
                continue;
            for (qsizetype at = message.indexOf(secret); at >= 0;
                 at = message.indexOf(secret, at + 1)) {
                for (qsizetype i = 0; i < secret.size(); ++i)
                    hidden[static_cast<std::size_t>(at + i)] = true;
                anyHidden = true;
            }
            continue;
        }
        for (qsizetype s = 0; s + kPiece <= secret.size(); ++s) {
            const QStringView piece = QStringView(secret).mid(s, kPiece);
            for (qsizetype at = message.indexOf(piece); at >= 0;
                 at = message.indexOf(piece, at + 1)) {
                for (qsizetype i = 0; i < kPiece; ++i)
                    hidden[static_cast<std::size_t>(at + i)] = true;
                anyHidden = true;
            }
        }
    }
    if (!anyHidden)
        return message;
    QString out;
    out.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (!hidden[static_cast<std::size_t>(i)]) {
            out += message[i];
        } else if (i == 0 || !hidden[static_cast<std::size_t>(i - 1)]) {
            out += QStringLiteral("***");
        }
    }
    return out;
}

} // namespace tessaly
