#include "settings/RegirderDBFM.h"

#include "platform/datalink/ConnectionStringEditor.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace tessaly {

TFMRegirderDB::TFMRegirderDB(QWidget* parent) : TFMDialog(parent) {
    setObjectName(QStringLiteral("FMRegirderDB"));
    setWindowTitle(QStringLiteral("FMRegirderDB"));

    GBMain = new QGroupBox(ClientArea());
    GBMain->setObjectName(QStringLiteral("GBMain"));
    GBMain->setGeometry(0, 0, 399, 48);

    Label1 = new QLabel(QStringLiteral("DB Alias : "), GBMain);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(12, 18);

    EDBAlias = new QLineEdit(QStringLiteral("EDBAlias"), GBMain);
    EDBAlias->setObjectName(QStringLiteral("EDBAlias"));
    EDBAlias->setGeometry(63, 15, 256, 21);
    Label1->setBuddy(EDBAlias);

    BtnConfigure = new QPushButton(QStringLiteral("Configure"), GBMain);
    BtnConfigure->setObjectName(QStringLiteral("BtnConfigure"));
    BtnConfigure->setGeometry(323, 14, 67, 25);
    BtnConfigure->setAutoDefault(false);
    connect(BtnConfigure, &QPushButton::clicked, this, [this] { BtnConfigureClick(); });

    LNotice = new QLabel(ClientArea());
    LNotice->setObjectName(QStringLiteral("LNotice"));
    LNotice->setWordWrap(true);
    LNotice->setGeometry(6, 50, 387, 34);
    LNotice->hide();

    PButtons->setFrameShadow(QFrame::Raised);
    SetFixedClientSize(399, 89);

    setTabOrder(BtnOK, BtnCancel);
    setTabOrder(BtnCancel, EDBAlias);
    setTabOrder(EDBAlias, BtnConfigure);
}

TFMRegirderDB::~TFMRegirderDB() = default;

TFMRegirderDB::TConnectionEditor& TFMRegirderDB::ConnectionEditor() {
    static TConnectionEditor editor = [](QWidget* owner, QString& connectionString) {
        return EditConnectionString(owner, connectionString);
    };
    return editor;
}

QString TFMRegirderDB::Alias() const {
    return EDBAlias->text();
}

void TFMRegirderDB::SetAlias(const QString& alias) {
    EDBAlias->setText(alias);
}

void TFMRegirderDB::Prefill(const QString& alias, const QString& connectionString) {
    initialAlias_ = alias;
    initialConnectionString_ = connectionString;
}

void TFMRegirderDB::SetNotice(const QString& text) {
    LNotice->setText(text);
    LNotice->setVisible(!text.isEmpty());
    SetFixedClientSize(399, text.isEmpty() ? 89 : 125);
}

void TFMRegirderDB::showEvent(QShowEvent* event) {
    TFMDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFMRegirderDB::FormShow() {
    EDBAlias->setText(initialAlias_);
    connectionString_ = initialConnectionString_;
    EDBAlias->setFocus();
}

void TFMRegirderDB::BtnConfigureClick() {
    QString edited = connectionString_;
    if (ConnectionEditor()(this, edited))
        connectionString_ = edited;
}

} // namespace tessaly
