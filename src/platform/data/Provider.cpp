#include "platform/data/Provider.h"

#include "platform/data/OdbcProvider.h"
#include "platform/data/PgProvider.h"
#include "platform/data/SqliteProvider.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

QList<QStringList> TDBProvider::FieldNamesOfAllTables() {
    QList<QStringList> out;
    for (const QString& table : TableNames())
        out.append(FieldNames(table));
    return out;
}

void TDBProvider::BeginTransaction() {
    TResultStorage none;
    Execute(QStringLiteral("BEGIN"), {}, none);
}

void TDBProvider::CommitTransaction() {
    TResultStorage none;
    Execute(QStringLiteral("COMMIT"), {}, none);
}

void TDBProvider::RollbackTransaction() {
    TResultStorage none;
    Execute(QStringLiteral("ROLLBACK"), {}, none);
}

QString TDBProvider::QuoteIdentifier(const QString& name) const {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

namespace {

// One INSERT per row with the values bound as text: slow, but every engine
// takes it.
class TInsertPerRow : public TBulkInsert {
public:
    TInsertPerRow(TDBProvider& provider, const QString& table, const QList<TBulkColumn>& columns)
        : provider_(provider), count_(static_cast<int>(columns.size())) {
        QStringList names, marks;
        for (int i = 0; i < count_; ++i) {
            names.append(columns[i].QuotedName);
            marks.append(provider.Placeholder(i));
        }
        sql_ = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }

    void AddRow(const QByteArrayView* values) override {
        QList<QVariant> bound;
        bound.reserve(count_);
        for (int i = 0; i < count_; ++i)
            bound.append(values[i].isNull() ? QVariant() : QVariant(QString::fromUtf8(values[i])));
        TResultStorage none;
        provider_.Execute(sql_, bound, none);
    }

    void Finish() override {}

private:
    TDBProvider& provider_;
    int count_;
    QString sql_;
};

} // namespace

std::unique_ptr<TBulkInsert> TDBProvider::BeginBulkInsert(const QString& table,
                                                          const QList<TBulkColumn>& columns) {
    return std::make_unique<TInsertPerRow>(*this, table, columns);
}

std::unique_ptr<TDBProvider> CreateProvider(const QString& name) {
    const QString n = name.trimmed();
    if (n.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TSqliteProvider>();
    if (n.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TPgProvider>();
    if (n.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TOdbcProvider>();
    const QString known = KnownProviders().join(QStringLiteral(", "));
    if (n.isEmpty())
        throw Exception(
            QStringLiteral("The connection string names no provider; known providers: %1")
                .arg(known));
    throw Exception(QStringLiteral("Unknown provider \"%1\"; known providers: %2").arg(n, known));
}

void SplitQualifiedName(const QString& text, QString& schema, QString& name) {
    QStringList parts;
    QString cur;
    bool quoted = false;
    const QString t = text.trimmed();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'"') {
            if (quoted && i + 1 < t.size() && t[i + 1] == u'"') {
                cur += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == u'.' && !quoted) {
            parts.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.append(cur);
    name = parts.takeLast();
    schema = parts.isEmpty() ? QString() : parts.takeLast();
}

QString QuoteIdentifierIfNeeded(const QString& name, bool lowerCaseOnly) {
    bool plain = !name.isEmpty() && (name[0].isLetter() || name[0] == u'_');
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u'_') || (lowerCaseOnly && c.isUpper())) {
            plain = false;
            break;
        }
    }
    if (plain)
        return name;
    QString escaped = name;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

} // namespace tessaly
