#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;

namespace tessaly {

// The program's private window messages. Each is a Qt user event type with
// exactly this number.
inline constexpr int UM_FORM_RECHECK = 0x709;    // to a TMVForm: check again
inline constexpr int UM_CHILD_SHOWN = 0x721;     // console to main window
inline constexpr int UM_CHILD_DESTROYED = 0x722; // console to main window

// Reserves the message numbers with Qt's event type registry. Call once at
// start-up before any window exists; later calls do nothing. Throws
// tessaly::Exception when Qt hands out another number than the one asked for
// (some library took it first), as nothing could tell the messages apart then.
void RegisterPrivateMessages();

// A private message as it arrives in QObject::event(): the event type is the
// message number.
class TMessageEvent : public QEvent {
public:
    TMessageEvent(int message, qintptr wParam, qintptr lParam);
    ~TMessageEvent() override;

    int Message() const { return static_cast<int>(type()); }
    qintptr WParam() const { return wParam_; }
    qintptr LParam() const { return lParam_; }
    // What the receiver answers to SendMessage; 0 unless it sets one.
    qintptr Result() const { return result_; }
    void SetResult(qintptr result) { result_ = result; }

private:
    qintptr wParam_;
    qintptr lParam_;
    qintptr result_ = 0;
};

// `event` as the private message `message`, or nullptr when it is another event.
const TMessageEvent* AsMessage(const QEvent* event, int message);

// Queues the message for `target`; it is handled after the sender's current
// work has finished. A null target (a window already gone) is ignored.
// Throws tessaly::Exception for a number outside Qt's user event range.
void PostMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0);

// Delivers the message to `target` at once and answers the receiver's result
// (0 for a null target or when nobody set one).
qintptr SendMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0);

} // namespace tessaly
