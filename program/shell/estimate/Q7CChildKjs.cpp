// The tab "KJS" of the estimate window: the one-off equipment costs of the estimate, one list
// item per row, added, replaced and deleted through "Pozycja kosztów jednorazowych sprzętu".
#include "Q7CChild.h"

#include <OxBoxes.h>
#include <Q7CAddKjs.h>
#include <Q7CData.h>
#include <Q7CKjs.h>
#include <Q7CUnits.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <q7/modal.h>
#include <q7/numtext.h>
#include <q7/prompts.h>

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMutexLocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <optional>

namespace {

// The list's keys: Insert adds, Enter replaces, Delete deletes.
class KjsKeys : public QObject {
public:
    // run gets the key code and returns true when it has used the key up; the list then never sees
    // that key press.
    KjsKeys(QObject* parent, std::function<bool(int key)> run) : QObject(parent), m_run(std::move(run)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The keypad's Enter arrives with KeypadModifier, so that one is let through as well.
            // Combinations such as Ctrl+Delete are left to the list.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
                if (m_run(key->key()))
                    return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(int)> m_run;
};

// The name of the cached input with the row's code; nothing when the cache has none.
std::optional<QString> KjsCachedName(TQ7Data& data, const TRmsCode& code)
{
    // Held for the whole lookup, because the node belongs to the cache. The name is put into the
    // result before the lock is released, so no caller keeps a pointer into the cache.
    QMutexLocker locker(&data.Lock);
    if (!data.RmsCache->SubOf(code.Kind))
        return std::nullopt;
    if (const TRmsNode* node = data.RmsCache->FindByCode(code, 0))
        return node->RmsName;
    return std::nullopt;
}

// Fills an existing item from the row, for new and changed rows alike. A row whose input is not in
// the cache stays listed under a placeholder name. The texts are for display only: ModifyKjs takes
// the figures from the document, so the formatting here does not alter them.
void ShowKjsRow(QTreeWidgetItem* item, TQ7Data& data, const TQ7KjsRow& row)
{
    const QString name = KjsCachedName(data, row.Code).value_or(QStringLiteral("#### Brak sprzętu w rejestrze ####"));
    item->setText(0, u'[' + FormatNakCode(row.Code) + QStringLiteral("] ") + name);
    item->setText(1, q7::formatFloat(QStringLiteral("#0"), row.Quantity));
    item->setText(2, q7::formatFloat(QStringLiteral("#0"), row.Distance));
    item->setText(3, q7::formatCurr(QStringLiteral("#0.00"), row.Cena5, q7::polishFormat()));
    item->setText(4, q7::formatCurr(QStringLiteral("#0.00"), row.Cena1, q7::polishFormat()));
    for (int c = 1; c <= 4; ++c)
        item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

}

// Item i of the list stands for row i of the document's Kjs; the other methods find the row by the
// item's position. Sorting must therefore stay off in this list.
QWidget* TMDIChild::BuildKjsPage()
{
    m_kjsList = new QTreeWidget(m_pages);
    m_kjsList->setObjectName(QStringLiteral("lvKJS"));
    m_kjsList->setRootIsDecorated(false);
    m_kjsList->setItemsExpandable(false);
    m_kjsList->setUniformRowHeights(true);
    m_kjsList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_kjsList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_kjsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_kjsList->setHeaderLabels({QStringLiteral("ETO/Nazwa sprzętu"), QStringLiteral("Ilość"), QStringLiteral("Dystans [km]"),
                                QStringLiteral("Stawka zł/5 km"), QStringLiteral("Stawka zł/km")});
    for (int c = 1; c <= 4; ++c)
        m_kjsList->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    m_kjsList->header()->resizeSection(0, 320);
    m_kjsList->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("mnuKjs"));
    AddAction(popup, QStringLiteral("mnuKjsAdd"), QStringLiteral("&Dodaj sprzęt"), [this] { AddKjs(); });
    QAction* modify = AddAction(popup, QStringLiteral("mnuKjsModify"), QStringLiteral("&Modyfikuj"), [this] { ModifyKjs(); });
    QAction* remove = AddAction(popup, QStringLiteral("mnuKjsDelete"), QStringLiteral("&Usuń sprzęt"), [this] { DeleteKjs(); });
    // Double click and keys test the actions' enabled state before triggering them, so this rule
    // guards those paths as well as the menu.
    const auto updateStates = [this, modify, remove] {
        const bool selected = !m_kjsList->selectedItems().isEmpty();
        modify->setEnabled(selected);
        remove->setEnabled(selected);
    };
    // No selection signal has come yet, so the empty list needs its states set here.
    updateStates();
    connect(m_kjsList, &QTreeWidget::itemSelectionChanged, this, updateStates);
    connect(popup, &QMenu::aboutToShow, this, updateStates);
    // The point arrives in viewport coordinates, below the header, hence the mapping through the
    // viewport and not the list itself.
    connect(m_kjsList, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->popup(m_kjsList->viewport()->mapToGlobal(p)); });
    connect(m_kjsList, &QTreeWidget::itemDoubleClicked, this, [modify] {
        if (modify->isEnabled())
            modify->trigger();
    });
    // Names come from the input cache, which changes under the list (merging, deleted
    // positions): the tab shows them afresh.
    connect(m_pages, &QTabWidget::currentChanged, m_kjsList, [this] {
        if (m_pages->currentWidget() != m_kjsList)
            return;
        // Bounded by both counts, so that a list not yet refilled after the rows changed is never
        // indexed past either end. Items are rewritten in place, which keeps the selection.
        for (int i = 0; i < m_kjsList->topLevelItemCount() && i < m_data->Kjs->Count(); ++i)
            ShowKjsRow(m_kjsList->topLevelItem(i), *m_data, m_data->GetKjsRow(i));
    });
    // Relies on the add action being the first entry of the menu; an entry placed before it would
    // be run by Insert instead.
    QAction* add = popup->actions().first();
    m_kjsList->installEventFilter(new KjsKeys(m_kjsList, [add, modify, remove](int key) {
        QAction* a = key == Qt::Key_Insert                            ? add
                     : key == Qt::Key_Return || key == Qt::Key_Enter ? modify
                     : key == Qt::Key_Delete                          ? remove
                                                                      : nullptr;
        if (!a)
            return false;
        // The key counts as used even when its action is disabled: Enter or Delete with nothing
        // selected does nothing and does not reach the tree's own key handling.
        if (a->isEnabled())
            a->trigger();
        return true;
    }));
    return m_kjsList;
}

