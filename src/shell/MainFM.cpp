#include "shell/MainFM.h"

#include "console/TransactionControls.h"
#include "platform/data/ConnectionString.h"
#include "platform/data/DBConnection.h"
#include "platform/datalink/ConnectionWork.h"
#include "platform/data/TransactionWatch.h"
#include "platform/vcl/ActionUpdater.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/MainForm.h"
#include "platform/vcl/MessageDlg.h"
#include "platform/vcl/ModalResult.h"
#include "platform/vcl/PostedMessages.h"
#include "platform/vcl/SaveDialog.h"
#include "platform/vcl/WaitCursor.h"
#include "settings/DBSettings.h"
#include "settings/EditorSettings.h"
#include "settings/GridSettings.h"
#include "settings/RegirderDBFM.h"
#include "settings/Settings.h"
#include "shell/About.h"
#include "shell/FileVersion.h"
#include "shell/MainImages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tessaly {

namespace {

// Follows the alias wherever it is shown, so that nobody takes a read-only
// connection for one that writes or the other way round.
const QString kReadOnlyMark = QStringLiteral(" (read only)");

QAction* MakeAction(QObject* parent, const char* name, const QString& category,
                    const QString& caption, const QString& hint, const QVector<QIcon>& images,
                    int image) {
    auto* action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    action->setProperty("Category", category);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    if (image >= 0)
        action->setIcon(images.value(image));
    return action;
}

} // namespace

TDatabaseNodeDelegate::TDatabaseNodeDelegate(const QVector<QIcon>& images, QObject* parent)
    : QStyledItemDelegate(parent), images_(images) {}

TDBSettings* TDatabaseNodeDelegate::EntryOf(const QModelIndex& index) {
    return reinterpret_cast<TDBSettings*>(index.data(EntryRole).value<quintptr>());
}

void TDatabaseNodeDelegate::InitNodeOption(QStyleOptionViewItem* option,
                                           const QModelIndex& index) const {
    initStyleOption(option, index);
}

void TDatabaseNodeDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const TDBSettings* entry = EntryOf(index);
    if (!entry)
        return;
    const bool open = entry->Connection()->Connected();
    option->icon = images_.value(open ? imgDatabaseOpen : imgDatabaseClosed);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->font.setBold(open);
    if (AsksReadOnly(entry->Connection()->ConnectionString()))
        option->text += kReadOnlyMark;
    if (open && TTransactionWatch::Of(entry->Connection())->Open())
        option->text += QStringLiteral(" ") + kOpenMark.trimmed();
}

TFMMain::TConsoleFactory& TFMMain::ConsoleFactory() {
    static TConsoleFactory factory;
    return factory;
}

TFMMain::TImportRunner& TFMMain::ImportRunner() {
    static TImportRunner runner;
    return runner;
}

TFMMain::TPreferencesRunner& TFMMain::PreferencesRunner() {
    static TPreferencesRunner runner;
    return runner;
}

TFMMain::TSavePrompt& TFMMain::SavePrompt() {
    static TSavePrompt prompt = [](QWidget* parent, const QString& directory,
                                   const QString& fileName, const QString& filter,
                                   const QString& defaultExt) {
        TSaveDialogRequest request{directory, fileName, filter, 1, defaultExt};
        return ShowSaveDialog(parent, request) ? request.FileName : QString();
    };
    return prompt;
}

TFMMain::TFMMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FMMain"));
    SetApplicationMainForm(this);
    resize(870, 640);
    ImageList = MakeMainImages();
    ActionList = new TActionUpdater(this);

    mdiArea_ = new QMdiArea;
    mdiArea_->setObjectName(QStringLiteral("MDIClient"));
    mdiArea_->setBackground(QApplication::palette().brush(QPalette::Dark));

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mdiArea_, 1);
    setCentralWidget(central);

    // The tree and the tab bar first: the update rules look at them at once.
    CreateTree();
    CreateTabs();
    CreateActions();
    CreateMenu();
    CreateToolBars();
    CreateTreeMenu();
    layout->addWidget(PnlTabs);

    Guarded([this] { FormCreate(); });
}

