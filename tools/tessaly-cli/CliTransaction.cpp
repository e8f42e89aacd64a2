#include "CliTransaction.h"

#include "Commands.h"

#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/vcl/Exception.h"

namespace tessaly::cli {

namespace {

void Run(TDBConnection& connection, const char* sql) {
    TDBQuery query;
    query.SetConnection(&connection);
    query.SetParamCheck(false);
    query.SetSQL(QString::fromLatin1(sql));
    query.ExecSQL();
}

} // namespace

TCliTransaction::TCliTransaction(TDBConnection& connection, bool single)
    : connection_(connection), single_(single) {}

void TCliTransaction::Begin() {
    if (single_)
        Run(connection_, "BEGIN");
}

bool TCliTransaction::FinishDone() {
    if (single_) {
        // COMMIT of a failed PostgreSQL transaction answers with a rollback,
        // not an error: the state says which it was.
        const TTransactionState before = connection_.TransactionState();
        if (before == TTransactionState::Failed) {
            RollBackOpen();
            PrintError(QStringLiteral("the transaction failed; it was rolled back"));
            return false;
        }
        Run(connection_, "COMMIT");
        return true;
    }
    if (!RollBackOpen())
        return true;
    PrintError(QStringLiteral("the script ended with a transaction open; it was rolled back"));
    return false;
}

void TCliTransaction::FinishAborted() {
    if (RollBackOpen())
        PrintError(QStringLiteral("the open transaction was rolled back"));
}

bool TCliTransaction::RollBackOpen() {
    if (!connection_.Connected())
        return false; // the server ended the session, and its transaction with it
    const TTransactionState state = connection_.TransactionState();
    if (state == TTransactionState::Idle)
        return false;
    try {
        Run(connection_, "ROLLBACK");
    } catch (const Exception&) {
        // Where the driver does not tell, ROLLBACK itself does: the engines
        // refuse it when no transaction is open.
        if (state == TTransactionState::Unknown)
            return false;
        throw;
    }
    return true;
}

} // namespace tessaly::cli
