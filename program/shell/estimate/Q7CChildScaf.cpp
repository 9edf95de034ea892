/*
 * Shows the estimate's scaffoldings in a list and the positions working on the selected one in a
 * grid, and lets the user add, change, delete and assign them. A selection in the list leads to
 * ShowScafPositions, which copies the texts and hours of the positions into grid items under the
 * document's Lock; the delegate draws from those copies and LayoutScafGrid fits the sizes. List
 * items hold plain addresses of scaffoldings, so the list is refilled after an add, a change or a
 * delete. Assigning moves a position between the Users of two scaffoldings, and LabourHours has to
 * follow each such move.
 */
#include "Q7CChildScaf.h"
#include "Q7CChild.h"

#include <OxBoxes.h>
#include <Q7CAddScaf.h>
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CScaf.h>
#include <SkCharge.h>
#include <q7/modal.h>
#include <q7/numtext.h>
#include <q7/prompts.h>

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Holds an object's address as a number: a scaffolding in the list and the combo box, a position
// in the grid. The grid's other roles start 10 higher to stay clear of it.
constexpr int ScafRole = Qt::UserRole;
// What a grid row shows, taken from its position when the grid is filled: the drawing never
// reaches into the document, which the calculation thread may be changing.
enum GridRole { NumberRole = Qt::UserRole + 10, CatalogueRole, TableRole, TitleRole, HoursRole, TimeRowsRole };

// The combo box's entry at index 0. AssignScaffold recognises it by that index and not by its
// text.
const QString kNoScaf = QStringLiteral("<Bez rusztowania>");

QString Fixed2(double v) { return q7::formatFloat(QStringLiteral("#0.00"), v); }

struct ScafWidgets {
    QTreeWidget* list = nullptr;
    QTableWidget* grid = nullptr;
    QLabel* empty = nullptr;
    QComboBox* combo = nullptr;
};

// Finds the widgets by the object names BuildScafTab gives them. A pointer stays null while its
// widget does not exist, so code that may run early has to test it.
ScafWidgets ScafWidgetsOf(const TMDIChild* w)
{
    ScafWidgets s;
    s.list = w->findChild<QTreeWidget*>(QStringLiteral("lvScafs"));
    s.grid = w->findChild<QTableWidget*>(QStringLiteral("ScafsStringGrid"));
    s.empty = w->findChild<QLabel*>(QStringLiteral("lbScafsEmpty"));
    s.combo = w->findChild<QComboBox*>(QStringLiteral("cbScfNum"));
    return s;
}

TQ7Scaf* ScafOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TQ7Scaf*>(item->data(0, ScafRole).value<quintptr>()) : nullptr;
}

// An item can be current without being selected, and then it does not count as chosen.
TQ7Scaf* SelectedScaf(const QTreeWidget* list)
{
    QTreeWidgetItem* item = list ? list->currentItem() : nullptr;
    return item && item->isSelected() ? ScafOf(item) : nullptr;
}