TFMMain::~TFMMain() {
    FormDestroy();
    // No update rule may look at the tree while the children are torn down.
    delete ActionList;
    ActionList = nullptr;
}

void TFMMain::CreateActions() {
    const QString database = QStringLiteral("Database");
    const QString tools = QStringLiteral("Tools");
    const QString options = QStringLiteral("Options");
    const QString help = QStringLiteral("Help");
    acRegisterDatabase =
        MakeAction(this, "acRegisterDatabase", database, QStringLiteral("Register Database ..."),
                   QStringLiteral("Register Database ..."), ImageList, imgRegister);
    acUnregisterDatabase =
        MakeAction(this, "acUnregisterDatabase", database, QStringLiteral("Unregister Database"),
                   QStringLiteral("Unregister Database"), ImageList, imgUnregister);
    acEditDatabase = MakeAction(this, "acEditDatabase", database, QStringLiteral("Edit Database…"),
                                QStringLiteral("Edit Database…"), ImageList, imgDatabaseOpen);
    acConnect = MakeAction(this, "acConnect", database, QStringLiteral("Connect"),
                           QStringLiteral("Connect"), ImageList, imgConnect);
    acDiconnect = MakeAction(this, "acDiconnect", database, QStringLiteral("Diconnect"),
                             QStringLiteral("Diconnect"), ImageList, imgDisconnect);
    acSQLConsole = MakeAction(this, "acSQLConsole", tools, QStringLiteral("SQL Console"),
                              QStringLiteral("SQL Console ..."), ImageList, imgSQLConsole);
    acSQLConsole->setShortcut(QKeySequence(Qt::Key_F12));
    acSQLConsole->setShortcutContext(Qt::ApplicationShortcut);
    acCloseAll = MakeAction(this, "acCloseAll", tools, QStringLiteral("Close All"),
                            QStringLiteral("Close All"), ImageList, imgCloseAll);
    acPreferences = MakeAction(this, "acPreferences", options, QStringLiteral("Preferences ..."),
                               QStringLiteral("Preferences ..."), ImageList, -1);
    acExportSettings =
        MakeAction(this, "acExportSettings", options, QStringLiteral("Export Settings ..."),
                   QStringLiteral("Export Settings ..."), ImageList, -1);
    acAbout = MakeAction(this, "acAbout", help, QStringLiteral("About ..."),
                         QStringLiteral("About ..."), ImageList, imgAbout);

    const auto bind = [this](QAction* action, void (TFMMain::*handler)()) {
        connect(action, &QAction::triggered, this,
                GuardedSlot([this, handler] { (this->*handler)(); }));
    };
    bind(acRegisterDatabase, &TFMMain::acRegisterDatabaseExecute);
    bind(acUnregisterDatabase, &TFMMain::acUnregisterDatabaseExecute);
    bind(acEditDatabase, &TFMMain::acEditDatabaseExecute);
    bind(acConnect, &TFMMain::acConnectExecute);
    bind(acDiconnect, &TFMMain::acDiconnectExecute);
    bind(acSQLConsole, &TFMMain::acSQLConsoleExecute);
    bind(acCloseAll, &TFMMain::acCloseAllExecute);
    bind(acPreferences, &TFMMain::acPreferencesExecute);
    bind(acExportSettings, &TFMMain::acExportSettingsExecute);
    bind(acAbout, &TFMMain::acAboutExecute);

    ActionList->AddRule(acUnregisterDatabase, [this] { return acUnregisterDatabaseUpdate(); });
    ActionList->AddRule(acEditDatabase, [this] { return acEditDatabaseUpdate(); });
    ActionList->AddRule(acConnect, [this] { return acConnectUpdate(); });
    ActionList->AddRule(acDiconnect, [this] { return acDiconnectUpdate(); });
    ActionList->AddRule(acSQLConsole, [this] { return acSQLConsoleUpdate(); });
    ActionList->AddRule(acCloseAll, [this] { return acCloseAllUpdate(); });

    // Import: for the selected alias, connected or not (the dialog connects).
    acImport = MakeAction(this, "acImport", tools, QStringLiteral("Import ..."),
                          QStringLiteral("Import a CSV file into a table"), ImageList, -1);
    connect(acImport, &QAction::triggered, this, GuardedSlot([this] {
                if (TDBSettings* entry = SelectedEntry(); entry && ImportRunner())
                    ImportRunner()(this, entry);
            }));
    ActionList->AddRule(acImport, [this] { return SelectedEntry() && ImportRunner(); });
    addAction(acImport);
    for (QAction* action :
         {acRegisterDatabase, acUnregisterDatabase, acEditDatabase, acConnect, acDiconnect,
          acSQLConsole, acCloseAll, acPreferences, acExportSettings, acAbout})
        addAction(action);
}

