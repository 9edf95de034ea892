#include "Q7CChild.h"

#include <OxBoxes.h>
#include <Q7CMenuStates.h>
#include <Q7CServices.h>
#include <OxTreeView.h>
#include <Q7CChgs.h>
#include <Q7CIcons.h>
#include <q7/modal.h>
#include <Q7CPosProps.h>
#include <Q7CCoefPanel.h>
#include <Q7CDrag.h>
#include <Q7CPosPanel.h>
#include "Q7CChildScaf.h"
#include <Q7CTitlePage.h>
#include "Q7CChildParts.h"
#include <OxGrids.h>
#include <Oxutil.h>
#include <Q7CCalcThread.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <Q7CReg.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <SkCharge.h>
#include <q7/datetime.h>
#include <q7/exception.h>
#include <q7/longwords.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <new>
#include <pugixml.hpp>
#include <optional>
#include <utility>

// ---- Services the later parts of the program fill in --------------------------------------

void TQ7CChildServices::LoadOldEstimate(TQ7Data&, const QString& fileName)
{
    throw q7::Exception(QStringLiteral("Niepowodzenie odczytu pliku <") + fileName + u'>');
}

void TQ7CChildServices::ShowPrintDialog(TMDIChild&, int mode)
{
    NotBuilt(mode == 0 ? QStringLiteral("wydruk kosztorysu") : QStringLiteral("eksport kosztorysu"));
}

void TQ7CChildServices::ShowVariantAnalysis(TQ7Data&)
{
    NotBuilt(QStringLiteral("analiza wariantów"));
}
std::optional<TQ7CMergeChoice> TQ7CChildServices::AskMerge() { return std::nullopt; }
std::optional<QString> TQ7CChildServices::ChooseCatalogue() { return std::nullopt; }
std::optional<QString> TQ7CChildServices::SelectPriceList(QWidget*)
{
    NotBuilt(QStringLiteral("lista cenników"));
    return std::nullopt;
}

// ---- Tree items and their artwork ------------------------------------------------------------

namespace {

// Images 0 to 25: a plain page for no letter, else the variant letter on a coloured tile;
// overlays 0 to 3 (images 26 to 29): struck out, struck out in the variant, active, active in
// the variant.
QIcon NodeIcon(int image, int overlay)
{
    static QHash<int, QIcon> cache;
    const int key = image * 8 + overlay;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        if (image == 0) {
            p.setPen(QColor(90, 90, 90));
            p.setBrush(QColor(250, 250, 240));
            p.drawRect(3, 1, 10, 13);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromHsv((image * 37) % 360, 120, 220));
            p.drawRoundedRect(1, 1, 14, 14, 3, 3);
            p.setPen(Qt::black);
            QFont f = p.font();
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString(QChar(u'A' + image)));
        }
        if (!(overlay & 2)) {
            p.setPen(QPen(QColor(200, 0, 0), 2));
            p.drawLine(2, 14, 14, 2);
        }
        if (overlay & 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 150, 0));
            p.drawEllipse(10, 10, 5, 5);
        }
    }
    QIcon icon(pm);
    cache.insert(key, icon);
    return icon;
}

// The catalogue a selected node proposes for new positions: a catalogue position's own. A
// position of the user's own names none ("Pozycja" stands in its field), nor does a chapter.
std::optional<QString> CatalogueOf(const TQ7Node* node)
{
    auto* pos = dynamic_cast<const TQ7DatNode*>(node);
    if (!pos || pos->Naks->GetOwnPosition() || pos->Catalogue.trimmed().isEmpty())
        return std::nullopt;
    return pos->Catalogue;
}

}

int NodeImageIndex(int32_t variantMask)
{
    for (int n = 25; n >= 1; --n)
        if (variantMask & (1 << n))
            return n;
    return 0;
}

void TQ7CTreeItem::SetOverlayIndex(int index)
{
    SetImages(ImageIndex(), index);
}

void TQ7CTreeItem::SetImages(int image, int overlay)
{
    const int key = image * 8 + overlay;
    if (key == m_iconKey)
        return;
    m_iconKey = key;
    setData(0, OverlayRole, overlay);
    setIcon(0, NodeIcon(image, overlay));
}

QVariant TQ7CTreeItem::data(int column, int role) const
{
    if (column == 0) {
        switch (role) {
        case ImageRole: return m_image;
        case OverlayRole: return m_overlay;
        case Qt::DecorationRole: return m_icon;
        default: break;
        }
    }
    return QTreeWidgetItem::data(column, role);
}

void TQ7CTreeItem::setData(int column, int role, const QVariant& value)
{
    QVariant* held = nullptr;
    if (column == 0 && role == ImageRole)
        held = &m_image;
    else if (column == 0 && role == OverlayRole)
        held = &m_overlay;
    else if (column == 0 && role == Qt::DecorationRole)
        held = &m_icon;
    if (!held) {
        QTreeWidgetItem::setData(column, role, value);
        return;
    }
    // As the toolkit does: the same value again tells the view nothing.
    if (held->isValid() && *held == value)
        return;
    *held = value;
    emitDataChanged();
}

