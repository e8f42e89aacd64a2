#include "console/SQLConsoleFM.h"

#include "catalog/Catalog.h"
#include "catalog/SchemaChange.h"
#include "console/ColumnCompletion.h"
#include "console/ConsoleFile.h"
#include "console/ObjectsPane.h"
#include "console/PlanFR.h"
#include "console/ResultFR.h"
#include "console/SQLEditFR.h"
#include "console/StatementMark.h"
#include "console/StatementRunner.h"
#include "console/TransactionControls.h"
#include "console/uSQLParams.h"
#include "import/ImportFM.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/MemoryBudget.h"
#include "platform/data/PgProvider.h"
#include "platform/data/Provider.h"
#include "platform/data/SqlMarkers.h"
#include "platform/data/TransactionWatch.h"
#include "platform/datalink/ConnectionWork.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/NameList.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/MessageDlg.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/PostedMessages.h"
#include "platform/vcl/WaitCursor.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace tessaly {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QIcon ExecIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 110, 0), 1));
    p.setBrush(QColor(40, 170, 40));
    const QPointF play[] = {{3.5, 2.5}, {13.5, 8}, {3.5, 13.5}};
    p.drawPolygon(play, 3);
    return QIcon(pixmap);
}

QIcon CancelIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(140, 0, 0), 1));
    p.setBrush(QColor(210, 40, 40));
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    return QIcon(pixmap);
}

// Errors are red. On a dark pane (the dark window colours) plain red reads
// poorly, so a lighter red takes its place there.
QColor ErrorTextColor(const QColor& paneBase) {
    return paneBase.lightnessF() < 0.35 ? QColor(0xFF, 0x70, 0x70) : QColor(Qt::red);
}

QString Seconds(qint64 ms) {
    return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

QWidget* Page(QWidget* content, QToolBar* toolBar = nullptr) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (toolBar)
        layout->addWidget(toolBar);
    layout->addWidget(content, 1);
    return page;
}

} // namespace

