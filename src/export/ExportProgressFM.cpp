#include "export/ExportProgressFM.h"

#include "platform/data/MemoryBudget.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

TFMExportProgress::TFMExportProgress(QWidget* parent, TStatementExport& run,
                                     const QString& fileName)
    : QDialog(parent), run_(run), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("FMExportProgress"));
    setWindowTitle(QStringLiteral("Exporting all rows"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* target =
        new QLabel(QStringLiteral("Writing \"%1\"")
                       .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath())));
    target->setWordWrap(true);
    layout->addWidget(target);
    auto* figures = new QFormLayout;
    LRows = new QLabel;
    LRows->setObjectName(QStringLiteral("LRows"));
    LBytes = new QLabel;
    LBytes->setObjectName(QStringLiteral("LBytes"));
    LElapsed = new QLabel;
    LElapsed->setObjectName(QStringLiteral("LElapsed"));
    figures->addRow(QStringLiteral("Rows written:"), LRows);
    figures->addRow(QStringLiteral("Bytes written:"), LBytes);
    figures->addRow(QStringLiteral("Elapsed:"), LElapsed);
    layout->addLayout(figures);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
}

TFMExportProgress::~TFMExportProgress() = default;

void TFMExportProgress::RunModal() {
    clock_.start();
    run_.Start();
    Refresh();
    timer_->start();
    exec();
    timer_->stop();
}

void TFMExportProgress::reject() {
    // Ended by the export, never by the user: Cancel waits for the worker so
    // that no file is half made behind the window's back.
    if (run_.Status() != TStatementExport::TStatus::Running) {
        QDialog::reject();
        return;
    }
    run_.Cancel();
    BtnCancel->setEnabled(false);
    BtnCancel->setText(QStringLiteral("Cancelling ..."));
}

void TFMExportProgress::Refresh() {
    const QLocale locale;
    LRows->setText(locale.toString(run_.Rows()));
    const qint64 bytes = run_.Bytes();
    LBytes->setText(bytes > 0 ? TMemoryBudget::FormatSize(static_cast<std::size_t>(bytes))
                              : QStringLiteral("0 bytes"));
    LElapsed->setText(
        QStringLiteral("%1 s").arg(locale.toString(clock_.elapsed() / 1000.0, 'f', 1)));
    if (run_.Status() != TStatementExport::TStatus::Running) {
        done(Accepted);
        return;
    }
    if (run_.CancelRequested()) {
        // Repeated, as the console's Cancel is: a request that came before the
        // engine started is not lost. An engine that does not answer is left
        // to itself: the file is never made.
        if (run_.CancelUnanswered()) {
            done(Rejected);
            return;
        }
        run_.Cancel();
    }
}

} // namespace tessaly
