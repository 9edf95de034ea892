/*
 * Shows the register of RMS inputs as a list of groups beside a list of inputs, both read in one
 * transaction, inside an MDI window or a picker dialog. The view keeps the kind, layout and
 * filter, and ReloadRegister turns them into selects: groups first, then the inputs of the current
 * group, or in two layouts the inputs alone. Selecting a group reloads the inputs; selecting an
 * input updates its link and calls InputChanged. While m_reloading is set, both reactions are
 * silent. ShowRmsChild reuses one window, and SelectRms copies the chosen row to its caller.
 */
#include "Q7CRmsChild.h"

#include "Q7CAddRms.h"
#include "Q7CRmsRngExp.h"

#include <OxBoxes.h>
#include <OxWholeColumn.h>
#include <Q7CConfig.h>
#include <Q7CUtil.h>
#include <q7/modal.h>
#include <q7/numtext.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The pointer turns null by itself when the window is destroyed on closing, which is how
// ShowRmsChild knows that it has to make a new one.
QPointer<TFQ7CRmsChild> g_rmsChild;

const QString kRmsId = QStringLiteral("RMS_ID");
const QString kHadId = QStringLiteral("HAD_ID");

// One input by its id, with the columns of the lists.
QString RmsInputSql()
{
    // The left join keeps an input whose RMS_HADID matches no group; HAD_NAME is then null. The
    // single parameter is the input's id.
    return QStringLiteral("select RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_FLAGS, RMS_UNIT, RMS_HADID, RMS_STATE, RMS_DETAILS, "
                          "HAD_NAME from RMS left join HAD on RMS_HADID = HAD_ID where RMS_ID = ?");
}

}