QString ConsoleLogHeader(const QDateTime& when) {
    return QStringLiteral("/* ====================== %1 ====================== */")
        .arg(when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

TFMSQLConsole::TFMSQLConsole(QWidget* owner, TDBConnection* connection, const QString& caption)
    : QWidget(owner) {
    setObjectName(QStringLiteral("FMSQLConsole"));
    resize(870, 640);

    ADOQMain = new TDBQuery(this);
    ADOQMain->SetName(QStringLiteral("ADOQMain"));

    FRSQLMemo = new TFRSQLEdit(this);
    FRSQLMemo->setObjectName(QStringLiteral("FRSQLMemo"));
    FRSQLLog = new TFRSQLEdit(this);
    FRSQLLog->setObjectName(QStringLiteral("FRSQLLog"));
    FRResult = new TFRResult(this);
    FRResult->setObjectName(QStringLiteral("FRResult"));

    acExecSQL = new QAction(ExecIcon(), QStringLiteral("Exec SQL ..."), this);
    acExecSQL->setObjectName(QStringLiteral("acExecSQL"));
    acExecSQL->setToolTip(QStringLiteral("Exec SQL ..."));
    acExecSQL->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    acExecSQL->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acExecSQL);
    connect(acExecSQL, &QAction::triggered, this, GuardedSlot([this] { acExecSQLExecute(); }));

    acCancel = new QAction(CancelIcon(), QStringLiteral("Cancel"), this);
    acCancel->setObjectName(QStringLiteral("acCancel"));
    acCancel->setToolTip(QStringLiteral("Cancel the running statement (Esc)"));
    acCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    acCancel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    acCancel->setEnabled(false);
    addAction(acCancel);
    connect(acCancel, &QAction::triggered, this, GuardedSlot([this] { acCancelExecute(); }));

    acImport = new QAction(QStringLiteral("Import ..."), this);
    acImport->setObjectName(QStringLiteral("acImport"));
    acImport->setToolTip(QStringLiteral("Import a CSV file into a table of this database"));
    addAction(acImport);
    connect(acImport, &QAction::triggered, this, GuardedSlot([this] {
                if (FConnection)
                    RunImportDialog(this, *FConnection, ImportCaption(windowTitle()));
            }));
    acExecStatement = new QAction(ExecIcon(), QStringLiteral("Exec Statement"), this);
    acExecStatement->setObjectName(QStringLiteral("acExecStatement"));
    acExecStatement->setToolTip(
        QStringLiteral("Exec the statement under the caret, marked beside its lines (Ctrl+Enter)"));
    acExecStatement->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    acExecStatement->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acExecStatement);
    connect(acExecStatement, &QAction::triggered, this,
            GuardedSlot([this] { acExecStatementExecute(); }));

    acExplain = new QAction(QStringLiteral("Explain"), this);
    acExplain->setObjectName(QStringLiteral("acExplain"));
    acExplain->setToolTip(QStringLiteral("Show the plan of the statement under the caret (F7)"));
    acExplain->setShortcut(QKeySequence(Qt::Key_F7));
    acExplain->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acExplain);
    connect(acExplain, &QAction::triggered, this, GuardedSlot([this] { Explain(false); }));
    acExplainAnalyze = new QAction(QStringLiteral("Explain Analyze"), this);
    acExplainAnalyze->setObjectName(QStringLiteral("acExplainAnalyze"));
    acExplainAnalyze->setToolTip(QStringLiteral(
        "Carry out the statement under the caret in a transaction that is rolled back, and show "
        "the plan with the rows and time of each step (Shift+F7)"));
    acExplainAnalyze->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F7));
    acExplainAnalyze->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(acExplainAnalyze);
    connect(acExplainAnalyze, &QAction::triggered, this, GuardedSlot([this] { Explain(true); }));

    acExportAllRows = new QAction(QStringLiteral("Export all rows…"), this);
    acExportAllRows->setObjectName(QStringLiteral("acExportAllRows"));
    acExportAllRows->setToolTip(
        QStringLiteral("Carry out the statement of the rows shown again and write every row it "
                       "gives into a file, without holding them"));
    addAction(acExportAllRows);
    connect(acExportAllRows, &QAction::triggered, this, GuardedSlot([this] { ExportAllRows(); }));

    // The editor claims Esc for itself; while a statement runs, Esc is Cancel.
    FRSQLMemo->SynESQL->installEventFilter(this);

    runner_ = new TStatementRunner(this);
    connect(runner_, &TStatementRunner::Progress, this,
            [this](qint64 ms, qint64 rows) { RunProgress(ms, rows); });
    connect(runner_, &TStatementRunner::Finished, this, GuardedSlot([this] {
                // Rows still waiting are taken in first, a turn at a time.
                if (runner_->MoreRowsArrived() && outOfMemoryAt_ < 0) {
                    finishPending_ = true;
                    rowsTimer_->start(0);
                    return;
                }
                RunFinished();
            }));
    connect(runner_, &TStatementRunner::RowsArrived, this,
            GuardedSlot([this] { TakeArrivedRows(); }));
    rowsTimer_ = new QTimer(this);
    rowsTimer_->setSingleShot(true);
    connect(rowsTimer_, &QTimer::timeout, this, GuardedSlot([this] { TakeArrivedRows(); }));

    TBSQL = new QToolBar;
    TBSQL->setObjectName(QStringLiteral("TBSQL"));
    TBSQL->setIconSize(QSize(16, 16));
    TBSQL->setMinimumHeight(22);
    TBSQL->addAction(acExecSQL);
    TBSQL->addAction(acExecStatement);
    TBSQL->addAction(acCancel);
    TBSQL->addAction(acImport);
    TBSQL->addAction(acExplain);
    TBSQL->addAction(acExplainAnalyze);
    TBSQL->addAction(acExportAllRows);
    File = new TConsoleFile(this, FRSQLMemo->SynESQL, caption);
    connect(File, &TConsoleFile::CaptionChanged, this, [this](const QString& text) {
        setWindowTitle(text);
        // The main window's tabs are rebuilt from the captions.
        PostMessage(ApplicationMainForm(), UM_CHILD_SHOWN, 1, 0);
    });
    TBSQL->addSeparator();
    TBSQL->addAction(File->acOpen);
    TBSQL->addAction(File->acSave);
    TBSQL->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    LRunStatus = new QLabel;
    LRunStatus->setObjectName(QStringLiteral("LRunStatus"));
    LRunStatus->setContentsMargins(8, 0, 8, 0);
    TBSQL->addWidget(LRunStatus);
    transaction_ = new TTransactionControls(
        this, connection, [this](const QString& sql) { RunStatements(sql); },
        [this](const QString& note) { MErrorLog->appendPlainText(note); });

    PCMain = new QTabWidget;
    PCMain->setObjectName(QStringLiteral("PCMain"));
    TSSQL = Page(FRSQLMemo, TBSQL);
    TSResult = Page(FRResult);
    TSLog = Page(FRSQLLog);
    PCMain->addTab(TSSQL, QStringLiteral("SQL"));
    PCMain->addTab(TSResult, QStringLiteral("Result"));
    PCMain->addTab(TSLog, QStringLiteral("Log"));
    FRPlan = new TFRPlan(this);
    TSPlan = Page(FRPlan);
    PCMain->addTab(TSPlan, QStringLiteral("Plan"));
    // Beside the page tabs the transaction stays in sight whichever page is
    // shown: results are looked at while a transaction is open.
    PCMain->setCornerWidget(transaction_->TBTransaction, Qt::TopRightCorner);

    MErrorLog = new QPlainTextEdit;
    MErrorLog->setObjectName(QStringLiteral("MErrorLog"));
    MErrorLog->setReadOnly(true);
    MErrorLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MErrorLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MErrorLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont errorFont(QStringLiteral("Monospace"));
    errorFont.setStyleHint(QFont::TypeWriter);
    errorFont.setPixelSize(11);
    MErrorLog->setFont(errorFont);
    QPalette errorPalette = MErrorLog->palette();
    errorPalette.setColor(QPalette::Text, ErrorTextColor(errorPalette.color(QPalette::Base)));
    MErrorLog->setPalette(errorPalette);

    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(PCMain);
    Splitter1->addWidget(MErrorLog);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({640 - 89 - 3, 89});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(InstallObjectsPane(this, connection, Splitter1));
    // Completion reads the pane's catalog, so both show the same state and
    // a refresh of one is a refresh of the other.
    new TColumnCompletion(FRSQLMemo, connection, FRObjects->Catalog());

    connect(FRResult, &TFRResult::FetchAllRequested, this, GuardedSlot([this] { FetchAll(); }));
    connect(FRResult, &TFRResult::ExportAllRowsRequested, this, GuardedSlot([this] {
                if (runner_->FetchPaused()) {
                    exportWhenEnded_ = true;
                    runner_->EndPausedFetch();
                } else {
                    ExportAllRows();
                }
            }));

    SetConnection(connection);
    StatementMark = new TStatementMark(FRSQLMemo->SynESQL, connection->Dialect());
    SetRunning(false);
    setWindowTitle(caption);
    FRResult->SetQuery(ADOQMain);
    FRSQLMemo->SetReadOnly(false);
    FRSQLLog->SetReadOnly(true);
}

