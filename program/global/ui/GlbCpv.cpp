/*
 * Shows one code register as a filtered list and as a tree, on two tabs of the same window.
 * InitRegister() has to run before the window is of use: it loads the register's description,
 * fills the top of the tree, names the key and columns and ends in ApplyFilter(), which reads the
 * list. Deeper tree levels are read when a node is expanded. Choosing a node moves the current row
 * of the list, and the selected symbol and name are always taken from that row. The two functions
 * at the end run the window as a modal chooser and hand the pair back.
 */
#include "GlbCpv.h"

#include "GlbMain.h"

#include <GlbData.h>
#include <OxBoxes.h>
#include <q7/modal.h>

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace {
// Tree items carry the record's id under this role, which links a node to its row in the list.
constexpr int kIdRole = Qt::UserRole + 1;
}

TFGlbCpv::TFGlbCpv(TFGlbData& glb, QWidget* parent)
    : TQ7CRegWindow(glb.GlobalDatabase, glb.GlobalTransaction, parent), m_glb(glb), m_register(glb)
{
    setObjectName(QStringLiteral("TFGlbCpv"));
    resize(760, 480);
    auto* load = new QToolButton(this);
    load->setObjectName(QStringLiteral("sbLoad"));
    load->setText(QStringLiteral("Wczytaj"));
    load->setToolTip(QStringLiteral("Wczytywanie danych do rejestrów"));
    Navigator()->addSeparator();
    Navigator()->addWidget(load);
    // The register is read again however the loading dialog was closed. Its symbol is taken at the
    // click, since the constructor runs before any register is chosen.
    connect(load, &QToolButton::clicked, this, [this] {
        TFGlobalLoad loader(m_glb, TGlbLoadKind::Generic, m_register.Symbol, this);
        q7::runModal(loader);
        RunWindowAction([this] { InitRegister(m_register.RegisterId); });
    });

    auto* filter = new QGroupBox(QStringLiteral(" Filtr "), this);
    sbFiltered = new QToolButton(filter);
    sbFiltered->setObjectName(QStringLiteral("sbFiltered"));
    sbFiltered->setText(QStringLiteral("Filtr"));
    sbFiltered->setToolTip(QStringLiteral("Uaktywnij filtr"));
    sbFiltered->setCheckable(true);
    edFilter = new QLineEdit(filter);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edBegSymbol = new QLineEdit(filter);
    edBegSymbol->setObjectName(QStringLiteral("edBegSymbol"));
    edBegSymbol->setMaximumWidth(120);
    auto* fl = new QHBoxLayout(filter);
    fl->addWidget(sbFiltered);
    auto* phrases = new QLabel(QStringLiteral("Poszukiwane &frazy"), filter);
    phrases->setBuddy(edFilter);
    fl->addWidget(phrases);
    fl->addWidget(edFilter, 1);
    // "s&ymbolu": Alt+O is the main menu's "&Okno".
    auto* limit = new QLabel(QStringLiteral("Ograniczenie s&ymbolu"), filter);
    limit->setBuddy(edBegSymbol);
    fl->addWidget(limit);
    fl->addWidget(edBegSymbol);
    // ApplyFilter() runs both when the button is pressed and when it is released, as it reads the
    // checked state itself.
    connect(sbFiltered, &QToolButton::toggled, this, [this] { RunWindowAction([this] { ApplyFilter(); }); });
    // Typing releases the filter; the list follows when it is pressed again.
    const auto release = [this] {
        if (sbFiltered->isChecked()) {
            // Without the blocker, unchecking would emit toggled and read the list again at the
            // first key typed. The old rows stay until the button is pressed.
            const QSignalBlocker block(sbFiltered);
            sbFiltered->setChecked(false);
        }
    };
    connect(edFilter, &QLineEdit::textEdited, this, release);
    connect(edBegSymbol, &QLineEdit::textEdited, this, release);

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    // The base window has already placed the grid in its layout, so it is taken out before the tab
    // widget becomes its parent.
    MainLayout()->removeWidget(Grid());
    Tabs->addTab(Grid(), QStringLiteral("Rejestr główny"));
    TreeView = new QTreeWidget(this);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tabs->addTab(TreeView, QStringLiteral("&Struktura"));
    MainLayout()->addWidget(filter);
    MainLayout()->addWidget(Tabs, 1);
    connect(TreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Expand(item); });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Clearing the tree can report a null current item, and the list may be closed at that
        // moment.
        if (!item || !Model()->IsOpen())
            return;
        RunWindowAction([&] {
            const int row = Model()->LocateKey(item->data(0, kIdRole).toInt());
            // A node's record may be missing from the list when the filter hides it; the current
            // row then stays where it was.
            if (row >= 0)
                SetCurrentRow(row);
        });
    });
    KeepWith(glb.Keeper);
}

// The tree holds ids and texts of the same records, so it is emptied together with the list.
void TFGlbCpv::DropRecords()
{
    TQ7CRegWindow::DropRecords();
    TreeView->clear();
}

void TFGlbCpv::ReadRecordsAgain()
{
    // Before the first InitRegister() there is no register to read again.
    if (m_register.RegisterId > 0)
        InitRegister(m_register.RegisterId);
}

