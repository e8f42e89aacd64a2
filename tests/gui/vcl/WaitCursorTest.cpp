#include "platform/vcl/WaitCursor.h"

#include "platform/vcl/Exception.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

class WaitCursorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr); }
    void TearDown() override {
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a cursor was left behind";
        while (QGuiApplication::overrideCursor() != nullptr)
            QGuiApplication::restoreOverrideCursor();
    }
};

TEST_F(WaitCursorTest, ShowsAndRestoresOnEveryPath) {
    for (const TCursor wanted : {crHourGlass, crSQLWait}) {
        SCOPED_TRACE(static_cast<int>(wanted));
        EXPECT_EQ(CurrentScreenCursor(), crDefault);
        {
            TScopedCursor wait(wanted);
            EXPECT_EQ(CurrentScreenCursor(), wanted);
        }
        EXPECT_EQ(CurrentScreenCursor(), crDefault);
        try {
            TScopedCursor wait(wanted);
            EXPECT_EQ(CurrentScreenCursor(), wanted);
            throw Exception(QStringLiteral("Login failed"));
        } catch (const Exception&) {
        }
        EXPECT_EQ(CurrentScreenCursor(), crDefault);
    }
}

TEST_F(WaitCursorTest, NestedWaitsGiveBackTheRememberedCursor) {
    {
        TScopedCursor outer(crSQLWait);
        try {
            TScopedCursor inner(crHourGlass);
            EXPECT_EQ(CurrentScreenCursor(), crHourGlass);
            {
                TScopedCursor plain(crDefault);
                EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
            }
            EXPECT_EQ(CurrentScreenCursor(), crHourGlass);
            throw EAbort();
        } catch (const EAbort&) {
        }
        EXPECT_EQ(CurrentScreenCursor(), crSQLWait);
    }
    {
        TScopedCursor plain(crDefault);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "nothing to override";
    }
}

TEST_F(WaitCursorTest, SqlWaitHasAPictureOfItsOwn) {
    const QCursor cursor = CursorFor(crSQLWait);
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    const QPixmap picture = cursor.pixmap();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(32, 32));
    EXPECT_EQ(cursor.hotSpot(), QPoint(16, 16));
    const QImage image = picture.toImage();
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(opaque, 100) << "the picture is drawn";
    EXPECT_LT(opaque, 32 * 32) << "and has a transparent outline";
    EXPECT_EQ(CursorFor(crHourGlass).shape(), Qt::WaitCursor);
}

} // namespace
} // namespace tessaly
