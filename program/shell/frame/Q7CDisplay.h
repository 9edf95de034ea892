#pragma once
// The display the program is about to open. Qt ends the process by abort() when its X11
// plug-in cannot connect to the display (none set, not started yet, gone), and waits for ever
// on a display that takes the connection and never answers: no window and no word but Qt's own
// on the error output. The program looks first and says why in Polish; a display lost later is
// said in Polish too, beside the English of Qt and the X library.
#include <QByteArray>
#include <QString>

#include <memory>

class QApplication;
struct XcbConnection;

// The X display Qt's application object is to connect to, decided as Qt 6.4 decides it. The
// platforms to try: the -platform option's, else QT_QPA_PLATFORM, else "wayland;xcb" in a
// Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland") and "xcb" otherwise. Qt
// loads the first of them whose plug-in is installed and goes on to the next only when one
// fails: X11 when that is xcb and none after it could stand in. The display: the -display
// option's, else DISPLAY.
struct TQtDisplay {
    bool x11 = false;
    QByteArray name;
    bool option = false;   // named by -display
};
TQtDisplay QtDisplay(int argc, char** argv);

// The connection of the look kept open until Qt has its own: an X server that starts anew when
// its last client goes (Xvfb's default) refuses the connections that come meanwhile, so Qt's
// plug-in, connecting just after the look closed the only one, failed now and then by abort().
// Closed when it goes.
class TDisplayHold {
public:
    TDisplayHold() = default;
    ~TDisplayHold();
    TDisplayHold(const TDisplayHold&) = delete;
    TDisplayHold& operator=(const TDisplayHold&) = delete;
    bool Holds() const { return m_connection != nullptr; }

private:
    friend QString DisplayProblem(const TQtDisplay& display, int waitMs, TDisplayHold* hold);
    void* m_library = nullptr;
    XcbConnection* m_connection = nullptr;
    void (*m_disconnect)(XcbConnection*) = nullptr;
};

// Empty when the X display the program would use answers a connection, tried again for up to
// waitMs (a virtual display may still be starting), or when Qt is to use another platform or
// the display's library cannot be loaded; otherwise why the program cannot start. A display
// that takes the connection is given waitMs to answer it, at least a second (at least
// Q7_DISPLAY_ANSWER_MS milliseconds where that is set). With hold, the connection that answered
// stays open in it. Without a display given, the one Qt's options in the environment name
// (QtDisplay without a command line).
QString DisplayProblem(int waitMs, TDisplayHold* hold = nullptr);
QString DisplayProblem(const TQtDisplay& display, int waitMs, TDisplayHold* hold = nullptr);

// How the X display stands, judged from what the system tells of the process's sockets, with
// calls a signal handler may make (nothing allocated, no lock taken).
enum class TDisplayLoss {
    None,     // nothing shows the display gone (or its address is not one the watch knows)
    Broken,   // the display ended a connection of this process to it, and still takes others
    Gone,     // the display takes no connection any more
};

class TDisplayWatch {
public:
    // display: the text of DISPLAY. Known are a display of this machine ("[unix]:n[.s]": its
    // socket /tmp/.X11-unix/X<n>, abstract or in the file system) and one over TCP
    // ("host:n[.s]": port 6000 + n, whose loss is seen only on a connection of this process).
    explicit TDisplayWatch(const QByteArray& display);
    TDisplayLoss Loss() const;

private:
    bool ConnectedTo(int fd) const;
    bool Refused() const;
    enum class Kind { Unknown, Local, Tcp } m_kind = Kind::Unknown;
    char m_path[64] = {};   // of a display of this machine
    int m_pathLength = 0;
    int m_port = 0;         // over TCP
    int m_fdLimit = 1024;
};

// Held while the application object is made, after DisplayProblem found the display Qt is to
// use: should Qt's X11 plug-in fail all the same because the display went away or ended the
// connection in between (by its fatal message, an exit, or a crash on the replies it never
// got), the program says why as DisplayProblem does and ends with code 1, not by Qt's abort()
// or SIGSEGV. So also when the plug-in "could not connect" to the display that answered the
// look and still answers: the display ended Qt's connection inside its welcome. A crash or
// abort while the display is still there stays what it is, and so does a plug-in that fails
// for another reason.
class TDisplayLossAtStart {
public:
    explicit TDisplayLossAtStart(const TQtDisplay& display);
    ~TDisplayLossAtStart();
    TDisplayLossAtStart(const TDisplayLossAtStart&) = delete;
    TDisplayLossAtStart& operator=(const TDisplayLossAtStart&) = delete;
};

// The program's line when its display is lost, said once on the error output whichever way the
// program then ends: while the application object is made, when the watch above finds the
// display gone or its connection ended; once the object made by MakeApplication has its X11
// connection, when the display ended that connection (gone with it, or killing it), until the
// program lets the object go. Called by the program's exit() (Q7CExit.cpp) before anything else,
// by the watch of the display and by the end's watch before it cuts the end short
// (Q7CTerminate.cpp). Whether the display was lost. Async-signal-safe.
bool TellDisplayLoss();

// A duplicate of the file descriptor of the application object's X11 connection (close-on-exec),
// -1 when it has none: the number stays valid whatever Qt closes.
int DuplicateDisplayConnection();

// The program's application object, made as main() makes it: when Qt is to use X11
// (QtDisplay), its display is looked at first (DisplayProblem, waiting a moment for one still
// starting), and its loss is told while the object is made (TDisplayLossAtStart) and after
// (TellDisplayLoss). None, after the reason went to the error output, when the program cannot
// start: it then ends with code 1. On another platform Qt's own words and Qt's own ends stand.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv);
