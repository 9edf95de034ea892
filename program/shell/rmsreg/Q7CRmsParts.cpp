/*
 * Builds the grids, navigators, kind tabs and MDI children that the register windows share, and
 * reads model rows so that a row out of range does no harm. A grid is made over its model first
 * and the navigator after it, because the navigator hooks the model the grid holds at that moment.
 * Row numbers travel between the helpers with -1 for no row: CurrentRow returns it, SetCurrentRow
 * ignores it and RowValue answers it with null. Work that may throw goes through Guarded, which
 * turns the exception into an error box and a false result.
 */
#include "Q7CRmsParts.h"

#include <OxBoxes.h>
#include <Q7CMinimize.h>

#include <QEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWindowStateChangeEvent>

// Only q7::Exception becomes a box and false; an exception of another type passes through to the
// caller. Nothing is undone here, so what the work did before it threw stays done.
bool Guarded(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    return false;
}

TOxDBGrid* MakeRegGrid(QWidget* parent, const char* name, TQ7CRegModel* model)
{
    auto* grid = new TOxDBGrid(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    grid->SetSearchActive(true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setTabKeyNavigation(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Runs after a reset, when the header may have rebuilt its sections. It reads Columns()
    // afresh, so columns added after the grid was made get their widths too; a width of 0 leaves
    // the section as it is.
    const auto widths = [grid, model] {
        for (int c = 0; c < model->Columns().size(); ++c)
            if (model->Columns()[c].Width > 0)
                grid->setColumnWidth(c, model->Columns()[c].Width);
    };
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, widths);
    return grid;
}

// The row is also checked against the model's present count, so an index past the end counts as no
// row.
int CurrentRow(const QTableView* grid)
{
    const QModelIndex i = grid->currentIndex();
    return i.isValid() && i.row() < grid->model()->rowCount() ? i.row() : -1;
}

// A row outside the model leaves the current row alone, so the -1 of a failed search can be passed
// straight in.
void SetCurrentRow(QTableView* grid, int row)
{
    if (row < 0 || row >= grid->model()->rowCount())
        return;
    const QModelIndex i = grid->model()->index(row, 0);
    grid->setCurrentIndex(i);
    grid->scrollTo(i);
}

TQ7CNavigator* MakeNavigator(QWidget* parent, const char* name, QTableView* grid)
{
    auto* n = new TQ7CNavigator(parent);
    n->setObjectName(QLatin1String(name));
    n->Attach(grid);
    // A reset or a removal can change which moves are possible without the user touching the grid,
    // so the buttons are brought up to date on both.
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, n, [n] { n->UpdateButtons(); });
    QObject::connect(grid->model(), &QAbstractItemModel::rowsRemoved, n, [n] { n->UpdateButtons(); });
    return n;
}

// The model is closed before its text and values are replaced, so a changed select never meets
// rows of the previous one.
void OpenModel(TQ7CRegModel* model, const TQ7CSqlPart& select)
{
    model->Close();
    model->SetSQL(select.Sql, select.Params);
    model->Open();
}

const TFbValue& RowValue(const TQ7CRegModel* model, int row, const QString& field)
{
    // Static because the function returns a reference, which must outlive the call.
    static const TFbValue null;
    if (row < 0 || row >= model->RowCount())
        return null;
    const TQ7CRegRecord record = model->Record(row);
    return record.Has(field) ? record.Value(field) : null;
}

QTabBar* MakeKindTabs(QWidget* parent, bool accelerators)
{
    auto* tabs = new QTabBar(parent);
    tabs->setObjectName(QStringLiteral("TabSet"));
    tabs->setShape(QTabBar::RoundedSouth);
    // "Ro&bocizna": Alt+R is the main menu's "&Rejestry".
    tabs->addTab(accelerators ? QStringLiteral("Ro&bocizna") : QStringLiteral("Robocizna"));
    tabs->addTab(accelerators ? QStringLiteral("&Materiały") : QStringLiteral("Materiały"));
    tabs->addTab(accelerators ? QStringLiteral("&Sprzęt") : QStringLiteral("Sprzęt"));
    // Starts on materials, the kind TQ7CSekView also starts with. The order of the tabs is the one
    // KindOfTab and TabOfKind count on.
    tabs->setCurrentIndex(1);
    return tabs;
}

// Answers 0 for a tab outside 0 to 2, such as the -1 of an empty tab bar; callers take 0 as no
// kind.
int KindOfTab(int tab)
{
    switch (tab) {
    case 0: return nkLabour;
    case 1: return nkMaterial;
    case 2: return nkEquipment;
    default: return 0;
    }
}

int TabOfKind(int kind)
{
    switch (kind) {
    case nkLabour: return 0;
    case nkMaterial: return 1;
    case nkEquipment: return 2;
    default: return -1;
    }
}

namespace {

// The sub-window's state changes reach the shared routine.
class TMinimizeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A sub-window is no window of its own: the shared routine takes the program down
        // when the sub-window has just been minimised.
        if (event->type() == QEvent::WindowStateChange) {
            const auto* change = static_cast<const QWindowStateChangeEvent*>(event);
            // Only the step into the minimised state counts: a sub-window that was minimised
            // before the change does not minimise the program again.
            if ((static_cast<QWidget*>(watched)->windowState() & Qt::WindowMinimized)
                && !(change->oldState() & Qt::WindowMinimized))
                MinimizeProgram();
        }
        // The event is only watched; false lets the sub-window handle its own state change.
        return false;
    }
};

}

// Both widgets carry the delete flag: closing the sub-window frees it with the widget inside, and
// a close of the widget itself frees the widget.
QMdiSubWindow* AddRegisterChild(QMdiArea* mdi, QWidget* child)
{
    child->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdi->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    MinimizeProgramWithSub(sub);
    return sub;
}

void MinimizeProgramWithSub(QMdiSubWindow* sub)
{
    // The sub-window owns the filter, so the two are freed together.
    sub->installEventFilter(new TMinimizeFilter(sub));
}
