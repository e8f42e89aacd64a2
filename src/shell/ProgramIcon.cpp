#include "shell/ProgramIcon.h"

// The built-in icon lives in a static library; naming its initialiser keeps
// the linker from dropping it. Q_INIT_RESOURCE must be used outside a namespace.
static void InitIconResources() {
    Q_INIT_RESOURCE(icon);
}

namespace tessaly {

QString DesktopId() {
    return QStringLiteral("com.morvanesoft.Tessaly");
}

QIcon ProgramIcon() {
    InitIconResources();
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/shell/tessaly-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(DesktopId(), builtIn);
}

} // namespace tessaly
