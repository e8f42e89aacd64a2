#pragma once

#include "platform/data/DBQuery.h"
#include "platform/gridexport/ExportGrid.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace tessaly {

class TActionUpdater;
class TDataSet;
class TDBGrid;
class TGridPrinter;
class TGridSettings;

// The result page of a console: the rows of the console's query in a
// read-only grid, a toolbar with Export and Print, and the number of records
// fetched. The grid's look is taken from AppGridSettings once, when the frame
// is made; the columns are prepared each time the query opens.
class TFRResult : public QWidget {
    Q_OBJECT

public:
    explicit TFRResult(QWidget* owner = nullptr);
    ~TFRResult() override;

    // Copies AppGridSettings onto the grid.
    virtual void ApplySettings();
    // The same from any settings object.
    void ApplySettingsFrom(const TGridSettings& settings);

    // Binds the frame to the console's query and becomes its after-open handler.
    void SetQuery(TDBQuery* query);
    void QueryAfterOpen(TDataSet& dataSet);

    // Enable rule of both actions: the query is open and holds a row.
    void acExportUpdate(QAction* action);
    void acExportExecute();
    void acPrintExecute();
    void DBGResultEditButtonClick(QObject* sender, bool& handled);

    // What the export dialog reads.
    TDBQuery* Query() const { return FQuery; }
    TDBGrid* Grid() const { return DBGResult; }
    // The grid's visible columns in the order shown, each with its title.
    QList<TExportColumn> ExportColumns() const;

    // The export itself (dialog and writing) is installed by the export
    // module; without it Export fails with a clear message.
    using TExportHandler = std::function<void(TFRResult&)>;
    static TExportHandler& ExportHandler();

    // The text of a status bar panel (0 to 2).
    QString StatusPanelText(int panel) const;
    // The line that says an export is done, beside the record count, until
    // the query runs again; empty when none is shown.
    void ShowExportDone(const QString& text);
    QString ExportDoneLine() const;

    // The bar above the grid while a fetch waits at the memory budget: the
    // rows and memory held, "Fetch all" and "Export all rows…". `text` says
    // why it waits; an empty text hides the bar.
    void ShowFetchPaused(const QString& text);
    bool FetchPausedShown() const;

    QWidget* FetchBar;
    QLabel* LFetchPaused;
    QPushButton* BtnFetchAll;
    QPushButton* BtnExportAllRows;

signals:
    // "Fetch all" on the bar: the paused fetch is to go on.
    void FetchAllRequested();
    // "Export all rows…" on the bar: the statement is to be written to a file
    // without holding its rows.
    void ExportAllRowsRequested();

public:
    QWidget* CoolBarResult;
    QToolBar* TBResult;
    TDBGrid* DBGResult;
    QStatusBar* StatusBarResult;
    TActionUpdater* ALResult;
    QAction* acExport;
    QToolButton* TBBExport;
    QAction* acPrint;
    QAction* ToolButton1;
    QToolButton* TBBPrint;
    TGridPrinter* PrintDBGResult;

private:
    QPointer<TDBQuery> FQuery;
    QLabel* panels_[3];
    QLabel* exportDone_;
};

} // namespace tessaly
