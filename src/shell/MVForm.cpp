#include "shell/MVForm.h"

#include "platform/vcl/Exception.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/PostedMessages.h"

#include <QEvent>

namespace tessaly {

TMVForm::TMVForm(QWidget* parent, TFormCheckEvent onFormCheck)
    : QDialog(parent), onFormCheck_(std::move(onFormCheck)) {}

TMVForm::~TMVForm() = default;

void TMVForm::DoFormCheck(bool Closing, int Reserved, bool& Allowed) {
    if (onFormCheck_)
        onFormCheck_(this, Closing, Reserved, Allowed);
    else
        Allowed = true;
}

void TMVForm::AfterConstruction() {
    FForceClose = false;
    bool allowed = true;
    DoFormCheck(false, 0, allowed);
    if (!allowed)
        throw EAbort();
}

bool TMVForm::CloseQuery() {
    bool allowed = FormCloseQuery();
    if (allowed)
        DoFormCheck(true, 0, allowed);
    if (FForceClose)
        allowed = true;
    FForceClose = false;
    return allowed;
}

void TMVForm::done(int result) {
    // The close query sees the result it is asked about (a check hook may
    // refuse OK and let Cancel through).
    modalResult_ = result;
    if (!CloseQuery()) {
        modalResult_ = mrNone;
        return;
    }
    modalResult_ = result;
    QDialog::done(result);
}

void TMVForm::Recheck() {
    bool allowed = true;
    DoFormCheck(false, 0, allowed);
    if (allowed)
        return;
    FForceClose = true;
    done(mrCancel);
}

bool TMVForm::event(QEvent* e) {
    if (e->type() == static_cast<QEvent::Type>(UM_FORM_RECHECK)) {
        Recheck();
        return true;
    }
    return QDialog::event(e);
}

} // namespace tessaly
