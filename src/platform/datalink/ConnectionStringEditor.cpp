#include "platform/datalink/ConnectionStringEditor.h"
#include "platform/datalink/ConnectionWork.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/DBConnection.h"
#include "platform/data/OdbcCatalog.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/MessageDlg.h"
#include "platform/vcl/WaitCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// The key of a row on the "All" page, as the model knows it (empty for a row
// being added); the cell's text is what the user typed.
constexpr int KeyRole = Qt::UserRole;

QString ChooseDatabaseFile(QWidget* parent, const QString& current, bool create) {
    const QString title = QStringLiteral("Database file");
    const QString filter =
        QStringLiteral("SQLite databases (*.db *.sqlite *.sqlite3 *.db3);;All files (*)");
    if (create)
        return QFileDialog::getSaveFileName(parent, title, current, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    return QFileDialog::getOpenFileName(parent, title, current, filter);
}

QString ProviderDescription(const QString& provider) {
    if (provider == u"SQLite")
        return QStringLiteral("A database in one file on this computer");
    if (provider == u"PostgreSQL")
        return QStringLiteral("A PostgreSQL server");
    if (provider == u"ODBC")
        return QStringLiteral("Any database with an ODBC driver on this computer");
    return {};
}

void SetTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

bool TPasswordMaskDelegate::IsPasswordRow(const QModelIndex& index) {
    const QModelIndex key = index.sibling(index.row(), 0);
    return IsPasswordKeyword(key.data(KeyRole).toString()) ||
           IsPasswordKeyword(key.data(Qt::DisplayRole).toString());
}

void TPasswordMaskDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != 1 || option->text.isEmpty() || !IsPasswordRow(index))
        return;
    const QWidget* widget = option->widget;
    const int mask =
        widget ? widget->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, option, widget)
               : int(u'*');
    // Always eight: the mask does not tell how long the password is.
    option->text = QString(8, QChar(char16_t(mask)));
}

QWidget* TPasswordMaskDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor);
        line && index.column() == 1 && IsPasswordRow(index))
        line->setEchoMode(QLineEdit::Password);
    return editor;
}

TConnectionStringEditor::TConnectionStringEditor(QWidget* owner)
    : QDialog(owner), fileChooser_(&ChooseDatabaseFile) {
    setObjectName(QStringLiteral("ConnectionStringEditor"));
    setWindowTitle(QStringLiteral("Connection String"));
    resize(480, 400);

    auto* layout = new QVBoxLayout(this);
    LNote = new QLabel(this);
    LNote->setObjectName(QStringLiteral("LNote"));
    LNote->setWordWrap(true);
    LNote->setTextFormat(Qt::PlainText);
    LNote->setVisible(false);
    layout->addWidget(LNote);

    PCMain = new QTabWidget(this);
    PCMain->setObjectName(QStringLiteral("PCMain"));
    PCMain->addTab(CreateProviderPage(), QStringLiteral("Provider"));
    PCMain->addTab(CreateConnectionPage(), QStringLiteral("Connection"));
    PCMain->addTab(CreateAllPage(), QStringLiteral("All"));
    layout->addWidget(PCMain, 1);

    auto* buttons = new QHBoxLayout;
    BtnTest = new QPushButton(QStringLiteral("Test Connection"), this);
    BtnTest->setObjectName(QStringLiteral("BtnTest"));
    BtnTest->setAutoDefault(false);
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    buttons->addWidget(BtnTest);
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    connect(PCMain, &QTabWidget::currentChanged, this,
            GuardedSlot([this](int index) { PCMainChange(index); }));
    connect(BtnTest, &QPushButton::clicked, this, GuardedSlot([this](bool) { BtnTestClick(); }));
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    RefreshAll();
}

TConnectionStringEditor::~TConnectionStringEditor() = default;

