// The program's own exit(): linked into the program itself (and the test probes that stand in
// for it), never into a library. Every exit of the process, whoever calls it - the program's
// main, Qt's X11 plug-in on a lost display, any library - comes here first: the end begins under
// the watch, and the program's exit handler is placed to run before the handlers of everything
// loaded since it was last placed (V5.so, plug-ins), which would otherwise run first and
// unwatched. Then the C library's exit() does the rest. An exit because the display was lost
// (Qt's X11 plug-in and the X library end the program so) is said in the program's words first.
#include <Q7CDisplay.h>
#include <Q7CTerminate.h>

#include <dlfcn.h>
#include <unistd.h>

extern "C" __attribute__((noreturn)) void exit(int status) noexcept
{
    TellDisplayLoss();
    ExitBegins(status);
    using Exit = void (*)(int);
    static const Exit next = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "exit"));
    if (next)
        next(status);
    ::_exit(status);
}
