#pragma once

#include <QIcon>
#include <QVector>

namespace tessaly {

// The nine 16 x 16 pictures of the main window, by index:
// 0 question mark, 1 database with a green plus, 2 database with a red minus,
// 3 plug, 4 plug pulled apart, 5 database in colour, 6 database in grey,
// 7 document, 8 folder.
enum TMainImage {
    imgAbout = 0,
    imgRegister = 1,
    imgUnregister = 2,
    imgConnect = 3,
    imgDisconnect = 4,
    imgDatabaseOpen = 5,
    imgDatabaseClosed = 6,
    imgSQLConsole = 7,
    imgCloseAll = 8,
};

QVector<QIcon> MakeMainImages();

} // namespace tessaly