void TQ7CTreeItem::Refresh()
{
    setData(0, ImageRole, Node ? NodeImageIndex(Node->VariantMask) : 0);
    SetOverlayIndex(Node ? Node->OverlayIndex() : 0);
}

// ---- Creation and destruction ----------------------------------------------------------------

TMDIChild::TMDIChild(std::shared_ptr<TQ7CChildServices> services, QWidget* parent)
    : TQ7CEstimateWindow(parent),
      m_services(services ? std::move(services) : std::make_shared<TQ7CChildServices>()),
      m_data(std::make_unique<TQ7Data>())
{
    setObjectName(QStringLiteral("MDIChild"));
    // Its own picture: the MDI frame shows the toolkit's logo for a window without one.
    setWindowIcon(EstimateIcon());
    BuildForm();
    BuildTitle();
    BuildMenus();
    // An edit of the panel may change any total above the position (a coefficient of a
    // chapter, a charge set): what it queued is calculated with it.
    m_posPanel->OnValuesRefreshed = [this] {
        CalculateQueued();
        ShowTotals();
    };
    // A position the panel cannot calculate is told once, named, as the runs tell it.
    m_posPanel->OnCalcFailed = [this](TQ7DatNode* position, const q7::Exception& e) {
        const QString text = CalcFailureText(*position, e);
        if (m_calcFailures.value(position->Id) == text)
            return;
        m_calcFailures.insert(position->Id, text);
        InsertMessageLine(q7::formatDateTime(QStringLiteral("hh:nn:ss.zzz "), q7::now()) + text);
        ErrorBox(text);
    };
    m_posPanel->OnNodeReloaded = [this](TQ7Node* node) {
        // The catalogue of the position shown goes to the tool bar's box, as on activation.
        if (const std::optional<QString> catalogue = CatalogueOf(node)) {
            m_catalogSymbol = *catalogue;
            auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
            TQ7CMainFrame* main = MainFrame();
            if (main && (!sub || !sub->mdiArea() || sub->mdiArea()->currentSubWindow() == sub))
                main->SetKnrSymbol(m_catalogSymbol);
        }
        ShowTotals();
        ShowPositionKind(node);
        // The catalogue and table edits open for the user's own positions only.
        if (!m_newPositionMode)
            SetNewPositionMode(false);
    };
    BuildVariantPanel();
    BuildNewPosition();
    m_data->SetChild(this);
    if (TQ7CMainFrame* main = MainFrame())
        m_catalogSymbol = main->KnrSymbol().trimmed();
    m_alive = true;
    RestorePlacement();
    resize(760, 520);
}

TMDIChild::~TMDIChild()
{
    // An edit of the new position that has the focus loses it while it is freed: its hooks
    // must find the mode over, not the half-freed panel.
    m_newPositionMode = false;
    // The panels hold the document: they go first (the title form before its page).
    m_titleValues.reset();
    m_titleForm.reset();
    delete m_form;
    m_form = nullptr;
    m_panel = nullptr;
    // The thread may still hold reports for the window: it ends with the document.
    m_curNode = nullptr;
    m_curItem = nullptr;
    m_data->SetChild(nullptr);
    m_data.reset();
    m_alive = false;
    // Later, not here: a window freed with its sub-window is still listed by the area while the
    // sub-window is half-destroyed, and the commands' update asks it for its widget.
    QTimer::singleShot(0, qApp, [] {
        if (TQ7CMainFrame* main = MainFrame())
            main->UpdateMenuStates();
    });
}

