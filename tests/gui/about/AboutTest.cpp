#include "shell/About.h"
#include "platform/vcl/Colors.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace tessaly;

namespace {

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        about_ = std::make_unique<TFMAbout>();
        about_->SetUrlOpener([this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
    }

    void Show() {
        about_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about_.get()));
    }

    QColor TextColor(QLabel* label) const { return label->palette().color(QPalette::WindowText); }

    test::ConfigHomeGuard configHome_;
    std::unique_ptr<TFMAbout> about_;
    QList<QUrl> opened_;
};

TEST_F(AboutBox, WindowAndLabelsAsDesigned) {
    Show();
    EXPECT_EQ(about_->windowTitle(), QStringLiteral("About program"));
    EXPECT_EQ(about_->size(), QSize(489, 317));
    EXPECT_EQ(about_->ITopImg->geometry(), QRect(0, 0, 489, 276));
    EXPECT_FALSE(about_->ITopImg->pixmap().isNull()) << "the artwork is missing from the resources";
    EXPECT_EQ(about_->PButtons->geometry(), QRect(0, 276, 489, 41));
    EXPECT_EQ(about_->BtnClose->geometry(), QRect(396, 8, 75, 25));
    EXPECT_EQ(about_->BtnClose->text(), QStringLiteral("Close"));

    struct Expected {
        QLabel* label;
        QString text;
        QPoint pos;
    };
    const TAuthorDetails& author = AuthorDetails();
    const Expected cases[] = {
        {about_->Label1, QStringLiteral("Product version : "), {15, 147}},
        {about_->Label2, QStringLiteral("Developer : "), {15, 174}},
        {about_->Label3, author.Name, {159, 174}},
        {about_->Label4, QStringLiteral("Web site : "), {15, 201}},
        {about_->LWebSite, author.WebSite, {159, 201}},
        {about_->Label6, QStringLiteral("E-mail : "), {15, 228}},
        {about_->LEMail, author.EMail, {159, 228}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(c.label->text(), c.text);
        EXPECT_EQ(c.label->pos(), c.pos);
        EXPECT_EQ(TextColor(c.label), QColor(0, 0, 0x80));
        EXPECT_EQ(c.label->font().pixelSize(), 13);
        EXPECT_TRUE(QFontInfo(c.label->font()).fixedPitch());
        EXPECT_FALSE(c.label->autoFillBackground()) << "the artwork must show behind the label";
        // Every text fits its label: nothing is cut off.
        EXPECT_GE(c.label->width(), c.label->sizeHint().width());
    }
    EXPECT_EQ(about_->LProductVersion->pos(), QPoint(159, 147));
    EXPECT_TRUE(about_->LProductVersion->font().bold());
    EXPECT_EQ(about_->LWebSite->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(about_->LEMail->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(AboutBox, ShowsTheProgramVersionWithoutTheBuildNumber) {
    about_->SetExecutablePath(test::tessalyExe());
    Show();
    EXPECT_EQ(about_->LProductVersion->text(), QStringLiteral("v0.1.0"));
    EXPECT_GE(about_->LProductVersion->width(), about_->LProductVersion->sizeHint().width());
}

TEST_F(AboutBox, FileWithoutVersionShowsZeros) {
    about_->SetExecutablePath(test::sourceDir() + QStringLiteral("/CMakeLists.txt"));
    Show();
    EXPECT_EQ(about_->LProductVersion->text(), QStringLiteral("v0.0.0"));
}

TEST_F(AboutBox, ReadsTheVersionAgainEachTimeItIsShown) {
    about_->SetExecutablePath(test::sourceDir() + QStringLiteral("/CMakeLists.txt"));
    Show();
    about_->hide();
    about_->SetExecutablePath(test::tessalyExe());
    Show();
    EXPECT_EQ(about_->LProductVersion->text(), QStringLiteral("v0.1.0"));
}

TEST_F(AboutBox, LinksTurnBlueUnderThePointerAndNavyWhenItLeaves) {
    Show();
    const QColor navy(0, 0, 0x80), blue(0, 0, 0xFF);
    for (QLabel* link : {about_->LWebSite, about_->LEMail}) {
        SCOPED_TRACE(link->objectName().toStdString());
        QTest::mouseMove(about_.get(), QPoint(5, 5));
        EXPECT_EQ(TextColor(link), navy);
        QTest::mouseMove(about_.get(), link->geometry().center());
        EXPECT_TRUE(link->underMouse());
        EXPECT_EQ(TextColor(link), blue);
        QTest::mouseMove(about_.get(), QPoint(5, 5));
        EXPECT_EQ(TextColor(link), navy);
    }
    // Moving straight from one link to the other hands the colour over.
    QTest::mouseMove(about_.get(), about_->LWebSite->geometry().center());
    QTest::mouseMove(about_.get(), about_->LEMail->geometry().center());
    EXPECT_EQ(TextColor(about_->LWebSite), navy);
    EXPECT_EQ(TextColor(about_->LEMail), blue);
}

TEST_F(AboutBox, ClickingALinkOpensItWithTheDesktop) {
    Show();
    QTest::mouseClick(about_->LWebSite, Qt::LeftButton, {}, about_->LWebSite->rect().center());
    QTest::mouseClick(about_->LEMail, Qt::LeftButton, {}, about_->LEMail->rect().center());
    // Other buttons and the labels around do nothing.
    QTest::mouseClick(about_->LEMail, Qt::RightButton, {}, about_->LEMail->rect().center());
    QTest::mouseClick(about_->Label3, Qt::LeftButton, {}, about_->Label3->rect().center());
    ASSERT_EQ(opened_.size(), 2);
    EXPECT_EQ(opened_[0], QUrl(QStringLiteral("http://tessaly.morvane.example")));
    EXPECT_EQ(opened_[1], QUrl(QStringLiteral("mailto:support@morvane.example")));
    EXPECT_TRUE(about_->isVisible());
}

TEST_F(AboutBox, AFailingOpenerIsSilent) {
    about_->SetUrlOpener([this](const QUrl& url) {
        opened_.append(url);
        return false;
    });
    Show();
    QTest::mouseClick(about_->LWebSite, Qt::LeftButton, {}, about_->LWebSite->rect().center());
    EXPECT_EQ(opened_.size(), 1);
    EXPECT_TRUE(about_->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no message box for a failed link";
}

TEST_F(AboutBox, EscapeAndCloseEndTheDialog) {
    struct Case {
        const char* name;
        std::function<void(TFMAbout*)> act;
    };
    const Case cases[] = {
        {"Esc", [](TFMAbout* a) { QTest::keyClick(a, Qt::Key_Escape); }},
        {"Esc on the button", [](TFMAbout* a) { QTest::keyClick(a->BtnClose, Qt::Key_Escape); }},
        {"Close clicked", [](TFMAbout* a) { QTest::mouseClick(a->BtnClose, Qt::LeftButton); }},
        {"Enter", [](TFMAbout* a) { QTest::keyClick(a->BtnClose, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFMAbout about;
        bool acted = false;
        QTimer::singleShot(0, &about, [&] {
            c.act(&about);
            acted = true;
        });
        about.exec();
        EXPECT_TRUE(acted);
        EXPECT_FALSE(about.isVisible());
    }
}

TEST_F(AboutBox, ShowAboutIsModalAndFreesTheBox) {
    QWidget owner;
    owner.show();
    QPointer<TFMAbout> seen;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<TFMAbout*>(QApplication::activeModalWidget());
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->parentWidget(), &owner);
        QTest::keyClick(seen, Qt::Key_Escape);
    });
    ShowAbout(&owner);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(seen.isNull()) << "ShowAbout must free the box";
    EXPECT_TRUE(owner.findChildren<TFMAbout*>().isEmpty());
}

} // namespace
