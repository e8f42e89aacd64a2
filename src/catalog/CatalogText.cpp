#include "catalog/CatalogText.h"

#include "catalog/Catalog.h"
#include "platform/data/Provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tessaly {

bool LikeMatches(const QString& pattern, const QString& name) {
    // Iterative matcher with one backtrack point for '%'.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'%') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'_' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

QList<TCatalogEntry> SelectCatalog(TCatalog& catalog, const TCatalogSelection& selection) {
    QList<TCatalogEntry> out;
    for (const TCatalogSchema& schema : catalog.Schemas()) {
        if (!selection.Schema.isEmpty()) {
            if (schema.Name != selection.Schema && schema.Catalog != selection.Schema &&
                schema.Caption() != selection.Schema)
                continue;
        } else if (schema.System && !selection.System) {
            continue;
        }
        for (const TCatalogTable& table : catalog.Tables(schema)) {
            if (table.System && !selection.System)
                continue;
            if (!selection.Table.isEmpty() && table.Name != selection.Table)
                continue;
            if (!selection.Like.isEmpty() && !LikeMatches(selection.Like, table.Name))
                continue;
            out.append({table, catalog.QualifiedName(table), catalog.Detail(table)});
        }
    }
    return out;
}

namespace {

// Names in the description read as SQL would take them.
QString Name(const QString& name) {
    return QuoteIdentifierIfNeeded(name, false);
}

QStringList Names(const QStringList& names) {
    QStringList out;
    for (const QString& n : names)
        out.append(n.startsWith(u'<') ? n : Name(n));
    return out;
}

QString ColumnLine(const TCatalogColumn& c) {
    QString line = QStringLiteral("  %1 %2").arg(
        c.Name, c.Type.isEmpty() ? QStringLiteral("(no type)") : c.Type);
    if (c.NotNull)
        line += QStringLiteral(" NOT NULL");
    if (!c.Default.isNull())
        line += QStringLiteral(" DEFAULT ") + c.Default;
    if (!c.Generated.isNull())
        line += QStringLiteral(" GENERATED ") + c.Generated;
    if (c.PrimaryKey > 0)
        line += QStringLiteral(" PRIMARY KEY(%1)").arg(c.PrimaryKey);
    return line;
}

} // namespace

QByteArray CatalogAsText(const QList<TCatalogEntry>& entries) {
    QString out;
    for (const TCatalogEntry& e : entries) {
        out += CatalogKindName(e.Table.Kind) + u' ' + e.QualifiedName;
        if (!e.Table.Parent.isEmpty())
            out += QStringLiteral(" (partition of %1)").arg(e.Table.Parent);
        out += u'\n';
        for (const TCatalogColumn& c : e.Detail.Columns)
            out += ColumnLine(c) + u'\n';
        for (const TCatalogIndex& x : e.Detail.Indexes)
            out += QStringLiteral("  index %1%2 (%3)\n")
                       .arg(x.Name,
                            x.Primary  ? QStringLiteral(" primary key")
                            : x.Unique ? QStringLiteral(" unique")
                                       : QString(),
                            x.Columns.join(QStringLiteral(", ")));
        for (const TCatalogForeignKey& k : e.Detail.ForeignKeys)
            out +=
                QStringLiteral("  foreign key %1(%2) references %3%4(%5)\n")
                    .arg(k.Name.isEmpty() ? QString() : Name(k.Name) + u' ',
                         Names(k.Columns).join(QStringLiteral(", ")),
                         k.ReferencedSchema.isEmpty() || k.ReferencedSchema == e.Table.Schema.Name
                             ? QString()
                             : Name(k.ReferencedSchema) + u'.',
                         Name(k.ReferencedTable),
                         Names(k.ReferencedColumns).join(QStringLiteral(", ")));
        out += u'\n';
    }
    return out.toUtf8();
}

QByteArray CatalogAsJson(const QList<TCatalogEntry>& entries) {
    QJsonArray tables;
    const auto text = [](const QString& s) { return s.isNull() ? QJsonValue() : QJsonValue(s); };
    for (const TCatalogEntry& e : entries) {
        QJsonObject t;
        t[u"catalog"] = e.Table.Schema.Catalog;
        t[u"schema"] = e.Table.Schema.Name;
        t[u"name"] = e.Table.Name;
        t[u"qualified_name"] = e.QualifiedName;
        t[u"kind"] = CatalogKindName(e.Table.Kind);
        t[u"parent"] = text(e.Table.Parent.isEmpty() ? QString() : e.Table.Parent);
        QJsonArray columns;
        for (const TCatalogColumn& c : e.Detail.Columns)
            columns.append(QJsonObject{{QStringLiteral("name"), c.Name},
                                       {QStringLiteral("type"), c.Type},
                                       {QStringLiteral("not_null"), c.NotNull},
                                       {QStringLiteral("default"), text(c.Default)},
                                       {QStringLiteral("generated"), text(c.Generated)},
                                       {QStringLiteral("primary_key"), c.PrimaryKey}});
        t[u"columns"] = columns;
        QJsonArray indexes;
        for (const TCatalogIndex& x : e.Detail.Indexes)
            indexes.append(
                QJsonObject{{QStringLiteral("name"), x.Name},
                            {QStringLiteral("columns"), QJsonArray::fromStringList(x.Columns)},
                            {QStringLiteral("unique"), x.Unique},
                            {QStringLiteral("primary"), x.Primary}});
        t[u"indexes"] = indexes;
        QJsonArray keys;
        for (const TCatalogForeignKey& k : e.Detail.ForeignKeys)
            keys.append(
                QJsonObject{{QStringLiteral("name"), k.Name},
                            {QStringLiteral("columns"), QJsonArray::fromStringList(k.Columns)},
                            {QStringLiteral("referenced_schema"), k.ReferencedSchema},
                            {QStringLiteral("referenced_table"), k.ReferencedTable},
                            {QStringLiteral("referenced_columns"),
                             QJsonArray::fromStringList(k.ReferencedColumns)}});
        t[u"foreign_keys"] = keys;
        tables.append(t);
    }
    return QJsonDocument(tables).toJson(QJsonDocument::Indented);
}

} // namespace tessaly
