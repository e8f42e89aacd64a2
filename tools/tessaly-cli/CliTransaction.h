#pragma once

#include <QString>

namespace tessaly {
class TDBConnection;
}

namespace tessaly::cli {

// The transaction rules of a script run from the command line: each
// statement commits on its own unless the script opens a transaction; a
// transaction still open when the script ends, fails or is cancelled is
// rolled back, never committed by the connection closing; with
// `single` the whole script runs in one transaction, all or nothing.
class TCliTransaction {
public:
    TCliTransaction(TDBConnection& connection, bool single);

    // Opens the one transaction of a single-transaction run.
    void Begin();
    // After a script that ran to its end: commits a single-transaction run.
    // Answers false, having rolled back and said why on stderr, when a
    // transaction the script opened is still open.
    bool FinishDone();
    // After a failed or cancelled script: rolls back whatever is open and
    // says so on stderr.
    void FinishAborted();

private:
    // Rolls back what is open; true when there was something to roll back.
    bool RollBackOpen();

    TDBConnection& connection_;
    bool single_;
};

} // namespace tessaly::cli
