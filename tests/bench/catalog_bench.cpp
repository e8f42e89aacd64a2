// catalog_bench: how fast the objects pane lists what a database holds, and
// whether the window stays responsive meanwhile.
//
//   catalog_bench [TABLES] [PG_TABLES]   SQLite in a temporary folder (default
//                                        10,000 tables; views beyond 20,000);
//                                        with TESSALY_TEST_PG_* also PostgreSQL
//                                        (default 10,000)
//   catalog_bench 10000 200000           the large PostgreSQL catalog
//
// Prints, per engine: the catalog's read of one schema's tables, the time
// from expanding the schema's node to every name in the tree, the longest
// gap between two turns of the GUI thread's event loop meanwhile, and the
// process's resident memory growth; expanding a 1,000-column table; the
// filter box's matching of 200,000 names per key; each key typed into the
// pane's filter box over the listed schema, until the tree is painted again;
// and a refresh of the pane (F5), with the longest event-loop gap meanwhile.
#include "BenchSupport.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogNameFilter.h"
#include "console/ObjectsModel.h"
#include "console/ObjectsPane.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

using namespace tessaly;
using namespace tessaly::bench;

namespace {

void Measure(const char* engine, TDBConnection& connection, const QString& schemaName,
             const QString& wideTable) {
    qsizetype n = 0;
    {
        TCatalog catalog(connection);
        QElapsedTimer t;
        t.start();
        TCatalogSchema schema;
        for (const TCatalogSchema& s : catalog.Schemas())
            if (s.Name == schemaName)
                schema = s;
        n = catalog.Tables(schema).size();
        std::printf("%s: catalog read of %lld tables %.1f ms\n", engine, (long long)n, Ms(t));
        TCatalogTable wide;
        wide.Schema = schema;
        wide.Name = wideTable;
        t.restart();
        const qsizetype columns = catalog.Detail(wide).Columns.size();
        std::printf("%s: catalog read of a %lld-column table %.1f ms\n", engine, (long long)columns,
                    Ms(t));
    }
    const double before = static_cast<double>(ResidentBytes()) / (1024.0 * 1024.0);
    TFRObjects pane(&connection);
    pane.resize(300, 800);
    TObjectsModel* model = pane.Model();
    QElapsedTimer t;
    t.start();
    GapMeter gaps;
    pane.show();
    QModelIndex schemaIndex;
    qsizetype listed = 0;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!schemaIndex.isValid())
            for (int i = 0; i < model->rowCount(); ++i)
                if (model->index(i, 0).data(TObjectsModel::NameRole).toString() == schemaName)
                    schemaIndex = model->index(i, 0);
        if (schemaIndex.isValid() && !pane.Tree()->isExpanded(schemaIndex))
            pane.Tree()->expand(schemaIndex);
        if (schemaIndex.isValid() && model->rowCount(schemaIndex) >= n) {
            listed = model->rowCount(schemaIndex);
            // On screen: the view lays the rows out and paints them.
            pane.Tree()->viewport()->repaint();
            break;
        }
        if (t.elapsed() > 600000)
            break;
    }
    std::printf("%s: pane open to %lld names in the tree %.0f ms, longest event-loop gap %.1f ms, "
                "memory +%.1f MB\n",
                engine, (long long)listed, Ms(t), gaps.LongestMs(),
                static_cast<double>(ResidentBytes()) / (1024.0 * 1024.0) - before);

    // Each key typed into the filter box over the listed names, until the
    // tree is painted again.
    {
        double worst = 0;
        for (const char* typed : {"t", "t1", "t12", "t123", "t12", "t1", "x", ""}) {
            t.restart();
            pane.FilterBox()->setText(QString::fromLatin1(typed));
            pane.Tree()->viewport()->repaint();
            QCoreApplication::processEvents();
            worst = std::max(worst, Ms(t));
            std::printf("%s: filter box \"%s\" -> %d names %.1f ms\n", engine, typed,
                        model->rowCount(schemaIndex), Ms(t));
        }
        std::printf("%s: filter box worst key %.1f ms\n", engine, worst);
    }

    // A wide table's columns from expanding its node to the tree.
    QModelIndex wideIndex;
    for (int i = 0; schemaIndex.isValid() && i < model->rowCount(schemaIndex); ++i)
        if (model->index(i, 0, schemaIndex).data(TObjectsModel::NameRole).toString() == wideTable)
            wideIndex = model->index(i, 0, schemaIndex);
    if (wideIndex.isValid()) {
        GapMeter wideGaps;
        t.restart();
        pane.Tree()->expand(wideIndex);
        while (model->rowCount(wideIndex) < 1000 && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        pane.Tree()->viewport()->repaint();
        std::printf("%s: expanding a table of %d columns %.1f ms, longest gap %.1f ms\n", engine,
                    model->rowCount(wideIndex), Ms(t), wideGaps.LongestMs());
    }

    // Refresh (F5): what was read is let go and read again.
    {
        GapMeter refreshGaps;
        t.restart();
        pane.Refresh();
        qsizetype again = 0;
        while (t.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (int i = 0; i < model->rowCount() && again < n; ++i) {
                const QModelIndex s = model->index(i, 0);
                if (s.data(TObjectsModel::NameRole).toString() != schemaName)
                    continue;
                if (!pane.Tree()->isExpanded(s))
                    pane.Tree()->expand(s);
                again = model->rowCount(s);
            }
            if (again >= n)
                break;
        }
        pane.Tree()->viewport()->repaint();
        std::printf("%s: refresh to %lld names again %.0f ms, longest gap %.1f ms\n", engine,
                    (long long)again, Ms(t), refreshGaps.LongestMs());
    }
}

