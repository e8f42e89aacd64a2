#include "platform/vcl/MessageDlg.h"

#include "ModalBoxCatcher.h"

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

QAbstractButton* ButtonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

TEST(MessageDlg, ErrorMessageHasItsCaptionIconAndOneOkButton) {
    QWidget parent;
    parent.show();
    test::ModalBoxCatcher catcher;
    ShowErrorMessage(&parent, QStringLiteral("Alias \"Sales\" already exists"));
    ASSERT_EQ(catcher.Seen().size(), 1);
    const test::SeenBox& box = catcher.Seen().front();
    EXPECT_EQ(box.Caption, QStringLiteral("Error"));
    EXPECT_EQ(box.Text, QStringLiteral("Alias \"Sales\" already exists"));
    EXPECT_EQ(box.Icon, QMessageBox::Critical);
    EXPECT_EQ(box.Buttons, QStringList{QStringLiteral("OK")});
}

TEST(MessageDlg, ConfirmAnswersTrueOnlyOnYes) {
    struct Case {
        const char* how;
        std::function<void(QMessageBox*)> answer;
        bool result;
    };
    const Case cases[] = {
        {"click Yes",
         [](QMessageBox* b) {
             QTest::mouseClick(ButtonNamed(b, QStringLiteral("&Yes")), Qt::LeftButton);
         },
         true},
        {"click No",
         [](QMessageBox* b) {
             QTest::mouseClick(ButtonNamed(b, QStringLiteral("&No")), Qt::LeftButton);
         },
         false},
        {"Enter takes the default", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); },
         true},
        {"Esc", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        {"close the window", [](QMessageBox* b) { b->close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        test::ModalBoxCatcher catcher(c.answer);
        EXPECT_EQ(ConfirmYesNo(nullptr, QStringLiteral("Unregister database Sales?")), c.result);
        ASSERT_EQ(catcher.Seen().size(), 1);
        const test::SeenBox& box = catcher.Seen().front();
        EXPECT_EQ(box.Caption, QStringLiteral("Confirm"));
        EXPECT_EQ(box.Text, QStringLiteral("Unregister database Sales?"));
        EXPECT_EQ(box.Icon, QMessageBox::Question);
        EXPECT_EQ(box.Buttons, QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}));
        EXPECT_EQ(box.DefaultButton, QStringLiteral("&Yes"));
    }
}

} // namespace
} // namespace tessaly