void TMDIChild::BuildForm()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new QMainWindow(this);
    // QMainWindow makes itself a top-level window: turned back into a child it shows inside
    // the sub-window instead of as a hidden window of its own.
    m_form->setWindowFlags(Qt::Widget);
    m_form->setObjectName(QStringLiteral("ChildForm"));
    layout->addWidget(m_form);

    m_pages = new QTabWidget(m_form);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_form->setCentralWidget(m_pages);

    // Informacje
    auto* info = new QSplitter(Qt::Vertical, m_pages);
    m_info = new QTextEdit(info);
    m_info->setObjectName(QStringLiteral("reInfo"));
    m_info->setReadOnly(true);
    m_msgs = new QTextEdit(info);
    m_msgs->setObjectName(QStringLiteral("reMsgs"));
    m_msgs->setReadOnly(true);
    // Texts of the file (a title in a message, the description) may hold a word of any length.
    q7::wrapLongWords(*m_info);
    q7::wrapLongWords(*m_msgs);
    m_pages->addTab(info, QStringLiteral("Informacje"));

    auto* title = new QWidget(m_pages);
    title->setObjectName(QStringLiteral("tsTitle"));
    m_pages->addTab(title, QStringLiteral("Strona tytułowa"));

    // Pozycje: the tree and the position tabs beside it.
    auto* split = new QSplitter(Qt::Horizontal, m_pages);
    split->setObjectName(QStringLiteral("tsPositions"));
    m_ox = new TOxTreeView(split);
    m_tree = m_ox;
    m_tree->setObjectName(QStringLiteral("TreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_drag = std::make_unique<TQ7CDragObject>(m_ox);
    m_drag->NodeOf = [](const QTreeWidgetItem* item) { return static_cast<const TQ7CTreeItem*>(item)->Node; };
    m_ox->OnStartDrag = [this](QTreeWidgetItem* item) { return DragStarting(item); };
    m_ox->OnDragOver = [this](QTreeWidgetItem* target, const QPoint& pos) { return DragMoving(target, pos); };
    m_ox->OnDragDrop = [this](QTreeWidgetItem* target, const QPoint&) { DragDropped(target); };
    m_ox->OnEndDrag = [this](bool) { DragEnded(); };
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                if (m_reverting)
                    return;
                if (!m_suppressCommit && !m_deletingNode && previous && m_curNode
                    && (m_newPositionMode || !CommitNodeEdits())) {
                    m_reverting = true;
                    m_tree->setCurrentItem(previous);
                    m_reverting = false;
                    return;
                }
                TreeCurrentChanged(current);
            });
    // The panel scrolls rather than widen the window beyond the main window's area.
    auto* panelView = new QScrollArea(split);
    panelView->setObjectName(QStringLiteral("sbPosPanel"));
    panelView->setWidgetResizable(true);
    panelView->setFrameShape(QFrame::NoFrame);
    m_posPanel = new TQ7CPosPanel(*m_data);
    panelView->setWidget(m_posPanel);
    m_posPanel->Coefs->Editor = m_services->CoefEditor();
    m_posPanel->OnChooseCpv = m_services->CpvChooser();
    m_posTabs = m_posPanel->PageControlPos;
    m_posPanel->InsertPosPage(0, BuildNaksPage(), QStringLiteral("Nakłady"), true);
    // The overheads panel's page, beside the coefficients: the node's charges, editable
    // only where the node has its own.
    auto* charges = new TFQ7CChgs(m_posTabs);
    charges->setObjectName(QStringLiteral("tsCharges"));
    m_posPanel->OnShowCharges = [this, charges](TQ7Node* node, bool editable) {
        charges->SetCharges(node ? node->Charges : nullptr, &m_data->Lock);
        charges->SetEditable(node && editable);
    };
    charges->OnChargesChanged = [this](TChgsRec*) { m_posPanel->ChargesChanged(); };
    m_posPanel->OnPositionProperties = [this](TQ7DatNode* position) {
        TFQ7CPosProps dialog(this);
        dialog.SetPosition(position);
        if (q7::runModal(dialog) != QDialog::Accepted)
            return false;
        m_data->SetModified(true);
        return true;
    };
    int coefPage = 1;
    for (int i = 0; i < m_posTabs->count(); ++i)
        if (m_posTabs->tabText(i) == QLatin1String("Współczynniki"))
            coefPage = i;
    m_posPanel->InsertPosPage(coefPage + 1, charges, QStringLiteral("Narzuty"));
    SetNodePanel(nullptr);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 500});
    m_pages->addTab(split, QStringLiteral("Pozycje"));

    m_pages->addTab(BuildKjsPage(), QStringLiteral("KJS"));
    m_pages->addTab(BuildPricesPage(), QStringLiteral("Cenniki"));

    // Opis: the description with its (empty, hence hidden) text tool bar.
    auto* desc = new QMainWindow(m_pages, Qt::Widget);
    desc->setObjectName(QStringLiteral("tsDesc"));
    auto* bar = desc->addToolBar(QStringLiteral("TextToolBar"));
    bar->setObjectName(QStringLiteral("TextToolBar"));
    bar->hide();
    m_desc = new QTextEdit(desc);
    m_desc->setObjectName(QStringLiteral("reDesc"));
    m_desc->setAcceptRichText(false);
    q7::wrapLongWords(*m_desc);
    m_desc->setContextMenuPolicy(Qt::CustomContextMenu);
    desc->setCentralWidget(m_desc);
    connect(m_desc, &QTextEdit::textChanged, this, [this] {
        if (m_descFilling)
            return;
        m_descModified = true;
        m_data->SetModified(true);
    });
    m_pages->addTab(desc, QStringLiteral("Opis"));

    m_pages->addTab(BuildRmsPage(), QStringLiteral("RMS"));
    m_pages->addTab(BuildScafTab(), QStringLiteral("Rusztowania"));
    auto* plan = new QTabWidget(m_pages);
    plan->addTab(new QWidget(plan), QStringLiteral("Zadania"));
    plan->addTab(new QWidget(plan), QStringLiteral("Zasoby"));
    m_pages->addTab(plan, QStringLiteral("Harmonogram"));

    m_pages->setCurrentIndex(2);
    m_posTabs->setCurrentIndex(0);

    m_status = new QStatusBar(m_form);
    m_status->setObjectName(QStringLiteral("ChildStatusBar"));
    m_status->setSizeGripEnabled(false);
    const int widths[4] = {80, 220, 260, 120};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(m_status);
        m_panels[i]->setMinimumWidth(widths[i]);
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_status->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    m_form->setStatusBar(m_status);

    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setInterval(60);
    connect(m_scrollTimer, &QTimer::timeout, this, [this] {
        const int step = m_scrollUp ? -1 : 1;
        m_tree->verticalScrollBar()->setValue(m_tree->verticalScrollBar()->value() + step);
    });
}