// The view has a transaction of its own, begun on the shared database object; both lists use it,
// and so does the reading of links.
TQ7CRmsView::TQ7CRmsView(TFQ7CDataSql& sql, bool picker, QWidget* parent)
    : QWidget(parent), RmsTransaction(sql.Q7CDatabase), m_sql(sql), m_picker(picker)
{
    HadDataSet = new TQ7CRegModel(sql.Q7CDatabase, RmsTransaction, this);
    HadDataSet->SetKeyField(kHadId);
    HadDataSet->AddColumn(QStringLiteral("HAD_NAME"), QStringLiteral("Grupa"));
    RmsDataSet = new TQ7CRegModel(sql.Q7CDatabase, RmsTransaction, this);
    RmsDataSet->SetKeyField(kRmsId);
    RmsDataSet->SetBatchSize(100);
    RmsDataSet->SetRowSQL(RmsInputSql());
    RmsDataSet->AddColumn({QString(), QStringLiteral("ETO"), 90, Qt::AlignLeft | Qt::AlignVCenter, [](const TQ7CRegRecord& r) {
                               return RmsCodeText(int(r.Int(QStringLiteral("RMS_TYPE"))), r.Value(QStringLiteral("RMS_ETO")).AsString(),
                                                  int(r.Int(QStringLiteral("RMS_PFX"))));
                           }});
    RmsDataSet->AddColumn({QStringLiteral("RMS_UNIT"), QStringLiteral("J.m."), 50, Qt::AlignLeft | Qt::AlignVCenter,
                           [](const TQ7CRegRecord& r) { return UnitName(int(r.Int(QStringLiteral("RMS_UNIT")))); }});
    // The group's name comes with the row: no look-up per row.
    RmsDataSet->AddColumn({QString(), QStringLiteral("Nazwa nakładu"), 500, Qt::AlignLeft | Qt::AlignVCenter,
                           [this](const TQ7CRegRecord& r) {
                               // The layout is read when the text is made, not when the column is
                               // added, so the same row can read differently after SetLayout. This
                               // is column 2, which CurrentInput and SelectRms fetch by number: a
                               // column put before it would change what they return.
                               return RmsNameText(r.Value(QStringLiteral("HAD_NAME")).AsString(),
                                                  r.Value(QStringLiteral("RMS_DETAILS")).AsString(), m_layout);
                           }});

    // Top panel.
    RmsDbGrid = MakeRegGrid(this, "RmsDbGrid", RmsDataSet);
    HadDBGrid = MakeRegGrid(this, "HadDBGrid", HadDataSet);
    // Codes are read off the grid and typed elsewhere: never cut short.
    KeepColumnWhole(RmsDbGrid, 0);
    RmsNavigator = MakeNavigator(this, "RmsNavigator", RmsDbGrid);
    cbSort = new QComboBox(this);
    cbSort->setObjectName(QStringLiteral("cbSort"));
    // The position of an entry is the layout's number: a choice goes to SetLayout as it is, and
    // SetLayout selects the entry at m_layout. Reordering the entries would therefore pick wrong
    // layouts.
    cbSort->addItems({QStringLiteral("Struktura + szczegóły (alfabetycznie)"), QStringLiteral("Struktura + szczegóły (kodami)"),
                      QStringLiteral("Kod ETO nakładu"), QStringLiteral("Nazwa nakładu")});
    auto* filter = new QGroupBox(QStringLiteral(" Filtr "), this);
    sbFiltered = new QToolButton(filter);
    sbFiltered->setObjectName(QStringLiteral("sbFiltered"));
    sbFiltered->setCheckable(true);
    sbFiltered->setText(QStringLiteral("Filtr"));
    sbFiltered->setToolTip(QStringLiteral("Uaktywnij filtr"));
    auto edit = [filter](const char* name) {
        auto* e = new QLineEdit(filter);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    edHadFilter = edit("edHadFilter");
    edBegSymbol = edit("edBegSymbol");
    edBegSymbol->setMaximumWidth(90);
    edRmsFilter = edit("edRmsFilter");
    auto* fl = new QHBoxLayout(filter);
    fl->addWidget(sbFiltered);
    // Alt+letter is shared with the main menu ("&Okno") and the kind tabs ("&Sprzęt").
    const std::pair<const char*, QLineEdit*> labelled[] = {
        {"Poszukiwane frazy w &grupach", edHadFilter}, {"Ograniczenie s&ymbolu", edBegSymbol}, {"w s&zczegółach", edRmsFilter}};
    for (const auto& [text, e] : labelled) {
        auto* l = new QLabel(QString::fromUtf8(text), filter);
        l->setBuddy(e);
        fl->addWidget(l);
        fl->addWidget(e, e == edBegSymbol ? 0 : 1);
    }
    cbLinkSek = new QCheckBox(QStringLiteral("Powiązania"), this);
    cbLinkSek->setObjectName(QStringLiteral("cbLinkSek"));
    auto* top = new QHBoxLayout;
    top->addWidget(RmsNavigator);
    top->addWidget(cbSort);
    top->addWidget(cbLinkSek);
    top->addStretch();

    Splitter = new QSplitter(this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->addWidget(HadDBGrid);
    Splitter->addWidget(RmsDbGrid);
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({220, 600});
    // The groups stay hidden until SetLayout decides whether the layout shows them.
    HadDBGrid->hide();

    // Links strip.
    pnBottom = new QWidget(this);
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    bnLink = new QPushButton(QStringLiteral("..."), pnBottom);
    bnLink->setObjectName(QStringLiteral("bnLink"));
    bnLink->setToolTip(QStringLiteral("Powiązania kodu"));
    auto ro = [this](const char* name, int width) {
        auto* e = new QLineEdit(pnBottom);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        if (width)
            e->setFixedWidth(width);
        return e;
    };
    edSekEto = ro("edSekEto", 70);
    edSekUnit = ro("edSekUnit", 45);
    edSekPrice = ro("edSekPrice", 75);
    // A width of 0 fixes nothing here; resizeEvent sizes this field.
    edSekName = ro("edSekName", 0);
    auto* bl = new QHBoxLayout(pnBottom);
    bl->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{bnLink, edSekEto, edSekUnit, edSekPrice, edSekName})
        bl->addWidget(w);
    pnBottom->hide();

    TabSet = MakeKindTabs(this, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addWidget(filter);
    layout->addWidget(Splitter, 1);
    layout->addWidget(pnBottom);
    layout->addWidget(TabSet);
    // A lost server: the lists go (nothing stale shown) until the database is attached anew.
    Offline = new TQ7COfflineBar(
        sql.Keeper,
        [this] {
            // Both ids are taken before the lists close, since afterwards there is no current row
            // to read them from; the second function uses them to return to the same place.
            m_groupBeforeLoss = CurrentGroupId();
            m_inputBeforeLoss = CurrentInputId();
            // Emptying the lists can move the current row, and the flag keeps those signals from
            // starting queries on a lost connection. The guard object clears it on leaving, by
            // exception too.
            m_reloading = true;
            struct Done {
                bool& flag;
                ~Done() { flag = false; }
            } done{m_reloading};
            RmsDataSet->Close();
            HadDataSet->Close();
            // The strip is blanked from an empty link with ShowLink, because LoadLinks could go to
            // the database.
            m_link = {};
            ShowLink();
        },
        [this] { ReloadRegister(m_groupBeforeLoss, m_inputBeforeLoss); }, this);
    layout->insertWidget(0, Offline);

    // Menus.
    RmsPopupMenu = new QMenu(this);
    RmsPopupMenu->setObjectName(QStringLiteral("RmsPopupMenu"));
    mnAdd = RmsPopupMenu->addAction(QStringLiteral("&Dodaj nakład RMS"));
    mnModify = RmsPopupMenu->addAction(QStringLiteral("&Modyfikacja RMS"));
    mnDelete = RmsPopupMenu->addAction(QStringLiteral("&Usuń nakład RMS"));
    RmsPopupMenu->addSeparator();
    Links = RmsPopupMenu->addAction(QStringLiteral("&Powiązanie"));
    Links->setObjectName(QStringLiteral("Links"));
    Links->setCheckable(true);
    // Nobody can pick this entry by hand, yet its check mark is what decides whether links are
    // shown: LinksClick flips it and LoadLinks reads it.
    Links->setEnabled(false);
    HadPopupMenu = new QMenu(this);
    mnDeleteGroup = HadPopupMenu->addAction(QStringLiteral("&Usuń grupę"));
    RmsDbGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    HadDBGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RmsDbGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // With no rows there is nothing to modify or delete, but adding stays possible.
        const bool any = RmsDataSet->RowCount() > 0;
        mnModify->setEnabled(any);
        mnDelete->setEnabled(any);
        RmsPopupMenu->popup(RmsDbGrid->viewport()->mapToGlobal(p));
    });
    connect(HadDBGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        mnDeleteGroup->setEnabled(HadDataSet->RowCount() > 0);
        HadPopupMenu->popup(HadDBGrid->viewport()->mapToGlobal(p));
    });
    connect(mnAdd, &QAction::triggered, this, [this] { Guarded([this] { AddInput(); }); });
    connect(mnModify, &QAction::triggered, this, [this] { Guarded([this] { ModifyInput(); }); });
    connect(mnDelete, &QAction::triggered, this, [this] { Guarded([this] { DeleteInput(); }); });
    connect(mnDeleteGroup, &QAction::triggered, this, [this] { Guarded([this] { DeleteGroup(); }); });
    RmsNavigator->SetCommand(TQ7CNavigator::Insert, [this] { Guarded([this] { AddInput(); }); });
    RmsNavigator->SetCommand(TQ7CNavigator::Edit, [this] { Guarded([this] { ModifyInput(); }); });
    RmsNavigator->SetCommand(TQ7CNavigator::Delete, [this] { Guarded([this] { DeleteInput(); }); });
    RmsNavigator->SetCommand(TQ7CNavigator::Refresh,
                             [this] { Guarded([this] { ReloadRegister(CurrentGroupId(), CurrentInputId()); }); });

    // Filter, layout, kind, links.
    connect(sbFiltered, &QToolButton::clicked, this, [this] { Guarded([this] { FilterClick(); }); });
    // Editing a phrase only releases the button: setChecked does not emit clicked, so the lists
    // keep the filter in force. The next click presses the button again, and FilterClick builds a
    // filter from the new texts.
    for (QLineEdit* e : {edHadFilter, edBegSymbol, edRmsFilter})
        connect(e, &QLineEdit::textChanged, sbFiltered, [this] { sbFiltered->setChecked(false); });
    edHadFilter->installEventFilter(this);
    edRmsFilter->installEventFilter(this);
    connect(cbSort, &QComboBox::activated, this, [this](int layout) {
        Guarded([&] {
            SetLayout(layout);
            ReloadRegister(CurrentGroupId(), CurrentInputId());
        });
        RmsDbGrid->setFocus();
    });
    connect(TabSet, &QTabBar::currentChanged, this, [this](int tab) {
        const int kind = KindOfTab(tab);
        // The signal also comes for a tab that stands for no kind or for the kind already shown;
        // neither needs a reload.
        if (!kind || kind == m_kind)
            return;
        // SetKind takes the input before the group, while ReloadRegister takes the group first.
        // Both are plain integers, so the compiler will not notice a swap.
        Guarded([&] { SetKind(kind, CurrentInputId(), CurrentGroupId()); });
        // The links strip belongs to the materials.
        if (kind != nkMaterial && cbLinkSek->isChecked())
            cbLinkSek->click();
    });
    connect(cbLinkSek, &QCheckBox::clicked, this, [this] { Guarded([this] { LinksClick(); }); });
    connect(bnLink, &QPushButton::clicked, this, [this] { OpenLinkDialog(); });

    // Grids.
    connect(HadDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { GroupChanged(); });
    connect(RmsDbGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { InputChangedHere(); });
    connect(HadDBGrid, &TOxDBGrid::Search, this, [this](const QString& text) {
        Guarded([&] { SetCurrentRow(HadDBGrid, HadDataSet->LocatePrefix(QStringLiteral("HAD_NAME"), text)); });
    });
    connect(RmsDbGrid, &TOxDBGrid::Search, this, [this](const QString& text) {
        // In the name layout the typed text is ignored. The details layout searches RMS_DETAILS,
        // the other layouts search the code in RMS_ETO.
        if (m_layout == rlName)
            return;
        const QString field = m_layout == rlDetails ? QStringLiteral("RMS_DETAILS") : QStringLiteral("RMS_ETO");
        Guarded([&] { SetCurrentRow(RmsDbGrid, RmsDataSet->LocatePrefix(field, text)); });
    });
    connect(RmsDbGrid, &QAbstractItemView::doubleClicked, this, [this] {
        // In the picker a double click takes the row; elsewhere, or with no Chosen set, it opens
        // the row for editing. Enter in eventFilter follows the same rule.
        if (m_picker && Chosen)
            Chosen();
        else
            Guarded([this] { ModifyInput(); });
    });
    RmsDbGrid->installEventFilter(this);
    HadDBGrid->installEventFilter(this);
}

