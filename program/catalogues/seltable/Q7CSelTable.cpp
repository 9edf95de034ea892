/*
 * Lets the user pick a table or position from a catalogue, and edit the catalogue when it is one
 * of the SQL base. LoadKnr opens a catalogue and puts a root in the tree; LoadLevel reads children
 * when a node is first expanded. Selection runs through NodeSelected, which fills the list or
 * position preview, the symbol field and, by UpdateCommands, the menu. SetMode switches between
 * browsing, editing a position and reading the description. Changes are written first, then the
 * affected level is read again and a node selected. The numbers in m_used, gathered by the list,
 * feed the symbols proposed for new entries.
 */
#include "Q7CSelTable.h"

#include "Q7CAddTab.h"
#include "Q7CSelTableXml.h"

#include <OxBoxes.h>
#include <OxWebBrowser.h>
#include <OxutilWords.h>
#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <Q7CReg.h>
#include <Q7CKnrText.h>
#include <Q7CMinimize.h>
#include <Q7CPlacement.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/longwords.h>
#include <q7/modal.h>
#include <q7/numtext.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A tree node owns its record.
class TTabItem : public QTreeWidgetItem {
public:
    explicit TTabItem(const TTabNode& node) : Node(node) {}
    TTabNode Node;
    bool Loaded = false;   // the children have been read
};

// The unchecked cast holds because LoadKnr and LoadLevel, which fill the tree, create nothing but
// TTabItem.
TTabItem* ItemOf(QTreeWidgetItem* item) { return static_cast<TTabItem*>(item); }

// Counts unread children too: LoadLevel sets ShowIndicator on a node whose level is reported to
// have children, long before they are read. A node for which this is false is a leaf, which a
// double click accepts.
bool CanHaveChildren(const QTreeWidgetItem* item)
{
    return item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// The text is wrapped at 4 pixels less than the column, but at 8 at least, so a column of 64 wraps
// at 60. The height of 100000 leaves room for long texts.
int WrappedHeight(const QFont& font, const QString& text, int width)
{
    const QFontMetrics fm(font);
    return fm.boundingRect(QRect(0, 0, qMax(width - 4, 8), 100000), Qt::TextWordWrap, text).height();
}

QTableWidgetItem* Cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    // The flags leave out ItemIsEditable. The grid takes ownership of the item in setItem.
    auto* c = new QTableWidgetItem(text);
    c->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    c->setTextAlignment(align);
    return c;
}

}

// ---- Pure helpers ----

void AddUsedTableNumber(const QString& symbol, std::set<int>& used)
{
    // Takes the number from the last two characters: "0105" adds 5, while "5" and "01A5" add
    // nothing. A number already in the set changes nothing.
    const QString s = symbol.trimmed();
    if (s.size() < 2)
        return;
    const QString last = s.right(2);
    if (!last.at(0).isDigit() || !last.at(1).isDigit())
        return;
    const int n = last.toInt();
    if (n >= 0 && n <= 103)
        used.insert(n);
}

QString SuggestSymbol(const QString& parentSymbol, const std::set<int>& used)
{
    // The prefix is at most four characters, so a position "010203" proposes a neighbour under
    // "0102" and not a longer symbol. With 1, 2 and 4 used the result is "010203", the lowest free
    // number padded to two digits.
    const QString prefix = parentSymbol.trimmed().left(4);
    for (int n = 1; n <= 99; ++n)
        if (!used.count(n))
            return prefix + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    // Numbers 1 to 99 are all taken; 00 is returned without a look at the set.
    return prefix + QStringLiteral("00");
}

// Every prefix character takes two places in the mask, so "01" gives \0\199 with six characters
// and an empty prefix gives 99 with two. SavePosition relies on that length to recognise a place
// without a prefix.
QString SymbolMask(const QString& prefix)
{
    QString mask;
    for (QChar c : prefix)
        mask += QLatin1Char('\\') + c;
    return mask + QStringLiteral("99");
}

// ---- Window ----

TFQ7CSelTable::TFQ7CSelTable(TQ7CKnrSource& source, TFQ7CDataSql* sql, TQ7CKnrEditPage* page, QWidget* parent)
    : QDialog(parent), m_source(source), m_sql(sql), m_page(page)
{
    // The widgets must exist first: both calls below write to them, and SetMode also asks the tree
    // for its current node.
    BuildUi();
    SetPreview(-1);
    SetMode(ModeBrowse);
}

// This runs before the base class deletes the child widgets. Taking the page's widget out of the
// window here keeps it from being deleted with them.
TFQ7CSelTable::~TFQ7CSelTable()
{
    // The page belongs to whoever gave it.
    if (m_page && m_page->Widget())
        m_page->Widget()->setParent(nullptr);
}

