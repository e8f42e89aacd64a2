#pragma once

// A real SQLite file per test, and a query on it named as the console names
// its own, for the grid and result frame tests.

#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"

#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tessaly::test {

class SqliteDatabase {
public:
    SqliteDatabase() {
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                                           .arg(dir.filePath(QStringLiteral("grid.db"))));
        query.SetName(QStringLiteral("ADOQMain"));
        query.SetConnection(&connection);
    }
    void Exec(const QString& sql) {
        TDBQuery q;
        q.SetConnection(&connection);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    void Open(const QString& sql) {
        query.SetSQL(sql);
        query.Open();
    }
    // One column of the open query, top to bottom.
    QStringList ColumnValues(int column) {
        QStringList values;
        const TResultStorage& s = query.Storage();
        for (qint64 row = 0; row < s.RowCount(); ++row)
            values.append(s.Text(row, column));
        return values;
    }

    QTemporaryDir dir;
    TDBConnection connection;
    TDBQuery query;
};

} // namespace tessaly::test
