// The objects pane's tree model in a real tree view, checked by Qt's own
// model tester on every change: levels arriving, failing, and the filter.
#include "console/ObjectsModel.h"

#include <QAbstractItemModelTester>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

TCatalogTable MakeTable(const TCatalogSchema& schema, const QString& name,
                        TCatalogKind kind = TCatalogKind::Table, const QString& parent = {}) {
    TCatalogTable t;
    t.Schema = schema;
    t.Name = name;
    t.Kind = kind;
    t.Parent = parent;
    t.System = name.startsWith(QStringLiteral("sqlite_"));
    return t;
}

class ObjectsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_.Name = QStringLiteral("main");
        system_.Name = QStringLiteral("pg_catalog");
        system_.System = true;
        view_.setModel(&model_);
        view_.setUniformRowHeights(true);
        view_.resize(300, 400);
        view_.show();
        model_.SetSchemas({main_, system_});
    }

    QModelIndex Row(const QString& text, const QModelIndex& under = {}) const {
        for (int i = 0; i < model_.rowCount(under); ++i)
            if (model_.index(i, 0, under).data().toString() == text)
                return model_.index(i, 0, under);
        return {};
    }

    QStringList Rows(const QModelIndex& under = {}) const {
        QStringList out;
        for (int i = 0; i < model_.rowCount(under); ++i)
            out << model_.index(i, 0, under).data().toString();
        return out;
    }

    // Expands the schema and hands it its tables as a read would.
    QModelIndex Fill(const QList<TCatalogTable>& tables) {
        const QModelIndex schema = Row(QStringLiteral("main"));
        view_.expand(schema);
        EXPECT_TRUE(model_.StartRead(schema));
        EXPECT_EQ(Rows(schema), QStringList{"Reading ..."});
        model_.SetTables(main_, TObjectsTableLevel::Make(tables));
        return Row(QStringLiteral("main"));
    }

    TCatalogSchema main_, system_;
    TObjectsModel model_;
    QAbstractItemModelTester tester_{&model_,
                                     QAbstractItemModelTester::FailureReportingMode::Fatal};
    QTreeView view_;
};

TEST_F(ObjectsModelTest, TheFilterKeepsAnOpenedTableAndTheCurrentRowWhileTheyMatch) {
    const QModelIndex schema =
        Fill({MakeTable(main_, QStringLiteral("alpha")), MakeTable(main_, QStringLiteral("Orders")),
              MakeTable(main_, QStringLiteral("sqlite_sequence")),
              MakeTable(main_, QStringLiteral("v_orders"), TCatalogKind::View)});
    EXPECT_EQ(Rows(), QStringList{"main"});
    EXPECT_EQ(Rows(schema), (QStringList{"alpha", "Orders", "v_orders  (view)"}));

    TCatalogTableDetail detail;
    detail.Columns = {{QStringLiteral("id"), QStringLiteral("int"), true, {}, {}, 1}};
    detail.Indexes = {{QStringLiteral("pk"), {QStringLiteral("id")}, true, true}};
    QModelIndex orders = Row(QStringLiteral("Orders"), schema);
    view_.expand(orders);
    ASSERT_TRUE(model_.StartRead(orders));
    EXPECT_FALSE(model_.StartRead(orders)) << "read once";
    model_.SetDetail(*model_.TableAt(orders), detail);
    EXPECT_EQ(Rows(orders), (QStringList{"id  int NOT NULL  [PK]", "Indexes"}));
    view_.setCurrentIndex(orders);

    model_.SetFilter(QStringLiteral("ORD"), false);
    EXPECT_EQ(Rows(schema), (QStringList{"Orders", "v_orders  (view)"}));
    orders = Row(QStringLiteral("Orders"), schema);
    EXPECT_TRUE(view_.isExpanded(orders));
    EXPECT_EQ(view_.currentIndex(), orders);
    EXPECT_EQ(Rows(orders).size(), 2);

    // A column's name keeps its table, once the table's columns were read.
    model_.SetFilter(QStringLiteral("ID"), false);
    EXPECT_EQ(Rows(schema), QStringList{"Orders"});
    EXPECT_EQ(Rows(Row(QStringLiteral("Orders"), schema)).size(), 2);

    model_.SetFilter(QStringLiteral("v_"), false);
    EXPECT_EQ(Rows(schema), QStringList{"v_orders  (view)"});
    EXPECT_FALSE(view_.currentIndex().isValid()) << "the current row went with its table";

    model_.SetFilter({}, true);
    EXPECT_EQ(Rows(), (QStringList{"main", "pg_catalog"}));
    EXPECT_EQ(Rows(schema),
              (QStringList{"alpha", "Orders", "sqlite_sequence", "v_orders  (view)"}));
    EXPECT_TRUE(view_.isExpanded(schema));
}

