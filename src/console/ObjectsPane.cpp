#include "console/ObjectsPane.h"

#include "catalog/Catalog.h"
#include "console/MemoViewFM.h"
#include "platform/data/DBConnection.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

namespace {

enum TNode { kSchemaNode = 1, kTableNode, kColumnNode, kGroupNode, kMessageNode };
constexpr int kNodeRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

QTreeWidgetItem* Message(QTreeWidgetItem* parent, const QString& text) {
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, kNodeRole, kMessageNode);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

// The view keeps a record of every hidden row, and each change of it costs
// in proportion to the rows: change only what changes.
void SetHidden(QTreeWidgetItem* item, bool hidden) {
    if (item->isHidden() != hidden)
        item->setHidden(hidden);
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

TFRObjects::TFRObjects(TDBConnection* connection, QWidget* parent)
    : QWidget(parent), connection_(connection), catalog_(std::make_shared<TCatalog>(*connection)) {
    setObjectName(QStringLiteral("FRObjects"));
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("EFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    showSystem_ = new QCheckBox(QStringLiteral("System objects"));
    showSystem_->setObjectName(QStringLiteral("CBSystem"));
    tree_ = new QTreeWidget;
    tree_->setObjectName(QStringLiteral("TVObjects"));
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setUniformRowHeights(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(filter_);
    layout->addWidget(showSystem_);
    layout->addWidget(tree_, 1);

    connect(filter_, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(showSystem_, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { Expand(i); });
    connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* i) { Activate(i); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu(at); });
    auto* refresh = new QAction(QStringLiteral("Refresh"), this);
    refresh->setObjectName(QStringLiteral("acRefreshObjects"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(refresh);
    connect(refresh, &QAction::triggered, this, [this] { Refresh(); });
}

TFRObjects::~TFRObjects() = default;

namespace {
constexpr int kMinWidth = 80;
constexpr int kMaxWidth = 4000;
} // namespace

int TFRObjects::SavedWidth(int fallback) {
    try {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(ObjectsPaneKeyPath) || !reg.ValueExists(QStringLiteral("Width")))
            return fallback;
        const int width = reg.ReadInteger(QStringLiteral("Width"));
        return width >= kMinWidth && width <= kMaxWidth ? width : fallback;
    } catch (const std::exception&) {
        // A hand-edited value of another kind: the pane opens as it would
        // without one, and the next move writes a good one.
        return fallback;
    }
}

void TFRObjects::SaveWidth(int width) {
    if (width < kMinWidth || width > kMaxWidth)
        return;
    try {
        TRegistry reg;
        if (reg.OpenKey(ObjectsPaneKeyPath, true))
            reg.WriteInteger(QStringLiteral("Width"), width);
    } catch (const std::exception&) {
        // An unwritable store costs the width only; the pane works on.
    }
}

void TFRObjects::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_)
        Load();
}

void TFRObjects::Refresh() {
    catalog_->Refresh();
    Load();
}

template <typename Read, typename Done>
void TFRObjects::ReadLater(QTreeWidgetItem* item, Read read, Done done) {
    QPointer<TFRObjects> self(this);
    const int generation = generation_;
    std::shared_ptr<TCatalog> catalog = catalog_;
    connection_->Post([self, generation, catalog, item, read, done] {
        using TValue = decltype(read(*catalog));
        auto value = std::make_shared<TValue>();
        auto error = std::make_shared<QString>();
        try {
            *value = read(*catalog);
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, item, value, error, done] {
                if (!self || self->generation_ != generation)
                    return;
                if (item && !self->tables_.contains(item) && !self->schemas_.contains(item))
                    return;
                if (!error->isEmpty()) {
                    if (item) {
                        qDeleteAll(item->takeChildren());
                        Message(item, *error);
                    } else if (self->schemas_.isEmpty()) {
                        self->tree_->clear();
                        Message(self->tree_->invisibleRootItem(), *error);
                    } else {
                        ShowMemoView(QStringLiteral("Error"), *error);
                    }
                    return;
                }
                done(*value);
            },
            Qt::QueuedConnection);
    });
}

void TFRObjects::Load() {
    loaded_ = true;
    ++generation_;
    schemas_.clear();
    tables_.clear();
    filters_.clear();
    schemaTables_.clear();
    tree_->clear();
    Message(tree_->invisibleRootItem(), QStringLiteral("Reading ..."));
    ReadLater(
        nullptr, [](TCatalog& c) { return c.Schemas(); },
        [this](const QList<TCatalogSchema>& s) { FillSchemas(s); });
}

void TFRObjects::FillSchemas(const QList<TCatalogSchema>& schemas) {
    tree_->clear();
    for (const TCatalogSchema& s : schemas) {
        auto* item = new QTreeWidgetItem(tree_, {s.Caption()});
        item->setData(0, kNodeRole, kSchemaNode);
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        schemas_.insert(item, s);
    }
    ApplyFilter();
    // Open what a user looks at first: the one schema shown, else the
    // engine's default one.
    int visible = 0;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        visible += tree_->topLevelItem(i)->isHidden() ? 0 : 1;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        const TCatalogSchema& s = schemas_[item];
        if (visible == 1 ? !item->isHidden()
                         : s.Name == QLatin1String("main") || s.Name == QLatin1String("public"))
            item->setExpanded(true);
    }
}

