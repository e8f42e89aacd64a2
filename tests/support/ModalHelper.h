#pragma once

#include <QWidget>

#include <functional>

namespace tessaly::test {

// Runs `action` on the next modal window as soon as it is shown (polling from
// a timer, as exec() blocks the caller). Use it before the call that opens
// the window. When no modal window shows up within `timeoutMs`, the action is
// not run and ModalSeen() of the returned handle stays false.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> action, int timeoutMs = 5000,
                          std::function<bool(QWidget*)> accept = {});
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    bool ModalSeen() const;
    QString SeenTitle() const;
    QString SeenText() const; // the text of a QMessageBox, if it was one

private:
    struct State;
    State* state_;
};

// Accepts only message boxes, for a watcher that waits behind another dialog.
bool IsMessageBox(QWidget* widget);

// Closes a QMessageBox by pressing the button with this text ("OK", "&Yes"...).
void PressMessageBoxButton(QWidget* box, const QString& buttonText);

} // namespace tessaly::test
