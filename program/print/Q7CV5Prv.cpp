/*
 * Shows a document page by page in a modal window, zooms it and prints it. Preview builds the
 * window, binds the document, sets scale and page, and blocks until the window is closed; the
 * document is only borrowed, so it has to live that long. Page and zoom changes meet in GoToPage
 * and SetScale, which have the document prepare the page, size the scroll box and repaint it
 * through Draw. The chosen printer and PDF file are held by the window, the document's print
 * options and the current TV5Printer, and TakePrinter brings them in step after a dialog is
 * accepted.
 */
#include "Q7CV5Prv.h"

#include "PageScrollBox.h"
#include "Q7CReg.h"
#include "V5Doc.h"
#include "V5PrintDialog.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CMinimize.h>
#include <Q7CPlacement.h>
#include <Q7CSystem.h>

#include <q7/modal.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Points at the preview now open without owning it; null when there is none.
TFQ7CV5Prv* g_preview = nullptr;

const QString kSection = QStringLiteral("Q7CV5Prv");
const QString kPdfFolder = QStringLiteral("Q7CV5Prv\\PdfFolder");

QToolButton* button(QWidget* parent, const char* name, const QString& hint, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setIcon(icon);
    b->setAutoRaise(true);
    return b;
}

QToolButton* button(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon)
{
    return button(parent, name, hint, parent->style()->standardIcon(icon));
}

// A printer with a sheet going in at the back and a printed one coming out at the front: the
// style has no picture of a printer, and its floppy disk says "save".
QIcon PrinterIcon()
{
    QIcon icon;
    // Each size is drawn afresh from proportions of s, not scaled from one picture, so lines stay
    // sharp: the pen is 1 wide at 16 and 3 at 48. The order matters, as the body covers the lower
    // end of the back sheet and the front sheet covers part of the body.
    for (const int s : {16, 24, 32, 48}) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal line = std::max(1.0, s / 16.0);
        p.setPen(QPen(QColor(60, 60, 60), line));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.25, s * 0.06, s * 0.5, s * 0.34));
        p.setBrush(QColor(150, 150, 160));
        p.drawRoundedRect(QRectF(s * 0.06, s * 0.36, s * 0.88, s * 0.36), s / 12.0, s / 12.0);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.25, s * 0.6, s * 0.5, s * 0.34));
        p.setPen(QPen(QColor(0, 90, 170), line));
        for (const qreal y : {0.72, 0.84})
            p.drawLine(QPointF(s * 0.34, s * y), QPointF(s * 0.66, s * y));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawEllipse(QPointF(s * 0.8, s * 0.47), s / 16.0 + 0.5, s / 16.0 + 0.5);
        // The painter has to let go of the pixmap before it is copied into the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}

