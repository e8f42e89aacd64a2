#include "console/SQLConsoleFM.h"

#include "console/ResultFR.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "console/TransactionControls.h"
#include "console/uSQLParams.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/TransactionWatch.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/NameList.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/PostedMessages.h"
#include "platform/vcl/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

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

    // The editor claims Esc for itself; while a statement runs, Esc is Cancel.
    FRSQLMemo->SynESQL->installEventFilter(this);

    runner_ = new TStatementRunner(this);
    connect(runner_, &TStatementRunner::Progress, this,
            [this](qint64 ms, qint64 rows) { RunProgress(ms, rows); });
    connect(runner_, &TStatementRunner::Finished, this, GuardedSlot([this] { RunFinished(); }));

    TBSQL = new QToolBar;
    TBSQL->setObjectName(QStringLiteral("TBSQL"));
    TBSQL->setIconSize(QSize(16, 16));
    TBSQL->setMinimumHeight(22);
    TBSQL->addAction(acExecSQL);
    TBSQL->addAction(acCancel);
    TBSQL->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    LRunStatus = new QLabel;
    LRunStatus->setObjectName(QStringLiteral("LRunStatus"));
    LRunStatus->setContentsMargins(8, 0, 8, 0);
    TBSQL->addWidget(LRunStatus);
    transaction_ = new TTransactionControls(
        this, TBSQL, connection, [this](const QString& sql) { RunStatements(sql); },
        [this](const QString& note) { MErrorLog->appendPlainText(note); });

    PCMain = new QTabWidget;
    PCMain->setObjectName(QStringLiteral("PCMain"));
    TSSQL = Page(FRSQLMemo, TBSQL);
    TSResult = Page(FRResult);
    TSLog = Page(FRSQLLog);
    PCMain->addTab(TSSQL, QStringLiteral("SQL"));
    PCMain->addTab(TSResult, QStringLiteral("Result"));
    PCMain->addTab(TSLog, QStringLiteral("Log"));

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
    layout->addWidget(Splitter1);

    SetConnection(connection);
    setWindowTitle(caption);
    FRResult->SetQuery(ADOQMain);
    FRSQLMemo->SetReadOnly(false);
    FRSQLLog->SetReadOnly(true);
}

TFMSQLConsole::~TFMSQLConsole() {
    FormDestroy();
}

void TFMSQLConsole::SetConnection(TDBConnection* connection) {
    FConnection = connection;
    ADOQMain->SetConnection(connection);
    const QStringList tables = connection->GetTableNames();
    FRSQLMemo->GetTableNameList()->Assign(tables);
    // One catalog query for every column; the union keeps the first form of
    // names that differ only in case, in order of first appearance.
    FRSQLMemo->GetItemList()->Assign(connection->GetAllFieldNames());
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
    return runner_->Running();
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
    // The action is disabled while a run goes on; a trigger that still comes
    // (a shortcut already on its way) must not start a second one.
    if (runner_->Running())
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
            text = TextToRun();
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
        // Commit or Rollback ends.
        if (transaction_->Watch()->NeedsBegin()) {
            TDBQuery begin;
            begin.SetConnection(FConnection);
            begin.SetParamCheck(false);
            begin.SetSQL(QStringLiteral("BEGIN"));
            begin.ExecSQL();
        }
        runner_->Start(FConnection, text, ADOQMain->Parameters(), ADOQMain->Name());
        acExecSQL->setEnabled(false);
        acCancel->setEnabled(true);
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
    if (runner_->Running())
        return;
    MErrorLog->clear();
    runner_->Start(FConnection, sql, TParameters(), ADOQMain->Name());
    acExecSQL->setEnabled(false);
    acCancel->setEnabled(true);
    transaction_->SetRunning(true);
    setCursor(CursorFor(crSQLWait));
    RunProgress(0, 0);
}

void TFMSQLConsole::closeEvent(QCloseEvent* event) {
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

void TFMSQLConsole::RunProgress(qint64 elapsedMs, qint64 rows) {
    if (runner_->CancelRequested())
        return;
    LRunStatus->setText(QStringLiteral("Running %1, %2 rows fetched")
                            .arg(Seconds(elapsedMs), QLocale().toString(rows)));
}

void TFMSQLConsole::RunFinished() {
    unsetCursor();
    acExecSQL->setEnabled(true);
    acCancel->setEnabled(false);
    TScriptOutcome outcome = runner_->TakeOutcome();
    const QString took = Seconds(runner_->ElapsedMs());
    LRunStatus->setText(outcome.Status == TScriptOutcome::TStatus::Cancelled
                            ? QStringLiteral("Cancelled after %1").arg(took)
                            : QStringLiteral("Finished in %1").arg(took));
    try {
        transaction_->SetRunning(false);
        ShowOutcome(outcome);
        transaction_->StatementsEnded();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowMessage(e.Message(), true);
    }
}

void TFMSQLConsole::ShowOutcome(TScriptOutcome& outcome) {
    const bool showRows = outcome.Status == TScriptOutcome::TStatus::Done && outcome.HaveRows;
    // Ordering by a title works on these rows in memory: nothing is run again.
    if (showRows)
        ADOQMain->OpenFromRows(std::move(outcome.Rows));
    // What was carried out goes into the log, newest first, also when a
    // later statement of the script failed.
    if (outcome.Carried > 0) {
        const QString header = ConsoleLogHeader(QDateTime::currentDateTime());
        QString sql = outcome.CarriedSql;
        if (!sql.endsWith(u'\n'))
            sql += kCrLf;
        FRSQLLog->GetLines()->SetText(header + kCrLf + sql + kCrLf + FRSQLLog->GetLines()->Text());
    }
    if (showRows)
        PCMain->setCurrentIndex(1);
    ShowMessage(outcome.Message(), outcome.IsError());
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
