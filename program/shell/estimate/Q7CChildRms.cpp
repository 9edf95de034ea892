/*
 * Builds the window's page for the input cache: a grid over a cache model, tabs for the kind, a
 * sort box, navigation buttons, a link panel and the pop-up commands on the current input. A
 * change of kind or order goes through the tab bar or the sort box to the model, and when the
 * model resets, one pair of handlers notes the current input beforehand and finds it again
 * afterwards. The commands that alter prices work under the document's Lock, then mark the
 * estimate modified and re-read the grid once it is free. SetMenu has to follow the constructor,
 * since the menu and its actions are made outside the page.
 */
#include "Q7CChildRms.h"
#include "Q7CChild.h"
#include "Q7CRmsModel.h"

#include <OxWholeColumn.h>
#include <Oxutil.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CRmsUsed.h>
#include <RmsCache.h>
#include <q7/longwords.h>
#include <q7/modal.h>

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {

// The one place the installed dialog is kept. A static inside a function is built on first use, so
// another unit may install its dialog during program start without depending on the order in which
// globals are built. It starts empty, which tests as false.
TQ7CRmsLinkDialog& LinkDialogSlot()
{
    static TQ7CRmsLinkDialog dialog;
    return dialog;
}

const QString kNoLinkData = QStringLiteral("***** BRAK DANYCH *****");

// A selected price cell of a fixed or row-priced register input shows green.
class RmsCellDelegate : public QStyledItemDelegate {
public:
    RmsCellDelegate(TQ7CRmsCacheModel* model, QObject* parent) : QStyledItemDelegate(parent), m_model(model) {}
    // Works on a copy, as the option handed in is const. Changing the copy's highlight colours
    // leaves the drawing to the base class; an invalid colour from the model keeps the normal
    // highlight, and unselected cells are not touched.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        if (opt.state & QStyle::State_Selected) {
            const QColor colour = m_model->CellColor(index.row(), index.column(), true);
            if (colour.isValid()) {
                opt.palette.setColor(QPalette::Highlight, colour);
                opt.palette.setColor(QPalette::HighlightedText, Qt::white);
            }
        }
        QStyledItemDelegate::paint(p, opt, index);
    }

private:
    TQ7CRmsCacheModel* m_model;
};

// The parent serves twice: it owns the button and is the context of the connection, so the handler
// is cut off when the parent goes.
QToolButton* NavButton(QWidget* parent, const QString& text, const QString& tip, std::function<void()> run)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    QObject::connect(b, &QToolButton::clicked, parent, std::move(run));
    return b;
}

}

const TQ7CRmsLinkDialog& RmsLinkDialog() { return LinkDialogSlot(); }

// The old dialog is moved out before the new one is stored, so the caller can put it back later.
// An empty function uninstalls; the link button follows at the page's next UpdateMenu.
TQ7CRmsLinkDialog SetRmsLinkDialog(TQ7CRmsLinkDialog dialog)
{
    TQ7CRmsLinkDialog previous = std::move(LinkDialogSlot());
    LinkDialogSlot() = std::move(dialog);
    return previous;
}

// ---- Grid ------------------------------------------------------------------------------------

void TQ7CRmsGrid::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    const bool editable = current.isValid() && (model()->flags(current) & Qt::ItemIsEditable);
    // With an editor open the keys skip these rules and go straight to TOxDBGrid.
    if (state() != EditingState) {
        const QString text = event->text();
        // Typing means one printable character without Ctrl or Alt. Shift does not matter, so "a"
        // and "A" both count, while Ctrl+C goes on to the grid as a command.
        const bool typed = text.size() == 1 && text.at(0).isPrint()
                           && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
        if (editable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            edit(current);
            event->accept();
            return;
        }
        // Passed to QTableView, going round TOxDBGrid's own key handling. The AnyKeyPressed
        // trigger set by the page is what makes the view open its editor with this key.
        if (editable && typed) {
            // The typed character becomes the first of the new price.
            QTableView::keyPressEvent(event);
            return;
        }
        // A character may go on only when the search is active and accepts it as a first
        // character. Swallowing the rest keeps the view's built-in keyboard search from moving the
        // current cell.
        if (typed && !(SearchActive() && StartsSearch(text.at(0)))) {
            // Neither a search nor an editor: the cell takes no typing.
            event->accept();
            return;
        }
    }
    TOxDBGrid::keyPressEvent(event);
}

