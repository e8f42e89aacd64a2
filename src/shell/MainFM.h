#pragma once

#include "settings/SettingsSession.h"

#include <QIcon>
#include <QMainWindow>
#include <QStyledItemDelegate>
#include <QVector>

#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QMdiArea;
class QMenu;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaly {

class TActionUpdater;
class TDBConnection;
class TDBSettings;
class TMVForm;

// Paints a database node from the state of its connection every time the
// tree is drawn: in colour and bold when open, grey and regular when closed.
class TDatabaseNodeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int EntryRole = Qt::UserRole + 1;

    TDatabaseNodeDelegate(const QVector<QIcon>& images, QObject* parent);
    static TDBSettings* EntryOf(const QModelIndex& index);
    // What painting the node would use now.
    void InitNodeOption(QStyleOptionViewItem* option, const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QVector<QIcon> images_;
};

// The main window: the tree of registered databases, the actions on them, and
// the tab bar of open console windows (MDI children). It loads the settings
// when created and saves them when destroyed; nothing else writes them.
class TFMMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFMMain(QWidget* parent = nullptr);
    ~TFMMain() override;

    // Opens a console window on a connection: (owner, connection, caption).
    // The console module installs it; the window must post UM_CHILD_SHOWN
    // when shown and UM_CHILD_DESTROYED when destroyed.
    using TConsoleFactory =
        std::function<QWidget*(TFMMain* owner, TDBConnection* connection, const QString& caption)>;
    static TConsoleFactory& ConsoleFactory();
    // Runs the preferences dialog with the given caption; the preferences
    // module installs it.
    using TPreferencesRunner = std::function<void(TFMMain* owner, const QString& caption)>;
    static TPreferencesRunner& PreferencesRunner();

    QMdiArea* MDIClient() const { return mdiArea_; }
    // The entry of the selected tree node, or nullptr.
    TDBSettings* SelectedEntry() const;

    QMenu* miDatabase = nullptr;
    QMenu* miTools = nullptr;
    QMenu* miOptions = nullptr;
    QMenu* Help1 = nullptr;
    QToolBar* TBDatabase = nullptr;
    QToolBar* TBTools = nullptr;
    QToolBar* TBHelp = nullptr;
    QDockWidget* CoolBarLeft = nullptr;
    QTreeWidget* TVDatabases = nullptr;
    QWidget* PnlTabs = nullptr;
    QTabBar* TCPages = nullptr;
    QMenu* PMDatabases = nullptr; // the tree's context menu
    TActionUpdater* ActionList = nullptr;
    QVector<QIcon> ImageList;

    QAction* acRegisterDatabase = nullptr;
    QAction* acUnregisterDatabase = nullptr;
    QAction* acEditDatabase = nullptr;
    QAction* acConnect = nullptr;
    QAction* acDiconnect = nullptr;
    QAction* acSQLConsole = nullptr;
    QAction* acCloseAll = nullptr;
    QAction* acPreferences = nullptr;
    QAction* acExportSettings = nullptr;
    QAction* acAbout = nullptr;

    void FillDatabaseTree();
    void RebuildTabs();

    // Which loads failed at creation: what failed is not saved at the end,
    // so the entries and values the load did not reach are not lost.
    bool DBListLoadFailed() const { return settings_->DBListLoadFailed(); }
    bool GridSettingsLoadFailed() const { return settings_->GridSettingsLoadFailed(); }
    bool EditorSettingsLoadFailed() const { return settings_->EditorSettingsLoadFailed(); }

    // The save dialog of Export Settings; tests answer it themselves.
    using TSavePrompt =
        std::function<QString(QWidget* parent, const QString& directory, const QString& fileName,
                              const QString& filter, const QString& defaultExt)>;
    static TSavePrompt& SavePrompt();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CreateActions();
    void CreateMenu();
    void CreateToolBars();
    void CreateTree();
    void CreateTreeMenu();
    void CreateTabs();

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void LoadSettings();
    void SaveSettings();

    void acRegisterDatabaseExecute();
    // Why an alias cannot be registered (already taken, or not storable as a
    // subkey name); empty when it can.
    static QString RegistrationProblem(const QString& alias, const TDBSettings* editing = nullptr);
    void acEditDatabaseExecute();
    bool acEditDatabaseUpdate() const;
    // Writes the database list after a change, and tells when it could not.
    void SaveDatabaseList();
    // After a failed save at exit: Retry, "Save as settings script..." or
    // Discard, until the settings are saved or the user lets them go.
    void OfferUnsavedChoices(QString report);
    void acUnregisterDatabaseExecute();
    void acConnectExecute();
    void acDiconnectExecute();
    void acSQLConsoleExecute();
    void acCloseAllExecute();
    void acPreferencesExecute();
    void acExportSettingsExecute();
    void acAboutExecute();
    bool acUnregisterDatabaseUpdate() const;
    bool acConnectUpdate() const;
    bool acDiconnectUpdate() const;
    bool acSQLConsoleUpdate() const;
    bool acCloseAllUpdate() const;
    void TVDatabasesDblClick();
    void TCPagesChange(int index);

    QMdiArea* mdiArea_ = nullptr;
    bool rebuildingTabs_ = false;
    bool shownOnce_ = false;
    std::unique_ptr<TSettingsSession> settings_;
};

} // namespace tessaly
