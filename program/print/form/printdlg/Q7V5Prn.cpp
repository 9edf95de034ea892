/*
 * Runs the form print dialog, where the user picks a printer and decides which pages print, in
 * what order and how. m_pages holds the settings and lvPages a row for each in the same order, so
 * one index serves both and a reorder must change both. SetPageCount or AddPage fills them;
 * Execute then loads the stored settings, shows the dialog and, once accepted, hands the chosen
 * pages to OnPrintPage. The list view only reports what the user did, through callbacks set in the
 * constructor. FormSymbol, FormVersion, FormCompany and the printer's name select the stored
 * settings, so the first three belong before Execute.
 */
#include "Q7V5Prn.h"

#include "V5PageProps.h"
#include "V5PrnInfo.h"

#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <V5Doc.h>
#include <V5PrintDialog.h>
#include <q7/modal.h>
#include <q7/registry.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace q7form {

namespace {

// The dialog given to SetFormPrintDialog, not owned; the destructor clears it so that
// FormPrintDialog does not return a deleted dialog.
TFQ7V5Prn* g_dialog = nullptr;

// Runs f when the scope is left, also by continue, return or an exception. It has to be a named
// variable: a temporary would run f at the end of its own statement.
template <typename F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
// Lets the type be deduced from a lambda in braces, which an aggregate needs spelled out before
// C++20.
template <typename F>
Finally(F) -> Finally<F>;

// The list of pages: a click on an entry's icon or Space flips its print flag, Enter or a
// double click opens its properties, and an entry dragged onto another takes its place.
class TPageListView : public QTreeWidget {
public:
    explicit TPageListView(QWidget* parent) : QTreeWidget(parent)
    {
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDropIndicatorShown(true);
    }

    // The view changes no pages itself. Rows are passed as numbers, and a callback left empty
    // turns its action off.
    std::function<void(int row)> OnToggle, OnEdit;
    std::function<void(int from, int to)> OnMove;
    std::function<void()> OnDragEnd;

    // Whether a point of the viewport lies on the icon of its entry.
    bool OnIcon(const QPoint& pos)
    {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid() || index.column() != 0)
            return false;
        // Rebuilds the option that the row is drawn with and asks the style where the icon goes,
        // so the clickable area follows the current style, font and indentation.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = index.data(Qt::DecorationRole).value<QIcon>();
        // Without a size set on the view, 16 by 16 is assumed, the size pageIcon draws.
        option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
        option.text = index.data().toString();
        option.features |= QStyleOptionViewItem::HasDisplay;
        return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this).contains(pos);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base goes first, so the pressed row is already current and selected when the owner
        // flips its flag.
        QTreeWidget::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && OnIcon(event->position().toPoint()) && OnToggle)
            OnToggle(indexAt(event->position().toPoint()).row());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && OnEdit) {
            // The row is made current before the properties open. The base is not called, as the
            // double click has been dealt with.
            setCurrentIndex(index);
            OnEdit(index.row());
            return;
        }
        QTreeWidget::mouseDoubleClickEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // -1 stands for no current row; the keys below then go to the base like other keys.
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        if (row >= 0 && event->key() == Qt::Key_Space && OnToggle) {
            OnToggle(row);
            return;
        }
        // Returning without the base keeps Enter inside the list. Passed on, it could reach the
        // dialog and press its default button, btnOk, which starts printing.
        if (row >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnEdit) {
            OnEdit(row);
            return;
        }
        QTreeWidget::keyPressEvent(event);
    }
    // Any drag over the list is accepted.
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // The base still handles scrolling and the drop indicator, but it refuses places where the
        // model takes no drop, and the items have no drop flag. Accepting must therefore come
        // after it.
        QTreeWidget::dragMoveEvent(event);
        event->acceptProposedAction();
    }
    // The dragged entry (the current one) moves to the place of the entry it is dropped on.
    void dropEvent(QDropEvent* event) override
    {
        // The reorder is done by OnMove. A drag that ended as a move would make the view remove
        // the dragged row afterwards, and the row would be lost from the list.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        const QModelIndex target = indexAt(event->position().toPoint());
        const int from = currentIndex().isValid() ? currentIndex().row() : -1;
        // Dropped beside the entries or on itself, the entry stays where it is; OnDragEnd is still
        // called.
        if (target.isValid() && from >= 0 && from != target.row() && OnMove)
            OnMove(from, target.row());
        if (OnDragEnd)
            OnDragEnd();
    }
};