QWidget* TFMSQLConsole::InstallObjectsPane(TFMSQLConsole* console, TDBConnection* connection,
                                           QWidget* content) {
    console->FRObjects = new TFRObjects(connection);
    console->FRObjects->hide();
    console->SplitterObjects = new QSplitter(Qt::Horizontal);
    console->SplitterObjects->setObjectName(QStringLiteral("SplitterObjects"));
    console->SplitterObjects->addWidget(console->FRObjects);
    console->SplitterObjects->addWidget(content);
    console->SplitterObjects->setStretchFactor(1, 1);
    const int width = TFRObjects::SavedWidth(220);
    console->SplitterObjects->setSizes({width, std::max(200, console->width() - width)});
    connect(console->SplitterObjects, &QSplitter::splitterMoved, console, [console](int position) {
        if (console->FRObjects->isVisible())
            TFRObjects::SaveWidth(position);
    });
    console->acObjects = new QAction(QStringLiteral("Objects"), console);
    console->acObjects->setObjectName(QStringLiteral("acObjects"));
    console->acObjects->setToolTip(QStringLiteral("Show or hide the database's objects (F8)"));
    console->acObjects->setCheckable(true);
    console->acObjects->setShortcut(QKeySequence(Qt::Key_F8));
    console->acObjects->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    console->addAction(console->acObjects);
    console->TBSQL->insertAction(console->acExecSQL, console->acObjects);
    connect(console->acObjects, &QAction::toggled, console, [console](bool shown) {
        console->FRObjects->setVisible(shown);
        if (shown) {
            // The width another console left, if the user moved it since.
            const int kept = TFRObjects::SavedWidth(220);
            const int total = console->SplitterObjects->width();
            console->SplitterObjects->setSizes({kept, std::max(100, total - kept)});
        }
    });
    connect(console->FRObjects, &TFRObjects::InsertText, console, [console](const QString& text) {
        console->FRSQLMemo->SynESQL->replaceSelectedText(text);
        console->FRSQLMemo->SynESQL->setFocus();
    });
    connect(console->FRObjects, &TFRObjects::RunStatement, console, [console](const QString& sql) {
        console->FRSQLMemo->SynESQL->setText(sql);
        console->acExecSQL->trigger();
    });
    return console->SplitterObjects;
}

TFMSQLConsole::~TFMSQLConsole() {
    FormDestroy();
}

void TFMSQLConsole::SetConnection(TDBConnection* connection) {
    FConnection = connection;
    ADOQMain->SetConnection(connection);
    // On the connection's worker, with its Cancel: a slow server or a
    // statement of another console on the same connection leaves the program
    // answering. One catalog query for every column; the union keeps the
    // first form of names that differ only in case, in order of first
    // appearance.
    QStringList tables;
    QStringList fields;
    RunOnConnectionWorker(this, connection, QStringLiteral("Reading the tables ..."),
                          [connection, &tables, &fields] {
                              tables = connection->GetTableNames();
                              fields = connection->GetAllFieldNames();
                          });
    FRSQLMemo->GetTableNameList()->Assign(tables);
    FRSQLMemo->GetItemList()->Assign(fields);
    FRSQLLog->GetTableNameList()->Assign(*FRSQLMemo->GetTableNameList());
    FRSQLLog->GetItemList()->Assign(*FRSQLMemo->GetItemList());
}

