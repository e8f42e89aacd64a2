// console_bench: how responsive a console stays while its statements run.
//
//   console_bench [ROWS]            SQLite, in a temporary folder
//   TESSALY_TEST_PG_HOST=... console_bench   also PostgreSQL's pg_sleep
//
// Prints, for a statement of ROWS rows (default 1,000,000), the longest gap
// between two turns of the GUI thread's event loop while the rows are
// fetched on the worker and while the grid takes them over, and for a
// statement that would run for minutes, the time from Cancel to idle.
//
//   console_bench --out-of-memory [budget]   one trial for out-of-memory-trials.sh
//
// Runs, in a console, a statement of 20,000,000 rows of 200 bytes under the
// address-space limit the script sets. With no budget to pause it, exits 0
// when the statement ended with the message; with "budget", the default
// budget, when the fetch paused with the bar (then it is cancelled). Either
// way the typed text must stay and the connection still answer; other exit
// codes give the reason.
//
//   console_bench --first-rows [ROWS]   PostgreSQL (TESSALY_TEST_PG_*)
//
// Makes a table of ROWS rows (default 10,000,000; kept for the next run) and
// prints for `select *` of it in a console: the time from Exec to the first
// rows painted, the longest event-loop gap during the whole fetch, and the
// bytes held per row, next to the same for the rows fetched whole by a run
// that hands them over only at its end.
#include "BenchSupport.h"

#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace tessaly;
using namespace tessaly::bench;

