// Q7Ctrl: the program body lives in Q7Ctrl.cpp, shared with the scenario test.
#include <Q7CStartup.h>
#include <Q7CDisplay.h>
#include <OxVersion.h>
#include <q7/prompts.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

Q7_VERSION_BLOCK_Q7CTRL;

namespace {

// A display a moment late (a virtual one still starting) is waited for this long.
constexpr int kDisplayWaitMs = 3000;

// Qt's own options naming the platform or the display: Qt's to judge.
bool DisplayGivenOnCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-platform", "-display", "--platform", "--display"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

}

int main(int argc, char** argv)
{
    // Without its display the program cannot start; said so, instead of Qt's abort() or a wait
    // for ever.
    const bool looked = !DisplayGivenOnCommandLine(argc, argv);
    if (looked) {
        if (const QString problem = DisplayProblem(kDisplayWaitMs); !problem.isEmpty()) {
            std::fprintf(stderr, "Q7Ctrl: %s\n", problem.toLocal8Bit().constData());
            return 1;
        }
    }
    int result = 0;
    {
        // A display gone since the look is told the same way.
        auto displayLoss = looked ? std::make_unique<TDisplayLossAtStart>() : nullptr;
        QApplication app(argc, argv);
        displayLoss.reset();
        result = RunQ7Ctrl(app, CommandLineFiles());
        // The application goes next: a browser the export started, still running, is ended with
        // it and tells nothing.
        q7::setEndBegun();
    }
    // The program's own exit (Q7CExit.cpp): the libraries' exit handlers run under the watch.
    std::exit(result);
}
