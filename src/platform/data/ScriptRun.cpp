#include "platform/data/ScriptRun.h"

#include <QElapsedTimer>

#include "platform/data/DBConnection.h"
#include "platform/data/Provider.h"
#include "platform/data/SqlMarkers.h"
#include "platform/vcl/Exception.h"

#include <new>
#include <stdexcept>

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

// Which statements before a failure were carried out, and what they changed.
QString CarriedText(int carried, qint64 affected) {
    QString text;
    if (carried == 0)
        return QStringLiteral("no statement before it was carried out");
    text = carried == 1 ? QStringLiteral("statement 1 was carried out")
                        : QStringLiteral("statements 1 to %1 were carried out").arg(carried);
    if (affected >= 0)
        text += QStringLiteral(": %1 affected").arg(RowsText(affected));
    return text;
}

// Ends the engine's part of a run however the run leaves: the worker waits
// there for a cancel request still on its way, so that it cannot reach the
// statement that comes next.
class TExecuting {
public:
    TExecuting(TDBConnection& connection, TRunControl& control)
        : connection_(connection), control_(control) {
        connection_.BeginExecuting(control_);
    }
    ~TExecuting() { connection_.EndExecuting(control_); }
    TExecuting(const TExecuting&) = delete;
    TExecuting& operator=(const TExecuting&) = delete;

private:
    TDBConnection& connection_;
    TRunControl& control_;
};

} // namespace

