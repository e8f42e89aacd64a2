#include "export/ExportFM.h"

#include "console/ResultFR.h"
#include "export/MVDataPacket.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/data/DataSet.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/WaitCursor.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

namespace tessaly {

namespace {

const char* const kItems[] = {"Text", "CSV", "HTML", "RTF", "XLS", "BIF", "XML"};
const char* const kExtensions[] = {".txt", ".csv", ".html", ".rtf", ".xls", ".bif", ".xml"};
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

std::optional<TExportSummary> ExportResult(QWidget* owner, TDataSet& dataSet,
                                           const QList<TExportColumn>& columns) {
    std::unique_ptr<TFMExport> dialog(CreateForm<TFMExport>(owner));
    dialog->setWindowTitle(QStringLiteral("Choose Export Type"));
    dialog->SetFileName(TFMExport::DefaultFileName());
    dialog->SetExportType(etText);
    if (dialog->exec() != mrOk)
        return std::nullopt;
    const QString fileName = dialog->FileName();
    const TExportType type = dialog->ExportType();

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
    TExportSummary summary;
    summary.Milliseconds = clock.elapsed();
    const QFileInfo written(fileName);
    summary.FileName = written.absoluteFilePath();
    summary.Rows = dataSet.RecordCount();
    summary.Bytes = written.isFile() ? written.size() : -1;
    return summary;
}

void InstallExportHandler() {
    TFRResult::ExportHandler() = [](TFRResult& frame) {
        TDBQuery* query = frame.Query();
        if (!query)
            return;
        if (const auto summary = ExportResult(&frame, *query, frame.ExportColumns()))
            frame.ShowExportDone(ExportDoneText(*summary));
    };
}

} // namespace tessaly
