#pragma once

#include "console/StatementRunner.h"
#include "history/HistoryStore.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <mutex>

namespace tessaly {

// Keeps every statement a run reports in a history store, its secrets
// masked (MaskSqlSecrets), opening the store on first use. A store that cannot
// be opened or written to costs the run nothing: the statement runs, the
// failure is kept in LastError and said once on the standard error.
class THistoryRecorder : public TStatementObserver {
public:
    explicit THistoryRecorder(const QString& path = THistoryStore::DefaultPath(),
                              qint64 limit = THistoryStore::kDefaultLimit);

    qint64 StatementStarting(const QString& alias, const QString& sql,
                             const TSqlDialect& dialect) override;
    void StatementEnded(qint64 token, const TStatementEnd& end) override;

    QString Path() const { return path_; }
    // While off, nothing is recorded and the store is closed.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetLimit(qint64 limit);
    // The open store, opened now if need be; null while off or when it
    // cannot be opened (LastError says why).
    std::shared_ptr<THistoryStore> Store();
    // Closes the store and deletes its files; recording stays as it was set.
    void DeleteStore();
    QString LastError() const;

private:
    void Failed(const QString& message);

    QString path_;
    qint64 limit_;
    bool enabled_ = true;
    bool warned_ = false;
    QString lastError_;
    std::shared_ptr<THistoryStore> store_;
    // The secrets masked in each statement still running, by its token, to
    // mask them in the engine's error message too.
    QHash<qint64, QStringList> secrets_;
    mutable std::mutex lock_;
};

} // namespace tessaly
