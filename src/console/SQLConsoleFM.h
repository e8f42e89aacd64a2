#pragma once

#include "console/QueryPlan.h"
#include "platform/data/FieldType.h"
#include "platform/data/Parameters.h"
#include "platform/data/ScriptRun.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace tessaly {

class TActionUpdater;
class TConsoleFile;
class TDBConnection;
class TDBQuery;
class TFRPlan;
class TFRObjects;
class TFRResult;
class TFRSQLEdit;
class TStatementMark;
class TStatementRunner;
class TTransactionControls;
struct TScriptOutcome;

// A console on one connected database: the SQL editor, the result grid and
// the log of what was executed, newest first, with the message of the last
// failure in the red pane below. Placed in the main window as an MDI child;
// it announces itself with UM_CHILD_SHOWN and UM_CHILD_DESTROYED. Closing it
// destroys it. The connection belongs to the registered database, never to
// the console.
//
// Statements run on the connection's worker thread (TStatementRunner), so
// the window keeps painting and answering: while they run, Exec SQL is
// disabled, "Cancel" (and Esc) stops them, and the toolbar shows the time
// and the rows fetched so far. Closing the console cancels a run first.
class TFMSQLConsole : public QWidget {
    Q_OBJECT
public:
    // Gathers the table and field names first; a failure there throws, and
    // no window remains.
    TFMSQLConsole(QWidget* owner, TDBConnection* connection, const QString& caption);
    ~TFMSQLConsole() override;

    virtual void ClearConsole();

    QTabWidget* PCMain = nullptr;
    QPlainTextEdit* MErrorLog = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* TSSQL = nullptr;
    QWidget* TSResult = nullptr;
    QWidget* TSLog = nullptr;
    QToolBar* TBSQL = nullptr;
    QAction* acExecSQL = nullptr;
    QAction* acCancel = nullptr;
    QAction* acImport = nullptr;
    // Runs the statement under the caret, the one StatementMark shows.
    QAction* acExecStatement = nullptr;
    TStatementMark* StatementMark = nullptr;
    // The SQL file the editor's text is kept in, if any.
    TConsoleFile* File = nullptr;
    // The plan of the statement under the caret (or the selection) on the
    // "Plan" page; Explain Analyze carries it out in a transaction that is
    // rolled back. Enabled on PostgreSQL and SQLite only.
    QAction* acExplain = nullptr;
    QAction* acExplainAnalyze = nullptr;
    QWidget* TSPlan = nullptr;
    TFRPlan* FRPlan = nullptr;
    // The objects pane beside editor and result, shown and hidden by acObjects.
    TFRObjects* FRObjects = nullptr;
    QAction* acObjects = nullptr;
    QSplitter* SplitterObjects = nullptr;
    QLabel* LRunStatus = nullptr;
    TDBQuery* ADOQMain = nullptr;
    TFRResult* FRResult = nullptr;
    TFRSQLEdit* FRSQLMemo = nullptr;
    TFRSQLEdit* FRSQLLog = nullptr;

    TDBConnection* Connection() const { return FConnection; }
    TStatementRunner* Runner() const { return runner_; }
    TTransactionControls* Transaction() const { return transaction_; }
    // True while a statement of this console runs.
    bool Running() const;