TEST_F(ObjectsModelTest, PartitionsStandUnderTheirTableWhoseColumnsStillRead) {
    const QModelIndex schema =
        Fill({MakeTable(main_, QStringLiteral("measures"), TCatalogKind::PartitionedTable),
              MakeTable(main_, QStringLiteral("measures_2024"), TCatalogKind::Table,
                        QStringLiteral("measures")),
              MakeTable(main_, QStringLiteral("other"))});
    EXPECT_EQ(Rows(schema), (QStringList{"measures  (partitioned table)", "other"}));
    const QModelIndex measures = Row(QStringLiteral("measures  (partitioned table)"), schema);
    EXPECT_EQ(Rows(measures), QStringList{"measures_2024"});

    view_.expand(measures);
    ASSERT_TRUE(model_.StartRead(measures)) << "its partitions are not its columns";
    EXPECT_EQ(Rows(measures), (QStringList{"Reading ...", "measures_2024"}));
    TCatalogTableDetail detail;
    detail.Columns = {{QStringLiteral("at"), QStringLiteral("date"), true, {}, {}, 0},
                      {QStringLiteral("v"), QStringLiteral("int"), false, {}, {}, 0}};
    model_.SetDetail(*model_.TableAt(measures), detail);
    EXPECT_EQ(Rows(measures), (QStringList{"at  date NOT NULL", "v  int", "measures_2024"}));
    EXPECT_EQ(model_.TableAt(model_.index(2, 0, measures))->Name, QStringLiteral("measures_2024"));

    // A partition that matches brings its table along.
    model_.SetFilter(QStringLiteral("2024"), false);
    EXPECT_EQ(Rows(schema), QStringList{"measures  (partitioned table)"});
    EXPECT_EQ(Rows(Row(QStringLiteral("measures  (partitioned table)"), schema)).last(),
              QStringLiteral("measures_2024"));
}

TEST_F(ObjectsModelTest, AFailedReadSaysWhyInPlaceAndLateAnswersForGoneNodesAreDropped) {
    const QModelIndex schema = Row(QStringLiteral("main"));
    view_.expand(schema);
    ASSERT_TRUE(model_.StartRead(schema));
    model_.SetFailed(main_, QStringLiteral("permission denied for schema main"));
    EXPECT_EQ(Rows(schema), QStringList{"permission denied for schema main"});
    EXPECT_EQ(model_.data(model_.index(0, 0, schema), TObjectsModel::NodeKindRole).toInt(),
              TObjectsModel::MessageNode);
    EXPECT_FALSE(model_.StartRead(schema)) << "until a refresh";

    TCatalogSchema gone;
    gone.Name = QStringLiteral("gone");
    model_.SetTables(gone, TObjectsTableLevel::Make({MakeTable(gone, QStringLiteral("t"))}));
    model_.SetDetail(MakeTable(gone, QStringLiteral("t")), {});
    model_.ShowMessage(QStringLiteral("Reading ..."));
    model_.SetTables(main_, TObjectsTableLevel::Make({MakeTable(main_, QStringLiteral("t"))}));
    EXPECT_EQ(Rows(), QStringList{"Reading ..."});
}

TEST(ObjectsTableLevel, PartitionsThatNameEachOtherStandAtTheTop) {
    TCatalogSchema s;
    const TObjectsTableLevel level = TObjectsTableLevel::Make(
        {MakeTable(s, QStringLiteral("a"), TCatalogKind::Table, QStringLiteral("b")),
         MakeTable(s, QStringLiteral("b"), TCatalogKind::Table, QStringLiteral("a")),
         MakeTable(s, QStringLiteral("c"), TCatalogKind::Table, QStringLiteral("c")),
         MakeTable(s, QStringLiteral("d"), TCatalogKind::Table, QStringLiteral("missing"))});
    int top = 0;
    for (const int parent : level.ParentOf)
        top += parent < 0 ? 1 : 0;
    EXPECT_GE(top, 3) << "c and d, and at least one of a and b";
    for (size_t i = 0; i < level.ParentOf.size(); ++i)
        for (int at = level.ParentOf[i], steps = 0; at >= 0; at = level.ParentOf[at], ++steps)
            ASSERT_LT(steps, 4) << "a loop upwards from " << i;
}

} // namespace
