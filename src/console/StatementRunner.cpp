#include "console/StatementRunner.h"

#include "platform/data/DBConnection.h"
#include "platform/data/Provider.h"
#include "platform/data/SqlMarkers.h"
#include "platform/vcl/Exception.h"

#include <QTimer>

namespace tessaly {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString RowsText(qint64 rows) {
    return rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

// The value each marker binds, in marker order. The markers were counted for
// the dialog with the dialect known then; when the engine's own dialect finds
// others, values go by name (the first parameter of that name).
QList<QVariant> MarkerValues(const QList<TSqlMarker>& markers, const TParameters& params) {
    QList<QVariant> values;
    auto value = [](const TParameter* p) {
        return p && p->IsAssigned() && !p->IsNull() ? p->Value() : QVariant();
    };
    if (markers.size() == params.Count()) {
        for (int i = 0; i < params.Count(); ++i)
            values.append(value(&params[i]));
    } else {
        for (const TSqlMarker& m : markers)
            values.append(value(params.FindParam(m.Name)));
    }
    return values;
}

const TParameter* ParamFor(const QList<TSqlMarker>& markers, const TParameters& params, int k) {
    if (markers.size() == params.Count())
        return &params[k];
    return params.FindParam(markers[k].Name);
}

} // namespace

QString TScriptOutcome::Message() const {
    const bool script = StatementCount > 1;
    switch (Status) {
    case TStatus::Failed:
        return script ? QStringLiteral("Statement %1 of %2: %3")
                            .arg(Carried + 1)
                            .arg(StatementCount)
                            .arg(Error)
                      : Error;
    case TStatus::Cancelled:
        if (!script)
            return QStringLiteral("Cancelled: the statement was stopped before it finished; no "
                                  "rows are shown.");
        return QStringLiteral("Cancelled at statement %1 of %2; %3 no rows are shown.")
            .arg(Carried + 1)
            .arg(StatementCount)
            .arg(Carried > 0 ? QStringLiteral("the statements before it were carried out;")
                             : QString());
    case TStatus::Done:
        break;
    }
    if (!script) {
        if (LastGaveRows)
            return {};
        return RowsAffected >= 0 ? QStringLiteral("Statement carried out; %1 affected.")
                                       .arg(RowsText(RowsAffected))
                                 : QStringLiteral("Statement carried out.");
    }
    QString text = QStringLiteral("%1 statements carried out").arg(StatementCount);
    if (!LastGaveRows && RowsAffected >= 0)
        text += QStringLiteral("; the last one affected %1").arg(RowsText(RowsAffected));
    return text + u'.';
}

TScriptOutcome RunScript(TDBConnection& connection, const QString& script,
                         const TParameters& params, TRunControl& control, const QString& queryName,
                         TRowSink* sink) {
    TScriptOutcome outcome;
    auto named = [&queryName](const QString& message) {
        return queryName.isEmpty() ? message : queryName + QStringLiteral(": ") + message;
    };
    try {
        TDBConnection::TUse use(connection);
        if (control.CancelRequested()) {
            outcome.Status = TScriptOutcome::TStatus::Cancelled;
            return outcome;
        }
        bool blank = true;
        for (const QChar c : script)
            blank = blank && c.isSpace();
        if (blank)
            throw Exception(named(QStringLiteral("Missing SQL property")));
        connection.Open();
        TDBProvider* provider = connection.Provider();
        const TSqlDialect dialect = provider->Dialect();
        const QList<TSqlMarker> markers = FindSqlMarkers(script, dialect);
        const QList<QVariant> values = MarkerValues(markers, params);
        QList<TSqlStatement> statements = SplitSqlStatements(script, dialect);
        // One statement goes to the engine as written, trailing ";" and
        // comments included.
        if (statements.size() <= 1)
            statements = {TSqlStatement{0, script.size()}};
        outcome.StatementCount = static_cast<int>(statements.size());

        int firstMarker = 0;
        control.SetExecuting(true);
        for (const TSqlStatement& statement : statements) {
            if (control.CancelRequested())
                break;
            QList<TSqlMarker> own;
            QList<QVariant> ownValues;
            TParameters ownParams;
            while (firstMarker < markers.size() &&
                   markers[firstMarker].Position < statement.Position + statement.Length) {
                TSqlMarker m = markers[firstMarker];
                m.Position -= statement.Position;
                own.append(m);
                ownValues.append(values[firstMarker]);
                TParameter& p = ownParams.AddParameter(m.Name);
                if (const TParameter* source = ParamFor(markers, params, firstMarker)) {
                    p = *source;
                    p.SetName(m.Name);
                }
                ++firstMarker;
            }
            const QString sql = script.mid(statement.Position, statement.Length);
            const QString text =
                ReplaceSqlMarkers(sql, own, [provider](int i) { return provider->Placeholder(i); });
            TResultStorage rows;
            control.RowsFetched = 0;
            rows.SetRowCounter(&control.RowsFetched);
            const bool streamed = sink && statements.size() == 1;
            if (streamed)
                rows.SetRowSink(sink, kStreamBlockRows);
            bool gaveRows = false;
            TStatementObserver* observer = control.Observer;
            const qint64 token =
                observer ? observer->StatementStarting(control.Alias, sql, dialect) : 0;
            QElapsedTimer took;
            took.start();
            try {
                gaveRows = provider->Execute(text, ownValues, rows);
                if (gaveRows && streamed)
                    rows.HandOverRest();
            } catch (const Exception& e) {
                rows.SetRowCounter(nullptr);
                if (observer)
                    observer->StatementEnded(token, {control.CancelRequested()
                                                         ? TScriptOutcome::TStatus::Cancelled
                                                         : TScriptOutcome::TStatus::Failed,
                                                     took.elapsed(), -1, e.Message()});
                if (control.CancelRequested())
                    break;
                connection.CheckConnectionLost();
                outcome.Status = TScriptOutcome::TStatus::Failed;
                outcome.Error = e.Message();
                control.SetExecuting(false);
                return outcome;
            }
            rows.SetRowCounter(nullptr);
            // A statement that finished as the cancel came counts as carried
            // out; its rows are shown only when the whole run completes.
            ++outcome.Carried;
            if (!outcome.CarriedSql.isEmpty())
                outcome.CarriedSql += kCrLf;
            outcome.CarriedSql += statements.size() == 1 ? sql : sql + u';';
            outcome.LastGaveRows = gaveRows;
            outcome.RowsAffected = gaveRows ? -1 : provider->RowsAffected();
            if (observer)
                observer->StatementEnded(
                    token, {TScriptOutcome::TStatus::Done,
                            took.elapsed(),
                            gaveRows ? control.RowsFetched.load() : outcome.RowsAffected,
                            {}});
            if (gaveRows) {
                outcome.HaveRows = true;
                outcome.RowsStreamed = streamed;
                rows.SetRowSink(nullptr, 0);
                outcome.Rows = std::move(rows);
                outcome.RowsSql = sql;
                outcome.RowsParams = statements.size() == 1 ? params : ownParams;
            }
        }
        control.SetExecuting(false);
        if (control.CancelRequested() && outcome.Carried < outcome.StatementCount) {
            outcome.Status = TScriptOutcome::TStatus::Cancelled;
            outcome.HaveRows = false;
            outcome.Rows = TResultStorage();
        }
        // The script's own text is what the log shows after a full run.
        if (outcome.Status == TScriptOutcome::TStatus::Done)
            outcome.CarriedSql = script;
    } catch (const Exception& e) {
        control.SetExecuting(false);
        if (control.CancelRequested()) {
            outcome.Status = TScriptOutcome::TStatus::Cancelled;
        } else {
            outcome.Status = TScriptOutcome::TStatus::Failed;
            outcome.Error = e.Message();
        }
    }
    return outcome;
}

// What the GUI side and the worker share: the control of the run, and the
// receiver of its outcome, cleared (under the lock) when the runner goes so
// the worker never posts to a destroyed object.
struct TStatementRunner::TShared {
    TRunControl Control;
    std::mutex Lock;
    TStatementRunner* Receiver = nullptr;
};

TStatementRunner::TStatementRunner(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(kProgressIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TStatementRunner::~TStatementRunner() {
    if (shared_) {
        std::lock_guard<std::mutex> lock(shared_->Lock);
        shared_->Receiver = nullptr;
    }
    if (running_)
        Cancel();
}

void TStatementRunner::Start(TDBConnection* connection, const QString& script,
                             const TParameters& params, const QString& queryName) {
    if (running_)
        throw Exception(QStringLiteral("A statement is still running"));
    connection_ = connection;
    shared_ = std::make_shared<TShared>();
    shared_->Receiver = this;
    shared_->Control.Observer = SharedObserver();
    shared_->Control.Alias = alias_;
    running_ = true;
    elapsed_ = 0;
    clock_.start();
    timer_->start();
    cancelAllHook_ =
        connect(connection, &TDBConnection::CancelAllRequested, this, [this] { Cancel(); });
    std::shared_ptr<TShared> shared = shared_;
    connection->Post([connection, shared, script, params, queryName] {
        auto outcome = std::make_shared<TScriptOutcome>(
            RunScript(*connection, script, params, shared->Control, queryName));
        std::lock_guard<std::mutex> lock(shared->Lock);
        if (TStatementRunner* receiver = shared->Receiver)
            QMetaObject::invokeMethod(
                receiver,
                [receiver, shared, outcome] {
                    if (receiver->shared_ == shared)
                        receiver->Done(std::move(*outcome));
                },
                Qt::QueuedConnection);
    });
}

TStatementObserver*& TStatementRunner::SharedObserver() {
    static TStatementObserver* observer = nullptr;
    return observer;
}

void TStatementRunner::Cancel() {
    if (!running_ || !shared_)
        return;
    shared_->Control.RequestCancel();
    if (shared_->Control.Executing())
        connection_->Cancel();
}

bool TStatementRunner::CancelRequested() const {
    return running_ && shared_ && shared_->Control.CancelRequested();
}

qint64 TStatementRunner::RowsFetched() const {
    return shared_ ? shared_->Control.RowsFetched.load() : 0;
}

void TStatementRunner::Tick() {
    if (!running_)
        return;
    if (shared_->Control.CancelRequested() && shared_->Control.Executing())
        connection_->Cancel();
    emit Progress(ElapsedMs(), RowsFetched());
}

void TStatementRunner::Done(TScriptOutcome&& outcome) {
    disconnect(cancelAllHook_);
    timer_->stop();
    elapsed_ = clock_.elapsed();
    running_ = false;
    outcome_ = std::move(outcome);
    emit Finished();
}

} // namespace tessaly
