#include "console/uSQLParams.h"

#include "platform/data/MemTable.h"
#include "platform/data/Parameters.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/ModalResult.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <memory>

namespace tessaly {

namespace {

const QString kParamName = QStringLiteral("PARAM_NAME");
const QString kParamValue = QStringLiteral("PARAM_VALUE");
const QString kIsNull = QStringLiteral("IS_NULL");
constexpr int kValueSize = 255;
constexpr int kPanelWidth = 359;
constexpr int kPanelHeight = 30;
constexpr int kVisiblePanels = 8;

} // namespace

int ShowSQLParams(TParameters& parameters, QWidget* parent) {
    auto dialog = std::make_unique<TFRMSQLParams>(parent);
    dialog->MTParams->Open();
    dialog->LoadParams(parameters);
    int result = dialog->exec();
    if (result == mrOk) {
        try {
            dialog->SaveParams(parameters);
        } catch (const std::exception&) {
            // A value the parameter cannot take: the statement must not run,
            // and the console says nothing.
            result = mrCancel;
        }
    } else {
        result = mrCancel;
    }
    dialog->MTParams->Close();
    return result;
}

TFRMSQLParams::TFRMSQLParams(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FRMSQLParams"));
    setWindowTitle(QStringLiteral("Set SQL Params"));
    setFixedSize(380, 290);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(190, 145));

    MTParams = new TMemTable(this);
    MTParams->SetName(QStringLiteral("MTParams"));
    MTParams->AddFieldDef(kParamName, ftString, kValueSize);
    MTParams->AddFieldDef(kParamValue, ftString, kValueSize);
    MTParams->AddFieldDef(kIsNull, ftBoolean);

    PButtons = new QFrame(this);
    PButtons->setObjectName(QStringLiteral("PButtons"));
    PButtons->setFrameShape(QFrame::Panel);
    PButtons->setFrameShadow(QFrame::Raised);
    PButtons->setGeometry(0, 290 - 41, 380, 41);

    PMain = new QFrame(this);
    PMain->setObjectName(QStringLiteral("PMain"));
    PMain->setFrameShape(QFrame::Panel);
    PMain->setFrameShadow(QFrame::Raised);
    PMain->setGeometry(0, 0, 380, 290 - 41);

    DBCtrlGrid = new QScrollArea(PMain);
    DBCtrlGrid->setObjectName(QStringLiteral("DBCtrlGrid"));
    DBCtrlGrid->setFrameShape(QFrame::NoFrame);
    DBCtrlGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBCtrlGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const int scrollWidth = DBCtrlGrid->verticalScrollBar()->sizeHint().width();
    DBCtrlGrid->setGeometry(2, 2, kPanelWidth + scrollWidth, kPanelHeight * kVisiblePanels);
    DBCtrlGrid->verticalScrollBar()->setSingleStep(kPanelHeight);

    BtnOK = new QPushButton(QStringLiteral("OK"), PButtons);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(210, 8, 75, 25);
    BtnOK->setAutoDefault(false);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), PButtons);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setGeometry(295, 8, 75, 25);
    BtnCancel->setAutoDefault(false);
    connect(BtnOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TFRMSQLParams::~TFRMSQLParams() = default;

void TFRMSQLParams::LoadParams(const TParameters& parameters) {
    // The panels are built once the rows are in, not redrawn per record.
    for (int i = 0; i < parameters.Count(); ++i) {
        const TParameter& p = parameters.Items(i);
        MTParams->Append();
        MTParams->SetFieldValue(kParamName, p.Name());
        MTParams->SetFieldValue(kParamValue, p.IsNull() ? QVariant() : QVariant(p.AsString()));
        MTParams->SetFieldValue(kIsNull, p.IsNull());
        MTParams->Post();
    }
    BuildPanels();
}

void TFRMSQLParams::BuildPanels() {
    panelHost_ = new QWidget;
    panelHost_->setObjectName(QStringLiteral("DBCtrlGridPanels"));
    const int count = static_cast<int>(MTParams->RecordCount());
    panelHost_->setFixedSize(kPanelWidth, kPanelHeight * count);
    rows_.clear();
    const qint64 current = MTParams->CurrentRow();
    MTParams->DisableControls();
    MTParams->First();
    for (int row = 0; !MTParams->Eof(); ++row, MTParams->Next()) {
        Row r;
        r.Panel = new QFrame(panelHost_);
        r.Panel->setGeometry(0, row * kPanelHeight, kPanelWidth, kPanelHeight);
        r.Name = new QLabel(MTParams->FieldValue(kParamName).toString(), r.Panel);
        r.Name->setObjectName(QStringLiteral("DBTParamName"));
        r.Name->setGeometry(4, 6, 86, 17);
        r.IsNull = new QCheckBox(QStringLiteral("Null"), r.Panel);
        r.IsNull->setObjectName(QStringLiteral("DBChBIsNull"));
        r.IsNull->setLayoutDirection(Qt::RightToLeft);
        r.IsNull->setGeometry(95, 6, 45, 17);
        r.IsNull->setChecked(MTParams->FieldValue(kIsNull).toBool());
        r.Value = new QLineEdit(r.Panel);
        r.Value->setObjectName(QStringLiteral("DBEParamValue"));
        r.Value->setGeometry(144, 4, 206, 21);
        r.Value->setMaxLength(kValueSize);
        r.Value->setText(MTParams->FieldValue(kParamValue).toString());
        connect(r.Value, &QLineEdit::textChanged, this,
                [this, row](const QString& text) { DBEParamValueChange(row, text); });
        connect(r.IsNull, &QCheckBox::toggled, this,
                [this, row](bool checked) { DBChBIsNullClick(row, checked); });
        rows_.append(r);
    }
    if (current >= 0)
        MTParams->SetRecNo(current + 1);
    MTParams->EnableControls();
    DBCtrlGrid->setWidget(panelHost_);

    // The current record is the last one loaded: show it and put the cursor there.
    if (!rows_.isEmpty()) {
        const Row& last = rows_.constLast();
        last.Value->setFocus();
        QTimer::singleShot(
            0, this, [this, panel = last.Panel] { DBCtrlGrid->ensureWidgetVisible(panel, 0, 0); });
    }
}

void TFRMSQLParams::DBEParamValueChange(int row, const QString& text) {
    MTParams->SetRecNo(row + 1);
    MTParams->Edit();
    MTParams->SetFieldValue(kParamValue, text);
    MTParams->Post();
    if (!text.isEmpty())
        rows_.at(row).IsNull->setChecked(false);
}

void TFRMSQLParams::DBChBIsNullClick(int row, bool checked) {
    MTParams->SetRecNo(row + 1);
    MTParams->Edit();
    MTParams->SetFieldValue(kIsNull, checked);
    MTParams->Post();
}

void TFRMSQLParams::SaveParams(TParameters& parameters) {
    MTParams->Post();
    MTParams->First();
    // Row k was loaded from parameter k; a name used twice has a row per
    // occurrence, and each row goes back to its own.
    for (int row = 0; !MTParams->Eof(); ++row) {
        const bool isNull = MTParams->FieldValue(kIsNull).toBool();
        const QString name = MTParams->FieldValue(kParamName).toString();
        TParameter& parameter = row < parameters.Count() && parameters[row].Name().compare(
                                                                name, Qt::CaseInsensitive) == 0
                                    ? parameters[row]
                                    : parameters.ParamByName(name);
        if (isNull)
            parameter.SetNull();
        else
            parameter.SetAsString(MTParams->FieldValue(kParamValue).toString());
        MTParams->Next();
    }
}

} // namespace tessaly