QWidget* TConnectionStringEditor::CreateProviderPage() {
    TSProvider = new QWidget;
    TSProvider->setObjectName(QStringLiteral("TSProvider"));
    auto* layout = new QVBoxLayout(TSProvider);
    layout->addWidget(new QLabel(QStringLiteral("Select the provider to connect with:")));
    LBProvider = new QListWidget;
    LBProvider->setObjectName(QStringLiteral("LBProvider"));
    for (const QString& provider : KnownProviders()) {
        auto* item = new QListWidgetItem(provider, LBProvider);
        item->setData(Qt::UserRole, provider);
        item->setToolTip(ProviderDescription(provider));
    }
    layout->addWidget(LBProvider, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    BtnNext = new QPushButton(QStringLiteral("Next >>"));
    BtnNext->setObjectName(QStringLiteral("BtnNext"));
    BtnNext->setAutoDefault(false);
    row->addWidget(BtnNext);
    layout->addLayout(row);

    connect(LBProvider, &QListWidget::currentItemChanged, this,
            GuardedSlot([this](QListWidgetItem*, QListWidgetItem*) { LBProviderClick(); }));
    connect(LBProvider, &QListWidget::itemActivated, this,
            GuardedSlot([this](QListWidgetItem*) { BtnNextClick(); }));
    connect(BtnNext, &QPushButton::clicked, this, GuardedSlot([this](bool) { BtnNextClick(); }));
    return TSProvider;
}

QWidget* TConnectionStringEditor::CreateConnectionPage() {
    TSConnection = new QWidget;
    TSConnection->setObjectName(QStringLiteral("TSConnection"));
    auto* layout = new QVBoxLayout(TSConnection);
    SWConnection = new QStackedWidget;
    SWConnection->setObjectName(QStringLiteral("SWConnection"));
    layout->addWidget(SWConnection);

    PNoProvider = new QWidget;
    auto* none = new QVBoxLayout(PNoProvider);
    none->addWidget(new QLabel(QStringLiteral("Choose a provider on the Provider page first.")));
    none->addStretch(1);
    SWConnection->addWidget(PNoProvider);

    // SQLite
    PSQLite = new QWidget;
    PSQLite->setObjectName(QStringLiteral("PSQLite"));
    auto* sqlite = new QVBoxLayout(PSQLite);
    auto* fileLabel = new QLabel(QStringLiteral("&Database file:"));
    sqlite->addWidget(fileLabel);
    auto* fileRow = new QHBoxLayout;
    EFileName = new QLineEdit;
    EFileName->setObjectName(QStringLiteral("EFileName"));
    fileLabel->setBuddy(EFileName);
    BtnBrowse = new QPushButton(QStringLiteral("..."));
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    BtnBrowse->setAutoDefault(false);
    BtnBrowse->setToolTip(QStringLiteral("Browse for the database file"));
    fileRow->addWidget(EFileName, 1);
    fileRow->addWidget(BtnBrowse);
    sqlite->addLayout(fileRow);
    ChBCreate = new QCheckBox(QStringLiteral("&Create the file if it does not exist"));
    ChBCreate->setObjectName(QStringLiteral("ChBCreate"));
    sqlite->addWidget(ChBCreate);
    sqlite->addStretch(1);
    SWConnection->addWidget(PSQLite);

    connect(EFileName, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetFileName(text); }));
    connect(BtnBrowse, &QPushButton::clicked, this,
            GuardedSlot([this](bool) { BtnBrowseClick(); }));
    connect(ChBCreate, &QCheckBox::clicked, this,
            GuardedSlot([this](bool checked) { model_.SetCreateIfMissing(checked); }));

    // PostgreSQL
    PPostgreSQL = new QWidget;
    PPostgreSQL->setObjectName(QStringLiteral("PPostgreSQL"));
    auto* pg = new QFormLayout(PPostgreSQL);
    auto makeEdit = [](const char* name, const QString& placeholder = {}) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    // An empty host means libpq's local socket, which logs in by peer
    // authentication, not a TCP connection to localhost: say so.
    EHost = makeEdit("EHost", QStringLiteral("empty: the local socket"));
    EHost->setToolTip(QStringLiteral("Leave empty to connect through the server's local socket; "
                                     "give a name or address (such as localhost) for TCP/IP."));
    EPort = makeEdit("EPort", QStringLiteral("5432"));
    EPort->setValidator(new QIntValidator(1, 65535, EPort));
    EDatabase = makeEdit("EDatabase");
    EUser = makeEdit("EUser");
    EPassword = makeEdit("EPassword");
    EPassword->setEchoMode(QLineEdit::Password);
    pg->addRow(QStringLiteral("&Host:"), EHost);
    pg->addRow(QStringLiteral("P&ort:"), EPort);
    pg->addRow(QStringLiteral("D&atabase:"), EDatabase);
    pg->addRow(QStringLiteral("&User name:"), EUser);
    pg->addRow(QStringLiteral("&Password:"), EPassword);
    SWConnection->addWidget(PPostgreSQL);

    connect(EHost, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetHost(text); }));
    connect(EPort, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetPort(text); }));
    connect(EDatabase, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetDatabase(text); }));
    connect(EUser, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetUserName(text); }));
    connect(EPassword, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetPassword(text); }));

    // ODBC
    PODBC = new QWidget;
    PODBC->setObjectName(QStringLiteral("PODBC"));
    auto* odbc = new QGridLayout(PODBC);
    RBDsn = new QRadioButton(QStringLiteral("Use a data &source name:"));
    RBDsn->setObjectName(QStringLiteral("RBDsn"));
    CBDsn = new QComboBox;
    CBDsn->setObjectName(QStringLiteral("CBDsn"));
    CBDsn->setEditable(true);
    CBDsn->setInsertPolicy(QComboBox::NoInsert);
    RBDriver = new QRadioButton(QStringLiteral("Use a dri&ver:"));
    RBDriver->setObjectName(QStringLiteral("RBDriver"));
    CBDriver = new QComboBox;
    CBDriver->setObjectName(QStringLiteral("CBDriver"));
    CBDriver->setEditable(true);
    CBDriver->setInsertPolicy(QComboBox::NoInsert);
    EOdbcUser = makeEdit("EOdbcUser");
    EOdbcPassword = makeEdit("EOdbcPassword");
    EOdbcPassword->setEchoMode(QLineEdit::Password);
    odbc->addWidget(RBDsn, 0, 0, 1, 2);
    odbc->addWidget(CBDsn, 1, 1);
    odbc->addWidget(RBDriver, 2, 0, 1, 2);
    odbc->addWidget(CBDriver, 3, 1);
    auto* userLabel = new QLabel(QStringLiteral("&User name:"));
    userLabel->setBuddy(EOdbcUser);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"));
    passwordLabel->setBuddy(EOdbcPassword);
    odbc->addWidget(userLabel, 4, 0);
    odbc->addWidget(EOdbcUser, 4, 1);
    odbc->addWidget(passwordLabel, 5, 0);
    odbc->addWidget(EOdbcPassword, 5, 1);
    auto* more = new QLabel(
        QStringLiteral("The server, the database and the driver's other keywords are set on "
                       "the All page."));
    more->setWordWrap(true);
    odbc->addWidget(more, 6, 0, 1, 2);
    odbc->setColumnMinimumWidth(0, 24);
    odbc->setColumnStretch(1, 1);
    odbc->setRowStretch(7, 1);
    SWConnection->addWidget(PODBC);

    connect(RBDsn, &QRadioButton::clicked, this,
            GuardedSlot([this](bool) { RBOdbcSourceClick(); }));
    connect(RBDriver, &QRadioButton::clicked, this,
            GuardedSlot([this](bool) { RBOdbcSourceClick(); }));
    connect(CBDsn, &QComboBox::currentTextChanged, this, GuardedSlot([this](const QString& text) {
                if (!refreshing_)
                    model_.SetOdbcDsn(text);
            }));
    connect(CBDriver, &QComboBox::currentTextChanged, this,
            GuardedSlot([this](const QString& text) {
                if (!refreshing_)
                    model_.SetOdbcDriver(text);
            }));
    connect(EOdbcUser, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetUserName(text); }));
    connect(EOdbcPassword, &QLineEdit::textEdited, this,
            GuardedSlot([this](const QString& text) { model_.SetPassword(text); }));

    ChBReadOnly = new QCheckBox(QStringLiteral("&Read only (the database refuses every write)"));
    ChBReadOnly->setObjectName(QStringLiteral("ChBReadOnly"));
    layout->addWidget(ChBReadOnly);
    connect(ChBReadOnly, &QCheckBox::clicked, this,
            GuardedSlot([this](bool checked) { model_.SetReadOnly(checked); }));
    return TSConnection;
}

