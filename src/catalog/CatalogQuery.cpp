#include "catalog/CatalogQuery.h"

#include "platform/data/Provider.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tessaly {

TCatalogQuery::TCatalogQuery(TDBProvider& provider, const char* sql,
                             const QList<QVariant>& values) {
    provider.Execute(QString::fromUtf8(sql), values, rows_);
}

qint64 TCatalogQuery::Int(qint64 row, int col) const {
    if (rows_.IsNull(row, col))
        return 0;
    return rows_.Value(row, col).toLongLong();
}

QStringList TCatalogQuery::List(qint64 row, int col) const {
    QStringList out;
    if (rows_.IsNull(row, col))
        return out;
    const QJsonArray items = QJsonDocument::fromJson(rows_.Text(row, col).toUtf8()).array();
    for (const QJsonValue& v : items)
        out.append(v.isString() ? v.toString() : QString());
    return out;
}

} // namespace tessaly
