#include "console/SQLConsoleFM.h"

#include "console/ResultFR.h"
#include "console/SQLEditFR.h"
#include "console/uSQLParams.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/editor/EditorLines.h"
#include "platform/editor/NameList.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/PostedMessages.h"
#include "platform/vcl/WaitCursor.h"

#include <QAction>
#include <QDateTime>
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

    TBSQL = new QToolBar;
    TBSQL->setObjectName(QStringLiteral("TBSQL"));
    TBSQL->setIconSize(QSize(16, 16));
    TBSQL->setMinimumHeight(22);
    TBSQL->addAction(acExecSQL);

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
    errorPalette.setColor(QPalette::Text, Qt::red);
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

void TFMSQLConsole::FormDestroy() {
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

void TFMSQLConsole::acExecSQLExecute() {
    TScopedCursor wait(crSQLWait);
    MErrorLog->clear();
    try {
        if (ADOQMain->Active())
            ADOQMain->Close();
        const QString text = FRSQLMemo->GetLines()->Text();
        ADOQMain->SetSQL(text);
        if (ADOQMain->Parameters().Count() > 0 &&
            ShowSQLParams(ADOQMain->Parameters(), window()) != mrOk)
            return;
        ADOQMain->Open();
        const QString header = ConsoleLogHeader(QDateTime::currentDateTime());
        const QString log = header + kCrLf + text + kCrLf + FRSQLLog->GetLines()->Text();
        FRSQLLog->GetLines()->SetText(log);
        PCMain->setCurrentIndex(1);
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        MErrorLog->setPlainText(e.Message());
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