QWidget* TConnectionStringEditor::CreateAllPage() {
    TSAll = new QWidget;
    TSAll->setObjectName(QStringLiteral("TSAll"));
    auto* layout = new QHBoxLayout(TSAll);
    TBLAll = new QTableWidget(0, 2);
    TBLAll->setObjectName(QStringLiteral("TBLAll"));
    TBLAll->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    TBLAll->horizontalHeader()->setStretchLastSection(true);
    TBLAll->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TBLAll->verticalHeader()->setVisible(false);
    TBLAll->verticalHeader()->setDefaultSectionSize(TBLAll->fontMetrics().height() + 8);
    TBLAll->setWordWrap(false);
    TBLAll->setSelectionBehavior(QAbstractItemView::SelectRows);
    TBLAll->setSelectionMode(QAbstractItemView::SingleSelection);
    TBLAll->setItemDelegate(new TPasswordMaskDelegate(TBLAll));
    layout->addWidget(TBLAll, 1);
    auto* column = new QVBoxLayout;
    BtnAdd = new QPushButton(QStringLiteral("&Add"));
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnAdd->setAutoDefault(false);
    BtnRemove = new QPushButton(QStringLiteral("&Remove"));
    BtnRemove->setObjectName(QStringLiteral("BtnRemove"));
    BtnRemove->setAutoDefault(false);
    column->addWidget(BtnAdd);
    column->addWidget(BtnRemove);
    column->addStretch(1);
    layout->addLayout(column);

    connect(TBLAll, &QTableWidget::itemChanged, this,
            GuardedSlot([this](QTableWidgetItem* item) { TBLAllItemChanged(item); }));
    connect(BtnAdd, &QPushButton::clicked, this, GuardedSlot([this](bool) { BtnAddClick(); }));
    connect(BtnRemove, &QPushButton::clicked, this,
            GuardedSlot([this](bool) { BtnRemoveClick(); }));
    return TSAll;
}