QAction* TMDIChild::AddAction(QMenu* menu, const QString& name, const QString& text, std::function<void()> run)
{
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (menu)
        menu->addAction(a);
    connect(a, &QAction::triggered, this, [run = std::move(run)] {
        // A failing command shows its message; the window stays as it was.
        try {
            run();
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
        } catch (const std::exception& e) {
            ErrorBox(QString::fromUtf8(e.what()));
        }
    });
    m_actions << a;
    return a;
}

void TMDIChild::BuildMenus()
{
    auto* edit = new QMenu(QStringLiteral("&Edycja"), this);
    edit->setObjectName(QStringLiteral("mnuEdit"));
    AddAction(edit, QStringLiteral("mnuCut"), QStringLiteral("Wy&tnij"), [this] { Cut(); });
    AddAction(edit, QStringLiteral("mnuCopy"), QStringLiteral("&Kopiuj"), [this] { Copy(); });
    AddAction(edit, QStringLiteral("mnuPaste"), QStringLiteral("Wkl&ej"), [this] { Paste(); });
    AddAction(edit, QStringLiteral("mnuMerge"), QStringLiteral("&Dołącz kosztorys"), [this] { MergeEstimate(); });
    AddAction(edit, QStringLiteral("mnuVariant"), QStringLiteral("&Wariant obliczeń"), [this] { VariantDialog(); });
    AddAction(edit, QStringLiteral("mnuVarAnalysis"), QStringLiteral("&Analiza wariantów"), [this] { VariantAnalysis(); });
    auto* view = new QMenu(QStringLiteral("&Widok"), this);
    view->setObjectName(QStringLiteral("mnuView"));
    AddAction(view, QStringLiteral("mnuRefresh"), QStringLiteral("&Odśwież"), [this] { m_posPanel->RefreshPositionValues(); });
    AddAction(view, QStringLiteral("mnuWorkList"), QStringLiteral("&Lista robót"), [this] { ShowWorkList(); });
    auto* pos = new QMenu(QStringLiteral("&Pozycja"), this);
    pos->setObjectName(QStringLiteral("mnuPosition"));
    QAction* own = AddAction(pos, QStringLiteral("mnuOwnCharges"), QStringLiteral("&Narzuty własne"), [this] { ToggleOwnCharges(); });
    own->setCheckable(true);
    AddAction(pos, QStringLiteral("mnuAddPos"), QStringLiteral("&Dodaj pozycję"), [this] { NewPosition(); });
    AddAction(pos, QStringLiteral("mnuEmptyPos"), QStringLiteral("Wstaw &pustą pozycję"), [this] { NewPosition(true); });
    AddAction(pos, QStringLiteral("mnuDelPos"), QStringLiteral("&Usuń pozycję"), [this] { DeletePosition(); });
    AddAction(pos, QStringLiteral("mnuStdPos"), QStringLiteral("Pozycja &standardowa"), [this] { SetPositionKind(PosKindStandard); });
    AddAction(pos, QStringLiteral("mnuAggPos"), QStringLiteral("Pozycja z&agregowana"), [this] { SetPositionKind(PosKindAggregated); });
    AddAction(pos, QStringLiteral("mnuUnitPos"), QStringLiteral("Pozycja &jednostkowa"), [this] { SetPositionKind(PosKindUnitPrice); });
    AddAction(pos, QStringLiteral("mnuProps"), QStringLiteral("&Właściwości"), [this] { m_posPanel->ShowPositionProperties(); });
    m_menus = {edit, view, pos};

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("mnuStru"));
    AddAction(m_popup, QStringLiteral("mnuChapterBefore"), QStringLiteral("Wstaw rozdział &przed"),
              [this] { NewChapter(0, m_curItem); });
    AddAction(m_popup, QStringLiteral("mnuChapterAfter"), QStringLiteral("Wstaw rozdział &za"),
              [this] { NewChapter(1, m_curItem); });
    AddAction(m_popup, QStringLiteral("mnuSubChapter"), QStringLiteral("&Dopisz podrozdział"),
              [this] { NewChapter(2, m_curItem); });
    AddAction(m_popup, QStringLiteral("mnuRecalc"), QStringLiteral("P&rzelicz ponownie"), [this] { RecalcCurrent(); });
    AddAction(m_popup, QStringLiteral("mnuStruCut"), QStringLiteral("W&ytnij"), [this] { Cut(); });
    AddAction(m_popup, QStringLiteral("mnuStruCopy"), QStringLiteral("&Kopiuj"), [this] { Copy(); });
    AddAction(m_popup, QStringLiteral("mnuStruPaste"), QStringLiteral("Wkl&ej"), [this] { Paste(); });
    AddAction(m_popup, QStringLiteral("mnuStrike"), QStringLiteral("&Skreślony"), [this] { ToggleStrike(); })
        ->setCheckable(true);
    AddAction(m_popup, QStringLiteral("mnuStruDelete"), QStringLiteral("&Usuń"), [this] {
        if (ConfirmDeleteNode())
            DeleteCurrentNode();
        UpdateCommands();
    });
    connect(m_popup, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->popup(m_tree->viewport()->mapToGlobal(p)); });

    m_descPopup = new QMenu(this);
    AddAction(m_descPopup, QStringLiteral("mnuDescLoad"), QStringLiteral("&Dołącz dane z pliku"),
              [this] { InsertDescriptionFile(); });
    AddAction(m_descPopup, QStringLiteral("mnuDescSave"), QStringLiteral("&Zapisz opis do pliku"),
              [this] { SaveDescriptionFile(); });
    connect(m_desc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_descPopup->popup(m_desc->viewport()->mapToGlobal(p)); });

    // Keys of the whole window.
    QAction* f11 = AddAction(nullptr, QStringLiteral("actF11"), QStringLiteral("F11"), [this] {
        if (TQ7CMainFrame* main = MainFrame(); main && main->NewPositionEnabled())
            NewPosition();
    });
    f11->setShortcut(Qt::Key_F11);
    QAction* esc = AddAction(nullptr, QStringLiteral("actEsc"), QStringLiteral("Esc"), [this] {
        if (Dragging()) {
            EndDrag();
            return;
        }
        CancelNewPosition();
    });
    esc->setShortcut(Qt::Key_Escape);
    QAction* knr = AddAction(nullptr, QStringLiteral("actChooseKnr"), QStringLiteral("Ctrl+K"), [this] {
        if (std::optional<QString> symbol = m_services->ChooseCatalogue()) {
            m_catalogSymbol = *symbol;
            if (TQ7CMainFrame* main = MainFrame())
                main->SetKnrSymbol(*symbol);
        }
    });
    knr->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    for (QAction* a : {f11, esc, knr}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    UpdateEscKey();
    DisableNotYetBuilt();
}

