#include "platform/vcl/ErrorBox.h"

#include "ModalBoxCatcher.h"

#include <QAction>
#include <QButtonGroup>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tessaly {
namespace {

class ErrorBoxTest : public ::testing::Test {
protected:
    void SetUp() override { SetApplicationTitle(QStringLiteral("Tessaly v0.1.0")); }
    void TearDown() override { SetApplicationTitle(QString()); }
};

TEST_F(ErrorBoxTest, GuardShowsTheDefaultErrorBox) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        QString text;
    };
    const Case cases[] = {
        {"tessaly::Exception", [] { throw Exception(QStringLiteral("Table not found")); },
         QStringLiteral("Table not found.")},
        {"quote sorts before the full stop",
         [] { throw Exception(QStringLiteral("Failed to get data for 'Width'")); },
         QStringLiteral("Failed to get data for 'Width'")},
        {"message ending in a full stop", [] { throw Exception(QStringLiteral("Gone.")); },
         QStringLiteral("Gone.")},
        {"std::exception", [] { throw std::runtime_error("disk full"); },
         QStringLiteral("disk full.")},
        {"anything else", [] { throw 42; }, QStringLiteral("Unknown error.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ModalBoxCatcher catcher;
        bool cleanedUp = false;
        Guarded([&] {
            struct CleanUp {
                bool& done;
                ~CleanUp() { done = true; }
            } cleanUp{cleanedUp};
            c.fail();
        });
        EXPECT_TRUE(cleanedUp) << "the handler's clean-up runs before the box";
        ASSERT_EQ(catcher.Seen().size(), 1);
        const test::SeenBox& box = catcher.Seen().front();
        EXPECT_EQ(box.Caption, QStringLiteral("Tessaly v0.1.0"));
        EXPECT_EQ(box.Text, c.text);
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Buttons.size(), 1);
    }
}

TEST_F(ErrorBoxTest, AbortIsSilentAndSuccessShowsNothing) {
    test::ModalBoxCatcher catcher;
    EXPECT_FALSE(RunGuarded([] { throw EAbort(); }));
    EXPECT_TRUE(RunGuarded([] {}));
    bool ran = false;
    Guarded([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(catcher.Seen().isEmpty());
}

TEST_F(ErrorBoxTest, RunGuardedReportsFailure) {
    test::ModalBoxCatcher catcher;
    EXPECT_FALSE(RunGuarded([] { throw Exception(QStringLiteral("No connection")); }));
    ASSERT_EQ(catcher.Seen().size(), 1);
    EXPECT_EQ(catcher.Seen().front().Text, QStringLiteral("No connection."));
}

TEST_F(ErrorBoxTest, GuardedSlotKeepsExceptionsOutOfQt) {
    QPushButton button(QStringLiteral("Go"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, GuardedSlot([&clicks](bool) {
        ++clicks;
        throw Exception(QStringLiteral("Cannot go"));
    }));
    button.show();
    test::ModalBoxCatcher catcher;
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(catcher.Seen().size(), 1);
    EXPECT_EQ(catcher.Seen().front().Text, QStringLiteral("Cannot go."));
}

TEST_F(ErrorBoxTest, GuardedSlotTakesTheLeadingSignalArguments) {
    QAction action(QStringLiteral("Connect"));
    QButtonGroup group;
    QRadioButton first(QStringLiteral("first"));
    QRadioButton second(QStringLiteral("second"));
    group.addButton(&first, 0);
    group.addButton(&second, 1);
    int triggered = 0;
    std::vector<int> toggledIds;
    QObject::connect(&action, &QAction::triggered, &action, GuardedSlot([&] { ++triggered; }));
    QObject::connect(&group, &QButtonGroup::idToggled, &group,
                     GuardedSlot([&](int id) { toggledIds.push_back(id); }));
    test::ModalBoxCatcher catcher;
    action.trigger();
    second.setChecked(true);
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(toggledIds, std::vector<int>({1}));
    EXPECT_TRUE(catcher.Seen().isEmpty());
}

TEST_F(ErrorBoxTest, CaptionFallsBackToTheApplicationName) {
    SetApplicationTitle(QString());
    test::ModalBoxCatcher catcher;
    ShowErrorBox(QStringLiteral("x"));
    ASSERT_EQ(catcher.Seen().size(), 1);
    EXPECT_FALSE(catcher.Seen().front().Caption.isEmpty());
    EXPECT_EQ(catcher.Seen().front().Caption, QCoreApplication::applicationName());
}

// The application object's safety net needs an application of its own, so it
// runs in a child process that reports the box it saw.
TEST(TApplicationSafetyNet, EscapedExceptionIsShownAndTheProgramGoesOn) {
    QProcess probe;
    probe.start(QStringLiteral(TESSALY_SAFETY_NET_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().data();
    EXPECT_EQ(probe.exitCode(), 0) << out.toStdString();
    // The second box may come up inside the first one's event loop, so the
    // order of the two is not fixed; the abort shows none.
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeLast(), QStringLiteral("alive"));
    lines.sort();
    EXPECT_EQ(lines, QStringList({QStringLiteral("box: Probe title | Escaped handler."),
                                  QStringLiteral("box: Probe title | Unknown error.")}));
}

} // namespace
} // namespace tessaly