TFQ7CV5Prv::TFQ7CV5Prv(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CV5Prv"));
    setWindowTitle(QStringLiteral("Podgląd wydruku"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(640, 560);
    Layout();
}

TFQ7CV5Prv::~TFQ7CV5Prv()
{
    // Preview deletes its window later, so a newer preview may already be registered by then; the
    // test keeps that one's pointer.
    if (g_preview == this)
        g_preview = nullptr;
}

TFQ7CV5Prv* TFQ7CV5Prv::Current() { return g_preview; }

void TFQ7CV5Prv::Layout()
{
    ToolBar = new QFrame(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setAutoFillBackground(true);
    QPalette green = ToolBar->palette();
    green.setColor(QPalette::Window, QColor(192, 220, 192));   // money green
    ToolBar->setPalette(green);
    auto* bar = new QHBoxLayout(ToolBar);
    bar->setContentsMargins(2, 2, 2, 2);
    tbPrintAll = button(ToolBar, "tbPrintAll", QStringLiteral("Wydruk całego dokumentu"), PrinterIcon());
    tbPrintPage = button(ToolBar, "tbPrintPage", QStringLiteral("Wydruk bieżącej strony"), QStyle::SP_FileIcon);
    tbPrnSetup = button(ToolBar, "tbPrnSetup", QStringLiteral("Ustawienia drukarki"), QStyle::SP_FileDialogDetailedView);
    sbtnPrevPage = button(ToolBar, "sbtnPrevPage", QStringLiteral("Poprzednia strona"), QStyle::SP_ArrowLeft);
    cbPages = new QComboBox(ToolBar);
    cbPages->setObjectName(QStringLiteral("cbPages"));
    cbPages->setToolTip(QStringLiteral("Strona"));
    cbPages->setEditable(false);
    sbtnNextPage = button(ToolBar, "sbtnNextPage", QStringLiteral("Następna strona"), QStyle::SP_ArrowRight);
    cbScale = new QComboBox(ToolBar);
    cbScale->setObjectName(QStringLiteral("cbScale"));
    cbScale->setToolTip(QStringLiteral("Skala"));
    cbScale->setEditable(true);
    cbScale->setInsertPolicy(QComboBox::NoInsert);
    cbScale->setMaxVisibleItems(12);
    cbScale->addItems({QStringLiteral("200%"), QStringLiteral("175%"), QStringLiteral("150%"), QStringLiteral("125%"),
                       QStringLiteral("100%"), QStringLiteral("75%"), QStringLiteral("50%"), QStringLiteral("25%")});
    cbScale->lineEdit()->setMaxLength(4);
    // The filter sits on the inner edit, because that is what receives the typed keys in an
    // editable combo box.
    cbScale->lineEdit()->installEventFilter(this);
    // It saves nothing: kept among the window's controls, but not shown, so that the bar holds
    // no button without a use or a hint.
    tbSave = button(ToolBar, "tbSave", QString(), QStyle::SP_DriveFDIcon);
    tbSave->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{tbPrintAll, tbPrintPage, tbPrnSetup, sbtnPrevPage, cbPages,
                                                      sbtnNextPage, cbScale, tbSave})
        bar->addWidget(w);
    bar->addStretch(1);

    ScrollBox = new TV5ScrollBox(this);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setFrameShape(QFrame::Box);
    QPalette teal = ScrollBox->viewport()->palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    ScrollBox->viewport()->setPalette(teal);
    ScrollBox->SetPageWidth(500);
    ScrollBox->SetPageHeight(500);
    ScrollBox->SetHorzSmallIncrement(100);
    ScrollBox->SetVertSmallIncrement(100);
    ScrollBox->SetHorzLargeIncrement(1000);
    ScrollBox->SetVertLargeIncrement(1000);
    ScrollBox->SetEraseBkgnd(false);
    ScrollBox->OnDraw = [this](QPainter& canvas, const QRect& area, int x, int y) { Draw(canvas, area, x, y); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(ScrollBox, 1);

    connect(tbPrintAll, &QToolButton::clicked, this, [this] { PrintAll(); });
    connect(tbPrintPage, &QToolButton::clicked, this, [this] { PrintCurrentPage(); });
    connect(tbPrnSetup, &QToolButton::clicked, this, [this] { PrinterSetup(); });
    // The activated signal comes from the user's choice alone, so the index set inside GoToPage
    // does not call back here.
    connect(cbPages, &QComboBox::activated, this, [this](int index) { GoToPage(index + 1, true); });
    // GoToPage disables the arrows at the first and last page, which keeps the index moved here
    // within the list.
    connect(sbtnPrevPage, &QToolButton::clicked, this, [this] {
        cbPages->setCurrentIndex(cbPages->currentIndex() - 1);
        GoToPage(cbPages->currentIndex() + 1, true);
    });
    connect(sbtnNextPage, &QToolButton::clicked, this, [this] {
        cbPages->setCurrentIndex(cbPages->currentIndex() + 1);
        GoToPage(cbPages->currentIndex() + 1, true);
    });
    connect(cbScale, &QComboBox::activated, this, [this](int) { ZoomFromText(); });
}

void TFQ7CV5Prv::Bind(TV5Doc& doc)
{
    m_doc = &doc;
    TV5Printer& printer = TV5Printer::Current();
    // An index of -1 stands for a document with no printer chosen yet: it takes over the current
    // one. Otherwise the document's printer becomes the current one.
    if (doc.PrintOptions.PrinterIndex != -1)
        printer.SetPrinterIndex(doc.PrintOptions.PrinterIndex);
    else
        doc.PrintOptions.PrinterIndex = printer.PrinterIndex();
    // Has to be read before SetScale writes a new scale into the document, so Preview must bind
    // first. ZoomFromText falls back on it when the box holds no number.
    m_defaultScale = doc.Scale;
    m_page = 1;
}

// The folder is the first of these that fits: the remembered one if it still exists, the one of an
// estimate with a full path, the estimates folder, and the home folder. An estimate without a name
// is offered as Kosztorys.pdf.
QString TFQ7CV5Prv::OfferedPdfName(const QString& estimateFile)
{
    QString folder;
    try {
        folder = SettingsStore.ReadUserString(kPdfFolder).trimmed();
    } catch (const std::exception&) {
        // No folder remembered: beside the estimate.
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // A relative name would resolve against the working directory, which says nothing about
        // where the estimate lies.
        if (QFileInfo(estimateFile).isAbsolute())
            folder = QFileInfo(estimateFile).absolutePath();
        else
            folder = q7::existingFolder(SystemFolders.EstimatesDir);
    }
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString name = BareFileName(estimateFile).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Kosztorys");
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

void TFQ7CV5Prv::Preview(TV5Doc& doc, const QString& estimateFile)
{
    auto* window = new TFQ7CV5Prv();
    g_preview = window;
    window->m_estimateFile = estimateFile;
    window->Bind(doc);
    // The page on screen goes to the file the print dialog offers, until the set-up or the
    // print dialog chooses another.
    window->m_pdfFile = OfferedPdfName(estimateFile);
    doc.PrintOptions.FileName = window->m_pdfFile;
    // No redraw yet, since the pages have not been counted: scale and page are set first, then the
    // page is prepared once and the scroll box gets its size before the window opens.
    window->SetScale(100, false);
    window->FillPages(1);
    int32_t width = 0, height = 0;
    doc.PreparePage(1, 100, width, height);
    window->ScrollBox->SetPageWidth(width);
    window->ScrollBox->SetPageHeight(height);
    q7::runModal(*window);
    if (g_preview == window)
        g_preview = nullptr;
    window->deleteLater();
}

void TFQ7CV5Prv::SetScale(int n, bool redraw)
{
    // Keeps the scale between 15 and 500 percent: 7 becomes 15 and 1000 becomes 500.
    n = std::clamp(n, 15, 500);
    const QString text = QString::number(n) + QLatin1Char('%');
    // For a scale not in the list, such as 130%, findText gives -1, which clears the box; so the
    // text has to be set after the index.
    cbScale->setCurrentIndex(cbScale->findText(text));
    cbScale->setEditText(text);
    m_scale = n;
    if (m_doc)
        m_doc->Scale = n;
    if (redraw && m_doc) {
        int32_t width = 0, height = 0;
        m_doc->PreparePage(m_page, n, width, height);
        ScrollBox->SetPageWidth(width);
        ScrollBox->SetPageHeight(height);
        ScrollBox->RedrawAll();
        ScrollBox->setFocus();
    }
}

// Only the digits count, so 75% and 75 both give 75. An empty box cannot be converted and brings
// back the scale the document had when bound; 0 is converted, and SetScale raises it to 15.
void TFQ7CV5Prv::ZoomFromText()
{
    QString digits;
    for (QChar c : cbScale->currentText())
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    bool ok = false;
    const int n = digits.toInt(&ok);
    SetScale(ok ? n : m_defaultScale, true);
}

void TFQ7CV5Prv::FillPages(int page)
{
    m_pageCount = m_doc ? m_doc->GetPageCount() : 0;
    cbPages->clear();
    for (int i = 1; i <= m_pageCount; ++i)
        cbPages->addItem(QString::number(i));
    // The list has to be filled first, because GoToPage clamps to m_pageCount and selects an entry
    // by index.
    GoToPage(page, false);
    const bool several = m_pageCount > 1;
    sbtnPrevPage->setVisible(several);
    sbtnNextPage->setVisible(several);
    cbPages->setVisible(several);
}

void TFQ7CV5Prv::GoToPage(int n, bool redraw)
{
    if (n <= 0)
        n = 1;
    // With five pages, 9 becomes 5. With none the result is still 1, and the list then gets index
    // -1, no selection.
    m_page = std::max(std::min(n, m_pageCount), 1);
    sbtnPrevPage->setEnabled(m_page > 1);
    sbtnNextPage->setEnabled(m_page < m_pageCount);
    cbPages->setCurrentIndex(m_page <= m_pageCount ? m_page - 1 : -1);
    if (redraw && m_doc) {
        int32_t width = 0, height = 0;
        m_doc->PreparePage(m_page, m_scale, width, height);
        ScrollBox->SetPageWidth(width);
        ScrollBox->SetPageHeight(height);
        ScrollBox->RedrawAll();
        ScrollBox->setFocus();
    }
}

void TFQ7CV5Prv::Draw(QPainter& canvas, const QRect& area, int x, int y)
{
    // A message box shown while the page is drawn can bring on another repaint; the flag makes
    // that inner call return at once, and the guard clears it even after an exception.
    if (m_painting || !m_doc)
        return;
    m_painting = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_painting};
    canvas.fillRect(area.translated(x, y), QColor(128, 128, 128));
    try {
        m_doc->DrawPage(&canvas, m_page, area, x, y);
    } catch (const std::exception&) {
        // The component has shown the failing entry's name; painting goes on without the page.
    }
}

// Called after a dialog is accepted and, in PrintAll, before printing starts, so that the
// document's print options already hold the chosen printer and file. When PdfFileName is empty,
// neither m_pdfFile nor the remembered folder changes.
void TFQ7CV5Prv::TakePrinter(const QPrinter& printer)
{
    TV5Printer& current = TV5Printer::Current();
    current.Take(printer);
    // The file chosen is both buttons' from now on; a printer chosen keeps it for a PDF later.
    if (!current.PdfFileName.isEmpty())
        m_pdfFile = current.PdfFileName;
    if (m_doc) {
        m_doc->PrintOptions.PrinterIndex = current.PrinterIndex();
        m_doc->PrintOptions.FileName = m_pdfFile;
    }
    // The next PDF is offered in the folder of this one.
    if (!current.PdfFileName.isEmpty()) {
        try {
            SettingsStore.WriteUserString(kPdfFolder, QFileInfo(current.PdfFileName).absolutePath());
        } catch (const std::exception&) {
            // A registry that cannot be written only forgets the folder.
        }
    }
}

void TFQ7CV5Prv::OfferPdf(QPrinter& printer, QPrintDialog& dialog) const
{
    // The file the window's buttons write: the set-up's choice is the print dialog's too.
    const QString offered = m_pdfFile.isEmpty() ? OfferedPdfName(m_estimateFile) : m_pdfFile;
    printer.setDocName(QFileInfo(offered).completeBaseName());
    // The PDF printer chosen last time stays chosen, with that file; a printer stays as it was.
    TV5Printer& current = TV5Printer::Current();
    // The PDF printer is taken to be the last entry of the printer list, so this has to change if
    // that order does.
    if (current.PrinterIndex() == int(TV5Printer::PrinterNames().size()) - 1)
        printer.setOutputFileName(offered);
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
        file->setText(offered);
}

namespace {

// A print that fails (a PDF that could not be written: the file and the reason) is told in one
// box; the preview stays open.
template <typename F>
void printing(F&& print)
{
    // Only the document's own error type is caught; any other exception passes through to the
    // caller.
    try {
        print();
    } catch (const EV5DocError& e) {
        ErrorBox(e.message());
    }
}

}

void TFQ7CV5Prv::PrintAll()
{
    if (!m_doc)
        return;
    QPrinter printer;
    // It starts from the printer chosen in the set-up.
    TV5Printer::Current().Give(printer);
    TV5PrintDialog dialog(&printer, TV5PrintDialog::Print,
                          TV5PrintDialog::OfferRange | TV5PrintDialog::OfferSelection | TV5PrintDialog::OfferCopies,
                          this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    OfferPdf(printer, dialog);
    dialog.setMinMax(1, std::max(m_pageCount, 1));
    dialog.setFromTo(1, std::max(m_pageCount, 1));
    // Cancelling leaves before TakePrinter, so the printer and file chosen earlier stay.
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    TakePrinter(printer);
    printing([&] {
        switch (dialog.printRange()) {
        case QAbstractPrintDialog::Selection:
            // The page on screen: what the user sees is what "selection" means here.
            m_doc->PrintPage(m_page);
            break;
        case QAbstractPrintDialog::PageRange:
            m_doc->PrintRange(dialog.fromPage(), dialog.toPage());
            break;
        default:
            m_doc->PrintRange(1, m_pageCount);
            break;
        }
    });
}

// Prints without a dialog, to the printer and file last chosen. With no page selected the index is
// -1, which gives page 1.
void TFQ7CV5Prv::PrintCurrentPage()
{
    if (m_doc)
        printing([&] { m_doc->PrintPage(std::max(cbPages->currentIndex() + 1, 1)); });
}

void TFQ7CV5Prv::PrinterSetup()
{
    QPrinter printer;
    TV5Printer::Current().Give(printer);
    // The printer alone: the copies and pages are asked when printing, the page is the
    // template's.
    TV5PrintDialog dialog(&printer, TV5PrintDialog::Setup, 0, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    dialog.setWindowTitle(QStringLiteral("Ustawienia drukarki"));
    OfferPdf(printer, dialog);
    if (q7::runModal(dialog) == QDialog::Accepted)
        TakePrinter(printer);
}

// The zoom box takes digits and backspace; Enter zooms.
bool TFQ7CV5Prv::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cbScale->lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true ends the key here, so neither the combo box nor the dialog acts on Enter
        // as well.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            ZoomFromText();
            return true;
        }
        const QString text = key->text();
        // Keys without text, such as the arrows, pass on to the edit.
        if (key->key() == Qt::Key_Backspace || text.isEmpty())
            return false;
        // One character outside 0 to 9 drops the whole key press. The percent sign cannot be typed
        // either; SetScale writes it back.
        for (QChar c : text)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return true;
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

// Minimising the preview minimises the whole program.
void TFQ7CV5Prv::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    MinimizeProgramWith(this, event);
}

void TFQ7CV5Prv::showEvent(QShowEvent* event)
{
    RestorePlacement(*this, kSection, false);
    QDialog::showEvent(event);
}

// Accepting, rejecting and closing the dialog all end here, so the placement is saved on each of
// these ways out, and before the base call hides the window.
void TFQ7CV5Prv::done(int result)
{
    try {
        SavePlacement(*this, kSection, false);
    } catch (const std::exception&) {
        // A registry that cannot be written only loses the position.
    }
    QDialog::done(result);
}