// The caller holds the document's Lock.
void FillScafRow(QTreeWidgetItem* item, const TQ7Scaf* scaf)
{
    item->setText(0, scaf->Symbol);
    item->setText(1, QString::number(scaf->Workers));
    item->setText(2, Fixed2(scaf->W));
    item->setText(3, Fixed2(scaf->LabourHours));
    item->setText(4, Fixed2(ScafListTime(scaf->LabourHours, scaf->Workers, scaf->W)));
    for (int c = 1; c < 5; ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

// An empty symbol gives an empty label. The wording with "(czas)" is for a position whose rows
// have the scaffolding time mark.
QString ScafLabel(const TQ7DatNode* position)
{
    if (position->ScafSymbol.isEmpty())
        return QString();
    if (position->Naks->GetScaffoldTime())
        return QStringLiteral("Rusztowanie (czas): ") + position->ScafSymbol;
    return QStringLiteral("Rusztowanie: ") + position->ScafSymbol;
}

// The first item, then the one whose text is the symbol (letter case ignored).
void SelectSymbol(QComboBox* combo, const QString& symbol)
{
    // Index 0 is set first, so an empty or unknown symbol ends at "no scaffolding". Setting the
    // index by code does not send activated, so this does not run AssignScaffold.
    combo->setCurrentIndex(0);
    for (int i = 1; i < combo->count(); ++i)
        if (combo->itemText(i).compare(symbol, Qt::CaseInsensitive) == 0) {
            combo->setCurrentIndex(i);
            break;
        }
}

class ScafGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The data of a whole row sits on its item in column 1, and the cells of columns 0 and 2
        // read it from there.
        const QModelIndex row = index.siblingAtColumn(1);
        // The row of titles, and a row without position data, are drawn in the standard way.
        if (index.row() == 0 || !row.data(TitleRole).isValid()) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        QColor back;
        // Rows with the scaffolding time mark are green, darker when selected; the others use the
        // palette's colours.
        if (row.data(TimeRowsRole).toBool())
            back = selected ? QColor(0, 128, 0) : QColor(0, 255, 0);
        else
            back = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        p->save();
        p->fillRect(option.rect, back);
        p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->setFont(option.font);
        const QRect r = option.rect.adjusted(2, 2, -2, 0);
        switch (index.column()) {
        case 0:
            p->drawText(r, Qt::AlignLeft | Qt::AlignTop, row.data(NumberRole).toString());
            // The lines are 12 pixels apart, from a start 2 pixels down: the third begins at 26.
            // The least row height of 42 in LayoutScafGrid leaves 16 pixels for it.
            p->drawText(r.translated(0, 12), Qt::AlignLeft | Qt::AlignTop, row.data(CatalogueRole).toString());
            p->drawText(r.translated(0, 24), Qt::AlignLeft | Qt::AlignTop, row.data(TableRole).toString());
            break;
        case 1:
            p->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.data(TitleRole).toString());
            break;
        default:
            p->drawText(r, Qt::AlignRight | Qt::AlignTop, Fixed2(row.data(HoursRole).toDouble()));
            p->drawText(r.translated(0, 12), Qt::AlignRight | Qt::AlignTop, QStringLiteral("r-g"));
            break;
        }
        p->restore();
    }
};

// Lays the grid out again whenever the panel around it changes size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* parent, std::function<void()> run) : QObject(parent), m_run(std::move(run)) {}
    // Only looks on: the base class returns false, so the watched panel still gets the event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_run();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_run;
};

}

// Hours for each worker, divided by the factor: 120 hours, 4 workers and a factor of 1.5 give 120
// / 4 / 1.5 = 20. No workers or a zero factor gives 0 instead of a division by zero, and a result
// too large for a double also becomes 0.
double ScafListTime(double hours, int workers, double factor)
{
    if (workers == 0 || factor == 0)
        return 0;
    const double t = hours / workers / factor;
    return std::isfinite(t) ? t : 0;
}

void UpdateScafRow(TMDIChild* window, TQ7Scaf* scaf)
{
    const ScafWidgets w = ScafWidgetsOf(window);
    if (!w.list)
        return;
    // Only compared until found: a queued report may name a scaffolding deleted since.
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < w.list->topLevelItemCount() && !item; ++i)
        if (ScafOf(w.list->topLevelItem(i)) == scaf)
            item = w.list->topLevelItem(i);
    if (!item)
        return;
    {
        QMutexLocker locker(&window->Data().Lock);
        FillScafRow(item, scaf);
    }
    // The grid shows positions of the selected scaffolding only, so a change to another one needs
    // no redraw. ShowScafPositions takes the Lock itself, which is why it is called after the
    // block above has let it go.
    if (SelectedScaf(w.list) == scaf)
        window->ShowScafPositions();
}

