#include "Commands.h"

namespace tessaly::cli {

int RunRegisterDemo(const QStringList&) {
    PrintError(QStringLiteral("this command is not available yet"));
    return 1;
}

} // namespace tessaly::cli
