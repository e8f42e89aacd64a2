#pragma once

#include "platform/datalink/DataLinkModel.h"

#include <QDialog>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace tessaly {

// Shows password values on the "All" page as a row of mask characters and
// edits them in a masked line edit, so the page never shows one in the clear.
class TPasswordMaskDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // True when the row's keyword is a password keyword (Password, Pwd).
    static bool IsPasswordRow(const QModelIndex& index);

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};

// Edits a connection string on three pages: the provider, the connection
// fields of that provider, and every keyword with its value. "Test
// Connection" opens and closes a connection with the string as it stands.
// The string is held exactly as edited: keywords the pages do not know
// survive, and an untouched string comes back unchanged.
class TConnectionStringEditor : public QDialog {
    Q_OBJECT

public:
    explicit TConnectionStringEditor(QWidget* owner = nullptr);
    ~TConnectionStringEditor() override;

    // Seeds the editor. A string it cannot use starts it blank, with a note
    // saying why; the caller's string is not touched either way.
    void SetConnectionString(const QString& connectionString);
    // The string as edited (the seed itself while nothing was edited).
    QString ConnectionString() const { return model_.Result(); }
    const TDataLinkModel& Model() const { return model_; }

    // Asks for the SQLite database file; `create` allows naming a file that
    // does not exist yet. Answers an empty string when the user gives up.
    using TFileChooser =
        std::function<QString(QWidget* parent, const QString& current, bool create)>;
    void SetFileChooser(TFileChooser chooser) { fileChooser_ = std::move(chooser); }

    // Pages of PCMain, in order.
    enum TPage { pgProvider = 0, pgConnection = 1, pgAll = 2 };

    QLabel* LNote = nullptr; // why a seed was not taken over
    QTabWidget* PCMain = nullptr;
    QWidget* TSProvider = nullptr;
    QListWidget* LBProvider = nullptr;
    QPushButton* BtnNext = nullptr;

    QWidget* TSConnection = nullptr;
    QStackedWidget* SWConnection = nullptr; // one page per provider
    QWidget* PNoProvider = nullptr;
    QWidget* PSQLite = nullptr;
    QLineEdit* EFileName = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QCheckBox* ChBCreate = nullptr;
    QWidget* PPostgreSQL = nullptr;
    QLineEdit* EHost = nullptr;
    QLineEdit* EPort = nullptr;
    QLineEdit* EDatabase = nullptr;
    QLineEdit* EUser = nullptr;
    QLineEdit* EPassword = nullptr;
    QWidget* PODBC = nullptr;
    QRadioButton* RBDsn = nullptr;
    QComboBox* CBDsn = nullptr;
    QRadioButton* RBDriver = nullptr;
    QComboBox* CBDriver = nullptr;
    QLineEdit* EOdbcUser = nullptr;
    QLineEdit* EOdbcPassword = nullptr;
    QCheckBox* ChBReadOnly = nullptr; // below every provider's page

    QWidget* TSAll = nullptr;
    QTableWidget* TBLAll = nullptr; // keyword | value
    QPushButton* BtnAdd = nullptr;
    QPushButton* BtnRemove = nullptr;

    QPushButton* BtnTest = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

private:
    QWidget* CreateProviderPage();
    QWidget* CreateConnectionPage();
    QWidget* CreateAllPage();

    void RefreshAll();
    void RefreshProviderPage();
    void RefreshConnectionPage();
    void RefreshAllPage();

    void PCMainChange(int index);
    void LBProviderClick();
    void BtnNextClick();
    void BtnBrowseClick();
    void RBOdbcSourceClick();
    void TBLAllItemChanged(QTableWidgetItem* item);
    void BtnAddClick();
    void BtnRemoveClick();
    void BtnTestClick();

    TDataLinkModel model_;
    TFileChooser fileChooser_;
    bool refreshing_ = false;
};

// Opens the editor owned by `owner`, seeded with `connectionString`. True and
// the edited string on OK; false and the string unchanged on Cancel.
bool EditConnectionString(QWidget* owner, QString& connectionString);

} // namespace tessaly
