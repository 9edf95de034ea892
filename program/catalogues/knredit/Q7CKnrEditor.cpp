/*
 * Edits one catalogue position that lives in m_data, with the widgets as its view. The text fields
 * go from m_data to the widgets on a load and come back when a position is saved, while the input
 * and option commands change m_data at once and then bring the lists into line. A row's place in a
 * tree is also its index in m_data, so a command that adds, moves or removes rows refills its
 * list. The check boxes on the input list show the members of the option selected on the shown
 * page: UpdateChecks draws them, TakeChecks stores them, and m_filling keeps the drawing from
 * being stored.
 */
#include "Q7CKnrEditor.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CUnits.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/longwords.h>
#include <q7/modal.h>
#include <q7/numtext.h>

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Index of the first tab, where the question, unit and normative stand; SavePosition opens it
// before it puts the focus in one of them.
constexpr int kPageNormative = 0;

// The indexes follow the order of the addTab calls in the constructor, so moving a tab there means
// changing them here too.
int PageOf(TQ7CKnrList list)
{
    switch (list) {
    case TQ7CKnrList::Variants: return 1;
    case TQ7CKnrList::Groups: return 2;
    case TQ7CKnrList::Selections: return 3;
    }
    return 0;
}

QTreeWidget* MakeTree(const QString& name, const QStringList& columns, QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setHeaderLabels(columns);
    // Qt builds the context menu from the actions of the tree itself, which BuildList adds later.
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    return tree;
}

}

