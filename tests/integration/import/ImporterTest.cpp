// The importer against real engines: SQLite embedded, PostgreSQL through
// libpq (COPY), and both again through their ODBC drivers (parameter
// arrays).
#include "import/Importer.h"
#include "import/ImportError.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/data/Provider.h"
#include "platform/vcl/Exception.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tessaly;

namespace {

using test::InCi;
using test::PgAdminString;
using test::RunSql;

enum class Engine { SQLite, PostgreSQL, OdbcSQLite, OdbcPostgreSQL, OdbcMariaDB };

struct EngineCase {
    const char* Label;
    Engine E;
};

std::string CaseName(const ::testing::TestParamInfo<EngineCase>& info) {
    return info.param.Label;
}

bool IsPg(Engine e) {
    return e == Engine::PostgreSQL || e == Engine::OdbcPostgreSQL;
}

class ImporterTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        const Engine e = GetParam().E;
        if (IsPg(e) && qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
            if (InCi())
                FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
            GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
        }
        if (e == Engine::OdbcSQLite || e == Engine::OdbcPostgreSQL) {
            const QString driver = e == Engine::OdbcSQLite ? QStringLiteral("SQLite3")
                                                           : QStringLiteral("PostgreSQL Unicode");
            if (!OdbcDriverNames().contains(driver))
                SKIP_OR_FAIL_IN_CI("ODBC driver " << driver.toStdString() << " is not installed");
        }
        // The MariaDB server the test scripts start, through its ODBC driver,
        // in a database of this case's own.
        if (e == Engine::OdbcMariaDB) {
            const test::TTestConnection mariadb{"OdbcMariaDB", test::TEngine::MariaDB,
                                                QStringLiteral("MariaDB Unicode")};
            const QString missing = test::MissingFor(mariadb);
            if (!missing.isEmpty())
                SKIP_OR_FAIL_IN_CI(missing.toStdString());
            mariadb_ = std::make_unique<test::TScratchDatabase>(mariadb, dir_.path());
        }
        ASSERT_TRUE(dir_.isValid());
        if (IsPg(e)) {
            static QAtomicInt counter;
            database_ = QStringLiteral("tessaly_import_%1_%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(counter.fetchAndAddRelaxed(1));
            admin_.SetConnectionString(PgAdminString());
            RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            RunSql(admin_, QStringLiteral("CREATE DATABASE %1").arg(database_));
        }
        const QString file = dir_.filePath(QStringLiteral("import.db"));
        const QString host = qEnvironmentVariable("TESSALY_TEST_PG_HOST");
        const QString port = qEnvironmentVariable("TESSALY_TEST_PG_PORT");
        const QString user = qEnvironmentVariable("TESSALY_TEST_PG_USER");
        QString cs;
        switch (e) {
        case Engine::SQLite:
            cs = QStringLiteral("Provider=SQLite;Data Source=%1;Create=true").arg(file);
            break;
        case Engine::OdbcSQLite:
            cs = QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1").arg(file);
            break;
        case Engine::PostgreSQL:
            cs = QStringLiteral("Provider=PostgreSQL;Host=%1;Port=%2;Database=%3;User ID=%4")
                     .arg(host, port, database_, user);
            break;
        case Engine::OdbcPostgreSQL:
            cs = QStringLiteral("Provider=ODBC;Driver={PostgreSQL Unicode};Server=%1;Port=%2;"
                                "Database=%3;Uid=%4;BoolsAsChar=0")
                     .arg(host, port, database_, user);
            break;
        case Engine::OdbcMariaDB:
            cs = mariadb_->ConnectionString();
            break;
        }
        connection_ = std::make_unique<TDBConnection>();
        connection_->SetConnectionString(cs);
        connection_->Open();
        if (e == Engine::OdbcMariaDB)
            for (const char* table : {"typed", "escapes", "target", "kept", "stopped", "fresh",
                                      "victim", "odd \"name\""})
                Exec(QStringLiteral("DROP TABLE IF EXISTS `%1`").arg(QLatin1String(table)));
    }