// Builds the widgets first and connects their signals at the end, so filling and arranging them
// does not call the handlers on a half-built window.
void TFQ7CSelTable::BuildUi()
{
    setObjectName(QStringLiteral("FQ7CSelTable"));
    setWindowTitle(QStringLiteral("Wybór tabeli z katalogu"));
    // Minimising the window takes the program down with it (changeEvent): it needs the button.
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    resize(760, 520);

    m_edCatalog = new QLineEdit(this);
    m_edCatalog->setObjectName(QStringLiteral("edCatalog"));
    // The filter catches Enter in this field before the dialog can give it to the default button.
    m_edCatalog->installEventFilter(this);
    m_btCatalog = new QToolButton(this);
    m_btCatalog->setObjectName(QStringLiteral("btCatalog"));
    m_btCatalog->setText(QStringLiteral("..."));
    m_edTable = new QLineEdit(this);
    m_edTable->setObjectName(QStringLiteral("edTable"));
    auto* lbCatalog = new QLabel(QStringLiteral("&Katalog"), this);
    lbCatalog->setBuddy(m_edCatalog);
    auto* lbTable = new QLabel(QStringLiteral("&Rozdział/tabela"), this);
    lbTable->setBuddy(m_edTable);
    m_btLr = new QPushButton(QStringLiteral("LR"), this);
    m_btLr->setObjectName(QStringLiteral("btLr"));
    m_btLr->setToolTip(QStringLiteral("Listy robót"));
    m_btLr->setEnabled(false);
    m_btTx = new QPushButton(QStringLiteral("TX"), this);
    m_btTx->setObjectName(QStringLiteral("btTx"));
    m_btTx->setToolTip(QStringLiteral("Opis katalogu"));
    for (QPushButton* b : {m_btLr, m_btTx}) {
        // A dialog's buttons become the default when they have the focus. Switching that off
        // leaves Enter to OK.
        b->setAutoDefault(false);
        b->setFixedWidth(36);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(lbCatalog);
    top->addWidget(m_edCatalog, 2);
    top->addWidget(m_btCatalog);
    top->addSpacing(8);
    top->addWidget(lbTable);
    top->addWidget(m_edTable, 1);
    top->addWidget(m_btLr);
    top->addWidget(m_btTx);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvKnr"));
    m_tree->setHeaderHidden(true);
    // The tree shows its own actions as the context menu. They start disabled, and UpdateCommands
    // enables those that suit the selected node.
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addAction = [this](const QString& text, const char* name) {
        auto* a = new QAction(text, m_tree);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(false);
        m_tree->addAction(a);
        return a;
    };
    m_acAddTab = addAction(QStringLiteral("Dodaj &rozdział/tabelę"), "miAddTab");
    m_acModTab = addAction(QStringLiteral("Modyfikuj rozdział/&tabelę"), "miModTab");
    m_acAddPos = addAction(QStringLiteral("&Dodaj kolumne"), "miAddPos");
    m_acModPos = addAction(QStringLiteral("&Modyfikuj kolumne"), "miModPos");
    m_acDelete = addAction(QStringLiteral("&Usuń"), "miDelete");

    // Pages: the program switches them, their tabs stay hidden.
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pcPages"));
    m_pages->tabBar()->hide();
    // A resize of the pages changes the width for wrapped texts; eventFilter then lays out both
    // previews again.
    m_pages->installEventFilter(this);
    m_tsView = new QWidget;
    m_tsView->setObjectName(QStringLiteral("tsView"));
    m_tsEdit = new QWidget;
    m_tsEdit->setObjectName(QStringLiteral("tsEdit"));
    m_tsText = new QWidget;
    m_tsText->setObjectName(QStringLiteral("tsText"));
    m_pages->addTab(m_tsView, QStringLiteral("Podgląd"));
    m_pages->addTab(m_tsEdit, QStringLiteral("Edycja"));
    m_pages->addTab(m_tsText, QStringLiteral("Opis"));

    m_view = new QTabWidget(m_tsView);
    m_view->setObjectName(QStringLiteral("pcView"));
    m_view->tabBar()->hide();
    (new QVBoxLayout(m_tsView))->addWidget(m_view);
    m_view->setContentsMargins(0, 0, 0, 0);

    auto* tsList = new QWidget;
    tsList->setObjectName(QStringLiteral("tsList"));
    m_sgList = new QTableWidget(0, 2, tsList);
    m_sgList->setObjectName(QStringLiteral("sgList"));
    m_sgList->setHorizontalHeaderLabels({QString(), QString()});
    m_sgList->verticalHeader()->hide();
    m_sgList->setWordWrap(true);
    // LayoutList fits the columns to the visible width, so there is nothing to scroll sideways.
    m_sgList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sgList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_sgList->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(tsList))->addWidget(m_sgList);
    m_view->addTab(tsList, QStringLiteral("Spis"));

    auto* tsPos = new QWidget;
    tsPos->setObjectName(QStringLiteral("tsPos"));
    m_meHeader = new QPlainTextEdit(tsPos);
    m_meHeader->setObjectName(QStringLiteral("meHeader"));
    q7::wrapLongWords(*m_meHeader);
    m_meHeader->setReadOnly(true);
    m_meHeader->setMaximumHeight(80);
    m_sgObm = new QTableWidget(0, 3, tsPos);
    m_sgObm->setObjectName(QStringLiteral("sgObm"));
    m_sgObm->horizontalHeader()->hide();
    m_sgObm->verticalHeader()->hide();
    m_sgObm->setWordWrap(true);
    m_sgObm->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgObm->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // LayoutPosition makes this grid as high as its rows, which is why it can do without a
    // vertical bar.
    m_sgObm->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgNak = new QTableWidget(0, 5, tsPos);
    m_sgNak->setObjectName(QStringLiteral("sgNak"));
    m_sgNak->setHorizontalHeaderLabels({QStringLiteral("T"), QStringLiteral("ETO"), QStringLiteral("Nazwa nakładu"),
                                        QStringLiteral("Norma"), QStringLiteral("J.m.")});
    m_sgNak->verticalHeader()->hide();
    m_sgNak->horizontalHeader()->setMinimumSectionSize(8);   // the kind column is 11 wide
    m_sgNak->setWordWrap(true);
    m_sgNak->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sgNak->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sgNak->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* posLayout = new QVBoxLayout(tsPos);
    posLayout->addWidget(m_meHeader);
    posLayout->addWidget(m_sgObm);
    posLayout->addWidget(m_sgNak, 1);
    m_view->addTab(tsPos, QStringLiteral("Pozycja"));

    auto* editLayout = new QVBoxLayout(m_tsEdit);
    editLayout->setContentsMargins(0, 0, 0, 0);
    // Without a page the edit tab stays empty; UpdateCommands then keeps both position commands
    // disabled.
    if (m_page && m_page->Widget())
        editLayout->addWidget(m_page->Widget());

    m_browser = new TOxWebBrowser(m_tsText);
    m_browser->setObjectName(QStringLiteral("wbText"));
    auto* back = new QToolButton(m_tsText);
    back->setObjectName(QStringLiteral("btBack"));
    back->setArrowType(Qt::LeftArrow);
    auto* forward = new QToolButton(m_tsText);
    forward->setObjectName(QStringLiteral("btForward"));
    forward->setArrowType(Qt::RightArrow);
    connect(back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    auto* nav = new QHBoxLayout;
    nav->addWidget(back);
    nav->addWidget(forward);
    nav->addStretch();
    auto* textLayout = new QVBoxLayout(m_tsText);
    textLayout->addLayout(nav);
    textLayout->addWidget(m_browser, 1);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_pages);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({260, 480});

    m_btSave = new QPushButton(QStringLiteral("&Zapisz"), this);
    m_btSave->setObjectName(QStringLiteral("btSave"));
    m_btSave->setAutoDefault(false);
    m_btOk = new QPushButton(QStringLiteral("OK"), this);
    m_btOk->setObjectName(QStringLiteral("btnOk"));
    m_btOk->setDefault(true);
    m_btCancel = new QPushButton(QStringLiteral("Anuluj"), this);
    m_btCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btCancel->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_btSave);
    bottom->addStretch();
    bottom->addWidget(m_btOk);
    bottom->addWidget(m_btCancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(splitter, 1);
    main->addLayout(bottom);

    // The signal comes at every expansion; LoadLevel returns at once for a node already read.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { LoadLevel(item); });
    // The current item is null when the tree loses its last selection, and NodeSelected handles
    // that case.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { NodeSelected(current); });
    // A leaf is the final choice and closes the window. On a node with children the double click
    // is left to the tree, which expands or collapses it.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (!CanHaveChildren(item))
            done(QDialog::Accepted);
    });
    connect(m_sgNak, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
        if (QTreeWidgetItem* item = Selected(); item && !CanHaveChildren(item))
            done(QDialog::Accepted);
    });
    connect(m_sgList, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ListDoubleClicked(row); });
    // The signal also belongs to the Enter key, so the focus is checked: this handler serves only
    // the leaving of the field.
    connect(m_edCatalog, &QLineEdit::editingFinished, this, [this] {
        if (!m_edCatalog->hasFocus())
            CatalogueTyped();
    });
    // textEdited comes from the user's typing and not from setText. Any edit lets the same wrong
    // designation be tried again.
    connect(m_edCatalog, &QLineEdit::textEdited, this, [this] { m_failedTyped.clear(); });
    connect(m_btCatalog, &QToolButton::clicked, this, [this] { ChooseCatalogue(); });
    connect(m_btLr, &QPushButton::clicked, this, [this] { ShowLro(); });
    connect(m_btTx, &QPushButton::clicked, this, [this] { ShowText(); });
    // accept ends in the overridden done, which can still hold the window open.
    connect(m_btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btCancel, &QPushButton::clicked, this, &TFQ7CSelTable::reject);
    connect(m_btSave, &QPushButton::clicked, this, [this] { SavePosition(); });
    connect(m_acAddTab, &QAction::triggered, this, [this] { AddChapter(); });
    connect(m_acModTab, &QAction::triggered, this, [this] { ModifyChapter(); });
    connect(m_acAddPos, &QAction::triggered, this, [this] { AddPosition(); });
    connect(m_acModPos, &QAction::triggered, this, [this] { ModifyPosition(); });
    connect(m_acDelete, &QAction::triggered, this, [this] { DeleteNode(); });
}