void TQ7CRmsGrid::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    const QModelIndex current = currentIndex();
    // Accepted even with nothing to move, so that the wheel does not go on to a parent widget. An
    // empty model must stop here: std::clamp below needs an upper bound that is not less than 0.
    if (delta == 0 || !model() || model()->rowCount() == 0) {
        event->accept();
        return;
    }
    // One event moves one row, however large the delta. In a grid of 10 rows, a positive delta on
    // row 5 gives row 4, and on row 0 it stays at 0. Without a current cell the count starts from
    // row 0, so a negative delta gives row 1.
    const int row = std::clamp((current.isValid() ? current.row() : 0) + (delta > 0 ? -1 : 1), 0, model()->rowCount() - 1);
    setCurrentIndex(model()->index(row, current.isValid() ? current.column() : 0));
    event->accept();
}

// ---- Page ------------------------------------------------------------------------------------

TQ7CRmsPage::TQ7CRmsPage(TQ7Data& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("tsRms"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto* top = new QHBoxLayout;
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tsRmsKind"));
    m_tabs->addTab(QStringLiteral("Robocizna"));
    m_tabs->addTab(QStringLiteral("Materiały"));
    m_tabs->addTab(QStringLiteral("Sprzęt"));
    m_tabs->setDrawBase(false);
    top->addWidget(m_tabs);
    top->addStretch(1);
    auto* nav = new QWidget(this);
    nav->setObjectName(QStringLiteral("RmsNavigator"));
    auto* navLayout = new QHBoxLayout(nav);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(0);
    // Copied into the buttons below. The model and the grid are reached through the page when a
    // button is clicked, which is why this can be written before either exists.
    const auto go = [this](int which) {
        const int count = m_model->rowCount();
        if (count == 0)
            return;
        const int row = m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : 0;
        // 0 is first, 1 previous, 2 next, 3 last. With 5 rows and row 4 current, next gives min(4,
        // 5) = 4, so the ends hold. No current cell counts as row 0.
        const int target = which == 0 ? 0 : which == 1 ? std::max(0, row - 1) : which == 2 ? std::min(count - 1, row + 1) : count - 1;
        SetCurrentRow(target);
        m_grid->setFocus();
    };
    navLayout->addWidget(NavButton(nav, QStringLiteral("|◀"), QStringLiteral("Pierwszy"), [go] { go(0); }));
    navLayout->addWidget(NavButton(nav, QStringLiteral("◀"), QStringLiteral("Poprzedni"), [go] { go(1); }));
    navLayout->addWidget(NavButton(nav, QStringLiteral("▶"), QStringLiteral("Następny"), [go] { go(2); }));
    navLayout->addWidget(NavButton(nav, QStringLiteral("▶|"), QStringLiteral("Ostatni"), [go] { go(3); }));
    navLayout->addWidget(NavButton(nav, QStringLiteral("↻"), QStringLiteral("Odśwież"), [this] { Refresh(); }));
    top->addWidget(nav);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("cbSort"));
    // The position in this box is the order number given to SetOrder and tested again in Search,
    // so the entries cannot be moved on their own.
    m_sort->addItems({QStringLiteral("ID"), QStringLiteral("Kod ETO nakładu"), QStringLiteral("Nazwa nakładu")});
    top->addWidget(m_sort);
    layout->addLayout(top);

    m_model = new TQ7CRmsCacheModel(data, this);
    m_grid = new TQ7CRmsGrid(this);
    m_grid->setObjectName(QStringLiteral("RmsCacheDbGrid"));
    m_grid->setModel(m_model);
    // A view does not take ownership of its delegate; the parent argument is what frees it.
    m_grid->setItemDelegate(new RmsCellDelegate(m_model, m_grid));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    m_grid->SetSearchActive(true);
    m_grid->SetBrowsing([this] { return !m_grid->Editing(); });
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    QFont bold = m_grid->horizontalHeader()->font();
    bold.setBold(true);
    m_grid->horizontalHeader()->setFont(bold);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_grid, 1);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnRmsLink"));
    auto* linkLayout = new QHBoxLayout(panel);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    LinkButton = new QToolButton(panel);
    LinkButton->setObjectName(QStringLiteral("btRmsLink"));
    linkLayout->addWidget(LinkButton, 0, Qt::AlignTop);
    EditPowCode = new QLineEdit(panel);
    EditPowCode->setObjectName(QStringLiteral("EditPowCode"));
    EditPowCode->setReadOnly(true);
    EditPowCode->setFixedWidth(90);
    linkLayout->addWidget(EditPowCode, 0, Qt::AlignTop);
    EditPowUnit = new QLineEdit(panel);
    EditPowUnit->setObjectName(QStringLiteral("EditPowUnit"));
    EditPowUnit->setReadOnly(true);
    EditPowUnit->setFixedWidth(60);
    linkLayout->addWidget(EditPowUnit, 0, Qt::AlignTop);
    EditSekName = new QPlainTextEdit(panel);
    EditSekName->setObjectName(QStringLiteral("EditSekName"));
    EditSekName->setReadOnly(true);
    q7::wrapLongWords(*EditSekName);
    // Two lines of text and 12 pixels around them: a font 16 pixels high gives 44.
    EditSekName->setFixedHeight(EditSekName->fontMetrics().height() * 2 + 12);
    linkLayout->addWidget(EditSekName, 1);
    layout->addWidget(panel);

    // Connected only now because adding the first tab and the first sort entry already changed the
    // current index, at a time when the model and the grid did not exist. The selection model used
    // below also exists only after setModel.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) { ShowKind(tab); });
    connect(m_sort, &QComboBox::currentIndexChanged, this, [this](int order) { SetOrder(order); });
    connect(m_grid, &TOxDBGrid::Search, this, [this](const QString& text) { Search(text); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { CurrentChanged(); });
    // The current input across a reset of the data (another kind, order or a re-read).
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Read before the reset, since the view loses its current index with it. The row is the
        // fallback if the input has gone; the column keeps its last value when no cell is current.
        const QModelIndex current = m_grid->currentIndex();
        m_keptNode = CurrentNode();
        m_keptRow = current.isValid() ? current.row() : -1;
        m_keptColumn = current.isValid() ? current.column() : m_keptColumn;
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The lists' columns come and go with a reset: the widths again.
        LayoutColumns();
        // The input is looked for first, then its old row number within the new size: row 7 of a
        // grid that now has 5 rows becomes 4. If no row was kept, the result is -1 and the first
        // row is taken. On an empty grid the row stays -1, which SetCurrentRow ignores.
        int row = m_model->RowOf(m_keptNode);
        if (row < 0)
            row = std::min(m_keptRow, m_model->rowCount() - 1);
        m_keptNode = nullptr;
        if (row < 0 && m_model->rowCount() > 0)
            row = 0;
        SetCurrentRow(row);
    });

    // By code at first.
    m_sort->setCurrentIndex(1);
    // Called outright as well, so the widths are set whether or not the change of order above
    // reset the model.
    LayoutColumns();
    // Codes are read off the grid and typed elsewhere: never cut short.
    KeepColumnWhole(m_grid, 0);
}

