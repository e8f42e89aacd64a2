#include "catalog/CatalogQuery.h"
#include "catalog/CatalogReaders.h"
#include "platform/data/SqliteProvider.h"

namespace tessaly {

namespace {

// SQLite's databases are its schemas: main, temp and every attached one.
// Table-level pragmas are read through their table-valued functions, so that
// one statement serves a whole level.
class TSqliteCatalogReader : public TCatalogReader {
public:
    explicit TSqliteCatalogReader(TSqliteProvider& provider) : provider_(provider) {
        implicitSchema_ = QStringLiteral("main");
    }

    QList<TCatalogSchema> Schemas() override {
        TCatalogQuery q(provider_, "SELECT name FROM pragma_database_list ORDER BY seq");
        QList<TCatalogSchema> out;
        for (qint64 i = 0; i < q.Rows(); ++i) {
            TCatalogSchema s;
            s.Name = q.Text(i, 0);
            s.Temporary = s.Name == QLatin1String("temp");
            out.append(s);
        }
        return out;
    }

    QList<TCatalogTable> Tables(const TCatalogSchema& schema) override {
        // The schema's own sqlite_schema, named by a quoted identifier: a
        // database name cannot be a bound value there.
        const QByteArray sql = "SELECT name, type FROM " + Quote(schema.Name).toUtf8() +
                               ".sqlite_schema WHERE type IN ('table','view') ORDER BY name";
        TCatalogQuery q(provider_, sql.constData());
        QList<TCatalogTable> out;
        out.reserve(q.Rows());
        for (qint64 i = 0; i < q.Rows(); ++i) {
            TCatalogTable t;
            t.Schema = schema;
            t.Name = q.Text(i, 0);
            t.Kind =
                q.Text(i, 1) == QLatin1String("view") ? TCatalogKind::View : TCatalogKind::Table;
            t.System = t.Name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
            out.append(t);
        }
        return out;
    }

    TCatalogTableDetail Detail(const TCatalogTable& table) override {
        const QList<QVariant> names{table.Name, table.Schema.Name};
        TCatalogTableDetail d;
        {
            TCatalogQuery q(provider_,
                            "SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                            "FROM pragma_table_xinfo(?1, ?2) ORDER BY cid",
                            names);
            for (qint64 i = 0; i < q.Rows(); ++i) {
                TCatalogColumn c;
                c.Name = q.Text(i, 0);
                c.Type = q.Text(i, 1);
                c.NotNull = q.Flag(i, 2);
                c.Default = q.Text(i, 3);
                c.PrimaryKey = int(q.Int(i, 4));
                const qint64 hidden = q.Int(i, 5);
                if (hidden == 2)
                    c.Generated = QStringLiteral("VIRTUAL");
                else if (hidden == 3)
                    c.Generated = QStringLiteral("STORED");
                else if (hidden == 1)
                    continue; // a virtual table's hidden column
                d.Columns.append(c);
            }
        }
        {
            TCatalogQuery q(provider_,
                            "SELECT l.name, l.\"unique\", l.origin, "
                            "(SELECT json_group_array(coalesce(x.name, '<expression>')) FROM "
                            "(SELECT name FROM pragma_index_info(l.name, ?2) ORDER BY seqno) x) "
                            "FROM pragma_index_list(?1, ?2) l ORDER BY l.name",
                            names);
            for (qint64 i = 0; i < q.Rows(); ++i) {
                TCatalogIndex x;
                x.Name = q.Text(i, 0);
                x.Unique = q.Flag(i, 1);
                x.Primary = q.Text(i, 2) == QLatin1String("pk");
                x.Columns = q.List(i, 3);
                d.Indexes.append(x);
            }
        }
        {
            TCatalogQuery q(provider_,
                            "SELECT id, \"table\", \"from\", \"to\" "
                            "FROM pragma_foreign_key_list(?1, ?2) ORDER BY id, seq",
                            names);
            qint64 lastId = -1;
            for (qint64 i = 0; i < q.Rows(); ++i) {
                if (d.ForeignKeys.isEmpty() || q.Int(i, 0) != lastId) {
                    lastId = q.Int(i, 0);
                    TCatalogForeignKey k;
                    k.ReferencedSchema = table.Schema.Name;
                    k.ReferencedTable = q.Text(i, 1);
                    d.ForeignKeys.append(k);
                }
                TCatalogForeignKey& k = d.ForeignKeys.last();
                k.Columns.append(q.Text(i, 2));
                if (!q.Text(i, 3).isNull())
                    k.ReferencedColumns.append(q.Text(i, 3));
            }
        }
        return d;
    }

    QString Definition(const TCatalogTable& table) override {
        const QByteArray sql = "SELECT sql FROM " + Quote(table.Schema.Name).toUtf8() +
                               ".sqlite_schema WHERE name = ?1 AND type IN ('table','view')";
        TCatalogQuery q(provider_, sql.constData(), {table.Name});
        return q.Rows() > 0 ? q.Text(0, 0) : QString();
    }

private:
    TSqliteProvider& provider_;
};

} // namespace

std::unique_ptr<TCatalogReader> CreateSqliteCatalogReader(TSqliteProvider& provider) {
    return std::make_unique<TSqliteCatalogReader>(provider);
}

} // namespace tessaly