void TFMSQLConsole::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        Guarded([this] { FormShow(); });
    }
}

void TFMSQLConsole::FormShow() {
    PostMaximize();
    PostMessage(ApplicationMainForm(), UM_CHILD_SHOWN, 1, 0);
    ClearConsole();
}

void TFMSQLConsole::PostMaximize() {
    const QPointer<TFMSQLConsole> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (auto* sub = qobject_cast<QMdiSubWindow*>(self->parentWidget()))
            sub->showMaximized();
        else
            self->showMaximized();
    });
}

bool TFMSQLConsole::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && runner_ && runner_->Running() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TFMSQLConsole::Running() const {
    return runner_->Running() || finishPending_;
}

void TFMSQLConsole::FormDestroy() {
    // A run still going is cancelled by the runner as it goes; its outcome
    // is dropped and nothing here waits for the engine.
    if (runner_->Running())
        runner_->Cancel();
    PostMessage(ApplicationMainForm(), UM_CHILD_DESTROYED, 1, 0);
    if (ADOQMain->Active())
        ADOQMain->Close();
}

void TFMSQLConsole::ClearConsole() {
    FRSQLMemo->GetLines()->Clear();
    FRSQLLog->GetLines()->Clear();
    MErrorLog->clear();
    PCMain->setCurrentIndex(0);
    FRSQLMemo->SetFocus();
}

QString TFMSQLConsole::TextToRun() const {
    // An empty or blank selection (a zero-width column selection) runs the
    // whole text, as no selection does.
    if (FRSQLMemo->SynESQL->hasSelectedText()) {
        const QString selection = FRSQLMemo->SynESQL->selectedText();
        if (!selection.trimmed().isEmpty())
            return selection;
    }
    return FRSQLMemo->GetLines()->Text();
}

void TFMSQLConsole::ShowMessage(const QString& text, bool error) {
    QPalette palette = MErrorLog->palette();
    palette.setColor(QPalette::Text, error ? ErrorTextColor(palette.color(QPalette::Base))
                                           : this->palette().color(QPalette::Text));
    MErrorLog->setPalette(palette);
    MErrorLog->setPlainText(text);
}

void TFMSQLConsole::acExecSQLExecute() {
    RunSql(TextToRun());
}

void TFMSQLConsole::acExecStatementExecute() {
    const QString text = StatementMark->StatementText();
    if (text.isEmpty())
        return;
    RunSql(text);
}

void TFMSQLConsole::SetRunning(bool running) {
    acExecSQL->setEnabled(!running);
    acExecStatement->setEnabled(!running);
    acCancel->setEnabled(running);
    acExplain->setEnabled(!running && PlanEngine() != TPlanEngine::None);
    acExplainAnalyze->setEnabled(!running && CanAnalyze());
    acExportAllRows->setEnabled(!running && !rowsSql_.isEmpty());
}

TFMSQLConsole::TExportAllRowsHandler& TFMSQLConsole::ExportAllRowsHandler() {
    static TExportAllRowsHandler handler;
    return handler;
}

void TFMSQLConsole::ExportAllRows() {
    if (runner_->Running())
        return;
    if (rowsSql_.isEmpty())
        throw Exception(QStringLiteral("No statement has given rows in this console yet."));
    if (!ExportAllRowsHandler())
        throw Exception(QStringLiteral("Exporting is not available."));
    ExportAllRowsHandler()(*this);
}

TPlanEngine TFMSQLConsole::PlanEngine() const {
    const TDBProvider* provider = FConnection->Provider();
    return provider ? PlanEngineOf(provider->EngineName()) : TPlanEngine::None;
}

bool TFMSQLConsole::CanAnalyze() const {
    // The rollback needs to know that no transaction of the user's is open,
    // which only the native PostgreSQL connection tells.
    return dynamic_cast<const TPgProvider*>(FConnection->Provider()) != nullptr;
}

