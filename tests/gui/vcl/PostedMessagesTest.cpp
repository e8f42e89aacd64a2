#include "platform/vcl/PostedMessages.h"

#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessaly {
namespace {

struct Received {
    int message;
    qintptr wParam;
    qintptr lParam;
};

// Stands in for a window that handles private messages in event().
class Receiver : public QObject {
public:
    std::vector<Received> received;
    qintptr answer = 0;

    bool event(QEvent* e) override {
        for (const int message : {UM_FORM_RECHECK, UM_CHILD_SHOWN, UM_CHILD_DESTROYED}) {
            if (const TMessageEvent* m = AsMessage(e, message)) {
                received.push_back({m->Message(), m->WParam(), m->LParam()});
                const_cast<TMessageEvent*>(m)->SetResult(answer);
                return true;
            }
        }
        return QObject::event(e);
    }
};

TEST(PostedMessages, NumbersAreRegisteredAsAsked) {
    EXPECT_EQ(UM_FORM_RECHECK, 1801);
    EXPECT_EQ(UM_CHILD_SHOWN, 1825);
    EXPECT_EQ(UM_CHILD_DESTROYED, 1826);
    ASSERT_NO_THROW(RegisterPrivateMessages());
    ASSERT_NO_THROW(RegisterPrivateMessages()); // later calls change nothing
    // Taken now: Qt hands out another number for each of them.
    for (const int message : {UM_FORM_RECHECK, UM_CHILD_SHOWN, UM_CHILD_DESTROYED})
        EXPECT_NE(QEvent::registerEventType(message), message);
}

TEST(PostedMessages, PostedMessagesArriveLaterInOrderWithTheirNumbers) {
    Receiver receiver;
    PostMessage(&receiver, UM_CHILD_SHOWN, 1, 0);
    PostMessage(&receiver, UM_CHILD_DESTROYED, 1, 0);
    PostMessage(&receiver, UM_FORM_RECHECK, -5, 123456789);
    EXPECT_TRUE(receiver.received.empty()) << "posting never delivers at once";
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.received.size(), 3u);
    EXPECT_EQ(receiver.received[0].message, 0x721);
    EXPECT_EQ(receiver.received[0].wParam, 1);
    EXPECT_EQ(receiver.received[0].lParam, 0);
    EXPECT_EQ(receiver.received[1].message, 0x722);
    EXPECT_EQ(receiver.received[2].message, 0x709);
    EXPECT_EQ(receiver.received[2].wParam, -5);
    EXPECT_EQ(receiver.received[2].lParam, 123456789);
}

TEST(PostedMessages, SendDeliversAtOnceAndAnswersTheResult) {
    Receiver receiver;
    receiver.answer = 42;
    EXPECT_EQ(SendMessage(&receiver, UM_FORM_RECHECK), 42);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].message, UM_FORM_RECHECK);
    QObject plain; // handles nothing
    EXPECT_EQ(SendMessage(&plain, UM_CHILD_SHOWN, 1, 0), 0);
}

TEST(PostedMessages, GoneTargetsAndBadNumbers) {
    EXPECT_NO_THROW(PostMessage(nullptr, UM_CHILD_DESTROYED, 1, 0));
    EXPECT_EQ(SendMessage(nullptr, UM_CHILD_SHOWN), 0);
    // A receiver destroyed before its message is handled simply never gets it.
    auto receiver = std::make_unique<Receiver>();
    PostMessage(receiver.get(), UM_CHILD_SHOWN, 1, 0);
    receiver.reset();
    QCoreApplication::processEvents();

    Receiver other;
    for (const int bad : {0, 5, QEvent::User - 1, QEvent::MaxUser + 1}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PostMessage(&other, bad), Exception);
        EXPECT_THROW(SendMessage(&other, bad), Exception);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(other.received.empty());
}

} // namespace
} // namespace tessaly
