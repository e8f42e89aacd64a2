#include "support/ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace tessaly::test {

struct ModalWatcher::State {
    std::function<void(QWidget*)> action;
    std::function<bool(QWidget*)> accept;
    QTimer timer;
    QElapsedTimer clock;
    int timeoutMs = 0;
    bool seen = false;
    bool alive = true;
    QString title;
    QString text;
};

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> action, int timeoutMs,
                           std::function<bool(QWidget*)> accept)
    : state_(new State) {
    state_->accept = std::move(accept);
    state_->action = std::move(action);
    state_->timeoutMs = timeoutMs;
    state_->clock.start();
    state_->timer.setInterval(10);
    QObject::connect(&state_->timer, &QTimer::timeout, [s = state_] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && (!s->accept || s->accept(modal))) {
            s->timer.stop();
            s->seen = true;
            s->title = modal->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                s->text = box->text();
            s->action(modal);
        } else if (s->clock.elapsed() > s->timeoutMs) {
            s->timer.stop();
        }
    });
    state_->timer.start();
}

ModalWatcher::~ModalWatcher() {
    delete state_;
}

bool ModalWatcher::ModalSeen() const {
    return state_->seen;
}
QString ModalWatcher::SeenTitle() const {
    return state_->title;
}
QString ModalWatcher::SeenText() const {
    return state_->text;
}

bool IsMessageBox(QWidget* widget) {
    return qobject_cast<QMessageBox*>(widget) != nullptr;
}

void PressMessageBoxButton(QWidget* box, const QString& buttonText) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    if (!messageBox)
        return;
    for (QAbstractButton* button : messageBox->buttons()) {
        if (button->text() == buttonText) {
            button->click();
            return;
        }
    }
}

} // namespace tessaly::test