QString TScriptOutcome::Message() const {
    const bool script = StatementCount > 1;
    QString text;
    switch (Status) {
    case TStatus::Failed:
        if (!script)
            return Error;
        return QStringLiteral("Statement %1 of %2 failed; %3.\n%4")
            .arg(Carried + 1)
            .arg(StatementCount)
            .arg(CarriedText(Carried, CarriedAffected), Error);
    case TStatus::Cancelled:
        if (CancelUnanswered)
            return QStringLiteral("Cancel requested; no rows are shown.\nThe server did not "
                                  "answer the cancel request; the statement may still be running "
                                  "there.");
        if (!script)
            text = QStringLiteral("Cancelled: the statement was stopped before it finished; no "
                                  "rows are shown.");
        else
            text = QStringLiteral("Cancelled at statement %1 of %2; %3 no rows are shown.")
                       .arg(Carried + 1)
                       .arg(StatementCount)
                       .arg(Carried > 0 ? QStringLiteral("the statements before it were carried "
                                                         "out;")
                                        : QString());
        return text;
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
    text = QStringLiteral("%1 statements carried out").arg(StatementCount);
    if (!LastGaveRows && RowsAffected >= 0)
        text += QStringLiteral("; the last one affected %1").arg(RowsText(RowsAffected));
    return text + u'.';
}

TScriptOutcome RunScript(TDBConnection& connection, const QString& script,
                         const TParameters& params, TRunControl& control, const QString& queryName,
                         TRowSink* sink, TScriptOptions options) {
    TScriptOutcome outcome;
    auto named = [&queryName](const QString& message) {
        return queryName.isEmpty() ? message : queryName + QStringLiteral(": ") + message;
    };
    // Whatever the failure, the run ends with a message: the caller waits for
    // exactly one outcome.
    auto fail = [&](const QString& message) {
        outcome.HaveRows = false;
        outcome.Rows = TResultStorage();
        if (control.CancelRequested()) {
            outcome.Status = TScriptOutcome::TStatus::Cancelled;
        } else {
            outcome.Status = TScriptOutcome::TStatus::Failed;
            outcome.Error = message;
        }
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
        {
            // A connect made for the run can be cancelled like its statements.
            TExecuting executing(connection, control);
            connection.Open();
        }
        TDBProvider* provider = connection.Provider();
        const TSqlDialect dialect = provider->Dialect();
        const QList<TSqlMarker> markers =
            options.ParamCheck ? FindSqlMarkers(script, dialect) : QList<TSqlMarker>();
        const QList<QVariant> values = MarkerValues(markers, params);
        QList<TSqlStatement> statements =
            options.Split ? SplitSqlStatements(script, dialect) : QList<TSqlStatement>();
        // One statement goes to the engine as written, trailing ";" and
        // comments included.
        if (statements.size() <= 1)
            statements = {TSqlStatement{0, script.size()}};
        outcome.StatementCount = static_cast<int>(statements.size());

        int firstMarker = 0;
        TExecuting executing(connection, control);
        bool begun = false;
        if (options.BeginTransaction && !control.CancelRequested()) {
            const TTransactionState state = provider->TransactionState();
            if (state != TTransactionState::Open && state != TTransactionState::Failed) {
                try {
                    TResultStorage none;
                    provider->Execute(QStringLiteral("BEGIN"), {}, none);
                } catch (const Exception&) {
                    connection.CheckConnectionLost();
                    throw;
                }
                begun = true;
            }
        }
        // The BEGIN of a run that did nothing goes again; a connection lost
        // meanwhile took it with it.
        auto takeBackBegin = [&] {
            if (!begun || outcome.Carried > 0)
                return;
            begun = false;
            if (TDBProvider* still = connection.Provider()) {
                try {
                    TResultStorage none;
                    still->Execute(QStringLiteral("ROLLBACK"), {}, none);
                } catch (...) {
                    // The engine keeps the transaction; the indicator,
                    // read from the engine after the run, shows it open.
                    connection.CheckConnectionLost();
                }
            }
        };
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
            rows.SetMemoryLimit(options.MemoryLimit);
            bool gaveRows = false;
            TStatementObserver* observer = control.Observer;
            const qint64 token =
                observer ? observer->StatementStarting(control.Alias, sql, dialect) : 0;
            QElapsedTimer took;
            took.start();
            auto tellEnded = [&](TScriptOutcome::TStatus status, qint64 rowCount,
                                 const QString& error) {
                if (observer)
                    observer->StatementEnded(token, {status, took.elapsed(), rowCount, error});
            };
            try {
                gaveRows = provider->Execute(text, ownValues, rows);
                if (gaveRows && streamed)
                    rows.HandOverRest();
            } catch (const Exception& e) {
                rows.SetRowCounter(nullptr);
                tellEnded(control.CancelRequested() ? TScriptOutcome::TStatus::Cancelled
                                                    : TScriptOutcome::TStatus::Failed,
                          -1, e.Message());
                // Also after a cancel: a link broken off to end the run is
                // connected again by the next one.
                connection.CheckConnectionLost();
                if (control.CancelRequested())
                    break;
                takeBackBegin();
                outcome.Status = TScriptOutcome::TStatus::Failed;
                outcome.Error = e.Message();
                return outcome;
            } catch (...) {
                // Not the engine's own refusal (memory ran out, most likely):
                // the rows go first, so that the message can be made.
                rows = TResultStorage();
                tellEnded(TScriptOutcome::TStatus::Failed, -1,
                          QStringLiteral("Unexpected failure while running the statement"));
                connection.CheckConnectionLost();
                takeBackBegin();
                throw;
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
            tellEnded(TScriptOutcome::TStatus::Done,
                      gaveRows ? control.RowsFetched.load() : outcome.RowsAffected, {});
            if (outcome.RowsAffected >= 0)
                outcome.CarriedAffected =
                    std::max<qint64>(outcome.CarriedAffected, 0) + outcome.RowsAffected;
            if (gaveRows) {
                outcome.HaveRows = true;
                outcome.RowsStreamed = streamed;
                rows.SetRowSink(nullptr, 0);
                rows.SetMemoryLimit(0);
                outcome.Rows = std::move(rows);
                outcome.RowsSql = sql;
                outcome.RowsParams = statements.size() == 1 ? params : ownParams;
            }
        }
        if (control.CancelRequested() && outcome.Carried < outcome.StatementCount) {
            takeBackBegin();
            outcome.Status = TScriptOutcome::TStatus::Cancelled;
            outcome.HaveRows = false;
            outcome.Rows = TResultStorage();
        }
        // The script's own text is what the log shows after a full run.
        if (outcome.Status == TScriptOutcome::TStatus::Done)
            outcome.CarriedSql = script;
    } catch (const Exception& e) {
        fail(e.Message());
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("Not enough memory to hold the result: %1 rows read")
                 .arg(control.RowsFetched.load()));
    } catch (const std::exception& e) {
        fail(named(QStringLiteral("Unexpected failure: %1").arg(QString::fromLocal8Bit(e.what()))));
    } catch (...) {
        fail(named(QStringLiteral("Unexpected failure while running the statement")));
    }
    return outcome;
}

} // namespace tessaly
