#include "console/ResultFR.h"

#include "console/MemoViewFM.h"
#include "platform/data/DBConnection.h"
#include "platform/data/DBQuery.h"
#include "platform/grid/DBGrid.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridPrinter.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "settings/GridSettings.h"
#include "settings/Settings.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The two toolbar images: a sheet with an arrow leaving it, and a printer.
QIcon ResultImage(int index) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    if (index == 0) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 9, 13));
        p.setPen(QPen(QColor(0x20, 0x80, 0x20), 2));
        p.drawLine(QPointF(6, 8), QPointF(14, 8));
        p.drawLine(QPointF(11, 5), QPointF(14, 8));
        p.drawLine(QPointF(11, 11), QPointF(14, 8));
    } else {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(0xB0, 0xB0, 0xB0));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
    }
    return QIcon(pixmap);
}

} // namespace

TFRResult::TExportHandler& TFRResult::ExportHandler() {
    static TExportHandler handler;
    return handler;
}

TFRResult::TFRResult(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("FRResult"));
    resize(483, 405);

    CoolBarResult = new QWidget(this);
    CoolBarResult->setObjectName(QStringLiteral("CoolBarResult"));
    CoolBarResult->setMinimumHeight(22);
    TBResult = new QToolBar(CoolBarResult);
    TBResult->setObjectName(QStringLiteral("TBResult"));
    TBResult->setIconSize(QSize(16, 16));
    TBResult->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* coolLayout = new QVBoxLayout(CoolBarResult);
    coolLayout->setContentsMargins(0, 0, 0, 0);
    coolLayout->addWidget(TBResult);

    FetchBar = new QFrame(this);
    FetchBar->setObjectName(QStringLiteral("FetchBar"));
    FetchBar->setAutoFillBackground(true);
    FetchBar->setBackgroundRole(QPalette::ToolTipBase);
    FetchBar->setForegroundRole(QPalette::ToolTipText);
    LFetchPaused = new QLabel(FetchBar);
    LFetchPaused->setObjectName(QStringLiteral("LFetchPaused"));
    LFetchPaused->setWordWrap(true);
    BtnFetchAll = new QPushButton(QStringLiteral("Fetch all"), FetchBar);
    BtnFetchAll->setObjectName(QStringLiteral("BtnFetchAll"));
    BtnExportAllRows = new QPushButton(QStringLiteral("Export all rows\u2026"), FetchBar);
    BtnExportAllRows->setObjectName(QStringLiteral("BtnExportAllRows"));
    auto* fetchLayout = new QHBoxLayout(FetchBar);
    fetchLayout->setContentsMargins(6, 3, 6, 3);
    fetchLayout->addWidget(LFetchPaused, 1);
    fetchLayout->addWidget(BtnFetchAll);
    fetchLayout->addWidget(BtnExportAllRows);
    FetchBar->hide();
    connect(BtnFetchAll, &QPushButton::clicked, this, &TFRResult::FetchAllRequested);
    connect(BtnExportAllRows, &QPushButton::clicked, this, &TFRResult::ExportAllRowsRequested);

    DBGResult = new TDBGrid(this);
    DBGResult->setObjectName(QStringLiteral("DBGResult"));

    StatusBarResult = new QStatusBar(this);
    StatusBarResult->setObjectName(QStringLiteral("StatusBarResult"));
    StatusBarResult->setFixedHeight(19);
    StatusBarResult->setSizeGripEnabled(false);
    const int widths[3] = {100, 60, 50};
    const Qt::Alignment alignments[3] = {Qt::AlignLeft, Qt::AlignCenter, Qt::AlignLeft};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new QLabel(StatusBarResult);
        panels_[i]->setFixedWidth(widths[i]);
        panels_[i]->setAlignment(alignments[i] | Qt::AlignVCenter);
        StatusBarResult->addWidget(panels_[i]);
    }
    panels_[0]->setText(QStringLiteral("Records Fetched"));
    // Takes the rest of the bar; a long path is cut, never widening the window.
    exportDone_ = new QLabel(StatusBarResult);
    exportDone_->setObjectName(QStringLiteral("LExportDone"));
    exportDone_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    exportDone_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StatusBarResult->addWidget(exportDone_, 1);

    acExport = new QAction(ResultImage(0), QStringLiteral("Export ..."), this);
    acExport->setObjectName(QStringLiteral("acExport"));
    acExport->setToolTip(QStringLiteral("Export ..."));
    acExport->setStatusTip(QStringLiteral("Export ..."));
    acPrint = new QAction(ResultImage(1), QStringLiteral("Print ..."), this);
    acPrint->setObjectName(QStringLiteral("acPrint"));
    acPrint->setToolTip(QStringLiteral("Print ..."));
    acPrint->setStatusTip(QStringLiteral("Print ..."));
    TBResult->addAction(acExport);
    ToolButton1 = TBResult->addSeparator();
    TBResult->addAction(acPrint);
    TBBExport = qobject_cast<QToolButton*>(TBResult->widgetForAction(acExport));
    TBBPrint = qobject_cast<QToolButton*>(TBResult->widgetForAction(acPrint));
    connect(acExport, &QAction::triggered, this, GuardedSlot([this] { acExportExecute(); }));
    connect(acPrint, &QAction::triggered, this, GuardedSlot([this] { acPrintExecute(); }));

    ALResult = new TActionUpdater(this);
    ALResult->AddUpdate(acExport, [this] { acExportUpdate(acExport); });
    ALResult->AddUpdate(acPrint, [this] { acExportUpdate(acPrint); });
    acExportUpdate(acExport);
    acExportUpdate(acPrint);

    PrintDBGResult = new TGridPrinter(DBGResult, this);

    DBGResult->SetOnEditButtonClick(
        [this](TDBGrid& grid, bool& handled) { DBGResultEditButtonClick(&grid, handled); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CoolBarResult);
    layout->addWidget(FetchBar);
    layout->addWidget(DBGResult, 1);
    layout->addWidget(StatusBarResult);

    ApplySettings();
}