const TTabNode& TFQ7CSelTable::NodeOf(const QTreeWidgetItem* item)
{
    return static_cast<const TTabItem*>(item)->Node;
}

QTreeWidgetItem* TFQ7CSelTable::Selected() const { return m_tree->currentItem(); }

// The last two decimal digits of the source's id tell the kind of catalogue: 4200 is one of the
// SQL base with the key 42, 4203 is not. KnrKey makes the same division without this check, so the
// editing commands test the kind first.
bool TFQ7CSelTable::IsSqlCatalogue() const
{
    return m_knrIndex >= 0 && m_source.KnrId(m_knrIndex) % 100 == 0;
}

int TFQ7CSelTable::KnrKey() const { return m_knrIndex >= 0 ? m_source.KnrId(m_knrIndex) / 100 : 0; }

QString TFQ7CSelTable::GetKnrSymbol() const { return m_edCatalog->text().trimmed().toUpper(); }

QString TFQ7CSelTable::GetTableSymbol() const { return m_edTable->text().trimmed(); }

void TFQ7CSelTable::LoadKnr(const QString& designation)
{
    // Loading the catalogue already shown does nothing. To force a new read, Reset must empty
    // m_designation first.
    if (!m_designation.isEmpty() && designation.compare(m_designation, Qt::CaseInsensitive) == 0)
        return;
    // The old catalogue is given up before the new one is opened, so a failure leaves no nodes
    // whose ids belong to another catalogue.
    m_tree->clear();
    m_designation.clear();
    m_knrIndex = -1;
    auto* root = new TTabItem(TTabNode{});
    root->setText(0, QStringLiteral("Katalog ") + designation);
    m_tree->addTopLevelItem(root);

    const int index = m_source.OpenKnr(designation);
    if (index < 0) {
        // The caller shows the error. The preview and the commands are brought in line first,
        // because the window stays open with an empty root.
        SetPreview(-1);
        UpdateCommands();
        throw q7::Exception(QStringLiteral("Katalogu o symbolu <%1> nie znaleziono.").arg(designation));
    }
    m_knrIndex = index;
    LoadLevel(root);
    // Set only now: if an exception leaves this method earlier, the designation stays empty and
    // the same name can be loaded again.
    m_designation = designation;
    m_edCatalog->setText(designation);
    m_edTable->clear();
    root->setExpanded(true);
    m_tree->setCurrentItem(root);
    // setCurrentItem sends no signal when the root is already current, so the root is shown by a
    // direct call as well.
    NodeSelected(root);
}

