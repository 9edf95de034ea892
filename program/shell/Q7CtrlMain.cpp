// Q7Ctrl: the program body lives in Q7Ctrl.cpp, shared with the scenario test.
#include <Q7CStartup.h>
#include <Q7CDisplay.h>
#include <OxVersion.h>
#include <q7/prompts.h>

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <memory>

Q7_VERSION_BLOCK_Q7CTRL;

int main(int argc, char** argv)
{
    // A write past a file size limit fails and is told (RunQ7Ctrl), also one Qt makes while it
    // sets up (its font cache), instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // The display looked at first, its loss while Qt connects told (Q7CDisplay.h).
    std::unique_ptr<QApplication> app = MakeApplication(argc, argv);
    if (!app)
        return 1;
    const int result = RunQ7Ctrl(*app, CommandLineFiles());
    // The application goes next: a browser the export started, still running, is ended with
    // it and tells nothing.
    q7::setEndBegun();
    app.reset();
    // The program's own exit (Q7CExit.cpp): the libraries' exit handlers run under the watch.
    std::exit(result);
}
