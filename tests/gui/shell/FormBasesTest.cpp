// The form with the check hook and the OK/Cancel dialog built on it.
#include "platform/vcl/Exception.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/PostedMessages.h"
#include "shell/DlgForm.h"
#include "shell/MVForm.h"
#include "support/ModalHelper.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

class FormBasesTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterPrivateMessages(); }
};

TEST_F(FormBasesTest, WithoutHookTheFormBehavesAsAPlainForm) {
    std::unique_ptr<TMVForm> form(CreateForm<TMVForm>());
    form->show();
    PostMessage(form.get(), UM_FORM_RECHECK, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(FormBasesTest, RefusedCreationAbortsSilentlyWithoutAWindow) {
    const int before = QApplication::topLevelWidgets().size();
    bool called = false;
    const auto refuse = [&](TMVForm*, bool closing, int reserved, bool& allowed) {
        called = true;
        EXPECT_FALSE(closing);
        EXPECT_EQ(reserved, 0);
        EXPECT_TRUE(allowed);
        allowed = false;
    };
    EXPECT_THROW(CreateForm<TMVForm>(nullptr, refuse), EAbort);
    EXPECT_TRUE(called);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST_F(FormBasesTest, CloseVetoHoldsUntilARefusedRecheckForcesTheClose) {
    bool refuseRecheck = false;
    int closeQueries = 0;
    const auto hook = [&](TMVForm*, bool closing, int, bool& allowed) {
        if (closing) {
            ++closeQueries;
            allowed = false;
        } else if (refuseRecheck) {
            allowed = false;
        }
    };
    std::unique_ptr<TMVForm> form(CreateForm<TMVForm>(nullptr, hook));
    form->show();
    form->close();
    form->reject();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(closeQueries, 2);

    PostMessage(form.get(), UM_FORM_RECHECK, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible()) << "an allowed re-check changes nothing";

    refuseRecheck = true;
    PostMessage(form.get(), UM_FORM_RECHECK, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrCancel);
    EXPECT_FALSE(form->ForceCloseForTests());
}

// A dialog with an edit, to send keys from a control other than the buttons.
class EditDialog : public TFMDialog {
public:
    EditDialog() {
        edit = new QLineEdit(ClientArea());
        edit->setObjectName(QStringLiteral("Edit"));
        SetFixedClientSize(300, 120);
    }
    QLineEdit* edit;
    bool keepOpen = false;
    int okClicks = 0;

protected:
    void BtnOKClick() override {
        ++okClicks;
        if (keepOpen)
            SetModalResult(mrNone);
    }
};

int ExecWithKeys(EditDialog& dialog, const std::function<void(EditDialog&)>& keys) {
    test::ModalWatcher watcher([&](QWidget*) {
        dialog.edit->setFocus();
        keys(dialog);
        if (dialog.isVisible())
            QTimer::singleShot(50, &dialog, [&] { dialog.BtnCancel->click(); });
    });
    return dialog.exec();
}

TEST_F(FormBasesTest, CtrlEnterActsAsOkFromAnyControl) {
    EditDialog dialog;
    const int result = ExecWithKeys(dialog, [](EditDialog& d) {
        QTest::keyClicks(d.edit, QStringLiteral("abc"));
        QTest::keyClick(d.edit, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(dialog.okClicks, 1);
    EXPECT_EQ(dialog.edit->text(), QStringLiteral("abc"));
}

TEST_F(FormBasesTest, CtrlEnterOnTheKeypadAndFromTheCancelButtonToo) {
    EditDialog dialog;
    const int result = ExecWithKeys(dialog, [](EditDialog& d) {
        d.BtnCancel->setFocus();
        QTest::keyClick(d.BtnCancel, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    });
    EXPECT_EQ(result, mrOk);
}

TEST_F(FormBasesTest, EnterAloneAndEscapeAloneDoNotClose) {
    EditDialog dialog;
    bool stillOpen = false;
    const int result = ExecWithKeys(dialog, [&](EditDialog& d) {
        QTest::keyClick(d.edit, Qt::Key_Return);
        QTest::keyClick(d.edit, Qt::Key_Escape);
        QTest::keyClick(d.BtnOK, Qt::Key_Return);
        QTest::keyClick(&d, Qt::Key_Escape);
        stillOpen = d.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, mrCancel) << "closed by the test's Cancel click";
    EXPECT_EQ(dialog.okClicks, 0);
}

TEST_F(FormBasesTest, OkHandlerMayKeepTheDialogOpen) {
    EditDialog dialog;
    dialog.keepOpen = true;
    bool stillOpen = false;
    ExecWithKeys(dialog, [&](EditDialog& d) {
        QTest::mouseClick(d.BtnOK, Qt::LeftButton);
        stillOpen = d.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dialog.okClicks, 1);
}

TEST_F(FormBasesTest, ButtonsSitAtTheRightOfTheBottomPanel) {
    EditDialog dialog;
    dialog.SetFixedClientSize(399, 89);
    EXPECT_EQ(dialog.PButtons->height(), 41);
    EXPECT_EQ(dialog.BtnOK->geometry(), QRect(227, 8, 75, 25));
    EXPECT_EQ(dialog.BtnCancel->geometry(), QRect(308, 8, 75, 25));
    EXPECT_FALSE(dialog.BtnOK->isDefault());
    EXPECT_FALSE(dialog.BtnOK->autoDefault());
    EXPECT_EQ(dialog.BtnOK->text(), QStringLiteral("&OK"));
    EXPECT_EQ(dialog.BtnCancel->text(), QStringLiteral("&Cancel"));
}

} // namespace
