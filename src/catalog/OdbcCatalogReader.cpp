#include "catalog/CatalogQuery.h"
#include "catalog/CatalogReaders.h"
#include "platform/data/OdbcProvider.h"
#include "platform/vcl/Exception.h"

#include <QHash>
#include <QMap>

#include <sqlext.h>

namespace tessaly {

namespace {

using TCall = TOdbcProvider::TCatalogCall;

bool IsSystemSchemaName(const QString& name) {
    const QString s = name.toLower();
    return s == QLatin1String("information_schema") || s == QLatin1String("pg_catalog") ||
           s.startsWith(QLatin1String("pg_toast")) || s == QLatin1String("sys") ||
           s == QLatin1String("mysql") || s == QLatin1String("performance_schema");
}

QString At(const QStringList& row, int column) {
    return column < row.size() ? row[column] : QString();
}

// Whatever the driver reports through SQLTables, SQLColumns, SQLPrimaryKeys,
// SQLStatistics and SQLForeignKeys. A driver that lacks one of the optional
// ones (keys, indexes) gives its table without them instead of an error.
class TOdbcCatalogReader : public TCatalogReader {
public:
    explicit TOdbcCatalogReader(TOdbcProvider& provider) : provider_(provider) {
        const QString q = provider_.IdentifierQuote();
        quote_ = q.isEmpty() ? QChar() : q[0];
    }

    QList<TCatalogSchema> Schemas() override {
        QList<TCatalogSchema> out;
        // Schemas first (PostgreSQL, SQL Server), else catalogs (MariaDB),
        // else the one unnamed namespace (SQLite).
        for (const QStringList& row :
             Optional(TCall::Tables, QStringLiteral(""), QStringLiteral(SQL_ALL_SCHEMAS),
                      QStringLiteral(""), QString(), true)) {
            TCatalogSchema s;
            s.Name = At(row, 1);
            if (s.Name.isEmpty())
                continue;
            s.System = IsSystemSchemaName(s.Name);
            if (!out.contains(s))
                out.append(s);
        }
        if (out.isEmpty()) {
            const QString current = provider_.CurrentCatalog();
            for (const QStringList& row :
                 Optional(TCall::Tables, QStringLiteral(SQL_ALL_CATALOGS), QStringLiteral(""),
                          QStringLiteral(""), QString(), true)) {
                TCatalogSchema s;
                s.Catalog = At(row, 0);
                if (s.Catalog.isEmpty())
                    continue;
                s.System = IsSystemSchemaName(s.Catalog);
                s.Default = !current.isEmpty() && s.Catalog == current;
                if (!out.contains(s))
                    out.append(s);
            }
        }
        if (out.isEmpty())
            out.append(TCatalogSchema());
        return out;
    }

    QList<TCatalogTable> Tables(const TCatalogSchema& schema) override {
        const QList<QStringList> rows = provider_.CatalogRows(
            TCall::Tables, Arg(schema.Catalog), Arg(schema.Name), QString(), QString());
        QList<TCatalogTable> out;
        out.reserve(rows.size());
        for (const QStringList& row : rows) {
            if (At(row, 0) != schema.Catalog && !schema.Catalog.isEmpty())
                continue;
            if (At(row, 1) != schema.Name && !schema.Name.isEmpty())
                continue;
            TCatalogTable t;
            t.Schema = schema;
            t.Name = At(row, 2);
            const QString type = At(row, 3).toUpper();
            if (type == QLatin1String("VIEW"))
                t.Kind = TCatalogKind::View;
            else if (type == QLatin1String("MATERIALIZED VIEW"))
                t.Kind = TCatalogKind::MaterializedView;
            else if (type == QLatin1String("FOREIGN TABLE"))
                t.Kind = TCatalogKind::ForeignTable;
            else if (type == QLatin1String("SYSTEM TABLE") || type == QLatin1String("SYSTEM VIEW"))
                t.System = true;
            else if (type != QLatin1String("TABLE") && !type.contains(QLatin1String("TEMPORARY")) &&
                     type != QLatin1String("BASE TABLE") &&
                     type != QLatin1String("PARTITIONED TABLE"))
                continue; // synonyms, aliases and the like
            if (type == QLatin1String("PARTITIONED TABLE"))
                t.Kind = TCatalogKind::PartitionedTable;
            t.System = t.System || schema.System ||
                       t.Name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
            out.append(t);
        }
        std::stable_sort(
            out.begin(), out.end(),
            [](const TCatalogTable& a, const TCatalogTable& b) { return a.Name < b.Name; });
        return out;
    }

