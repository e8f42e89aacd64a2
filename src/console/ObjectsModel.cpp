#include "console/ObjectsModel.h"

#include <QHash>

#include <algorithm>

namespace tessaly {

TObjectsTableLevel TObjectsTableLevel::Make(QList<TCatalogTable> tables) {
    TObjectsTableLevel level;
    level.Tables = std::move(tables);
    QStringList names;
    names.reserve(level.Tables.size());
    bool partitions = false;
    level.System.reserve(level.Tables.size());
    for (const TCatalogTable& t : level.Tables) {
        names.append(t.Name);
        level.System.push_back(t.System ? 1 : 0);
        partitions = partitions || !t.Parent.isEmpty();
    }
    level.Filter.SetNames(names);
    level.ParentOf.assign(level.Tables.size(), -1);
    if (partitions) {
        QHash<QString, int> byName;
        for (int i = 0; i < level.Tables.size(); ++i)
            byName.insert(level.Tables[i].Name, i);
        for (int i = 0; i < level.Tables.size(); ++i) {
            const TCatalogTable& t = level.Tables[i];
            const int parent = t.Parent.isEmpty() ? -1 : byName.value(t.Parent, -1);
            if (parent < 0 || parent == i)
                continue;
            level.ParentOf[i] = parent;
        }
        // A catalog that names tables each other's partitions would
        // otherwise hide them all and have no end upwards.
        for (int i = 0; i < level.Tables.size(); ++i) {
            int at = level.ParentOf[i];
            for (int steps = 0; at >= 0 && at != i && steps < level.Tables.size(); ++steps)
                at = level.ParentOf[at];
            if (at >= 0)
                level.ParentOf[i] = -1;
        }
        for (int i = 0; i < level.Tables.size(); ++i)
            if (level.ParentOf[i] >= 0)
                level.Partitions[level.ParentOf[i]].push_back(i);
    }
    return level;
}

namespace {

enum class TState { NotRead, Reading, Read, Failed };

QString TableCaption(const TCatalogTable& t) {
    if (t.Kind == TCatalogKind::Table)
        return t.Name;
    return t.Name + QStringLiteral("  (%1)").arg(CatalogKindName(t.Kind));
}

QString ColumnCaption(const TCatalogColumn& c) {
    QString text = c.Name + QStringLiteral("  ") + c.Type;
    if (c.NotNull)
        text += QStringLiteral(" NOT NULL");
    if (!c.Default.isNull())
        text += QStringLiteral(" DEFAULT ") + c.Default;
    if (!c.Generated.isNull())
        text += QStringLiteral(" GENERATED ") + c.Generated;
    if (c.PrimaryKey > 0)
        text += QStringLiteral("  [PK]");
    return text;
}

} // namespace

template <typename Counts>
TObjectsModel::TShownRows TObjectsModel::ShownRows(int count, Counts counts) {
    TShownRows out;
    out.RowOf.assign(count, -1);
    out.Rows.reserve(count);
    for (int i = 0; i < count; ++i)
        if (counts(i)) {
            out.RowOf[i] = int(out.Rows.size());
            out.Rows.push_back(i);
        }
    return out;
}

struct TObjectsModel::TNode {
    enum TKind { Root, Schema, Table, Group };
    explicit TNode(TKind kind, TNode* parent) : Kind(kind), Parent(parent) {}
    virtual ~TNode() = default;
    TKind Kind;
    TNode* Parent;
};

struct TObjectsModel::TRootNode : TNode {
    TRootNode() : TNode(Root, nullptr) {}
    QString Message;
    std::vector<std::unique_ptr<TSchemaNode>> Schemas;
    TShownRows Shown;
};

struct TObjectsModel::TSchemaNode : TNode {
    TSchemaNode(TRootNode* root, int number, TCatalogSchema schema)
        : TNode(Schema, root), Number(number), Value(std::move(schema)) {}
    int Number;
    TCatalogSchema Value;
    TState State = TState::NotRead;
    QString Message;
    std::unique_ptr<TObjectsTableLevel> Level;
    // Tables the filter lets through, or that hold a partition it lets
    // through, whether or not directly under the schema.
    std::vector<char> Matches;
    // The tables directly under the schema that count.
    TShownRows Shown;
    // Made when a table's own rows are first asked for.
    std::unordered_map<int, std::unique_ptr<TTableNode>> Tables;

