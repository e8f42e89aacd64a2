// Rows on screen while they arrive, the memory budget that pauses a fetch,
// and memory running out while the rows are held.
#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/MemoryBudget.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/TextEditor.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"
#include "support/DatabaseSupport.h"
#include "support/ModalHelper.h"
#include "support/TestConnections.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/resource.h>

using namespace tessaly;
using tessaly::test::TEngine;
using tessaly::test::TTestConnection;

namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

// Rows 1 to `rows` with a second column of 100 characters; on `slow`, every
// 2,000th row waits a while first, so that the blocks come one by one.
QString Numbers(TEngine engine, int rows, bool slow) {
    if (engine == TEngine::PostgreSQL)
        return QStringLiteral("select i, repeat('x', 100) as s%2 from generate_series(1, %1) i")
            .arg(rows)
            .arg(slow ? QStringLiteral(", case when i % 2000 = 0 then (select 'z' from "
                                       "pg_sleep(0.3 + i * 0)) end as w")
                      : QString());
    // SQLite has no sleep: a count over a million rows is the wait (made
    // to depend on the row, so that it is not worked out once for all).
    return QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r where "
                          "i < %1) select i, printf('%.100c', 'x') as s%2 from r")
        .arg(rows)
        .arg(slow ? QStringLiteral(", case when i % 2000 = 0 then (with recursive c(x) as "
                                   "(select 1 union all select x + 1 from c where x < 1000000 + "
                                   "i % 2) select count(*) from c) end as w")
                  : QString());
}

// The connections whose fetch paths differ: SQLite's steps, PostgreSQL's
// cursor, and an ODBC statement handle (PostgreSQL's driver: SQLite's
// driver does not take SQLCancel from another thread during a fetch).
std::vector<TTestConnection> FetchConnections() {
    std::vector<TTestConnection> out;
    for (const TTestConnection& c : test::TestConnections())
        if (QByteArray(c.Label) == "SQLite" || QByteArray(c.Label) == "PostgreSQL" ||
            QByteArray(c.Label) == "PgOdbcUnicode")
            out.push_back(c);
    return out;
}

class FetchTest : public ::testing::TestWithParam<TTestConnection> {
protected:
    void SetUp() override {
        const QString missing = test::MissingFor(GetParam());
        if (!missing.isEmpty())
            SKIP_OR_FAIL_IN_CI(missing.toStdString());
        RegisterPrivateMessages();
        CreateAppSettings();
        database_ = std::make_unique<test::TScratchDatabase>(GetParam(), dir_.path());
        // PostgreSQL's ODBC driver reads a whole result before it hands out
        // a row unless told to fetch through a cursor.
        connection.SetConnectionString(
            database_->ConnectionString() +
            (GetParam().Engine == TEngine::PostgreSQL && !GetParam().OdbcDriver.isEmpty()
                 ? QStringLiteral(";UseDeclareFetch=1;Fetch=2000")
                 : QString()));
        connection.Open();
        console = new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [T]"));
        console->resize(900, 600);
        console->show();
        QApplication::setActiveWindow(console);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        delete console.data();
        QCoreApplication::processEvents();
        connection.Close();
        database_.reset();
        FreeAppSettings();
    }

    TEngine Engine() const { return GetParam().Engine; }
    void Exec(const QString& sql) {
        console->FRSQLMemo->GetLines()->SetText(sql);
        QApplication::setActiveWindow(console);
        QTest::keyClick(console->FRSQLMemo->SynESQL, Qt::Key_E, Qt::ControlModifier);
    }
    bool WaitIdle(int ms = 60000) {
        return WaitFor([this] { return !console || !console->Running(); }, ms);
    }
    QString Pane() const { return console->MErrorLog->toPlainText(); }
    TDBQuery& Rows() const { return *console->ADOQMain; }
    TFRResult& Result() const { return *console->FRResult; }
    // Each row holds its number in the first column, 1 to RecordCount.
    void ExpectRowsInOrder() const {
        const TResultStorage& s = Rows().Storage();
        for (qint64 r = 0; r < s.RowCount(); ++r)
            if (s.Int(r, 0) != r + 1) {
                ADD_FAILURE() << "row " << r << " holds " << s.Int(r, 0);
                return;
            }
    }

