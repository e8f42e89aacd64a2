#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

TEST(Smoke, ExceptionCarriesMessage) {
    tessaly::Exception e(QStringLiteral("boom"));
    EXPECT_EQ(e.Message(), QStringLiteral("boom"));
}
