#pragma once

#include "platform/data/DBConnection.h"
#include "platform/data/DataSet.h"
#include "platform/data/Parameters.h"
#include "platform/data/SqlMarkers.h"

#include <QPointer>

namespace tessaly {

// An SQL statement on a connection, with parameters taken from its markers
// (a colon and a name). Opening fetches every row of the result. Its own
// errors start with its Name() and ": ".
class TDBQuery : public TDataSet {
    Q_OBJECT

public:
    explicit TDBQuery(QObject* parent = nullptr);
    ~TDBQuery() override;

    TDBConnection* Connection() const { return connection_; }
    void SetConnection(TDBConnection* connection);

    QString SQL() const { return sql_; }
    // Closes the query. A text that differs from the current one re-reads the
    // markers into Parameters, keeping the values of names that survive; the
    // same text leaves the parameters and their values alone.
    void SetSQL(const QString& text);

    // On by default; off leaves colons alone and Parameters empty.
    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool value);

    TParameters& Parameters() { return params_; }
    const TParameters& Parameters() const { return params_; }

    // Carries out a statement that need not give rows (open is for those
    // that do).
    void ExecSQL();

    // Opens on the rows a run of the current text gave elsewhere (the
    // console's worker), without going to the database again.
    void OpenFromRows(TResultStorage&& rows) { OpenWith(std::move(rows)); }
    // The same for rows still arriving: opens on the first of them (Fetching
    // then holds), appends later ones, and ends with EndFetch.
    void OpenOnFirstRows(TResultStorage&& rows) {
        // These grow on the window's thread while it shows them.
        rows.SetHugePages(false);
        OpenWith(std::move(rows));
        SetFetching(true);
    }
    void AppendFetchedRows(const std::vector<TResultStorage>& blocks) { AppendArrived(blocks); }
    void EndFetch() { SetFetching(false); }

    // The markers of the current text, in order (one per parameter).
    const QList<TSqlMarker>& Markers() const { return markers_; }

protected:
    void InternalOpen(TResultStorage& storage) override;

private:
    void ParseMarkers();
    bool Run(TResultStorage& storage);
    void ConnectionChanged(bool connected);

    QPointer<TDBConnection> connection_;
    QMetaObject::Connection connectedHook_;
    QString sql_;
    bool paramCheck_ = true;
    TParameters params_;
    QList<TSqlMarker> markers_;
};

} // namespace tessaly
