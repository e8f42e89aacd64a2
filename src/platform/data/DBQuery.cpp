#include "platform/data/DBQuery.h"

#include "platform/data/DBConnection.h"
#include "platform/data/ScriptRun.h"
#include "platform/vcl/Exception.h"

namespace tessaly {

namespace {

bool IsBlankSql(const QString& sql) {
    for (const QChar c : sql)
        if (!c.isSpace())
            return false;
    return true;
}

} // namespace

TDBQuery::TDBQuery(QObject* parent) : TDataSet(parent) {}

TDBQuery::~TDBQuery() = default;

void TDBQuery::SetConnection(TDBConnection* connection) {
    if (connection_ == connection)
        return;
    Close();
    if (connectedHook_)
        disconnect(connectedHook_);
    connection_ = connection;
    if (connection)
        connectedHook_ = connect(connection, &TDBConnection::ConnectedChanged, this,
                                 [this](bool connected) { ConnectionChanged(connected); });
}

void TDBQuery::ConnectionChanged(bool connected) {
    // Rows stay readable, but like the original the data sets of a closed
    // connection close with it.
    if (!connected)
        Close();
}

void TDBQuery::SetSQL(const QString& text) {
    Close();
    if (text == sql_)
        return;
    sql_ = text;
    ParseMarkers();
}

void TDBQuery::SetParamCheck(bool value) {
    if (paramCheck_ == value)
        return;
    paramCheck_ = value;
    ParseMarkers();
}

void TDBQuery::ParseMarkers() {
    const TSqlDialect dialect = connection_ ? connection_->Dialect() : TSqlDialect{};
    markers_ = paramCheck_ ? FindSqlMarkers(sql_, dialect) : QList<TSqlMarker>();
    TParameters fresh;
    for (const TSqlMarker& m : markers_)
        fresh.AddParameter(m.Name);
    fresh.AssignValues(params_);
    params_ = fresh;
}

bool TDBQuery::Run(TResultStorage& storage) {
    if (IsBlankSql(sql_))
        DatabaseError(QStringLiteral("Missing SQL property"));
    if (!connection_)
        DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    // The same run as a console's, on the calling thread, with the whole text
    // as one statement. The markers are read again in the engine's dialect,
    // which can differ from the one assumed while the connection was closed.
    TRunControl control;
    TScriptOutcome outcome = RunScript(*connection_, sql_, params_, control, Name(), nullptr,
                                       TScriptOptions{false, paramCheck_});
    if (outcome.Status != TScriptOutcome::TStatus::Done)
        throw Exception(outcome.Status == TScriptOutcome::TStatus::Failed ? outcome.Error
                                                                          : outcome.Message());
    storage = std::move(outcome.Rows);
    return outcome.LastGaveRows;
}

void TDBQuery::InternalOpen(TResultStorage& storage) {
    if (!Run(storage))
        DatabaseError(QStringLiteral("CommandText does not return a result set"));
}

void TDBQuery::ExecSQL() {
    Close();
    TResultStorage scratch;
    Run(scratch);
}

} // namespace tessaly
