// The "Table Fields" completion list of the SQL editor frame.
#include "console/SQLEditFR.h"

#include "platform/editor/CompletionProposal.h"
#include "platform/editor/NameList.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/QtColors.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class CompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateAppSettings();
        frame_ = std::make_unique<TFRSQLEdit>();
        frame_->SetReadOnly(false);
        frame_->GetItemList()->SetText(
            QStringLiteral("CustomerID\r\nCustomerName\r\nOrderID\r\ncountry\r\n"));
        frame_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
        frame_->SetFocus();
    }
    void TearDown() override {
        frame_.reset();
        FreeAppSettings();
    }

    TCompletionProposal* List() { return frame_->SynCPTableFields; }
    TTextEditor* Editor() { return frame_->SynESQL; }
    void Type(const QString& text) { QTest::keyClicks(Editor(), text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Editor(), key, modifiers);
    }

    test::ConfigHomeGuard configHome_;
    std::unique_ptr<TFRSQLEdit> frame_;
};

TEST_F(CompletionTest, FullStopOpensTheListAfterOneSecond) {
    Type(QStringLiteral("select o"));
    QElapsedTimer typed;
    typed.start();
    Type(QStringLiteral("."));
    EXPECT_TRUE(List()->IsTimerActive());
    EXPECT_EQ(List()->TimerInterval(), 1000);
    EXPECT_FALSE(List()->IsOpen());
    while (!List()->IsOpen() && typed.elapsed() < 5000)
        QTest::qWait(20);
    ASSERT_TRUE(List()->IsOpen());
    EXPECT_GE(typed.elapsed(), 1000);
    EXPECT_EQ(List()->ShownItems(),
              (QStringList{"CustomerID", "CustomerName", "OrderID", "country"}));
    EXPECT_EQ(List()->Title(), QStringLiteral("Table Fields"));
}

TEST_F(CompletionTest, AKeyBeforeTheSecondIsOverKeepsItClosed) {
    Type(QStringLiteral("select o."));
    QTest::qWait(300);
    Type(QStringLiteral("c"));
    EXPECT_FALSE(List()->IsTimerActive());
    QTest::qWait(1300);
    EXPECT_FALSE(List()->IsOpen());
    EXPECT_EQ(Editor()->text(), QStringLiteral("select o.c"));
}