void TQ7CRmsPage::LayoutColumns()
{
    // Widths in pixels of the columns before the price lists; a list's column gets 72. The test on
    // ColFirstList also keeps the index inside the table. Since this runs at each reset, widths
    // dragged by the user do not outlive one.
    static const int widths[TQ7CRmsCacheModel::ColFirstList] = {80, 22, 22, 50, 80, 80, 260};
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, c < TQ7CRmsCacheModel::ColFirstList ? widths[c] : 72);
}

void TQ7CRmsPage::SetMenu(QMenu* popup, QAction* fixed, QAction* link, QAction* openLink)
{
    // To be called once for a page, because each call adds its connections again. LinkButton takes
    // its text and enabled state from openLink, so UpdateMenu has only the action to look after.
    m_popup = popup;
    m_fixed = fixed;
    m_link = link;
    m_openLink = openLink;
    LinkButton->setDefaultAction(openLink);
    connect(popup, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->popup(m_grid->viewport()->mapToGlobal(p)); });
    UpdateMenu();
}

void TQ7CRmsPage::UpdateMenu()
{
    // -1 stands for no usable input. The check against the row count keeps Row from being asked
    // for a row the model does not have.
    const int row = m_grid->currentIndex().isValid() && m_grid->currentIndex().row() < m_model->rowCount()
                        ? m_grid->currentIndex().row()
                        : -1;
    if (m_fixed) {
        m_fixed->setEnabled(row >= 0);
        // The mark is taken from the row's data, not from the click. A checkable action flips
        // itself when clicked, and this puts it right if the price did not follow.
        m_fixed->setChecked(row >= 0 && m_model->Row(row).Fixed);
    }
    // The commands on an input need one; unlocking needs inputs of the kind shown.
    if (m_popup)
        for (QAction* a : m_popup->actions()) {
            if (a->objectName() == QLatin1String("mnuRmsUsers") || a->objectName() == QLatin1String("mnuRmsTest"))
                a->setEnabled(row >= 0);
            else if (a->objectName() == QLatin1String("mnuRmsUnlock"))
                a->setEnabled(m_model->rowCount() > 0);
        }
    // This action is not part of the pop-up menu, so the loop above does not reach it. It depends
    // on a dialog being installed and not on the current row.
    if (m_openLink)
        m_openLink->setEnabled(bool(RmsLinkDialog()));
}