TQ7CRmsView::~TQ7CRmsView()
{
    // An exception must not leave a destructor, so a commit that fails, for instance after the
    // connection is lost, is dropped without a message.
    try {
        if (RmsTransaction.InTransaction())
            RmsTransaction.Commit();
    } catch (const q7::Exception&) {
    }
}

bool TQ7CRmsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter in the two phrase boxes stops here, so neither the box nor the dialog around it acts
    // on it; the filter is applied by the button alone.
    if ((watched == edHadFilter || watched == edRmsFilter) && enter)
        return true;
    if (watched == RmsDbGrid) {
        if (enter) {
            if (m_picker && Chosen)
                Chosen();
            else
                Guarded([this] { ModifyInput(); });
            return true;
        }
        if (key == Qt::Key_Insert) {
            Guarded([this] { AddInput(); });
            return true;
        }
        if (key == Qt::Key_Delete) {
            Guarded([this] { DeleteInput(); });
            return true;
        }
    }
    if (watched == HadDBGrid && key == Qt::Key_Delete) {
        Guarded([this] { DeleteGroup(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TQ7CRmsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The name takes what the width leaves, but at least 80: a view 800 wide gives 800 - 229 =
    // 571, one 300 wide would give 71 and gets 80.
    edSekName->setFixedWidth(std::max(80, width() - 229));
}

int32_t TQ7CRmsView::CurrentInputId() const { return RowInt(RmsDataSet, CurrentRow(RmsDbGrid), kRmsId); }

int32_t TQ7CRmsView::CurrentGroupId() const
{
    // The input's own group comes first, because in the layouts without groups the group list is
    // closed. The group list answers when no input is current, as in an empty group.
    const int row = CurrentRow(RmsDbGrid);
    if (row >= 0)
        return RowInt(RmsDataSet, row, QStringLiteral("RMS_HADID"));
    return RowInt(HadDataSet, CurrentRow(HadDBGrid), kHadId);
}

void TQ7CRmsView::SetLayout(int layout)
{
    // This sets only what is displayed and reads no rows; callers follow it with a reload. The
    // requested number is passed through CheckedRmsLayout first, so m_layout can differ from it.
    // The picker shows the group list in whatever layout results.
    m_layout = CheckedRmsLayout(layout, m_picker);
    const bool groups = m_layout == rlDetails || m_layout == rlCodes || m_picker;
    HadDBGrid->setVisible(groups);
    const QSignalBlocker block(cbSort);
    cbSort->setCurrentIndex(m_layout);
}

void TQ7CRmsView::OpenRegister(int kind, int layout, bool force, int32_t inputId, int32_t groupId)
{
    const bool changed = kind != m_kind;
    if (changed) {
        m_kind = kind;
        const QSignalBlocker block(TabSet);
        TabSet->setCurrentIndex(TabOfKind(kind));
    }
    SetLayout(layout);
    // A different layout alone does not reload a list that is open; a caller who wants the rows in
    // that layout has to pass force.
    if (force || changed || !RmsDataSet->IsOpen())
        ReloadRegister(groupId, inputId);
}

void TQ7CRmsView::SetKind(int kind, int32_t inputId, int32_t groupId)
{
    m_kind = kind;
    {
        // Without the blocker the tab change would come back through currentChanged. A kind
        // without a tab gives -1 and leaves the tab as it is.
        const QSignalBlocker block(TabSet);
        const int tab = TabOfKind(kind);
        if (tab >= 0)
            TabSet->setCurrentIndex(tab);
    }
    ReloadRegister(groupId, inputId);
}

void TQ7CRmsView::OpenInputs(int32_t groupId)
{
    OpenModel(RmsDataSet, RmsInputsSql(m_layout, m_kind, groupId, m_filter));
    SetCurrentRow(RmsDbGrid, 0);
    // Called directly because an empty list has no row to become current, so no signal would clear
    // the old link. During ReloadRegister the call returns at once, as m_reloading is set.
    InputChangedHere();
}

void TQ7CRmsView::ReloadRegister(int32_t groupId, int32_t inputId)
{
    TQ7CHourglass wait;
    // Set before the lists close, so that the changes of current row below neither open the inputs
    // a second time nor load links for rows that are only passed through.
    m_reloading = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_reloading};
    // Both lists are closed before the commit, which keeps the transaction running for the selects
    // that follow.
    HadDataSet->Close();
    RmsDataSet->Close();
    if (RmsTransaction.InTransaction())
        RmsTransaction.CommitRetaining();
    if (m_layout == rlEto || m_layout == rlName) {
        OpenInputs(0);
    } else {
        OpenModel(HadDataSet, RmsGroupsSql(m_kind, m_filter.Groups));
        // A group that is not found gives a negative row, which max turns into 0, so the first
        // group opens. No group asked for (0) leads to the same row.
        int row = groupId ? HadDataSet->LocateKey(groupId) : 0;
        SetCurrentRow(HadDBGrid, std::max(0, row));
        OpenInputs(RowInt(HadDataSet, CurrentRow(HadDBGrid), kHadId));
    }
    // If the input is no longer in the list, because of the filter or a deletion for example, the
    // first row set by OpenInputs stays current.
    if (inputId) {
        const int row = RmsDataSet->LocateKey(inputId);
        if (row >= 0)
            SetCurrentRow(RmsDbGrid, row);
    }
    // Cleared by hand ahead of the guard, since InputChangedHere does nothing while the flag is
    // set. The guard is there for the exits by exception.
    m_reloading = false;
    InputChangedHere();
}

void TQ7CRmsView::GroupChanged()
{
    // In the other layouts the inputs do not follow a group, so a change in the group list must
    // not reload them.
    if (m_reloading || (m_layout != rlDetails && m_layout != rlCodes))
        return;
    Guarded([this] {
        RmsDataSet->Close();
        if (RmsTransaction.InTransaction())
            RmsTransaction.CommitRetaining();
        OpenInputs(RowInt(HadDataSet, CurrentRow(HadDBGrid), kHadId));
    });
}

void TQ7CRmsView::InputChangedHere()
{
    if (m_reloading)
        return;
    // An error while reading the link is shown and ends there, so InputChanged is still called for
    // the new row.
    Guarded([this] { LoadLinks(); });
    if (InputChanged)
        InputChanged();
}

void TQ7CRmsView::LoadLinks()
{
    // The old link is dropped first, so with the strip off or no current row ShowLink empties the
    // fields.
    m_link = {};
    if (Links->isChecked() && CurrentRow(RmsDbGrid) >= 0)
        m_link = ReadRmsLink(m_sql, CurrentInputId(), &RmsTransaction);
    ShowLink();
}

void TQ7CRmsView::ShowLink()
{
    edSekEto->setText(m_link.SekEto);
    // Without a link (PowId is 0) unit and price are left blank rather than formatted from
    // defaults. The price may also be absent in a link, hence the second test before it is
    // dereferenced.
    edSekUnit->setText(m_link.PowId ? UnitName(m_link.SekUnit) : QString());
    edSekPrice->setText(m_link.PowId && m_link.SekPrice ? q7::formatCurr(QStringLiteral("#0.00"), *m_link.SekPrice) : QString());
    edSekName->setText(m_link.SekName);
}

void TQ7CRmsView::LinksClick()
{
    // The menu entry's mark is flipped and the check box then set to match it, so the two agree
    // even if they differed before the click.
    Links->setChecked(!Links->isChecked());
    pnBottom->setVisible(Links->isChecked());
    {
        const QSignalBlocker block(cbLinkSek);
        cbLinkSek->setChecked(Links->isChecked());
    }
    LoadLinks();
}

void TQ7CRmsView::OpenLinkDialog()
{
    TFQ7CRmsLink dialog(m_sql, this, this);
    q7::runModal(dialog);
}

bool TQ7CRmsView::CurrentInput(TQ7CRmsLinkInput& input)
{
    const int row = CurrentRow(RmsDbGrid);
    // With no current row the caller's structure is left untouched.
    if (row < 0)
        return false;
    input.RmsId = RowInt(RmsDataSet, row, kRmsId);
    input.Eto = RowStr(RmsDataSet, row, QStringLiteral("RMS_ETO")).trimmed();
    input.Postfix = RowInt(RmsDataSet, row, QStringLiteral("RMS_PFX"));
    input.Unit = RowInt(RmsDataSet, row, QStringLiteral("RMS_UNIT"));
    input.Name = RmsDataSet->DisplayText(row, 2);
    return true;
}

void TQ7CRmsView::MoveInput(int step)
{
    // The list can hold only part of its rows, so going to the last one fetches the rest before
    // the count is taken.
    if (step == 2)
        RmsDataSet->FetchAll();
    const int count = RmsDataSet->RowCount();
    if (!count)
        return;
    int row = CurrentRow(RmsDbGrid);
    // -2 means the first row, 2 the last, other steps are relative. With 5 rows, step 1 from row 4
    // gives 5 and is clamped back to 4; with no current row, -1 + 1 gives the first.
    row = step == -2 ? 0 : step == 2 ? count - 1 : row + step;
    SetCurrentRow(RmsDbGrid, std::clamp(row, 0, count - 1));
}

void TQ7CRmsView::RefreshInputs()
{
    const bool was = Links->isChecked();
    // LoadLinks reads a link only while this mark is set, so it is set for the call and put back
    // afterwards. The link read stays in m_link even when the strip is hidden.
    Links->setChecked(true);
    LoadLinks();
    Links->setChecked(was);
    if (!was)
        ShowLink();
}

void TQ7CRmsView::AddInput()
{
    TFQ7CAddRms dialog(m_sql, this);
    // The current input is loaded before SetNewInput is called, so the order of the two matters;
    // with no current row the dialog gets only the kind.
    if (RmsDataSet->RowCount() > 0 && CurrentRow(RmsDbGrid) >= 0)
        dialog.LoadInput(CurrentInputId());
    dialog.SetNewInput(uint8_t(m_kind));
    if (q7::runModal(dialog) == QDialog::Accepted)
        ReloadRegister(dialog.GroupId(), dialog.InputId());
}

void TQ7CRmsView::ModifyInput()
{
    if (RmsDataSet->RowCount() == 0 || CurrentRow(RmsDbGrid) < 0)
        return;
    TFQ7CAddRms dialog(m_sql, this);
    dialog.LoadInput(CurrentInputId());
    if (q7::runModal(dialog) == QDialog::Accepted)
        ReloadRegister(dialog.GroupId(), dialog.InputId());
}

void TQ7CRmsView::DeleteInput()
{
    const int row = CurrentRow(RmsDbGrid);
    if (RmsDataSet->RowCount() == 0 || row < 0)
        return;
    if (ShowMessageBox(QStringLiteral("Usunąć wybrany nakład RMS?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false)
        != q7::BtnYes)
        return;
    DeleteRmsInput(m_sql, RowInt(RmsDataSet, row, kRmsId));
    // Only this row is read again, not the whole list. If it drops out, the same position now
    // holds the next input; after the last of 10 rows goes, min(9, 8) picks row 8, and an emptied
    // list gives -1, which SetCurrentRow ignores.
    RmsDataSet->RefreshRow(row);
    SetCurrentRow(RmsDbGrid, std::min(row, RmsDataSet->RowCount() - 1));
    // The current row's number may be unchanged after the deletion, so the link and the listeners
    // are updated explicitly.
    InputChangedHere();
}

void TQ7CRmsView::DeleteGroup()
{
    const int row = CurrentRow(HadDBGrid);
    if (HadDataSet->RowCount() == 0 || row < 0 || HadDBGrid->isHidden())
        return;
    // The second question, which warns that the group's inputs go too, is asked only after Yes to
    // the first.
    if (ShowMessageBox(QStringLiteral("Usunąć wybrany grupę nakładów RMS?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false)
            != q7::BtnYes
        || ShowMessageBox(QStringLiteral("Usunięcie grupy nakładów usuwa wszystkie nakłady należące\n\rdo tej grupy - kontynuować?"),
                          ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false)
               != q7::BtnYes)
        return;
    DeleteRmsGroup(m_sql, RowInt(HadDataSet, row, kHadId));
    // The list still holds the rows from before the deletion, so the neighbour can be read from
    // it: the next group, or the previous one for the last. In a list of 4, row 3 gives row 2.
    const int32_t next = RowInt(HadDataSet, row + 1 < HadDataSet->RowCount() ? row + 1 : row - 1, kHadId);
    ReloadRegister(next, 0);
}

void TQ7CRmsView::FilterClick()
{
    // Group and input are noted before the reload closes the lists. A released button leaves
    // m_filter empty, which shows the register unfiltered.
    const int32_t group = HadDataSet->IsOpen() ? RowInt(HadDataSet, CurrentRow(HadDBGrid), kHadId) : 0;
    const int32_t input = CurrentInputId();
    m_filter = {};
    if (sbFiltered->isChecked())
        m_filter = BuildRmsFilter(edHadFilter->text(), edBegSymbol->text(), edRmsFilter->text());
    ReloadRegister(group, input);
    RmsDbGrid->setFocus();
}

// ---- Window and picker ----------------------------------------------------------------------

TFQ7CRmsChild::TFQ7CRmsChild(TFQ7CDataSql& sql, QWidget* parent) : QWidget(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CRmsChild"));
    setWindowTitle(QStringLiteral("Rejestr RMS"));
    View = new TQ7CRmsView(sql, false, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View);
    resize(860, 560);
}

void TFQ7CRmsChild::WMExportRegister()
{
    TFQ7CRmsRngExp dialog(m_sql, this);
    q7::runModal(dialog);
}

TFQ7CRmsSel::TFQ7CRmsSel(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CRmsSel"));
    setWindowTitle(QStringLiteral("Rejestr nakładów RMS"));
    View = new TQ7CRmsView(sql, true, this);
    View->Chosen = [this] { accept(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(View);
    resize(860, 560);
}

TFQ7CRmsChild* RmsChild() { return g_rmsChild; }

TFQ7CRmsChild* ShowRmsChild(TFQ7CDataSql& sql, QMdiArea* mdi, bool enableTabs, int layout)
{
    // An existing window is only restored and brought to the front; its layout and rows stay, and
    // the layout passed in is not used.
    if (g_rmsChild) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(g_rmsChild->parentWidget())) {
            sub->showNormal();
            mdi->setActiveSubWindow(sub);
        }
    } else {
        auto* child = new TFQ7CRmsChild(sql);
        g_rmsChild = child;
        AddRegisterChild(mdi, child);
        child->show();
        // The window is shown before it is filled, so after a failed read it stays open and can be
        // refreshed.
        Guarded([&] { child->View->OpenRegister(nkMaterial, layout, true, 0, 0); });
    }
    g_rmsChild->View->TabSet->setEnabled(enableTabs);
    g_rmsChild->View->RmsDbGrid->setFocus();
    return g_rmsChild;
}

bool SelectRms(TFQ7CDataSql& sql, TQ7CRmsData& data, bool locate, QWidget* parent)
{
    TFQ7CRmsSel picker(sql, parent);
    bool ok = false;
    const int layout = ConfigValue(QStringLiteral("Rejestr RMS (układ)")).trimmed().toInt(&ok);
    // A setting that is not a number falls back to rlCodes. The layout is set ahead of the loading
    // below, which builds its selects from it.
    picker.View->SetLayout(ok ? layout : rlCodes);
    const int kind = data.Key.Kind;
    const bool known = kind == nkLabour || kind == nkMaterial || kind == nkEquipment;
    int32_t inputId = 0, groupId = 0;
    if (!Guarded([&] {
            if (locate && known) {
                TQ7CRmsData found;
                if (FindRmsBySymbol(sql, data.Key, found, &groupId))
                    inputId = found.RmsId;
                else
                    groupId = 0;
            }
            if (known)
                picker.View->SetKind(kind, inputId, groupId);
            else
                picker.View->ReloadRegister(0, 0);
        }))
        return false;
    // The kind is fixed by the caller's data, so the tabs cannot be used to leave it.
    picker.View->TabSet->setEnabled(false);
    picker.View->RmsDbGrid->setFocus();
    if (q7::runModal(picker) != QDialog::Accepted)
        return false;
    const TQ7CRegModel* rows = picker.View->RmsDataSet;
    const int row = CurrentRow(picker.View->RmsDbGrid);
    // The caller's data is written only below this point; a failed load, a cancelled dialog or no
    // current row leaves it as it was.
    if (row < 0)
        return false;
    data.RmsId = RowInt(rows, row, kRmsId);
    data.Key.Kind = uint8_t(RowInt(rows, row, QStringLiteral("RMS_TYPE")));
    data.Key.Code = RowStr(rows, row, QStringLiteral("RMS_ETO")).trimmed().left(EtoCodeLength);
    data.Key.Number = RowInt(rows, row, QStringLiteral("RMS_PFX"));
    const int unit = RowInt(rows, row, QStringLiteral("RMS_UNIT"));
    // The unit is checked before being narrowed to 8 bits; a number that is not a unit code
    // becomes 0.
    data.Unit = IsUnitCode(unit) ? uint8_t(unit) : 0;
    data.Flags = RowInt(rows, row, QStringLiteral("RMS_FLAGS"));
    data.Name = TrimStars(rows->DisplayText(row, 2).trimmed());
    data.GroupName = RowStr(rows, row, QStringLiteral("HAD_NAME")).trimmed();
    return true;
}
