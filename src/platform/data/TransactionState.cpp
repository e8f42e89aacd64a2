#include "platform/data/TransactionState.h"

namespace tessaly {

QString TransactionStateText(TTransactionState state) {
    switch (state) {
    case TTransactionState::Idle:
        return QStringLiteral("no transaction open");
    case TTransactionState::Open:
        return QStringLiteral("a transaction is open");
    case TTransactionState::Failed:
        return QStringLiteral("the transaction failed; only ROLLBACK will be accepted");
    case TTransactionState::Unknown:
        break;
    }
    return QStringLiteral("the driver does not say whether a transaction is open");
}

} // namespace tessaly
