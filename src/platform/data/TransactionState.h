#pragma once

#include <QString>

namespace tessaly {

// What the engine says of the session's transaction, read after each
// statement rather than guessed from the SQL that ran.
enum class TTransactionState {
    Idle,    // no transaction open: the next statement commits on its own
    Open,    // a transaction is open and waits for COMMIT or ROLLBACK
    Failed,  // a statement failed inside the transaction; only ROLLBACK helps
    Unknown, // the engine or its driver does not say
};

// The words shown for a state ("the transaction failed; only ROLLBACK will
// be accepted", ...).
QString TransactionStateText(TTransactionState state);

} // namespace tessaly
