#pragma once
// What the register windows share: the hourglass, the navigator row, a read-only grid over
// rows, the kinds' tabs, and the minimising of the whole program with a register window.
#include "Q7CRegRows.h"

#include <OxDBGrid.h>

#include <QApplication>
#include <QTabBar>
#include <QToolBar>
#include <functional>

class QMdiArea;
class QMdiSubWindow;

// The wait cursor for the lifetime of the object (restored also when leaving by exception).
class TQ7CHourGlass {
public:
    TQ7CHourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TQ7CHourGlass() { QApplication::restoreOverrideCursor(); }
};

// Runs the work; a q7::Exception goes to the error box (the default error display).
bool Guarded(const std::function<void()>& work);

// A read-only grid with incremental search over the rows; a row is current through the
// selection model.
TOxDBGrid* MakeRegGrid(QWidget* parent, const char* name, TQ7CRegRows* rows);
int CurrentRow(const TOxDBGrid* grid);
void SetCurrentRow(TOxDBGrid* grid, int row);

// The navigator's buttons (first, prior, next, last, insert, delete, edit, refresh); a null
// action for a button the window does not have.
struct TQ7CNavigator {
    QToolBar* Bar = nullptr;
    QAction* First = nullptr;
    QAction* Prior = nullptr;
    QAction* Next = nullptr;
    QAction* Last = nullptr;
    QAction* Insert = nullptr;
    QAction* Delete = nullptr;
    QAction* Edit = nullptr;
    QAction* Refresh = nullptr;
};
TQ7CNavigator MakeNavigator(QWidget* parent, const char* name, TOxDBGrid* grid, bool editing);

// The tabs "&Robocizna", "&Materiały", "&Sprzęt" (kinds 10, 20, 40).
QTabBar* MakeKindTabs(QWidget* parent, bool accelerators);
int KindOfTab(int tab);
int TabOfKind(int kind);

// Minimising the window (an MDI child's sub-window or a top-level window) minimises the
// whole program.
void MinimizeWithApplication(QWidget* window);
// Adds the widget to the MDI area as a sub-window that frees itself when closed.
QMdiSubWindow* AddRegisterChild(QMdiArea* mdi, QWidget* child);