    int Rows() const {
        if (State == TState::Read)
            return int(Shown.Rows.size());
        return Message.isEmpty() ? 0 : 1;
    }
};

struct TObjectsModel::TTableNode : TNode {
    TTableNode(TNode* parent, TSchemaNode* schema, int table)
        : TNode(Table, parent), Schema(schema), Number(table) {}
    TSchemaNode* Schema;
    int Number; // in the schema's level
    TState State = TState::NotRead;
    QString Message;
    QList<TCatalogColumn> Columns;
    std::vector<std::unique_ptr<TGroupNode>> Groups;
    // Its partitions that count, after its own rows.
    std::vector<int> Partitions;

    // Columns and groups, or the one line that says why there are none yet.
    int DetailRows() const {
        if (State == TState::Read)
            return int(Columns.size() + Groups.size());
        return Message.isEmpty() ? 0 : 1;
    }
    int Rows() const { return DetailRows() + int(Partitions.size()); }
};

struct TObjectsModel::TGroupNode : TNode {
    TGroupNode(TTableNode* table, QString caption, QStringList lines)
        : TNode(Group, table), Caption(std::move(caption)), Lines(std::move(lines)) {}
    QString Caption;
    QStringList Lines;
};

// A row as the filter does not move it: the node above it and what the row
// shows there.
struct TObjectsModel::TIdentity {
    enum TKind { Fixed, Schema, Table };
    TNode* Parent = nullptr;
    TKind Kind = Fixed;
    int Value = -1; // the row itself, the schema's or the table's number
};

TObjectsModel::TObjectsModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<TRootNode>()) {}

TObjectsModel::~TObjectsModel() = default;

void TObjectsModel::ShowMessage(const QString& text) {
    beginResetModel();
    root_ = std::make_unique<TRootNode>();
    root_->Message = text;
    endResetModel();
}

void TObjectsModel::SetSchemas(const QList<TCatalogSchema>& schemas) {
    beginResetModel();
    root_ = std::make_unique<TRootNode>();
    for (const TCatalogSchema& s : schemas)
        root_->Schemas.push_back(
            std::make_unique<TSchemaNode>(root_.get(), int(root_->Schemas.size()), s));
    root_->Shown = ShownRows(int(root_->Schemas.size()), [this](int i) {
        return showSystem_ || !root_->Schemas[i]->Value.System;
    });
    endResetModel();
}

TObjectsModel::TSchemaNode* TObjectsModel::FindSchema(const TCatalogSchema& schema) const {
    for (const auto& s : root_->Schemas)
        if (s->Value.Catalog == schema.Catalog && s->Value.Name == schema.Name)
            return s.get();
    return nullptr;
}

TObjectsModel::TTableNode* TObjectsModel::FindTable(const TCatalogTable& table) const {
    TSchemaNode* schema = FindSchema(table.Schema);
    if (!schema || !schema->Level)
        return nullptr;
    // Asked once per expanded table: a pass over the names costs less
    // than an index of them kept for every schema.
    const QList<TCatalogTable>& tables = schema->Level->Tables;
    for (int i = 0; i < tables.size(); ++i)
        if (tables[i].Name == table.Name)
            return Table(schema, i);
    return nullptr;
}

TObjectsModel::TTableNode* TObjectsModel::Table(TSchemaNode* schema, int table) const {
    auto it = schema->Tables.find(table);
    if (it != schema->Tables.end())
        return it->second.get();
    const int parentTable = schema->Level->ParentOf[table];
    TNode* parent = parentTable < 0 ? static_cast<TNode*>(schema) : Table(schema, parentTable);
    auto node = std::make_unique<TTableNode>(parent, schema, table);
    TTableNode* out = node.get();
    schema->Tables.emplace(table, std::move(node));
    ApplyFilter(out);
    return out;
}

