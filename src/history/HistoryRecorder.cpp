#include "history/HistoryRecorder.h"

#include "platform/vcl/Exception.h"

#include <cstdio>

namespace tessaly {

THistoryRecorder::THistoryRecorder(const QString& path, qint64 limit)
    : path_(path), limit_(limit) {}

void THistoryRecorder::SetEnabled(bool enabled) {
    std::lock_guard<std::mutex> guard(lock_);
    enabled_ = enabled;
    if (!enabled)
        store_.reset();
}

bool THistoryRecorder::Enabled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return enabled_;
}

void THistoryRecorder::SetLimit(qint64 limit) {
    std::shared_ptr<THistoryStore> store;
    {
        std::lock_guard<std::mutex> guard(lock_);
        limit_ = limit;
        store = store_;
    }
    try {
        if (store)
            store->SetLimit(limit);
    } catch (const Exception& e) {
        Failed(e.Message());
    }
}

std::shared_ptr<THistoryStore> THistoryRecorder::Store() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!enabled_)
        return {};
    if (!store_) {
        try {
            store_ = std::make_shared<THistoryStore>(path_, limit_);
        } catch (const Exception& e) {
            lastError_ = e.Message();
            return {};
        }
    }
    return store_;
}

void THistoryRecorder::DeleteStore() {
    std::lock_guard<std::mutex> guard(lock_);
    // A run still writing holds its own reference; the files go once it is
    // closed here, and a later write opens a fresh store only while enabled.
    store_.reset();
    THistoryStore::DeleteFiles(path_);
}

QString THistoryRecorder::LastError() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lastError_;
}

void THistoryRecorder::Failed(const QString& message) {
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        lastError_ = message;
        first = !warned_;
        warned_ = true;
    }
    if (first)
        std::fprintf(stderr, "History is not kept: %s\n", message.toLocal8Bit().constData());
}

qint64 THistoryRecorder::StatementStarting(const QString& alias, const QString& sql,
                                           const TSqlDialect& dialect) {
    try {
        std::shared_ptr<THistoryStore> store = Store();
        if (!store) {
            if (Enabled())
                Failed(LastError());
            return 0;
        }
        QStringList secrets;
        // A statement run alone comes as written, with the line end the editor
        // left after it.
        const qint64 token = store->Begin(alias, MaskSqlSecrets(sql, dialect, &secrets).trimmed());
        if (!secrets.isEmpty()) {
            std::lock_guard<std::mutex> guard(lock_);
            secrets_.insert(token, secrets);
        }
        return token;
    } catch (const Exception& e) {
        Failed(e.Message());
    } catch (const std::exception& e) {
        Failed(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}

void THistoryRecorder::StatementEnded(qint64 token, const TStatementEnd& end) {
    if (token <= 0)
        return;
    QStringList secrets;
    {
        std::lock_guard<std::mutex> guard(lock_);
        secrets = secrets_.take(token);
    }
    try {
        std::shared_ptr<THistoryStore> store = Store();
        if (!store)
            return;
        THistoryOutcome outcome = THistoryOutcome::Done;
        if (end.Status == TScriptOutcome::TStatus::Failed)
            outcome = THistoryOutcome::Failed;
        else if (end.Status == TScriptOutcome::TStatus::Cancelled)
            outcome = THistoryOutcome::Cancelled;
        store->Finish(token, outcome, end.ElapsedMs, end.Rows,
                      MaskSecretsInMessage(end.Error, secrets));
    } catch (const Exception& e) {
        Failed(e.Message());
    } catch (const std::exception& e) {
        Failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace tessaly