QWidget* TMDIChild::BuildScafTab()
{
    // The splitter itself is the tab's page: it is returned to the caller and compared with the
    // current page further down.
    auto* split = new QSplitter(Qt::Horizontal, m_pages);
    split->setObjectName(QStringLiteral("tsScafs"));
    auto* list = new QTreeWidget(split);
    list->setObjectName(QStringLiteral("lvScafs"));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels({QStringLiteral("Rusztowanie"), QStringLiteral("Zespół"), QStringLiteral("Współczynnik"),
                           QStringLiteral("Ilość r-g"), QStringLiteral("Czas")});
    for (int c = 1; c < 5; ++c)
        list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    const int widths[5] = {100, 60, 90, 70, 60};
    for (int c = 0; c < 5; ++c)
        list->setColumnWidth(c, widths[c]);
    list->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* panel = new QWidget(split);
    panel->setObjectName(QStringLiteral("pnScafsRight"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* empty = new QLabel(QStringLiteral("Brak robót na tym rusztowaniu"), panel);
    empty->setObjectName(QStringLiteral("lbScafsEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty);
    auto* grid = new QTableWidget(panel);
    grid->setObjectName(QStringLiteral("ScafsStringGrid"));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setItemDelegate(new ScafGridDelegate(grid));
    grid->hide();
    layout->addWidget(grid);
    // The middle column takes the width left over, so the rows need new widths and heights when
    // the panel changes size.
    panel->installEventFilter(new ResizeWatcher(panel, [this] { LayoutScafGrid(); }));
    split->setStretchFactor(1, 1);
    split->setSizes({400, 360});

    auto* popup = new QMenu(list);
    popup->setObjectName(QStringLiteral("mnuScafs"));
    QAction* add = AddAction(popup, QStringLiteral("mnuScafAdd"), QStringLiteral("&Dodaj rusztowanie"), [this] { AddScaf(); });
    add->setShortcut(Qt::Key_Insert);
    QAction* modify = AddAction(popup, QStringLiteral("mnuScafModify"), QStringLiteral("&Modyfikuj rusztowanie"),
                                [this] { ModifyScaf(); });
    modify->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    QAction* remove = AddAction(popup, QStringLiteral("mnuScafDelete"), QStringLiteral("&Usuń rusztowanie"),
                                [this] { DeleteScaf(); });
    remove->setShortcut(Qt::Key_Delete);
    for (QAction* a : {add, modify, remove}) {
        // The keys work only while the list has the focus, so Delete or Enter pressed elsewhere
        // does not reach a scaffolding. A shortcut also needs its action on a widget, hence
        // addAction on the list.
        a->setShortcutContext(Qt::WidgetShortcut);
        list->addAction(a);
    }
    // Run now, when the menu opens and at each change of selection. The menu alone would not do:
    // the shortcuts and the double click obey the same enabled states without opening it.
    auto states = [list, modify, remove] {
        const bool selected = SelectedScaf(list) != nullptr;
        modify->setEnabled(selected);
        remove->setEnabled(selected);
    };
    states();
    connect(popup, &QMenu::aboutToShow, this, states);
    connect(list, &QWidget::customContextMenuRequested, this,
            [list, popup](const QPoint& p) { popup->popup(list->viewport()->mapToGlobal(p)); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this, states] {
        states();
        ShowScafPositions();
    });
    // Goes through the action, so a double click does nothing while the command is off.
    connect(list, &QTreeWidget::itemDoubleClicked, this, [modify] {
        if (modify->isEnabled())
            modify->trigger();
    });
    // Filled again when the tab comes to the front, as the positions may have changed while
    // another tab was shown.
    connect(m_pages, &QTabWidget::currentChanged, this, [this, split](int index) {
        if (m_pages->widget(index) == split)
            ShowScafPositions();
    });

    // The page "Rusztowanie" of the position tabs.
    auto* page = new QWidget(m_posTabs);
    page->setObjectName(QStringLiteral("tsScaf"));
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Rusztowanie"), page);
    auto* combo = new QComboBox(page);
    combo->setObjectName(QStringLiteral("cbScfNum"));
    combo->setMinimumWidth(160);
    combo->addItem(kNoScaf);
    label->setBuddy(combo);
    row->addWidget(label);
    row->addWidget(combo);
    row->addStretch(1);
    auto* column = new QVBoxLayout(page);
    column->addLayout(row);
    column->addStretch(1);
    // The activated signal comes only from the user's choice. With currentIndexChanged, moving to
    // another position in the tree would assign a scaffolding to it.
    connect(combo, &QComboBox::activated, this, [this] {
        AssignScaffold();
        UpdateCommands();
    });
    m_posPanel->OnScafSymbol = [combo](const QString& symbol) { SelectSymbol(combo, symbol); };
    // Only a position works on a scaffolding.
    connect(m_tree, &QTreeWidget::currentItemChanged, combo,
            [this, combo] { combo->setEnabled(m_curNode && m_curNode->Kind == NodeKindPosition); });
    // Off until the tree's current item changes to a position.
    combo->setEnabled(false);
    m_posPanel->InsertPosPage(m_posTabs->count(), page, QStringLiteral("Rusztowanie"), true);
    return split;
}

void TMDIChild::FillScafList()
{
    const ScafWidgets w = ScafWidgetsOf(this);
    // Taken before the list is cleared, and from then on only compared with the addresses in the
    // estimate to restore the selection.
    TQ7Scaf* selected = SelectedScaf(w.list);
    {
        // Clearing and selecting would otherwise send signals that run ShowScafPositions on a
        // half-filled list, and from inside the hold of the Lock taken below.
        const QSignalBlocker blockList(w.list);
        const QSignalBlocker blockCombo(w.combo);
        w.list->clear();
        w.combo->clear();
        w.combo->addItem(kNoScaf);
        QMutexLocker locker(&m_data->Lock);
        for (TQ7Scaf* scaf : std::as_const(m_data->Scafs->List)) {
            auto* item = new QTreeWidgetItem(w.list);
            item->setData(0, ScafRole, QVariant::fromValue(reinterpret_cast<quintptr>(scaf)));
            FillScafRow(item, scaf);
            w.combo->addItem(scaf->Symbol, QVariant::fromValue(reinterpret_cast<quintptr>(scaf)));
            if (scaf == selected) {
                w.list->setCurrentItem(item);
                item->setSelected(true);
            }
        }
        // The combo box was emptied above, so the current position's symbol has to be chosen in it
        // again. Any other kind of node fails the cast and leaves the first entry.
        if (auto* pos = dynamic_cast<TQ7DatNode*>(m_curNode)) {
            SelectSymbol(w.combo, pos->ScafSymbol);
            m_posPanel->lbScaf->setText(ScafLabel(pos));
        }
    }
    // The signals were held back: the menu states and the grid follow the new list.
    emit w.list->itemSelectionChanged();
}

void TMDIChild::ShowScafPositions()
{
    const ScafWidgets w = ScafWidgetsOf(this);
    TQ7Scaf* scaf = SelectedScaf(w.list);
    {
        QMutexLocker locker(&m_data->Lock);
        // No selection and a scaffolding without positions look the same: the label takes the
        // grid's place.
        if (!scaf || scaf->Users.isEmpty()) {
            w.grid->hide();
            w.empty->show();
            return;
        }
        const QFontMetrics fm(w.grid->font());
        w.grid->clear();
        w.grid->setColumnCount(3);
        // Row 0 holds the titles, so user n goes to row n + 1: 3 users take 4 rows.
        w.grid->setRowCount(std::max<qsizetype>(2, scaf->Users.size() + 1));
        w.grid->setRowHeight(0, fm.boundingRect(QStringLiteral("Wg")).height() + 4);
        // The outer columns are as wide as a sample text in the grid's font plus 14 pixels. The
        // middle one is left to LayoutScafGrid.
        w.grid->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("01010101")) + 14);
        w.grid->setColumnWidth(2, fm.horizontalAdvance(QStringLiteral("00000.00")) + 14);
        const QStringList titles = {QStringLiteral("Pozycja"), QStringLiteral("Opis/nagłówek pozycji"), QStringLiteral("Czas [r-g]")};
        for (int c = 0; c < 3; ++c) {
            auto* t = new QTableWidgetItem(titles[c]);
            t->setFlags(Qt::ItemIsEnabled);
            w.grid->setItem(0, c, t);
        }
        for (qsizetype n = 0; n < scaf->Users.size(); ++n) {
            const TQ7DatNode* pos = scaf->Users.at(n);
            auto* item = new QTableWidgetItem;
            // Everything the delegate needs is copied here while the Lock is held, because drawing
            // happens later without it.
            item->setData(ScafRole, QVariant::fromValue(reinterpret_cast<quintptr>(pos)));
            item->setData(NumberRole, pos->GetNumberText());
            item->setData(CatalogueRole, pos->Catalogue);
            item->setData(TableRole, pos->Table);
            item->setData(TitleRole, pos->Title);
            item->setData(HoursRole, ResultsLabourHours(pos->Results));
            item->setData(TimeRowsRole, pos->Naks->GetScaffoldTime());
            w.grid->setItem(int(n + 1), 1, item);
            // Empty items for the outer columns; their text is drawn from the item in column 1.
            w.grid->setItem(int(n + 1), 0, new QTableWidgetItem);
            w.grid->setItem(int(n + 1), 2, new QTableWidgetItem);
        }
    }
    w.empty->hide();
    w.grid->show();
    // Has to come after show(), as the layout leaves at once when the grid is hidden.
    LayoutScafGrid();
}

void TMDIChild::LayoutScafGrid()
{
    const ScafWidgets w = ScafWidgetsOf(this);
    // Also reached from the panel's resize, possibly with nothing selected. It asks isHidden and
    // not isVisible, so a grid that is merely on a tab in the background is still laid out.
    if (!w.grid || w.grid->isHidden() || w.grid->rowCount() < 2 || !SelectedScaf(w.list))
        return;
    const QFontMetrics fm(w.grid->font());
    // What the outer columns leave, less 3 pixels: a viewport of 360 with columns of 70 and 65
    // gives 222. It does not go below 100, even if the row is then wider than the view.
    const int width = std::max(100, w.grid->viewport()->width() - w.grid->columnWidth(0) - w.grid->columnWidth(2) - 3);
    w.grid->setColumnWidth(1, width);
    for (int n = 1; n < w.grid->rowCount(); ++n) {
        const QTableWidgetItem* item = w.grid->item(n, 1);
        const QString title = item ? item->data(TitleRole).toString() : QString();
        // Measures the title wrapped to the column's width less 5 pixels. The height of 1 << 20 is
        // only a limit no title reaches.
        const int h = fm.boundingRect(QRect(0, 0, std::max(1, width - 5), 1 << 20), Qt::TextWordWrap, title).height();
        // A title 51 pixels high gives a row of 55; one of 17 gives 42, the room the three lines
        // in column 0 need.
        w.grid->setRowHeight(n, std::max(42, h + 4));
    }
}

void TMDIChild::AssignScaffold()
{
    auto* pos = dynamic_cast<TQ7DatNode*>(m_curNode);
    const ScafWidgets w = ScafWidgetsOf(this);
    if (!pos || !w.combo)
        return;
    const QString chosen = w.combo->currentText().trimmed();
    // A position without a scaffolding has an empty symbol, which differs from the text of the
    // first entry. Choosing that entry again therefore goes on to the clearing below.
    if (pos->ScafSymbol.compare(chosen, Qt::CaseInsensitive) == 0) {
        m_data->SetModified(true);
        return;
    }
    // Collects the scaffoldings whose rows need redrawing, which is done after the Lock is
    // released.
    QList<TQ7Scaf*> changed;
    {
        QMutexLocker locker(&m_data->Lock);
        // Worked out once, so the same amount leaves the old scaffolding and reaches the new one.
        // A position of 12 hours moving from a total of 40 to one of 10 leaves 28 and 22.
        const double hours = ResultsLabourHours(pos->Results);
        const QString old = pos->ScafSymbol.trimmed();
        if (!old.isEmpty())
            if (TQ7Scaf* scaf = m_data->Scafs->FindBySymbol(old)) {
                // The hours are taken off only if the position was really in the list; otherwise
                // the total would lose hours it never held.
                if (scaf->Users.removeOne(pos))
                    scaf->LabourHours -= hours;
                changed << scaf;
            }
        TQ7Scaf* scaf = nullptr;
        // An entry whose symbol is no longer found leaves the pointer null, and the position ends
        // without a scaffolding.
        if (w.combo->currentIndex() > 0)
            scaf = m_data->Scafs->FindBySymbol(chosen);
        if (scaf) {
            // Takes the scaffolding's own spelling of the symbol, since the comparison above
            // ignores letter case.
            pos->ScafSymbol = scaf->Symbol;
            // Counted once, whatever the list held before.
            if (!scaf->Users.contains(pos)) {
                scaf->Users << pos;
                scaf->LabourHours += hours;
            }
            changed << scaf;
        } else {
            // Scaffolding time makes no sense without a scaffolding, so the mark is cleared on
            // each row and on the row list as a whole, which ScafLabel and the grid read.
            pos->ScafSymbol.clear();
            for (TQ7NakEx* row : std::as_const(pos->Naks->List))
                row->SetScaffoldTime(false);
            pos->Naks->SetScaffoldTime(false);
        }
    }
    for (TQ7Scaf* scaf : std::as_const(changed))
        UpdateScafItem(scaf);
    m_posPanel->lbScaf->setText(ScafLabel(pos));
    m_data->SetModified(true);
}

void TMDIChild::AddScaf()
{
    TFQ7CAddScaf dialog(this, m_data.get());
    // Null stands for a new scaffolding; ModifyScaf passes the selected one.
    dialog.SetScaf(nullptr);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // The list is part of the estimate file.
    m_data->SetModified(true);
    FillScafList();
}

void TMDIChild::ModifyScaf()
{
    TQ7Scaf* scaf = SelectedScaf(ScafWidgetsOf(this).list);
    if (!scaf)
        return;
    TFQ7CAddScaf dialog(this, m_data.get());
    dialog.SetScaf(scaf);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    m_data->SetModified(true);
    // Everything is refilled and not just the one row, because the combo box of the position page
    // shows the symbols too.
    FillScafList();
}

void TMDIChild::DeleteScaf()
{
    const ScafWidgets w = ScafWidgetsOf(this);
    TQ7Scaf* scaf = SelectedScaf(w.list);
    if (!scaf)
        return;
    // Any answer but Yes keeps the scaffolding.
    if (ShowMessageBox(QStringLiteral("Czy usunąć wybrane rusztowanie?"), ox::Confirmation, ox::YesNo, q7::BtnNo, 0, false)
        != q7::BtnYes)
        return;
    {
        // The calculation is held off first and the Lock taken second; at the end of the block
        // they are released in the opposite order. Detach needs the object whole, so it comes
        // before the delete.
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        scaf->Detach();
        delete scaf;
    }
    // The item still holds the address of the deleted object. It has to go before FillScafList,
    // which would otherwise take that address as the selection to restore.
    delete w.list->currentItem();
    m_data->SetModified(true);
    FillScafList();
}
