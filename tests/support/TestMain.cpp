// The main() of every test executable: windows go to Qt's offscreen platform
// and the settings store and the history live in temporary folders, never in the user's own.
#include "platform/vcl/QtFont.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QtMessageHandler previousHandler = nullptr;

// Painting on a device that has no paint engine (a pixmap or widget of no
// size) draws nothing and leaves a warning on standard error: whichever test
// makes it fails and names itself, so such a path cannot creep in unseen.
void FailOnPaintingWithoutEngine(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
    if (message.startsWith(QLatin1String("QPainter::begin: Paint device returned engine == 0")))
        ADD_FAILURE() << "painted on a device without a paint engine: " << message.toStdString();
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    // The statement history and the drafts too.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());

    ::testing::InitGoogleTest(&argc, argv);
    previousHandler = qInstallMessageHandler(FailOnPaintingWithoutEngine);
    QApplication app(argc, argv);
    tessaly::InstallScreenFontMetrics(); // as the program's own application object does
    return RUN_ALL_TESTS();
}