// The order matters: the trees come first because BuildList makes them the parents of their
// actions, the connections need those actions, and Clear at the end touches all of them. The
// database object is kept by reference and must outlive the editor.
TQ7CKnrEditor::TQ7CKnrEditor(TFQ7CDataSql& sql, QWidget* parent) : QWidget(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("KnrEditor"));

    m_edHeader = new QPlainTextEdit(this);
    m_edHeader->setObjectName(QStringLiteral("edHeader"));
    q7::wrapLongWords(*m_edHeader);
    // Tab moves on to the next field instead of putting a tab character into the header.
    m_edHeader->setTabChangesFocus(true);
    m_edHeader->setMaximumHeight(60);
    auto* headerLabel = new QLabel(QStringLiteral("&Nagłówek"), this);
    headerLabel->setBuddy(m_edHeader);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    auto* normPage = new QWidget(m_pages);
    normPage->setObjectName(QStringLiteral("tsNormative"));
    m_edQuestion = new QLineEdit(normPage);
    m_edQuestion->setObjectName(QStringLiteral("edQuestion"));
    m_cbUnit = new QComboBox(normPage);
    m_cbUnit->setObjectName(QStringLiteral("cbUnit"));
    m_cbUnit->setEditable(true);
    // A typed unit stays in the edit line and is not added to the list; ReadFields takes it from
    // there and the check on saving judges it.
    m_cbUnit->setInsertPolicy(QComboBox::NoInsert);
    for (int code = 1; code < UnitCount; ++code) {
        const QString name = UnitName(code);
        uint8_t first = 0;
        // Each symbol once (a name held twice is found at its first code).
        if (!name.isEmpty() && FindUnitCode(name, first) && first == code)
            m_cbUnit->addItem(name);
    }
    // Qt makes the first item added to an empty combo box the current one; -1 leaves no unit
    // chosen.
    m_cbUnit->setCurrentIndex(-1);
    m_edNormative = new QLineEdit(normPage);
    m_edNormative->setObjectName(QStringLiteral("edNormative"));
    auto* form = new QFormLayout(normPage);
    form->addRow(QStringLiteral("&Pytanie"), m_edQuestion);
    form->addRow(QStringLiteral("&Jednostka miary"), m_cbUnit);
    form->addRow(QStringLiteral("N&ormatyw"), m_edNormative);
    m_pages->addTab(normPage, QStringLiteral("Normatyw"));

    const QStringList optionColumns{QStringLiteral("Nr"), QStringLiteral("Pytanie/opis"), QStringLiteral("Dodatek")};
    m_variants.Tree = MakeTree(QStringLiteral("lvVariants"), optionColumns, m_pages);
    m_groups.Tree = MakeTree(QStringLiteral("lvGroups"), optionColumns, m_pages);
    m_selections.Tree = MakeTree(QStringLiteral("lvSelections"), optionColumns, m_pages);
    m_pages->addTab(m_variants.Tree, QStringLiteral("Warianty"));
    m_pages->addTab(m_groups.Tree, QStringLiteral("Grupy"));
    m_pages->addTab(m_selections.Tree, QStringLiteral("Wybory"));

    // This list stands outside the tabs, so its check boxes stay in sight while an option page is
    // shown.
    m_inputs.Tree = MakeTree(QStringLiteral("lvInputs"),
                             {QStringLiteral("Rodzaj"), QStringLiteral("Kod"), QStringLiteral("Norma"),
                              QStringLiteral("Obsługa"), QStringLiteral("J.m."), QStringLiteral("Nazwa")},
                             this);

    BuildList(m_inputs, QStringLiteral("&Dodaj nakład"), QStringLiteral("&Modyfikuj nakład"), QStringLiteral("&Usuń nakład"));
    BuildList(m_variants, QStringLiteral("&Dodaj wariant"), QStringLiteral("&Modyfikuj wariant"), QStringLiteral("&Usuń wariant"));
    BuildList(m_groups, QStringLiteral("&Dodaj grupę"), QStringLiteral("&Modyfikuj grupę"), QStringLiteral("&Usuń grupę"));
    BuildList(m_selections, QStringLiteral("&Dodaj wybór"), QStringLiteral("&Modyfikuj wybór"), QStringLiteral("&Usuń wybór"));
    connect(m_inputs.Add, &QAction::triggered, this, [this] { AddInput(); });
    connect(m_inputs.Modify, &QAction::triggered, this, [this] { ModifyInput(); });
    connect(m_inputs.Delete, &QAction::triggered, this, [this] { DeleteInput(); });
    // The lambdas capture list by value because the loop variable is gone by the time a signal
    // arrives.
    for (TQ7CKnrList list : {TQ7CKnrList::Variants, TQ7CKnrList::Groups, TQ7CKnrList::Selections}) {
        TListView& v = View(list);
        connect(v.Add, &QAction::triggered, this, [this, list] { AddOption(list); });
        connect(v.Modify, &QAction::triggered, this, [this, list] { ModifyOption(list); });
        connect(v.Delete, &QAction::triggered, this, [this, list] { DeleteOption(list); });
        connect(v.Tree, &QTreeWidget::itemDoubleClicked, this, [this, list] { ModifyOption(list); });
        connect(v.Tree, &QTreeWidget::currentItemChanged, this, [this] {
            UpdateCommands();
            UpdateChecks();
        });
    }
    connect(m_inputs.Tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommands(); });
    // The shown page decides whose members the check boxes stand for; on the normative page they
    // disappear.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] { UpdateChecks(); });
    // The signal comes for changes in other columns and for changes made by the program as well.
    // Only column 0 carries a check box, and m_filling marks the program's own drawing.
    connect(m_inputs.Tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0 && !m_filling)
            TakeChecks();
    });
    // TakeChecks builds the whole set anew, so running it a second time for the same click stores
    // the same members.
    connect(m_inputs.Tree, &QTreeWidget::itemClicked, this, [this] {
        if (!m_filling)
            TakeChecks();
    });

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_pages);
    split->addWidget(m_inputs.Tree);
    auto* main = new QVBoxLayout(this);
    main->addWidget(headerLabel);
    main->addWidget(m_edHeader);
    main->addWidget(split, 1);

    Clear();
}

// The actions are children of the tree and go away with it. The tree must already exist when this
// is called.
void TQ7CKnrEditor::BuildList(TListView& view, const QString& add, const QString& modify, const QString& remove)
{
    view.Add = new QAction(add, view.Tree);
    view.Modify = new QAction(modify, view.Tree);
    view.Delete = new QAction(remove, view.Tree);
    // The keys are taken by the list's filter; the menu only shows them.
    view.Add->setShortcut(QKeySequence(Qt::Key_Insert));
    view.Modify->setShortcut(QKeySequence(Qt::Key_Return));
    view.Delete->setShortcut(QKeySequence(Qt::Key_Delete));
    for (QAction* a : {view.Add, view.Modify, view.Delete}) {
        // Four lists share the same three keys; tying each shortcut to its own tree keeps them
        // from being ambiguous in the window.
        a->setShortcutContext(Qt::WidgetShortcut);
        view.Tree->addAction(a);
    }
    view.Tree->installEventFilter(this);
}

TQ7CKnrEditor::TListView& TQ7CKnrEditor::View(TQ7CKnrList list)
{
    switch (list) {
    case TQ7CKnrList::Variants: return m_variants;
    case TQ7CKnrList::Groups: return m_groups;
    case TQ7CKnrList::Selections: return m_selections;
    }
    return m_variants;
}

