// The selection and descriptions tessaly-cli schema prints.
#include "catalog/CatalogText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TEST(CatalogText, LikePatterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } rows[] = {
        {"%", "", true},
        {"%", "orders", true},
        {"ord%", "Orders", true},
        {"%ERS", "orders", true},
        {"_rders", "orders", true},
        {"_rders", "rders", false},
        {"o%s", "ordinals", true},
        {"o%s", "ordinal", false},
        {"%d%l%", "order_lines", true},
        {"orders", "orders2", false},
        {"%%x", "x", true},
        {"a_c", "a.c", true},
        {"ä%", "Äpfel", true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(LikeMatches(QString::fromUtf8(r.pattern), QString::fromUtf8(r.name)), r.matches)
            << r.pattern << " ~ " << r.name;
}

TCatalogEntry Lines() {
    TCatalogEntry e;
    e.Table.Schema.Name = QStringLiteral("public");
    e.Table.Name = QStringLiteral("order lines");
    e.QualifiedName = QStringLiteral("\"public\".\"order lines\"");
    e.Detail.Columns = {
        {QStringLiteral("id"), QStringLiteral("integer"), true, QString(), QString(), 1},
        {QStringLiteral("Qty"), QStringLiteral("integer"), false, QStringLiteral("1"), QString(),
         0},
        {QStringLiteral("net"), QStringLiteral("numeric"), false, QString(),
         QStringLiteral("(qty * 2)"), 0},
    };
    e.Detail.Indexes = {{QStringLiteral("lines_pkey"), {QStringLiteral("id")}, true, true}};
    e.Detail.ForeignKeys = {{QStringLiteral("fk"),
                             {QStringLiteral("id")},
                             QStringLiteral("sales"),
                             QStringLiteral("Orders"),
                             {QStringLiteral("id")}}};
    return e;
}

TEST(CatalogText, TextNamesEverythingAsSqlWouldTakeIt) {
    const std::string text = CatalogAsText({Lines()}).toStdString();
    EXPECT_EQ(text, std::string("table \"public\".\"order lines\"\n"
                                "  id integer NOT NULL PRIMARY KEY(1)\n"
                                "  Qty integer DEFAULT 1\n"
                                "  net numeric GENERATED (qty * 2)\n"
                                "  index lines_pkey primary key (id)\n"
                                "  foreign key fk (id) references sales.Orders(id)\n"
                                "\n"));
}

TEST(CatalogText, JsonKeepsNullsApartFromEmptyText) {
    TCatalogEntry e = Lines();
    e.Detail.Columns[1].Default = QStringLiteral("");
    const QJsonArray tables = QJsonDocument::fromJson(CatalogAsJson({e})).array();
    ASSERT_EQ(tables.size(), 1);
    const QJsonArray columns = tables[0][u"columns"].toArray();
    ASSERT_EQ(columns.size(), 3);
    EXPECT_TRUE(columns[0][u"default"].isNull());
    EXPECT_EQ(columns[1][u"default"], QJsonValue(QStringLiteral("")));
    EXPECT_EQ(columns[2][u"generated"], QJsonValue(QStringLiteral("(qty * 2)")));
    EXPECT_EQ(tables[0][u"foreign_keys"][0][u"referenced_table"],
              QJsonValue(QStringLiteral("Orders")));
    EXPECT_EQ(tables[0][u"kind"], QJsonValue(QStringLiteral("table")));
}

} // namespace