// Beyond this many, the SQLite objects are views (see main).
constexpr int kSqliteTablesMadeOneByOne = 20000;

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int sqliteTables = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int pgTables = argc > 2 ? QByteArray(argv[2]).toInt() : 10000;

    {
        QStringList names;
        for (int i = 0; i < 200000; ++i)
            names << QStringLiteral("Table_%1_orders").arg(i);
        TCatalogNameFilter filter;
        QElapsedTimer t;
        t.start();
        filter.SetNames(names);
        std::printf("filter: folding 200000 names %.1f ms\n", Ms(t));
        double worst = 0;
        for (const char* typed : {"t", "ta", "tab", "table_1", "table_12", "table_1", "x", ""}) {
            t.restart();
            const qsizetype n = filter.Match(QString::fromLatin1(typed)).size();
            worst = std::max(worst, Ms(t));
            std::printf("filter: \"%s\" -> %lld names %.1f ms\n", typed, (long long)n, Ms(t));
        }
        std::printf("filter: worst key %.1f ms\n", worst);
    }

    // The same names in the pane's tree, without a database: each key until
    // the tree is painted again.
    {
        TCatalogSchema schema;
        schema.Name = QStringLiteral("main");
        QList<TCatalogTable> tables;
        for (int i = 0; i < 200000; ++i) {
            TCatalogTable t;
            t.Schema = schema;
            t.Name = QStringLiteral("t%1").arg(i);
            tables << t;
        }
        TObjectsModel model;
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setHeaderHidden(true);
        view.setModel(&model);
        view.header()->setStretchLastSection(false);
        view.resize(300, 800);
        view.show();
        model.SetSchemas({schema});
        view.expand(model.index(0, 0));
        model.StartRead(model.index(0, 0));
        QElapsedTimer t;
        t.start();
        model.SetTables(schema, TObjectsTableLevel::Make(tables));
        view.viewport()->repaint();
        std::printf("tree: 200000 names handed over and painted %.1f ms\n", Ms(t));
        double worst = 0;
        for (const char* typed : {"t", "t1", "t12", "t123", "t12", "t1", "x", ""}) {
            t.restart();
            model.SetFilter(QString::fromLatin1(typed), false);
            view.viewport()->repaint();
            QCoreApplication::processEvents();
            worst = std::max(worst, Ms(t));
            std::printf("tree: filter \"%s\" -> %d names %.1f ms\n", typed,
                        model.rowCount(model.index(0, 0)), Ms(t));
        }
        std::printf("tree: filter worst key %.1f ms\n", worst);
        if (qEnvironmentVariableIsSet("CATALOG_BENCH_TREE_ONLY"))
            return 0;
    }

    QTemporaryDir dir;
    {
        TDBConnection sqlite;
        sqlite.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;Data Source=") +
                                   dir.filePath(QStringLiteral("bench.db")));
        QElapsedTimer t;
        t.start();
        const bool views = sqliteTables > kSqliteTablesMadeOneByOne;
        Run(sqlite, QStringLiteral("begin"));
        if (views) {
            // SQLite looks through its whole schema on every CREATE, so
            // 200,000 of them take hours. Views written straight into the
            // schema table cost no pages and list as tables do; the
            // connection reads them when it opens again.
            Run(sqlite, QStringLiteral("pragma writable_schema = on"));
            Run(sqlite, QStringLiteral("insert into sqlite_schema(type, name, tbl_name, rootpage, "
                                       "sql) with recursive n(i) as (select 0 union all select "
                                       "i + 1 from n where i < %1) select 'view', 't' || i, 't' "
                                       "|| i, 0, 'CREATE VIEW t' || i || ' AS SELECT 1 AS id' "
                                       "from n")
                            .arg(sqliteTables - 1));
            Run(sqlite, QStringLiteral("pragma writable_schema = off"));
            Run(sqlite, QStringLiteral("commit"));
            sqlite.Close();
            Run(sqlite, QStringLiteral("begin"));
        } else {
            for (int i = 0; i < sqliteTables; ++i)
                Run(sqlite,
                    QStringLiteral("create table t%1(id integer primary key, name text)").arg(i));
        }
        Run(sqlite, WideTableSql(QStringLiteral("wide")));
        Run(sqlite, QStringLiteral("commit"));
        std::printf("sqlite: made %d %s in %.0f ms\n", sqliteTables, views ? "views" : "tables",
                    Ms(t));
        Measure("sqlite", sqlite, QStringLiteral("main"), QStringLiteral("wide"));
    }

    if (!PgConnectionString().isEmpty()) {
        TDBConnection pg;
        pg.SetConnectionString(PgConnectionString());
        DropBenchSchema(pg, QStringLiteral("catalog_bench"));
        Run(pg, QStringLiteral("create schema catalog_bench"));
        QElapsedTimer t;
        t.start();
        // Views cost the server no files; the catalog lists them as it lists
        // tables. A few hundred a transaction stay within the server's locks.
        for (int from = 1; from <= pgTables; from += 200)
            Run(pg, QStringLiteral("do $$ begin for i in %1..%2 loop execute format("
                                   "'create view catalog_bench.t%s as select 1 as id', i); "
                                   "end loop; end $$")
                        .arg(from)
                        .arg(std::min(pgTables, from + 199)));
        Run(pg, WideTableSql(QStringLiteral("catalog_bench.wide")));
        std::printf("postgres: made %d objects in %.0f ms\n", pgTables, Ms(t));
        Measure("postgres", pg, QStringLiteral("catalog_bench"), QStringLiteral("wide"));
        DropBenchSchema(pg, QStringLiteral("catalog_bench"));
    }
    return 0;
}