void TFQ7CSelTable::Reset()
{
    // Empties everything that came from the catalogue but leaves the catalogue field as typed.
    // With no designation and no index, LoadKnr accepts the same catalogue again and LoadLevel
    // reads nothing.
    m_designation.clear();
    m_knrIndex = -1;
    m_list.clear();
    m_previewed.Symbol.clear();
    m_previewed.Title.clear();
    m_previewed.Survays->Clear();
    m_used.clear();
    m_tree->clear();
    m_edTable->clear();
    m_sgList->setRowCount(0);
    m_sgObm->setRowCount(0);
    m_sgNak->setRowCount(0);
    m_meHeader->clear();
    m_browser->clear();
    SetPreview(-1);
    UpdateCommands();
}

void TFQ7CSelTable::LoadLevel(QTreeWidgetItem* item)
{
    TTabItem* node = ItemOf(item);
    // The flag keeps a second expansion from adding the same children twice. Without an open
    // catalogue there is no level to read.
    if (node->Loaded || m_knrIndex < 0)
        return;
    QString xml;
    m_source.GetKnrLevel(m_knrIndex, node->Node.Id, xml);
    std::vector<TQ7CKnrLevelItem> level;
    try {
        level = ParseKnrLevel(xml, false);
    } catch (const q7::Exception& e) {
        // The node stays as it was; expanding it again reads the level again.
        ErrorBox(e.message());
        return;
    }
    for (const TQ7CKnrLevelItem& e : level) {
        auto* child = new TTabItem(TTabNode{e.Id, uint8_t(e.IsPosition ? 1 : 0), e.Symbol});
        child->setText(0, e.Symbol + QStringLiteral(" - ") + e.Title);
        // The arrow comes from the reported number of children, so a node can be expanded before
        // its level is known.
        child->setChildIndicatorPolicy(e.Children > 0 ? QTreeWidgetItem::ShowIndicator
                                                      : QTreeWidgetItem::DontShowIndicator);
        item->addChild(child);
    }
    // Set after all children are in place; a level that could not be parsed leaves it off.
    node->Loaded = true;
    // The level turned out empty. The arrow goes, and CanHaveChildren then treats the node as a
    // leaf.
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Throws the children away and reads them again. Pointers to the old children are invalid
// afterwards, so callers keep ids and look the node up with FindNode.
void TFQ7CSelTable::ReloadChildren(QTreeWidgetItem* item)
{
    m_tree->setEnabled(false);
    // Deleting the current child would otherwise call NodeSelected in the middle of the change.
    // The blocked tree sends no itemExpanded either, hence the direct call of LoadLevel, and the
    // caller has to select a node when this returns.
    const QSignalBlocker block(m_tree);
    qDeleteAll(item->takeChildren());
    ItemOf(item)->Loaded = false;
    // Restores the arrow for the time of the reading. If the level fails to parse, the node can
    // still be expanded for another attempt.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    LoadLevel(item);
    item->setExpanded(true);
    m_tree->setEnabled(true);
}

// Searches level by level through the nodes already read and reads none itself. Id 0 stands for
// the root. Null means that the id is not among the loaded nodes, and callers have to be ready for
// it.
QTreeWidgetItem* TFQ7CSelTable::FindNode(int id) const
{
    QTreeWidgetItem* root = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr;
    if (!root || id == 0)
        return root;
    QList<QTreeWidgetItem*> pending{root};
    while (!pending.isEmpty()) {
        QTreeWidgetItem* item = pending.takeFirst();
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* c = item->child(i);
            if (NodeOf(c).Id == id)
                return c;
            pending.append(c);
        }
    }
    return nullptr;
}

void TFQ7CSelTable::SelectNode(QTreeWidgetItem* item)
{
    // The tree signals only a change of the current item. For the item already current
    // NodeSelected is called directly, so the preview is refreshed in both cases.
    if (item == m_tree->currentItem())
        NodeSelected(item);
    else
        m_tree->setCurrentItem(item);
}

void TFQ7CSelTable::SetPreview(int page)
{
    // Page -1 hides the preview, 0 is the list and 1 the position.
    m_view->setVisible(page >= 0);
    if (page < 0)
        return;
    m_view->setCurrentIndex(page);
    // Widths are known once the page has its place.
    QTimer::singleShot(0, this, [this] {
        LayoutList();
        LayoutPosition();
    });
}

// Brings the window in line with the current node. A childless chapter has no preview, a node with
// children shows their list, and a childless position shows its own data.
void TFQ7CSelTable::NodeSelected(QTreeWidgetItem* item)
{
    // Choosing a node while the description is open leads back to the preview.
    if (m_mode == ModeText)
        SetMode(ModeBrowse);
    if (!item) {
        SetPreview(-1);
        UpdateCommands();
        return;
    }
    const TTabNode& node = NodeOf(item);
    try {
        if (!node.IsPosition && !CanHaveChildren(item)) {
            SetPreview(-1);
            m_btLr->setEnabled(false);
            // The chapter has no entries yet, so the next proposed number starts at 01.
            m_used.clear();
        } else {
            if (CanHaveChildren(item)) {
                ShowList(item);
                SetPreview(0);
            } else {
                ShowPosition(item);
                SetPreview(1);
            }
            // Work lists belong to positions, including a position that has children and therefore
            // shows a list.
            m_btLr->setEnabled(node.IsPosition != 0);
            m_edTable->setText(node.Symbol);
        }
    } catch (const q7::Exception& e) {
        // The error does not end the method: the proposed symbol and the commands below must still
        // follow the new node.
        ErrorBox(e.message());
    }
    // The mask depends on the selected node. In edit mode the proposal replaces the node's own
    // symbol written above.
    if (m_mode == ModeEdit)
        SuggestSymbol();
    UpdateCommands();
}