void TFRObjects::Expand(QTreeWidgetItem* item) {
    if (item->childCount() > 0)
        return;
    if (schemas_.contains(item)) {
        Message(item, QStringLiteral("Reading ..."));
        const TCatalogSchema schema = schemas_[item];
        ReadLater(
            item, [schema](TCatalog& c) { return c.Tables(schema); },
            [this, item](const QList<TCatalogTable>& t) { FillTables(item, t); });
    } else if (tables_.contains(item)) {
        Message(item, QStringLiteral("Reading ..."));
        const TCatalogTable table = tables_[item];
        ReadLater(
            item, [table](TCatalog& c) { return c.Detail(table); },
            [this, item](const TCatalogTableDetail& d) { FillDetail(item, d); });
    }
}

void TFRObjects::FillTables(QTreeWidgetItem* schemaItem, const QList<TCatalogTable>& tables) {
    qDeleteAll(schemaItem->takeChildren());
    QList<QTreeWidgetItem*> items;
    items.reserve(tables.size());
    QStringList names;
    names.reserve(tables.size());
    QHash<QString, QTreeWidgetItem*> byName;
    for (const TCatalogTable& t : tables) {
        QString caption = t.Name;
        if (t.Kind != TCatalogKind::Table)
            caption += QStringLiteral("  (%1)").arg(CatalogKindName(t.Kind));
        auto* item = new QTreeWidgetItem({caption});
        item->setData(0, kNodeRole, kTableNode);
        item->setData(0, kNameRole, t.Name);
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        tables_.insert(item, t);
        byName.insert(t.Name, item);
        items.append(item);
        names.append(t.Name);
    }
    // Partitions go under their parent table.
    QList<QTreeWidgetItem*> top;
    for (QTreeWidgetItem* item : items) {
        const TCatalogTable& t = tables_[item];
        if (QTreeWidgetItem* parent = t.Parent.isEmpty() ? nullptr : byName.value(t.Parent))
            parent->addChild(item);
        else
            top.append(item);
    }
    filters_[schemaItem].SetNames(names);
    schemaTables_[schemaItem] = items;
    // The view lays out what is added at once; thousands of names go in a
    // few thousand a turn of the event loop, so that the window keeps
    // answering while a big schema fills.
    AddInTurns(schemaItem, top, 0);
}

void TFRObjects::AddInTurns(QTreeWidgetItem* schemaItem, QList<QTreeWidgetItem*> items,
                            qsizetype from) {
    constexpr qsizetype kTurn = 2000;
    const qsizetype to = std::min(items.size(), from + kTurn);
    schemaItem->addChildren(items.mid(from, to - from));
    ApplyFilter(items.mid(from, to - from));
    if (to >= items.size())
        return;
    QPointer<TFRObjects> self(this);
    const int generation = generation_;
    QTimer::singleShot(0, this, [self, generation, schemaItem, items, to] {
        if (!self || self->generation_ != generation || !self->schemas_.contains(schemaItem)) {
            for (qsizetype i = to; i < items.size(); ++i)
                delete items[i];
            return;
        }
        self->AddInTurns(schemaItem, items, to);
    });
}