void TFMSQLConsole::Explain(bool analyze) {
    if (Running())
        return;
    const TPlanEngine engine = PlanEngine();
    if (engine == TPlanEngine::None || (analyze && !CanAnalyze()))
        return;
    QString text;
    if (FRSQLMemo->SynESQL->hasSelectedText() &&
        !FRSQLMemo->SynESQL->selectedText().trimmed().isEmpty())
        text = FRSQLMemo->SynESQL->selectedText();
    else
        text = StatementMark->StatementText();
    // "EXPLAIN a; b" would explain a and carry out b.
    const QList<TSqlStatement> statements = SplitSqlStatements(text, FConnection->Dialect());
    if (statements.size() != 1) {
        ShowMessage(statements.isEmpty()
                        ? QStringLiteral("There is no statement to explain.")
                        : QStringLiteral("Explain takes one statement; the selection holds %1.")
                              .arg(statements.size()),
                    true);
        return;
    }
    const QString statement = text.mid(statements[0].Position, statements[0].Length);
    QString script = ExplainStatement(engine, statement, analyze);
    if (analyze) {
        if (FConnection->Provider()->InTransaction()) {
            ShowMessage(
                QStringLiteral("Explain Analyze carries the statement out and rolls it back; "
                               "end the open transaction first (COMMIT or ROLLBACK), so "
                               "that the rollback cannot take your work with it."),
                true);
            return;
        }
        if (MayChangeData(statement)) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Confirm"),
                            QStringLiteral("Explain Analyze carries the statement out, and this "
                                           "statement changes data. It runs in a transaction "
                                           "that is rolled back afterwards."),
                            QMessageBox::Cancel, window());
            box.setObjectName(QStringLiteral("AnalyzeWarning"));
            QPushButton* run =
                box.addButton(QStringLiteral("Run and Roll Back"), QMessageBox::AcceptRole);
            box.setDefaultButton(run);
            box.exec();
            if (box.clickedButton() != run)
                return;
        }
        script = QStringLiteral("BEGIN;\n") + script + QStringLiteral(";\nROLLBACK");
    }
    planRun_ = true;
    planAnalyze_ = analyze;
    planEngine_ = engine;
    RunSql(script);
    if (!runner_->Running())
        planRun_ = false; // the parameter dialog was cancelled, or the start failed
}

void TFMSQLConsole::ShowPlanOutcome(TScriptOutcome& outcome) {
    LogCarried(outcome);
    if (outcome.Status != TScriptOutcome::TStatus::Done) {
        ShowMessage(outcome.Message(), true);
        if (planAnalyze_ && outcome.Carried > 0) {
            // The transaction the Analyze opened is still open (and, on a
            // failure, unusable): it goes before anything else runs.
            rollingBack_ = true;
            StartRun(QStringLiteral("ROLLBACK"), {}, false);
            SetRunning(true);
        }
        return;
    }
    if (!outcome.HaveRows)
        throw Exception(QStringLiteral("The database gave no plan."));
    TQueryPlan plan;
    if (planEngine_ == TPlanEngine::PostgreSQL) {
        QString json;
        for (qint64 row = 0; row < outcome.Rows.RowCount(); ++row)
            json += outcome.Rows.Text(row, 0);
        plan = ParsePostgresPlan(json);
    } else {
        QList<TSqlitePlanRow> rows;
        for (qint64 row = 0; row < outcome.Rows.RowCount(); ++row)
            rows.append({outcome.Rows.Text(row, 0).toInt(), outcome.Rows.Text(row, 1).toInt(),
                         outcome.Rows.Text(row, 3)});
        plan = ParseSqlitePlan(rows);
    }
    FRPlan->ShowPlan(plan);
    PCMain->setCurrentWidget(TSPlan);
    ShowMessage(QString(), false);
}

void TFMSQLConsole::RunSql(const QString& sql) {
    // The action is disabled while a run goes on; a trigger that still comes
    // (a shortcut already on its way) must not start a second one. A fetch
    // paused at the memory budget ends for the statement that comes next.
    if (runner_->FetchPaused())
        runner_->EndPausedFetch();
    if (Running())
        return;
    MErrorLog->clear();
    try {
        QString text;
        {
            // Over the parameter dialog too, as before the statement left
            // the GUI thread.
            TScopedCursor wait(crSQLWait);
            if (ADOQMain->Active())
                ADOQMain->Close();
            rowsSql_.clear();
            rowsParams_ = TParameters();
            text = sql;
            ADOQMain->SetSQL(text);
            // The values given for the same text last time come back.
            if (text == scriptText_ && ADOQMain->Parameters().Count() == scriptParams_.Count())
                ADOQMain->Parameters() = scriptParams_;
            else
                ADOQMain->Parameters().AssignValues(scriptParams_);
            if (ADOQMain->Parameters().Count() > 0 &&
                ShowSQLParams(ADOQMain->Parameters(), window()) != mrOk)
                return;
            scriptText_ = text;
            scriptParams_ = ADOQMain->Parameters();
        }
        // With auto-commit off every run goes into a transaction that only
        // Commit or Rollback ends; the worker begins it, as part of the run.
        TScriptOptions options;
        options.BeginTransaction = transaction_->Watch()->NeedsBegin();
        StartRun(text, ADOQMain->Parameters(), !planRun_, options);
        SetRunning(true);
        transaction_->SetRunning(true);
        // The SQL-wait cursor stays over this console only: the rest of the
        // program works on meanwhile.
        setCursor(CursorFor(crSQLWait));
        RunProgress(0, 0);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowMessage(e.Message(), true);
    }
}

