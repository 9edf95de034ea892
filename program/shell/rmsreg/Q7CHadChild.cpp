/*
 * Lists the groups of one input kind, with a tab for switching kinds, both as a single MDI window
 * and as a modal picker. Each load goes through ReloadGroups(), which queries by m_kind, so the
 * kind has to be set before it runs. ShowHadChild() finds or makes the window; SelectHad() runs
 * the picker on the stack and copies the chosen row into the caller's data.
 */
#include "Q7CHadChild.h"

#include <q7/modal.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFQ7CHadChild::TFQ7CHadChild(TFQ7CDataSql& sql, QWidget* parent) : TQ7CRegWindow(sql.Q7CDatabase, sql.Q7CTransaction, parent)
{
    setObjectName(QStringLiteral("FQ7CHadChild"));
    setWindowTitle(QStringLiteral("Grupy nakładów RMS"));
    Grid()->setObjectName(QStringLiteral("HadDBGrid"));
    Navigator()->setObjectName(QStringLiteral("HadNavigator"));
    // The groups' dataset has a select only: the window cannot change groups.
    Model()->SetKeyField(QStringLiteral("HAD_ID"));
    Model()->AddColumn(QStringLiteral("HAD_NAME"), QStringLiteral("Grupa"));
    SetSearchField(QStringLiteral("HAD_NAME"));
    // CurrentId() is read before the model reopens, so the refresh returns to the same group if it
    // is still listed.
    Navigator()->SetCommand(TQ7CNavigator::Refresh, [this] { Guarded([this] { ReloadGroups(CurrentId()); }); });
    TabSet = MakeKindTabs(this, true);
    MainLayout()->addWidget(TabSet);
    connect(TabSet, &QTabBar::currentChanged, this, [this](int tab) {
        // A tab that gives kind 0, or the kind already shown, causes no reload.
        if (const int kind = KindOfTab(tab); kind && kind != m_kind)
            Guarded([&] { SetGroupKind(kind); });
    });
    resize(420, 460);
    KeepWith(sql.Keeper);
}

// Reloads when forced, when the kind changes or when the model is not open yet; otherwise groupId
// is ignored and the current row stays.
void TFQ7CHadChild::OpenGroups(int kind, int32_t groupId, bool force)
{
    const bool changed = kind != m_kind;
    if (changed) {
        m_kind = kind;
        // With the tab's signals blocked, its handler cannot start a load of its own, and the one
        // below is the only one.
        const QSignalBlocker block(TabSet);
        TabSet->setCurrentIndex(TabOfKind(kind));
    }
    if (force || changed || !Model()->IsOpen())
        ReloadGroups(groupId);
}

void TFQ7CHadChild::SetGroupKind(int kind)
{
    m_kind = kind;
    ReloadGroups(CurrentId());
}

void TFQ7CHadChild::ReloadGroups(int32_t groupId)
{
    TQ7CHourglass wait;
    OpenModel(Model(), RmsGroupsSql(m_kind, {}));
    // Id 0 asks for the first row, and so does an id not in the list: a LocateKey() result of -1
    // becomes max(0, -1) = 0.
    SetCurrentRow(groupId ? std::max(0, Model()->LocateKey(groupId)) : 0);
}

TFQ7CHadSel::TFQ7CHadSel(TFQ7CDataSql& sql, QWidget* parent) : TFQ7CHadChild(sql, parent)
{
    setObjectName(QStringLiteral("FQ7CHadSel"));
    setWindowTitle(QStringLiteral("Wybór grupy nakładów RMS"));
    SetPicker(true);
    bnSelect = new QPushButton(QStringLiteral("&Wybierz"), this);
    bnSelect->setObjectName(QStringLiteral("bnSelect"));
    bnSelect->setDefault(true);
    connect(bnSelect, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(bnSelect);
    MainLayout()->addLayout(bottom);
}

TFQ7CHadChild* HadChild()
{
    // The picker derives from the window class, so the first cast accepts it too and the second
    // has to rule it out.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* child = dynamic_cast<TFQ7CHadChild*>(w); child && !dynamic_cast<TFQ7CHadSel*>(w))
            return child;
    return nullptr;
}

TFQ7CHadChild* ShowHadChild(TFQ7CDataSql& sql, QMdiArea* mdi, bool enableTabs)
{
    TFQ7CHadChild* made = nullptr;
    QMdiSubWindow* sub = ShowSingleMdi(mdi, QStringLiteral("FQ7CHadChild"), [&] {
        made = new TFQ7CHadChild(sql);
        made->setAttribute(Qt::WA_DeleteOnClose);
        return made;
    });
    auto* child = dynamic_cast<TFQ7CHadChild*>(sub->widget());
    // made is set only when the factory above ran. A window that already existed keeps its kind,
    // rows and current group.
    if (made) {
        MinimizeProgramWithSub(sub);
        Guarded([&] { made->OpenGroups(nkMaterial, 0, true); });
    }
    child->show();
    child->TabSet->setEnabled(enableTabs);
    child->Grid()->setFocus();
    return child;
}

// Writes to data only after a row is accepted; each earlier return leaves it as the caller passed
// it. The incoming data.Id is not used.
bool SelectHad(TFQ7CDataSql& sql, TQ7CHadData& data, QWidget* parent)
{
    TFQ7CHadSel picker(sql, parent);
    bool ok = Guarded([&] {
        // For another kind the picker loads its initial one, nkMaterial.
        if (data.Kind == nkLabour || data.Kind == nkMaterial || data.Kind == nkEquipment)
            picker.OpenGroups(data.Kind, 0, true);
        else
            picker.ReloadGroups(0);
    });
    if (!ok)
        return false;
    picker.TabSet->setEnabled(false);
    TQ7CRegModel* rows = picker.Model();
    // The wanted group may be anywhere in the list, so all rows are fetched before the search.
    // Spaces at the ends and letter case do not count: " beton" finds "Beton". With no match the
    // picker stays on the first row.
    rows->FetchAll();
    for (int r = 0; r < rows->RowCount(); ++r)
        if (RowInt(rows, r, QStringLiteral("HAD_TYPE")) == data.Kind
            && RowStr(rows, r, QStringLiteral("HAD_NAME")).trimmed().compare(data.Name.trimmed(), Qt::CaseInsensitive) == 0) {
            picker.SetCurrentRow(r);
            break;
        }
    picker.Grid()->setFocus();
    if (q7::runModal(picker) != QDialog::Accepted)
        return false;
    const int row = picker.CurrentRow();
    // Accepting with no current row, as in an empty list, counts as no choice.
    if (row < 0)
        return false;
    data.Id = RowInt(rows, row, QStringLiteral("HAD_ID"));
    data.Kind = uint8_t(RowInt(rows, row, QStringLiteral("HAD_TYPE")));
    data.Name = RowStr(rows, row, QStringLiteral("HAD_NAME")).trimmed().left(127);
    return true;
}
