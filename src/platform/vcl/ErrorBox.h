#pragma once

#include "platform/vcl/Exception.h"

#include <QApplication>
#include <QString>

#include <concepts>
#include <functional>
#include <utility>

namespace tessaly {

// The application title: the caption of the default error box (and of the
// main window). Empty until set; the box then falls back to the application
// name so that it never goes without a caption.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The text the default error box shows for a message: a "." is appended when
// the last character sorts after "." ("Error" -> "Error.", "Done." stays).
QString ErrorBoxText(const QString& message);

// The default error box: captioned with the application title, error icon,
// one OK button, modal.
void ShowErrorBox(const QString& message);

// Reports the exception being handled: tessaly::Exception and std::exception
// with their message, EAbort not at all, anything else as "Unknown error".
// Call only from inside a catch block.
void ShowCurrentException();

// The guard every event handler runs through: a failure ends the handler and
// is shown in the default error box; the program goes on.
template <class F> void Guarded(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (...) {
        ShowCurrentException();
    }
}

// As Guarded; answers true when `f` ran to its end, false when it failed
// (EAbort included).
bool RunGuarded(const std::function<void()>& f);

// Wraps a callable for QObject::connect so that the slot runs guarded and no
// exception crosses Qt's frames. As with a plain functor, the callable may
// take fewer arguments than the signal gives (the first ones):
//   connect(button, &QPushButton::clicked, this, GuardedSlot([this] { BtnOkClick(); }));
template <class F> class TGuardedSlot {
public:
    explicit TGuardedSlot(F f) : f_(std::move(f)) {}

    // The constraint lets Qt find out how many signal arguments to pass.
    template <class... A>
    requires std::invocable<F&, A...>
    void operator()(A&&... args) {
        Guarded([&] { f_(std::forward<A>(args)...); });
    }

private:
    F f_;
};

template <class F> TGuardedSlot<F> GuardedSlot(F f) {
    return TGuardedSlot<F>(std::move(f));
}

// The application object. Its notify() is the safety net for a failure that
// escaped a handler without a guard: it is caught there and shown from a
// zero-timer, once control is back in the event loop.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tessaly