void TFMSQLConsole::RunStatements(const QString& sql) {
    if (runner_->FetchPaused())
        runner_->EndPausedFetch();
    if (Running())
        return;
    MErrorLog->clear();
    StartRun(sql, TParameters(), false);
    SetRunning(true);
    transaction_->SetRunning(true);
    setCursor(CursorFor(crSQLWait));
    RunProgress(0, 0);
}

void TFMSQLConsole::closeEvent(QCloseEvent* event) {
    bool mayClose = true;
    Guarded([this, &mayClose] { mayClose = File->MayDiscard(false); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    bool last = true;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* other = qobject_cast<TFMSQLConsole*>(w))
            if (other != this && other->Connection() == FConnection &&
                !other->property("closed").toBool())
                last = false;
    const QString title = windowTitle();
    const qsizetype open = title.indexOf(u'['), close = title.lastIndexOf(u']');
    const QString alias = open >= 0 && close > open ? title.mid(open + 1, close - open - 1) : title;
    if (last && FConnection && !runner_->Running() &&
        !EndOpenTransaction(window(), FConnection, alias)) {
        event->ignore();
        return;
    }
    setProperty("closed", true); // no longer one of the connection's consoles
    QWidget::closeEvent(event);
}

void TFMSQLConsole::acCancelExecute() {
    if (!runner_->Running())
        return;
    runner_->Cancel();
    LRunStatus->setText(QStringLiteral("Cancelling ..."));
}

void TFMSQLConsole::StartRun(const QString& text, const TParameters& params, bool streamRows,
                             TScriptOptions options) {
    // The budget is taken now: a share of what is available when the
    // statement starts, unless the preferences name a size.
    runner_->SetStreamRows(streamRows, streamRows && AppGridSettings
                                           ? AppGridSettings->FetchBudgetBytes()
                                       : streamRows ? TMemoryBudget::DefaultBytes()
                                                    : 0);
    streamed_ = false;
    continuing_ = false;
    rowsTimer_->stop();
    atSystemLimit_ = false;
    outOfMemoryAt_ = -1;
    pausedThisRun_ = false;
    rowsEndedAtBudget_ = false;
    startedSql_ = text;
    startedParams_ = params;
    runner_->Start(FConnection, text, params, ADOQMain->Name(), options);
}

void TFMSQLConsole::TakeArrivedRows(bool all) {
    // After the first rows the grid takes new ones a few times a second,
    // since each insertion costs the view work in proportion to all its
    // rows, and at most kRowsPerTurn in one turn of the event loop, so that
    // a large batch never holds the window up.
    if (!all && !continuing_ && streamed_ && runner_->Running() && !runner_->FetchPaused() &&
        rowsShown_.elapsed() < kRowsShownIntervalMs) {
        if (!rowsTimer_->isActive())
            rowsTimer_->start(static_cast<int>(kRowsShownIntervalMs - rowsShown_.elapsed()));
        return;
    }
    try {
        do {
            std::vector<TResultStorage> blocks = runner_->TakeArrivedRows(kRowsPerTurn);
            if (blocks.empty() || outOfMemoryAt_ >= 0)
                break;
            if (!streamed_) {
                streamed_ = true;
                ADOQMain->OpenOnFirstRows(std::move(blocks.front()));
                blocks.erase(blocks.begin());
                openedTypes_ = ColumnTypes();
                PCMain->setCurrentWidget(TSResult);
            }
            ADOQMain->AppendFetchedRows(blocks);
        } while (all);
    } catch (const std::bad_alloc&) {
        // The rows go, so that the window can go on; the run ends with the
        // message.
        outOfMemoryAt_ = runner_->RowsFetched();
        runner_->Cancel();
        ADOQMain->Close();
    }
    continuing_ = !all && outOfMemoryAt_ < 0 && runner_->MoreRowsArrived();
    if (continuing_) {
        rowsTimer_->start(0);
    } else {
        rowsShown_.start();
        if (std::exchange(finishPending_, false)) {
            RunFinished();
            return;
        }
    }
    if (runner_->Running())
        ShowFetchState();
}

void TFMSQLConsole::ShowFetchState() {
    // The bar waits until the grid has taken every row that arrived before
    // the pause, so that the rows it counts are the rows shown.
    const bool paused = runner_->FetchPaused() && !continuing_;
    // While paused, another statement may run: it ends the paused one.
    acExecSQL->setEnabled(!runner_->Running() || paused);
    acExecStatement->setEnabled(!runner_->Running() || paused);
    if (!paused) {
        FRResult->ShowFetchPaused(QString());
        return;
    }
    pausedThisRun_ = true;
    const QLocale locale;
    const QString held = QStringLiteral("%1 rows held in %2")
                             .arg(locale.toString(ADOQMain->RecordCount()),
                                  TMemoryBudget::FormatSize(runner_->BytesHandedOver()));
    FRResult->ShowFetchPaused(
        atSystemLimit_
            ? QStringLiteral("Fetching paused: %1. More rows would take the program past the "
                             "memory the system has available.")
                  .arg(held)
            : QStringLiteral("Fetching paused: %1. More rows would take the program past its "
                             "memory budget of %2.")
                  .arg(held, TMemoryBudget::FormatSize(runner_->FetchBudget())));
    LRunStatus->setText(
        QStringLiteral("Paused at %1 rows").arg(locale.toString(ADOQMain->RecordCount())));
}

void TFMSQLConsole::FetchAll() {
    if (!runner_->FetchPaused())
        return;
    const std::optional<std::size_t> available = TMemoryBudget::AvailableBytes();
    if (atSystemLimit_ || !available) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("Confirm"),
            QStringLiteral("Holding more rows may exceed the memory the system has "
                           "available%1. The system may then slow down or end the "
                           "program.\n\nFetch all rows anyway?")
                .arg(available
                         ? QStringLiteral(" (%1 now)").arg(TMemoryBudget::FormatSize(*available))
                         : QString()),
            QMessageBox::Cancel, window());
        box.setObjectName(QStringLiteral("FetchAllWarning"));
        QPushButton* fetch = box.addButton(QStringLiteral("Fetch all"), QMessageBox::AcceptRole);
        box.exec();
        if (box.clickedButton() != fetch || !runner_->FetchPaused())
            return;
        runner_->ContinueFetch(0);
    } else {
        // Up to what the system can give now; past that only after a warning.
        atSystemLimit_ = true;
        runner_->ContinueFetch(runner_->BytesHandedOver() + *available);
    }
    FRResult->ShowFetchPaused(QString());
    SetRunning(true);
}

