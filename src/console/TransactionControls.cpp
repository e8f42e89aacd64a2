#include "console/TransactionControls.h"

#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/TransactionWatch.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

namespace tessaly {

const QString kOpenMark = QStringLiteral("\u25CF ");

TTransactionControls::TTransactionControls(QWidget* console, TDBConnection* connection, TRunSql run,
                                           TShowNote note)
    : QObject(console), console_(console), connection_(connection),
      watch_(TTransactionWatch::Of(connection)), run_(std::move(run)), note_(std::move(note)),
      timer_(new QTimer(this)) {
    acAutoCommit = new QAction(QStringLiteral("Auto-commit"), console);
    acAutoCommit->setObjectName(QStringLiteral("acAutoCommit"));
    acAutoCommit->setCheckable(true);
    acAutoCommit->setToolTip(
        QStringLiteral("On: each statement commits on its own. Off: statements wait for Commit "
                       "or Rollback (this connection, this session only)"));
    acCommit = new QAction(QStringLiteral("Commit"), console);
    acCommit->setObjectName(QStringLiteral("acCommit"));
    acCommit->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C));
    acCommit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    acCommit->setToolTip(QStringLiteral("Commit the open transaction (Ctrl+Alt+C)"));
    acRollback = new QAction(QStringLiteral("Rollback"), console);
    acRollback->setObjectName(QStringLiteral("acRollback"));
    acRollback->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    acRollback->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    acRollback->setToolTip(QStringLiteral("Roll back the open transaction (Ctrl+Alt+R)"));
    console->addAction(acCommit);
    console->addAction(acRollback);
    LTransaction = new QLabel;
    LTransaction->setObjectName(QStringLiteral("LTransaction"));
    LTransaction->setContentsMargins(4, 0, 4, 0);

    TBTransaction = new QToolBar(console);
    TBTransaction->setObjectName(QStringLiteral("TBTransaction"));
    TBTransaction->setToolButtonStyle(Qt::ToolButtonTextOnly);
    TBTransaction->addAction(acAutoCommit);
    TBTransaction->addAction(acCommit);
    TBTransaction->addAction(acRollback);
    TBTransaction->addWidget(LTransaction);

    connect(acAutoCommit, &QAction::triggered, this,
            [this](bool on) { watch_->SetAutoCommit(on); });
    connect(acCommit, &QAction::triggered, this, [this] {
        if (!running_ && watch_->MayBeOpen())
            run_(QStringLiteral("COMMIT"));
    });
    connect(acRollback, &QAction::triggered, this, [this] {
        if (!running_ && watch_->MayBeOpen())
            run_(QStringLiteral("ROLLBACK"));
    });
    connect(watch_, &TTransactionWatch::Changed, this, [this] { Update(); });
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_->start(30 * 1000);
    Update();
}

void TTransactionControls::StatementsEnded(std::optional<TTransactionState> state) {
    if (watch_->TakeLost())
        note_(QStringLiteral("the connection was lost; the server rolled back the open "
                             "transaction"));
    // A connection closed since the run ended has nothing open any more.
    if (state && connection_->Connected())
        watch_->Report(*state);
    else if (!connection_->Busy()) // another console's run has the connection now
        watch_->Refresh();
    idleSince_ = QDateTime::currentDateTimeUtc();
    Update();
}

void TTransactionControls::SetRunning(bool running) {
    running_ = running;
    Update();
}

void TTransactionControls::Tick(const QDateTime& now) {
    Update();
    if (!watch_->Open()) {
        noted_ = false;
        return;
    }
    const QDateTime since = idleSince_.isValid() ? idleSince_ : watch_->OpenSince();
    if (noted_ || running_ || !since.isValid() || since.secsTo(now) < kIdleNoteMinutes * 60)
        return;
    noted_ = true;
    note_(QStringLiteral("The transaction has been open for %1 without a statement; it holds "
                         "its locks on the server until Commit or Rollback.")
              .arg(watch_->OpenFor(now)));
}

void TTransactionControls::Update() {
    acAutoCommit->setChecked(watch_->AutoCommit());
    // Where the driver does not tell, both stay at hand.
    acCommit->setEnabled(!running_ && (watch_->State() == TTransactionState::Open ||
                                       watch_->State() == TTransactionState::Unknown));
    acRollback->setEnabled(!running_ && watch_->MayBeOpen());
    LTransaction->setText(watch_->Text());
    // A badge, not a button: it reads as the state beside the switch.
    QString colours = QStringLiteral("color: #303030; background: #e4e4e4;");
    if (watch_->State() == TTransactionState::Failed)
        colours = QStringLiteral("color: white; background: #b00020;");
    else if (watch_->Open())
        colours = QStringLiteral("color: black; background: #ffd54f;");
    LTransaction->setStyleSheet(
        QStringLiteral("QLabel { %1 border-radius: 3px; padding: 1px 6px; }").arg(colours));
    // The console's caption, and so its tab, carries the mark too.
    QString title = console_->windowTitle();
    if (title.startsWith(kOpenMark))
        title.remove(0, kOpenMark.size());
    console_->setWindowTitle(watch_->Open() ? kOpenMark + title : title);
}

bool EndOpenTransaction(QWidget* parent, TDBConnection* connection, const QString& alias) {
    TTransactionWatch* watch = TTransactionWatch::Of(connection);
    if (connection->Connected() && !connection->Busy())
        watch->Refresh();
    if (!connection->Connected() || !watch->MayBeOpen())
        return true;
    const bool unknown = watch->State() == TTransactionState::Unknown;
    const QString text =
        unknown ? QStringLiteral("The driver of \"%1\" does not say whether a transaction is "
                                 "open.\n\nCommit what may be open, or roll it back?")
                      .arg(alias)
                : QStringLiteral("A transaction on \"%1\" has been open for %2.\n\n"
                                 "Commit it or roll it back?")
                      .arg(alias, watch->OpenFor());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Open transaction"), text,
                    QMessageBox::NoButton, parent);
    QPushButton* commit = box.addButton(QStringLiteral("&Commit"), QMessageBox::AcceptRole);
    QPushButton* rollback =
        box.addButton(QStringLiteral("&Roll back"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    if (watch->State() == TTransactionState::Failed)
        commit->setEnabled(false); // the engine would only roll back
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != commit && box.clickedButton() != rollback)
        return false;
    try {
        TDBQuery query;
        query.SetConnection(connection);
        query.SetParamCheck(false);
        query.SetSQL(box.clickedButton() == commit ? QStringLiteral("COMMIT")
                                                   : QStringLiteral("ROLLBACK"));
        query.ExecSQL();
        watch->Refresh();
    } catch (const Exception& e) {
        if (unknown)
            return true; // the engine's "no transaction is active": nothing was open
        ShowErrorBox(e.Message());
        return false;
    }
    return true;
}

} // namespace tessaly