// Rebuilds the list in row order, which sets up the match between item and row positions. Clearing
// deletes the old items, so the selection is lost and item pointers kept from before are invalid.
void TMDIChild::FillKjsList()
{
    m_kjsList->clear();
    for (int i = 0; i < m_data->Kjs->Count(); ++i)
        ShowKjsRow(new QTreeWidgetItem(m_kjsList), *m_data, m_data->GetKjsRow(i));
}

// The document is touched only after the dialog is accepted. The new item goes to the end of the
// list, so the match of positions holds as long as Kjs->Add puts its row last.
void TMDIChild::AddKjs()
{
    TFQ7CAddKjs dialog(this, m_data.get());
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    m_data->SetModified(true);
    const int r = m_data->Kjs->Add();
    m_data->Kjs->Rows[r] = dialog.Row();
    auto* item = new QTreeWidgetItem(m_kjsList);
    ShowKjsRow(item, *m_data, m_data->GetKjsRow(r));
    // Making the item current also selects it, which enables modifying and deleting through the
    // selection signal.
    m_kjsList->setCurrentItem(item);
}

void TMDIChild::ModifyKjs()
{
    const QList<QTreeWidgetItem*> selected = m_kjsList->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    // The position in the list is the row index: the third item gives 2 and so edits Rows[2].
    const int r = m_kjsList->indexOfTopLevelItem(item);
    // A copy, so the dialog starts from fixed values and cancelling leaves the stored row as it
    // was.
    const TQ7KjsRow row = m_data->GetKjsRow(r);
    TFQ7CAddKjs dialog(this, m_data.get());
    // An input missing from the cache gives the dialog an empty name, not the placeholder text
    // that the list shows.
    dialog.SetRow(row, KjsCachedName(*m_data, row.Code).value_or(QString()).trimmed());
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    m_data->SetModified(true);
    m_data->Kjs->Rows[r] = dialog.Row();
    ShowKjsRow(item, *m_data, m_data->GetKjsRow(r));
}

void TMDIChild::DeleteKjs()
{
    const QList<QTreeWidgetItem*> selected = m_kjsList->selectedItems();
    if (selected.isEmpty())
        return;
    // Any answer other than Yes leaves both the row and its item in place.
    if (ShowMessageBox(QStringLiteral("Czy usunąć wybrany sprzęt?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false)
        != q7::BtnYes)
        return;
    QTreeWidgetItem* item = selected.first();
    // The index has to be read while the item is still in the list. Row and item both go, so the
    // later ones move up together: with three rows, deleting item 1 turns row 2 and item 2 into
    // number 1.
    m_data->Kjs->Delete(m_kjsList->indexOfTopLevelItem(item));
    m_data->SetModified(true);
    // Deleting a tree item also takes it out of its tree, so no separate removal is needed.
    delete item;
}