TObjectsModel::TChoice TObjectsModel::Choose(TSchemaNode* schema, const QString& text,
                                             bool showSystem) const {
    TChoice out;
    if (!schema->Level)
        return out;
    TObjectsTableLevel& level = *schema->Level;
    out.Matches.assign(level.Tables.size(), 0);
    // A partition that matches shows under its table, which shows then too.
    const auto keep = [&](int i) {
        for (int at = i; at >= 0 && !out.Matches[at]; at = level.ParentOf[at])
            out.Matches[at] = 1;
    };
    for (const int i : level.Filter.Match(text))
        if (showSystem || !level.System[i])
            keep(i);
    // A table also stays for a column of that name, among the tables whose
    // columns were read: those the user opened, a handful, so no key waits
    // on a read.
    if (!text.isEmpty()) {
        const QString folded = text.toCaseFolded();
        for (const auto& [number, table] : schema->Tables) {
            if (out.Matches[number] || (!showSystem && level.System[number]))
                continue;
            for (const TCatalogColumn& column : table->Columns)
                if (column.Name.toCaseFolded().contains(folded)) {
                    keep(number);
                    break;
                }
        }
    }
    out.Shown = ShownRows(int(level.Tables.size()),
                          [&](int i) { return out.Matches[i] && level.ParentOf[i] < 0; });
    return out;
}

void TObjectsModel::Install(TSchemaNode* schema, TChoice choice) const {
    schema->Matches = std::move(choice.Matches);
    schema->Shown = std::move(choice.Shown);
    for (auto& [number, table] : schema->Tables)
        ApplyFilter(table.get());
}

void TObjectsModel::ApplyFilter(TSchemaNode* schema) const {
    Install(schema, Choose(schema, filterText_, showSystem_));
}

void TObjectsModel::ApplyFilter(TTableNode* table) const {
    table->Partitions.clear();
    const auto& all = table->Schema->Level->Partitions;
    const auto it = all.find(table->Number);
    if (it == all.end())
        return;
    for (const int p : it->second)
        if (table->Schema->Matches[p])
            table->Partitions.push_back(p);
}

int TObjectsModel::RowCount(const TNode* node) const {
    switch (node->Kind) {
    case TNode::Root: {
        const auto* root = static_cast<const TRootNode*>(node);
        if (root->Schemas.empty())
            return root->Message.isEmpty() ? 0 : 1;
        return int(root->Shown.Rows.size());
    }
    case TNode::Schema:
        return static_cast<const TSchemaNode*>(node)->Rows();
    case TNode::Table:
        return static_cast<const TTableNode*>(node)->Rows();
    case TNode::Group:
        return int(static_cast<const TGroupNode*>(node)->Lines.size());
    }
    return 0;
}

TObjectsModel::TNode* TObjectsModel::ParentNode(const QModelIndex& index) const {
    return static_cast<TNode*>(index.internalPointer());
}

TObjectsModel::TNode* TObjectsModel::NodeAt(const QModelIndex& index) const {
    if (!index.isValid())
        return root_.get();
    TNode* parent = ParentNode(index);
    const int row = index.row();
    if (row >= RowCount(parent))
        return nullptr;
    switch (parent->Kind) {
    case TNode::Root:
        if (root_->Schemas.empty())
            return nullptr;
        return root_->Schemas[root_->Shown.Rows[row]].get();
    case TNode::Schema: {
        auto* schema = static_cast<TSchemaNode*>(parent);
        if (schema->State != TState::Read)
            return nullptr;
        return Table(schema, schema->Shown.Rows[row]);
    }
    case TNode::Table: {
        auto* table = static_cast<TTableNode*>(parent);
        const int detail = table->DetailRows();
        if (row >= detail)
            return Table(table->Schema, table->Partitions[row - detail]);
        if (table->State == TState::Read && row >= table->Columns.size())
            return table->Groups[row - table->Columns.size()].get();
        return nullptr;
    }
    case TNode::Group:
        return nullptr;
    }
    return nullptr;
}