void TConnectionStringEditor::SetConnectionString(const QString& connectionString) {
    QString error;
    const bool taken = model_.Load(connectionString, &error);
    LNote->setText(taken ? QString() : error + QStringLiteral(" The editor starts blank."));
    LNote->setVisible(!taken);
    RefreshAll();
    PCMain->setCurrentIndex(model_.Provider().isEmpty() ? pgProvider : pgConnection);
}

void TConnectionStringEditor::RefreshAll() {
    RefreshProviderPage();
    RefreshConnectionPage();
    RefreshAllPage();
}

void TConnectionStringEditor::RefreshProviderPage() {
    refreshing_ = true;
    auto done = qScopeGuard([this] { refreshing_ = false; });
    const QString provider = model_.Provider();
    LBProvider->setCurrentItem(nullptr);
    LBProvider->clearSelection();
    for (int i = 0; i < LBProvider->count(); ++i) {
        if (LBProvider->item(i)->data(Qt::UserRole).toString() == provider) {
            LBProvider->setCurrentRow(i);
            break;
        }
    }
}

void TConnectionStringEditor::RefreshConnectionPage() {
    refreshing_ = true;
    auto done = qScopeGuard([this] { refreshing_ = false; });
    const QString provider = model_.Provider();
    ChBReadOnly->setVisible(KnownProviders().contains(provider));
    ChBReadOnly->setChecked(model_.ReadOnly());
    if (provider == u"SQLite") {
        SWConnection->setCurrentWidget(PSQLite);
        SetTextIfChanged(EFileName, model_.FileName());
        ChBCreate->setChecked(model_.CreateIfMissing());
    } else if (provider == u"PostgreSQL") {
        SWConnection->setCurrentWidget(PPostgreSQL);
        SetTextIfChanged(EHost, model_.Host());
        SetTextIfChanged(EPort, model_.Port());
        SetTextIfChanged(EDatabase, model_.Database());
        SetTextIfChanged(EUser, model_.UserName());
        SetTextIfChanged(EPassword, model_.Password());
    } else if (provider == u"ODBC") {
        SWConnection->setCurrentWidget(PODBC);
        // The driver manager is asked once, when the page is first needed.
        if (CBDsn->count() == 0 && CBDriver->count() == 0) {
            CBDsn->addItems(OdbcDataSourceNames());
            CBDriver->addItems(OdbcDriverNames());
        }
        const bool useDsn = model_.UsesDsn();
        RBDsn->setChecked(useDsn);
        RBDriver->setChecked(!useDsn);
        CBDsn->setEnabled(useDsn);
        CBDriver->setEnabled(!useDsn);
        CBDsn->setCurrentText(model_.OdbcDsn());
        CBDriver->setCurrentText(model_.OdbcDriver());
        SetTextIfChanged(EOdbcUser, model_.UserName());
        SetTextIfChanged(EOdbcPassword, model_.Password());
    } else {
        SWConnection->setCurrentWidget(PNoProvider);
    }
}

