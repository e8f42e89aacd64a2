#include "export/ExportFM.h"

#include "console/ResultFR.h"
#include "console/SQLConsoleFM.h"
#include "console/TransactionControls.h"
#include "export/ExportProgressFM.h"
#include "export/MVDataPacket.h"
#include "export/StatementExport.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/TransactionWatch.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/WaitCursor.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace tessaly {

namespace {

const char* const kItems[] = {"Text", "CSV", "HTML", "RTF", "XLS", "BIF", "XML"};
const char* const kExtensions[] = {".txt", ".csv", ".html", ".rtf", ".xls", ".bif", ".xml"};
const char* const kFormatNames[] = {"text", "csv", "html", "rtf", "xls", "bif", "xml"};
constexpr int kItemCount = 7;

} // namespace

TFMExport::TFMExport(QWidget* parent) : TFMDialog(parent) {
    setWindowTitle(QStringLiteral("FMExport"));
    SetFixedClientSize(342, 215);

    auto* area = new QVBoxLayout(ClientArea());
    area->setContentsMargins(4, 4, 4, 4);
    area->setSpacing(4);

    GBFileName = new QGroupBox(QStringLiteral(" File Name "), ClientArea());
    GBFileName->setFixedHeight(49);
    auto* fileRow = new QHBoxLayout(GBFileName);
    fileRow->setContentsMargins(8, 2, 8, 4);
    EFileName = new QLineEdit(GBFileName);
    EFileName->setMinimumWidth(289);
    BtnBrowse = new QPushButton(QStringLiteral("..."), GBFileName);
    BtnBrowse->setFixedSize(27, 25);
    BtnBrowse->setAutoDefault(false);
    fileRow->addWidget(EFileName, 1);
    fileRow->addWidget(BtnBrowse);
    area->addWidget(GBFileName);

    RGExportTypes = new QGroupBox(QStringLiteral(" Export Types "), ClientArea());
    auto* grid = new QGridLayout(RGExportTypes);
    items_ = new QButtonGroup(this);
    items_->setExclusive(true);
    for (int i = 0; i < kItemCount; ++i) {
        auto* button = new QRadioButton(QLatin1String(kItems[i]), RGExportTypes);
        items_->addButton(button, i);
        grid->addWidget(button, i % 4, i / 4);
    }
    area->addWidget(RGExportTypes, 1);

    RGRows = new QGroupBox(QStringLiteral(" Rows "), ClientArea());
    auto* rows = new QVBoxLayout(RGRows);
    RBHeldRows = new QRadioButton(QStringLiteral("The rows held"), RGRows);
    RBHeldRows->setObjectName(QStringLiteral("RBHeldRows"));
    RBAllRows = new QRadioButton(QStringLiteral("All rows of the statement, run again"), RGRows);
    RBAllRows->setObjectName(QStringLiteral("RBAllRows"));
    RBHeldRows->setChecked(true);
    rows->addWidget(RBHeldRows);
    rows->addWidget(RBAllRows);
    RGRows->hide();
    area->addWidget(RGRows);

    connect(items_, &QButtonGroup::idToggled, this, GuardedSlot([this](int, bool checked) {
                if (checked)
                    RGExportTypesClick();
            }));
    connect(BtnBrowse, &QPushButton::clicked, this,
            GuardedSlot([this](bool) { BtnBrowseClick(); }));

    FormCreate();
}

TFMExport::~TFMExport() = default;

const QString& TFMExport::ExportFilter() {
    static const QString filter = QStringLiteral(
        "Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv|HTML Files (*.html)|*.html|Rich Test "
        "Files (*.rtf)|*.rtf|Excel Files (*.xls)|*.xls|BIF Files (*.bif)|*.bif|XML Files "
        "(*.xml)|*.xml|All Files (*.*)|*.*");
    return filter;
}

QString TFMExport::Extension(TExportType type) {
    const int i = static_cast<int>(type);
    return QLatin1String(i >= 0 && i < kItemCount ? kExtensions[i] : kExtensions[0]);
}

QString TFMExport::DefaultFileName(const QDateTime& now) {
    return QStringLiteral("Export_%1.txt").arg(now.toString(QStringLiteral("yyyyMMddHHmmss")));
}

QString TFMExport::ChangeExtension(const QString& fileName, const QString& extension) {
    const qsizetype folderEnd = qMax(fileName.lastIndexOf(u'/'),
                                     qMax(fileName.lastIndexOf(u'\\'), fileName.lastIndexOf(u':')));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > folderEnd)
        return fileName.left(dot) + extension;
    return fileName + extension;
}

