// The catalog of each engine as the objects pane, completion and
// `tessaly-cli schema` read it, on a schema full of awkward names: SQLite
// files, the test PostgreSQL server, both through their ODBC drivers, and the
// test MariaDB server through its ODBC driver (databases as its catalogs).
#include "catalog/Catalog.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

using test::InCi;
using test::MariaDbOdbcString;
using test::PgAdminString;
using test::RunSql;

enum class Engine { Sqlite, Pg, OdbcPg, OdbcSqlite, OdbcMariaDb };

struct CatalogCase {
    const char* label;
    Engine engine;
};

std::string CaseName(const ::testing::TestParamInfo<CatalogCase>& info) {
    return info.param.label;
}

bool IsPg(Engine e) {
    return e == Engine::Pg || e == Engine::OdbcPg;
}

// The same objects in MariaDB's words: its identifiers are quoted with
// backticks, and "lines" is one of its reserved words. `sales` is the second
// database, made beside the test's own.
QStringList MariaDbScript(const QString& sales) {
    return {QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(sales),
            QStringLiteral("CREATE TABLE `%1`.`Order Details`(`order id` int, line int, "
                           "`Qty \"x\"` int NOT NULL DEFAULT 1, PRIMARY KEY(`order id`, line))")
                .arg(sales),
            QStringLiteral("CREATE TABLE `Order Details`(id int PRIMARY KEY)"),
            QStringLiteral("CREATE TABLE `select`(`from` text)"),
            QStringLiteral("CREATE TABLE orders(id int, region varchar(20), total numeric(10,2) "
                           "DEFAULT 0, net numeric(12,2) GENERATED ALWAYS AS (total * 2) STORED, "
                           "PRIMARY KEY(id, region))"),
            QStringLiteral("CREATE TABLE `lines`(o_id int, o_region varchar(20), "
                           "FOREIGN KEY (o_id, o_region) REFERENCES orders(id, region))"),
            QStringLiteral("CREATE UNIQUE INDEX lines_u ON `lines`(o_id, o_region)"),
            QStringLiteral("CREATE VIEW v_orders AS SELECT id FROM orders")};
}

// The same objects in each engine's words.
QStringList Script(Engine e, const QString& attachedFile) {
    QStringList s;
    if (IsPg(e)) {
        s << QStringLiteral("CREATE SCHEMA \"Sales Ü\"");
    } else if (e == Engine::Sqlite) {
        QString path = attachedFile;
        path.replace(u'\'', QStringLiteral("''"));
        s << QStringLiteral("ATTACH DATABASE '%1' AS \"Sales Ü\"").arg(path);
    }
    if (e != Engine::OdbcSqlite)
        s << QStringLiteral(
            "CREATE TABLE \"Sales Ü\".\"Order Details\"(\"order id\" int, line int, "
            "\"Qty \"\"x\"\"\" int NOT NULL DEFAULT 1, PRIMARY KEY(\"order id\", line))");
    s << QStringLiteral("CREATE TABLE \"Order Details\"(id int PRIMARY KEY)")
      << QStringLiteral("CREATE TABLE \"select\"(\"from\" text)")
      << QStringLiteral(
             "CREATE TABLE orders(id int, region varchar(20), total numeric(10,2) DEFAULT 0, "
             "net numeric GENERATED ALWAYS AS (total * 2) STORED, "
             "PRIMARY KEY(id, region))") +
             (IsPg(e) ? QString() : QStringLiteral(" WITHOUT ROWID"))
      << QStringLiteral("CREATE TABLE lines(o_id int, o_region varchar(20), "
                        "FOREIGN KEY (o_id, o_region) REFERENCES orders(id, region))")
      << QStringLiteral("CREATE UNIQUE INDEX lines_u ON lines(o_id, o_region)")
      << QStringLiteral("CREATE VIEW v_orders AS SELECT id FROM orders");
    if (IsPg(e))
        s << QStringLiteral(
                 "CREATE TABLE measures(at date NOT NULL, v int) PARTITION BY RANGE (at)")
          << QStringLiteral("CREATE TABLE measures_2024 PARTITION OF measures "
                            "FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')")
          << QStringLiteral("CREATE MATERIALIZED VIEW mv AS SELECT 1 AS one");
    if (e == Engine::Sqlite || e == Engine::Pg)
        s << QStringLiteral("CREATE TEMP TABLE scratch(x int)");
    return s;
}