    // "Export all rows…": every row of the statement whose rows the console
    // shows, carried out again with the values it ran with and written
    // straight into a file, none of them held.
    QAction* acExportAllRows = nullptr;
    // That statement and its values; empty before a statement gave rows.
    const QString& RowsStatement() const { return rowsSql_; }
    const TParameters& RowsParameters() const { return rowsParams_; }
    // Whether those rows are the first of a result whose fetch was ended at
    // the memory budget: the result is larger than the budget.
    bool RowsEndedAtBudget() const { return rowsEndedAtBudget_; }
    // The export itself (dialog, progress, writing) is installed by the
    // export module; without it the action fails with a clear message.
    using TExportAllRowsHandler = std::function<void(TFMSQLConsole&)>;
    static TExportAllRowsHandler& ExportAllRowsHandler();

public slots:
    void ExportAllRows();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Unsaved changes to a file are saved, dropped or keep the console open.
    // The last console of a connection with a transaction open asks first.
    void closeEvent(QCloseEvent* event) override;

private:
    void SetConnection(TDBConnection* connection);
    void PostMaximize();
    void FormShow();
    void FormDestroy();
    void acExecSQLExecute();
    void acExecStatementExecute();
    // Runs `text` with its parameters on the worker, as Exec SQL does.
    void RunSql(const QString& text);
    void SetRunning(bool running);
    void Explain(bool analyze);
    TPlanEngine PlanEngine() const;
    bool CanAnalyze() const;
    void ShowPlanOutcome(TScriptOutcome& outcome);
    // Puts what a run carried out on top of the log.
    void LogCarried(const TScriptOutcome& outcome);
    void acCancelExecute();
    // The selection of the SQL editor when there is one, else its whole text.
    QString TextToRun() const;
    void RunProgress(qint64 elapsedMs, qint64 rows);
    void RunFinished();
    // Starts `text` on the runner; the rows of one statement show while
    // they arrive when `streamRows`.
    void StartRun(const QString& text, const TParameters& params, bool streamRows,
                  TScriptOptions options = {});
    // Puts the rows that arrived into the grid, and shows or hides the bar
    // of a fetch paused at the memory budget.
    void TakeArrivedRows(bool all = false);
    void ShowFetchState();
    // "Fetch all" on the bar.
    void FetchAll();
    // What the pane says when a fetch whose rows are shown ends early.
    QString FetchEndedMessage(qint64 rows) const;
    QList<TFieldType> ColumnTypes() const;
    static QWidget* InstallObjectsPane(TFMSQLConsole* console, TDBConnection* connection,
                                       QWidget* content);
    // Runs `sql` through the runner as Exec SQL does, without the editor.
    void RunStatements(const QString& sql);
    void ShowOutcome(TScriptOutcome& outcome);
    // The message pane: red for errors, the normal text colour for reports.
    void ShowMessage(const QString& text, bool error);

    TDBConnection* FConnection = nullptr;
    bool shown_ = false;
    TStatementRunner* runner_ = nullptr;
    TTransactionControls* transaction_ = nullptr;
    // The last script that ran with its parameter values, one per marker, so
    // a script whose row set came from one of its statements offers the same
    // values again.
    QString scriptText_;
    TParameters scriptParams_;
    // The statement of the rows shown and the values it ran with.
    QString rowsSql_;
    TParameters rowsParams_;
    // The run going on is an Explain: its rows are a plan.
    bool planRun_ = false;
    bool planAnalyze_ = false;
    TPlanEngine planEngine_ = TPlanEngine::None;
    // A failed Explain Analyze left its transaction open; this run ends it.
    bool rollingBack_ = false;
    // The grid shows the rows of the run going on while they arrive.
    bool streamed_ = false;
    // "Fetch all" already raised the budget to what the system has
    // available: the next one warns first.
    bool atSystemLimit_ = false;
    // Holding the rows that arrived ran out of memory here; the rows read
    // until then.
    qint64 outOfMemoryAt_ = -1;
    bool pausedThisRun_ = false;
    bool rowsEndedAtBudget_ = false;
    // "Export all rows…" from the bar of a paused fetch: the fetch ends
    // first, then the export runs the statement again.
    bool exportWhenEnded_ = false;
    // What the last run was started with: a fetch ended while paused has no
    // outcome from the worker to say it.
    QString startedSql_;
    TParameters startedParams_;
    // When the grid last took rows that arrived, and the timer that has it
    // take the next ones.
    QElapsedTimer rowsShown_;
    QTimer* rowsTimer_ = nullptr;
    static constexpr qint64 kRowsShownIntervalMs = 200;
    static constexpr qint64 kRowsPerTurn = 50000;
    // Rows are left from the last turn: the next one takes them at once.
    bool continuing_ = false;
    // The run has finished and its last rows are still being taken in.
    bool finishPending_ = false;
    // The column types when the first rows came.
    QList<TFieldType> openedTypes_;
};

// The log header of one execution: the local date and time between two runs
// of equal signs, as a comment.
QString ConsoleLogHeader(const QDateTime& when);

// Opens a console for the main window: an MDI child of `owner`'s MDI area,
// captioned, shown. Answers the console.
TFMSQLConsole* OpenSQLConsole(QWidget* owner, TDBConnection* connection, const QString& caption);

} // namespace tessaly
