#pragma once

#include "platform/data/ResultStorage.h"

#include <QVariant>

namespace tessaly {

class TDBProvider;

// The rows of one catalog query run through the provider's own statement
// path, with the values bound (never pasted into the text).
class TCatalogQuery {
public:
    TCatalogQuery(TDBProvider& provider, const char* sql, const QList<QVariant>& values = {});

    qint64 Rows() const { return rows_.RowCount(); }
    // Null for SQL NULL.
    QString Text(qint64 row, int col) const { return rows_.Text(row, col); }
    qint64 Int(qint64 row, int col) const;
    bool Flag(qint64 row, int col) const { return Int(row, col) != 0; }
    // A JSON array of strings (json_agg, json_group_array) as a list.
    QStringList List(qint64 row, int col) const;

private:
    TResultStorage rows_;
};

} // namespace tessaly