QList<TFieldType> TFMSQLConsole::ColumnTypes() const {
    QList<TFieldType> types;
    for (int i = 0; i < ADOQMain->Storage().ColumnCount(); ++i)
        types.append(ADOQMain->Storage().Column(i).DataType);
    return types;
}

QString TFMSQLConsole::FetchEndedMessage(qint64 rows) const {
    const QString n = QLocale().toString(rows);
    switch (runner_->FetchStopped()) {
    case TRowFeed::TStop::Yielded:
        return QStringLiteral("The fetch was ended after %1 rows so that other work on the "
                              "connection could go on; the rows shown are the first %1")
            .arg(n);
    case TRowFeed::TStop::Superseded:
        return QStringLiteral("The fetch was ended after %1 rows for the next statement; the "
                              "rows shown are the first %1")
            .arg(n);
    default:
        return QStringLiteral("Cancelled after %1 rows; the rows shown are the first %1").arg(n);
    }
}

void TFMSQLConsole::RunProgress(qint64 elapsedMs, qint64 rows) {
    if (runner_->CancelRequested() || runner_->FetchPaused())
        return;
    LRunStatus->setText(QStringLiteral("Running %1, %2 rows fetched")
                            .arg(Seconds(elapsedMs), QLocale().toString(rows)));
}