    QTemporaryDir dir_;
    std::unique_ptr<test::TScratchDatabase> database_;
    TDBConnection connection;
    QPointer<TFMSQLConsole> console;
};

TEST_P(FetchTest, RowsShowAndCanBeWorkedWithWhileTheyArriveAndCancelKeepsThem) {
    Exec(Numbers(Engine(), 200000, true));
    ASSERT_TRUE(WaitFor([this] { return Rows().RecordCount() > 0; })) << Pane().toStdString();
    ASSERT_TRUE(console->Running()) << "the first rows show before the fetch ends";
    EXPECT_TRUE(Rows().Fetching());
    EXPECT_EQ(console->PCMain->currentWidget(), console->TSResult);
    // More rows come, and Records Fetched follows them.
    const qint64 first = Rows().RecordCount();
    ASSERT_TRUE(WaitFor([&] { return Rows().RecordCount() > first; }));
    EXPECT_TRUE(console->Running());
    TDBGrid* grid = Result().DBGResult;
    EXPECT_EQ(grid->GridModel()->rowCount(), Rows().RecordCount());
    EXPECT_EQ(Result().StatusPanelText(1), QString::number(Rows().RecordCount()));
    // A cell can be made current and read meanwhile.
    grid->SetCurrentCell(1500, 0);
    EXPECT_EQ(Rows().RecNo(), 1501);
    EXPECT_EQ(Rows().Fields(0)->AsString(), QStringLiteral("1501"));
    EXPECT_EQ(grid->GridModel()->CellText(1500, 1), QString(100, u'x'));
    // Ordering needs every row: a title click says so and orders nothing.
    test::ModalWatcher watcher([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->accept();
    });
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                             header->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return watcher.ModalSeen(); }, 5000));
    EXPECT_TRUE(watcher.SeenText().startsWith(QStringLiteral("Ordering needs every row")))
        << watcher.SeenText().toStdString();
    EXPECT_FALSE(grid->GridModel()->HasRowOrder());

    console->acCancel->trigger();
    ASSERT_TRUE(WaitIdle(10000));
    const qint64 kept = Rows().RecordCount();
    ASSERT_GT(kept, 0);
    EXPECT_LT(kept, 200000);
    EXPECT_TRUE(Rows().Active());
    EXPECT_FALSE(Rows().Fetching());
    EXPECT_EQ(Pane(), QStringLiteral("Cancelled after %1 rows; the rows shown are the first %1")
                          .arg(QLocale().toString(kept)));
    EXPECT_EQ(Result().StatusPanelText(1), QString::number(kept));
    ExpectRowsInOrder();

    // The connection goes on at once.
    Exec(QStringLiteral("select 42"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Rows().Active()) << Pane().toStdString();
    EXPECT_EQ(Rows().Fields(0)->AsString(), QStringLiteral("42"));
    EXPECT_EQ(Pane(), QString());
}

TEST_P(FetchTest, ABudgetPausesTheFetchAndFetchAllTakesItToTheEnd) {
    AppGridSettings->FetchMemoryBudget = QStringLiteral("256k");
    Exec(Numbers(Engine(), 30000, false));
    ASSERT_TRUE(WaitFor([this] { return Result().FetchPausedShown(); })) << Pane().toStdString();
    EXPECT_TRUE(console->Running()) << "the statement stays open";
    const qint64 held = Rows().RecordCount();
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 30000);
    EXPECT_LE(console->Runner()->BytesHandedOver(), std::size_t{256} << 10);
    EXPECT_TRUE(Result().LFetchPaused->text().contains(
        QStringLiteral("%1 rows held in").arg(QLocale().toString(held))))
        << Result().LFetchPaused->text().toStdString();
    EXPECT_TRUE(Result().LFetchPaused->text().contains(QStringLiteral("256 KB")))
        << Result().LFetchPaused->text().toStdString();
    EXPECT_TRUE(Result().BtnExportAllRows->isVisible());
    QTest::qWait(400);
    EXPECT_EQ(Rows().RecordCount(), held) << "nothing more is fetched while paused";

    QTest::mouseClick(Result().BtnFetchAll, Qt::LeftButton);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Result().FetchPausedShown());
    EXPECT_EQ(Pane(), QString());
    ASSERT_EQ(Rows().RecordCount(), 30000);
    EXPECT_FALSE(Rows().Fetching());
    ExpectRowsInOrder();
    EXPECT_EQ(Rows().Storage().Text(29999, 1), QString(100, u'x'));
}

