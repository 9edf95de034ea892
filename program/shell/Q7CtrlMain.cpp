// Q7Ctrl: the program body lives in Q7Ctrl.cpp, shared with the scenario test.
#include <Q7CStartup.h>
#include <Q7CDisplay.h>
#include <OxVersion.h>
#include <q7/prompts.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

Q7_VERSION_BLOCK_Q7CTRL;

int main(int argc, char** argv)
{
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
