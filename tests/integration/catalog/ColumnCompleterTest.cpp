// What the completion list offers, from a real SQLite catalog: which table a
// name means when several schemas hold one, what is read and what is kept,
// and how names go into the statement.
#include "catalog/ColumnCompleter.h"
#include "catalog/Catalog.h"
#include "platform/data/DBConnection.h"
#include "support/DatabaseSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

class ColumnCompleterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        connection_.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1;Create=true")
                                            .arg(dir_.filePath(QStringLiteral("main.db"))));
        QString attached = dir_.filePath(QStringLiteral("sales.db"));
        attached.replace(u'\'', QStringLiteral("''"));
        for (const QString& sql :
             {QStringLiteral("ATTACH DATABASE '%1' AS \"Sales Ü\"").arg(attached),
              QStringLiteral("CREATE TABLE orders(id int, \"select\" int, \"Net Total\" int)"),
              QStringLiteral("CREATE TABLE \"Sales Ü\".orders(sku int)"),
              QStringLiteral("CREATE TABLE \"Sales Ü\".stock(item int)"),
              QStringLiteral("CREATE TEMP TABLE scratch(x int)")})
            test::RunSql(connection_, sql);
        catalog_ = std::make_shared<TCatalog>(connection_);
    }

    QStringList Names(const char* marked, bool read = true) {
        QString script = QString::fromUtf8(marked);
        const qsizetype caret = script.indexOf(u'|');
        script.remove(caret, 1);
        const TColumnCompleter completer(catalog_, TNameFolding::Keep);
        const auto entries =
            completer.Offer(LocateCompletion(script, caret, connection_.Dialect()), read);
        if (!entries)
            return {QStringLiteral("(not read yet)")};
        QStringList out;
        for (const TCompletionEntry& e : *entries)
            out << (e.Name == e.Insert ? e.Name : e.Name + u'=' + e.Insert);
        return out;
    }

    QTemporaryDir dir_;
    TDBConnection connection_;
    std::shared_ptr<TCatalog> catalog_;
};

TEST_F(ColumnCompleterTest, ANameMeansTheTableTheEngineWouldTake) {
    const struct {
        const char* script;
        QStringList offered;
    } rows[] = {
        {"select o.| from orders o", {"id", "select=\"select\"", "Net Total=\"Net Total\""}},
        {"select o.| from \"Sales Ü\".orders o", {"sku"}},
        {"select o.| from \"sales Ü\".ORDERS as o", {"sku"}},
        {"select orders.| from orders", {"id", "select=\"select\"", "Net Total=\"Net Total\""}},
        {"select s.| from scratch s", {"x"}},
        {"select stock.|", {"item"}},
        {"select \"Sales Ü\".|", {"orders", "stock"}},
        {"select nowhere.|", {}},
        {"select 'o.|' from orders o", {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Names(r.script), r.offered) << r.script;
}

TEST_F(ColumnCompleterTest, ElsewhereTheStatementsColumnsComeFirstThenEveryTable) {
    EXPECT_EQ(Names("select | from orders o, scratch"),
              (QStringList{"id", "select=\"select\"", "Net Total=\"Net Total\"", "x", "orders",
                           "scratch", "orders=\"Sales Ü\".orders", "stock=\"Sales Ü\".stock"}));
}

TEST_F(ColumnCompleterTest, WithoutReadingOnlyWhatWasReadBeforeIsOffered) {
    EXPECT_EQ(Names("select o.| from orders o", false), QStringList{"(not read yet)"});
    EXPECT_EQ(Names("select o.| from orders o").size(), 3);
    EXPECT_EQ(Names("select o.| from orders o", false).size(), 3);
    // Another table of a schema that was read still needs its own columns.
    EXPECT_EQ(Names("select s.| from \"Sales Ü\".stock s", false), QStringList{"(not read yet)"});
    catalog_->Refresh();
    EXPECT_EQ(Names("select o.| from orders o", false), QStringList{"(not read yet)"});
}

TEST_F(ColumnCompleterTest, NamesAreQuotedWhereTheEngineWouldReadThemOtherwise) {
    Names("select 1 from orders"); // the reader, and with it the engine's quote
    const struct {
        TNameFolding folding;
        const char* name;
        const char* inserted;
    } rows[] = {
        {TNameFolding::Keep, "Total", "Total"},
        {TNameFolding::Lower, "Total", "\"Total\""},
        {TNameFolding::Lower, "total", "total"},
        {TNameFolding::Upper, "total", "\"total\""},
        {TNameFolding::Upper, "TOTAL", "TOTAL"},
        {TNameFolding::Keep, "order", "\"order\""},
        {TNameFolding::Keep, "two words", "\"two words\""},
        {TNameFolding::Keep, "say \"hi\"", "\"say \"\"hi\"\"\""},
        {TNameFolding::Keep, "1st", "\"1st\""},
        {TNameFolding::Keep, "größe", "größe"},
        {TNameFolding::Keep, "", "\"\""},
    };
    for (const auto& r : rows) {
        const TColumnCompleter completer(catalog_, r.folding);
        EXPECT_EQ(completer.InsertName(QString::fromUtf8(r.name)), QString::fromUtf8(r.inserted))
            << r.name;
    }
}

} // namespace