void TFMMain::CreateMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    miDatabase = bar->addMenu(QStringLiteral("&Database"));
    miDatabase->setObjectName(QStringLiteral("miDatabase"));
    miDatabase->addAction(acRegisterDatabase);
    miDatabase->addAction(acUnregisterDatabase);
    miDatabase->addAction(acEditDatabase);
    miDatabase->addSeparator()->setObjectName(QStringLiteral("N1"));
    miDatabase->addAction(acConnect);
    miDatabase->addAction(acDiconnect);
    miTools = bar->addMenu(QStringLiteral("&Tools"));
    miTools->setObjectName(QStringLiteral("miTools"));
    miTools->addAction(acSQLConsole);
    miTools->addAction(acImport);
    miOptions = bar->addMenu(QStringLiteral("&Options"));
    miOptions->setObjectName(QStringLiteral("miOptions"));
    miOptions->addAction(acPreferences);
    miOptions->addAction(acExportSettings);
    Help1 = bar->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->addAction(acAbout);
}

void TFMMain::CreateToolBars() {
    const auto makeBar = [this](const char* name, int minimumWidth) {
        auto* bar = new QToolBar(QLatin1String(name), this);
        bar->setObjectName(QLatin1String(name));
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setMinimumWidth(minimumWidth);
        bar->setMinimumHeight(22);
        addToolBar(Qt::TopToolBarArea, bar);
        return bar;
    };
    TBDatabase = makeBar("TBDatabase", 100);
    TBDatabase->addAction(acRegisterDatabase);
    TBDatabase->addAction(acUnregisterDatabase);
    TBDatabase->addAction(acEditDatabase);
    TBDatabase->addSeparator();
    TBDatabase->addAction(acConnect);
    TBDatabase->addAction(acDiconnect);
    TBTools = makeBar("TBTools", 55);
    TBTools->addAction(acSQLConsole);
    TBTools->addSeparator();
    TBTools->addAction(acCloseAll);
    TBHelp = makeBar("TBHelp", 25);
    TBHelp->addAction(acAbout);
}

void TFMMain::CreateTreeMenu() {
    PMDatabases = new QMenu(this);
    PMDatabases->setObjectName(QStringLiteral("PMDatabases"));
    PMDatabases->addAction(acConnect);
    PMDatabases->addAction(acDiconnect);
    PMDatabases->addAction(acSQLConsole);
    PMDatabases->addSeparator();
    PMDatabases->addAction(acEditDatabase);
    PMDatabases->addAction(acUnregisterDatabase);
    TVDatabases->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TVDatabases, &QWidget::customContextMenuRequested, this,
            GuardedSlot([this](const QPoint& at) {
                // The menu is about the node under the pointer: it is
                // selected first, as a left click would.
                QTreeWidgetItem* node = TVDatabases->itemAt(at);
                if (!node)
                    return;
                TVDatabases->setCurrentItem(node);
                ActionList->UpdateNow();
                PMDatabases->popup(TVDatabases->viewport()->mapToGlobal(at));
            }));
}