void TFMSQLConsole::RunFinished() {
    unsetCursor();
    // Rows handed over just before the end may not have been taken yet.
    rowsTimer_->stop();
    TakeArrivedRows(true);
    SetRunning(false);
    FRResult->ShowFetchPaused(QString());
    rowsEndedAtBudget_ = pausedThisRun_ && runner_->FetchStopped() != TRowFeed::TStop::None;
    TScriptOutcome outcome = runner_->TakeOutcome();
    if (rollingBack_) {
        rollingBack_ = false;
        if (outcome.IsError())
            ShowMessage(MErrorLog->toPlainText() + QStringLiteral("\n") + outcome.Message(), true);
        return;
    }
    if (ChangesSchema(FRSQLMemo->SynESQL->text(), FConnection->Dialect())) {
        // A hidden pane reads again when shown; completion must not offer
        // the columns of before meanwhile.
        if (FRObjects->isVisible())
            FRObjects->Refresh();
        else
            FRObjects->Catalog()->Refresh();
    }
    const QString took = Seconds(runner_->ElapsedMs());
    if (outOfMemoryAt_ >= 0)
        outcome.Status = TScriptOutcome::TStatus::Failed;
    switch (outcome.Status) {
    case TScriptOutcome::TStatus::Cancelled:
        LRunStatus->setText(outcome.CancelUnanswered
                                ? QStringLiteral("Cancel not answered after %1").arg(took)
                                : QStringLiteral("Cancelled after %1").arg(took));
        break;
    case TScriptOutcome::TStatus::Failed:
        LRunStatus->setText(QStringLiteral("Failed after %1").arg(took));
        break;
    case TScriptOutcome::TStatus::Done:
        LRunStatus->setText(QStringLiteral("Finished in %1").arg(took));
        break;
    }
    const bool plan = std::exchange(planRun_, false);
    try {
        transaction_->SetRunning(false);
        if (plan)
            ShowPlanOutcome(outcome);
        else
            ShowOutcome(outcome);
        transaction_->StatementsEnded(outcome.Transaction);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowMessage(e.Message(), true);
    }
    if (outcome.CancelUnanswered && FConnection &&
        ConfirmYesNo(this, QStringLiteral("The server did not answer the cancel request; the "
                                          "statement may still be running there.\n\nDisconnect "
                                          "from the database?")))
        FConnection->Abort();
    if (std::exchange(exportWhenEnded_, false))
        QTimer::singleShot(0, this, GuardedSlot([this] { ExportAllRows(); }));
}

void TFMSQLConsole::ShowOutcome(TScriptOutcome& outcome) {
    if (outOfMemoryAt_ >= 0) {
        LogCarried(outcome);
        ShowMessage(QStringLiteral("Not enough memory to hold the result: %1 rows read")
                        .arg(outOfMemoryAt_),
                    true);
        return;
    }
    if (streamed_) {
        // The rows are on screen already. They stay after a cancel (the
        // first N of the result); a failure takes them, as before.
        streamed_ = false;
        LogCarried(outcome);
        if (outcome.Status != TScriptOutcome::TStatus::Failed) {
            // Every row of it can be exported, run again.
            const bool said = !outcome.RowsSql.isEmpty();
            rowsSql_ = said ? outcome.RowsSql : startedSql_;
            rowsParams_ = said ? outcome.RowsParams : startedParams_;
            acExportAllRows->setEnabled(!rowsSql_.isEmpty());
        }
        if (outcome.Status == TScriptOutcome::TStatus::Cancelled) {
            ADOQMain->EndFetch();
            ShowMessage(FetchEndedMessage(ADOQMain->RecordCount()), false);
            return;
        }
        if (outcome.Status == TScriptOutcome::TStatus::Failed) {
            ADOQMain->Close();
        } else {
            ADOQMain->EndFetch();
            // A column that turned into text while the rows came (SQLite)
            // is set up as it would have been with every row at once.
            if (ColumnTypes() != openedTypes_)
                FRResult->QueryAfterOpen(*ADOQMain);
        }
        ShowMessage(outcome.Message(), outcome.IsError());
        return;
    }
    const bool showRows = outcome.Status == TScriptOutcome::TStatus::Done && outcome.HaveRows;
    // Ordering by a title works on these rows in memory: nothing is run again.
    if (showRows) {
        rowsSql_ = outcome.RowsSql;
        rowsParams_ = outcome.RowsParams;
        ADOQMain->OpenFromRows(std::move(outcome.Rows));
    }
    acExportAllRows->setEnabled(!runner_->Running() && !rowsSql_.isEmpty());
    LogCarried(outcome);
    if (showRows)
        PCMain->setCurrentIndex(1);
    ShowMessage(outcome.Message(), outcome.IsError());
}

void TFMSQLConsole::LogCarried(const TScriptOutcome& outcome) {
    // What was carried out goes into the log, newest first, also when a
    // later statement of the script failed.
    if (outcome.Carried > 0) {
        const QString header = ConsoleLogHeader(QDateTime::currentDateTime());
        QString sql = outcome.CarriedSql;
        if (!sql.endsWith(u'\n'))
            sql += kCrLf;
        FRSQLLog->GetLines()->SetText(header + kCrLf + sql + kCrLf + FRSQLLog->GetLines()->Text());
    }
}

TFMSQLConsole* OpenSQLConsole(QWidget* owner, TDBConnection* connection, const QString& caption) {
    QMdiArea* area = owner ? owner->findChild<QMdiArea*>() : nullptr;
    auto* console = new TFMSQLConsole(nullptr, connection, caption);
    console->setAttribute(Qt::WA_DeleteOnClose);
    if (area) {
        QMdiSubWindow* sub = area->addSubWindow(console);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(console->acExecSQL->icon());
        sub->show();
    } else {
        console->show();
    }
    return console;
}

} // namespace tessaly
