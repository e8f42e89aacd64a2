#pragma once

#include "export/StatementExport.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QTimer;

namespace tessaly {

// Shows an export of every row of a statement while it runs: rows written,
// bytes, time taken, and Cancel. Closes itself when the export ends; Esc
// and the window's close button are Cancel too. The export is the caller's.
class TFMExportProgress : public QDialog {
    Q_OBJECT
public:
    TFMExportProgress(QWidget* parent, TStatementExport& run, const QString& fileName);
    ~TFMExportProgress() override;

    // Starts the export and waits for its end, the windows painting meanwhile.
    void RunModal();
    qint64 ElapsedMs() const { return clock_.elapsed(); }

    QLabel* LRows = nullptr;
    QLabel* LBytes = nullptr;
    QLabel* LElapsed = nullptr;
    QPushButton* BtnCancel = nullptr;

    // How often the figures are brought up to date.
    static constexpr int kRefreshMs = 200;

protected:
    void reject() override;

private:
    void Refresh();

    TStatementExport& run_;
    QTimer* timer_;
    QElapsedTimer clock_;
};

} // namespace tessaly