bool TObjectsModel::Shown(const TNode* node) const {
    switch (node->Kind) {
    case TNode::Root:
        return true;
    case TNode::Schema:
        return node->Parent == root_.get() &&
               root_->Shown.RowOf[static_cast<const TSchemaNode*>(node)->Number] >= 0;
    case TNode::Table: {
        const auto* table = static_cast<const TTableNode*>(node);
        if (!Shown(node->Parent))
            return false;
        if (node->Parent->Kind == TNode::Schema)
            return table->Schema->State == TState::Read &&
                   size_t(table->Number) < table->Schema->Shown.RowOf.size() &&
                   table->Schema->Shown.RowOf[table->Number] >= 0;
        const auto& siblings = static_cast<const TTableNode*>(node->Parent)->Partitions;
        return std::find(siblings.begin(), siblings.end(), table->Number) != siblings.end();
    }
    case TNode::Group:
        return static_cast<const TTableNode*>(node->Parent)->State == TState::Read &&
               Shown(node->Parent);
    }
    return false;
}

QModelIndex TObjectsModel::IndexOf(const TNode* node) const {
    if (node->Kind == TNode::Root || !Shown(node))
        return {};
    TNode* parent = node->Parent;
    switch (node->Kind) {
    case TNode::Root:
        return {};
    case TNode::Schema:
        return createIndex(root_->Shown.RowOf[static_cast<const TSchemaNode*>(node)->Number], 0,
                           parent);
    case TNode::Table: {
        const auto* table = static_cast<const TTableNode*>(node);
        if (parent->Kind == TNode::Schema)
            return createIndex(table->Schema->Shown.RowOf[table->Number], 0, parent);
        const auto* above = static_cast<const TTableNode*>(parent);
        const auto at =
            std::find(above->Partitions.begin(), above->Partitions.end(), table->Number);
        return createIndex(above->DetailRows() + int(at - above->Partitions.begin()), 0, parent);
    }
    case TNode::Group: {
        const auto* table = static_cast<const TTableNode*>(parent);
        for (size_t i = 0; i < table->Groups.size(); ++i)
            if (table->Groups[i].get() == node)
                return createIndex(int(table->Columns.size() + i), 0, parent);
        return {};
    }
    }
    return {};
}

QModelIndex TObjectsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || parent.column() > 0)
        return {};
    TNode* node = NodeAt(parent);
    if (!node || row >= RowCount(node))
        return {};
    return createIndex(row, 0, node);
}

QModelIndex TObjectsModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    return IndexOf(ParentNode(child));
}

int TObjectsModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const TNode* node = NodeAt(parent);
    return node ? RowCount(node) : 0;
}

int TObjectsModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TObjectsModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return RowCount(root_.get()) > 0;
    // A table's node is made only when its rows are asked for: the view
    // asks this of every row it paints.
    const TNode* above = ParentNode(parent);
    const int row = parent.row();
    int table = -1;
    const TSchemaNode* schema = nullptr;
    if (above->Kind == TNode::Schema) {
        schema = static_cast<const TSchemaNode*>(above);
        if (schema->State == TState::Read && row < schema->Rows())
            table = schema->Shown.Rows[row];
    } else if (above->Kind == TNode::Table) {
        const auto* t = static_cast<const TTableNode*>(above);
        schema = t->Schema;
        if (row >= t->DetailRows() && row < t->Rows())
            table = t->Partitions[row - t->DetailRows()];
    }
    if (table >= 0) {
        const auto it = schema->Tables.find(table);
        return it == schema->Tables.end() || it->second->State == TState::NotRead ||
               it->second->Rows() > 0;
    }
    const TNode* node = NodeAt(parent);
    if (!node)
        return false;
    if (node->Kind == TNode::Schema &&
        static_cast<const TSchemaNode*>(node)->State == TState::NotRead)
        return true;
    return RowCount(node) > 0;
}

