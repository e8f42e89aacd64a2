// Completion of table and column names in the console's editor, from the
// catalog, on real engines, typed with real keys.
#include "catalog/Catalog.h"
#include "console/ObjectsPane.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "platform/data/DBConnection.h"
#include "platform/editor/CompletionProposal.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/TestConnections.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace tessaly;

namespace {

class MessageSink : public QWidget {};

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(5);
    return done();
}

const test::TTestConnection& Connection(const char* label) {
    for (const test::TTestConnection& c : test::TestConnections())
        if (qstrcmp(c.Label, label) == 0)
            return c;
    throw std::logic_error(label);
}

class ColumnCompletionTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const test::TTestConnection& c = Connection(GetParam());
        if (const QString missing = test::MissingFor(c); !missing.isEmpty())
            SKIP_OR_FAIL_IN_CI(missing.toStdString());
        engine_ = c.Engine;
        RegisterPrivateMessages();
        CreateAppSettings();
        SetApplicationMainForm(&sink_);
        ASSERT_TRUE(dir_.isValid());
        scratch_ = std::make_unique<test::TScratchDatabase>(c, dir_.path());
        connection_.SetConnectionString(scratch_->ConnectionString());
        connection_.Open();
        for (const char* sql :
             {"CREATE TABLE orders(id int, region varchar(20), \"Total\" int)",
              "CREATE TABLE \"Order Details\"(\"Order Id\" int, qty int, \"select\" int)",
              "INSERT INTO \"Order Details\" VALUES (1, 2, 3)"})
            test::RunSql(connection_, Quoted(sql));
        console_ = std::make_unique<TFMSQLConsole>(nullptr, &connection_, QStringLiteral("C"));
        console_->show();
        QApplication::setActiveWindow(console_.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(console_.get()));
        Editor()->setFocus();
    }

    void TearDown() override {
        console_.reset();
        QCoreApplication::processEvents();
        connection_.Close();
        scratch_.reset();
        SetApplicationMainForm(nullptr);
        FreeAppSettings();
    }

    bool MariaDb() const { return engine_ == test::TEngine::MariaDB; }
    bool Postgres() const { return engine_ == test::TEngine::PostgreSQL; }
    // `sql` with the engine's identifier quote in place of '"'.
    QString Quoted(const char* sql) const {
        QString s = QString::fromUtf8(sql);
        return MariaDb() ? s.replace(u'"', u'`') : s;
    }

    TTextEditor* Editor() const { return console_->FRSQLMemo->SynESQL; }
    TCompletionProposal* List() const { return console_->FRSQLMemo->SynCPTableFields; }

    // Puts `marked` in the editor with the caret where its '|' is.
    void Start(const QString& marked) {
        QString text = marked;
        const qsizetype caret = text.indexOf(u'|');
        text.remove(caret, 1);
        console_->FRSQLMemo->GetLines()->SetText(text);
        Editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                                static_cast<unsigned long>(text.left(caret).toUtf8().size()));
    }
    void Type(const QString& keys) { QTest::keyClicks(Editor(), keys); }
    void CtrlSpace() { QTest::keyClick(Editor(), Qt::Key_Space, Qt::ControlModifier); }
    bool Offered() {
        return WaitFor([&] { return List()->IsOpen() && !List()->IsWaiting(); });
    }
    QString RunAndReportError() {
        QTest::keyClick(Editor(), Qt::Key_E, Qt::ControlModifier);
        EXPECT_TRUE(WaitFor([&] { return !console_->Running(); }));
        return console_->MErrorLog->toPlainText();
    }

    test::ConfigHomeGuard home_;
    QTemporaryDir dir_;
    test::TEngine engine_ = test::TEngine::SQLite;
    std::unique_ptr<test::TScratchDatabase> scratch_;
    TDBConnection connection_;
    MessageSink sink_;
    std::unique_ptr<TFMSQLConsole> console_;
};

TEST_P(ColumnCompletionTest, AfterAnAliasAndAFullStopTheListOffersThatTablesColumns) {
    Start(Quoted("select | from \"Order Details\" as d"));
    Type(QStringLiteral("d."));
    EXPECT_TRUE(List()->IsTimerActive());
    ASSERT_TRUE(Offered());
    EXPECT_EQ(List()->ShownItems(), (QStringList{"Order Id", "qty", "select"}));
    QTest::keyClick(Editor(), Qt::Key_Return);
    Type(QStringLiteral(", d.se"));
    CtrlSpace();
    ASSERT_TRUE(Offered());
    EXPECT_EQ(List()->ShownItems(), QStringList{"select"});
    QTest::keyClick(Editor(), Qt::Key_Tab);
    EXPECT_EQ(Editor()->text(),
              Quoted("select d.\"Order Id\", d.\"select\" from \"Order Details\" as d"));
    // The engine reads the names back.
    EXPECT_EQ(RunAndReportError(), QString());
    EXPECT_EQ(console_->PCMain->currentIndex(), 1);
}