// A null parent puts the nodes at the top level of the tree.
void TFGlbCpv::AddNodes(QTreeWidgetItem* parent, const QList<TGlbCodeNode>& nodes)
{
    for (const TGlbCodeNode& n : nodes) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView);
        item->setText(0, n.Text);
        item->setData(0, kIdRole, n.Id);
        // The children are not read yet, so Qt would show no arrow by itself. Forcing the
        // indicator lets the user expand the node, and that signal loads the level.
        item->setChildIndicatorPolicy(n.Expandable ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
    }
}

void TFGlbCpv::Expand(QTreeWidgetItem* item)
{
    TQ7CHourglass wait;
    // Each expansion reads the level afresh. Removing the earlier children first keeps them from
    // appearing twice, and takeChildren() passes their ownership here, so they must be deleted.
    qDeleteAll(item->takeChildren());
    try {
        // The prefix is recovered from the node's text, "45 - Roboty budowlane" giving "45", so
        // the format of that text must stay one PrefixOf() can read.
        AddNodes(item, m_register.Children(glbcodes::PrefixOf(item->text(0))));
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
}

void TFGlbCpv::InitRegister(int glbId)
{
    TQ7CHourglass wait;
    TreeView->clear();
    // Init() comes before every use of Symbol and TopLevel() below, which describe the register it
    // has loaded.
    m_register.Init(glbId);
    setWindowTitle(m_register.Symbol);
    AddNodes(nullptr, m_register.TopLevel());
    const QString symbol = m_register.Symbol;
    TQ7CRegModel* m = Model();
    m->SetKeyField(symbol + QStringLiteral("_ID"));
    // The load button and ReadRecordsAgain() call this again with the same id; the columns are
    // then already there and must not be added a second time.
    if (m->Columns().isEmpty()) {
        m->AddColumn(symbol + QStringLiteral("_SYMBOL"), QStringLiteral("Symbol"), 110);
        m->AddColumn(symbol + QStringLiteral("_NAME"), QStringLiteral("Nazwa/opis"), 560);
        ApplyColumns();
    }
    SetSearchField(symbol + QStringLiteral("_SYMBOL"));
    ApplyFilter();
}

// The button's state goes along with both texts, so ListSelect() decides whether they count. Typed
// text reaches the query as parameters beside the SQL.
void TFGlbCpv::ApplyFilter()
{
    TQ7CHourglass wait;
    const auto [sql, params] = m_register.ListSelect(sbFiltered->isChecked(), edFilter->text(), edBegSymbol->text());
    Model()->SetSQL(sql, params);
    RefreshRecords(0);
}

QString TFGlbCpv::CurrentSymbol() const
{
    const int row = CurrentRow();
    return row < 0 ? QString() : Model()->Record(row).Text(m_register.Symbol + QStringLiteral("_SYMBOL"));
}

QString TFGlbCpv::CurrentName() const
{
    const int row = CurrentRow();
    return row < 0 ? QString() : Model()->Record(row).Text(m_register.Symbol + QStringLiteral("_NAME"));
}

// Returns true only with a row chosen; otherwise data is left as it was.
bool SelectCpv(TFGlbData& glb, TGlbData& data, int glbId, QWidget* parent)
{
    TFGlbCpv chooser(glb, parent);
    chooser.setObjectName(QStringLiteral("GlbSelCpv"));
    chooser.SetPicker(true);
    chooser.InitRegister(glbId);
    // Set after InitRegister(), which puts the register's symbol in the title.
    chooser.setWindowTitle(QStringLiteral("Wybór symbolu CPV"));
    chooser.Grid()->setFocus();
    // Accepting an empty list leaves no current row and counts as no choice.
    if (q7::runModal(chooser) != QDialog::Accepted || chooser.CurrentRow() < 0)
        return false;
    data.Symbol = chooser.CurrentSymbol();
    data.Name = chooser.CurrentName();
    return true;
}

// Looks up the id of the CPV register by its symbol and opens the chooser on it. Both a cancelled
// choice and an error give nullopt, but an error has already been shown to the user.
std::optional<std::pair<QString, QString>> ChooseCpvCode(QWidget* parent)
{
    TFGlbData* glb = GlbDataModule();
    if (!glb || !glb->Connected()) {
        ErrorBox(QStringLiteral("Baza danych globalnych jest niedostępna"));
        return std::nullopt;
    }
    try {
        glb->RefreshTransaction();
        TFbStoredProc& p = glb->Proc(QStringLiteral("GET_GDBID_BYSYMBOL"));
        p.ClearParams();
        p.SetParam(QStringLiteral("GLB_SYMBOL"), TFbParam::String(QStringLiteral("CPV")));
        p.ExecProc();
        const int id = p.ParamByName(QStringLiteral("GLB_ID")).AsInteger();
        // Thrown to the handler below, so a missing register is reported in the same way as a
        // database error.
        if (id <= 0)
            throw q7::Exception(QStringLiteral("Nie odnaleziono danych rejestru"));
        TGlbData data;
        if (!SelectCpv(*glb, data, id, parent))
            return std::nullopt;
        return std::make_pair(data.Symbol, data.Name);
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return std::nullopt;
    }
}
