// The filter box's matching: case-insensitive substrings, also while typing
// on, back and over.
#include "catalog/CatalogNameFilter.h"

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

QStringList Matched(TCatalogNameFilter& f, const QStringList& names, const QString& text) {
    QStringList out;
    for (const int i : f.Match(text))
        out << names[i];
    return out;
}

TEST(CatalogNameFilter, TypingOnBackAndOverMatchesLikeAFreshSearch) {
    const QStringList names{"Orders",        "order_lines", "CUSTOMERS", "Äpfel",
                            "Order Details", "ORDERLY",     "x"};
    // Each step as typed; the expectation is what a fresh search gives.
    const struct {
        const char* text;
        QStringList expected;
    } steps[] = {
        {"", names},
        {"o", {"Orders", "order_lines", "CUSTOMERS", "Order Details", "ORDERLY"}},
        {"or", {"Orders", "order_lines", "Order Details", "ORDERLY"}},
        {"ORDER", {"Orders", "order_lines", "Order Details", "ORDERLY"}},
        {"order ", {"Order Details"}},
        {"orders", {"Orders"}},
        {"ord", {"Orders", "order_lines", "Order Details", "ORDERLY"}},
        {"äPF", {"Äpfel"}},
        {"zz", {}},
        {"", names},
    };
    TCatalogNameFilter typed;
    typed.SetNames(names);
    for (const auto& s : steps) {
        const QString text = QString::fromUtf8(s.text);
        EXPECT_EQ(Matched(typed, names, text), s.expected) << s.text;
        TCatalogNameFilter fresh;
        fresh.SetNames(names);
        EXPECT_EQ(Matched(fresh, names, text), s.expected) << s.text;
    }
}

TEST(CatalogNameFilter, NewNamesForgetTheLastSearch) {
    TCatalogNameFilter f;
    f.SetNames({"alpha", "beta"});
    EXPECT_EQ(f.Match(QStringLiteral("a")).size(), 2);
    f.SetNames({"gamma", "alphabet", "delta"});
    EXPECT_EQ(f.Match(QStringLiteral("alph")), (QList<int>{1}));
}

} // namespace
