// The program: no arguments, one main window, the message loop.
#include "history/DraftKeeper.h"
#include "platform/data/DBConnection.h"
#include "platform/vcl/ErrorBox.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/PostedMessages.h"
#include "settings/FirstStart.h"
#include "settings/Settings.h"
#include "settings/WindowSettings.h"
#include "shell/MainFM.h"
#include "shell/ProgramIcon.h"
#include "shell/ProgramModules.h"
#include "shell/WindowPalette.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// How long the end of the program waits for the connections' workers.
constexpr int kStopWorkersMs = 1500;

} // namespace

int main(int argc, char** argv) {
    using namespace tessaly;
    // The settings objects exist before any window, and outlive the main
    // window, which saves them as it is destroyed.
    CreateAppSettings();
    int status = 0;
    {
        TApplication app(argc, argv);
        TApplication::setApplicationName(QStringLiteral("Tessaly"));
        // Every window, dialogs included, shows the program's icon; the
        // desktop matches the windows to the installed .desktop entry.
        TApplication::setWindowIcon(ProgramIcon());
        TApplication::setDesktopFileName(DesktopId());
        RegisterPrivateMessages();
        InstallProgramModules();
        // An installed program starts readable: the very first start takes
        // the classic look installed with it. Without it the defaults hold.
        try {
            ImportLookOnFirstStart(
                InstalledLookFile(TApplication::applicationDirPath(), QStringLiteral("classic")));
        } catch (const Exception& error) {
            qWarning("The classic look was not imported: %s", qPrintable(error.Message()));
        }
        // The window colours of the look in use, before the first window.
        try {
            ApplyWindowPalette(LoadWindowPalette());
        } catch (const Exception& error) {
            ShowErrorBox(error.Message());
        }
        auto mainForm = std::make_unique<TFMMain>();
        mainForm->show();
        // Consoles left open by a program that did not end normally.
        QTimer::singleShot(0, mainForm.get(), [main = mainForm.get()] { OfferDraftRestore(main); });
        status = TApplication::exec();
        mainForm.reset(); // saves the settings
    }
    // Nothing left to save: work still running on a connection is stopped,
    // and a worker blocked on a server that does not answer does not keep
    // the process alive unseen.
    if (!TDBConnection::StopAll(kStopWorkersMs)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    FreeAppSettings();
    return status;
}
