// Q7Ctrl: the program body lives in Q7Ctrl.cpp, shared with the scenario test.
#include <Q7CStartup.h>
#include <OxVersion.h>

#include <QApplication>

#include <cstdlib>

Q7_VERSION_BLOCK_Q7CTRL;

int main(int argc, char** argv)
{
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RunQ7Ctrl(app, CommandLineFiles());
    }
    // The program's own exit (Q7CExit.cpp): the libraries' exit handlers run under the watch.
    std::exit(result);
}
