#include "shell/DlgForm.h"

#include "platform/vcl/ModalResult.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace tessaly {

namespace {
constexpr int kPanelHeight = 41;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kRightMargin = 16;
constexpr int kButtonTop = 8;
} // namespace

TFMDialog::TFMDialog(QWidget* parent, TFormCheckEvent onFormCheck)
    : TMVForm(parent, std::move(onFormCheck)) {
    setWindowTitle(QStringLiteral("FMDialog"));
    resize(521, 412);

    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("ClientArea"));

    PButtons = new QFrame(this);
    PButtons->setObjectName(QStringLiteral("PButtons"));
    PButtons->setFrameShape(QFrame::Panel);
    PButtons->setFrameShadow(QFrame::Raised);

    BtnOK = new QPushButton(QStringLiteral("&OK"), PButtons);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), PButtons);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    for (QPushButton* b : {BtnOK, BtnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        b->resize(kButtonWidth, kButtonHeight);
    }
    connect(BtnOK, &QPushButton::clicked, this, [this] { ButtonClicked(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { ButtonClicked(mrCancel); });

    // The form sees every key before the focused control does.
    qApp->installEventFilter(this);
}

TFMDialog::~TFMDialog() {
    qApp->removeEventFilter(this);
}

void TFMDialog::SetFixedClientSize(int width, int height) {
    setFixedSize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width / 2, height / 2));
    }
    LayoutButtons();
}

void TFMDialog::ButtonClicked(int result) {
    // As with the classic modal-result buttons: the result is set first, the
    // button's own handler may take it back, and only then the dialog closes.
    const QPointer<TFMDialog> alive(this);
    SetModalResult(result);
    if (result == mrOk)
        BtnOKClick();
    else
        BtnCancelClick();
    if (alive && ModalResult() != mrNone)
        done(ModalResult());
}

bool TFMDialog::FormKeyDown(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || !(event->modifiers() & Qt::ControlModifier) || !BtnOK->isEnabled())
        return false;
    BtnOK->click();
    return true;
}

bool TFMDialog::eventFilter(QObject* watched, QEvent* event) {
    // A key travels up the parent chain when the focused control ignores it;
    // look at it once, where it starts.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* start = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        // A handled key goes no further: a refused OK may have shown a box and
        // moved the focus, and the key travelling on up would press OK again.
        if (widget == start && (widget == this || isAncestorOf(widget)) &&
            FormKeyDown(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return TMVForm::eventFilter(watched, event);
}

void TFMDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog closes on Escape and presses the default button on Enter;
    // this dialog does neither.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    TMVForm::keyPressEvent(event);
}

void TFMDialog::resizeEvent(QResizeEvent* event) {
    TMVForm::resizeEvent(event);
    LayoutButtons();
}

void TFMDialog::showEvent(QShowEvent* event) {
    LayoutButtons();
    TMVForm::showEvent(event);
}

void TFMDialog::LayoutButtons() {
    const int w = width();
    const int h = height();
    PButtons->setGeometry(0, h - kPanelHeight, w, kPanelHeight);
    clientArea_->setGeometry(0, 0, w, h - kPanelHeight);
    const int cancelLeft = w - kRightMargin - kButtonWidth;
    BtnCancel->move(cancelLeft, kButtonTop);
    BtnOK->move(cancelLeft - kButtonGap - kButtonWidth, kButtonTop);
}

} // namespace tessaly
