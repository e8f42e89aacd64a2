#pragma once

#include "catalog/ColumnCompleter.h"
#include "platform/editor/CompletionProposal.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tessaly {

class TCatalog;
class TDBConnection;
class TFRSQLEdit;

// Feeds an SQL editor's completion list from the catalog the objects pane
// reads: after "x." the columns of x, elsewhere the columns of the
// statement's tables and the table names (TColumnCompleter decides). What
// the catalog has read before opens the list at once; what it has not is
// read on the connection's worker, behind a statement that runs there,
// while the list says it is reading.
class TColumnCompletion : public QObject {
    Q_OBJECT

public:
    TColumnCompletion(TFRSQLEdit* edit, TDBConnection* connection,
                      std::shared_ptr<TCatalog> catalog);

private:
    TCompletionProposal::TItemAnswer Fill();

    TFRSQLEdit* edit_;
    TDBConnection* connection_;
    std::shared_ptr<TCatalog> catalog_;
    // Known after the first read on the worker.
    std::optional<TNameFolding> folding_;
    QString currentCatalog_;
    // Bumped by every opening, so that a late answer to an older one is dropped.
    int request_ = 0;
};

} // namespace tessaly
