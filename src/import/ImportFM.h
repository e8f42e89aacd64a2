#pragma once

#include "import/CsvFormat.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tessaly {

class TDBConnection;
class TImporter;

// The Import dialog: a CSV file into a new or an existing table of one
// connection. Choosing a file proposes how to read it (encoding, delimiter,
// quote, header); each choice can be changed and the preview of the first
// records follows. "Import" first reads the whole file (column types from
// every value, every record checked) and shows the CREATE TABLE statement
// for a new table, which can be edited; the next "Import" writes, all or
// nothing. Reading and writing run on the connection's worker; the dialog
// shows rows, bytes and rate, and Cancel stops and rolls back.
class TFMImport : public QDialog {
    Q_OBJECT
public:
    TFMImport(QWidget* parent, TDBConnection& connection, const QString& caption);
    ~TFMImport() override;

    // Fills in a file (as Browse does) and proposes how to read it.
    void SetFile(const QString& path);
    // True while the worker reads or writes.
    bool Running() const { return running_; }

    QLineEdit* EFile = nullptr;
    QPushButton* BtnBrowse = nullptr;
    QComboBox* CBEncoding = nullptr;
    QComboBox* CBDelimiter = nullptr;
    QComboBox* CBQuote = nullptr;
    QCheckBox* ChBHeader = nullptr;
    QCheckBox* ChBEmptyNull = nullptr;
    QTableWidget* TWPreview = nullptr;
    QLabel* LPreview = nullptr;
    QLineEdit* ETable = nullptr;
    QCheckBox* ChBCreate = nullptr;
    QPlainTextEdit* MCreate = nullptr;
    QLabel* LProgress = nullptr;
    QPushButton* BtnImport = nullptr;
    QPushButton* BtnCancel = nullptr;

    // The file chooser; tests answer it themselves.
    using TOpenPrompt = std::function<QString(QWidget* parent)>;
    static TOpenPrompt& OpenPrompt();

protected:
    void reject() override;

private:
    void BtnBrowseClick();
    void BtnImportClick();
    void BtnCancelClick();
    void FormatChanged();
    void Invalidate();
    void UpdatePreview();
    TCsvFormat CurrentFormat() const;
    void ShowFormat(const TCsvFormat& format);
    void StartJob(bool load);
    void JobDone(bool load, bool ok, const QString& error, qint64 rows);
    void ShowProgress();

    TDBConnection& connection_;
    std::shared_ptr<TImporter> importer_;
    std::shared_ptr<std::atomic<bool>> stopRequested_;
    bool scanned_ = false;
    bool running_ = false;
    bool showingFormat_ = false;
    QTimer* progressTimer_ = nullptr;
    qint64 startedMs_ = 0;
};

// Opens the dialog modally on that connection.
void RunImportDialog(QWidget* parent, TDBConnection& connection, const QString& caption);
// "Import - [alias]" from a window title that ends in "[alias]".
QString ImportCaption(const QString& windowTitle);

} // namespace tessaly
