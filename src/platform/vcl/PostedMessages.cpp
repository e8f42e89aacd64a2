#include "platform/vcl/PostedMessages.h"

#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QObject>

namespace tessaly {

namespace {

bool g_registered = false;

void CheckMessageNumber(int message) {
    if (message < QEvent::User || message > QEvent::MaxUser)
        throw Exception(
            QStringLiteral("Message number %1 is not a valid user event type").arg(message));
}

} // namespace

void RegisterPrivateMessages() {
    if (g_registered)
        return;
    for (const int message : {UM_FORM_RECHECK, UM_CHILD_SHOWN, UM_CHILD_DESTROYED}) {
        const int granted = QEvent::registerEventType(message);
        if (granted != message)
            throw Exception(
                QStringLiteral("Private message $%1 could not be registered (Qt gave %2)")
                    .arg(message, 0, 16)
                    .arg(granted));
    }
    g_registered = true;
}

TMessageEvent::TMessageEvent(int message, qintptr wParam, qintptr lParam)
    : QEvent(static_cast<QEvent::Type>(message)), wParam_(wParam), lParam_(lParam) {}

TMessageEvent::~TMessageEvent() = default;

const TMessageEvent* AsMessage(const QEvent* event, int message) {
    if (event == nullptr || static_cast<int>(event->type()) != message)
        return nullptr;
    return dynamic_cast<const TMessageEvent*>(event);
}

void PostMessage(QObject* target, int message, qintptr wParam, qintptr lParam) {
    CheckMessageNumber(message);
    RegisterPrivateMessages();
    if (target == nullptr)
        return;
    QCoreApplication::postEvent(target, new TMessageEvent(message, wParam, lParam));
}

qintptr SendMessage(QObject* target, int message, qintptr wParam, qintptr lParam) {
    CheckMessageNumber(message);
    RegisterPrivateMessages();
    if (target == nullptr)
        return 0;
    TMessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(target, &event);
    return event.Result();
}

} // namespace tessaly