TEST_P(ColumnCompletionTest, TablesAndAliasesOfJoinsAndSchemasAreFound) {
    const QString schema = Postgres()  ? QStringLiteral("public")
                           : MariaDb() ? QString()
                                       : QStringLiteral("main");
    const struct {
        QString marked;
        QStringList offered;
    } rows[] = {
        // Elsewhere the columns of every table of the statement come first.
        {Quoted("select | from orders o join \"Order Details\" d on d.qty = o.id"),
         {"id", "region", "Total", "Order Id", "qty", "select"}},
        {QStringLiteral("select o.| from orders o"), {"id", "region", "Total"}},
        {Quoted("select x.| from orders o join \"Order Details\" x on 1=1"),
         {"Order Id", "qty", "select"}},
        {QStringLiteral("select orders.| from orders"), {"id", "region", "Total"}},
        {QStringLiteral("select ORDERS.| from ORDERS"), {"id", "region", "Total"}},
        {schema.isEmpty() ? QString() : QStringLiteral("select t.| from %1.orders t").arg(schema),
         {"id", "region", "Total"}},
    };
    for (const auto& r : rows) {
        if (r.marked.isEmpty())
            continue;
        Start(r.marked);
        CtrlSpace();
        ASSERT_TRUE(Offered()) << r.marked.toStdString();
        EXPECT_EQ(List()->ShownItems().mid(0, r.offered.size()), r.offered)
            << r.marked.toStdString();
        QTest::keyClick(Editor(), Qt::Key_Escape);
    }
    // Inside a literal nothing opens, not even after the columns are read.
    Start(QStringLiteral("select * from orders o where region = 'o.|'"));
    CtrlSpace();
    QTest::qWait(100);
    EXPECT_FALSE(List()->IsOpen());
}

TEST_P(ColumnCompletionTest, CtrlSpaceOffersTheStatementsColumnsThenTheTables) {
    Start(QStringLiteral("select | from orders"));
    CtrlSpace();
    ASSERT_TRUE(Offered());
    const QStringList shown = List()->ShownItems();
    ASSERT_GE(shown.size(), 5);
    EXPECT_EQ(shown.mid(0, 3), (QStringList{"id", "region", "Total"}));
    EXPECT_TRUE(shown.contains(QStringLiteral("Order Details")));
    EXPECT_TRUE(shown.contains(QStringLiteral("orders")));
    Type(QStringLiteral("to"));
    EXPECT_EQ(List()->ShownItems(), QStringList{"Total"});
    QTest::keyClick(Editor(), Qt::Key_Return);
    // PostgreSQL folds a bare name to lower case: a capital needs quotes.
    EXPECT_EQ(Editor()->text(), Postgres() ? QStringLiteral("select \"Total\" from orders")
                                           : QStringLiteral("select Total from orders"));
    EXPECT_EQ(RunAndReportError(), QString());

    Start(QStringLiteral("select * from |"));
    CtrlSpace();
    ASSERT_TRUE(Offered());
    Type(QStringLiteral("Ord"));
    EXPECT_EQ(List()->ShownItems(), (QStringList{"Order Details", "orders"}));
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(Editor()->text(), Quoted("select * from \"Order Details\""));
    EXPECT_EQ(RunAndReportError(), QString());
}

TEST_P(ColumnCompletionTest, WhileTheConnectionIsBusyTheListSaysItIsReading) {
    // A job ahead of the catalog's read on the connection's worker, as a
    // long statement would be.
    std::mutex lock;
    std::condition_variable released;
    bool go = false;
    connection_.Post([&] {
        std::unique_lock hold(lock);
        released.wait(hold, [&] { return go; });
    });
    Start(QStringLiteral("select o.| from orders o"));
    CtrlSpace();
    EXPECT_TRUE(List()->IsOpen());
    EXPECT_TRUE(List()->IsWaiting());
    EXPECT_EQ(List()->ShownItems(), QStringList{"Reading ..."});
    // Typing goes on meanwhile, and narrows what comes.
    Type(QStringLiteral("re"));
    EXPECT_EQ(Editor()->text(), QStringLiteral("select o.re from orders o"));
    {
        std::lock_guard hold(lock);
        go = true;
    }
    released.notify_all();
    ASSERT_TRUE(Offered());
    EXPECT_EQ(List()->ShownItems(), QStringList{"region"});
    QTest::keyClick(Editor(), Qt::Key_Return);
    EXPECT_EQ(Editor()->text(), QStringLiteral("select o.region from orders o"));
    // Read once: the next opening needs no reading.
    Start(QStringLiteral("select o.| from orders o"));
    CtrlSpace();
    EXPECT_TRUE(List()->IsOpen());
    EXPECT_FALSE(List()->IsWaiting());
}