void TFQ7CSelTable::ShowList(QTreeWidgetItem* item)
{
    // Emptied before the read, so a level that fails to parse leaves an empty list and not the
    // rows of the previous node.
    m_used.clear();
    m_list.clear();
    m_sgList->setRowCount(0);
    QString xml;
    m_source.GetKnrLevel(m_knrIndex, NodeOf(item).Id, xml);
    // The level is parsed with true here, and the Obm lines it brings are moved into the records.
    // LoadLevel passes false and does not use them.
    std::vector<TQ7CKnrLevelItem> level = ParseKnrLevel(xml, true);
    m_sgList->setRowCount(int(level.size()));
    int row = 0;
    // Grid row, m_list entry and tree child share one index, as all follow the order of the level.
    // ListDoubleClicked depends on that, so sorting the grid alone would open the wrong node.
    for (TQ7CKnrLevelItem& e : level) {
        auto rec = std::make_unique<TTabRec>();
        rec->Symbol = e.Symbol;
        rec->Title = e.Title;
        rec->HasChildren = e.Children >= 1;
        rec->Survays = std::move(e.Obm);
        AddUsedTableNumber(rec->Symbol, m_used);
        m_sgList->setItem(row, 0, Cell(rec->Symbol));
        m_sgList->setItem(row, 1, Cell(rec->Title));
        m_list.push_back(std::move(rec));
        ++row;
    }
    LayoutList();
}

void TFQ7CSelTable::ShowPosition(QTreeWidgetItem* item)
{
    const int id = NodeOf(item).Id;
    QString xml;
    uint8_t flag = 0;
    if (!m_source.GetKnrPos(m_knrIndex, id, xml, flag)) {
        ErrorBoxFmt(QStringLiteral("Błąd odczytu danych z katalogu KNR, węzeł (%d)"), {id});
        return;
    }
    // The two arms have different pointer types, so the first is cast to the common lookup type.
    // Without an SQL base the lookup comes from ModelRmsLookup.
    TQ7CKnrPosPreview rec = ParseKnrPosition(xml, flag, m_sql ? static_cast<TQ7CRmsLookup*>(m_sql) : ModelRmsLookup());
    // The boxes after the text is read: a box may lead to other readers.
    if (rec.Several)
        ErrorBox(QStringLiteral("Lista danych pozycji zawiera wiecej niż jeden węzeł <POZYCJA>"));
    // One box for each missing code. These messages are warnings: the position is shown all the
    // same.
    for (const QString& code : std::as_const(rec.Missing))
        ErrorBox(QStringLiteral("Nakładu o kodzie <%1> nie znaleziono w rejestrze RMS").arg(code));

    // The parsed record is local. What the window needs later is moved into m_previewed before the
    // grids are filled from it.
    m_previewed.Symbol = rec.Symbol;
    m_previewed.Title = rec.Title;
    m_previewed.Survays = std::move(rec.Survays);
    m_meHeader->setPlainText(m_previewed.Title);
    const TQ7Survays& lines = *m_previewed.Survays;
    m_sgObm->setRowCount(int(lines.GetCount()));
    for (int i = 0; i < lines.GetCount(); ++i) {
        const TQ7Survay* line = lines.GetItem(i);
        m_sgObm->setItem(i, 0, Cell(q7::formatFloat(QStringLiteral("#0.00###"), line->Normative),
                                    Qt::AlignRight | Qt::AlignVCenter));
        m_sgObm->setItem(i, 1, Cell(UnitName(line->UnitCode)));
        m_sgObm->setItem(i, 2, Cell(line->Question));
    }
    m_sgNak->setRowCount(int(rec.Inputs.size()));
    for (int i = 0; i < rec.Inputs.size(); ++i) {
        const TQ7CKnrPosInput& r = rec.Inputs.at(i);
        m_sgNak->setItem(i, 0, Cell(r.Letter));
        m_sgNak->setItem(i, 1, Cell(r.Code));
        m_sgNak->setItem(i, 2, Cell(r.Name));
        m_sgNak->setItem(i, 3, Cell(r.Norm, Qt::AlignRight | Qt::AlignVCenter));
        m_sgNak->setItem(i, 4, Cell(r.Unit));
    }
    LayoutPosition();
}

void TFQ7CSelTable::LayoutList()
{
    const int width = m_sgList->viewport()->width();
    m_sgList->setColumnWidth(0, 64);
    // The text column takes what the symbol column leaves: a visible width of 400 gives 320, and
    // below 120 it stays at 40.
    m_sgList->setColumnWidth(1, qMax(width - 80, 40));
    for (int r = 0; r < m_sgList->rowCount(); ++r) {
        const QTableWidgetItem* c = m_sgList->item(r, 1);
        // Must come after the column width, since the width decides where the text wraps. Rows are
        // at least 18 high.
        const int h = WrappedHeight(m_sgList->font(), c ? c->text() : QString(), m_sgList->columnWidth(1)) + 4;
        m_sgList->setRowHeight(r, qMax(h, 18));
    }
}

void TFQ7CSelTable::LayoutPosition()
{
    const int obmWidth = m_sgObm->viewport()->width();
    m_sgObm->setColumnWidth(0, 64);
    m_sgObm->setColumnWidth(1, 52);
    m_sgObm->setColumnWidth(2, qMax(obmWidth - 120, 40));
    // The height is summed along with the rows: two rows of 18 give 2 + 20 + 20 = 42, to which the
    // frame is added on both sides. An empty grid shrinks to 2 and the frame.
    int height = 2;
    for (int r = 0; r < m_sgObm->rowCount(); ++r) {
        const QTableWidgetItem* c = m_sgObm->item(r, 2);
        const int h = qMax(WrappedHeight(m_sgObm->font(), c ? c->text() : QString(), m_sgObm->columnWidth(2)) + 4, 18);
        m_sgObm->setRowHeight(r, h);
        height += h + 2;
    }
    m_sgObm->setFixedHeight(height + 2 * m_sgObm->frameWidth());

    const int nakWidth = m_sgNak->viewport()->width();
    // Codes are read off the grid and typed elsewhere: the code column shows them whole, wider
    // than its 70 pixels when a code needs it, and the name column gives up the room.
    const int codeWidth = qMax(70, static_cast<QAbstractItemView*>(m_sgNak)->sizeHintForColumn(1));
    // The cast above is needed because QTableView makes sizeHintForColumn protected, while its
    // base class has it public. The 0 only holds the place of the name column, whose width is
    // worked out below.
    const int widths[] = {11, codeWidth, 0, 50, 40};
    for (int c = 0; c < 5; ++c)
        if (c != 2)
            m_sgNak->setColumnWidth(c, widths[c]);
    // With 480 visible pixels and a code column of 70 the name gets 480 - 171 - 6 = 303. A code
    // column of 100 leaves it 273, and it does not fall under 40.
    m_sgNak->setColumnWidth(2, qMax(nakWidth - (11 + codeWidth + 50 + 40) - 6, 40));
    for (int r = 0; r < m_sgNak->rowCount(); ++r) {
        const QTableWidgetItem* c = m_sgNak->item(r, 2);
        const int h = WrappedHeight(m_sgNak->font(), c ? c->text() : QString(), m_sgNak->columnWidth(2)) + 4;
        m_sgNak->setRowHeight(r, qMax(h, 18));
    }
}

