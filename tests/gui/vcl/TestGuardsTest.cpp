// The test executables watch for paths that paint nothing without a word.
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(TestGuardsTest, PaintingOnADeviceWithoutAnEngineFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            QPixmap empty;
            QPainter painter(&empty);
        },
        "without a paint engine");
}