TObjectsModel::TRow TObjectsModel::Describe(const QModelIndex& index) const {
    TRow out;
    if (!index.isValid())
        return out;
    const TNode* parent = ParentNode(index);
    const int row = index.row();
    if (row >= RowCount(parent))
        return out;
    out.Kind = MessageNode;
    switch (parent->Kind) {
    case TNode::Root:
        if (root_->Schemas.empty()) {
            out.Text = &root_->Message;
        } else {
            out.Kind = SchemaNode;
            out.Schema = &root_->Schemas[root_->Shown.Rows[row]]->Value;
        }
        break;
    case TNode::Schema: {
        const auto* schema = static_cast<const TSchemaNode*>(parent);
        if (schema->State != TState::Read) {
            out.Text = &schema->Message;
        } else {
            out.Kind = TableNode;
            out.Table = &schema->Level->Tables[schema->Shown.Rows[row]];
        }
        break;
    }
    case TNode::Table: {
        const auto* table = static_cast<const TTableNode*>(parent);
        const int detail = table->DetailRows();
        if (row >= detail) {
            out.Kind = TableNode;
            out.Table = &table->Schema->Level->Tables[table->Partitions[row - detail]];
        } else if (table->State != TState::Read) {
            out.Text = &table->Message;
        } else if (row < table->Columns.size()) {
            out.Kind = ColumnNode;
            out.Column = &table->Columns[row];
        } else {
            out.Kind = GroupNode;
            out.Text = &table->Groups[row - table->Columns.size()]->Caption;
        }
        break;
    }
    case TNode::Group:
        out.Kind = LineNode;
        out.Text = &static_cast<const TGroupNode*>(parent)->Lines[row];
        break;
    }
    return out;
}

QVariant TObjectsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != NodeKindRole &&
        role != NameRole)
        return {};
    const TRow row = Describe(index);
    if (row.Kind == 0)
        return {};
    if (role == NodeKindRole)
        return int(row.Kind);
    if (role == NameRole) {
        if (row.Schema)
            return row.Schema->Name;
        if (row.Table)
            return row.Table->Name;
        if (row.Column)
            return row.Column->Name;
        return QString();
    }
    if (row.Schema)
        return row.Schema->Caption();
    if (row.Table)
        return TableCaption(*row.Table);
    if (row.Column)
        return ColumnCaption(*row.Column);
    return *row.Text;
}