void TMDIChild::DisableNotYetBuilt()
{
    for (QAction* a : std::as_const(m_actions))
        if (NotYetBuilt(a->objectName()))
            a->setEnabled(false);
}

namespace {
// The position panel as the window's node panel.
class PosPanelAdapter : public TQ7CNodePanel {
public:
    PosPanelAdapter(TQ7CPosPanel* panel, TQ7Data* data) : m_panel(panel), m_data(data) {}
    // The panel marks the document as loading and calculates a position in the foreground:
    // both between the thread's passes.
    bool CommitNodeEdits(TQ7Node* node) override
    {
        CalcSuspension suspension(m_data);
        return m_panel->CommitNodeEdits(node);
    }
    void ReloadNode(TQ7Node* node) override
    {
        CalcSuspension suspension(m_data);
        m_panel->SetNode(node);
    }
    void ShowNodeValues(TQ7Node* node, const QString& v, const QString& u) override { m_panel->ShowNodeValues(node, v, u); }

private:
    TQ7CPosPanel* m_panel;
    TQ7Data* m_data;
};
}

void TMDIChild::SetNodePanel(TQ7CNodePanel* panel)
{
    if (!m_posAdapter)
        m_posAdapter = std::make_unique<PosPanelAdapter>(m_posPanel, m_data.get());
    m_panel = panel ? panel : m_posAdapter.get();
}

QAction* TMDIChild::Action(const QString& name) const
{
    for (QAction* a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QList<QMenu*> TMDIChild::MergedMenus() { return m_menus; }

QString TMDIChild::StatusText(int panel) const
{
    return panel >= 0 && panel < 4 ? m_panels[panel]->text() : QString();
}

bool TMDIChild::OnGuiThread() const { return QThread::currentThread() == thread(); }

// ---- The document's reports ------------------------------------------------------------------

void TMDIChild::SetStatusText(int panel, const QString& text)
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, panel, text] { SetStatusText(panel, text); }, Qt::QueuedConnection);
        return;
    }
    if (panel >= 0 && panel < 4)
        m_panels[panel]->setText(text);
}

void TMDIChild::UpdateScafItem(TQ7Scaf* scaf)
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, scaf] { UpdateScafItem(scaf); }, Qt::QueuedConnection);
        return;
    }
    UpdateScafRow(this, scaf);
}

void TMDIChild::InsertMessageLine(const QString& line)
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, line] { InsertMessageLine(line); }, Qt::QueuedConnection);
        return;
    }
    QTextCursor c(m_msgs->document());
    c.movePosition(QTextCursor::Start);
    c.insertText(line + u'\n');
}

void TMDIChild::ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText)
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this, node, valueText, unitValueText] { ShowNodeValues(node, valueText, unitValueText); },
                                  Qt::QueuedConnection);
        return;
    }
    // The node may be gone: it is only compared.
    if (!m_panel || !m_curNode)
        return;
    if (node == m_curNode) {
        m_panel->ShowNodeValues(node, valueText, unitValueText);
        return;
    }
    // The thread reports the position it calculated; a chapter shown takes its new totals
    // too, once for a batch of reports (the thread passes a chapter only now and then).
    if (!m_data->BackgroundCalc || m_curNode->Kind != NodeKindChapter || m_chapterRefresh)
        return;
    m_chapterRefresh = true;
    QTimer::singleShot(0, this, [this] {
        m_chapterRefresh = false;
        if (!m_panel || !m_curNode || m_curNode->Kind != NodeKindChapter)
            return;
        QString value;
        {
            QMutexLocker locker(&m_data->Lock);
            value = NodeValueText(*m_curNode);
        }
        m_panel->ShowNodeValues(m_curNode, value, QString());
    });
}

