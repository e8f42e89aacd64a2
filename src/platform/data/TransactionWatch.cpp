#include "platform/data/TransactionWatch.h"

#include "platform/data/DBConnection.h"

#include <utility>

namespace tessaly {

TTransactionWatch* TTransactionWatch::Of(TDBConnection* connection) {
    if (auto* watch =
            connection->findChild<TTransactionWatch*>(QString(), Qt::FindDirectChildrenOnly))
        return watch;
    return new TTransactionWatch(connection);
}

TTransactionWatch::TTransactionWatch(TDBConnection* connection)
    : QObject(connection), connection_(connection) {
    connect(connection, &TDBConnection::ConnectedChanged, this, [this](bool connected) {
        if (!connected)
            Closed();
    });
}

void TTransactionWatch::SetAutoCommit(bool on) {
    if (autoCommit_ == on)
        return;
    autoCommit_ = on;
    emit Changed();
}

void TTransactionWatch::Refresh() {
    SetState(connection_->Connected() ? connection_->TransactionState() : TTransactionState::Idle);
}

void TTransactionWatch::Closed() {
    if (Open())
        lost_ = true;
    SetState(TTransactionState::Idle);
}

bool TTransactionWatch::TakeLost() {
    return std::exchange(lost_, false);
}

void TTransactionWatch::SetState(TTransactionState state) {
    const bool wasOpen = Open();
    if (state == state_)
        return;
    state_ = state;
    if (Open() && !wasOpen)
        openSince_ = QDateTime::currentDateTimeUtc();
    else if (!Open())
        openSince_ = QDateTime();
    emit Changed();
}

QString TTransactionWatch::OpenFor(const QDateTime& now) const {
    if (!openSince_.isValid())
        return {};
    const qint64 seconds = qMax<qint64>(0, openSince_.secsTo(now));
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

QString TTransactionWatch::Text(const QDateTime& now) const {
    const QString mode =
        autoCommit_ ? QStringLiteral("Auto-commit") : QStringLiteral("Manual commit");
    switch (state_) {
    case TTransactionState::Open:
        return QStringLiteral("Transaction open for %1").arg(OpenFor(now));
    case TTransactionState::Failed:
        return QStringLiteral("Transaction failed; only ROLLBACK will be accepted");
    case TTransactionState::Unknown:
        return mode + QStringLiteral(" (the driver does not say whether a transaction is open)");
    case TTransactionState::Idle:
        break;
    }
    // The switch beside it already says which mode: the words that count
    // here are that nothing is open.
    return mode + QStringLiteral(": no transaction open");
}

} // namespace tessaly
