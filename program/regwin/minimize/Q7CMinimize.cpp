/*
 * Carries a minimise from one top-level window to the program's other visible ones: a window's
 * state-change event is tested for the step into the minimised state, and a count kept by the
 * guard objects suspends the spread while it is above zero.
 */
#include "Q7CMinimize.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace {
// Commands minimising windows now (GUI thread only).
int byCommand = 0;
}

TMinimizeByCommand::TMinimizeByCommand()
{
    // A count and not a flag, so nested guards block until the last one goes.
    ++byCommand;
}

TMinimizeByCommand::~TMinimizeByCommand()
{
    --byCommand;
}

void MinimizeProgram(const QWidget* except)
{
    if (byCommand > 0)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w == except || !w->isVisible() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen
            || type == Qt::Desktop)
            continue;
        if (!(w->windowState() & Qt::WindowMinimized))
            w->showMinimized();
    }
}

void MinimizeProgramWith(QWidget* window, const QEvent* event)
{
    if (!window || !window->isWindow() || event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<const QWindowStateChangeEvent*>(event);
    if (!(window->windowState() & Qt::WindowMinimized) || (change->oldState() & Qt::WindowMinimized))
        return;
    MinimizeProgram(window);
}