void TMDIChild::CalculationQueued()
{
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(this, [this] { CalculationQueued(); }, Qt::QueuedConnection);
        return;
    }
    // A run under way takes what it queues itself; one run waits for all that a command queues.
    if (m_calculating || m_calcScheduled)
        return;
    m_calcScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_calcScheduled = false;
        if (!m_data)
            return;
        // A box shown while the document is read or a node loaded into the panel runs the
        // event loop: the calculation waits until that work is done.
        if (m_data->Loading) {
            m_calcScheduled = true;
            QTimer::singleShot(100, this, [this] {
                m_calcScheduled = false;
                CalculationQueued();
            });
            return;
        }
        CalculatePositions(false);
    });
}

void TMDIChild::ShowTotals()
{
    // The calculation thread reports the totals itself while it runs.
    if (!m_data || m_data->BackgroundCalc || !m_data->Nodes->Root)
        return;
    TQ7EstimateTotals totals;
    {
        QMutexLocker locker(&m_data->Lock);
        totals = CalcTotalsOf(*m_data->Nodes->Root);
    }
    SetStatusText(2, TotalsText(totals));
}

// ---- Names, filling and saving ----------------------------------------------------------------

void TMDIChild::SetFileName(const QString& name)
{
    if (name == m_fileName)
        return;
    m_fileName = name;
    setWindowTitle(name);
    m_data->Symbol = BareFileName(name);
}

namespace {

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Whether the first character that is not white space is '<' (a missing file counts as yes).
bool StartsWithMarkup(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray head = f.read(4096);
    for (char c : head) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '<';
    }
    return true;
}

}

void TMDIChild::NewEstimate()
{
    m_data->Prices->LoadDefaults();
    SetFileName(ChangeFileExt(m_fileName, QStringLiteral(".q7x")));
    auto* root = new TQ7TopNode(m_data.get());
    root->Kind = NodeKindChapter;
    root->SetTitle(QStringLiteral("<Nowy kosztorys>"));
    m_data->Nodes->AddChild(nullptr, root);
    auto* charges = new TChgsRec;
    InitCharges(*charges);
    LoadDefaultCharges(*charges);
    root->SetCharges(charges);
    root->SetOwnCharges(true);
    root->AssignIds();
    FillWindow();
    LoadTitleDefaults();
    m_data->SetModified(false);
}