Qt::ItemFlags TObjectsModel::flags(const QModelIndex& index) const {
    // Asked of every row each time the view lays the tree out: no text is
    // made for it.
    const int kind = Describe(index).Kind;
    if (kind == 0)
        return {};
    if (kind == MessageNode)
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (kind == ColumnNode || kind == LineNode)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

std::optional<TCatalogSchema> TObjectsModel::SchemaAt(const QModelIndex& index) const {
    const TNode* node = index.isValid() ? NodeAt(index) : nullptr;
    if (!node || node->Kind != TNode::Schema)
        return std::nullopt;
    return static_cast<const TSchemaNode*>(node)->Value;
}

std::optional<TCatalogTable> TObjectsModel::TableAt(const QModelIndex& index) const {
    const TRow row = Describe(index);
    if (!row.Table)
        return std::nullopt;
    return *row.Table;
}

void TObjectsModel::Replace(TNode* node, int oldRows, const std::function<void()>& clear,
                            int newRows, const std::function<void()>& fill) {
    const bool shown = Shown(node);
    const QModelIndex at = IndexOf(node);
    if (shown && oldRows > 0)
        beginRemoveRows(at, 0, oldRows - 1);
    clear();
    if (shown && oldRows > 0)
        endRemoveRows();
    if (shown && newRows > 0)
        beginInsertRows(at, 0, newRows - 1);
    fill();
    if (shown && newRows > 0)
        endInsertRows();
}

bool TObjectsModel::StartRead(const QModelIndex& index) {
    // A schema's tables and a table's details are read alike: once, saying
    // so in place of their rows meanwhile.
    const auto start = [this](auto* level, int oldRows) {
        if (level->State != TState::NotRead)
            return false;
        Replace(
            level, oldRows, [] {}, 1,
            [&] {
                level->State = TState::Reading;
                level->Message = QStringLiteral("Reading ...");
            });
        return true;
    };
    TNode* node = index.isValid() ? NodeAt(index) : nullptr;
    if (node && node->Kind == TNode::Schema) {
        auto* schema = static_cast<TSchemaNode*>(node);
        return start(schema, schema->Rows());
    }
    if (node && node->Kind == TNode::Table) {
        auto* table = static_cast<TTableNode*>(node);
        return start(table, table->DetailRows());
    }
    return false;
}

void TObjectsModel::SetTables(const TCatalogSchema& value, TObjectsTableLevel level) {
    TSchemaNode* schema = FindSchema(value);
    if (!schema)
        return;
    Replace(
        schema, schema->Rows(),
        [&] {
            schema->State = TState::Read;
            schema->Message.clear();
            schema->Tables.clear();
            schema->Level.reset();
            ApplyFilter(schema);
        },
        0, [] {});
    // The rows are counted with the filter as it stands before the view
    // hears of them.
    auto owned = std::make_unique<TObjectsTableLevel>(std::move(level));
    TSchemaNode counted(root_.get(), schema->Number, schema->Value);
    counted.Level = std::move(owned);
    ApplyFilter(&counted);
    Replace(
        schema, 0, [] {}, int(counted.Shown.Rows.size()),
        [&] {
            schema->Level = std::move(counted.Level);
            schema->Matches = std::move(counted.Matches);
            schema->Shown = std::move(counted.Shown);
        });
}

void TObjectsModel::SetDetail(const TCatalogTable& value, const TCatalogTableDetail& detail) {
    TTableNode* table = FindTable(value);
    if (!table)
        return;
    std::vector<std::unique_ptr<TGroupNode>> groups;
    if (!detail.Indexes.isEmpty()) {
        QStringList lines;
        for (const TCatalogIndex& x : detail.Indexes)
            lines << QStringLiteral("%1 (%2)%3")
                         .arg(x.Name, x.Columns.join(QStringLiteral(", ")),
                              x.Primary  ? QStringLiteral(" primary key")
                              : x.Unique ? QStringLiteral(" unique")
                                         : QString());
        groups.push_back(std::make_unique<TGroupNode>(table, QStringLiteral("Indexes"), lines));
    }
    if (!detail.ForeignKeys.isEmpty()) {
        QStringList lines;
        for (const TCatalogForeignKey& k : detail.ForeignKeys)
            lines << QStringLiteral("(%1) → %2(%3)")
                         .arg(k.Columns.join(QStringLiteral(", ")), k.ReferencedTable,
                              k.ReferencedColumns.join(QStringLiteral(", ")));
        groups.push_back(
            std::make_unique<TGroupNode>(table, QStringLiteral("Foreign keys"), lines));
    }
    Replace(
        table, table->DetailRows(),
        [&] {
            table->State = TState::Read;
            table->Message.clear();
            table->Columns.clear();
            table->Groups.clear();
        },
        int(detail.Columns.size() + groups.size()),
        [&] {
            table->Columns = detail.Columns;
            table->Groups = std::move(groups);
        });
}

void TObjectsModel::SetFailed(const TCatalogSchema& value, const QString& error) {
    TSchemaNode* schema = FindSchema(value);
    if (!schema)
        return;
    Replace(
        schema, schema->Rows(),
        [&] {
            schema->State = TState::Read;
            schema->Message.clear();
            schema->Tables.clear();
            schema->Level.reset();
            ApplyFilter(schema);
        },
        1,
        [&] {
            schema->State = TState::Failed;
            schema->Message = error;
        });
}

void TObjectsModel::SetFailed(const TCatalogTable& value, const QString& error) {
    TTableNode* table = FindTable(value);
    if (!table)
        return;
    Replace(
        table, table->DetailRows(),
        [&] {
            table->State = TState::Read;
            table->Message.clear();
            table->Columns.clear();
            table->Groups.clear();
        },
        1,
        [&] {
            table->State = TState::Failed;
            table->Message = error;
        });
}

TObjectsModel::TIdentity TObjectsModel::Identify(const QModelIndex& index) const {
    TIdentity id;
    if (!index.isValid())
        return id;
    id.Parent = ParentNode(index);
    id.Value = index.row();
    switch (id.Parent->Kind) {
    case TNode::Root:
        if (!root_->Schemas.empty() && index.row() < RowCount(root_.get())) {
            id.Kind = TIdentity::Schema;
            id.Value = root_->Shown.Rows[index.row()];
        }
        break;
    case TNode::Schema: {
        const auto* schema = static_cast<const TSchemaNode*>(id.Parent);
        if (schema->State == TState::Read && index.row() < schema->Rows()) {
            id.Kind = TIdentity::Table;
            id.Value = schema->Shown.Rows[index.row()];
        }
        break;
    }
    case TNode::Table: {
        const auto* table = static_cast<const TTableNode*>(id.Parent);
        const int detail = table->DetailRows();
        if (index.row() >= detail && index.row() < table->Rows()) {
            id.Kind = TIdentity::Table;
            id.Value = table->Partitions[index.row() - detail];
        }
        break;
    }
    case TNode::Group:
        break;
    }
    return id;
}

QModelIndex TObjectsModel::Locate(const TIdentity& id) const {
    if (!id.Parent || !Shown(id.Parent))
        return {};
    int row = id.Value;
    if (id.Kind == TIdentity::Schema) {
        row = root_->Shown.RowOf[id.Value];
    } else if (id.Kind == TIdentity::Table && id.Parent->Kind == TNode::Schema) {
        row = static_cast<const TSchemaNode*>(id.Parent)->Shown.RowOf[id.Value];
    } else if (id.Kind == TIdentity::Table) {
        const auto* table = static_cast<const TTableNode*>(id.Parent);
        const auto at = std::find(table->Partitions.begin(), table->Partitions.end(), id.Value);
        row = at == table->Partitions.end()
                  ? -1
                  : table->DetailRows() + int(at - table->Partitions.begin());
    }
    if (row < 0 || row >= RowCount(id.Parent))
        return {};
    return createIndex(row, 0, id.Parent);
}

void TObjectsModel::SetFilter(const QString& text, bool showSystem) {
    if (text == filterText_ && showSystem == showSystem_)
        return;
    // What the new text lets through, worked out before the view hears of
    // it: a key that changes no row (the first letter all names share)
    // costs the view nothing.
    TShownRows schemas = ShownRows(int(root_->Schemas.size()), [&](int i) {
        return showSystem || !root_->Schemas[i]->Value.System;
    });
    bool changed = schemas.Rows != root_->Shown.Rows;
    std::vector<TChoice> choices;
    choices.reserve(root_->Schemas.size());
    for (const auto& schema : root_->Schemas) {
        choices.push_back(Choose(schema.get(), text, showSystem));
        changed = changed || choices.back().Shown.Rows != schema->Shown.Rows ||
                  (schema->Level && !schema->Level->Partitions.empty() &&
                   choices.back().Matches != schema->Matches);
    }
    filterText_ = text;
    showSystem_ = showSystem;
    if (!changed) {
        for (size_t i = 0; i < choices.size(); ++i)
            Install(root_->Schemas[i].get(), std::move(choices[i]));
        return;
    }
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<TIdentity> ids;
    ids.reserve(before.size());
    for (const QModelIndex& index : before)
        ids.push_back(Identify(index));
    root_->Shown = std::move(schemas);
    for (size_t i = 0; i < choices.size(); ++i)
        Install(root_->Schemas[i].get(), std::move(choices[i]));
    QModelIndexList after;
    after.reserve(before.size());
    for (const TIdentity& id : ids)
        after.append(Locate(id));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

} // namespace tessaly
