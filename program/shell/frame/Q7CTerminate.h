#pragma once
// The program's end, whatever begins it.
// - SIGTERM, SIGINT and SIGHUP (a desktop logout, kill, Ctrl+C): whatever it is doing, modal
//   boxes included, it leaves every event loop and ends as a normal exit does, closing its
//   databases and files on the way out.
// - exit() called inside a library (Qt's X11 plug-in when the display goes away): the program's
//   own exit handler, placed before the libraries' (KeepExitHandlerFirst), closes the databases
//   and gives back the single-instance lock, and the process ends there, before the libraries'
//   handlers run (the database engine's shut-down in them has been seen never to return).
// - Once the end has begun in any of these ways, or the display connection has broken while
//   the program is busy, the process is ended at once should it still run EndLimitSeconds
//   later. A database left attached then is recovered by the engine at its next opening. A
//   display lost is said once in the program's words whichever way the end then comes
//   (TellDisplayLoss, Q7CDisplay.h).
// - A file being put in place when the end begins (a save, an export, a PDF: q7::TEndHold) is
//   let finish first, for at most EndHoldLimitSeconds from the end's beginning; the
//   EndLimitSeconds count from the moment the last one is done.
// - Every exit() of the program passes through ExitBegins first (Q7CExit.cpp, linked into the
//   program itself): the watch begins, and the program's exit handler goes before the handlers
//   of every library loaded or registered since, so that none of them runs unwatched.
#include <functional>

inline constexpr int EndLimitSeconds = 5;
inline constexpr int EndHoldLimitSeconds = 60;

// Installs the handlers and starts the watch; called once, right after the application object
// is made.
void InstallTerminationHandler();
// Called once the embedded engine's folders are set, before the first database is opened:
// keeps the signals the program's own when the client library starts and takes them, and puts
// the exit handler before those of the client library. It does not load the embedded engine,
// whose tables need room in its lock folder.
void KeepTerminationSignals();
// Puts the program's exit handler before the handlers of every library loaded since it was
// last placed (each exit handler registered later runs earlier).
void KeepExitHandlerFirst();
// What is closed when the program ends without its normal close: set by the program body for
// its run (on the GUI thread, where it is called), cleared ({}) once the normal close is done.
void SetAbnormalEndClose(std::function<void()> close);
// Called by the program's exit() before the C library's: the end begins now (under the watch)
// and the program's exit handler is placed to run first.
void ExitBegins(int status);
// The program's count of files being put in place (q7::TEndHold): each hold adds 1 and takes it
// back. Exported by the program, so that the libraries it loads count here too.
extern "C" void Q7EndHoldChange(int delta);
// The close set for such an end (none when cleared), as the exit handler takes it on whichever
// thread exit() was called.
std::function<void()> AbnormalEndClose();
// Whether such a signal arrived (waits outside the event loop end on it).
bool TerminationRequested();
// What the signal does, on the GUI thread: modal boxes closed with their escape answer and
// every event loop left; repeated until the program ends, so that a box opened on the way
// out closes too.
void RequestTermination();
