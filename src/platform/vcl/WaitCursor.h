#pragma once

#include <QCursor>

namespace tessaly {

// The screen cursors the program shows while it works. The numbers are the
// ones the cursor identifiers have always had, so they can be told apart in
// a debugger or a log of old settings.
enum TCursor : int { crDefault = 0, crHourGlass = -11, crSQLWait = -17 };

// Shows a wait cursor for as long as it lives: remembers the screen cursor,
// shows the requested one over every window, and puts the remembered one
// back when it goes out of scope, whichever way that happens.
//
//   TScopedCursor wait(crHourGlass);
//   connection.Open(); // may throw; the cursor is restored anyway
class TScopedCursor {
public:
    explicit TScopedCursor(TCursor cursor);
    ~TScopedCursor();
    TScopedCursor(const TScopedCursor&) = delete;
    TScopedCursor& operator=(const TScopedCursor&) = delete;

private:
    bool shown_ = false;
};

// The Qt cursor that stands for a TCursor. crSQLWait is a picture of its own
// (an hourglass over the letters "SQL"), hot spot in the middle.
QCursor CursorFor(TCursor cursor);

// The cursor the screen shows now, as a TCursor: crDefault when no wait
// cursor is up.
TCursor CurrentScreenCursor();

} // namespace tessaly
