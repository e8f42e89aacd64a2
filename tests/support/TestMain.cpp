// The main() of every test executable: windows go to Qt's offscreen platform
// and the settings store and the history live in temporary folders, never in the user's own.
#include "platform/vcl/QtFont.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    // The statement history and the drafts too.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tessaly::InstallScreenFontMetrics(); // as the program's own application object does
    return RUN_ALL_TESTS();
}
