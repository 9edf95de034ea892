#pragma once
// The engine's own cursors: drag-and-drop feedback for the program (1 to 5) and the busy
// cursor of V5Execute (6). The images are drawn in code when the library starts.
class QCursor;

namespace v5 {

enum V5CursorId : int { crNoDrop = 1, crDropIns, crDropAdd, crDropInsPlus, crDropAddPlus, crV5Busy };

// Makes the six cursors once; does nothing in a process without a QGuiApplication (no screen).
void InstallCursors();
// Cursor 1 to 6; null before InstallCursors, without a screen, or outside that range.
const QCursor* V5Cursor(int Id);

}