namespace {

// Shows the console and lets it settle: on a real display the window
// manager maps and sizes the window a while after show(), and the first
// expose and layout are not what is measured.
void ShowSettled(TFMSQLConsole& console) {
    console.resize(1200, 800);
    console.show();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000 &&
           !(console.windowHandle() && console.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (clock.elapsed() < 300 || !console.isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void WaitIdle(TFMSQLConsole& console) {
    while (console.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double CancelToIdleMs(TFMSQLConsole& console, const QString& sql) {
    console.FRSQLMemo->GetLines()->SetText(sql);
    console.acExecSQL->trigger();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer clock;
    clock.start();
    console.acCancel->trigger();
    WaitIdle(console);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Notes the first paint of a grid that shows rows.
class FirstPaint : public QObject {
public:
    FirstPaint(TDBGrid* grid, const QElapsedTimer& clock) : grid_(grid), clock_(clock) {
        grid->viewport()->installEventFilter(this);
    }
    double Ms() const { return ms_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && ms_ < 0 && grid_->GridModel()->rowCount() > 0)
            ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        return QObject::eventFilter(watched, event);
    }

private:
    TDBGrid* grid_;
    const QElapsedTimer& clock_;
    double ms_ = -1;
};

int FirstRows(qint64 rows) {
    TDBConnection pg;
    pg.SetConnectionString(PgConnectionString());
    pg.Open();
    const QString table = QStringLiteral("bench_rows_%1").arg(rows);
    {
        TDBQuery q;
        q.SetConnection(&pg);
        q.SetSQL(
            QStringLiteral("select count(*) from pg_tables where tablename = '%1'").arg(table));
        q.Open();
        if (q.Fields(0)->AsLargeInt() == 0) {
            TDBQuery make;
            make.SetConnection(&pg);
            make.SetParamCheck(false);
            make.SetSQL(QStringLiteral("create table %1 as select g as id, 'name ' || g as name, "
                                       "(g * 0.5)::numeric(12,2) as price, date '2024-01-01' + "
                                       "(g % 365) as day, g % 7 = 0 as flag from "
                                       "generate_series(1, %2) g")
                            .arg(table)
                            .arg(rows));
            make.ExecSQL();
        }
    }
    const QString sql = QStringLiteral("select * from %1").arg(table);
    {
        TFMSQLConsole console(nullptr, &pg, QStringLiteral("bench"));
        ShowSettled(console);
        console.FRSQLMemo->GetLines()->SetText(sql);
        const qint64 before = ResidentBytes();
        QElapsedTimer clock;
        clock.start();
        FirstPaint paint(console.FRResult->DBGResult, clock);
        GapMeter gaps;
        console.acExecSQL->trigger();
        int pauses = 0;
        while (console.Running()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (console.FRResult->FetchPausedShown()) {
                ++pauses;
                console.FRResult->BtnFetchAll->click();
            }
        }
        QCoreApplication::processEvents();
        const qint64 held = console.ADOQMain->RecordCount();
        const double used = static_cast<double>(console.ADOQMain->Storage().MemoryUsed());
        std::printf(
            "postgresql select * of %lld rows, shown while they arrive: first rows "
            "painted %.0f ms after Exec, all in %.0f ms, longest event-loop gap %.1f ms (ending "
            "%.0f ms after Exec), %lld rows, %.1f bytes held a row, %.1f bytes resident a row, "
            "%d pauses\n",
            static_cast<long long>(rows), paint.Ms(), static_cast<double>(clock.elapsed()),
            gaps.LongestMs(), gaps.LongestAtMs(), static_cast<long long>(held),
            used / static_cast<double>(held),
            static_cast<double>(ResidentBytes() - before) / static_cast<double>(held), pauses);
        console.ADOQMain->Close();
    }
    {
        TStatementRunner runner;
        const qint64 before = ResidentBytes();
        QElapsedTimer clock;
        clock.start();
        runner.Start(&pg, sql, {});
        while (runner.Running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const TScriptOutcome outcome = runner.TakeOutcome();
        const qint64 held = outcome.Rows.RowCount();
        std::printf("postgresql select * of %lld rows, handed over at the end: all in %.0f ms, "
                    "%.1f bytes held a row, %.1f bytes resident a row\n",
                    static_cast<long long>(rows), static_cast<double>(clock.elapsed()),
                    static_cast<double>(outcome.Rows.MemoryUsed()) / static_cast<double>(held),
                    static_cast<double>(ResidentBytes() - before) / static_cast<double>(held));
    }
    return 0;
}

int OutOfMemoryTrial(bool withBudget) {
    AppGridSettings->FetchMemoryBudget = withBudget ? QString() : QStringLiteral("1000000M");
    QTemporaryDir dir;
    TDBConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;Data Source=") +
                                   dir.filePath(QStringLiteral("oom.db")));
    TFMSQLConsole console(nullptr, &connection, QStringLiteral("SQL Console - [oom]"));
    console.show();
    const auto run = [&console](const QString& sql) {
        console.FRSQLMemo->GetLines()->SetText(sql);
        console.acExecSQL->trigger();
        while (console.Running() && !console.FRResult->FetchPausedShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    const QString typed =
        QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r where i < "
                       "20000000) select i, printf('%.200c', 'x') from r");
    QElapsedTimer clock;
    clock.start();
    run(typed);
    const double seconds = static_cast<double>(clock.elapsed()) / 1000;
    if (withBudget) {
        if (!console.FRResult->FetchPausedShown()) {
            std::printf("no pause: %s\n", qPrintable(console.MErrorLog->toPlainText()));
            return 2;
        }
        std::printf("%s (%.1f s)\n", qPrintable(console.FRResult->LFetchPaused->text()), seconds);
        console.acCancel->trigger();
        WaitIdle(console);
    } else {
        const QString pane = console.MErrorLog->toPlainText();
        std::printf("%s (%.1f s)\n", qPrintable(pane), seconds);
        if (!pane.startsWith(QStringLiteral("Not enough memory to hold the result: ")))
            return 2;
    }
    if (console.FRSQLMemo->GetLines()->Text() != typed + QStringLiteral("\r\n")) {
        std::printf("the editor lost its text\n");
        return 3;
    }
    run(QStringLiteral("select 42"));
    if (!console.ADOQMain->Active() ||
        console.ADOQMain->Fields(0)->AsString() != QStringLiteral("42")) {
        std::printf("connection unusable: %s\n", qPrintable(console.MErrorLog->toPlainText()));
        return 4;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--out-of-memory") {
        CreateAppSettings();
        const int code = OutOfMemoryTrial(argc > 2 && QByteArray(argv[2]) == "budget");
        FreeAppSettings();
        return code;
    }
    if (argc > 1 && QByteArray(argv[1]) == "--first-rows") {
        CreateAppSettings();
        const int code = FirstRows(argc > 2 ? QByteArray(argv[2]).toLongLong() : 10000000);
        FreeAppSettings();
        return code;
    }
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    QTemporaryDir dir;
    CreateAppSettings();

    TDBConnection sqlite;
    sqlite.SetConnectionString(QStringLiteral("Provider=SQLite;Create=true;Data Source=") +
                               dir.filePath(QStringLiteral("bench.db")));
    sqlite.Open();
    {
        TFMSQLConsole console(nullptr, &sqlite, QStringLiteral("bench"));
        ShowSettled(console);

        console.FRSQLMemo->GetLines()->SetText(
            QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                           "limit %1) select x as id, 'name ' || x as name, x * 0.5 as price, "
                           "date('2024-01-01', '+' || (x % 365) || ' days') as day from c")
                .arg(rows));
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        console.acExecSQL->trigger();
        WaitIdle(console);
        QCoreApplication::processEvents();
        std::printf("sqlite %lld rows: run and show %.0f ms, longest event-loop gap %.1f ms, "
                    "grid rows %lld\n",
                    static_cast<long long>(rows), static_cast<double>(clock.elapsed()),
                    gaps.LongestMs(), static_cast<long long>(console.ADOQMain->RecordCount()));

        const QString endless = QStringLiteral(
            "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) "
            "from c");
        for (int i = 0; i < 3; ++i)
            std::printf("sqlite cancel to idle: %.1f ms\n", CancelToIdleMs(console, endless));
    }

    if (!PgConnectionString().isEmpty()) {
        TDBConnection pg;
        pg.SetConnectionString(PgConnectionString());
        pg.Open();
        TFMSQLConsole console(nullptr, &pg, QStringLiteral("bench"));
        ShowSettled(console);
        console.FRSQLMemo->GetLines()->SetText(
            QStringLiteral("select g as id, 'name ' || g as name, g * 0.5 as price from "
                           "generate_series(1, %1) g")
                .arg(rows));
        QElapsedTimer clock;
        clock.start();
        GapMeter gaps;
        console.acExecSQL->trigger();
        WaitIdle(console);
        QCoreApplication::processEvents();
        std::printf("postgresql %lld rows: run and show %.0f ms, longest event-loop gap %.1f ms\n",
                    static_cast<long long>(rows), static_cast<double>(clock.elapsed()),
                    gaps.LongestMs());
        for (int i = 0; i < 3; ++i)
            std::printf("postgresql pg_sleep cancel to idle: %.1f ms\n",
                        CancelToIdleMs(console, QStringLiteral("select pg_sleep(60)")));
    }
    FreeAppSettings();
    return 0;
}
