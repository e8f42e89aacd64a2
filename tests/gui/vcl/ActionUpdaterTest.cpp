#include "platform/vcl/ActionUpdater.h"

#include "platform/vcl/ErrorBox.h"

#include "ModalBoxCatcher.h"

#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace tessaly {
namespace {

// Runs a real event loop for `ms`: it falls idle (blocks) in between, which
// is when the rules run.
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ActionUpdater, EnabledStateFollowsTheModelWhenIdle) {
    QAction action(QStringLiteral("Disconnect"));
    QToolButton button;
    button.setDefaultAction(&action);
    button.show();
    bool connected = false;
    TActionUpdater updater;
    updater.AddRule(&action, [&connected] { return connected; });
    EXPECT_FALSE(action.isEnabled()) << "the rule runs once when it is added";

    connected = true;
    EXPECT_FALSE(action.isEnabled()) << "nothing happens before the loop falls idle";
    RunEventLoop(50);
    EXPECT_TRUE(action.isEnabled());
    EXPECT_TRUE(button.isEnabled()) << "tool buttons follow their action";

    connected = false;
    RunEventLoop(50);
    EXPECT_FALSE(action.isEnabled());
    EXPECT_FALSE(button.isEnabled());
}

TEST(ActionUpdater, SettledRulesDoNotKeepTheLoopBusy) {
    QAction action(QStringLiteral("Export"));
    int runs = 0;
    TActionUpdater updater;
    updater.AddRule(&action, [&runs] {
        ++runs;
        return true;
    });
    RunEventLoop(300);
    // The loop blocks until the quit timer; a rule that woke it up again
    // would have run thousands of times by now.
    EXPECT_GE(runs, 2);
    EXPECT_LT(runs, 50);
}

TEST(ActionUpdater, UpdateHandlersAndUpdateNow) {
    QAction action(QStringLiteral("SQL Console"));
    int calls = 0;
    TActionUpdater updater;
    updater.AddUpdate(&action, [&] {
        ++calls;
        action.setEnabled(calls % 2 == 0);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(action.isEnabled());
    updater.UpdateNow();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(action.isEnabled());
    updater.RemoveRules(&action);
    EXPECT_EQ(updater.RuleCount(), 0);
    updater.UpdateNow();
    EXPECT_EQ(calls, 2);
}

TEST(ActionUpdater, RulesOfDeletedActionsAreDropped) {
    auto action = std::make_unique<QAction>(QStringLiteral("Connect"));
    TActionUpdater updater;
    updater.AddRule(action.get(), [] { return true; });
    EXPECT_EQ(updater.RuleCount(), 1);
    action.reset();
    RunEventLoop(20);
    EXPECT_EQ(updater.RuleCount(), 0);
}

TEST(ActionUpdater, AFailingRuleIsShownOnceAndItsActionDisabled) {
    SetApplicationTitle(QStringLiteral("Tessaly v0.1.0"));
    QAction broken(QStringLiteral("Broken"));
    QAction sound(QStringLiteral("Sound"));
    bool fail = false;
    bool soundEnabled = false;
    TActionUpdater updater;
    updater.AddRule(&broken, [&fail]() -> bool {
        if (fail)
            throw Exception(QStringLiteral("Rule failed"));
        return true;
    });
    updater.AddRule(&sound, [&soundEnabled] { return soundEnabled; });
    EXPECT_TRUE(broken.isEnabled());

    test::ModalBoxCatcher catcher;
    fail = true;
    soundEnabled = true;
    RunEventLoop(300);
    ASSERT_EQ(catcher.Seen().size(), 1);
    EXPECT_EQ(catcher.Seen().front().Text, QStringLiteral("Rule failed."));
    EXPECT_EQ(catcher.Seen().front().Caption, QStringLiteral("Tessaly v0.1.0"));
    EXPECT_FALSE(broken.isEnabled());
    EXPECT_TRUE(sound.isEnabled()) << "the other rules go on";
    EXPECT_EQ(updater.RuleCount(), 1);
    SetApplicationTitle(QString());
}

} // namespace
} // namespace tessaly