// A page with a tick (printed) or a grey page with a cross (not printed).
QIcon pageIcon(bool printed)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(printed ? Qt::black : Qt::gray, 1));
    p.setBrush(printed ? Qt::white : QColor(230, 230, 230));
    // The half-pixel corners put the one-pixel pen on whole pixels, which keeps the border sharp
    // with antialiasing on.
    p.drawRect(QRectF(2.5, 0.5, 11, 15));
    if (printed) {
        p.setPen(QPen(QColor(0, 128, 0), 2));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11.5), QPointF(11.5, 4.5)}));
    } else {
        p.setPen(QPen(QColor(192, 0, 0), 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    // Painting has to end before the pixmap is handed to the icon, since a pixmap must not be
    // copied while a painter is active on it.
    p.end();
    return QIcon(pixmap);
}

// Gives the program's shared configuration if there is one, otherwise a new one kept in own. The
// caller's own must live as long as the returned reference is used.
TQ7CConfig& settings(std::unique_ptr<TQ7CConfig>& own)
{
    if (FQ7CConfig)
        return *FQ7CConfig;
    own = std::make_unique<TQ7CConfig>();
    return *own;
}

}

TFQ7V5Prn* FormPrintDialog() { return g_dialog; }
void SetFormPrintDialog(TFQ7V5Prn* dialog) { g_dialog = dialog; }

TFQ7V5Prn::TFQ7V5Prn(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7V5Prn"));
    setWindowTitle(QStringLiteral("Drukuj"));
    // Index 0 is the icon of a page that is not printed and 1 of a printed one, as RefreshItem
    // picks them.
    m_images[0] = pageIcon(false);
    m_images[1] = pageIcon(true);

    auto* printerGroup = new QGroupBox(QStringLiteral(" Dru&karka "), this);
    cbPrinters = new QComboBox(printerGroup);
    cbPrinters->setObjectName(QStringLiteral("cbPrinters"));
    cbPrinters->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnPrinterSetup = new QPushButton(QStringLiteral("&Ustawienia..."), printerGroup);
    btnPrinterSetup->setObjectName(QStringLiteral("btnPrinterSetup"));
    auto* pl = new QHBoxLayout(printerGroup);
    pl->addWidget(cbPrinters, 1);
    pl->addWidget(btnPrinterSetup);

    auto* pagesGroup = new QGroupBox(QStringLiteral(" &Strony "), this);
    auto* list = new TPageListView(pagesGroup);
    lvPages = list;
    lvPages->setObjectName(QStringLiteral("lvPages"));
    lvPages->setColumnCount(4);
    lvPages->setHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Drukowane elementy"),
                              QStringLiteral("Przesunięcie"), QStringLiteral("Skala")});
    lvPages->header()->setStretchLastSection(true);
    lvPages->header()->setSectionsMovable(false);
    lvPages->setColumnWidth(0, 40);
    // Wide enough for every element's name, whatever the font.
    lvPages->setColumnWidth(1, std::max(220, lvPages->fontMetrics().horizontalAdvance(
                                                 ElementsText(v5::TPrintPage())) + 16));
    lvPages->setColumnWidth(2, 80);
    lvPages->setMinimumSize(lvPages->columnWidth(1) + 220, 180);
    lvPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sbtnMoveUp = new QToolButton(pagesGroup);
    sbtnMoveUp->setObjectName(QStringLiteral("sbtnMoveUp"));
    sbtnMoveUp->setArrowType(Qt::UpArrow);
    sbtnMoveUp->setToolTip(QStringLiteral("Przesuń stronę w górę"));
    sbtnMoveDown = new QToolButton(pagesGroup);
    sbtnMoveDown->setObjectName(QStringLiteral("sbtnMoveDown"));
    sbtnMoveDown->setArrowType(Qt::DownArrow);
    sbtnMoveDown->setToolTip(QStringLiteral("Przesuń stronę w dół"));
    cbConfirmPagePrint = new QCheckBox(QStringLiteral("&Podawanie ręczne"), pagesGroup);
    cbConfirmPagePrint->setObjectName(QStringLiteral("cbConfirmPagePrint"));
    cbConfirmPagePrint->setChecked(true);
    btnSaveSettings = new QPushButton(QStringLiteral("&Zapisz ustawienia stron"), pagesGroup);
    btnSaveSettings->setObjectName(QStringLiteral("btnSaveSettings"));
    cbDuplexMode = new QCheckBox(QStringLiteral("&Odwracanie stron"), pagesGroup);
    cbDuplexMode->setObjectName(QStringLiteral("cbDuplexMode"));
    for (QCheckBox* b : {cbConfirmPagePrint, cbDuplexMode})
        b->setToolTip(QStringLiteral("Zatrzymywanie wydruku przed każdą kolejną stroną"));
    auto* moves = new QVBoxLayout;
    moves->addWidget(sbtnMoveUp);
    moves->addWidget(sbtnMoveDown);
    moves->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(lvPages, 1);
    listRow->addLayout(moves);
    auto* options = new QHBoxLayout;
    options->addWidget(cbConfirmPagePrint);
    options->addWidget(cbDuplexMode);
    options->addStretch();
    options->addWidget(btnSaveSettings);
    auto* gl = new QVBoxLayout(pagesGroup);
    gl->addLayout(listRow, 1);
    gl->addLayout(options);

    btnOk = new QPushButton(QStringLiteral("&Drukuj"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Anuluj"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(QStringLiteral("Pomoc"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setVisible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);

    auto* main = new QVBoxLayout(this);
    main->addWidget(printerGroup);
    main->addWidget(pagesGroup, 1);
    main->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnPrinterSetup, &QPushButton::clicked, this, [this] { PrinterSetup(); });
    connect(btnSaveSettings, &QPushButton::clicked, this, [this] { SavePageSettings(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so
    // FillPrinters can select an entry without loading settings. The printer is switched first,
    // because LoadPageSettings reads the settings under the current printer's name.
    connect(cbPrinters, &QComboBox::activated, this, [this](int index) {
        m_printers.SetCurrentIndex(index);
        LoadPageSettings();
    });
    connect(sbtnMoveUp, &QToolButton::clicked, this, [this] {
        const int row = CurrentRow();
        if (row > 0)
            MovePage(row, row - 1);
    });
    connect(sbtnMoveDown, &QToolButton::clicked, this, [this] {
        const int row = CurrentRow();
        // At either end of the list, or with no row current, the buttons do nothing.
        if (row >= 0 && row < Count() - 1)
            MovePage(row, row + 1);
    });
    // The callbacks are set through list, as lvPages is used here as a plain tree without them.
    list->OnToggle = [this](int row) { TogglePrint(row); };
    list->OnEdit = [this](int row) { EditPage(row); };
    list->OnMove = [this](int from, int to) { MovePage(from, to); };
    list->OnDragEnd = [this] { RefreshAll(); };
}

TFQ7V5Prn::~TFQ7V5Prn()
{
    if (g_dialog == this)
        g_dialog = nullptr;
}

// Adds a page at the end together with its row. The page is a separate heap object, so the
// returned reference stays valid when the list grows or is reordered, until ClearPages.
v5::TPrintPage& TFQ7V5Prn::AddPage()
{
    m_pages.push_back(std::make_unique<v5::TPrintPage>());
    // Constructed with the tree as parent, the item is appended to it and owned by it. The page
    // goes into m_pages first, since RefreshItem needs both.
    auto* item = new QTreeWidgetItem(lvPages);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren);
    RefreshItem(Count() - 1);
    return *m_pages.back();
}

void TFQ7V5Prn::ClearPages()
{
    lvPages->clear();
    m_pages.clear();
}

void TFQ7V5Prn::SetPageCount(int count)
{
    ClearPages();
    for (int no = 1; no <= count; ++no)
        AddPage().PageNo = no;
    // AddPage draws the row before the number is assigned, so the rows are written again here.
    RefreshAll();
}

int TFQ7V5Prn::CurrentRow() const
{
    const QModelIndex index = lvPages->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// Each name is added with ", " before it and mid(2) removes the first one: data and lines give ",
// Dane, Linie" and then "Dane, Linie". With nothing chosen the text is empty.
QString TFQ7V5Prn::ElementsText(const v5::TPrintPage& page)
{
    QString text;
    if (page.PrintData)
        text += QStringLiteral(", Dane");
    if (page.PrintLabels)
        text += QStringLiteral(", Opisy");
    if (page.PrintLines)
        text += QStringLiteral(", Linie");
    if (page.PrintFills)
        text += QStringLiteral(", Wypełnienia");
    if (page.PrintPictures)
        text += QStringLiteral(", Rysunki");
    return text.mid(2);
}

// Horizontal offset first, then vertical: 5 and -3 give "5,-3".
QString TFQ7V5Prn::OffsetText(const v5::TPrintPage& page)
{
    return QStringLiteral("%1,%2").arg(page.HorzOffset).arg(page.VertOffset);
}

QString TFQ7V5Prn::ScaleText(const v5::TPrintPage& page)
{
    return page.FitToPage ? QStringLiteral("Dostosuj") : QStringLiteral("100%");
}

void TFQ7V5Prn::RefreshItem(int index)
{
    QTreeWidgetItem* item = lvPages->topLevelItem(index);
    // topLevelItem returns null for a negative index or one past the end, so the page is not
    // looked up for a row that does not exist.
    if (!item || index >= Count())
        return;
    const v5::TPrintPage& page = Page(index);
    item->setIcon(0, m_images[page.PrintPage ? 1 : 0]);
    item->setText(0, QString::number(page.PageNo));
    item->setText(1, ElementsText(page));
    item->setText(2, OffsetText(page));
    item->setText(3, ScaleText(page));
}

void TFQ7V5Prn::RefreshAll()
{
    for (int i = 0; i < Count(); ++i)
        RefreshItem(i);
}

// Takes the page out and puts it back so that it ends up at index to, in m_pages and in the tree
// alike. Moving 0 to 2 turns A B C D into B C A D, and moving 2 to 0 turns it into C A B D. A bad
// index or an unchanged place does nothing.
void TFQ7V5Prn::MovePage(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
        return;
    auto page = std::move(m_pages[size_t(from)]);
    m_pages.erase(m_pages.begin() + from);
    m_pages.insert(m_pages.begin() + to, std::move(page));
    // takeTopLevelItem releases the item without deleting it, and the insert gives it back to the
    // tree.
    QTreeWidgetItem* item = lvPages->takeTopLevelItem(from);
    lvPages->insertTopLevelItem(to, item);
    RefreshItem(to);
    // The moved entry stays current, so pressing an arrow button repeatedly carries the same page
    // along.
    lvPages->setCurrentItem(item);
}

void TFQ7V5Prn::TogglePrint(int index)
{
    if (index < 0 || index >= Count())
        return;
    Page(index).PrintPage = !Page(index).PrintPage;
    RefreshItem(index);
}

bool TFQ7V5Prn::EditPage(int index)
{
    // The index is checked first, so Page is not called with a bad one. False also means that
    // EditPageProps returned false, and the row is then left as it was.
    if (index < 0 || index >= Count() || !EditPageProps(Page(index), this))
        return false;
    RefreshItem(index);
    return true;
}

// Entries are added in the order of m_printers, so a position in the box is the printer index that
// the activated handler passes on.
void TFQ7V5Prn::FillPrinters()
{
    cbPrinters->clear();
    for (int i = 0; i < m_printers.Count(); ++i)
        cbPrinters->addItem(m_printers.PrinterName(i));
    cbPrinters->setCurrentIndex(m_printers.CurrentIndex());
}

void TFQ7V5Prn::LoadPageSettings()
{
    std::unique_ptr<TQ7CConfig> own;
    TQ7CConfig& config = settings(own);
    const QString printer = m_printers.CurrentName();
    for (auto& page : m_pages)
        config.LoadPrintPage(FormSymbol, FormVersion, *page, printer, FormCompany);
    // The saved order: the entry saved at each place is moved there, among those not yet placed.
    for (int place = 0; place < Count(); ++place) {
        for (int i = place; i < Count(); ++i) {
            if (Page(i).PrintIndex == place) {
                MovePage(i, place);
                break;
            }
        }
    }
    RefreshAll();
}

void TFQ7V5Prn::SavePageSettings()
{
    std::unique_ptr<TQ7CConfig> own;
    TQ7CConfig& config = settings(own);
    const QString printer = m_printers.CurrentName();
    try {
        for (int i = 0; i < Count(); ++i) {
            // The row number becomes the saved place, which LoadPageSettings uses to restore the
            // order. An exception ends the loop, so the pages after the failing one are not saved.
            Page(i).PrintIndex = i;
            config.SavePrintPage(FormSymbol, FormVersion, Page(i), printer, FormCompany);
        }
    } catch (const q7::ERegistryException&) {
        // The registry's write warning has told the user; the list keeps its order.
    }
}

void TFQ7V5Prn::PrinterSetup()
{
    TV5Printer& current = TV5Printer::Current();
    QPrinter printer;
    // The dialog works on a separate QPrinter filled from the current settings. They are taken
    // back only on acceptance, so cancelling changes nothing.
    current.Give(printer);
    // A file to print to is proposed under the template's name.
    printer.setDocName(FormSymbol.trimmed().isEmpty() ? QStringLiteral("Formularz") : FormSymbol.trimmed());
    // The printer and the copies; which pages print, and how each is placed on its paper,
    // this dialog's list says.
    TV5PrintDialog dialog(&printer, TV5PrintDialog::Setup, TV5PrintDialog::OfferCopies, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("Ustawienia drukarki"));
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    current.Take(printer);
    // The user may have picked another printer in the setup dialog, so the box is filled and its
    // selection set again.
    FillPrinters();
    RefreshAll();
}

bool TFQ7V5Prn::Execute()
{
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The inner block ends before the dialog is shown, so the wait cursor is gone by then,
        // also when loading throws.
        Finally cursor{[] { QApplication::restoreOverrideCursor(); }};
        FillPrinters();
        LoadPageSettings();
    }
    // Done after loading, because MovePage makes the entry it moved current.
    if (Count() > 0)
        lvPages->setCurrentItem(lvPages->topLevelItem(0));
    const bool ok = q7::runModal(*this) == QDialog::Accepted;
    hide();
    if (ok)
        PrintPages();
    return ok;
}

void TFQ7V5Prn::PrintPages()
{
    if (!OnPrintPage)
        return;
    // Collated copies are the whole sequence repeated, one copy per print job; uncollated
    // copies stay with the printer, each page's job holding all of them.
    TV5Printer& printer = TV5Printer::Current();
    // Three collated copies run the page list three times with printer.Copies at 1; uncollated,
    // the list runs once and printer.Copies stays 3. A collated count below one still gives one
    // run.
    const int copies = printer.Collate ? std::max(printer.Copies, 1) : 1;
    const int savedCopies = printer.Copies;
    if (copies > 1)
        printer.Copies = 1;
    // Puts the user's number of copies back however the method ends, including an exception from
    // OnPrintPage. Without it the program-wide printer would stay at one copy.
    Finally restoreCopies{[&printer, savedCopies] { printer.Copies = savedCopies; }};

    for (int copy = 0; copy < copies; ++copy) {
        for (const auto& entry : m_pages) {
            const v5::TPrintPage& page = *entry;
            if (!page.PrintPage)
                continue;
            // Asked before the job of each page, so with collated copies the same page is asked
            // about again in every run.
            if (cbConfirmPagePrint->isChecked()) {
                const int answer = ShowMessageBoxFmt(
                    QStringLiteral("Wydrukowana zostanie strona %d.\r\rElementy: %s\rPrzesunięcie: %s\rSkala: %s\r\r"
                                   "Czy drukować?"),
                    {qint64(page.PageNo), ElementsText(page), OffsetText(page), ScaleText(page)}, ox::Confirmation,
                    ox::YesNoCancel, q7::BtnYes, 0, true);
                if (answer != q7::BtnYes)
                    continue;
            }
            // Starts from the engine's defaults, so parameters not set below keep their default
            // values.
            TDrawParams params = v5::DefaultDrawParams();
            params.PrintData = page.PrintData;
            params.PrintFills = page.PrintFills;
            params.PrintLines = page.PrintLines;
            params.PrintLabels = page.PrintLabels;
            params.PrintPictures = page.PrintPictures;
            params.PrintCrossOut = page.PrintCrossOut;
            params.HorzOffset = page.HorzOffset;
            params.VertOffset = page.VertOffset;
            params.FitToPage = page.FitToPage;
            params.PageReversal = cbDuplexMode->isChecked() ? 1 : 0;

            ShowInfo(QStringLiteral("Trwa drukowanie strony %1...").arg(page.PageNo), this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Declared after the question, so skipped pages do not touch the cursor. It runs at
            // the end of each page, so the next question appears with the normal cursor and no
            // progress message.
            Finally restore{[] {
                QApplication::restoreOverrideCursor();
                HideInfo();
            }};
            OnPrintPage(page.PageNo, params);
        }
    }
}

}