TEST_P(ColumnCompletionTest, AChangeOfTheTableRunInTheConsoleIsOfferedNextTime) {
    Start(QStringLiteral("select o.| from orders o"));
    CtrlSpace();
    ASSERT_TRUE(Offered());
    EXPECT_EQ(List()->ShownItems().size(), 3);
    QTest::keyClick(Editor(), Qt::Key_Escape);
    ASSERT_FALSE(console_->FRObjects->isVisible());
    console_->FRSQLMemo->GetLines()->SetText(
        QStringLiteral("alter table orders add column note varchar(10)"));
    EXPECT_TRUE(RunAndReportError().startsWith(QStringLiteral("Statement carried out")));
    Start(QStringLiteral("select o.| from orders o"));
    CtrlSpace();
    ASSERT_TRUE(Offered());
    EXPECT_EQ(List()->ShownItems(), (QStringList{"id", "region", "Total", "note"}));
}

// A session the server ends: on PostgreSQL, where another session can end it.
class ColumnCompletionLostTest : public ColumnCompletionTest {};

TEST_P(ColumnCompletionLostTest, WhenTheCatalogCannotBeReadTheNamesOfTheStartAreOffered) {
    const QString cs = scratch_->ConnectionString();
    const qsizetype at = cs.indexOf(QStringLiteral("Database=")) + 9;
    const QString database = cs.mid(at, cs.indexOf(u';', at) - at);
    TDBConnection admin;
    admin.SetConnectionString(test::PgAdminString());
    admin.Open();
    test::RunSql(admin, QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                       "where datname = '%1'")
                            .arg(database));
    Start(QStringLiteral("select o.| from orders o"));
    CtrlSpace();
    ASSERT_TRUE(Offered());
    const QStringList shown = List()->ShownItems();
    EXPECT_TRUE(shown.contains(QStringLiteral("region"))) << shown.join(u',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("qty"))) << shown.join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ColumnCompletionTest,
                         ::testing::Values("SQLite", "PostgreSQL", "PgOdbcUnicode", "MariaDbOdbc"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

INSTANTIATE_TEST_SUITE_P(Postgres, ColumnCompletionLostTest, ::testing::Values("PostgreSQL"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

// Engines whose databases are catalogs side by side (MariaDB): a bare name
// is a table of the database the connection works in, whatever other
// databases hold a table of that name.
class ColumnCompletionCatalogsTest : public ColumnCompletionTest {};

TEST_P(ColumnCompletionCatalogsTest, ABareNameIsATableOfTheCurrentDatabase) {
    const QString other =
        QStringLiteral("aaa_completion_%1").arg(QCoreApplication::applicationPid());
    test::RunSql(connection_, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(other));
    test::RunSql(connection_, QStringLiteral("CREATE DATABASE %1").arg(other));
    test::RunSql(connection_, QStringLiteral("CREATE TABLE %1.orders(other int)").arg(other));
    QStringList columns, tables;
    QString chosen;
    Start(QStringLiteral("select o.| from orders o"));
    CtrlSpace();
    if (Offered())
        columns = List()->ShownItems();
    QTest::keyClick(Editor(), Qt::Key_Escape);
    // The other database's table comes qualified.
    Start(QStringLiteral("select * from |"));
    CtrlSpace();
    if (Offered()) {
        Type(QStringLiteral("orders"));
        tables = List()->ShownItems();
        QTest::keyClick(Editor(), Qt::Key_Return);
        chosen = Editor()->text();
    }
    test::RunSql(connection_, QStringLiteral("DROP DATABASE %1").arg(other));
    EXPECT_EQ(columns, (QStringList{"id", "region", "Total"}));
    // Its own table and the other database's; tests running beside this one
    // may have databases of their own with an "orders" on the same server.
    EXPECT_GE(tables.count(QStringLiteral("orders")), 2) << tables.join(u',').toStdString();
    EXPECT_EQ(tables.count(QStringLiteral("orders")), tables.size())
        << tables.join(u',').toStdString();
    EXPECT_EQ(chosen, QStringLiteral("select * from %1.orders").arg(other));
}

INSTANTIATE_TEST_SUITE_P(MariaDb, ColumnCompletionCatalogsTest, ::testing::Values("MariaDbOdbc"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

} // namespace
