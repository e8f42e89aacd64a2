#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tessaly {

class TDBConnection;

// Runs `work` on the connection's worker thread and waits for it without
// freezing the program: the windows keep painting, input waits, and when
// the work takes longer than a moment a dialog with `label` and a "Cancel"
// button appears. Answers when the work is done; its failure is thrown
// again here. Cancel stops the engine the way a console's Cancel does (a
// connect under way gives up) and stops waiting (EAbort); `abandoned` then
// runs on the worker once the work has ended (a connect that still succeeds
// is closed again there).
void RunOnConnectionWorker(QWidget* parent, TDBConnection* connection, const QString& label,
                           std::function<void()> work, std::function<void()> abandoned = {});

} // namespace tessaly
