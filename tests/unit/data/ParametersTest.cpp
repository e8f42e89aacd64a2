#include "platform/data/Parameters.h"
#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace tessaly;

TEST(ParametersTest, ValueStatesAndTypes) {
    TParameter p(QStringLiteral("id"));
    EXPECT_FALSE(p.IsAssigned());
    EXPECT_FALSE(p.IsNull());
    EXPECT_EQ(p.AsString(), QString());
    EXPECT_EQ(p.DataType(), ftUnknown);
    p.SetAsString(QString());
    EXPECT_TRUE(p.IsAssigned());
    EXPECT_FALSE(p.IsNull()) << "empty text is not null";
    EXPECT_EQ(p.DataType(), ftWideString);
    p.SetValue(QVariant());
    EXPECT_TRUE(p.IsNull());
    p.SetValue(42);
    EXPECT_EQ(p.AsString(), QStringLiteral("42"));
    EXPECT_EQ(p.DataType(), ftWideString) << "a type once given stays";
}

TEST(ParametersTest, LookUpGivesTheFirstOfANameAndFailsClearly) {
    TParameters params;
    params.AddParameter(QStringLiteral("a"));
    params.AddParameter(QStringLiteral("B"));
    params.AddParameter(QStringLiteral("b"));
    params.ParamByName(QStringLiteral("b")).SetAsString(QStringLiteral("first"));
    EXPECT_EQ(params[1].AsString(), QStringLiteral("first"));
    EXPECT_FALSE(params[2].IsAssigned());
    try {
        params.ParamByName(QStringLiteral("zz"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parameter 'zz' not found"));
    }
}
