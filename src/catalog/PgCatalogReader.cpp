#include "catalog/CatalogQuery.h"
#include "catalog/CatalogReaders.h"
#include "platform/data/PgProvider.h"

namespace tessaly {

namespace {

// The table's OID from its schema and name, both bound: no name is ever
// parsed as SQL or as a regclass literal.
#define PG_TABLE_OID                                                                               \
    "(SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "                 \
    "WHERE n.nspname = $1 AND c.relname = $2)"

class TPgCatalogReader : public TCatalogReader {
public:
    explicit TPgCatalogReader(TPgProvider& provider) : provider_(provider) {}

    QList<TCatalogSchema> Schemas() override {
        // Other sessions' temporary schemas and the TOAST schemas hold
        // nothing a user can name; the own temporary schema shows while it
        // exists.
        TCatalogQuery q(provider_,
                        "SELECT n.nspname, "
                        "(n.nspname IN ('pg_catalog','information_schema'))::int, "
                        "(n.oid = pg_my_temp_schema())::int "
                        "FROM pg_namespace n "
                        "WHERE n.oid = pg_my_temp_schema() OR (n.nspname NOT LIKE 'pg\\_toast%' "
                        "AND n.nspname NOT LIKE 'pg\\_temp\\_%') "
                        "ORDER BY n.nspname COLLATE \"C\"");
        QList<TCatalogSchema> out;
        for (qint64 i = 0; i < q.Rows(); ++i) {
            TCatalogSchema s;
            s.Name = q.Text(i, 0);
            s.System = q.Flag(i, 1);
            s.Temporary = q.Flag(i, 2);
            out.append(s);
        }
        return out;
    }

    QList<TCatalogTable> Tables(const TCatalogSchema& schema) override {
        TCatalogQuery q(provider_,
                        "SELECT c.relname, c.relkind, p.relname "
                        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                        "LEFT JOIN pg_inherits i ON c.relispartition AND i.inhrelid = c.oid "
                        "LEFT JOIN pg_class p ON p.oid = i.inhparent "
                        "WHERE n.nspname = $1 AND c.relkind IN ('r','p','v','m','f') "
                        "ORDER BY c.relname COLLATE \"C\"",
                        {schema.Name});
        QList<TCatalogTable> out;
        out.reserve(q.Rows());
        for (qint64 i = 0; i < q.Rows(); ++i) {
            TCatalogTable t;
            t.Schema = schema;
            t.Name = q.Text(i, 0);
            const QString kind = q.Text(i, 1);
            t.Kind = kind == QLatin1String("v")   ? TCatalogKind::View
                     : kind == QLatin1String("m") ? TCatalogKind::MaterializedView
                     : kind == QLatin1String("f") ? TCatalogKind::ForeignTable
                     : kind == QLatin1String("p") ? TCatalogKind::PartitionedTable
                                                  : TCatalogKind::Table;
            t.Parent = q.Text(i, 2);
            t.System = schema.System;
            out.append(t);
        }
        return out;
    }

    TCatalogTableDetail Detail(const TCatalogTable& table) override {
        const QList<QVariant> names{table.Schema.Name, table.Name};
        TCatalogTableDetail d;
        {
            TCatalogQuery q(
                provider_,
                "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull::int, "
                "pg_get_expr(f.adbin, f.adrelid), a.attgenerated <> '', "
                "coalesce(array_position(k.conkey, a.attnum), 0) "
                "FROM pg_attribute a "
                "LEFT JOIN pg_attrdef f ON f.adrelid = a.attrelid AND f.adnum = a.attnum "
                "LEFT JOIN pg_constraint k ON k.conrelid = a.attrelid AND k.contype = 'p' "
                "WHERE a.attrelid = " PG_TABLE_OID " AND a.attnum > 0 AND NOT a.attisdropped "
                "ORDER BY a.attnum",
                names);
            for (qint64 i = 0; i < q.Rows(); ++i) {
                TCatalogColumn c;
                c.Name = q.Text(i, 0);
                c.Type = q.Text(i, 1);
                c.NotNull = q.Flag(i, 2);
                (q.Flag(i, 4) ? c.Generated : c.Default) = q.Text(i, 3);
                c.PrimaryKey = int(q.Int(i, 5));
                d.Columns.append(c);
            }
        }
        {
            TCatalogQuery q(provider_,
                            "SELECT ic.relname, x.indisunique::int, x.indisprimary::int, "
                            "(SELECT json_agg(pg_get_indexdef(x.indexrelid, k, true) ORDER BY k) "
                            "FROM generate_series(1, x.indnkeyatts) k) "
                            "FROM pg_index x JOIN pg_class ic ON ic.oid = x.indexrelid "
                            "WHERE x.indrelid = " PG_TABLE_OID " ORDER BY ic.relname COLLATE \"C\"",
                            names);
            for (qint64 i = 0; i < q.Rows(); ++i) {
                TCatalogIndex x;
                x.Name = q.Text(i, 0);
                x.Unique = q.Flag(i, 1);
                x.Primary = q.Flag(i, 2);
                x.Columns = q.List(i, 3);
                d.Indexes.append(x);
            }
        }
        {
            TCatalogQuery q(
                provider_,
                "SELECT k.conname, rn.nspname, rc.relname, "
                "(SELECT json_agg(a.attname ORDER BY u.i) FROM unnest(k.conkey) WITH ORDINALITY "
                "u(n, i) JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = u.n), "
                "(SELECT json_agg(a.attname ORDER BY u.i) FROM unnest(k.confkey) WITH ORDINALITY "
                "u(n, i) JOIN pg_attribute a ON a.attrelid = k.confrelid AND a.attnum = u.n) "
                "FROM pg_constraint k JOIN pg_class rc ON rc.oid = k.confrelid "
                "JOIN pg_namespace rn ON rn.oid = rc.relnamespace "
                "WHERE k.contype = 'f' AND k.conrelid = " PG_TABLE_OID
                " ORDER BY k.conname COLLATE \"C\"",
                names);
            for (qint64 i = 0; i < q.Rows(); ++i) {
                TCatalogForeignKey k;
                k.Name = q.Text(i, 0);
                k.ReferencedSchema = q.Text(i, 1);
                k.ReferencedTable = q.Text(i, 2);
                k.Columns = q.List(i, 3);
                k.ReferencedColumns = q.List(i, 4);
                d.ForeignKeys.append(k);
            }
        }
        return d;
    }

    QString Definition(const TCatalogTable& table) override {
        if (!table.IsView())
            return {};
        TCatalogQuery q(provider_, "SELECT pg_get_viewdef(" PG_TABLE_OID ", true)",
                        {table.Schema.Name, table.Name});
        return q.Rows() > 0 ? q.Text(0, 0) : QString();
    }

private:
    TPgProvider& provider_;
};

} // namespace

std::unique_ptr<TCatalogReader> CreatePgCatalogReader(TPgProvider& provider) {
    return std::make_unique<TPgCatalogReader>(provider);
}

} // namespace tessaly