QString TFMExport::FileName() const {
    return EFileName->text();
}

void TFMExport::SetFileName(const QString& value) {
    EFileName->setText(value);
}

int TFMExport::ItemIndex() const {
    return items_->checkedId();
}

void TFMExport::SetItemIndex(int index) {
    if (QAbstractButton* button = items_->button(index))
        button->setChecked(true);
}

void TFMExport::OfferAllRows(qint64 heldRows, bool allRows) {
    RBHeldRows->setText(QStringLiteral("The rows held (%1)").arg(QLocale().toString(heldRows)));
    (allRows ? RBAllRows : RBHeldRows)->setChecked(true);
    if (RGRows->isHidden()) {
        RGRows->show();
        SetFixedClientSize(342, 215 + 78);
    }
}

bool TFMExport::AllRows() const {
    return !RGRows->isHidden() && RBAllRows->isChecked();
}

QString TFMExport::FormatName(TExportType type) {
    const int i = static_cast<int>(type);
    return QLatin1String(i >= 0 && i < kItemCount ? kFormatNames[i] : kFormatNames[0]);
}

TExportType TFMExport::ExportType() const {
    const int i = ItemIndex();
    return i >= 1 && i <= 6 ? static_cast<TExportType>(i) : etText;
}

void TFMExport::SetExportType(TExportType type) {
    SetItemIndex(etText);
    SetItemIndex(type);
    filterIndex_ = static_cast<int>(type) + 1;
}

void TFMExport::UpdateFileExtension() {
    const int i = ItemIndex();
    const QString extension = Extension(i < 0 ? etText : static_cast<TExportType>(i));
    SetFileName(ChangeExtension(FileName(), extension));
}

void TFMExport::FormCreate() {
    SetFileName(DefaultFileName());
    SetExportType(etText);
}

void TFMExport::RGExportTypesClick() {
    UpdateFileExtension();
}

void TFMExport::BtnBrowseClick() {
    TSaveDialogRequest request;
    request.Directory = WritableSaveFolder(QCoreApplication::applicationDirPath());
    request.FileName = FileName();
    request.Filter = ExportFilter();
    request.FilterIndex = filterIndex_;
    request.DefaultExt = QStringLiteral("txt");
    if (!SavePrompt()(this, request))
        return;
    SetFileName(request.FileName);
    filterIndex_ = request.FilterIndex;
}

TSavePrompt& TFMExport::SavePrompt() {
    static TSavePrompt prompt = &ShowSaveDialog;
    return prompt;
}

namespace {

// The dialog of the Export command; `console` offers every row of its
// statement besides the rows held.
std::unique_ptr<TFMExport> AskExport(QWidget* owner, const TFMSQLConsole* console, qint64 heldRows,
                                     bool allRows) {
    std::unique_ptr<TFMExport> dialog(CreateForm<TFMExport>(owner));
    dialog->setWindowTitle(QStringLiteral("Choose Export Type"));
    dialog->SetFileName(TFMExport::DefaultFileName());
    dialog->SetExportType(etText);
    if (console && !console->RowsStatement().isEmpty())
        dialog->OfferAllRows(heldRows, allRows);
    if (dialog->exec() != mrOk)
        return nullptr;
    return dialog;
}

std::optional<TExportSummary> WriteHeldRows(TDataSet& dataSet, const QList<TExportColumn>& columns,
                                            const QString& fileName, TExportType type) {
    TScopedCursor wait(crHourGlass);
    QElapsedTimer clock;
    clock.start();
    if (type == etXML) {
        TMVDataPacket packet;
        packet.DataSet = &dataSet;
        packet.WriteDeclaration = true;
        packet.SaveToFile(fileName);
    } else {
        SaveGridExport(static_cast<TGridExportFormat>(type), dataSet, columns, fileName);
    }
    return SummaryOfWritten(fileName, dataSet.RecordCount(), clock.elapsed());
}

// What the console holds of its result, once its run has ended: every row,
// unless its fetch was ended at the memory budget.
THeldResult HeldBy(const TFMSQLConsole& console) {
    THeldResult held;
    held.Bytes = console.ADOQMain->Storage().MemoryUsed();
    held.Complete = !console.RowsEndedAtBudget();
    return held;
}

std::optional<TExportSummary> ExportConsoleRows(TFMSQLConsole& console, const TFMExport& dialog) {
    if (console.Running())
        throw Exception(QStringLiteral("A statement is still running in this console."));
    TDBConnection* connection = console.Connection();
    if (!connection)
        throw Exception(QStringLiteral("The console has no connection."));
    TStatementExportRequest request;
    request.Sql = console.RowsStatement();
    request.Params = console.RowsParameters();
    request.Format = TFMExport::FormatName(dialog.ExportType());
    request.FileName = dialog.FileName();
    // With auto-commit off the statement runs in a transaction, as every run
    // of the console does; the console's indicator then shows it open.
    TTransactionControls* transaction = console.Transaction();
    request.BeginTransaction = transaction && transaction->Watch()->NeedsBegin();
    std::optional<TExportSummary> summary;
    try {
        summary = ExportStatementRows(&console, *connection, request, HeldBy(console));
    } catch (...) {
        if (request.BeginTransaction)
            transaction->StatementsEnded();
        throw;
    }
    if (request.BeginTransaction)
        transaction->StatementsEnded();
    return summary;
}

TFMSQLConsole* ConsoleOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* console = qobject_cast<TFMSQLConsole*>(w))
            return console;
    return nullptr;
}

} // namespace