void TFQ7CSelTable::ListDoubleClicked(int row)
{
    // The signal's row is checked against the records, because m_list can be shorter than the grid
    // while a list is being filled.
    if (row < 0 || row >= int(m_list.size()))
        return;
    // The reference is into m_list, which SelectNode empties by way of ShowList. It must not be
    // used after that call, and the branch returns right behind it.
    const TTabRec& rec = *m_list[size_t(row)];
    if (rec.HasChildren) {
        QTreeWidgetItem* item = Selected();
        if (!item)
            return;
        // The list may show a node never expanded in the tree, whose child items do not exist yet.
        LoadLevel(item);
        item->setExpanded(true);
        if (row < item->childCount())
            SelectNode(item->child(row));
        return;
    }
    // A leaf is the result itself. Only the symbol field receives it; the tree stays on the
    // parent.
    m_edTable->setText(rec.Symbol);
    done(QDialog::Accepted);
}

void TFQ7CSelTable::CatalogueTyped()
{
    const QString typed = m_edCatalog->text().trimmed();
    // An empty field or the loaded catalogue's name asks for nothing, whatever the case of the
    // letters.
    if (typed.isEmpty() || typed.compare(m_designation, Qt::CaseInsensitive) == 0)
        return;
    // Enter and then leaving the field ask once for the same text.
    if (typed.compare(m_failedTyped, Qt::CaseInsensitive) == 0)
        return;
    SetPreview(-1);
    try {
        LoadKnr(typed);
    } catch (const q7::Exception& e) {
        // Stored before the box opens: the box takes the focus from the field, which can bring
        // this handler again for the same text.
        m_failedTyped = typed;
        ErrorBox(e.message());
    }
}