void TMDIChild::ShowXmlOpenError(const std::exception& e)
{
    // The user declined the damaged estimate: nothing more to tell.
    if (dynamic_cast<const EEstimateDeclined*>(&e))
        return;
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        ErrorBox(QStringLiteral("Brak pamięci do otwarcia pliku kosztorysu <") + m_fileName + u'>');
        return;
    }
    if (const auto* x = dynamic_cast<const EXmlError*>(&e)) {
        if (x->Code == XmlErrFileNotFound)
            ErrorBox(QStringLiteral("Nie odnaleziono pliku kosztorysu <") + m_fileName + u'>');
        else if (!StartsWithMarkup(m_fileName))
            ErrorBox(QStringLiteral("Błąd struktury XML pliku kosztorysu.\n\rPierwszy wiersz nie zaczyna się od znaku \"<\""));
        else
            ErrorBox(QStringLiteral("Błąd (%1) otwarcia pliku kosztorysu <").arg(x->Code) + m_fileName
                     + QStringLiteral(">\n\r") + x->message());
    } else if (const auto* q = dynamic_cast<const q7::Exception*>(&e)) {
        ErrorBox(q->message());
    } else {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TMDIChild::OpenEstimateXml()
{
    WaitCursor wait;
    TFQ7CXml& xml = FQ7CXml();
    try {
        // The estimate reader bounds the only levels it goes down through itself.
        xml.LoadFromFile(m_fileName, 0);
    } catch (const std::exception& e) {
        xml.Detach();
        ShowXmlOpenError(e);
        throw;
    }
    struct Detach {
        ~Detach() { FQ7CXml().Detach(); }
    } detach;
    ReadEstimateXml();
}

void TMDIChild::ReadEstimateXml()
{
    try {
        CalcSuspension suspension(m_data.get());
        ::ReadEstimateXml(*m_data, FQ7CXml().XMLDocument, FQ7CXml().Text(), FQ7CXml().FileName());
        // Without a root chapter there is nothing the tree could work on.
        if (!m_data->Nodes->Root)
            throw q7::Exception(QStringLiteral("Pusty kosztorys"));
    } catch (const std::exception& e) {
        ShowXmlOpenError(e);
        throw;
    }
    // The file holds no totals: the chapters would show 0.00 until each position is shown.
    CalculatePositions(true);
    FillWindow();
    m_data->SetModified(false);
}

void TMDIChild::OpenOldEstimate()
{
    {
        WaitCursor wait;
        CalcSuspension suspension(m_data.get());
        try {
            m_services->LoadOldEstimate(*m_data, m_fileName);
            if (!m_data->Nodes->Root)
                throw q7::Exception(QStringLiteral("Pusty kosztorys"));
        } catch (const std::exception& e) {
            // Shown here once; the main window frees the window.
            ShowXmlOpenError(e);
            throw;
        }
        m_data->Nodes->Root->AssignIds();
        SetFileName(ChangeFileExt(m_fileName, QStringLiteral(".q7x")));
        CalculatePositions(true);
        FillWindow();
        // Nothing of it is on disk as an estimate file yet: closing asks, saving asks a name.
        m_data->SetModified(true);
    }
    InfoBox(QStringLiteral("Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie została zablokowana.\n\r"
                           "Nie dołączono żadnych cenników globalnych."));
}

void TMDIChild::FillWindow()
{
    FillTree();
    FillKjsList();
    FillScafList();
    RefreshTitlePage();
    FillPriceLists();
    m_descFilling = true;
    m_desc->setPlainText(m_data->Description.join(u'\n'));
    m_descFilling = false;
    m_descModified = false;
    UpdateCommands();
}

void TMDIChild::FillTree()
{
    m_suppressCommit = true;
    m_tree->clear();
    m_curItem = nullptr;
    m_curNode = nullptr;
    // The items are made apart from the view and join it in one step: each item added to a
    // shown parent is told to the view on its own.
    m_detachedTop = true;
    m_detached.clear();
    try {
        m_data->FillTree(*this);
    } catch (...) {
        m_detachedTop = false;
        m_tree->addTopLevelItems(std::exchange(m_detached, {}));
        throw;
    }
    m_detachedTop = false;
    m_tree->addTopLevelItems(std::exchange(m_detached, {}));
    if (QTreeWidgetItem* top = m_tree->topLevelItem(0)) {
        top->setExpanded(true);
        m_tree->setCurrentItem(top);
        // The change of the current item has shown it already, unless the view kept it.
        if (m_curItem != top)
            TreeCurrentChanged(top);
    }
    m_suppressCommit = false;
}

TQ7TreeItem* TMDIChild::AddItem(TQ7TreeItem* parent, TQ7TreeItem* before, const QString& text, TQ7Node* node)
{
    auto* item = new TQ7CTreeItem(node);
    item->setText(0, text);
    const int image = node ? NodeImageIndex(node->VariantMask) : 0;
    item->setData(0, TQ7CTreeItem::ImageRole, image);
    // Its icon before it joins the tree, where each change is told to the view.
    item->SetImages(image, node ? node->OverlayIndex() : 0);
    auto* b = static_cast<TQ7CTreeItem*>(before);
    auto* p = static_cast<TQ7CTreeItem*>(parent);
    if (b) {
        if (QTreeWidgetItem* bp = b->parent())
            bp->insertChild(bp->indexOfChild(b), item);
        else
            m_tree->insertTopLevelItem(m_tree->indexOfTopLevelItem(b), item);
    } else if (p) {
        p->addChild(item);
    } else if (m_detachedTop) {
        m_detached.append(item);
    } else {
        m_tree->addTopLevelItem(item);
    }
    return item;
}

TQ7CTreeItem* TMDIChild::ItemOf(TQ7Node* node) const
{
    return node ? static_cast<TQ7CTreeItem*>(node->TreeNode) : nullptr;
}

void TMDIChild::StoreDescription()
{
    m_data->SetDescription(m_desc->toPlainText());
    m_descModified = false;
}

bool TMDIChild::Save(const QString& name)
{
    // The edits of a new position being entered belong to no node yet.
    if (!m_newPositionMode && !CommitNodeEdits())
        return false;
    if (m_descModified)
        StoreDescription();
    if (!m_data->SaveToFile(name))
        return false;
    m_newNumber = 0;
    return true;
}

bool TMDIChild::CommitNodeEdits()
{
    if (!m_panel || !m_curNode)
        return true;
    return m_panel->CommitNodeEdits(m_curNode);
}

bool TMDIChild::CloseQuery()
{
    if (!m_newPositionMode && !CommitNodeEdits())
        return false;
    if (!m_data->IsModified())
        return true;
    const int answer = ShowMessageBox(SaveChangesQuestion(m_fileName), ox::Confirmation,
                                      ox::YesNoCancel, q7::BtnYes, 0, false);
    if (answer == q7::BtnNo)
        return true;
    if (answer != q7::BtnYes)
        return false;
    // Saved as "Zapisz" saves it, the previous file kept as its backup.
    TQ7CMainFrame* main = MainFrame();
    return main && main->SaveEstimate(*this);
}

void TMDIChild::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    SavePlacement();
    m_data->SuspendCalc();
    // Only an estimate saved under a name of its own, by its full path, is worth reopening.
    if (m_newNumber <= 0 && QFileInfo(m_fileName).isAbsolute() && QFileInfo::exists(m_fileName))
        if (TQ7CMainFrame* main = MainFrame())
            main->AddRecentFile(m_fileName);
    event->accept();
}

