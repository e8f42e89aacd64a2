#include "console/ObjectsPane.h"

#include "catalog/Catalog.h"
#include "console/MemoViewFM.h"
#include "console/ObjectsModel.h"
#include "platform/data/DBConnection.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/Exception.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

TFRObjects::TFRObjects(TDBConnection* connection, QWidget* parent)
    : QWidget(parent), connection_(connection), catalog_(std::make_shared<TCatalog>(*connection)) {
    setObjectName(QStringLiteral("FRObjects"));
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("EFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    showSystem_ = new QCheckBox(QStringLiteral("System objects"));
    showSystem_->setObjectName(QStringLiteral("CBSystem"));
    model_ = new TObjectsModel(this);
    tree_ = new QTreeView;
    tree_->setObjectName(QStringLiteral("TVObjects"));
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows of one height let the view place 200,000 of them without asking
    // each for its size.
    tree_->setUniformRowHeights(true);
    tree_->setModel(model_);
    // A column's type, default and key make a long line in a narrow pane:
    // the tree scrolls sideways instead of cutting it off, and is never
    // narrower than the pane, so that a chosen row is marked across it. The
    // width comes from the rows on screen, never from all of them, and is
    // taken again as the tree scrolls.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setResizeContentsPrecision(0);
    tree_->viewport()->installEventFilter(this);
    fitColumn_ = new QTimer(this);
    fitColumn_->setSingleShot(true);
    fitColumn_->setInterval(0);
    connect(fitColumn_, &QTimer::timeout, this, [this] {
        const QAbstractItemView* view = tree_; // where the hint is public
        tree_->header()->resizeSection(
            0, std::max(tree_->viewport()->width(), view->sizeHintForColumn(0)));
    });
    const auto fit = [this] { fitColumn_->start(); };
    connect(model_, &QAbstractItemModel::rowsInserted, this, fit);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, fit);
    connect(model_, &QAbstractItemModel::layoutChanged, this, fit);
    connect(model_, &QAbstractItemModel::modelReset, this, fit);
    connect(tree_, &QTreeView::expanded, this, fit);
    connect(tree_, &QTreeView::collapsed, this, fit);
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, fit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(filter_);
    layout->addWidget(showSystem_);
    layout->addWidget(tree_, 1);

    connect(filter_, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(showSystem_, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) { Expand(i); });
    connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& i) { Activate(i); });
    connect(tree_, &QTreeView::customContextMenuRequested, this,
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

bool TFRObjects::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_->viewport() && event->type() == QEvent::Resize)
        fitColumn_->start();
    return QWidget::eventFilter(watched, event);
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
void TFRObjects::ReadLater(Read read, Done done, std::function<void(const QString&)> failed) {
    QPointer<TFRObjects> self(this);
    const int generation = generation_;
    std::shared_ptr<TCatalog> catalog = catalog_;
    connection_->Post([self, generation, catalog, read, done, failed] {
        using TValue = decltype(read(*catalog));
        // The answer crosses to the window by move: a level of 200,000
        // tables is handed over, never copied or rebuilt there.
        auto value = std::make_shared<std::optional<TValue>>();
        auto error = std::make_shared<QString>();
        try {
            value->emplace(read(*catalog));
        } catch (const std::exception& e) {
            *error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, value, error, done, failed] {
                if (!self || self->generation_ != generation)
                    return;
                if (value->has_value())
                    done(std::move(**value));
                else
                    failed(*error);
            },
            Qt::QueuedConnection);
    });
}

void TFRObjects::Load() {
    loaded_ = true;
    ++generation_;
    model_->ShowMessage(QStringLiteral("Reading ..."));
    ReadLater([](TCatalog& c) { return c.Schemas(); },
              [this](QList<TCatalogSchema> s) { ShowSchemas(s); },
              [this](const QString& error) { model_->ShowMessage(error); });
}