TRmsNode* TQ7CRmsPage::CurrentNode() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() && current.row() < m_model->rowCount() ? m_model->Row(current.row()).Node : nullptr;
}

void TQ7CRmsPage::SetCurrentRow(int row)
{
    // Callers may pass the -1 of a failed lookup. Leaving here on an empty model also keeps the
    // clamp of the column valid.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // The kept column may lie beyond the end after a price list has gone: column 9 of a grid that
    // now has 8 columns becomes 7.
    const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : m_keptColumn;
    m_grid->setCurrentIndex(m_model->index(row, std::clamp(column, 0, m_model->columnCount() - 1)));
}

void TQ7CRmsPage::CurrentChanged()
{
    if (m_link && m_link->isChecked()) {
        EditPowCode->clear();
        EditPowUnit->clear();
        EditSekName->setPlainText(kNoLinkData);
    }
}

void TQ7CRmsPage::ShowKind(int tab)
{
    // Turns the tab's position into the cache's kind code: tab 1 gives 20. Search tests the same
    // codes.
    static const uint8_t kinds[3] = {10, 20, 40};
    if (tab < 0 || tab > 2)
        return;
    if (m_tabs->currentIndex() != tab) {
        m_tabs->setCurrentIndex(tab);   // comes back here
        return;
    }
    m_keptNode = nullptr;
    m_keptRow = 0;
    m_model->SetKind(kinds[tab]);
    // Whatever row the reset handlers settled on, a new kind starts at its first input.
    SetCurrentRow(0);
    m_grid->setFocus();
}

void TQ7CRmsPage::SetOrder(int order)
{
    if (order < 0 || order > 2)
        return;
    if (m_sort->currentIndex() != order) {
        m_sort->setCurrentIndex(order);   // comes back here
        return;
    }
    // No row is set here: if the model resets, the handlers find the same input at its new place.
    m_model->SetOrder(uint8_t(order));
    m_grid->setFocus();
}

void TQ7CRmsPage::Search(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    TRmsNode* found = nullptr;
    {
        // The cache's current kind and order are shared state. They are set to those of the grid
        // and used under one hold of the Lock, so that nothing changes them in between.
        QMutexLocker locker(&m_data.Lock);
        TRmsCache& cache = *m_data.RmsCache;
        cache.SetCurType(m_model->Kind());
        cache.SetCurOrder(m_model->Order());
        qsizetype index = -1;
        switch (m_model->Order()) {
        case 0: {
            bool ok = false;
            // Text that is not wholly a number, such as "12a", leaves the index at -1 and finds
            // nothing.
            const int number = trimmed.toInt(&ok);
            if (ok)
                index = cache.LocateByInt(number);
            break;
        }
        case 1: {
            // The code is filled up with zeros on the right to the length used for the kind shown:
            // 3, 7 or 5 characters. "12" typed among materials is looked up as "1200000".
            const int width = m_model->Kind() == 10 ? 3 : m_model->Kind() == 20 ? 7 : m_model->Kind() == 40 ? 5 : 0;
            if (width > 0)
                index = cache.LocateByCode(PadRightChar(trimmed, width, u'0'));
            break;
        }
        default:
            // The name is searched with the text as typed, so a space at its end counts. The
            // trimmed form only decides whether there is anything to look for.
            index = cache.LocateByNamePrefix(text);
            break;
        }
        if (index >= 0 && index < cache.GetCurCount())
            found = cache.ViewList->Get(index);
    }
    if (!found)
        return;
    int row = m_model->RowOf(found);
    if (row < 0) {
        // The cache changed since the grid read it.
        m_model->Reload();
        row = m_model->RowOf(found);
    }
    // If the input is missing even after the reload, the row is -1 and the grid stays where it is.
    SetCurrentRow(row);
}

void TQ7CRmsPage::Refresh()
{
    m_model->Reload();
    if (!m_grid->currentIndex().isValid())
        SetCurrentRow(0);
}

void TQ7CRmsPage::ToggleFixed()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    bool changed = false;
    {
        QMutexLocker locker(&m_data.Lock);
        // The grid's row is turned into the cache's own node under the Lock. If the node has gone,
        // nothing is changed, but the grid is still read again below.
        if (TRmsNode* node = m_model->LiveNode(current.row())) {
            node->SetPriceFixed(!node->GetPriceFixed());
            q7::Currency price;
            node->RefreshPrice(true, price);
            changed = true;
        }
    }
    if (changed)
        m_data.SetModified(true);
    Refresh();
}

