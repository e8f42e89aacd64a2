#pragma once

#include <QIcon>
#include <QString>

namespace tessaly {

// The name the desktop knows the program by: its .desktop entry, its
// AppStream id and the icon's name in the icon theme.
QString DesktopId();

// The program's icon: from the icon theme when it is installed there, else
// the copy built into the program, in every size it is drawn in.
QIcon ProgramIcon();

} // namespace tessaly