    TCatalogTableDetail Detail(const TCatalogTable& table) override {
        TCatalogTableDetail d;
        const QString catalog = Arg(table.Schema.Catalog), schema = Arg(table.Schema.Name);
        QHash<QString, int> keyPosition;
        for (const QStringList& row :
             Optional(TCall::PrimaryKeys, catalog, schema, table.Name, QString()))
            if (At(row, 2) == table.Name)
                keyPosition.insert(At(row, 3), At(row, 4).toInt());
        for (const QStringList& row : provider_.CatalogRows(TCall::Columns, catalog, schema,
                                                            table.Name, QStringLiteral("%"))) {
            if (At(row, 2) != table.Name)
                continue; // a pattern the driver could not escape
            TCatalogColumn c;
            c.Name = At(row, 3);
            c.Type = TypeText(row);
            c.NotNull = At(row, 10) == QLatin1String("0");
            c.Default = At(row, 12);
            // MariaDB's driver reports the word NULL for a column without a
            // default; a default of NULL is no default either.
            if (c.Default.isEmpty() ||
                c.Default.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
                c.Default = QString();
            c.PrimaryKey = keyPosition.value(c.Name);
            d.Columns.append(c);
        }
        QMap<QString, TCatalogIndex> indexes;
        for (const QStringList& row :
             Optional(TCall::Statistics, catalog, schema, table.Name, QString())) {
            if (At(row, 6).toInt() == SQL_TABLE_STAT || At(row, 5).isEmpty())
                continue;
            TCatalogIndex& x = indexes[At(row, 5)];
            x.Name = At(row, 5);
            x.Unique = At(row, 3) == QLatin1String("0");
            x.Columns.append(At(row, 8));
        }
        d.Indexes = indexes.values();
        for (TCatalogIndex& x : d.Indexes) {
            bool all = !keyPosition.isEmpty() && x.Columns.size() == keyPosition.size();
            for (const QString& c : x.Columns)
                all = all && keyPosition.contains(c);
            x.Primary = all && x.Unique;
        }
        for (const QStringList& row :
             Optional(TCall::ForeignKeys, catalog, schema, table.Name, QString())) {
            const int seq = At(row, 8).toInt();
            if (d.ForeignKeys.isEmpty() || seq <= 1 || d.ForeignKeys.last().Name != At(row, 11)) {
                TCatalogForeignKey k;
                k.Name = At(row, 11);
                k.ReferencedSchema = At(row, 1).isEmpty() ? At(row, 0) : At(row, 1);
                k.ReferencedTable = At(row, 2);
                d.ForeignKeys.append(k);
            }
            d.ForeignKeys.last().Columns.append(At(row, 7));
            d.ForeignKeys.last().ReferencedColumns.append(At(row, 3));
        }
        return d;
    }

    QString Definition(const TCatalogTable& table) override {
        if (!table.IsView())
            return {};
        // ODBC has no call for it, but most engines behind it (MariaDB,
        // PostgreSQL, SQL Server) keep a view's text in the standard
        // information schema, under the schema or, lacking one, the
        // catalog. An engine without it has no text to give.
        try {
            TCatalogQuery q(provider_,
                            "SELECT VIEW_DEFINITION FROM INFORMATION_SCHEMA.VIEWS "
                            "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                            {table.Schema.Name.isEmpty() ? table.Schema.Catalog : table.Schema.Name,
                             table.Name});
            return q.Rows() > 0 ? q.Text(0, 0) : QString();
        } catch (const Exception&) {
            if (provider_.ConnectionLost())
                throw;
            return {};
        }
    }

private:
    // A namespace part the engine does not have passes no argument.
    static QString Arg(const QString& part) { return part.isEmpty() ? QString() : part; }

    QList<QStringList> Optional(TCall call, const QString& catalog, const QString& schema,
                                const QString& table, const QString& extra, bool patterns = false) {
        try {
            return provider_.CatalogRows(call, catalog, schema, table, extra, patterns);
        } catch (const Exception&) {
            if (provider_.ConnectionLost())
                throw;
            return {};
        }
    }

    // TYPE_NAME with the length or precision the driver gives apart.
    static QString TypeText(const QStringList& row) {
        QString type = At(row, 5);
        if (type.contains(u'('))
            return type;
        const int dataType = At(row, 4).toInt();
        const QString size = At(row, 6);
        switch (dataType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            if (!size.isEmpty() && size.toLongLong() > 0 && size.toLongLong() < 1000000)
                type += u'(' + size + u')';
            break;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            if (!size.isEmpty() && size.toLongLong() > 0)
                type += u'(' + size + u',' +
                        (At(row, 8).isEmpty() ? QStringLiteral("0") : At(row, 8)) + u')';
            break;
        default:
            break;
        }
        return type;
    }

    TOdbcProvider& provider_;
};

} // namespace

std::unique_ptr<TCatalogReader> CreateOdbcCatalogReader(TOdbcProvider& provider) {
    return std::make_unique<TOdbcCatalogReader>(provider);
}

} // namespace tessaly