    void TearDown() override {
        connection_.reset();
        if (!database_.isEmpty()) {
            try {
                RunSql(admin_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database_));
            } catch (const Exception&) {
            }
        }
    }

    Engine E() const { return GetParam().E; }
    // Many rows only where the engine takes them fast; the ODBC drivers
    // show the same with fewer.
    int ManyRows() const {
        return E() == Engine::SQLite || E() == Engine::PostgreSQL ? 900000 : 10000;
    }

    void Exec(const QString& sql) { RunSql(*connection_, sql); }

    // The rows of a query, each a line of values joined by '|', NULL as ~.
    QStringList Rows(const QString& sql) {
        TDBQuery q;
        q.SetConnection(connection_.get());
        q.SetSQL(sql);
        q.Open();
        QStringList rows;
        const TResultStorage& s = q.Storage();
        for (qint64 r = 0; r < s.RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < s.ColumnCount(); ++c)
                cells.append(s.IsNull(r, c) ? QStringLiteral("~") : s.Text(r, c));
            rows.append(cells.join(u'|'));
        }
        return rows;
    }

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    TImportOptions Options(const QString& path, const QString& table, bool create) {
        TImportOptions o;
        o.FilePath = path;
        o.Table = table;
        o.Create = create;
        return o;
    }

    qint64 Import(const TImportOptions& options,
                  const std::function<void(TImporter&)>& prepare = {}) {
        TDBConnection::TUse use(*connection_);
        TImporter importer(*connection_->Provider(), options);
        if (prepare)
            prepare(importer);
        importer.Scan();
        return importer.Load();
    }

    QTemporaryDir dir_;
    QString database_;
    TDBConnection admin_;
    std::unique_ptr<test::TScratchDatabase> mariadb_;
    std::unique_ptr<TDBConnection> connection_;
};

} // namespace

TEST_P(ImporterTest, CreatesATableWithTheTypesOfEveryValue) {
    const QString path =
        WriteFile(QStringLiteral("types.csv"),
                  "code,amount,qty,born,seen,flag,note\r\n"
                  "007,1.50,1,2024-01-31,2024-01-31 10:00:00,true,\"a, b\"\r\n"
                  "012,2.25,,1999-12-01,2024-02-01 23:59:59,false,\"say \"\"hi\"\"\"\r\n"
                  "100,3,30000000000,2000-02-29,2000-02-29 00:00:01,TRUE,\"two\r\nlines\"\r\n");
    EXPECT_EQ(Import(Options(path, QStringLiteral("typed"), true)), 3);
    const QStringList rows = Rows(QStringLiteral(
        "SELECT code, amount, qty, born, seen, flag, note FROM typed ORDER BY code"));
    ASSERT_EQ(rows.size(), 3);
    // The code kept its zeros, the empty quantity is NULL, the big integer
    // fits, the text is whole.
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("007|1.5"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains(QStringLiteral("|~|1999-12-01|"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("|say \"hi\""))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains(QStringLiteral("|30000000000|2000-02-29|")))
        << rows[2].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral("two\r\nlines"))) << rows[2].toStdString();
}

TEST_P(ImporterTest, TextArrivesAsWrittenWhateverItLooksLike) {
    // What COPY's text format and SQL would read as escapes, markers or
    // NULL is plain text here.
    const QString path = WriteFile(QStringLiteral("escapes.csv"), "t\n"
                                                                  "x\\y\n"
                                                                  "\"tab\there\"\n"
                                                                  "\\N\n"
                                                                  "\\.\n"
                                                                  "\"line\nbreak\r\nand CR\"\n"
                                                                  "'; DROP TABLE x; --\n"
                                                                  "\"\"\n");
    EXPECT_EQ(Import(Options(path, QStringLiteral("escapes"), true)), 7);
    // Sorted here: engines sort text by collations of their own.
    QStringList rows = Rows(QStringLiteral("SELECT t FROM escapes"));
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral(""), QStringLiteral("'; DROP TABLE x; --"),
                                 QStringLiteral("\\."), QStringLiteral("\\N"),
                                 QStringLiteral("line\nbreak\r\nand CR"),
                                 QStringLiteral("tab\there"), QStringLiteral("x\\y")}));
}

TEST_P(ImporterTest, FillsAnExistingTableByNameAndConvertsDates) {
    Exec(QStringLiteral("CREATE TABLE target (id INTEGER, day DATE, label VARCHAR(20))"));
    // Columns in another order than the table's, dates day first.
    const QString path = WriteFile(QStringLiteral("existing.csv"),
                                   "label;id;day\n\xc3\xa9t\xc3\xa9;1;31.12.2024\nx;2;1.2.2023\n");
    TImportOptions o = Options(path, QStringLiteral("target"), false);
    o.Format.Delimiter = ';';
    EXPECT_EQ(Import(o), 2);
    EXPECT_EQ(Rows(QStringLiteral("SELECT id, day, label FROM target ORDER BY id")),
              (QStringList{QStringLiteral("1|2024-12-31|\u00e9t\u00e9"),
                           QStringLiteral("2|2023-02-01|x")}));
}

struct TRefusal {
    const char* Name;
    QByteArray BadRecord; // goes last
    int Column;
    const char* Reason;
};