class CatalogTest : public ::testing::TestWithParam<CatalogCase> {
protected:
    void SetUp() override {
        const Engine e = GetParam().engine;
        if (IsPg(e) && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (e == Engine::OdbcMariaDb &&
            qEnvironmentVariable("TESSALY_TEST_MARIADB_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_MARIADB_* is not set: no MariaDB server to test against";
            GTEST_SKIP() << "no MariaDB test server (TESSALY_TEST_MARIADB_*)";
        }
        const char* driver = e == Engine::OdbcPg        ? "PostgreSQL Unicode"
                             : e == Engine::OdbcSqlite  ? "SQLite3"
                             : e == Engine::OdbcMariaDb ? "MariaDB Unicode"
                                                        : nullptr;
        if (driver && !OdbcDriverNames().contains(QString::fromLatin1(driver)))
            SKIP_OR_FAIL_IN_CI("ODBC driver " << driver << " is not installed");
        ASSERT_TRUE(dir_.isValid());
        const QString file = dir_.filePath(QStringLiteral("main.db"));
        QString cs;
        if (e == Engine::Sqlite) {
            cs = QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file);
        } else if (e == Engine::OdbcSqlite) {
            cs = QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1").arg(file);
        } else if (e == Engine::OdbcMariaDb) {
            static QAtomicInt counter;
            const int n = counter.fetchAndAddRelaxed(1);
            const qint64 pid = QCoreApplication::applicationPid();
            database_ = QStringLiteral("tessaly_catalog_%1_%2").arg(pid).arg(n);
            sales_ = QStringLiteral("Sales Ü %1_%2").arg(pid).arg(n);
            admin_.SetConnectionString(
                MariaDbOdbcString(qEnvironmentVariable("TESSALY_TEST_MARIADB_DATABASE")));
            RunSql(admin_,
                   QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(database_));
            RunSql(admin_, MariaDbScript(sales_).first());
            cs = MariaDbOdbcString(database_);
        } else {
            static QAtomicInt counter;
            database_ = QStringLiteral("tessaly_catalog_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
            const QString host = qEnvironmentVariable("TESSALY_TEST_PG_HOST"),
                          port = qEnvironmentVariable("TESSALY_TEST_PG_PORT"),
                          user = qEnvironmentVariable("TESSALY_TEST_PG_USER");
            cs = e == Engine::Pg
                     ? QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                           .arg(host, port, database_, user)
                     : QStringLiteral("Provider=ODBC;Driver={PostgreSQL Unicode};Server=%1;"
                                      "Port=%2;Database=%3;Uid=%4")
                           .arg(host, port, database_, user);
        }
        connection_.SetConnectionString(cs);
        const QStringList script = e == Engine::OdbcMariaDb
                                       ? MariaDbScript(sales_).mid(1)
                                       : Script(e, dir_.filePath(QStringLiteral("sales.db")));
        for (const QString& sql : script)
            RunSql(connection_, sql);
        catalog_ = std::make_unique<TCatalog>(connection_);
    }

    void TearDown() override {
        catalog_.reset();
        connection_.Close();
        for (const QString& database : {database_, sales_}) {
            if (database.isEmpty())
                continue;
            try {
                RunSql(admin_, engine() == Engine::OdbcMariaDb
                                   ? QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database)
                                   : QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
            } catch (const Exception&) {
            }
        }
    }

    Engine engine() const { return GetParam().engine; }

    // The second schema's name: MariaDB's databases are the server's, and
    // each test makes its own.
    QString Sales() const { return sales_.isEmpty() ? QStringLiteral("Sales Ü") : sales_; }

    // A schema's name, or its catalog's where the engine has catalogs only.
    static QString SchemaName(const TCatalogSchema& s) {
        return s.Name.isEmpty() ? s.Catalog : s.Name;
    }

    // Every table of every schema, system ones included; on MariaDB, of the
    // test's own two databases only (others are other tests').
    QList<TCatalogTable> AllTables() {
        QList<TCatalogTable> out;
        for (const TCatalogSchema& s : catalog_->Schemas())
            if (engine() != Engine::OdbcMariaDb || s.System || SchemaName(s) == database_ ||
                SchemaName(s) == sales_)
                out += catalog_->Tables(s);
        return out;
    }

    // The one table of that name in the schema that is not the second one.
    TCatalogTable Table(const QString& name, const QString& schema = {}) {
        for (const TCatalogTable& t : AllTables())
            if (t.Name == name && (schema.isEmpty() ? SchemaName(t.Schema) != Sales()
                                                    : SchemaName(t.Schema) == schema))
                return t;
        ADD_FAILURE() << "no table " << name.toStdString();
        return {};
    }

    QTemporaryDir dir_;
    QString database_;
    QString sales_;
    TDBConnection admin_;
    TDBConnection connection_;
    std::unique_ptr<TCatalog> catalog_;
};

TEST_P(CatalogTest, EveryListedNameReadsBackThroughTheEngine) {
    int read = 0;
    for (const TCatalogTable& t : AllTables()) {
        if (t.System || t.Schema.System)
            continue;
        const QString name = catalog_->QualifiedName(t);
        TDBQuery q;
        q.SetConnection(&connection_);
        q.SetSQL(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(name));
        EXPECT_NO_THROW(q.Open()) << name.toStdString();
        ++read;
    }
    EXPECT_GE(read, engine() == Engine::OdbcSqlite ? 5 : 6);
}

TEST_P(CatalogTest, SameNameInTwoSchemasIsTwoObjects) {
    if (engine() == Engine::OdbcSqlite)
        GTEST_SKIP() << "one database, one schema";
    QStringList names;
    for (const TCatalogTable& t : AllTables())
        if (t.Name == QStringLiteral("Order Details"))
            names << catalog_->QualifiedName(t);
    names.sort();
    if (engine() == Engine::Sqlite)
        EXPECT_EQ(names, (QStringList{"\"Order Details\"", "\"Sales Ü\".\"Order Details\""}));
    else if (engine() == Engine::OdbcMariaDb)
        EXPECT_EQ(names, (QStringList{QStringLiteral("`%1`.`Order Details`").arg(sales_),
                                      QStringLiteral("`%1`.`Order Details`").arg(database_)}));
    else
        EXPECT_EQ(names,
                  (QStringList{"\"Sales Ü\".\"Order Details\"", "\"public\".\"Order Details\""}));
    if (engine() == Engine::OdbcMariaDb) {
        for (const TCatalogSchema& s : catalog_->Schemas())
            EXPECT_EQ(s.Default, s.Catalog == database_)
                << "the connection's own database opens first: " << s.Catalog.toStdString();
    }
    const TCatalogTableDetail d = catalog_->Detail(Table("Order Details", Sales()));
    ASSERT_EQ(d.Columns.size(), 3);
    EXPECT_EQ(d.Columns[2].Name, QStringLiteral("Qty \"x\""));
    EXPECT_TRUE(d.Columns[2].NotNull);
    EXPECT_EQ(d.Columns[2].Default, QStringLiteral("1"));
    EXPECT_EQ(d.Columns[0].PrimaryKey, 1);
    EXPECT_EQ(d.Columns[1].PrimaryKey, 2);
    EXPECT_EQ(d.Columns[2].PrimaryKey, 0);
}

TEST_P(CatalogTest, CompositeKeysIndexesAndTypes) {
    const TCatalogTableDetail orders = catalog_->Detail(Table("orders"));
    QStringList names, types;
    for (const TCatalogColumn& c : orders.Columns)
        names << c.Name, types << c.Type.toLower();
    // The SQLite ODBC driver lists columns through table_info, which leaves
    // generated columns out.
    EXPECT_EQ(names, engine() == Engine::OdbcSqlite
                         ? (QStringList{"id", "region", "total"})
                         : (QStringList{"id", "region", "total", "net"}));
    ASSERT_GE(orders.Columns.size(), 3);
    EXPECT_EQ(orders.Columns[0].PrimaryKey, 1);
    EXPECT_EQ(orders.Columns[1].PrimaryKey, 2);
    EXPECT_TRUE(orders.Columns[0].NotNull || engine() != Engine::Pg);
    EXPECT_TRUE(types[1].startsWith(QStringLiteral("varchar(20)")) ||
                types[1] == QStringLiteral("character varying(20)"))
        << types[1].toStdString();
    EXPECT_TRUE(types[2].contains(QStringLiteral("numeric")) ||
                types[2] == QStringLiteral("decimal(10,2)"))
        << types[2].toStdString();
    if (engine() == Engine::Sqlite || engine() == Engine::Pg) {
        EXPECT_FALSE(orders.Columns[3].Generated.isNull()) << "generated column";
        EXPECT_TRUE(orders.Columns[3].Default.isNull());
        EXPECT_EQ(orders.Columns[2].Default, QStringLiteral("0"));
    }

    const TCatalogTableDetail lines = catalog_->Detail(Table("lines"));
    ASSERT_FALSE(lines.Columns.isEmpty());
    EXPECT_TRUE(lines.Columns[0].Default.isNull())
        << "a column without a default: " << lines.Columns[0].Default.toStdString();
    ASSERT_EQ(lines.ForeignKeys.size(), 1);
    const TCatalogForeignKey& k = lines.ForeignKeys[0];
    EXPECT_EQ(k.Columns, (QStringList{"o_id", "o_region"}));
    EXPECT_EQ(k.ReferencedTable, QStringLiteral("orders"));
    EXPECT_EQ(k.ReferencedColumns, (QStringList{"id", "region"}));
    bool found = false;
    for (const TCatalogIndex& x : lines.Indexes)
        if (x.Name == QStringLiteral("lines_u")) {
            found = true;
            EXPECT_TRUE(x.Unique);
            EXPECT_FALSE(x.Primary);
            EXPECT_EQ(x.Columns, (QStringList{"o_id", "o_region"}));
        }
    EXPECT_TRUE(found) << "index lines_u";

    const TCatalogTableDetail reserved = catalog_->Detail(Table("select"));
    ASSERT_EQ(reserved.Columns.size(), 1);
    EXPECT_EQ(reserved.Columns[0].Name, QStringLiteral("from"));
}

TEST_P(CatalogTest, ViewsTemporaryTablesAndPartitions) {
    const TCatalogTable view = Table("v_orders");
    EXPECT_EQ(view.Kind, TCatalogKind::View);
    if (engine() == Engine::Sqlite || engine() == Engine::Pg) {
        EXPECT_TRUE(catalog_->Definition(view).contains(QStringLiteral("orders")));
        const TCatalogTable scratch = Table("scratch");
        EXPECT_TRUE(scratch.Schema.Temporary);
        EXPECT_EQ(catalog_->Detail(scratch).Columns.size(), 1);
    }
    if (engine() == Engine::Sqlite) {
        EXPECT_TRUE(
            catalog_->Definition(Table("orders")).startsWith(QStringLiteral("CREATE TABLE")));
    }
    if (engine() == Engine::OdbcPg || engine() == Engine::OdbcMariaDb) {
        EXPECT_TRUE(catalog_->Definition(view).contains(QStringLiteral("orders")))
            << catalog_->Definition(view).toStdString();
    }
    if (engine() == Engine::OdbcSqlite) {
        EXPECT_TRUE(catalog_->Definition(view).isEmpty()) << "a driver without the text";
    }
    if (engine() == Engine::Pg) {
        EXPECT_EQ(Table("measures").Kind, TCatalogKind::PartitionedTable);
        EXPECT_EQ(Table("measures_2024").Parent, QStringLiteral("measures"));
        EXPECT_EQ(Table("mv").Kind, TCatalogKind::MaterializedView);
        bool systemHidden = false;
        for (const TCatalogSchema& s : catalog_->Schemas())
            if (s.Name == QStringLiteral("pg_catalog"))
                systemHidden = s.System;
        EXPECT_TRUE(systemHidden);
    }
}

TEST_P(CatalogTest, RefreshSeesWhatChanged) {
    const TCatalogTable orders = Table("orders");
    const int before = int(catalog_->Tables(orders.Schema).size());
    RunSql(connection_, QStringLiteral("CREATE TABLE added(x int)"));
    EXPECT_EQ(catalog_->Tables(orders.Schema).size(), before) << "kept until a refresh";
    catalog_->Refresh(orders.Schema);
    EXPECT_EQ(catalog_->Tables(orders.Schema).size(), before + 1);
    RunSql(connection_, QStringLiteral("DROP TABLE added"));
    catalog_->Refresh();
    EXPECT_EQ(catalog_->Tables(orders.Schema).size(), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogTest,
                         ::testing::Values(CatalogCase{"Sqlite", Engine::Sqlite},
                                           CatalogCase{"Postgres", Engine::Pg},
                                           CatalogCase{"OdbcPostgresUnicode", Engine::OdbcPg},
                                           CatalogCase{"OdbcSqlite", Engine::OdbcSqlite},
                                           CatalogCase{"OdbcMariaDb", Engine::OdbcMariaDb}),
                         CaseName);

} // namespace
