#pragma once
// A window that stands over the program on its own (a modal register, a chooser, a preview)
// takes the program down with it when the user minimises it: minimising it alone would leave
// the program unusable behind it.
class QEvent;
class QWidget;

// Minimises every visible top-level window of the program but except (popups, tool tips and
// the splash screen are left alone).
void MinimizeProgram(const QWidget* except = nullptr);
// For a window's changeEvent: when the event says the window has just been minimised, the
// program follows it. Other events pass untouched.
void MinimizeProgramWith(QWidget* window, const QEvent* event);

// While one lives the program minimises windows by a command of its own (the main window's
// "&Minimalizuj wszystkie", which minimises the windows inside it): a window minimised
// meanwhile does not take the program down.
class TMinimizeByCommand {
public:
    TMinimizeByCommand();
    ~TMinimizeByCommand();
    TMinimizeByCommand(const TMinimizeByCommand&) = delete;
    TMinimizeByCommand& operator=(const TMinimizeByCommand&) = delete;
};
