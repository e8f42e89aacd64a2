#include "platform/datalink/ConnectionWork.h"

#include "platform/data/DBConnection.h"
#include "platform/data/ScriptRun.h"
#include "platform/vcl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>

#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace tessaly {

namespace {

// The dialog shows only for work that takes long enough to be noticed.
constexpr int kDialogDelayMs = 400;

struct TWorkState {
    TRunControl Control;
    std::mutex Lock;
    bool Done = false;
    bool Abandoned = false;
    bool Failed = false;
    QString Error;
};

} // namespace

void RunOnConnectionWorker(QWidget* parent, TDBConnection* connection, const QString& label,
                           std::function<void()> work, std::function<void()> abandoned) {
    auto state = std::make_shared<TWorkState>();
    connection->Post([state, connection, work = std::move(work), abandoned = std::move(abandoned)] {
        bool failed = false;
        QString error;
        connection->BeginExecuting(state->Control);
        try {
            if (state->Control.CancelRequested())
                throw EAbort();
            work();
        } catch (const Exception& e) {
            failed = true;
            error = e.Message();
        } catch (const std::bad_alloc&) {
            failed = true;
            error = QStringLiteral("Out of memory");
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failed = true;
            error = QStringLiteral("Unexpected failure");
        }
        connection->EndExecuting(state->Control);
        bool nobodyWaits = false;
        {
            // Done and Abandoned are decided under one lock: a connect that
            // succeeds just as Cancel comes is either seen by the window or
            // closed here, never left open behind its back.
            std::lock_guard<std::mutex> lock(state->Lock);
            state->Failed = failed;
            state->Error = error;
            state->Done = true;
            nobodyWaits = state->Abandoned;
        }
        if (nobodyWaits && abandoned) {
            try {
                abandoned();
            } catch (...) {
                // Nobody waits for it any more.
            }
        }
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
    auto done = [&state] {
        std::lock_guard<std::mutex> lock(state->Lock);
        return state->Done;
    };
    while (!done() && !cancelled) {
        cancelled = dialog.wasCanceled();
        if (!dialog.isVisible() && clock.elapsed() >= kDialogDelayMs)
            dialog.show();
        // Until the modal dialog is up, input waits in the queue rather than
        // reaching windows that would start more work on this connection.
        QCoreApplication::processEvents(dialog.isVisible() ? QEventLoop::AllEvents
                                                           : QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    if (cancelled) {
        bool abandonedHere = false;
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            if (!state->Done)
                abandonedHere = state->Abandoned = true;
        }
        if (abandonedHere) {
            state->Control.RequestCancel();
            connection->CancelRun(state->Control);
            throw EAbort();
        }
    }
    std::lock_guard<std::mutex> lock(state->Lock);
    if (state->Failed)
        throw Exception(state->Error);
}

} // namespace tessaly