void TFMMain::CreateTree() {
    TVDatabases = new QTreeWidget;
    TVDatabases->setObjectName(QStringLiteral("TVDatabases"));
    TVDatabases->setHeaderHidden(true);
    TVDatabases->setColumnCount(1);
    TVDatabases->setIndentation(19);
    TVDatabases->setRootIsDecorated(false);
    TVDatabases->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TVDatabases->setSelectionMode(QAbstractItemView::SingleSelection);
    TVDatabases->setSelectionBehavior(QAbstractItemView::SelectRows);
    TVDatabases->setAllColumnsShowFocus(true);
    TVDatabases->setIconSize(QSize(16, 16));
    TVDatabases->setExpandsOnDoubleClick(false);
    TVDatabases->setItemDelegate(new TDatabaseNodeDelegate(ImageList, TVDatabases));
    connect(TVDatabases, &QTreeWidget::itemDoubleClicked, this,
            GuardedSlot([this](QTreeWidgetItem*, int) { TVDatabasesDblClick(); }));

    CoolBarLeft = new QDockWidget(this);
    CoolBarLeft->setObjectName(QStringLiteral("CoolBarLeft"));
    CoolBarLeft->setFeatures(QDockWidget::NoDockWidgetFeatures);
    CoolBarLeft->setTitleBarWidget(new QWidget(CoolBarLeft));
    CoolBarLeft->setWidget(TVDatabases);
    CoolBarLeft->setMinimumWidth(182);
    TVDatabases->setMinimumHeight(178);
    addDockWidget(Qt::LeftDockWidgetArea, CoolBarLeft);
}

void TFMMain::CreateTabs() {
    PnlTabs = new QWidget;
    PnlTabs->setObjectName(QStringLiteral("PnlTabs"));
    auto* layout = new QVBoxLayout(PnlTabs);
    layout->setContentsMargins(0, 0, 0, 0);
    TCPages = new QTabBar(PnlTabs);
    TCPages->setObjectName(QStringLiteral("TCPages"));
    TCPages->setShape(QTabBar::RoundedSouth);
    TCPages->setCursor(Qt::PointingHandCursor);
    TCPages->setDrawBase(false);
    TCPages->setExpanding(false);
    layout->addWidget(TCPages);
    connect(TCPages, &QTabBar::currentChanged, this,
            GuardedSlot([this](int index) { TCPagesChange(index); }));
}

void TFMMain::FormCreate() {
    const QString version =
        ShortVersionText(GetFileVersionString(QCoreApplication::applicationFilePath()));
    SetApplicationTitle(QStringLiteral("Tessaly ") + version);
    setWindowTitle(ApplicationTitle());
    LoadSettings();
    FillDatabaseTree();
    RebuildTabs();
}

void TFMMain::LoadSettings() {
    // Each load goes on its own: a broken value in one key is reported, and
    // the others still load. What failed is not saved at the end, so what
    // the load did not reach stays in the store.
    settings_ = std::make_unique<TSettingsSession>();
    for (const QString& notice : settings_->Load())
        ShowErrorBox(notice);
    const QString question = settings_->KeyFileQuestion();
    if (!question.isEmpty() && ConfirmYesNo(this, question)) {
        const QString outcome = settings_->RenewKeyFile();
        if (!outcome.isEmpty())
            ShowErrorBox(outcome);
    }
}

void TFMMain::SaveSettings() {
    if (!settings_)
        return;
    const QString report = settings_->Save();
    if (settings_->Unsaved())
        OfferUnsavedChoices(report);
    else if (!report.isEmpty())
        ShowErrorBox(report);
    settings_.reset(); // lets an import run again
}