void TConnectionStringEditor::RefreshAllPage() {
    refreshing_ = true;
    auto done = qScopeGuard([this] { refreshing_ = false; });
    TBLAll->setRowCount(0);
    const TDataLinkModel::TItems items = model_.Items();
    TBLAll->setRowCount(int(items.size()));
    for (int row = 0; row < items.size(); ++row) {
        auto* key = new QTableWidgetItem(items[row].first);
        key->setData(KeyRole, items[row].first);
        TBLAll->setItem(row, 0, key);
        TBLAll->setItem(row, 1, new QTableWidgetItem(items[row].second));
    }
    BtnRemove->setEnabled(!items.isEmpty());
}

void TConnectionStringEditor::PCMainChange(int index) {
    // Every page edits the same pairs; a page shows them afresh when it is opened.
    switch (index) {
    case pgProvider:
        RefreshProviderPage();
        break;
    case pgConnection:
        RefreshConnectionPage();
        break;
    case pgAll:
        RefreshAllPage();
        break;
    default:
        break;
    }
}

void TConnectionStringEditor::LBProviderClick() {
    if (refreshing_)
        return;
    QListWidgetItem* item = LBProvider->currentItem();
    if (!item)
        return;
    model_.SetProvider(item->data(Qt::UserRole).toString());
    RefreshConnectionPage();
}

void TConnectionStringEditor::BtnNextClick() {
    if (LBProvider->currentItem())
        PCMain->setCurrentIndex(pgConnection);
}

void TConnectionStringEditor::BtnBrowseClick() {
    if (!fileChooser_)
        return;
    const QString chosen = fileChooser_(this, EFileName->text(), ChBCreate->isChecked());
    if (chosen.isEmpty())
        return;
    const QString fileName = QDir::toNativeSeparators(chosen);
    EFileName->setText(fileName);
    model_.SetFileName(fileName);
}

void TConnectionStringEditor::RBOdbcSourceClick() {
    const bool useDsn = RBDsn->isChecked();
    CBDsn->setEnabled(useDsn);
    CBDriver->setEnabled(!useDsn);
    if (useDsn)
        model_.SetOdbcDsn(CBDsn->currentText());
    else
        model_.SetOdbcDriver(CBDriver->currentText());
}

