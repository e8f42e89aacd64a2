#pragma once

#include "catalog/CatalogNameFilter.h"
#include "catalog/CatalogObjects.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tessaly {

// One schema's tables as a worker read them, with what the tree and the
// filter box need of them worked out there too: the window only takes it
// over, however many tables there are.
struct TObjectsTableLevel {
    QList<TCatalogTable> Tables;
    TCatalogNameFilter Filter; // over the tables' names
    // Of each table, the table it is a partition of; -1 when it stands
    // directly under the schema.
    std::vector<int> ParentOf;
    // Of each partitioned table, its partitions in name order.
    std::unordered_map<int, std::vector<int>> Partitions;
    // Of each table, whether it shows only with the system objects: kept
    // apart from the tables so that a filter key reads no table.
    std::vector<char> System;

    static TObjectsTableLevel Make(QList<TCatalogTable> tables);
};

// The objects pane's tree over what the catalog read: schemas, their tables
// and views, each table's columns, indexes and foreign keys. Rows are made as
// the view asks for them, from the levels as they were handed over; the
// filter and the system toggle only choose which of them count, so that a
// schema of 200,000 tables costs no object per table and a key typed into
// the filter no rebuilt rows.
class TObjectsModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum TNodeKind { SchemaNode = 1, TableNode, ColumnNode, GroupNode, LineNode, MessageNode };
    // The row's TNodeKind.
    static constexpr int NodeKindRole = Qt::UserRole;
    // A table's or column's own name, unquoted.
    static constexpr int NameRole = Qt::UserRole + 1;

    explicit TObjectsModel(QObject* parent = nullptr);
    ~TObjectsModel() override;

    // Forgets every level and shows `text` alone ("Reading ...", an error).
    void ShowMessage(const QString& text);
    void SetSchemas(const QList<TCatalogSchema>& schemas);
    // A level's answer, found by the schema or table it was read for, and
    // dropped when that is no longer in the tree.
    void SetTables(const TCatalogSchema& schema, TObjectsTableLevel level);
    void SetDetail(const TCatalogTable& table, const TCatalogTableDetail& detail);
    // A level that could not be read shows why in place of its rows.
    void SetFailed(const TCatalogSchema& schema, const QString& error);
    void SetFailed(const TCatalogTable& table, const QString& error);

    // Which tables count: those whose names, or the names of their columns
    // read so far, contain `text` (case-insensitively); system ones (and
    // system schemas) only when `showSystem`.
    void SetFilter(const QString& text, bool showSystem);

    // The schema or table at `index`, if it is one.
    std::optional<TCatalogSchema> SchemaAt(const QModelIndex& index) const;
    std::optional<TCatalogTable> TableAt(const QModelIndex& index) const;
    // Marks the level under a schema or table as being read and says so in
    // its place; false when it was read, is being read, or is no such node.
    bool StartRead(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct TNode;
    struct TRootNode;
    struct TSchemaNode;
    struct TTableNode;
    struct TGroupNode;
    struct TIdentity;
    // What the row at `index` shows; Kind 0 for no row.
    struct TRow {
        int Kind = 0;
        const TCatalogSchema* Schema = nullptr;
        const TCatalogTable* Table = nullptr;
        const TCatalogColumn* Column = nullptr;
        const QString* Text = nullptr;
    };
    TRow Describe(const QModelIndex& index) const;

    // The node of the row at `index`; null for rows without children.
    TNode* NodeAt(const QModelIndex& index) const;
    TNode* ParentNode(const QModelIndex& index) const;
    int RowCount(const TNode* node) const;
    // The row of `node` in the tree, invalid for the root or when the
    // filter hides it (or one of its parents).
    QModelIndex IndexOf(const TNode* node) const;
    bool Shown(const TNode* node) const;
    TSchemaNode* FindSchema(const TCatalogSchema& schema) const;
    TTableNode* FindTable(const TCatalogTable& table) const;
    TTableNode* Table(TSchemaNode* schema, int table) const;
    // Which of a level's things count, and the row of each that does.
    struct TShownRows {
        std::vector<int> Rows;  // thing of each row
        std::vector<int> RowOf; // row of each thing, -1 when hidden
    };
    template <typename Counts> static TShownRows ShownRows(int count, Counts counts);
    // The filter's choice among a schema's tables.
    struct TChoice {
        std::vector<char> Matches;
        TShownRows Shown;
    };
    TChoice Choose(TSchemaNode* schema, const QString& text, bool showSystem) const;
    void Install(TSchemaNode* schema, TChoice choice) const;
    void ApplyFilter(TSchemaNode* schema) const;
    void ApplyFilter(TTableNode* table) const;
    // Replaces the first `oldRows` rows under `node` with `newRows`, telling
    // the view: `clear` leaves none of them, `fill` makes the new ones.
    void Replace(TNode* node, int oldRows, const std::function<void()>& clear, int newRows,
                 const std::function<void()>& fill);
    TIdentity Identify(const QModelIndex& index) const;
    QModelIndex Locate(const TIdentity& identity) const;

    std::unique_ptr<TRootNode> root_;
    QString filterText_;
    bool showSystem_ = false;
};

} // namespace tessaly
