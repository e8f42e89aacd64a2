#pragma once

#include "catalog/CatalogObjects.h"

#include "catalog/CatalogNameFilter.h"

#include <QHash>
#include <QWidget>

#include <memory>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QCheckBox;

namespace tessaly {

class TCatalog;

inline const QString ObjectsPaneKeyPath =
    QStringLiteral("\\Software\\Morvane Soft\\Tessaly\\ObjectsPane");
class TDBConnection;

// The console's view of what its database holds: schemas, tables and views,
// their columns, indexes and foreign keys, each level read when it is opened.
// The reads are jobs on the connection's worker, behind a statement that
// runs there; the pane says it is reading meanwhile and the window goes on.
class TFRObjects : public QWidget {
    Q_OBJECT

public:
    TFRObjects(TDBConnection* connection, QWidget* parent = nullptr);
    ~TFRObjects() override;

    // The pane's width as the user left it (the key ObjectsPaneKeyPath, value
    // "Width"); `fallback` when none is kept or the kept one is unusable.
    static int SavedWidth(int fallback);
    static void SaveWidth(int width);

    // Forgets what was read and reads the schemas again (F5).
    void Refresh();
    // The tree (for tests and the console's focus handling).
    QTreeWidget* Tree() const { return tree_; }
    QLineEdit* FilterBox() const { return filter_; }
    std::shared_ptr<TCatalog> Catalog() const { return catalog_; }

signals:
    // A name, quoted as the engine reads it, to be put in at the caret.
    void InsertText(const QString& text);
    // A statement to be put into the editor and run.
    void RunStatement(const QString& sql);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Load();
    void Expand(QTreeWidgetItem* item);
    void ApplyFilter();
    // The filter on table nodes just added.
    void ApplyFilter(const QList<QTreeWidgetItem*>& items);
    void AddInTurns(QTreeWidgetItem* schemaItem, QList<QTreeWidgetItem*> items, qsizetype from);
    void ShowMenu(const QPoint& at);
    void Activate(QTreeWidgetItem* item);
    // Runs `read` on the connection's worker and `done` here with its answer,
    // or shows the error in the node.
    template <typename Read, typename Done>
    void ReadLater(QTreeWidgetItem* item, Read read, Done done);
    void FillSchemas(const QList<TCatalogSchema>& schemas);
    void FillTables(QTreeWidgetItem* schemaItem, const QList<TCatalogTable>& tables);
    void FillDetail(QTreeWidgetItem* tableItem, const TCatalogTableDetail& detail);

    TDBConnection* connection_;
    std::shared_ptr<TCatalog> catalog_;
    QLineEdit* filter_;
    QCheckBox* showSystem_;
    QTreeWidget* tree_;
    QHash<QTreeWidgetItem*, TCatalogSchema> schemas_;
    QHash<QTreeWidgetItem*, TCatalogTable> tables_;
    // Of each schema node, its tables' names for the filter box.
    QHash<QTreeWidgetItem*, TCatalogNameFilter> filters_;
    // Of each schema node, its table nodes in the filter's order.
    QHash<QTreeWidgetItem*, QList<QTreeWidgetItem*>> schemaTables_;
    bool loaded_ = false;
    // Bumped by every refresh, so that answers to older reads are dropped.
    int generation_ = 0;
};

} // namespace tessaly
