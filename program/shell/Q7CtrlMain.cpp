// Q7Ctrl: the program body lives in Q7Ctrl.cpp, shared with the scenario test.
#include <Q7CStartup.h>
#include <OxVersion.h>

#include <QApplication>

Q7_VERSION_BLOCK_Q7CTRL;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return RunQ7Ctrl(app, CommandLineFiles());
}
