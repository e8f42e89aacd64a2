#include "shell/ConnectionWork.h"

#include "platform/data/DBConnection.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace tessaly {

namespace {

// The dialog shows only for work that takes long enough to be noticed.
constexpr int kDialogDelayMs = 400;

struct TWorkState {
    std::atomic<bool> Done{false};
    std::atomic<bool> Abandoned{false};
    std::mutex Lock;
    bool Failed = false;
    QString Error;
};

} // namespace

void RunOnConnectionWorker(QWidget* parent, TDBConnection* connection, const QString& label,
                           std::function<void()> work, std::function<void()> abandoned) {
    auto state = std::make_shared<TWorkState>();
    connection->Post([state, work = std::move(work), abandoned = std::move(abandoned)] {
        bool failed = false;
        QString error;
        try {
            work();
        } catch (const Exception& e) {
            failed = true;
            error = e.Message();
        }
        if (state->Abandoned && abandoned) {
            try {
                abandoned();
            } catch (const Exception&) {
                // Nobody waits for it any more.
            }
        }
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            state->Failed = failed;
            state->Error = error;
        }
        state->Done = true;
    });

    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 0, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.hide();
    bool cancelled = false;
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancelled] { cancelled = true; });
    QElapsedTimer clock;
    clock.start();
    while (!state->Done && !cancelled) {
        if (!dialog.isVisible() && clock.elapsed() >= kDialogDelayMs)
            dialog.show();
        // Until the modal dialog is up, input waits in the queue rather than
        // reaching windows that would start more work on this connection.
        QCoreApplication::processEvents(dialog.isVisible() ? QEventLoop::AllEvents
                                                           : QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    if (cancelled && !state->Done) {
        state->Abandoned = true;
        connection->Cancel();
        throw EAbort();
    }
    std::lock_guard<std::mutex> lock(state->Lock);
    if (state->Failed)
        throw Exception(state->Error);
}

} // namespace tessaly
