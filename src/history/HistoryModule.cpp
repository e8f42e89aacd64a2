#include "history/HistoryModule.h"

#include "console/SQLConsoleFM.h"
#include "console/SQLEditFR.h"
#include "console/StatementRunner.h"
#include "history/HistoryFM.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "platform/editor/TextEditor.h"
#include "platform/vcl/Exception.h"
#include "shell/MainFM.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <cstdio>

namespace tessaly {

THistoryRecorder& ProgramHistory() {
    static THistoryRecorder recorder;
    return recorder;
}

void InstallHistory() {
    THistorySettings settings;
    try {
        settings.LoadFromRegistry();
    } catch (const Exception& e) {
        // A hand-edited value of the wrong kind: the defaults hold.
        std::fprintf(stderr, "History settings: %s\n", e.Message().toLocal8Bit().constData());
    }
    ProgramHistory().SetLimit(settings.Limit);
    ProgramHistory().SetEnabled(settings.Enabled);
    TStatementRunner::SharedObserver() = &ProgramHistory();
}

void AttachHistory(TFMMain* owner, TFMSQLConsole* console, const QString& alias) {
    console->Runner()->SetAlias(alias);
    auto* show = new QAction(QStringLiteral("History ..."), console);
    show->setObjectName(QStringLiteral("acHistory"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    show->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    console->addAction(show);
    const QPointer<TFMMain> main(owner);
    QObject::connect(show, &QAction::triggered, console, [main] {
        if (main)
            ShowHistory(main);
    });
}

QWidget* ShowHistory(TFMMain* owner) {
    auto* window = owner->findChild<TFMHistory*>(QStringLiteral("FMHistory"));
    if (!window) {
        const QPointer<TFMMain> main(owner);
        // The console last active in the main window, even while the History
        // window has the focus.
        auto target = [main]() -> QWidget* {
            if (!main)
                return nullptr;
            QMdiSubWindow* sub = main->MDIClient()->currentSubWindow();
            if (!sub)
                sub = main->MDIClient()->activeSubWindow();
            auto* console = sub ? qobject_cast<TFMSQLConsole*>(sub->widget()) : nullptr;
            return console ? console->FRSQLMemo->SynESQL : nullptr;
        };
        window = new TFMHistory(ProgramHistory(), target, owner);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace tessaly
