#include "catalog/CatalogReader.h"

#include "catalog/CatalogReaders.h"
#include "platform/data/OdbcProvider.h"
#include "platform/data/PgProvider.h"
#include "platform/data/SqliteProvider.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

QString TCatalogSchema::Caption() const {
    if (Catalog.isEmpty())
        return Name.isEmpty() ? QStringLiteral("(default)") : Name;
    return Name.isEmpty() ? Catalog : Catalog + u'.' + Name;
}

QString CatalogKindName(TCatalogKind kind) {
    switch (kind) {
    case TCatalogKind::Table:
        return QStringLiteral("table");
    case TCatalogKind::View:
        return QStringLiteral("view");
    case TCatalogKind::MaterializedView:
        return QStringLiteral("materialized view");
    case TCatalogKind::ForeignTable:
        return QStringLiteral("foreign table");
    case TCatalogKind::PartitionedTable:
        return QStringLiteral("partitioned table");
    }
    return {};
}

QString TCatalogReader::Quote(const QString& name) const {
    if (quote_.isNull())
        return name;
    QString escaped = name;
    escaped.replace(quote_, QString(2, quote_));
    return quote_ + escaped + quote_;
}

QString TCatalogReader::QualifiedName(const TCatalogTable& table) const {
    QString out;
    if (!table.Schema.Catalog.isEmpty())
        out += Quote(table.Schema.Catalog) + u'.';
    if (!table.Schema.Name.isEmpty() &&
        (implicitSchema_.isNull() || table.Schema.Name != implicitSchema_))
        out += Quote(table.Schema.Name) + u'.';
    return out + Quote(table.Name);
}

std::unique_ptr<TCatalogReader> CreateCatalogReader(TDBProvider& provider) {
    if (auto* sqlite = dynamic_cast<TSqliteProvider*>(&provider))
        return CreateSqliteCatalogReader(*sqlite);
    if (auto* pg = dynamic_cast<TPgProvider*>(&provider))
        return CreatePgCatalogReader(*pg);
    if (auto* odbc = dynamic_cast<TOdbcProvider*>(&provider))
        return CreateOdbcCatalogReader(*odbc);
    throw Exception(QStringLiteral("This connection's engine has no catalog to show"));
}

} // namespace tessaly
