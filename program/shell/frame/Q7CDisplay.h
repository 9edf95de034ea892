#pragma once
// The display the program is about to open. Qt ends the process by abort() when its X11
// plug-in cannot connect to the display (none set, not started yet, gone): no window and no
// word but Qt's own on the error output. The program looks first and says why in Polish.
#include <QString>

// Empty when the X display the program would use (DISPLAY) accepts a connection, tried again
// for up to waitMs (a virtual display may still be starting), or when Qt is to use another
// platform (QT_QPA_PLATFORM, a Wayland session) or the display's library cannot be loaded;
// otherwise why the program cannot start.
QString DisplayProblem(int waitMs);