void TMDIChild::Activated()
{
    if (const std::optional<QString> catalogue = CatalogueOf(m_curNode))
        m_catalogSymbol = *catalogue;
    if (TQ7CMainFrame* main = MainFrame())
        main->SetKnrSymbol(m_catalogSymbol);
    UpdateCommands();
}

// ---- The main window's commands ------------------------------------------------------------

void TMDIChild::PrintDialog()
{
    CommitNodeEdits();
    if (m_descModified)
        StoreDescription();
    m_services->ShowPrintDialog(*this, 0);
    // A run with the title page has stored its values there: the page shows what was printed.
    RefreshTitlePage();
}

void TMDIChild::ExportDialog()
{
    CommitNodeEdits();
    if (m_descModified)
        StoreDescription();
    m_services->ShowPrintDialog(*this, 1);
    // A run with the title page has stored its values there: the page shows what was printed.
    RefreshTitlePage();
}

void TMDIChild::VariantAnalysis() { m_services->ShowVariantAnalysis(*m_data); }

void TMDIChild::DeletePosition()
{
    if (m_newPositionMode) {
        CancelNewPosition();
    } else if (ConfirmDeleteNode()) {
        DeleteCurrentNode();
    }
    UpdateCommands();
}

void TMDIChild::RefreshInfo()
{
    m_info->setPlainText(QStringLiteral("Informacje o kosztorysie\nPlik: ") + m_fileName + QStringLiteral("\n\nCeny aktywne: ")
                         + (m_data->PricesActive() ? QStringLiteral("Tak") : QStringLiteral("Nie")));
}

void TMDIChild::UpdateCommands()
{
    TQ7CMainFrame* main = MainFrame();
    const bool hasItem = m_curItem != nullptr;
    const bool canDelete = (m_curNode && m_curNode->Parent) || m_newPositionMode;
    const bool canNew = hasItem && !m_newPositionMode;
    Action(QStringLiteral("mnuDelPos"))->setEnabled(canDelete);
    Action(QStringLiteral("mnuAddPos"))->setEnabled(canNew);
    Action(QStringLiteral("mnuEmptyPos"))->setEnabled(canNew);
    Action(QStringLiteral("mnuProps"))->setEnabled(m_curNode && m_curNode->Kind == NodeKindPosition && !m_newPositionMode);
    Action(QStringLiteral("mnuWorkList"))->setEnabled(m_curNode && m_curNode->Kind == NodeKindPosition && !m_newPositionMode);
    m_menus[2]->setEnabled(m_curNode != nullptr);
    QAction* own = Action(QStringLiteral("mnuOwnCharges"));
    own->setEnabled(m_curNode && !m_newPositionMode);
    own->setChecked(m_curNode && m_curNode->OwnCharges);
    Action(QStringLiteral("mnuCut"))->setEnabled(CanCut());
    Action(QStringLiteral("mnuCopy"))->setEnabled(CanCopy());
    Action(QStringLiteral("mnuPaste"))->setEnabled(CanPaste());
    DisableNotYetBuilt();
    if (main) {
        main->SetPositionCommands(canNew, canDelete);
        main->UpdateMenuStates();
    }
}

// ---- Selection --------------------------------------------------------------------------------

void TMDIChild::TreeCurrentChanged(QTreeWidgetItem* current)
{
    m_curItem = static_cast<TQ7CTreeItem*>(current);
    m_curNode = m_curItem ? m_curItem->Node : nullptr;
    if (m_panel)
        m_panel->ReloadNode(m_curNode);
    UpdateCommands();
}

bool TMDIChild::SelectItem(QTreeWidgetItem* item)
{
    m_tree->setCurrentItem(item);
    return m_tree->currentItem() == item;
}

// ---- Placement ---------------------------------------------------------------------------------

void TMDIChild::SavePlacement()
{
    TOxGridEx* grid = InputsGrid();
    if (!grid || !grid->model())
        return;
    // Called while the window closes: a settings file that cannot be written (told to the user
    // once by the settings store) only loses the widths.
    try {
        for (int c = 1; c < grid->model()->columnCount(); ++c)
            SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.%1").arg(c), grid->columnWidth(c));
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("Q7CChild: ") + e.message());
    }
}

void TMDIChild::RestorePlacement()
{
    if (!m_naks)
        return;
    // Columns of price lists come and go: every width is kept and applied when they show.
    m_naks->Applying = true;
    for (int c = 1; c < int(m_naks->Widths.size()); ++c)
        if (const int w = SettingsStore.ReadUserIntDef(QStringLiteral("Q7CChild\\sgNakX.%1").arg(c), 0); w != 0) {
            m_naks->Widths[size_t(c)] = w;
            if (c < m_naks->Model->columnCount())
                m_naks->Grid->setColumnWidth(c, w);
        }
    m_naks->Applying = false;
}

TQ7CEstimateWindowFactory EstimateWindowFactory(std::shared_ptr<TQ7CChildServices> services)
{
    return [services]() -> TQ7CEstimateWindow* { return new TMDIChild(services); };
}
