#pragma once

#include "export/ExportSummary.h"
#include "export/StatementExport.h"
#include "platform/data/Parameters.h"
#include "platform/gridexport/ExportGrid.h"
#include "platform/vcl/SaveDialog.h"
#include "shell/DlgForm.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaly {

class TDataSet;

// The export formats, in the order of the dialog's radio items and of the
// save dialog's filter entries.
enum TExportType { etText, etCSV, etHTML, etRTF, etXLS, etBIF, etXML };

// Asks for a file name and a format. The file name's extension follows the
// chosen format; "..." picks a file without changing the format.
class TFMExport : public TFMDialog {
    Q_OBJECT
public:
    explicit TFMExport(QWidget* parent = nullptr);
    ~TFMExport() override;

    QGroupBox* GBFileName = nullptr;
    QLineEdit* EFileName = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QGroupBox* RGExportTypes = nullptr;
    // Which rows: those the result holds, or every row of its statement,
    // carried out again. Shown only when OfferAllRows was called.
    QGroupBox* RGRows = nullptr;
    QRadioButton* RBHeldRows = nullptr;
    QRadioButton* RBAllRows = nullptr;

    QString FileName() const;
    void SetFileName(const QString& value);
    // etText when no item or an unknown one is selected.
    TExportType ExportType() const;
    void SetExportType(TExportType type);
    void UpdateFileExtension();

    // Shows the choice of rows, "all rows" selected or not.
    void OfferAllRows(qint64 heldRows, bool allRows);
    bool AllRows() const;
    // The name tessaly-cli's --format gives the chosen format.
    static QString FormatName(TExportType type);

    // The selected radio item; -1 for none.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The save dialog's filter index (1-based).
    int FilterIndex() const { return filterIndex_; }

    static const QString& ExportFilter();
    static QString Extension(TExportType type);
    // "Export_YYYYMMDDHHnnss.txt".
    static QString DefaultFileName(const QDateTime& now = QDateTime::currentDateTime());
    // Replaces the extension that starts at the last "." after the last "/",
    // "\" or ":", or appends the new one when there is none.
    static QString ChangeExtension(const QString& fileName, const QString& extension);

    // The save dialog "..." shows; tests put their own in its place.
    static TSavePrompt& SavePrompt();

protected:
    void FormCreate();
    void RGExportTypesClick();
    void BtnBrowseClick();

private:
    QButtonGroup* items_ = nullptr;
    int filterIndex_ = 1;
};

// The result frame's Export command: asks with "Choose Export Type", then
// writes `dataSet` under the hourglass, the columns given (the grid's
// visible ones, in grid order) for the six grid formats, the whole result
// as the XML data packet. Answers what was written, or nothing when the
// dialog was cancelled. Errors reach the caller with the cursor restored.
std::optional<TExportSummary> ExportResult(QWidget* owner, TDataSet& dataSet,
                                           const QList<TExportColumn>& columns);

class TDBConnection;

// Every row of the request's statement (run again with its values on
// `connection`) into the file and format the user chose, with a progress
// dialog and Cancel; the memory limit is the budget. A format
// that holds every row is refused at once when what the console holds of
// the result (`held`) already shows that it does not fit the budget. Answers what was
// written, or nothing when cancelled; failures throw with their message.
std::optional<TExportSummary> ExportStatementRows(QWidget* owner, TDBConnection& connection,
                                                  TStatementExportRequest request,
                                                  const THeldResult& held);

// Makes the result frames' Export command run ExportResult on the frame's
// query and its grid's visible columns, and put the line that says it is
// done into the frame's status bar; in a console that knows the statement
// of its rows, the dialog also offers every row of it (ExportStatementRows),
// as the console's "Export all rows…" does. Called once at start-up.
void InstallExportHandler();

} // namespace tessaly