// "Fetch all" goes on up to what the system has available, then only after a
// warning; and at once with the warning where the system does not say.
TEST_P(FetchTest, FetchAllWarnsBeforeGoingPastTheMemoryTheSystemHas) {
    const QString meminfo = dir_.filePath(QStringLiteral("meminfo"));
    const auto systemHas = [&](const QByteArray& text) {
        QFile file(meminfo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    systemHas("MemTotal: 8000000 kB\nMemAvailable: 256 kB\n");
    // No control group limits: a folder with nothing in it.
    TMemoryBudget::SetSystemPaths(meminfo, dir_.filePath(QStringLiteral("nocgroups")));
    const auto restore = qScopeGuard([] { TMemoryBudget::SetSystemPaths({}, {}); });
    AppGridSettings->FetchMemoryBudget = QStringLiteral("256k");
    const auto press = [this](const QString& button) {
        auto watcher = std::make_unique<test::ModalWatcher>(
            [button](QWidget* box) { test::PressMessageBoxButton(box, button); });
        QTest::mouseClick(Result().BtnFetchAll, Qt::LeftButton);
        return watcher;
    };

    Exec(Numbers(Engine(), 30000, false));
    ASSERT_TRUE(WaitFor([this] { return Result().FetchPausedShown(); })) << Pane().toStdString();
    const qint64 atBudget = Rows().RecordCount();
    {
        const auto noWarning = press(QStringLiteral("Cancel"));
        ASSERT_TRUE(WaitFor([&] { return Result().FetchPausedShown() || !console->Running(); }));
        EXPECT_FALSE(noWarning->ModalSeen()) << "the system still has memory";
    }
    ASSERT_TRUE(Result().FetchPausedShown()) << Pane().toStdString();
    EXPECT_GT(Rows().RecordCount(), atBudget);
    EXPECT_TRUE(Result().LFetchPaused->text().contains(
        QStringLiteral("past the memory the system has available")))
        << Result().LFetchPaused->text().toStdString();

    const qint64 atSystemLimit = Rows().RecordCount();
    {
        const auto warning = press(QStringLiteral("Cancel"));
        ASSERT_TRUE(WaitFor([&] { return warning->ModalSeen(); }));
        EXPECT_TRUE(warning->SeenText().startsWith(
            QStringLiteral("Holding more rows may exceed the memory the system has available "
                           "(256 KB now).")))
            << warning->SeenText().toStdString();
    }
    QTest::qWait(200);
    EXPECT_TRUE(Result().FetchPausedShown()) << "cancelled: still paused";
    EXPECT_EQ(Rows().RecordCount(), atSystemLimit);
    {
        const auto warning = press(QStringLiteral("Fetch all"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(warning->ModalSeen());
    }
    EXPECT_EQ(Rows().RecordCount(), 30000);
    EXPECT_EQ(Pane(), QString());
    ExpectRowsInOrder();

    // A system that does not say what it has: the warning comes at once.
    QFile::remove(meminfo);
    Exec(Numbers(Engine(), 30000, false));
    ASSERT_TRUE(WaitFor([this] { return Result().FetchPausedShown(); })) << Pane().toStdString();
    {
        const auto warning = press(QStringLiteral("Fetch all"));
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(warning->ModalSeen());
        EXPECT_TRUE(warning->SeenText().startsWith(
            QStringLiteral("Holding more rows may exceed the memory the system has available. ")))
            << warning->SeenText().toStdString();
    }
    EXPECT_EQ(Rows().RecordCount(), 30000);
}

TEST_P(FetchTest, AnotherStatementOrAnotherConsoleEndsAPausedFetch) {
    AppGridSettings->FetchMemoryBudget = QStringLiteral("256k");
    Exec(Numbers(Engine(), 30000, false));
    ASSERT_TRUE(WaitFor([this] { return Result().FetchPausedShown(); })) << Pane().toStdString();
    EXPECT_TRUE(console->acExecSQL->isEnabled()) << "another statement may run";
    Exec(QStringLiteral("select 'next'"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Rows().Active()) << Pane().toStdString();
    EXPECT_EQ(Rows().Fields(0)->AsString(), QStringLiteral("next"));

    // Work of another console waits behind a paused fetch only a moment.
    Exec(Numbers(Engine(), 30000, false));
    ASSERT_TRUE(WaitFor([this] { return Result().FetchPausedShown(); })) << Pane().toStdString();
    const qint64 held = Rows().RecordCount();
    TStatementRunner other;
    other.Start(&connection, QStringLiteral("select 7"), {});
    ASSERT_TRUE(WaitFor([&] { return !other.Running(); }, 5000));
    EXPECT_EQ(other.TakeOutcome().Rows.Text(0, 0), QStringLiteral("7"));
    ASSERT_TRUE(WaitIdle(5000));
    EXPECT_EQ(Rows().RecordCount(), held) << "the rows shown stay";
    EXPECT_TRUE(Pane().startsWith(QStringLiteral("The fetch was ended after")))
        << Pane().toStdString();

    // Cancel ends a paused fetch too, keeping its rows.
    Exec(Numbers(Engine(), 30000, false));
    ASSERT_TRUE(WaitFor([this] { return Result().FetchPausedShown(); }));
    console->acCancel->trigger();
    ASSERT_TRUE(WaitIdle(5000));
    EXPECT_TRUE(Pane().startsWith(QStringLiteral("Cancelled after"))) << Pane().toStdString();
    EXPECT_FALSE(Result().FetchPausedShown());
    EXPECT_GT(Rows().RecordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Connections, FetchTest, ::testing::ValuesIn(FetchConnections()),
                         [](const auto& p) { return std::string(p.param.Label); });

// In the child process of the test below: a console fetching rows that do
// not fit in the address space allowed, with no budget to stop it first.
[[noreturn]] void ConsoleRunsOutOfMemoryAndExit() {
    RegisterPrivateMessages();
    CreateAppSettings();
    AppGridSettings->FetchMemoryBudget = QStringLiteral("1000000M");
    QTemporaryDir dir;
    TDBConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") +
                                   dir.filePath(QStringLiteral("f.db")) +
                                   QStringLiteral(";Create=true"));
    auto* console = new TFMSQLConsole(nullptr, &connection, QStringLiteral("SQL Console - [T]"));
    console->show();
    auto run = [&](const QString& sql) {
        console->FRSQLMemo->GetLines()->SetText(sql);
        console->acExecSQL->trigger();
        return WaitFor([&] { return !console->Running(); }, 180000);
    };
    if (!run(QStringLiteral("select 1"))) {
        std::fprintf(stderr, "first run failed\n");
        std::_Exit(10);
    }
    const rlim_t limit =
        static_cast<rlim_t>(
            TMemoryBudget::ProcessStatusBytes(QStringLiteral("VmSize")).value_or(0)) +
        (rlim_t{768} << 20);
    rlimit current{};
    getrlimit(RLIMIT_AS, &current);
    const rlimit lowered{limit, current.rlim_max};
    setrlimit(RLIMIT_AS, &lowered);
    const QString typed =
        QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r where i < "
                       "20000000) select i, printf('%.200c', 'x') from r");
    if (!run(typed)) {
        std::fprintf(stderr, "the run never ended\n");
        std::_Exit(11);
    }
    const QString pane = console->MErrorLog->toPlainText();
    if (!pane.startsWith(QStringLiteral("Not enough memory to hold the result: ")) ||
        pane.endsWith(QStringLiteral(": 0 rows read"))) {
        std::fprintf(stderr, "pane: %s\n", qPrintable(pane));
        std::_Exit(12);
    }
    if (console->FRSQLMemo->GetLines()->Text() != typed + QStringLiteral("\r\n")) {
        std::fprintf(stderr, "the editor lost its text\n");
        std::_Exit(13);
    }
    if (!run(QStringLiteral("select 42")) || !console->ADOQMain->Active() ||
        console->ADOQMain->Fields(0)->AsString() != QStringLiteral("42")) {
        std::fprintf(stderr, "connection unusable: %s\n",
                     qPrintable(console->MErrorLog->toPlainText()));
        std::_Exit(14);
    }
    std::_Exit(0);
}

} // namespace

TEST(FetchMemory, RunningOutWhileRowsArriveEndsTheStatementWithAMessage) {
    if (test::UnderSanitizer())
        GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConsoleRunsOutOfMemoryAndExit(), ::testing::ExitedWithCode(0), "");
}
