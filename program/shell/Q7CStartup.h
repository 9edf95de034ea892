#pragma once
// The program body of Q7Ctrl as one function: main() runs it, and so does the scenario test of
// the running program, through the same steps in the same order.
#include <QString>
#include <QStringList>
#include <functional>

class QApplication;
class TFQ7CMain;

// What a caller other than main() changes in the start; the program leaves all of it unset.
struct TQ7CStartHooks {
    // The single-instance guard's socket; empty: the program's own.
    QString GuardName;
    // Keeps the prompts the caller installed (tests: the scripted double) instead of the
    // program's Qt boxes.
    bool KeepPrompts = false;
    // Called once the main window is on screen and its start-up work queued, right before the
    // message loop runs.
    std::function<void(TFQ7CMain&)> Started;
};

// The absolute names of the files given on the command line.
QStringList CommandLineFiles();

// Runs the program until its message loop ends; returns the exit code.
int RunQ7Ctrl(QApplication& app, const QStringList& files, const TQ7CStartHooks& hooks = {});
