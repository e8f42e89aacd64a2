#include "platform/vcl/ErrorBox.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(ErrorBoxText, AppendsAFullStopWhenTheLastCharacterSortsAfterIt) {
    struct Case {
        QString message;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("Error"), QStringLiteral("Error.")},
        {QStringLiteral("Done."), QStringLiteral("Done.")},
        {QStringLiteral("Why?"), QStringLiteral("Why?.")},  // '?' is after '.'
        {QStringLiteral("Stop!"), QStringLiteral("Stop!")}, // '!' is before '.'
        {QStringLiteral("Count 5"), QStringLiteral("Count 5.")},
        {QStringLiteral("(details)"), QStringLiteral("(details)")}, // ')' is before '.'
        {QStringLiteral("range 1-"), QStringLiteral("range 1-")},   // '-' is before '.'
        {QStringLiteral("path/"), QStringLiteral("path/.")},        // '/' is just after '.'
        {QStringLiteral("line\n"), QStringLiteral("line\n")},
        {QStringLiteral("trailing "), QStringLiteral("trailing ")},
        {QStringLiteral("Ошибка"), QStringLiteral("Ошибка.")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(ErrorBoxText(c.message), c.shown);
    }
}

} // namespace
} // namespace tessaly
