#pragma once
// The display the program is about to open. Qt ends the process by abort() when its X11
// plug-in cannot connect to the display (none set, not started yet, gone), and waits for ever
// on a display that takes the connection and never answers: no window and no word but Qt's own
// on the error output. The program looks first and says why in Polish.
#include <QString>

#include <memory>

// Empty when the X display the program would use (DISPLAY) answers a connection, tried again
// for up to waitMs (a virtual display may still be starting), or when Qt is to use another
// platform (QT_QPA_PLATFORM, a Wayland session) or the display's library cannot be loaded;
// otherwise why the program cannot start. A display that takes the connection is given waitMs
// to answer it, at least a second.
QString DisplayProblem(int waitMs);

// Held while the application object is made, after DisplayProblem found the display: should
// Qt's X11 plug-in fail to connect all the same (the display went away in between), the
// program says why as DisplayProblem does and ends with code 1, not by Qt's abort().
class TDisplayLossAtStart {
public:
    TDisplayLossAtStart();
    ~TDisplayLossAtStart();
    TDisplayLossAtStart(const TDisplayLossAtStart&) = delete;
    TDisplayLossAtStart& operator=(const TDisplayLossAtStart&) = delete;
};
