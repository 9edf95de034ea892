/*
 * Shows the price lists attached to an estimate on a tab of its window and writes the user's
 * changes back into the estimate's data. The page builds its own widgets and passes radio clicks
 * to the mode setters, while the window's methods build the tab's menu and run attach and detach.
 * Changes to the shared price lists are made under the document's lock. The page only reports
 * whether a list was attached or detached; the window then refills the tab and refreshes the
 * inputs page and the position panel.
 */
#include "Q7CChildPrices.h"
#include "Q7CChild.h"
#include "Q7CChildRms.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CPosPanel.h>
#include <Q7CPrices.h>
#include <RmsNode.h>
#include <q7/exception.h>
#include <q7/registry.h>

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Each button's id is its index in the items, so their order must match the mode numbers of the
// price lists: choosing the third item of rgChoice passes 2 to SetChoiceMode. The box is the
// parent of the buttons and of the group, and they are deleted with it.
QButtonGroup* RadioGroup(QWidget* parent, QVBoxLayout* into, const QString& title, const QString& name,
                         const QStringList& items)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), box);
        layout->addWidget(b);
        group->addButton(b, i);
    }
    into->addWidget(box);
    return group;
}

// A mode without a button leaves the group as it was.
void Check(QButtonGroup* group, int id)
{
    if (QAbstractButton* b = group->button(id))
        b->setChecked(true);
}

}

TQ7CPricesPage::TQ7CPricesPage(TQ7Data& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("tsPrices"));
    auto* layout = new QHBoxLayout(this);
    lvPrices = new QTreeWidget(this);
    lvPrices->setObjectName(QStringLiteral("lvPrices"));
    lvPrices->setRootIsDecorated(false);
    lvPrices->setItemsExpandable(false);
    lvPrices->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPrices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPrices->setHeaderLabels({QStringLiteral("Symbol cennika")});
    lvPrices->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lvPrices, 1);

    auto* side = new QVBoxLayout;
    rgUpdate = RadioGroup(this, side, QStringLiteral(" Cennik lokalny "), QStringLiteral("rgUpdate"),
                          {QStringLiteral("&Aktualizacja"), QStringLiteral("&Zamrożony")});
    // Alt+P and Alt+N are the main menu's "&Pozycja" and "&Narzędzia" beside this window.
    rgChoice = RadioGroup(this, side, QStringLiteral(" Algorytm wyboru "), QStringLiteral("rgChoice"),
                          {QStringLiteral("Pierw&sza"), QStringLiteral("Mn&imalna"), QStringLiteral("&Maksymalna")});
    btSaveDefaults = new QPushButton(QStringLiteral("Zapisz &domyślne"), this);
    btSaveDefaults->setObjectName(QStringLiteral("btSaveDefaults"));
    side->addWidget(btSaveDefaults);
    side->addStretch(1);
    layout->addLayout(side);

    // A switch from the first button to the second gives two signals, (0, off) and (1, on);
    // testing the flag leaves one call per change.
    connect(rgUpdate, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !m_filling)
            SetUpdateMode(id);
    });
    connect(rgChoice, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !m_filling)
            SetChoiceMode(id);
    });
    connect(btSaveDefaults, &QPushButton::clicked, this, [this] { SaveDefaults(); });
}

void TQ7CPricesPage::SetMenu(QMenu* popup)
{
    // The point comes in the viewport's coordinates, not the tree's own, which include the header;
    // mapping it from the tree would open the menu too high.
    connect(lvPrices, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& p) { popup->popup(lvPrices->viewport()->mapToGlobal(p)); });
}

void TQ7CPricesPage::Fill()
{
    // Checking a button below emits idToggled. Without this flag, filling the page would send the
    // modes just read back through the setters.
    m_filling = true;
    lvPrices->clear();
    const TQ7CPrices& prices = *m_data.Prices;
    // Rows are added in the order of the price lists, so a row's number is also its list's index;
    // detaching relies on this.
    for (int i = 0; i < prices.GetCount(); ++i)
        new QTreeWidgetItem(lvPrices, {prices.GetName(i)});
    Check(rgUpdate, prices.UpdateMode);
    Check(rgChoice, prices.ChoiceMode);
    m_filling = false;
}

void TQ7CPricesPage::SetUpdateMode(int mode)
{
    {
        // Going back to updating re-prices every cached input and its rows.
        QMutexLocker locker(&m_data.Lock);
        m_data.Prices->SetUpdateMode(uint8_t(mode));
    }
}

void TQ7CPricesPage::SetChoiceMode(int mode)
{
    {
        QMutexLocker locker(&m_data.Lock);
        m_data.Prices->SetChoiceMode(uint8_t(mode));
    }
}

