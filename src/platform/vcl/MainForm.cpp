#include "platform/vcl/MainForm.h"

#include <QPointer>
#include <QWidget>

namespace tessaly {

namespace {
QPointer<QWidget>& MainFormPointer() {
    static QPointer<QWidget> mainForm;
    return mainForm;
}
} // namespace

void SetApplicationMainForm(QWidget* mainForm) {
    MainFormPointer() = mainForm;
}

QWidget* ApplicationMainForm() {
    return MainFormPointer().data();
}

} // namespace tessaly
