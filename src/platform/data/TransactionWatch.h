#pragma once

#include "platform/data/TransactionState.h"

#include <QDateTime>
#include <QObject>

namespace tessaly {

class TDBConnection;

// What every console of one connection shows of its transaction: the state
// the engine last reported, since when a transaction has been open, and
// whether statements commit on their own. Auto-commit is on for every new
// watch and is never stored: only the user switches it, for this session.
// Lives on the GUI thread, as a child of its connection.
class TTransactionWatch : public QObject {
    Q_OBJECT

public:
    // The watch of `connection`, made on first use.
    static TTransactionWatch* Of(TDBConnection* connection);

    TTransactionState State() const { return state_; }
    // When the open transaction began, as far as this program saw it.
    QDateTime OpenSince() const { return openSince_; }
    bool Open() const {
        return state_ == TTransactionState::Open || state_ == TTransactionState::Failed;
    }

    bool AutoCommit() const { return autoCommit_; }
    void SetAutoCommit(bool on);
    // True when the next statement must be preceded by BEGIN: auto-commit is
    // off and no transaction is open.
    bool NeedsBegin() const { return !autoCommit_ && state_ == TTransactionState::Idle; }
    // True when a transaction is open, or may be: the driver does not say.
    bool MayBeOpen() const { return Open() || state_ == TTransactionState::Unknown; }

    // Reads the state from the engine; call it when no statement runs.
    void Refresh();
    // The state a run read from the engine when it ended, on its worker.
    void Report(TTransactionState state) { SetState(state); }
    // The connection closed: whatever was open is gone with it.
    void Closed();
    // True once after the connection closed while a transaction was open
    // without the user ending it: the server rolled it back.
    bool TakeLost();

    // "Auto-commit: no transaction open", "Transaction open for 3 min", ...
    // for the tool bar.
    QString Text(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // How long the transaction has been open, in words ("12 s", "3 min").
    QString OpenFor(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

signals:
    void Changed();

private:
    explicit TTransactionWatch(TDBConnection* connection);
    void SetState(TTransactionState state);

    TDBConnection* connection_;
    TTransactionState state_ = TTransactionState::Idle;
    QDateTime openSince_;
    bool autoCommit_ = true;
    bool lost_ = false;
};

} // namespace tessaly
