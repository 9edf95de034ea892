#pragma once
// What the windows of the register of inputs share on top of the register windows' model and
// navigator: error display, a read-only grid with incremental search, rows read safely, the
// kinds' tabs, and the MDI child that takes the program down when minimised.
#include <Q7CRegWindow.h>
#include <Q7CRmsSql.h>

#include <OxDBGrid.h>

#include <QTabBar>
#include <functional>

class QMdiArea;
class QMdiSubWindow;

// Runs the work; a q7::Exception goes to the error box (the default error display).
bool Guarded(const std::function<void()>& work);

// A read-only grid over the model with incremental search (the host locates the typed text).
TOxDBGrid* MakeRegGrid(QWidget* parent, const char* name, TQ7CRegModel* model);
int CurrentRow(const QTableView* grid);
void SetCurrentRow(QTableView* grid, int row);
// The navigator over the grid.
TQ7CNavigator* MakeNavigator(QWidget* parent, const char* name, QTableView* grid);
// The model's query text and values.
void OpenModel(TQ7CRegModel* model, const TQ7CSqlPart& select);

// A field of a row; null (0, empty) for a row that is not there.
const TFbValue& RowValue(const TQ7CRegModel* model, int row, const QString& field);
inline int RowInt(const TQ7CRegModel* model, int row, const QString& field) { return RowValue(model, row, field).AsInteger(); }
inline QString RowStr(const TQ7CRegModel* model, int row, const QString& field) { return RowValue(model, row, field).AsString(); }

// The tabs "Ro&bocizna", "&Materiały", "&Sprzęt" (kinds 10, 20, 40).
QTabBar* MakeKindTabs(QWidget* parent, bool accelerators);
int KindOfTab(int tab);
int TabOfKind(int kind);

// Minimising the sub-window takes the program down with it.
void MinimizeProgramWithSub(QMdiSubWindow* sub);
// Adds the widget to the MDI area as a sub-window that frees itself when closed and takes
// the program down with it when minimised.
QMdiSubWindow* AddRegisterChild(QMdiArea* mdi, QWidget* child);