void TQ7CPricesPage::SaveDefaults()
{
    const TQ7CPrices& prices = *m_data.Prices;
    try {
        prices.SaveDefaults();
    } catch (const q7::ERegistryException& e) {
        // A settings file that cannot be written is told by the settings store's warning.
        if (!e.told())
            ErrorBox(e.message());
        // Both handlers return, so the message of success appears only after a save that threw
        // nothing.
        return;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return;
    }
    // Nothing else shows that the defaults changed: what new estimates will get is told.
    QStringList lists;
    for (int i = 0; i < prices.GetCount(); ++i)
        lists << u'<' + prices.GetName(i) + u'>';
    // The mnemonic sign is taken out of the button's text, so "&Zamrożony" is told as "Zamrożony".
    // A mode without a button is told by its number. Both texts go into one arg call, so a "%2"
    // inside a list's name is not taken for a placeholder.
    const QAbstractButton* mode = rgUpdate->button(prices.UpdateMode);
    InfoBox(QStringLiteral("Zapisano jako domyślne dla nowych kosztorysów:\ncenniki: %1\ncennik lokalny: %2")
                .arg(lists.isEmpty() ? QStringLiteral("brak") : lists.join(QStringLiteral(", ")),
                     mode ? QString(mode->text()).remove(u'&') : QString::number(prices.UpdateMode)));
}

bool TQ7CPricesPage::Attach(const QString& symbol)
{
    // Asked here, before the lock: a cached input has one price column per list.
    if (m_data.Prices->GetCount() >= RmsPriceColumns) {
        // The 11 in this text is written out, so it must be changed together with RmsPriceColumns.
        ErrorBox(QStringLiteral("Nie można dołączyć cennika <") + symbol
                 + QStringLiteral(">: kosztorys ma już dołączone 11 cenników"));
        return false;
    }
    const int before = m_data.Prices->GetCount();
    {
        // The new column of every cached input and the prices it gives them, as one step.
        QMutexLocker locker(&m_data.Lock);
        m_data.Prices->Add(symbol);
    }
    // An unchanged count means that no list was added: the estimate is not marked as modified and
    // the caller refreshes nothing.
    if (m_data.Prices->GetCount() == before)
        return false;
    m_data.SetModified(true);
    return true;
}

int TQ7CPricesPage::SelectedIndex() const
{
    const QList<QTreeWidgetItem*> selected = lvPrices->selectedItems();
    return selected.isEmpty() ? -1 : lvPrices->indexOfTopLevelItem(selected.first());
}

bool TQ7CPricesPage::DetachSelected()
{
    // The index comes from the widget's rows, so the page must be refilled after each deletion.
    // With rows 0, 1 and 2, deleting 1 moves the last list to index 1 while its row still stands
    // at 2.
    const int i = SelectedIndex();
    if (i < 0 || i >= m_data.Prices->GetCount())
        return false;
    {
        QMutexLocker locker(&m_data.Lock);
        m_data.Prices->Delete(i);
    }
    m_data.SetModified(true);
    return true;
}

// ---- The window's tab --------------------------------------------------------------------------

QWidget* TMDIChild::BuildPricesPage()
{
    m_pricesPage = new TQ7CPricesPage(*m_data, m_pages);
    TQ7CPricesPage* page = m_pricesPage;
    auto* popup = new QMenu(page);
    popup->setObjectName(QStringLiteral("mnuPrices"));
    AddAction(popup, QStringLiteral("mnuPriceAttach"), QStringLiteral("&Dołącz cennik"), [this] { AttachPriceList(); });
    QAction* detach = AddAction(popup, QStringLiteral("mnuPriceDetach"), QStringLiteral("&Odłącz cennik"), [this] { DetachPriceList(); });
    // Detaching needs a selected row. The state is set once now, then on each change of selection
    // and again just before the menu opens.
    const auto states = [page, detach] { detach->setEnabled(page->SelectedIndex() >= 0); };
    states();
    connect(popup, &QMenu::aboutToShow, page, states);
    connect(page->lvPrices, &QTreeWidget::itemSelectionChanged, page, states);
    page->SetMenu(popup);
    return page;
}

void TMDIChild::FillPriceLists()
{
    // Both pages must exist by now, as neither pointer is tested.
    m_pricesPage->Fill();
    m_rmsPage->Refresh();
}

void TMDIChild::AttachPriceList()
{
    // An empty result means that no list was chosen; then, as when Attach refuses, nothing has
    // changed and the views stay as they are.
    const std::optional<QString> symbol = m_services->SelectPriceList(this);
    if (!symbol || !m_pricesPage->Attach(*symbol))
        return;
    FillPriceLists();
    m_posPanel->RefreshPositionValues();
}

void TMDIChild::DetachPriceList()
{
    if (!m_pricesPage->DetachSelected())
        return;
    FillPriceLists();
    m_posPanel->RefreshPositionValues();
}