TEST_P(ImporterTest, ARefusedRowLateInTheFileLeavesTheTableAsItWas) {
    Exec(QStringLiteral("CREATE TABLE kept (id INTEGER PRIMARY KEY, amount INTEGER NOT NULL)"));
    Exec(QStringLiteral("INSERT INTO kept (id, amount) VALUES (-1, 5)"));
    const TRefusal refusals[] = {
        {"field count", "999999999,1,2\n", 0, "fields"},
        {"not an integer", "999999999,12x\n", 2, "not an integer"},
        {"empty where NOT NULL", "999999999,\n", 2, "no empty value"},
        // Only the engine knows this one: the rows before it were written.
        {"duplicate key", "-1,7\n", 0, ""},
    };
    QByteArray body = "id,amount\n";
    const int rows = ManyRows();
    for (int i = 1; i < rows; ++i)
        body += QByteArray::number(i) + ',' + QByteArray::number(i % 1000) + '\n';
    for (const TRefusal& r : refusals) {
        const QString path = WriteFile(QStringLiteral("bad.csv"), body + r.BadRecord);
        try {
            Import(Options(path, QStringLiteral("kept"), false));
            ADD_FAILURE() << r.Name << ": imported";
        } catch (const EImportError& e) {
            // A driver that sends rows in batches knows only the batch.
            const QString range = QStringLiteral("up to line %1:").arg(rows + 1);
            if (!e.Message().contains(range)) {
                EXPECT_EQ(e.Line(), rows + 1) << r.Name << ": " << e.Message().toStdString();
            }
            EXPECT_EQ(e.Column(), r.Column) << r.Name;
            EXPECT_TRUE(e.Message().contains(QLatin1String(r.Reason))) << e.Message().toStdString();
        }
        EXPECT_EQ(Rows(QStringLiteral("SELECT id, amount FROM kept")), QStringList{"-1|5"})
            << r.Name;
    }
}

TEST_P(ImporterTest, CancelRollsBack) {
    Exec(QStringLiteral("CREATE TABLE stopped (id INTEGER, name VARCHAR(10))"));
    QByteArray body = "id,name\n";
    const int rows = ManyRows();
    for (int i = 0; i < rows; ++i)
        body += QByteArray::number(i) + ",n" + QByteArray::number(i % 97) + '\n';
    const QString path = WriteFile(QStringLiteral("stop.csv"), body);
    EXPECT_THROW(Import(Options(path, QStringLiteral("stopped"), false),
                        [&](TImporter& importer) {
                            // Stop once the load wrote some rows.
                            importer.SetProgressCallback([&] {
                                if (importer.Pass() == TImporter::TPass::Load)
                                    importer.Stop();
                            });
                        }),
                 EImportCancelled);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM stopped")), QStringList{"0"});
}

TEST_P(ImporterTest, AFailedCreateImportLeavesNoTable) {
    const QString path = WriteFile(QStringLiteral("late.csv"), "id\n1\n2\n1\n");
    TImportOptions o = Options(path, QStringLiteral("fresh"), true);
    o.CreateSql = QStringLiteral("CREATE TABLE fresh (id INTEGER PRIMARY KEY)");
    EXPECT_THROW(Import(o), Exception);
    EXPECT_THROW(Rows(QStringLiteral("SELECT * FROM fresh")), Exception);
    // A table that is there already is never taken for a new one.
    Exec(QStringLiteral("CREATE TABLE fresh (id INTEGER)"));
    EXPECT_THROW(Import(Options(path, QStringLiteral("fresh"), true)), Exception);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM fresh")), QStringList{"0"});
}

TEST_P(ImporterTest, NamesFromTheFileAreQuotedNeverPastedIntoSql) {
    const QString path = WriteFile(QStringLiteral("names.csv"),
                                   "\"a\"\"; DROP TABLE victim; --\",Select,select,\n1,2,3,4\n");
    Exec(QStringLiteral("CREATE TABLE victim (id INTEGER)"));
    const QString name = QStringLiteral("\"odd \"\"name\"\"\"");
    EXPECT_EQ(Import(Options(path, name, true)), 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM victim")), QStringList{"0"});
    QString table;
    {
        TDBConnection::TUse use(*connection_);
        table = TImporter::QuotedTable(*connection_->Provider(), name);
    }
    EXPECT_EQ(Rows(QStringLiteral("SELECT * FROM %1").arg(table)), QStringList{"1|2|3|4"});
}

INSTANTIATE_TEST_SUITE_P(Engines, ImporterTest,
                         ::testing::Values(EngineCase{"SQLite", Engine::SQLite},
                                           EngineCase{"PostgreSQL", Engine::PostgreSQL},
                                           EngineCase{"OdbcSQLite", Engine::OdbcSQLite},
                                           EngineCase{"OdbcPostgreSQL", Engine::OdbcPostgreSQL},
                                           EngineCase{"OdbcMariaDB", Engine::OdbcMariaDB}),
                         CaseName);