// Variants is also the value returned when nothing matches, so the answer counts only if found is
// true. The normative page is one such case.
TQ7CKnrList TQ7CKnrEditor::ListOf(QObject* tree, bool* found) const
{
    *found = true;
    if (tree == m_variants.Tree)
        return TQ7CKnrList::Variants;
    if (tree == m_groups.Tree)
        return TQ7CKnrList::Groups;
    if (tree == m_selections.Tree)
        return TQ7CKnrList::Selections;
    *found = false;
    return TQ7CKnrList::Variants;
}

// A current item may exist without being selected, so both are required. The result counts from 0
// and is -1 when no row qualifies.
int TQ7CKnrEditor::Selected(QTreeWidget* tree) const
{
    QTreeWidgetItem* item = tree->currentItem();
    return item && item->isSelected() ? tree->indexOfTopLevelItem(item) : -1;
}

bool TQ7CKnrEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys with Ctrl, Shift or Alt pass through untouched. The keypad modifier is let in so
        // that Insert, Delete and Enter on the keypad work too.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QWidget::eventFilter(watched, event);
        TListView* view = nullptr;
        bool found = false;
        const TQ7CKnrList list = ListOf(watched, &found);
        if (found)
            view = &View(list);
        else if (watched == m_inputs.Tree)
            view = &m_inputs;
        if (view) {
            switch (key->key()) {
            case Qt::Key_Insert:
                view->Add->trigger();
                return true;
            // Enter on the keypad is a key of its own and is not the shortcut shown in the menu,
            // so it is named here beside Return.
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (view->Modify->isEnabled())
                    view->Modify->trigger();
                // The key is used up even when the command is disabled, so the tree does not act
                // on it either.
                return true;
            case Qt::Key_Delete:
                if (view->Delete->isEnabled())
                    view->Delete->trigger();
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Passing -1 selects nothing, which leaves Modify and Delete disabled in the four lists; Add stays
// available.
void TQ7CKnrEditor::Clear()
{
    m_data.Clear();
    FillFields();
    FillInputs(-1);
    for (TQ7CKnrList list : {TQ7CKnrList::Variants, TQ7CKnrList::Groups, TQ7CKnrList::Selections})
        FillList(list, -1);
    // FillList blocks the signals of its tree, so the change of selection does not redraw the
    // check boxes and it is done here.
    UpdateChecks();
}

void TQ7CKnrEditor::FillFields()
{
    m_edHeader->setPlainText(m_data.Header);
    m_edQuestion->setText(m_data.Question);
    // A unit that is not in the list gives index -1; the edit text set next still shows it, and
    // ReadFields returns it unchanged.
    m_cbUnit->setCurrentIndex(m_cbUnit->findText(m_data.UnitName));
    m_cbUnit->setEditText(m_data.UnitName);
    // A normative of 0 is shown as an empty field rather than as a figure.
    m_edNormative->setText(m_data.Normative == 0 ? QString()
                                                 : q7::formatFloat(QStringLiteral("0.#####"), m_data.Normative,
                                                                   q7::polishFormat()));
}

// Until this runs, m_data holds the texts of the last load or save, not what has been typed since.
void TQ7CKnrEditor::ReadFields()
{
    m_data.Header = m_edHeader->toPlainText();
    m_data.Question = m_edQuestion->text();
    m_data.UnitName = m_cbUnit->currentText();
    double normative = 0;
    // Text that is no number becomes 0, which Check refuses as a normative that is zero or too
    // small.
    m_data.Normative = KnrParseNumber(m_edNormative->text(), normative) ? KnrRound5(normative) : 0;
}

// The items are added in the order of Inputs(), which keeps row and index equal. A select outside
// the rows, such as -1, leaves the list without a selection.
void TQ7CKnrEditor::FillInputs(int select)
{
    // Signals are not blocked here, only the storing of checks is held back, so that half-built
    // rows never reach the members of an option.
    m_filling = true;
    QTreeWidget* tree = m_inputs.Tree;
    tree->clear();
    for (const TQ7CKnrInput& row : m_data.Inputs()) {
        auto* item = new QTreeWidgetItem(tree, {row.Kind, row.Code, row.Norm, row.Handling, row.Unit, row.Name});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (select >= 0 && select < tree->topLevelItemCount()) {
        tree->setCurrentItem(tree->topLevelItem(select));
        tree->topLevelItem(select)->setSelected(true);
    }
    m_filling = false;
    UpdateCommands();
    // The new items have no check boxes yet, and the member numbers may have moved with the rows,
    // so the boxes are drawn again from the data.
    UpdateChecks();
}

void TQ7CKnrEditor::FillList(TQ7CKnrList list, int select)
{
    QTreeWidget* tree = View(list).Tree;
    // Keeps currentItemChanged quiet while rows go and come. The price is that the caller has to
    // run UpdateChecks itself afterwards.
    const QSignalBlocker block(tree);
    tree->clear();
    for (int i = 0; i < m_data.Count(list); ++i) {
        const TQ7AddListRec& option = m_data.Option(list, i);
        new QTreeWidgetItem(tree, {QString::number(i + 1), option.Name, option.Addition});
    }
    if (select >= 0 && select < tree->topLevelItemCount()) {
        tree->setCurrentItem(tree->topLevelItem(select));
        tree->topLevelItem(select)->setSelected(true);
    }
    UpdateCommands();
}

// Modify and Delete need a selected row. Add needs none, which is why the key filter triggers it
// without asking.
void TQ7CKnrEditor::UpdateCommands()
{
    for (TListView* v : {&m_inputs, &m_variants, &m_groups, &m_selections}) {
        const bool row = Selected(v->Tree) >= 0;
        v->Modify->setEnabled(row);
        v->Delete->setEnabled(row);
    }
}

bool TQ7CKnrEditor::ShownOption(TQ7CKnrList& list, int& index) const
{
    bool found = false;
    // Both output values are written even when the answer is false, so callers may use them only
    // after true.
    list = ListOf(m_pages->currentWidget(), &found);
    if (!found)
        return false;
    // View has no const form; the cast only reads the tree pointer.
    index = Selected(const_cast<TQ7CKnrEditor*>(this)->View(list).Tree);
    return index >= 0;
}

void TQ7CKnrEditor::UpdateChecks()
{
    TQ7CKnrList list;
    int index = -1;
    const bool show = ShownOption(list, index);
    // Option is asked only when a row is really selected, since index is -1 or unset in meaning
    // otherwise.
    const TQ7AddSet members = show ? m_data.Option(list, index).Members : TQ7AddSet();
    // setCheckState raises itemChanged for column 0, and without the flag TakeChecks would store a
    // half-drawn set after each box.
    m_filling = true;
    QTreeWidget* tree = m_inputs.Tree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (show) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Members count from 1 and tree rows from 0, so the members {1, 3} tick rows 0 and 2.
            item->setCheckState(0, members.count(i + 1) ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            // Clearing the flag only stops the user from changing the box; an empty check state is
            // what makes it disappear.
            item->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
    m_filling = false;
}

// Replaces the whole member set of the shown option with the ticked rows; without such an option
// nothing is stored.
void TQ7CKnrEditor::TakeChecks()
{
    TQ7CKnrList list;
    int index = -1;
    if (!ShownOption(list, index))
        return;
    TQ7AddSet numbers;
    QTreeWidget* tree = m_inputs.Tree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->checkState(0) == Qt::Checked)
            numbers.insert(i + 1);
    m_data.SetMembers(list, index, numbers);
}

// A text that is refused throws out of the first call, before a widget is touched, so the previous
// position stays on the screen.
void TQ7CKnrEditor::LoadFromXml(const QString& positionXml, uint8_t flag, QString* tableSymbol)
{
    m_data.LoadFromXml(positionXml, flag, tableSymbol, &m_sql);
    FillFields();
    FillInputs(-1);
    for (TQ7CKnrList list : {TQ7CKnrList::Variants, TQ7CKnrList::Groups, TQ7CKnrList::Selections})
        FillList(list, -1);
    UpdateChecks();
}

// Returns the result of Save, or 0 when the check or the database refused; the user has then
// already seen the message.
int TQ7CKnrEditor::SavePosition(int parentId, int knrId, const QString& symbol)
{
    ReadFields();
    const TQ7CKnrRefusal refusal = m_data.Check();
    if (refusal.Field != TQ7CKnrField::None) {
        ErrorBox(refusal.Message);
        switch (refusal.Field) {
        case TQ7CKnrField::Header:
            m_edHeader->setFocus();
            break;
        case TQ7CKnrField::Normative:
            // The page is opened first, because a field on a hidden page cannot take the focus.
            m_pages->setCurrentIndex(kPageNormative);
            m_edNormative->setFocus();
            break;
        case TQ7CKnrField::Unit:
            m_pages->setCurrentIndex(kPageNormative);
            m_cbUnit->setFocus();
            break;
        case TQ7CKnrField::Question:
            m_pages->setCurrentIndex(kPageNormative);
            m_edQuestion->setFocus();
            break;
        case TQ7CKnrField::Inputs:
        // None cannot get here past the test above; it is listed so that the switch names it.
        case TQ7CKnrField::None:
            m_inputs.Tree->setFocus();
            break;
        }
        return 0;
    }
    try {
        return m_data.Save(m_sql, parentId, knrId, symbol.trimmed());
    } catch (const EFbTextsChanged& e) {
        // To be changed where it was typed.
        ErrorBox(e.message());
        // The focus goes to the first of the two texts that does not fit the code page; if both
        // fit, it is left alone.
        if (!q7::isCp1250Text(m_data.Header)) {
            m_edHeader->setFocus();
        } else if (!q7::isCp1250Text(m_data.Question)) {
            m_pages->setCurrentIndex(kPageNormative);
            m_edQuestion->setFocus();
        }
        return 0;
    } catch (const q7::Exception& e) {
        ErrorBox(QStringLiteral("Błąd zapisu do bazy danych.\n\r") + e.message());
        return 0;
    }
}

// ---- Commands ------------------------------------------------------------------------------

void TQ7CKnrEditor::AddInput()
{
    TFQ7CAddNak dialog(m_sql, this);
    dialog.PickInput = PickInput;
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // The data places the row at the end of its kind, not at the end of the list, and returns that
    // index so the new row can be selected.
    const int index = m_data.AddInput(dialog.Row());
    FillInputs(index);
}

void TQ7CKnrEditor::ModifyInput()
{
    const int index = Selected(m_inputs.Tree);
    if (index < 0)
        return;
    const TQ7CKnrInput row = m_data.Inputs()[index];
    TFQ7CAddNak dialog(m_sql, this);
    dialog.PickInput = PickInput;
    // The dialog opens at the row's own kind and handling, so OK keeps them.
    dialog.SetKind(KnrKindOfLetter(row.Kind));
    dialog.SetHandling(row.Handling);
    // An id of 0 means the row has no register record, so only its code text can be handed to the
    // dialog.
    if (row.RmsId != 0) {
        try {
            dialog.LoadFromRegister(row.RmsId);
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            return;
        }
    } else {
        dialog.SetCode(row.Code);
    }
    double norm = 0;
    KnrParseNumber(row.Norm, norm);
    dialog.SetNorm(norm);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // A changed kind moves the row: in r1, m1, m2, s1, x1, turning row 4 into labour puts it at
    // row 1. The returned index keeps it selected.
    FillInputs(m_data.ReplaceInput(index, dialog.Row()));
}

void TQ7CKnrEditor::DeleteInput()
{
    const int index = Selected(m_inputs.Tree);
    if (index < 0)
        return;
    m_data.DeleteInput(index);
    // The row that moved up is selected, or the last one. Deleting row 2 of three gives min(2, 1)
    // = 1; deleting the only row gives -1, no selection.
    FillInputs(qMin(index, int(m_data.Inputs().size()) - 1));
}

void TQ7CKnrEditor::AddOption(TQ7CKnrList list)
{
    TFQ7CAddVar dialog(this);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    const int index = m_data.Add(list, dialog.Name(), dialog.Addition());
    // Brings the list into view, so that the check boxes drawn below belong to the new option.
    m_pages->setCurrentIndex(PageOf(list));
    FillList(list, index);
    UpdateChecks();
}

void TQ7CKnrEditor::ModifyOption(TQ7CKnrList list)
{
    const int index = Selected(View(list).Tree);
    if (index < 0)
        return;
    TFQ7CAddVar dialog(this);
    const TQ7AddListRec& option = m_data.Option(list, index);
    dialog.SetValues(option.Name, option.Addition);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    m_data.Modify(list, index, dialog.Name(), dialog.Addition());
    // Only the two texts change, not the order or the members, so the item is updated in place and
    // the selection survives. The texts are read back from the data to show what was stored.
    QTreeWidgetItem* item = View(list).Tree->topLevelItem(index);
    item->setText(1, m_data.Option(list, index).Name);
    item->setText(2, m_data.Option(list, index).Addition);
}

void TQ7CKnrEditor::DeleteOption(TQ7CKnrList list)
{
    const int index = Selected(View(list).Tree);
    if (index < 0)
        return;
    m_data.Delete(list, index);
    // Selects the next option, or the last one, or none when the list is now empty; the check
    // boxes then have to follow that other option.
    FillList(list, qMin(index, m_data.Count(list) - 1));
    UpdateChecks();
}