void TFMMain::OfferUnsavedChoices(QString report) {
    const QStringList choices = {QStringLiteral("&Retry"),
                                 QStringLiteral("Save as settings script…"),
                                 QStringLiteral("&Discard")};
    while (settings_->Unsaved()) {
        const int choice = AskChoice(
            this,
            report + QStringLiteral("\n\nRetry once the cause is gone (free some space, say), "
                                    "save the settings as a script to import later, or discard "
                                    "the changes."),
            choices);
        if (choice == 0) {
            report = settings_->Save();
            if (!settings_->Unsaved() && !report.isEmpty())
                ShowErrorBox(report);
        } else if (choice == 1) {
            const QString fileName =
                SavePrompt()(this, WritableSaveFolder(QDir::homePath()),
                             DefaultSettingsFileName(QDateTime::currentDateTime()),
                             QStringLiteral("Registry Files (*.reg)|*.reg|All Files (*.*)|*.*"),
                             QStringLiteral("reg"));
            if (fileName.isEmpty())
                continue;
            try {
                TScopedCursor wait(crHourGlass);
                settings_->SaveAsScript(fileName);
                return; // the user has them; the store keeps what it held
            } catch (const Exception& e) {
                report = QStringLiteral("The settings script was not written: ") + e.Message();
            }
        } else {
            return;
        }
    }
}

void TFMMain::SaveDatabaseList() {
    if (!settings_)
        return;
    const QString report = settings_->SaveDatabases();
    if (!report.isEmpty())
        ShowErrorBox(report);
}

void TFMMain::FormShow() {
    if (shownOnce_)
        return;
    shownOnce_ = true;
    QTimer::singleShot(0, this, [this] { showMaximized(); });
}

void TFMMain::FormClose() {
    ActionList->UpdateNow();
    if (acCloseAll->isEnabled())
        acCloseAllExecute();
}

void TFMMain::FormDestroy() {
    SaveSettings();
}

bool TFMMain::event(QEvent* e) {
    const int type = static_cast<int>(e->type());
    if (type == UM_CHILD_SHOWN || type == UM_CHILD_DESTROYED) {
        Guarded([this] { RebuildTabs(); });
        return true;
    }
    return QMainWindow::event(e);
}

void TFMMain::closeEvent(QCloseEvent* e) {
    bool canClose = true;
    Guarded([&] {
        FormClose();
        // A console the user kept open (Cancel for its open transaction, or
        // for unsaved changes to its file) keeps the program running.
        for (QMdiSubWindow* sub : MDIClient()->subWindowList())
            if (sub->isVisible())
                canClose = false;
        for (int i = 0; canClose && i < AppDBList->Count(); ++i)
            canClose = EndOpenTransaction(this, AppDBList->Items(i)->Connection(),
                                          AppDBList->Items(i)->Alias());
    });
    if (!canClose) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void TFMMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    Guarded([this] { FormShow(); });
}