void TQ7CRmsPage::UnlockAll()
{
    bool changed = false;
    {
        QMutexLocker locker(&m_data.Lock);
        TRmsSubCache* sub = m_data.RmsCache->SubOf(m_model->Kind());
        if (!sub)
            return;
        // A price handed to the rows may re-file them: the inputs are taken from a copy of the
        // list and each is looked up again before it is touched.
        const QList<int32_t> numbers = [sub] {
            // Numbers are copied and not addresses, so a number whose input has gone simply fails
            // its lookup.
            QList<int32_t> n;
            for (TRmsNode* node : sub->ByNumber.Items())
                n << node->RmsInternal;
            return n;
        }();
        for (int32_t number : numbers) {
            TRmsNode* node = m_data.RmsCache->FindByInt(number);
            // Passes over an input that has gone or has moved to another kind in the meantime.
            if (!node || node->Owner != sub)
                continue;
            // Read before the mark is cleared. Each input found has its price refreshed, but the
            // estimate counts as modified only if at least one price was fixed.
            changed = changed || node->GetPriceFixed();
            node->SetPriceFixed(false);
            q7::Currency price;
            node->RefreshPrice(true, price);
        }
    }
    if (changed)
        m_data.SetModified(true);
    Refresh();
}

void TQ7CRmsPage::ShowUsers()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    // Made before the Lock is taken and filled while it is held. If the input has gone, the
    // function leaves without showing it.
    TFQ7CRmsUsed dialog(this);
    {
        QMutexLocker locker(&m_data.Lock);
        TRmsNode* node = m_model->LiveNode(current.row());
        if (!node)
            return;
        dialog.ShowInput(node);
    }
    // The dialog holds copies: it runs with the lock free.
    q7::runModal(dialog);
}

void TQ7CRmsPage::ServiceTest()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid() || !m_data.Nodes->Root)
        return;
    // The thread stays out of its pass while the boxes are up: the input cannot go meanwhile.
    CalcSuspension suspension(&m_data);
    // The Lock is held for the lookup alone, so the report's boxes do not run under it; the
    // suspension covers the use of the pointer afterwards.
    TRmsNode* node = nullptr;
    {
        QMutexLocker locker(&m_data.Lock);
        node = m_model->LiveNode(current.row());
    }
    if (node)
        m_data.Nodes->Root->ReportRmsUsers(node);
}

void TQ7CRmsPage::OpenLink()
{
    if (const TQ7CRmsLinkDialog& dialog = RmsLinkDialog())
        dialog(this);
}

// ---- The window's tab --------------------------------------------------------------------------

QWidget* TMDIChild::BuildRmsPage()
{
    m_rmsPage = new TQ7CRmsPage(*m_data, m_pages);
    TQ7CRmsPage* page = m_rmsPage;
    // The main window has its own "mnuRms" (the input register): this one is the cache's.
    auto* popup = new QMenu(page);
    popup->setObjectName(QStringLiteral("mnuRmsCache"));
    // The object names given here are the ones UpdateMenu looks for, so renaming a command means
    // changing both places.
    QAction* fixed = AddAction(popup, QStringLiteral("mnuRmsFixed"), QStringLiteral("&Cena ustalona"), [page] { page->ToggleFixed(); });
    fixed->setCheckable(true);
    QAction* link = AddAction(popup, QStringLiteral("mnuRmsLink"), QStringLiteral("&Powiązanie"), [] {});
    link->setCheckable(true);
    AddAction(popup, QStringLiteral("mnuRmsUsers"), QStringLiteral("&Lista wystąpień nakładu"), [page] { page->ShowUsers(); });
    AddAction(popup, QStringLiteral("mnuRmsUnlock"), QStringLiteral("&Odblokuj wszystkie ceny"), [page] { page->UnlockAll(); });
    AddAction(popup, QStringLiteral("mnuRmsTest"), QStringLiteral("&Test serwisowy"), [page] { page->ServiceTest(); });
    // Made without a menu: SetMenu hands it to the link panel's button.
    QAction* openLink = AddAction(nullptr, QStringLiteral("actRmsLink"), QStringLiteral("Powiązania kodu"), [page] { page->OpenLink(); });
    page->SetMenu(popup, fixed, link, openLink);
    // Showing the tab reads the cache afresh.
    connect(m_pages, &QTabWidget::currentChanged, page, [this, page] {
        // The signal comes for a change to any tab, so the others are turned away here.
        if (m_pages->currentWidget() != page)
            return;
        page->Refresh();
        page->UpdateMenu();
        page->Grid()->setFocus();
    });
    return page;
}
