#pragma once

#include <QString>

namespace tessaly::cli {

// Hands over what the C library still holds for standard output and closes
// it, as the last thing the program does: an error found only here (a full
// disk that the file system reports late) is still an error. Answers the
// message, or an empty text.
QString CloseStandardOutput();

} // namespace tessaly::cli
