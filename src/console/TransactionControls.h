#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "platform/data/TransactionState.h"

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QTimer;
class QToolBar;
class QWidget;

namespace tessaly {

class TDBConnection;
class TTransactionWatch;

// The transaction tool bar of a console: the auto-commit switch, Commit and
// Rollback (enabled while a transaction is open), and the indicator of what
// the engine last reported, the same on every console of the connection. It
// is a bar of its own, so that the console can keep it in sight on every
// page and it never goes into an overflow menu of a crowded bar. Commit and
// Rollback run through the console's own way of running statements (`run`),
// so they are logged and cancellable like any other.
class TTransactionControls : public QObject {
    Q_OBJECT

public:
    using TRunSql = std::function<void(const QString& sql)>;
    using TShowNote = std::function<void(const QString& text)>;

    TTransactionControls(QWidget* console, TDBConnection* connection, TRunSql run, TShowNote note);

    QToolBar* TBTransaction = nullptr;
    QAction* acAutoCommit = nullptr;
    QAction* acCommit = nullptr;
    QAction* acRollback = nullptr;
    QLabel* LTransaction = nullptr;

    TTransactionWatch* Watch() const { return watch_; }
    // Statements ran or failed, and the run read `state` from the engine;
    // without it the state is read now, unless another run has the
    // connection.
    void StatementsEnded(std::optional<TTransactionState> state = {});
    // Redraws the indicator and, once per transaction, points out one that
    // has been idle for kIdleNoteMinutes. Called by a timer; public for tests
    // that cannot wait ten minutes.
    void Tick(const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Whether a statement runs now; Commit and Rollback wait for it.
    void SetRunning(bool running);

    static constexpr int kIdleNoteMinutes = 10;

private:
    void Update();

    QWidget* console_;
    TDBConnection* connection_;
    TTransactionWatch* watch_;
    TRunSql run_;
    TShowNote note_;
    QTimer* timer_;
    bool running_ = false;
    QDateTime idleSince_;
    bool noted_ = false;
};

// Put before the caption of a console, and after the alias in the tree,
// while the connection has a transaction open.
extern const QString kOpenMark;

// Before a connection ends with a transaction open (disconnecting, closing
// its last console, closing the program): asks Commit / Roll back / Cancel,
// naming the alias and how long the transaction has been open, and does
// what was chosen. True when the connection may end; false on Cancel or
// when the chosen COMMIT or ROLLBACK failed (the error has been shown).
bool EndOpenTransaction(QWidget* parent, TDBConnection* connection, const QString& alias);

} // namespace tessaly