void TFQ7CSelTable::ChooseCatalogue()
{
    // The choice is made by a function set from outside; without one the button does nothing. An
    // empty result means that nothing was chosen.
    if (!m_chooser)
        return;
    const std::optional<QString> chosen = m_chooser();
    if (!chosen || chosen->trimmed().isEmpty() || chosen->trimmed().compare(m_designation, Qt::CaseInsensitive) == 0)
        return;
    SetPreview(-1);
    try {
        LoadKnr(chosen->trimmed());
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
}

bool TFQ7CSelTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edCatalog && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The key is the field's: it loads the catalogue and must not reach OK.
            m_enterPressed = true;
            // The flag lasts only until the event loop runs again, so a later, separate OK is not
            // held back.
            QTimer::singleShot(0, this, [this] { m_enterPressed = false; });
            CatalogueTyped();
            // Moving the focus ends the editing and calls CatalogueTyped once more. It returns at
            // once, since the text now equals either the loaded designation or the failed one.
            m_edTable->setFocus();
            return true;
        }
    }
    if (watched == m_pages && event->type() == QEvent::Resize) {
        // Put off until the child widgets have their new sizes; measured now, the visible widths
        // would be the old ones.
        QTimer::singleShot(0, this, [this] {
            LayoutList();
            LayoutPosition();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void TFQ7CSelTable::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    MinimizeProgramWith(this, event);
}

void TFQ7CSelTable::done(int result)
{
    // OK is ignored while the flag from the catalogue field is up. Other results close the window
    // as usual.
    if (result == QDialog::Accepted && m_enterPressed) {
        // An OK from the Enter that loaded the catalogue.
        m_enterPressed = false;
        m_edTable->setFocus();
        return;
    }
    QDialog::done(result);
}

void TFQ7CSelTable::reject()
{
    // While a position is edited, Cancel goes back to browsing and the window stays open. Escape
    // and the close button of the window arrive here as well.
    if (m_mode == ModeEdit) {
        SetMode(ModeBrowse);
        return;
    }
    QDialog::reject();
}

// ---- Modes and editing ----

void TFQ7CSelTable::SetTableMask(const QString& mask)
{
    // The copy is kept for the length check in SavePosition. Removing a mask makes the line edit
    // drop its text, so callers write the symbol after this call and not before.
    m_mask = mask;
    m_edTable->setInputMask(mask);
}

void TFQ7CSelTable::SetMode(int mode)
{
    m_mode = mode;
    switch (mode) {
    case ModeEdit:
        m_pages->setCurrentWidget(m_tsEdit);
        SuggestSymbol();
        m_btSave->setEnabled(true);
        break;
    case ModeText:
        m_pages->setCurrentWidget(m_tsText);
        SetTableMask(QString());
        m_btSave->setEnabled(false);
        break;
    default:
        // An unknown mode is stored as browsing, so m_mode holds one of the three modes after this
        // method.
        m_mode = ModeBrowse;
        m_pages->setCurrentWidget(m_tsView);
        SetTableMask(QString());
        m_btSave->setEnabled(false);
        // Taking the mask off may have emptied the field, so the symbol of the selected node is
        // put back.
        if (QTreeWidgetItem* item = Selected())
            m_edTable->setText(NodeOf(item).Symbol);
        break;
    }
    UpdateCommands();
}

void TFQ7CSelTable::SuggestSymbol()
{
    QTreeWidgetItem* item = Selected();
    if (!item) {
        // Without a node there is no prefix to fix, and the mask asks for six digits.
        SetTableMask(QStringLiteral("999999"));
        return;
    }
    const QString symbol = NodeOf(item).Symbol.trimmed();
    SetTableMask(SymbolMask(symbol.left(4)));
    // The member hides the free function of the same name, hence the leading colons. For a node
    // "0102" with 1 and 2 used, the field shows "010203" and only the last two digits can be typed
    // over. m_used comes from the level listed last.
    m_edTable->setText(::SuggestSymbol(symbol, m_used));
}

// The length of the symbol decides what fits where. Under "01" a chapter or table can be added;
// "0102" takes positions; beside a position "010203" another one can be added. The root can only
// receive chapters. The command methods call this again before they act, so they work from the
// present selection.
void TFQ7CSelTable::UpdateCommands()
{
    const bool sqlCatalogue = m_sql && IsSqlCatalogue();
    QTreeWidgetItem* item = Selected();
    const bool root = item && !item->parent();
    const bool position = item && NodeOf(item).IsPosition;
    const int len = item ? int(NodeOf(item).Symbol.trimmed().size()) : 0;
    m_acAddTab->setEnabled(sqlCatalogue && item && !position && len < 4);
    m_acModTab->setEnabled(sqlCatalogue && item && !root && !position && len <= 4);
    m_acAddPos->setEnabled(sqlCatalogue && m_page && item && !root && len >= 4);
    m_acModPos->setEnabled(sqlCatalogue && m_page && position);
    m_acDelete->setEnabled(sqlCatalogue && item && !root);
}

void TFQ7CSelTable::AddChapter()
{
    UpdateCommands();
    QTreeWidgetItem* item = Selected();
    if (!m_acAddTab->isEnabled() || !item)
        return;
    const QString symbol = NodeOf(item).Symbol.trimmed();
    // m_sql can be dereferenced because the action is enabled only when it is set. The same holds
    // for the other chapter commands.
    TFQ7CAddTab dialog(*m_sql, item->text(0), NodeOf(item).Id, KnrKey(), this);
    // m_used holds the numbers of this node's children, since selecting the node listed them or
    // cleared the set.
    dialog.SetNew(SymbolMask(symbol.left(4)), ::SuggestSymbol(symbol, m_used));
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    // Only the children are replaced, so item itself stays valid. The new row is then found by the
    // id the dialog received from the insert.
    ReloadChildren(item);
    if (QTreeWidgetItem* added = FindNode(dialog.TabId()))
        SelectNode(added);
    else
        SelectNode(item);
}

void TFQ7CSelTable::ModifyChapter()
{
    UpdateCommands();
    QTreeWidgetItem* item = Selected();
    if (!m_acModTab->isEnabled() || !item || !item->parent())
        return;
    QTreeWidgetItem* parent = item->parent();
    // Id and parent are taken before the dialog, because reading the parent's level again deletes
    // item.
    const int id = NodeOf(item).Id;
    TFQ7CAddTab dialog(*m_sql, parent->text(0), NodeOf(parent).Id, KnrKey(), this);
    if (!dialog.LoadRow(id))
        return;
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    ReloadChildren(parent);
    if (QTreeWidgetItem* again = FindNode(id))
        SelectNode(again);
    else
        SelectNode(parent);
}

void TFQ7CSelTable::DeleteNode()
{
    UpdateCommands();
    QTreeWidgetItem* item = Selected();
    if (!m_acDelete->isEnabled() || !item || !item->parent())
        return;
    // Anything but Yes leaves the catalogue as it is. The tree is changed only after the commit,
    // so it does not lose a node that is still in the base.
    if (ShowMessageBox(QStringLiteral("Usunąć wybrany element katalogu?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0,
                       false) != q7::BtnYes)
        return;
    // A transaction of its own; the trigger of the table takes the subtree with the row.
    TFbTransaction tr(m_sql->Q7CDatabase);
    try {
        tr.StartTransaction();
        TFbStoredProc p(m_sql->Q7CDatabase, tr, QStringLiteral("TAB_DELETE"));
        p.ClearParams();
        p.SetParam(QStringLiteral("TAB_ID"), TFbParam::Integer(NodeOf(item).Id));
        p.ExecProc();
        tr.Commit();
    } catch (const q7::Exception& e) {
        try {
            if (tr.InTransaction())
                tr.Rollback();
        } catch (const q7::Exception&) {
            // Nothing was committed.
        }
        ErrorBox(QStringLiteral("Błąd operacji usunięcia obiektu z bazy danych.\n\r") + e.message());
        return;
    }
    QTreeWidgetItem* parent = item->parent();
    {
        // Deleting the current item moves the selection. The blocked signal keeps NodeSelected
        // from running for a neighbour; SelectNode below shows the parent once.
        const QSignalBlocker block(m_tree);
        delete item;
    }
    // Without children the parent must not keep its arrow, or CanHaveChildren would go on offering
    // a list for it.
    if (parent->childCount() == 0)
        parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    SelectNode(parent);
}

void TFQ7CSelTable::AddPosition()
{
    UpdateCommands();
    if (!m_acAddPos->isEnabled())
        return;
    SetMode(ModeEdit);
    // Id 0 marks a new position, and SavePosition then compares its symbol with all the entries of
    // the table.
    m_page->SetEditedId(0);
}

void TFQ7CSelTable::ModifyPosition()
{
    UpdateCommands();
    if (!m_acModPos->isEnabled())
        return;
    // The mode comes first: SetMode writes a proposed free symbol and the matching mask, and
    // LoadEditor then replaces the proposal with the position's own symbol.
    SetMode(ModeEdit);
    LoadEditor();
}

void TFQ7CSelTable::LoadEditor()
{
    QTreeWidgetItem* item = Selected();
    if (!m_page || !item)
        return;
    m_page->Clear();
    const int id = NodeOf(item).Id;
    // SavePosition reads this id back to leave the edited row out of its search for duplicates.
    m_page->SetEditedId(id);
    QString xml;
    uint8_t flag = 0;
    if (!m_source.GetKnrPos(m_knrIndex, id, xml, flag)) {
        ErrorBox(QStringLiteral("Nie znaleziono tabeli w katalogu"));
        return;
    }
    try {
        QString symbol;
        m_page->LoadFromXml(xml, flag, &symbol);
        m_edTable->setText(symbol);
    } catch (const q7::Exception& e) {
        ErrorBox(QStringLiteral("Niepowodzenie odczytu tabeli z katalogu\n\r") + e.message());
    }
}

bool TFQ7CSelTable::SavePosition()
{
    QTreeWidgetItem* item = Selected();
    // A mask of up to three characters has no prefix, as with 99 at the root, so there is no table
    // to store into. A two-character prefix already gives six.
    if (m_mode != ModeEdit || !m_page || !item || m_mask.size() <= 3) {
        ErrorBox(QStringLiteral("Niepoprawne położenie zapisywanych danych.W strukturze należy wskazać tabelę, w "
                                "jakiej mają zostać zapisane dane."));
        m_tree->setFocus();
        return false;
    }
    // A position is stored beside the selected one, under its parent; any other node receives it
    // as a child.
    QTreeWidgetItem* parent = NodeOf(item).IsPosition && item->parent() ? item->parent() : item;
    // The table may never have been expanded. Its entries must be loaded for the duplicate check
    // to see them.
    LoadLevel(parent);
    const QString symbol = GetTableSymbol();
    const int edited = m_page->EditedId();
    for (int i = 0; i < parent->childCount(); ++i) {
        const TTabNode& sibling = NodeOf(parent->child(i));
        // While the row with id 7 is edited, its own symbol does not count, but the same symbol on
        // id 9 does. For a new position every match counts. Letter case is ignored.
        if (sibling.Symbol.trimmed().compare(symbol, Qt::CaseInsensitive) == 0 && (edited == 0 || sibling.Id != edited)) {
            ErrorBox(QStringLiteral("Zapis o symbolu <%1> już jest w tym katalogu").arg(symbol));
            m_edTable->setFocus();
            return false;
        }
    }
    const int id = m_page->SavePosition(NodeOf(parent).Id, KnrKey(), symbol);
    // An id of 0 or less means that nothing was stored. The editor stays open with its data.
    if (id <= 0)
        return false;
    // If item was a position it is deleted here, so only parent and id are used from now on.
    ReloadChildren(parent);
    if (QTreeWidgetItem* saved = FindNode(id))
        SelectNode(saved);
    // Comes after the selection, so that the field ends up without the mask and with the symbol of
    // the node just selected.
    SetMode(ModeBrowse);
    return true;
}

// ---- Work list and description ----

void TFQ7CSelTable::ShowLro()
{
    try {
        // The work lists are named like the catalogue's files, which for a library's catalogue
        // is its symbol and not the designation the field shows.
        const bool loaded = m_knrIndex >= 0 && GetKnrSymbol().compare(m_designation, Qt::CaseInsensitive) == 0;
        // The field may have been changed since the catalogue was loaded. In that case the typed
        // name is asked for and not the loaded catalogue's file.
        ShowLroList(m_source, loaded ? m_source.KnrFileName(m_knrIndex) : GetKnrSymbol(), GetTableSymbol());
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
}

void TFQ7CSelTable::ShowText()
{
    if (m_designation.isEmpty() || m_knrIndex < 0)
        return;
    // The conversion runs before the page is switched and before the browser is given a file to
    // open.
    CatalogueTextToHtml(m_designation, m_source.KnrFileName(m_knrIndex));
    SetMode(ModeText);
    const QString name = CatalogueDescriptionName(m_designation);
    // With no description name or no configuration the text page stays open, but the browser is
    // not sent anywhere.
    if (name.isEmpty() || !FQ7CConfig)
        return;
    m_browser->NavigateFile(QDir(CatalogueDescriptionFolder()).filePath(name));
}

TFQ7CLroLst::TFQ7CLroLst(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CLroLst"));
    setWindowTitle(QStringLiteral("Lista robót"));
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("meList"));
    q7::wrapLongWords(*m_memo);
    m_memo->setReadOnly(true);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_memo, 1);
    main->addLayout(buttons);
    resize(520, 360);
}

namespace {
// Shared by showing and closing, so that the window's placement is read from the section it was
// saved to.
const QString kLroSection = QStringLiteral("Q7CLroLst");
}

void TFQ7CLroLst::showEvent(QShowEvent* event)
{
    RestorePlacement(*this, kLroSection, true);
    QDialog::showEvent(event);
}

// Every way of closing the dialog passes here, so the placement is saved after OK and after Escape
// alike.
void TFQ7CLroLst::done(int result)
{
    try {
        SavePlacement(*this, kLroSection, true);
    } catch (const std::exception&) {
        // A registry that cannot be written only loses the placement.
    }
    QDialog::done(result);
}

QString LroListText(TQ7CKnrSource& source, const QString& designation, const QString& tableSymbol)
{
    QString text;
    const int count = source.GetPosLro(designation, tableSymbol, text);
    // A count of zero or less gives the placeholder text, so the window is not empty.
    return count > 0 ? text : QStringLiteral("<Brak listy robót dla tego obiektu>");
}

void ShowLroList(TQ7CKnrSource& source, const QString& designation, const QString& tableSymbol)
{
    // The placeholder goes the same way as a real list. Mixed line ends come out right too: CR LF
    // CR LF becomes two line feeds, which keeps an intended blank line.
    QString text = LroListText(source, designation, tableSymbol);
    // The library ends its lines with LF CR: one line each, not a blank line between.
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    TFQ7CLroLst window(QApplication::activeWindow());
    window.Memo()->setPlainText(text);
    q7::runModal(window);
}
