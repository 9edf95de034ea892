/*
 * Builds the common parts of a register window: a grid bound to a row model, a toolbar that moves
 * the grid's current row, and tabs that stand for the kinds of inputs. The current row lives in
 * the grid's selection model; CurrentRow and SetCurrentRow read and set it, and the toolbar goes
 * through them. Guarded wraps work that may fail, turning a q7::Exception into an error box and a
 * false result. The last functions place a widget in an MDI area and tie its minimising to the
 * program's other top-level windows.
 */
#include "Q7CRegWindow.h"

#include <OxBoxes.h>

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWindow>

bool Guarded(const std::function<void()>& work)
{
    try {
        work();
        // Other exception types are not caught here and pass on to the caller.
        return true;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    return false;
}

TOxDBGrid* MakeRegGrid(QWidget* parent, const char* name, TQ7CRegRows* rows)
{
    auto* grid = new TOxDBGrid(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setModel(rows);
    grid->SetSearchActive(true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 4);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Widths are set again at each reset, so Columns may be filled after the grid is made; a Width
    // of 0 leaves the column as it is. The grid is the context object, so the connection ends with
    // it.
    QObject::connect(rows, &QAbstractItemModel::modelReset, grid, [grid, rows] {
        for (int c = 0; c < rows->Columns.size(); ++c)
            if (rows->Columns[c].Width > 0)
                grid->setColumnWidth(c, rows->Columns[c].Width);
    });
    return grid;
}

int CurrentRow(const TOxDBGrid* grid)
{
    const QModelIndex i = grid->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void SetCurrentRow(TOxDBGrid* grid, int row)
{
    // A failed search gives -1, which ends here and leaves the current row where it was.
    if (row < 0 || row >= grid->model()->rowCount())
        return;
    const QModelIndex i = grid->model()->index(row, 0);
    grid->setCurrentIndex(i);
    grid->scrollTo(i);
}

TQ7CNavigator MakeNavigator(QWidget* parent, const char* name, TOxDBGrid* grid, bool editing)
{
    TQ7CNavigator n;
    n.Bar = new QToolBar(parent);
    n.Bar->setObjectName(QLatin1String(name));
    auto add = [&](const QString& text, const QString& hint) {
        QAction* a = n.Bar->addAction(text);
        a->setToolTip(hint);
        return a;
    };
    n.First = add(QStringLiteral("|<"), QStringLiteral("Pierwszy"));
    n.Prior = add(QStringLiteral("<"), QStringLiteral("Poprzedni"));
    n.Next = add(QStringLiteral(">"), QStringLiteral("Następny"));
    n.Last = add(QStringLiteral(">|"), QStringLiteral("Ostatni"));
    if (editing) {
        n.Insert = add(QStringLiteral("+"), QStringLiteral("Wstaw"));
        n.Delete = add(QStringLiteral("-"), QStringLiteral("Usuń"));
        n.Edit = add(QStringLiteral("^"), QStringLiteral("Edytuj"));
    }
    n.Refresh = add(QStringLiteral("↻"), QStringLiteral("Odśwież"));
    // Clamping makes both ends a stop: Prior on row 0 asks for -1 and stays on 0. With no current
    // row Next asks for -1 + 1 = 0, the first row.
    auto move = [grid](int to) {
        const int count = grid->model()->rowCount();
        if (count > 0)
            SetCurrentRow(grid, std::clamp(to, 0, count - 1));
    };
    QObject::connect(n.First, &QAction::triggered, grid, [move] { move(0); });
    QObject::connect(n.Prior, &QAction::triggered, grid, [grid, move] { move(CurrentRow(grid) - 1); });
    QObject::connect(n.Next, &QAction::triggered, grid, [grid, move] { move(CurrentRow(grid) + 1); });
    QObject::connect(n.Last, &QAction::triggered, grid, [grid, move] { move(grid->model()->rowCount() - 1); });
    return n;
}

QTabBar* MakeKindTabs(QWidget* parent, bool accelerators)
{
    auto* tabs = new QTabBar(parent);
    tabs->setObjectName(QStringLiteral("TabSet"));
    tabs->setShape(QTabBar::RoundedSouth);
    tabs->addTab(accelerators ? QStringLiteral("&Robocizna") : QStringLiteral("Robocizna"));
    tabs->addTab(accelerators ? QStringLiteral("&Materiały") : QStringLiteral("Materiały"));
    tabs->addTab(accelerators ? QStringLiteral("&Sprzęt") : QStringLiteral("Sprzęt"));
    tabs->setCurrentIndex(1);
    return tabs;
}

// The cases follow the order in which MakeKindTabs adds the tabs; 0 means no kind, as for tab -1.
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

class TMinimizeFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isMinimized()) {
                // Windows already minimised are passed over, so filters on several windows do not
                // keep setting each other off.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && !top->isMinimized() && top != w && !top->parentWidget())
                        top->showMinimized();
            }
        }
        return false;
    }
};

}

void MinimizeWithApplication(QWidget* window)
{
    // The filter is a child of the window it watches and is freed with it.
    window->installEventFilter(new TMinimizeFilter(window));
}

QMdiSubWindow* AddRegisterChild(QMdiArea* mdi, QWidget* child)
{
    child->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdi->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    MinimizeWithApplication(sub);
    return sub;
}