void TFMMain::FillDatabaseTree() {
    TVDatabases->clear();
    for (int i = 0; i < AppDBList->Count(); ++i) {
        TDBSettings* entry = AppDBList->Items(i);
        auto* node = new QTreeWidgetItem(TVDatabases, QStringList(entry->Alias()));
        node->setData(0, TDatabaseNodeDelegate::EntryRole,
                      QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        connect(TTransactionWatch::Of(entry->Connection()), &TTransactionWatch::Changed,
                TVDatabases->viewport(), qOverload<>(&QWidget::update), Qt::UniqueConnection);
    }
    TVDatabases->clearSelection();
    TVDatabases->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
}

TDBSettings* TFMMain::SelectedEntry() const {
    const QList<QTreeWidgetItem*> selected = TVDatabases->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return TDatabaseNodeDelegate::EntryOf(TVDatabases->indexFromItem(selected.constFirst()));
}

void TFMMain::RebuildTabs() {
    rebuildingTabs_ = true;
    const QSignalBlocker block(TCPages);
    while (TCPages->count() > 0)
        TCPages->removeTab(0);
    int active = -1;
    for (QMdiSubWindow* child : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        const int index = TCPages->addTab(child->windowTitle());
        // A console's caption changes with its transaction; so does its tab.
        connect(child, &QWidget::windowTitleChanged, this, &TFMMain::RebuildTabs,
                Qt::UniqueConnection);
        TCPages->setTabData(index, QVariant::fromValue(static_cast<QObject*>(child)));
        if (child == mdiArea_->activeSubWindow())
            active = index;
    }
    // The tab of the console in front shows as the selected one.
    if (active >= 0)
        TCPages->setCurrentIndex(active);
    PnlTabs->setVisible(TCPages->count() > 0);
    rebuildingTabs_ = false;
}

void TFMMain::TVDatabasesDblClick() {
    ActionList->UpdateNow();
    if (acConnect->isEnabled())
        acConnectExecute();
}

void TFMMain::TCPagesChange(int index) {
    if (rebuildingTabs_ || index < 0)
        return;
    auto* child = qobject_cast<QMdiSubWindow*>(TCPages->tabData(index).value<QObject*>());
    if (child) {
        child->showNormal();
        mdiArea_->setActiveSubWindow(child);
        child->raise();
    }
}

bool TFMMain::acUnregisterDatabaseUpdate() const {
    const TDBSettings* entry = SelectedEntry();
    return entry && !entry->Connection()->Connected();
}

bool TFMMain::acConnectUpdate() const {
    const TDBSettings* entry = SelectedEntry();
    return entry && !entry->Connection()->Connected();
}

bool TFMMain::acDiconnectUpdate() const {
    const TDBSettings* entry = SelectedEntry();
    return entry && entry->Connection()->Connected();
}

bool TFMMain::acSQLConsoleUpdate() const {
    const TDBSettings* entry = SelectedEntry();
    return entry && entry->Connection()->Connected();
}

bool TFMMain::acCloseAllUpdate() const {
    return !mdiArea_->subWindowList().isEmpty();
}

void TFMMain::acRegisterDatabaseExecute() {
    std::unique_ptr<TFMRegirderDB> dialog(CreateForm<TFMRegirderDB>(this));
    dialog->setWindowTitle(acRegisterDatabase->text());
    // Refused on OK while the dialog is still open, so the connection string
    // just built with Configure (password included) is not typed again.
    dialog->SetOnFormCheck([dialog = dialog.get()](TMVForm*, bool closing, int, bool& allowed) {
        if (!closing || dialog->ModalResult() != mrOk)
            return;
        const QString problem = RegistrationProblem(dialog->Alias());
        if (problem.isEmpty())
            return;
        ShowErrorMessage(dialog, problem);
        allowed = false;
        dialog->EDBAlias->setFocus();
        dialog->EDBAlias->selectAll();
    });
    if (dialog->exec() != mrOk)
        return;
    TDBSettings* entry = TDBSettings::Create();
    entry->SetAlias(dialog->Alias());
    entry->SetConnectionString(dialog->ConnectionString());
    AppDBList->Add(entry);
    FillDatabaseTree();
    SaveDatabaseList();
}

QString TFMMain::RegistrationProblem(const QString& alias, const TDBSettings* editing) {
    const int found = AppDBList->IndexOfAlias(alias);
    if (found >= 0 && AppDBList->Items(found) != editing)
        return QStringLiteral("Duplicate alias name!");
    // An alias names the entry's subkey in the store; one that cannot would
    // not come back intact after a restart.
    return AliasProblem(alias);
}

void TFMMain::acUnregisterDatabaseExecute() {
    const TDBSettings* entry = SelectedEntry();
    if (!entry)
        return;
    const QString alias = entry->Alias();
    if (!ConfirmYesNo(this, QStringLiteral("Do you realy want to delete \"%1\"?").arg(alias)))
        return;
    const int index = AppDBList->IndexOfAlias(alias);
    if (index >= 0) {
        AppDBList->Delete(index);
        FillDatabaseTree();
        SaveDatabaseList();
    }
}

bool TFMMain::acEditDatabaseUpdate() const {
    return SelectedEntry() != nullptr;
}

void TFMMain::acEditDatabaseExecute() {
    TDBSettings* entry = SelectedEntry();
    if (!entry)
        return;
    std::unique_ptr<TFMRegirderDB> dialog(CreateForm<TFMRegirderDB>(this));
    dialog->setWindowTitle(acEditDatabase->text());
    dialog->Prefill(entry->Alias(), entry->ConnectionString());
    if (entry->Connection()->Connected())
        dialog->SetNotice(QStringLiteral("\"%1\" is connected: the changes apply at the next "
                                         "connect.")
                              .arg(entry->Alias()));
    dialog->SetOnFormCheck(
        [dialog = dialog.get(), entry](TMVForm*, bool closing, int, bool& allowed) {
            if (!closing || dialog->ModalResult() != mrOk)
                return;
            const QString problem = RegistrationProblem(dialog->Alias(), entry);
            if (problem.isEmpty())
                return;
            ShowErrorMessage(dialog, problem);
            allowed = false;
            dialog->EDBAlias->setFocus();
            dialog->EDBAlias->selectAll();
        });
    if (dialog->exec() != mrOk)
        return;
    if (dialog->Alias() == entry->Alias() &&
        dialog->ConnectionString() == entry->ConnectionString())
        return;
    entry->SetAlias(dialog->Alias());
    if (dialog->ConnectionString() != entry->ConnectionString())
        entry->EditConnectionString(dialog->ConnectionString());
    FillDatabaseTree();
    SaveDatabaseList();
}

void TFMMain::acConnectExecute() {
    TDBSettings* entry = SelectedEntry();
    if (!entry)
        return;
    TScopedCursor wait(crHourGlass);
    // On the connection's worker: a server that does not answer leaves the
    // window working, and "Cancel" gives up the attempt.
    TDBConnection* connection = entry->Connection();
    RunOnConnectionWorker(
        this, connection, QStringLiteral("Connecting to %1 ...").arg(entry->Alias()),
        [entry] { entry->Open(); }, [connection] { connection->Close(); });
    TVDatabases->viewport()->update();
}

void TFMMain::acDiconnectExecute() {
    TDBSettings* entry = SelectedEntry();
    if (!entry)
        return;
    TDBConnection* connection = entry->Connection();
    if (!EndOpenTransaction(this, connection, entry->Alias()))
        return;
    TScopedCursor wait(crHourGlass);
    // Statements still running on it are cancelled first; the close takes
    // its turn on the worker after them.
    connection->CancelAll();
    RunOnConnectionWorker(this, connection,
                          QStringLiteral("Disconnecting %1 ...").arg(entry->Alias()),
                          [connection] { connection->Close(); });
    TVDatabases->viewport()->update();
}

void TFMMain::acSQLConsoleExecute() {
    TDBSettings* entry = SelectedEntry();
    if (!entry)
        return;
    if (!ConsoleFactory())
        throw Exception(QStringLiteral("SQL consoles are not available in this build"));
    QString caption =
        acSQLConsole->text() + QStringLiteral(" - [") + entry->Alias() + QStringLiteral("]");
    if (AsksReadOnly(entry->Connection()->ConnectionString()))
        caption += kReadOnlyMark;
    ConsoleFactory()(this, entry->Connection(), caption);
}

void TFMMain::acCloseAllExecute() {
    const QList<QMdiSubWindow*> children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (const QPointer<QMdiSubWindow> child : children) {
        if (child)
            child->close();
    }
}

void TFMMain::acPreferencesExecute() {
    if (!PreferencesRunner())
        throw Exception(QStringLiteral("The preferences dialog is not available in this build"));
    PreferencesRunner()(this, acPreferences->text());
}

void TFMMain::acExportSettingsExecute() {
    const QString fileName = SavePrompt()(
        this, WritableSaveFolder(QCoreApplication::applicationDirPath()),
        DefaultSettingsFileName(QDateTime::currentDateTime()),
        QStringLiteral("Registry Files (*.reg)|*.reg|All Files (*.*)|*.*"), QStringLiteral("reg"));
    if (fileName.isEmpty())
        return;
    TScopedCursor wait(crHourGlass);
    ExportSettingsToFile(fileName);
}

void TFMMain::acAboutExecute() {
    ShowAbout(this);
}

} // namespace tessaly
