#pragma once

#include <QDialog>

#include <functional>

namespace tessaly {

class TMVForm;

// The check hook: Closing is true when the form asks whether it may close,
// false at creation and on a re-check; Reserved is always 0. Allowed arrives
// true; set it to false to refuse.
using TFormCheckEvent =
    std::function<void(TMVForm* Sender, bool Closing, int Reserved, bool& Allowed)>;

// A form with an optional check hook, consulted when the form is created
// (a refusal aborts the creation silently), when it is asked to close (a
// refusal keeps it open) and when it receives UM_FORM_RECHECK (a refusal
// forces it shut, whatever the close checks say).
//
// Every close (done(), close(), the close box) runs the close query first; a
// refusal keeps the form open and puts ModalResult back to mrNone.
class TMVForm : public QDialog {
    Q_OBJECT
public:
    explicit TMVForm(QWidget* parent = nullptr, TFormCheckEvent onFormCheck = {});
    ~TMVForm() override;

    const TFormCheckEvent& OnFormCheck() const { return onFormCheck_; }
    void SetOnFormCheck(TFormCheckEvent hook) { onFormCheck_ = std::move(hook); }

    void DoFormCheck(bool Closing, int Reserved, bool& Allowed);

    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }

    // The creation check; CreateForm() runs it once the object is complete.
    void AfterConstruction();

    bool ForceCloseForTests() const { return FForceClose; }

protected:
    // What the form itself says to a close request (the classic OnCloseQuery).
    virtual bool FormCloseQuery() { return true; }

    // Every way of closing ends here: buttons, the close box, Escape in a
    // plain dialog, a forced close.
    void done(int result) override;
    bool event(QEvent* e) override;

private:
    bool CloseQuery();
    void Recheck();

    TFormCheckEvent onFormCheck_;
    bool FForceClose = false;
    int modalResult_ = 0;
};

// Builds a form and runs its creation check. A refused creation destroys the
// half-built form and throws the silent EAbort, so the caller never sees it.
template <class Form, class... Args> Form* CreateForm(Args&&... args) {
    auto* form = new Form(std::forward<Args>(args)...);
    try {
        form->AfterConstruction();
    } catch (...) {
        delete form;
        throw;
    }
    return form;
}

} // namespace tessaly
