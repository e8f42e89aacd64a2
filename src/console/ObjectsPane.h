#pragma once

#include "catalog/CatalogObjects.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QTreeView;
class QCheckBox;
class QModelIndex;
class QTimer;

namespace tessaly {

class TCatalog;
class TObjectsModel;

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
    // The tree and its rows (for tests and the console's focus handling).
    QTreeView* Tree() const { return tree_; }
    TObjectsModel* Model() const { return model_; }
    QLineEdit* FilterBox() const { return filter_; }
    std::shared_ptr<TCatalog> Catalog() const { return catalog_; }

signals:
    // A name, quoted as the engine reads it, to be put in at the caret.
    void InsertText(const QString& text);
    // A statement to be put into the editor and run.
    void RunStatement(const QString& sql);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    void Expand(const QModelIndex& index);
    void ApplyFilter();
    void ShowMenu(const QPoint& at);
    void Activate(const QModelIndex& index);
    // Runs `read` on the connection's worker and hands its answer over to
    // `done` here, or its error to `failed`.
    template <typename Read, typename Done>
    void ReadLater(Read read, Done done, std::function<void(const QString&)> failed);
    void ShowSchemas(const QList<TCatalogSchema>& schemas);

    TDBConnection* connection_;
    std::shared_ptr<TCatalog> catalog_;
    QLineEdit* filter_;
    QCheckBox* showSystem_;
    QTreeView* tree_;
    TObjectsModel* model_;
    // Sizes the tree's one column once the changes of a turn are in.
    QTimer* fitColumn_;
    bool loaded_ = false;
    // Bumped by every refresh, so that answers to older reads are dropped.
    int generation_ = 0;
};

} // namespace tessaly