TEST_F(CompletionTest, ListsOnlyItemsBeginningWithTheTypedWord) {
    Type(QStringLiteral("select cu"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    EXPECT_EQ(List()->ShownItems(), (QStringList{"CustomerID", "CustomerName"}));

    // Typing on narrows the list, backspace widens it again.
    Type(QStringLiteral("stomerN"));
    EXPECT_EQ(List()->ShownItems(), (QStringList{"CustomerName"}));
    for (int i = 0; i < 8; ++i)
        Key(Qt::Key_Backspace);
    EXPECT_EQ(List()->ShownItems(), (QStringList{"CustomerID", "CustomerName", "country"}));
    EXPECT_EQ(Editor()->text(), QStringLiteral("select c"));

    // A word nothing begins with closes it.
    Type(QStringLiteral("z"));
    EXPECT_FALSE(List()->IsOpen());
    EXPECT_EQ(Editor()->text(), QStringLiteral("select cz"));
}

TEST_F(CompletionTest, EnterTakesTheSelectedItem) {
    Type(QStringLiteral("select o.cust"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    Key(Qt::Key_Down);
    EXPECT_EQ(List()->SelectedItem(), QStringLiteral("CustomerName"));
    Key(Qt::Key_Return);
    EXPECT_FALSE(List()->IsOpen());
    EXPECT_EQ(Editor()->text(), QStringLiteral("select o.CustomerName"));
}

TEST_F(CompletionTest, EndOfTokenCharactersTakeTheItemAndAreTyped) {
    for (const QString& end : {QStringLiteral("("), QStringLiteral(")"), QStringLiteral("["),
                               QStringLiteral("]"), QStringLiteral("."), QStringLiteral(" ")}) {
        SCOPED_TRACE(end.toStdString());
        Editor()->clear();
        Type(QStringLiteral("x or"));
        Key(Qt::Key_Space, Qt::ControlModifier);
        ASSERT_TRUE(List()->IsOpen());
        Type(end);
        EXPECT_FALSE(List()->IsOpen());
        EXPECT_EQ(Editor()->text(), QStringLiteral("x OrderID") + end);
    }
}

TEST_F(CompletionTest, EscapeClosesWithoutChange) {
    Type(QStringLiteral("or"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(List()->IsOpen());
    EXPECT_EQ(Editor()->text(), QStringLiteral("or"));
}

TEST_F(CompletionTest, ItemsChangedInPlaceAreOffered) {
    frame_->GetItemList()->Clear();
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(List()->IsOpen());
    frame_->GetItemList()->Add(QStringLiteral("Amount"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    EXPECT_EQ(List()->ShownItems(), (QStringList{"Amount"}));
}

TEST_F(CompletionTest, LookOfTheList) {
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    QFrame* popup = List()->Popup();
    EXPECT_EQ(popup->width(), 262);
    auto* title = popup->findChild<QLabel*>();
    auto* list = popup->findChild<QListWidget*>();
    ASSERT_TRUE(title && list);
    EXPECT_EQ(title->text(), QStringLiteral("Table Fields"));
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(title->palette().color(QPalette::Window), ColorToQColor(clBtnFace));
    EXPECT_EQ(title->palette().color(QPalette::WindowText), ColorToQColor(clBtnText));
    EXPECT_FALSE(list->font().bold());
    EXPECT_EQ(list->palette().color(QPalette::Base), ColorToQColor(clWindow));
    EXPECT_EQ(list->palette().color(QPalette::Highlight), ColorToQColor(clHighlight));
    EXPECT_EQ(list->palette().color(QPalette::HighlightedText), ColorToQColor(clHighlightText));
    // Eight lines, whatever the number of items.
    EXPECT_EQ(list->height(), 8 * list->sizeHintForRow(0) + 2 * list->frameWidth());
    // It opens below the text cursor, and the editor keeps the focus.
    EXPECT_GT(popup->y(), Editor()->viewport()->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(QApplication::focusWidget(), Editor());
}

TEST_F(CompletionTest, TheListFollowsTheTextWhenAPaneIsShownBesideTheEditor) {
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* pane = new QWidget;
    pane->setFixedWidth(200);
    pane->hide();
    layout->addWidget(pane);
    layout->addWidget(frame_.get());
    host.resize(700, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    frame_->SetFocus();
    Type(QStringLiteral("select cu"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    const int before = List()->Popup()->x();
    pane->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(List()->IsOpen());
    EXPECT_GE(List()->Popup()->x(), before + 150);
    layout->removeWidget(frame_.get());
    frame_->setParent(nullptr);
}

TEST_F(CompletionTest, ASourcesItemsShowTheirNamesAndPutInTheirOwnText) {
    List()->SetItemSource([this] {
        List()->SetItems({{QStringLiteral("Order Id"), QStringLiteral("\"Order Id\"")},
                          {QStringLiteral("qty"), QStringLiteral("qty")}});
        return TCompletionProposal::TItemAnswer::Items;
    });
    Type(QStringLiteral("select d.O"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    EXPECT_EQ(List()->ShownItems(), QStringList{"Order Id"});
    Key(Qt::Key_Return);
    EXPECT_EQ(Editor()->text(), QStringLiteral("select d.\"Order Id\""));
    // A source that has nothing for the place opens nothing; one that
    // defers to the plain names gets ItemList's.
    List()->SetItemSource([this] {
        List()->SetItems({});
        return TCompletionProposal::TItemAnswer::Items;
    });
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(List()->IsOpen());
    List()->SetItemSource([] { return TCompletionProposal::TItemAnswer::Default; });
    Type(QStringLiteral(", cu"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(List()->ShownItems(), (QStringList{"CustomerID", "CustomerName"}));
}

TEST_F(CompletionTest, AHugeListShowsItsFirstItemsAndHowManyMore) {
    QList<TCompletionItem> items;
    for (int i = 0; i < 2500; ++i)
        items.append({QStringLiteral("t%1").arg(i), QStringLiteral("t%1").arg(i)});
    items.append({QStringLiteral("zeta"), QStringLiteral("zeta")});
    List()->SetItemSource([this, items] {
        List()->SetItems(items);
        return TCompletionProposal::TItemAnswer::Items;
    });
    Type(QStringLiteral("select "));
    Key(Qt::Key_Space, Qt::ControlModifier);
    const QStringList shown = List()->ShownItems();
    ASSERT_EQ(shown.size(), 2001);
    EXPECT_EQ(shown.first(), QStringLiteral("t0"));
    EXPECT_EQ(shown.last(), QStringLiteral("501 more, type to narrow"));
    Type(QStringLiteral("z"));
    EXPECT_EQ(List()->ShownItems(), QStringList{"zeta"});
    // The line that counts the rest is no item to take.
    Key(Qt::Key_Backspace);
    ASSERT_EQ(List()->ShownItems().size(), 2001);
    for (int i = 0; i < 300; ++i)
        Key(Qt::Key_PageDown);
    Key(Qt::Key_Return);
    EXPECT_FALSE(Editor()->text().contains(QStringLiteral("more")));
}

TEST_F(CompletionTest, ItemsThatCannotBeHadSayWhyAndTakeNothing) {
    List()->SetItemSource([] { return TCompletionProposal::TItemAnswer::Later; });
    Type(QStringLiteral("select o."));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(List()->IsOpen());
    EXPECT_EQ(List()->ShownItems(), QStringList{"Reading ..."});
    List()->ItemsFailed(QStringLiteral("server closed the connection"));
    EXPECT_TRUE(List()->IsOpen());
    EXPECT_FALSE(List()->IsWaiting());
    EXPECT_EQ(List()->ShownItems(), QStringList{"server closed the connection"});
    // Enter is the editor's again: a new line, and the note goes.
    Key(Qt::Key_Return);
    EXPECT_FALSE(List()->IsOpen());
    EXPECT_EQ(Editor()->text().trimmed(), QStringLiteral("select o."));
    EXPECT_TRUE(Editor()->text().contains(u'\n'));
    // Items that come after the list was closed open nothing.
    List()->SetItems({{QStringLiteral("id"), QStringLiteral("id")}});
    List()->ItemsReady();
    EXPECT_FALSE(List()->IsOpen());
}

} // namespace
} // namespace tessaly
