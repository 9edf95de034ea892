#include "Q7CHadChild.h"

#include <q7/modal.h>

#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QPointer<TFQ7CHadChild> g_hadChild;
}

TQ7CHadView::TQ7CHadView(TFQ7CDataSql& sql, QWidget* parent) : QWidget(parent), m_sql(sql)
{
    // The groups' dataset has a select only: the window cannot change groups.
    Rows = new TQ7CRegModel(sql.Q7CDatabase, sql.Q7CTransaction, this);
    Rows->SetKeyField(QStringLiteral("HAD_ID"));
    Rows->AddColumn(QStringLiteral("HAD_NAME"), QStringLiteral("Grupa"));
    HadDBGrid = MakeRegGrid(this, "HadDBGrid", Rows);
    HadNavigator = MakeNavigator(this, "HadNavigator", HadDBGrid);
    TabSet = MakeKindTabs(this, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HadNavigator);
    layout->addWidget(HadDBGrid, 1);
    layout->addWidget(TabSet);
    HadNavigator->SetCommand(TQ7CNavigator::Refresh, [this] { Guarded([this] { ReloadGroups(CurrentId()); }); });
    connect(TabSet, &QTabBar::currentChanged, this, [this](int tab) {
        if (const int kind = KindOfTab(tab); kind && kind != m_kind)
            Guarded([&] { SetGroupKind(kind); });
    });
    connect(HadDBGrid, &TOxDBGrid::Search, this, [this](const QString& text) {
        SetCurrentRow(HadDBGrid, Rows->LocatePrefix(QStringLiteral("HAD_NAME"), text));
    });
    connect(HadDBGrid, &QAbstractItemView::doubleClicked, this, [this] {
        if (Chosen)
            Chosen();
    });
    HadDBGrid->installEventFilter(this);
}

bool TQ7CHadView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == HadDBGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Chosen) {
            Chosen();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int32_t TQ7CHadView::CurrentId() const
{
    return RowInt(Rows, CurrentRow(HadDBGrid), QStringLiteral("HAD_ID"));
}

void TQ7CHadView::OpenGroups(int kind, int32_t groupId, bool force)
{
    const bool changed = kind != m_kind;
    if (changed) {
        m_kind = kind;
        const QSignalBlocker block(TabSet);
        TabSet->setCurrentIndex(TabOfKind(kind));
    }
    if (force || changed || !Rows->IsOpen())
        ReloadGroups(groupId);
}

void TQ7CHadView::SetGroupKind(int kind)
{
    m_kind = kind;
    ReloadGroups(CurrentId());
}

void TQ7CHadView::ReloadGroups(int32_t groupId)
{
    TQ7CHourglass wait;
    OpenModel(Rows, RmsGroupsSql(m_kind, {}));
    SetCurrentRow(HadDBGrid, groupId ? std::max(0, Rows->LocateKey(groupId)) : 0);
}

TFQ7CHadChild::TFQ7CHadChild(TFQ7CDataSql& sql, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FQ7CHadChild"));
    setWindowTitle(QStringLiteral("Grupy nakładów RMS"));
    View = new TQ7CHadView(sql, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View);
    resize(420, 460);
}

TFQ7CHadChild::~TFQ7CHadChild() = default;

TFQ7CHadSel::TFQ7CHadSel(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CHadSel"));
    setWindowTitle(QStringLiteral("Wybór grupy nakładów RMS"));
    View = new TQ7CHadView(sql, this);
    View->Chosen = [this] { accept(); };
    bnSelect = new QPushButton(QStringLiteral("&Wybierz"), this);
    bnSelect->setObjectName(QStringLiteral("bnSelect"));
    bnSelect->setDefault(true);
    connect(bnSelect, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(bnSelect);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(View, 1);
    layout->addLayout(bottom);
    resize(420, 460);
}

TFQ7CHadChild* HadChild() { return g_hadChild; }

TFQ7CHadChild* ShowHadChild(TFQ7CDataSql& sql, QMdiArea* mdi, bool enableTabs)
{
    if (g_hadChild) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(g_hadChild->parentWidget())) {
            sub->showNormal();
            mdi->setActiveSubWindow(sub);
        }
    } else {
        auto* child = new TFQ7CHadChild(sql);
        g_hadChild = child;
        AddRegisterChild(mdi, child);
        child->View->OpenGroups(nkMaterial, 0, true);
        child->show();
    }
    g_hadChild->View->TabSet->setEnabled(enableTabs);
    g_hadChild->View->HadDBGrid->setFocus();
    return g_hadChild;
}

bool SelectHad(TFQ7CDataSql& sql, TQ7CHadData& data, QWidget* parent)
{
    TFQ7CHadSel picker(sql, parent);
    bool ok = Guarded([&] {
        if (data.Kind == nkLabour || data.Kind == nkMaterial || data.Kind == nkEquipment)
            picker.View->OpenGroups(data.Kind, 0, true);
        else
            picker.View->ReloadGroups(0);
    });
    if (!ok)
        return false;
    picker.View->TabSet->setEnabled(false);
    TQ7CRegModel* rows = picker.View->Rows;
    rows->FetchAll();
    for (int r = 0; r < rows->RowCount(); ++r)
        if (RowInt(rows, r, QStringLiteral("HAD_TYPE")) == data.Kind
            && RowStr(rows, r, QStringLiteral("HAD_NAME")).trimmed().compare(data.Name.trimmed(), Qt::CaseInsensitive) == 0) {
            SetCurrentRow(picker.View->HadDBGrid, r);
            break;
        }
    picker.View->HadDBGrid->setFocus();
    if (q7::runModal(picker) != QDialog::Accepted)
        return false;
    const int row = CurrentRow(picker.View->HadDBGrid);
    if (row < 0)
        return false;
    data.Id = RowInt(rows, row, QStringLiteral("HAD_ID"));
    data.Kind = uint8_t(RowInt(rows, row, QStringLiteral("HAD_TYPE")));
    data.Name = RowStr(rows, row, QStringLiteral("HAD_NAME")).trimmed().left(127);
    return true;
}