TFRResult::~TFRResult() {
    if (FQuery)
        FQuery->SetAfterOpen(nullptr);
}

void TFRResult::ApplySettings() {
    if (AppGridSettings)
        ApplySettingsFrom(*AppGridSettings);
}

void TFRResult::ApplySettingsFrom(const TGridSettings& settings) {
    DBGResult->SetFlat(settings.FlatStyle);
    DBGResult->SetOption(dghIncSearch, settings.IncSearch);
    DBGResult->SetOption(dghPreferIncSearch, settings.PreferIncSearch);
    // Off leaves the even-row colour as the grid has it: its own colour.
    if (settings.UseDichromaticColor)
        DBGResult->SetEvenRowColor(settings.DichromaticColor);
}

void TFRResult::SetQuery(TDBQuery* query) {
    if (FQuery && FQuery != query)
        FQuery->SetAfterOpen(nullptr);
    FQuery = query;
    DBGResult->SetDataSet(query);
    if (query) {
        QPointer<TFRResult> self(this);
        query->SetAfterOpen([self](TDataSet& dataSet) {
            if (self)
                self->QueryAfterOpen(dataSet);
        });
        // A closed query shows no rows: a cancelled parameter dialog, a
        // failed run or ordering must not leave the old count standing.
        connect(query, &TDataSet::Closed, this, [this] {
            panels_[1]->setText(QStringLiteral("0"));
            ShowFetchPaused(QString());
        });
        // Records Fetched counts up while the rows arrive.
        connect(query, &TDataSet::RowsAppended, this, [this] {
            if (FQuery)
                panels_[1]->setText(QString::number(FQuery->RecordCount()));
        });
    }
}

void TFRResult::QueryAfterOpen(TDataSet& dataSet) {
    // A new result: the last export was of another one.
    ShowExportDone(QString());
    for (int i = 0; i < DBGResult->ColumnCount(); ++i) {
        TGridColumn& column = DBGResult->Column(i);
        column.TitleAlignment = Qt::AlignCenter;
        column.TitleButton = true;
        column.SortMarker = TSortMarker::None;
        const TFieldType type = DBGResult->GridModel()->FieldType(column.FieldIndex);
        if (TGridModel::IsMemo(type)) {
            column.ButtonStyle = TEditButtonStyle::Ellipsis;
            column.AlwaysShowEditButton = true;
            column.EndEllipsis = true;
        }
        if (type == ftBoolean)
            column.Checkboxes = true;
    }
    DBGResult->UpdateColumns();
    panels_[1]->setText(QString::number(dataSet.RecordCount()));
}

void TFRResult::acExportUpdate(QAction* action) {
    action->setEnabled(FQuery && !FQuery->IsEmpty());
}

void TFRResult::acExportExecute() {
    if (FQuery && FQuery->Fetching())
        throw Exception(QStringLiteral("Exporting the rows shown needs every row: wait until the "
                                       "fetch has ended (or Cancel it to keep the rows shown)."));
    if (!ExportHandler())
        throw Exception(QStringLiteral("Export is not available in this build"));
    ExportHandler()(*this);
}

void TFRResult::acPrintExecute() {
    if (FQuery && FQuery->Fetching())
        throw Exception(QStringLiteral("Printing needs every row: wait until the fetch has ended "
                                       "(or Cancel it to keep the rows shown)."));
    PrintDBGResult->Preview(this);
}

void TFRResult::DBGResultEditButtonClick(QObject* sender, bool& handled) {
    Q_UNUSED(sender);
    const int index = DBGResult->SelectedIndex();
    if (DBGResult->ColumnCount() > 0 && index >= 0 && index < DBGResult->ColumnCount()) {
        if (TField* field = DBGResult->ColumnField(index))
            ShowMemoView(QStringLiteral("Memo View"), field->AsString());
    }
    handled = true;
}

QList<TExportColumn> TFRResult::ExportColumns() const {
    QList<TExportColumn> columns;
    for (const int column : DBGResult->VisibleColumns())
        columns.append({DBGResult->Column(column).FieldIndex, DBGResult->ColumnTitle(column)});
    return columns;
}

QString TFRResult::StatusPanelText(int panel) const {
    return panel >= 0 && panel < 3 ? panels_[panel]->text() : QString();
}

void TFRResult::ShowExportDone(const QString& text) {
    exportDone_->setText(text);
    exportDone_->setToolTip(text);
}

void TFRResult::ShowFetchPaused(const QString& text) {
    LFetchPaused->setText(text);
    FetchBar->setVisible(!text.isEmpty());
}

bool TFRResult::FetchPausedShown() const {
    return !FetchBar->isHidden();
}

QString TFRResult::ExportDoneLine() const {
    return exportDone_->text();
}

} // namespace tessaly