void TFRObjects::ShowSchemas(const QList<TCatalogSchema>& schemas) {
    model_->SetSchemas(schemas);
    // Open what a user looks at first: the one schema shown, else the
    // engine's default one.
    const int shown = model_->rowCount();
    for (int i = 0; i < shown; ++i) {
        const QModelIndex index = model_->index(i, 0);
        const std::optional<TCatalogSchema> schema = model_->SchemaAt(index);
        if (shown == 1 || (schema && (schema->Default || schema->Name == QLatin1String("main") ||
                                      schema->Name == QLatin1String("public"))))
            tree_->expand(index);
    }
}

void TFRObjects::Expand(const QModelIndex& index) {
    if (const auto schema = model_->SchemaAt(index)) {
        if (!model_->StartRead(index))
            return;
        ReadLater(
            [schema = *schema](TCatalog& c) { return TObjectsTableLevel::Make(c.Tables(schema)); },
            [this, schema = *schema](TObjectsTableLevel level) {
                model_->SetTables(schema, std::move(level));
            },
            [this, schema = *schema](const QString& error) { model_->SetFailed(schema, error); });
    } else if (const auto table = model_->TableAt(index)) {
        if (!model_->StartRead(index))
            return;
        ReadLater(
            [table = *table](TCatalog& c) { return c.Detail(table); },
            [this, table = *table](const TCatalogTableDetail& d) { model_->SetDetail(table, d); },
            [this, table = *table](const QString& error) { model_->SetFailed(table, error); });
    }
}

void TFRObjects::ApplyFilter() {
    model_->SetFilter(filter_->text(), showSystem_->isChecked());
}

void TFRObjects::Activate(const QModelIndex& index) {
    const int node = model_->data(index, TObjectsModel::NodeKindRole).toInt();
    if (const auto table = model_->TableAt(index))
        emit InsertText(catalog_->QualifiedName(*table));
    else if (node == TObjectsModel::ColumnNode)
        emit InsertText(catalog_->Quote(model_->data(index, TObjectsModel::NameRole).toString()));
}

void TFRObjects::ShowMenu(const QPoint& at) {
    const QModelIndex index = tree_->indexAt(at);
    const int node = model_->data(index, TObjectsModel::NodeKindRole).toInt();
    if (node != TObjectsModel::TableNode && node != TObjectsModel::ColumnNode)
        return;
    const std::optional<TCatalogTable> table = model_->TableAt(index);
    QMenu menu(this);
    const QString name =
        table ? catalog_->QualifiedName(*table)
              : catalog_->Quote(model_->data(index, TObjectsModel::NameRole).toString());
    menu.addAction(QStringLiteral("Copy name"),
                   [name] { QApplication::clipboard()->setText(name); });
    const auto showError = [](const QString& error) {
        ShowMemoView(QStringLiteral("Error"), error);
    };
    if (table) {
        menu.addAction(QStringLiteral("Copy column list"), [this, table = *table, showError] {
            ReadLater([table](TCatalog& c) { return c.Detail(table); },
                      [this](const TCatalogTableDetail& d) {
                          QStringList names;
                          for (const TCatalogColumn& c : d.Columns)
                              names << catalog_->Quote(c.Name);
                          QApplication::clipboard()->setText(names.join(QStringLiteral(", ")));
                      },
                      showError);
        });
        menu.addAction(QStringLiteral("Select rows"), [this, name] {
            emit RunStatement(QStringLiteral("select * from ") + name);
        });
        menu.addAction(QStringLiteral("Definition"), [this, table = *table, showError] {
            ReadLater([table](TCatalog& c) { return c.Definition(table); },
                      [table](const QString& text) {
                          ShowMemoView(
                              table.Name,
                              text.isEmpty()
                                  ? QStringLiteral("-- The engine keeps no text for this object")
                                  : text);
                      },
                      showError);
        });
    }
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

} // namespace tessaly