void TFRObjects::FillDetail(QTreeWidgetItem* tableItem, const TCatalogTableDetail& d) {
    // Partitions already under the table stay; the rest is read anew.
    for (int i = tableItem->childCount() - 1; i >= 0; --i)
        if (!tables_.contains(tableItem->child(i)))
            delete tableItem->takeChild(i);
    int at = 0;
    for (const TCatalogColumn& c : d.Columns) {
        auto* item = new QTreeWidgetItem({ColumnCaption(c)});
        item->setData(0, kNodeRole, kColumnNode);
        item->setData(0, kNameRole, c.Name);
        tableItem->insertChild(at++, item);
    }
    if (!d.Indexes.isEmpty()) {
        auto* group = new QTreeWidgetItem({QStringLiteral("Indexes")});
        group->setData(0, kNodeRole, kGroupNode);
        for (const TCatalogIndex& x : d.Indexes)
            new QTreeWidgetItem(group, {QStringLiteral("%1 (%2)%3")
                                            .arg(x.Name, x.Columns.join(QStringLiteral(", ")),
                                                 x.Primary  ? QStringLiteral(" primary key")
                                                 : x.Unique ? QStringLiteral(" unique")
                                                            : QString())});
        tableItem->insertChild(at++, group);
    }
    if (!d.ForeignKeys.isEmpty()) {
        auto* group = new QTreeWidgetItem({QStringLiteral("Foreign keys")});
        group->setData(0, kNodeRole, kGroupNode);
        for (const TCatalogForeignKey& k : d.ForeignKeys)
            new QTreeWidgetItem(group,
                                {QStringLiteral("(%1) → %2(%3)")
                                     .arg(k.Columns.join(QStringLiteral(", ")), k.ReferencedTable,
                                          k.ReferencedColumns.join(QStringLiteral(", ")))});
        tableItem->insertChild(at++, group);
    }
}

void TFRObjects::ApplyFilter() {
    const bool system = showSystem_->isChecked();
    const QString text = filter_->text();
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* schemaItem = tree_->topLevelItem(i);
        const auto s = schemas_.constFind(schemaItem);
        if (s == schemas_.cend())
            continue;
        SetHidden(schemaItem, s->System && !system);
        auto f = filters_.find(schemaItem);
        if (f == filters_.end())
            continue;
        const QList<QTreeWidgetItem*>& items = schemaTables_[schemaItem];
        QList<bool> shown(items.size(), false);
        for (const int m : f->Match(text))
            shown[m] = true;
        for (int t = 0; t < items.size(); ++t)
            SetHidden(items[t], !shown[t] || (tables_.value(items[t]).System && !system));
    }
}

void TFRObjects::ApplyFilter(const QList<QTreeWidgetItem*>& items) {
    const bool system = showSystem_->isChecked();
    const QString text = filter_->text();
    for (QTreeWidgetItem* item : items) {
        const TCatalogTable& t = tables_[item];
        SetHidden(item, (t.System && !system) ||
                            (!text.isEmpty() && !t.Name.contains(text, Qt::CaseInsensitive)));
    }
}

void TFRObjects::Activate(QTreeWidgetItem* item) {
    if (!item)
        return;
    const int node = item->data(0, kNodeRole).toInt();
    if (node == kTableNode)
        emit InsertText(catalog_->QualifiedName(tables_.value(item)));
    else if (node == kColumnNode)
        emit InsertText(catalog_->Quote(item->data(0, kNameRole).toString()));
}

void TFRObjects::ShowMenu(const QPoint& at) {
    QTreeWidgetItem* item = tree_->itemAt(at);
    if (!item)
        return;
    const int node = item->data(0, kNodeRole).toInt();
    if (node != kTableNode && node != kColumnNode)
        return;
    QMenu menu(this);
    const QString name = node == kTableNode ? catalog_->QualifiedName(tables_.value(item))
                                            : catalog_->Quote(item->data(0, kNameRole).toString());
    menu.addAction(QStringLiteral("Copy name"),
                   [name] { QApplication::clipboard()->setText(name); });
    if (node == kTableNode) {
        const TCatalogTable table = tables_.value(item);
        std::shared_ptr<TCatalog> catalog = catalog_;
        menu.addAction(QStringLiteral("Copy column list"), [this, table] {
            ReadLater(
                nullptr, [table](TCatalog& c) { return c.Detail(table); },
                [this](const TCatalogTableDetail& d) {
                    QStringList names;
                    for (const TCatalogColumn& c : d.Columns)
                        names << catalog_->Quote(c.Name);
                    QApplication::clipboard()->setText(names.join(QStringLiteral(", ")));
                });
        });
        menu.addAction(QStringLiteral("Select rows"), [this, name] {
            emit RunStatement(QStringLiteral("select * from ") + name);
        });
        menu.addAction(QStringLiteral("Definition"), [this, table] {
            ReadLater(
                nullptr, [table](TCatalog& c) { return c.Definition(table); },
                [table](const QString& text) {
                    ShowMemoView(table.Name,
                                 text.isEmpty()
                                     ? QStringLiteral("-- The engine keeps no text for this object")
                                     : text);
                });
        });
    }
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

} // namespace tessaly