void TConnectionStringEditor::TBLAllItemChanged(QTableWidgetItem* item) {
    if (refreshing_ || !item)
        return;
    const int row = item->row();
    QTableWidgetItem* keyItem = TBLAll->item(row, 0);
    QTableWidgetItem* valueItem = TBLAll->item(row, 1);
    if (!keyItem || !valueItem)
        return;
    const QString oldKey = keyItem->data(KeyRole).toString();
    if (item == valueItem) {
        if (!oldKey.isEmpty())
            model_.SetValue(oldKey, valueItem->text());
        return;
    }
    const QString newKey = keyItem->text().trimmed();
    if (newKey == oldKey || (newKey.isEmpty() && oldKey.isEmpty()))
        return;
    QString error;
    const bool renamed = model_.RenameKey(oldKey, newKey, &error);
    {
        refreshing_ = true;
        auto done = qScopeGuard([this] { refreshing_ = false; });
        keyItem->setText(renamed ? newKey : oldKey);
        if (renamed)
            keyItem->setData(KeyRole, newKey);
    }
    if (!renamed) {
        // Told once the cell editor has closed: a modal box inside the
        // editor's commit would take its focus and commit it a second time.
        QTimer::singleShot(0, this, GuardedSlot([this, error] { ShowErrorMessage(this, error); }));
        return;
    }
    if (oldKey.isEmpty())
        model_.SetValue(newKey, valueItem->text());
    // The mask of the value depends on the keyword.
    TBLAll->viewport()->update();
}

void TConnectionStringEditor::BtnAddClick() {
    int row = 0;
    {
        refreshing_ = true;
        auto done = qScopeGuard([this] { refreshing_ = false; });
        row = TBLAll->rowCount();
        TBLAll->insertRow(row);
        auto* key = new QTableWidgetItem;
        key->setData(KeyRole, QString());
        TBLAll->setItem(row, 0, key);
        TBLAll->setItem(row, 1, new QTableWidgetItem);
    }
    BtnRemove->setEnabled(true);
    TBLAll->setCurrentCell(row, 0);
    TBLAll->setFocus();
    TBLAll->editItem(TBLAll->item(row, 0));
}

void TConnectionStringEditor::BtnRemoveClick() {
    const int row = TBLAll->currentRow();
    if (row < 0)
        return;
    if (QTableWidgetItem* key = TBLAll->item(row, 0))
        model_.Remove(key->data(KeyRole).toString());
    {
        refreshing_ = true;
        auto done = qScopeGuard([this] { refreshing_ = false; });
        TBLAll->removeRow(row);
    }
    BtnRemove->setEnabled(TBLAll->rowCount() > 0);
}

void TConnectionStringEditor::BtnTestClick() {
    const QString connectionString = model_.Build();
    QString failure;
    {
        TScopedCursor wait(crHourGlass);
        try {
            // On a worker of its own: a server that does not answer leaves
            // the dialog painting, and Cancel gives the attempt up.
            TDBConnection connection;
            connection.SetConnectionString(connectionString);
            RunOnConnectionWorker(this, &connection, QStringLiteral("Testing the connection ..."),
                                  [&connection] {
                                      connection.Open();
                                      connection.Close();
                                  });
        } catch (const EAbort&) {
            return;
        } catch (const Exception& e) {
            failure = e.Message();
            if (failure.isEmpty())
                failure = QStringLiteral("Test connection failed.");
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    }
    if (failure.isEmpty())
        QMessageBox::information(this, windowTitle(), QStringLiteral("Test connection succeeded."));
    else
        ShowErrorMessage(this, ErrorBoxText(failure));
}

bool EditConnectionString(QWidget* owner, QString& connectionString) {
    TConnectionStringEditor editor(owner);
    editor.SetConnectionString(connectionString);
    if (editor.exec() != QDialog::Accepted)
        return false;
    connectionString = editor.ConnectionString();
    return true;
}

} // namespace tessaly
