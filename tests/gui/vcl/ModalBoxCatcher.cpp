#include "ModalBoxCatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tessaly::test {

ModalBoxCatcher::ModalBoxCatcher(std::function<void(QMessageBox*)> answer)
    : answer_(std::move(answer)), timer_(new QTimer) {
    timer_->setInterval(20);
    QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
    timer_->start();
}

ModalBoxCatcher::~ModalBoxCatcher() {
    delete timer_;
}

void ModalBoxCatcher::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    SeenBox seen;
    seen.Caption = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        seen.Buttons << button->text();
    if (box->defaultButton() != nullptr)
        seen.DefaultButton = box->defaultButton()->text();
    seen_ << seen;
    if (answer_)
        answer_(box);
    else
        QTest::keyClick(box, Qt::Key_Escape);
}

} // namespace tessaly::test