std::optional<TExportSummary> ExportResult(QWidget* owner, TDataSet& dataSet,
                                           const QList<TExportColumn>& columns) {
    const std::unique_ptr<TFMExport> dialog = AskExport(owner, nullptr, 0, false);
    if (!dialog)
        return std::nullopt;
    return WriteHeldRows(dataSet, columns, dialog->FileName(), dialog->ExportType());
}

std::optional<TExportSummary> ExportStatementRows(QWidget* owner, TDBConnection& connection,
                                                  TStatementExportRequest request,
                                                  const THeldResult& held) {
    const std::size_t budget = HeldRowsBudgetBytes();
    const QString tooLarge = HeldRowsTooLarge(request.Format, held, budget);
    if (!tooLarge.isEmpty())
        throw Exception(tooLarge);
    request.MemoryLimit = budget;
    const QString fileName = request.FileName;
    TStatementExport run(connection, request);
    TFMExportProgress progress(owner, run, fileName);
    progress.RunModal();
    switch (run.Status()) {
    case TStatementExport::TStatus::Running:
        throw Exception(QStringLiteral("The server did not answer the cancel request; the "
                                       "statement may still be running there. No file was "
                                       "written."));
    case TStatementExport::TStatus::Cancelled:
        return std::nullopt;
    case TStatementExport::TStatus::Failed:
        throw Exception(run.Message());
    case TStatementExport::TStatus::Done:
        break;
    }
    if (!run.Written())
        throw Exception(run.Message());
    return SummaryOfWritten(fileName, run.Rows(), progress.ElapsedMs());
}

void InstallExportHandler() {
    TFRResult::ExportHandler() = [](TFRResult& frame) {
        TDBQuery* query = frame.Query();
        if (!query)
            return;
        TFMSQLConsole* console = ConsoleOf(&frame);
        const std::unique_ptr<TFMExport> dialog =
            AskExport(&frame, console, query->RecordCount(), false);
        if (!dialog)
            return;
        std::optional<TExportSummary> summary;
        if (console && dialog->AllRows())
            summary = ExportConsoleRows(*console, *dialog);
        else
            summary = WriteHeldRows(*query, frame.ExportColumns(), dialog->FileName(),
                                    dialog->ExportType());
        if (summary)
            frame.ShowExportDone(ExportDoneText(*summary));
        else
            frame.ShowExportDone(QStringLiteral("Export cancelled; no file was written."));
    };
    TFMSQLConsole::ExportAllRowsHandler() = [](TFMSQLConsole& console) {
        TFRResult& frame = *console.FRResult;
        // The action is on the SQL page's tool bar: the line goes beside it
        // too, not only below the grid on the result page.
        const auto showDone = [&console, &frame](const QString& line) {
            frame.ShowExportDone(line);
            console.LRunStatus->setText(line);
        };
        const std::unique_ptr<TFMExport> dialog =
            AskExport(&console, &console, console.ADOQMain->RecordCount(), true);
        if (!dialog)
            return;
        if (!dialog->AllRows()) {
            if (const auto summary = WriteHeldRows(*console.ADOQMain, frame.ExportColumns(),
                                                   dialog->FileName(), dialog->ExportType()))
                showDone(ExportDoneText(*summary));
            return;
        }
        if (const auto summary = ExportConsoleRows(console, *dialog))
            showDone(ExportDoneText(*summary));
        else
            showDone(QStringLiteral("Export cancelled; no file was written."));
    };
}

} // namespace tessaly
