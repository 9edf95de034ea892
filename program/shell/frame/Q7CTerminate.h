#pragma once
// The program's end on SIGTERM and SIGINT (a desktop logout, kill, Ctrl+C): whatever it is
// doing, modal boxes included, it leaves every event loop and ends as a normal exit does,
// closing its databases and files on the way out.

// Installs the handler; called once, right after the application object is made.
void InstallTerminationHandler();
// Called once the embedded engine's folders are set, before the first database is opened:
// keeps the signals the program's own when the client library starts and takes them.
void KeepTerminationSignals();
// Whether such a signal arrived (waits outside the event loop end on it).
bool TerminationRequested();
// What the signal does, on the GUI thread: modal boxes closed with their escape answer and
// every event loop left; repeated until the program ends, so that a box opened on the way
// out closes too.
void RequestTermination();
