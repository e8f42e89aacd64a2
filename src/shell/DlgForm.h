#pragma once

#include "shell/MVForm.h"

class QFrame;
class QPushButton;

namespace tessaly {

// The OK/Cancel dialog: a button panel along the bottom and Ctrl+Enter as OK
// from whichever control has the focus. Neither button reacts to Enter or
// Escape alone, so a dialog never closes by a stray key.
class TFMDialog : public TMVForm {
    Q_OBJECT
public:
    explicit TFMDialog(QWidget* parent = nullptr, TFormCheckEvent onFormCheck = {});
    ~TFMDialog() override;

    QFrame* PButtons = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

    // A fixed-size dialog with this client size, centred on the screen.
    void SetFixedClientSize(int width, int height);
    // The area above the button panel, where descendants put their controls.
    QWidget* ClientArea() const { return clientArea_; }

protected:
    // Runs after the modal result of OK has been set; a descendant may put
    // the result back to mrNone to keep the dialog open.
    virtual void BtnOKClick() {}
    virtual void BtnCancelClick() {}

    // True when the key was the dialog's own (Ctrl+Enter as OK).
    bool FormKeyDown(QKeyEvent* event);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ButtonClicked(int result);
    void LayoutButtons();

    QWidget* clientArea_ = nullptr;
};

} // namespace tessaly
