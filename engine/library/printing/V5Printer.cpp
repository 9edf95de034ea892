#include "V5Printer.h"

#include "V5PdfFile.h"

#include <Q7EndHold.h>

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace v5 {

const QString TPrinter::PdfPrinterName = QStringLiteral("PDF");

namespace {
// Resolution of the PDF printer: that of a common laser printer.
constexpr int PdfResolution = 600;
// A sheet this much larger than a paper (tenths of a millimetre) still fits it: the papers'
// own sizes are rounded to whole points.
constexpr int32_t PaperSlack = 10;

// A paper's width and height in tenths of a millimetre, turned as a sheet of that width and
// height stands.
QSizeF turnedLike(const QPageSize& Paper, int32_t Width, int32_t Height)
{
    const QSizeF mm = Paper.size(QPageSize::Millimeter) * 10;
    const qreal shortSide = std::min(mm.width(), mm.height()), longSide = std::max(mm.width(), mm.height());
    return Width > Height ? QSizeF(longSide, shortSide) : QSizeF(shortSide, longSide);
}

// Tenths of a millimetre as millimetres, with the decimal comma when there are tenths.
QString millimetres(qreal Tenths)
{
    const qint64 t = qRound64(Tenths);
    return t % 10 == 0 ? QString::number(t / 10) : QStringLiteral("%1,%2").arg(t / 10).arg(std::abs(t % 10));
}

QString sizeText(qreal Width, qreal Height)
{
    return QStringLiteral("%1 × %2 mm").arg(millimetres(Width), millimetres(Height));
}
}

TPaperLookup& PrinterPapers()
{
    static TPaperLookup lookup = [](const QString& DeviceName) {
        if (DeviceName == TPrinter::PdfPrinterName)
            return QList<QPageSize>();
        return QPrinterInfo::printerInfo(DeviceName).supportedPageSizes();
    };
    return lookup;
}

TPaperChoice ChoosePaper(int32_t Width, int32_t Height, const QList<QPageSize>& Offered)
{
    TPaperChoice choice;
    choice.Orientation = Width > Height ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (Offered.isEmpty()) {
        // The page's own size, given upright: the orientation turns it.
        const QSizeF upright(std::min(Width, Height), std::max(Width, Height));
        choice.Paper = QPageSize(upright / 10.0, QPageSize::Millimeter);
        return choice;
    }
    qreal bestArea = 0;
    double bestScale = 0;
    for (const QPageSize& paper : Offered) {
        if (!paper.isValid())
            continue;
        const QSizeF p = turnedLike(paper, Width, Height);
        const qreal area = p.width() * p.height();
        const bool fits = Width <= p.width() + PaperSlack && Height <= p.height() + PaperSlack;
        const double scale = fits ? 1.0 : std::min(p.width() / Width, p.height() / Height);
        if (scale > bestScale || (scale == bestScale && area < bestArea)) {
            choice.Paper = paper;
            bestScale = scale;
            bestArea = area;
        }
    }
    if (!choice.Paper.isValid())
        return ChoosePaper(Width, Height, {});
    // Down to whole percents, so that the page stays inside the paper.
    choice.Zoom = std::clamp(int(bestScale * 100), 1, 100);
    return choice;
}

QPageSize PageSizeOfPaperCode(int Code)
{
    switch (Code) {
    case pcLetter: return QPageSize(QPageSize::Letter);
    case pcLegal: return QPageSize(QPageSize::Legal);
    case pcA3: return QPageSize(QPageSize::A3);
    case pcA5: return QPageSize(QPageSize::A5);
    case pcB4: return QPageSize(QPageSize::B4);
    case pcB5: return QPageSize(QPageSize::B5);
    default: return QPageSize(QPageSize::A4);
    }
}

int PaperCodeOfPage(int PageCode)
{
    switch (PageCode) {
    case 1: return pcA5;
    case 2: return pcB4;
    case 3: return pcB5;
    case 6: return pcLetter;
    case 7: return pcLegal;
    case 8: return pcA3;
    default: return pcA4;
    }
}

TPrinter::TPrinter() = default;

TPrinter::~TPrinter()
{
    if (Printing)
        EndDoc();
}

QStringList TPrinter::PrinterNames()
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    names.append(PdfPrinterName);
    return names;
}

void TPrinter::SelectPrinter(int Index)
{
    m_index = Index;
}

QString TPrinter::DeviceName() const
{
    const QStringList names = PrinterNames();
    if (m_index >= 0 && m_index < names.size())
        return names.at(m_index);
    const QString def = QPrinterInfo::defaultPrinterName();
    return def.isEmpty() ? PdfPrinterName : def;
}

QString TPrinter::PdfFileName() const
{
    QString name = m_outputFile;
    if (name.isEmpty()) {
        name = Title.trimmed().isEmpty() ? QStringLiteral("V5") : Title.trimmed();
        if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            name += QLatin1String(".pdf");
        name = QDir::current().absoluteFilePath(name);
    }
    if (JobNumber > 1) {
        const qsizetype dot = name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? name.size() - 4 : name.size();
        name.insert(dot, QStringLiteral(" (%1)").arg(JobNumber));
    }
    return name;
}

void TPrinter::LoadDevMode(const QString& DeviceName)
{
    FreeDevMode();
    DevMode mode;
    // A PDF file can be bound either way: the reader decides.
    mode.DuplexField = true;
    mode.Papers = PrinterPapers()(DeviceName);
    if (DeviceName != PdfPrinterName) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(DeviceName);
        if (info.isNull())
            return;   // a printer that cannot be opened keeps the driver's defaults
        mode.DuplexField = info.supportedDuplexModes().contains(QPrinter::DuplexLongSide);
        const QPageSize def = info.defaultPageSize();
        if (def.isValid()) {
            static const int codes[] = {pcLetter, pcLegal, pcA3, pcA4, pcA5, pcB4, pcB5};
            for (int code : codes)
                if (PageSizeOfPaperCode(code).id() == def.id())
                    mode.Paper = code;
        }
    }
    m_devMode = mode;
}

void TPrinter::FreeDevMode()
{
    m_devMode.reset();
}

void TPrinter::SetPaperSize(int Code)
{
    if (!m_devMode)
        return;
    m_devMode->Paper = Code;
    m_devMode->SheetWidth = m_devMode->SheetHeight = 0;
}

void TPrinter::SetSheet(int32_t Width, int32_t Height)
{
    if (!m_devMode || Width <= 0 || Height <= 0)
        return;
    m_devMode->SheetWidth = Width;
    m_devMode->SheetHeight = Height;
    m_devMode->Choice = ChoosePaper(Width, Height, m_devMode->Papers);
    m_devMode->Orientation = m_devMode->Choice.Orientation == QPageLayout::Landscape ? 1 : 0;
}

QString TPrinter::ShrinkText() const
{
    if (!m_devMode || m_devMode->SheetWidth <= 0)
        return {};
    const TPaperChoice& c = m_devMode->Choice;
    const QSizeF paper = turnedLike(c.Paper, m_devMode->SheetWidth, m_devMode->SheetHeight);
    QString paperText = sizeText(paper.width(), paper.height());
    if (c.Paper.id() != QPageSize::Custom)
        paperText = c.Paper.name() + QStringLiteral(" (") + paperText + u')';
    return QStringLiteral("Strona wydruku (%1) nie mieści się na żadnym papierze drukarki \"%2\": jest drukowana "
                          "zmniejszona do %3% na papierze %4.")
        .arg(sizeText(m_devMode->SheetWidth, m_devMode->SheetHeight), DeviceName())
        .arg(c.Zoom)
        .arg(paperText);
}

void TPrinter::SetOrientation(int Orientation)
{
    if (m_devMode && (Orientation == 0 || Orientation == 1))
        m_devMode->Orientation = Orientation;
}

void TPrinter::SetDuplex(bool On)
{
    if (!m_devMode)
        return;
    m_devMode->Duplex = On ? dpVertical : dpSimplex;
    m_devMode->DuplexField = On;
    applyLayout();
}

void TPrinter::SetDuplexMode(int Mode)
{
    if (!m_devMode || (Mode != dpSimplex && Mode != dpVertical && Mode != dpHorizontal))
        return;
    m_devMode->Duplex = Mode;
    applyLayout();
}

void TPrinter::SetCopies(int Copies)
{
    if (!m_devMode)
        return;
    m_devMode->Copies = std::max(Copies, 1);
    applyLayout();
}

void TPrinter::applyLayout()
{
    if (!m_printer || !m_devMode)
        return;
    if (m_devMode->SheetWidth > 0) {
        m_printer->setPageSize(m_devMode->Choice.Paper);
        m_printer->setPageOrientation(m_devMode->Choice.Orientation);
    } else {
        m_printer->setPageSize(PageSizeOfPaperCode(m_devMode->Paper));
        m_printer->setPageOrientation(m_devMode->Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    }
    // Duplex and copies belong to the whole job: once the first page is out they stay.
    if (!m_pageOpen && m_pages == 0) {
        switch (m_devMode->Duplex) {
        case dpSimplex: m_printer->setDuplex(QPrinter::DuplexNone); break;
        case dpVertical: m_printer->setDuplex(QPrinter::DuplexLongSide); break;
        case dpHorizontal: m_printer->setDuplex(QPrinter::DuplexShortSide); break;
        default: break;
        }
        m_printer->setCopyCount(m_devMode->Copies);
    }
}

void TPrinter::BeginDoc()
{
    if (Printing)
        EndDoc();
    Aborted = false;
    Printing = true;
    m_pages = 0;
    m_pageOpen = false;
    const QString device = DeviceName();
    LoadDevMode(device);
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (device == PdfPrinterName) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setResolution(PdfResolution);
        m_printer->setFullPage(true);
        // Written aside and put in place when the job ends: a stopped job never leaves half a
        // file where the previous one was.
        m_pdf = std::make_unique<TPdfFile>(PdfFileName());
        // Without a file of its own the job draws nothing and ends as failed (EndDoc).
        if (!m_pdf->WritePath().isEmpty())
            m_printer->setOutputFileName(m_pdf->WritePath());
    } else {
        m_printer->setPrinterName(device);
    }
    m_printer->setDocName(Title);
    applyLayout();
    m_painter = std::make_unique<QPainter>();
}

void TPrinter::ApplyDevMode()
{
    applyLayout();
}

void TPrinter::StartPage()
{
    if (!Printing || !m_printer)
        return;
    // The painter starts with the first page, so that a job without pages leaves no output;
    // a PDF without a file of its own is not drawn at all (EndDoc says why).
    if (m_painter->isActive())
        m_printer->newPage();
    else if (!m_pdf || !m_pdf->WritePath().isEmpty())
        m_painter->begin(m_printer.get());
    if (m_painter->isActive()) {
        m_painter->resetTransform();
        m_painter->setClipping(false);
    }
    m_pageOpen = true;
    ++m_pages;
}

bool TPrinter::EndPage()
{
    const bool wasOpen = m_pageOpen;
    m_pageOpen = false;
    return wasOpen;
}

bool TPrinter::EndDoc()
{
    // The PDF's last bytes and its putting in place: an end of the program waits for them.
    std::optional<q7::TEndHold> hold;
    if (m_pdf)
        hold.emplace();
    m_pageOpen = false;
    if (m_painter && m_painter->isActive()) {
        if (Aborted)
            m_printer->abort();
        // Its answer does not tell the writes that failed: the PDF is checked itself below.
        m_painter->end();
    }
    m_painter.reset();
    // The printer closes its file before the file is put in place.
    m_printer.reset();
    bool ok = true;
    OutputError.clear();
    if (m_pdf) {
        // A job that printed pages and was not stopped puts its file in place, or says why not.
        if (m_pages > 0 && !Aborted) {
            ok = m_pdf->Commit();
            OutputError = m_pdf->ErrorString();
        } else {
            m_pdf->Discard();
        }
        m_pdf.reset();
    }
    FreeDevMode();
    Printing = false;
    return ok;
}

void TPrinter::AbortDoc()
{
    Aborted = true;
    EndDoc();
}

QPainter* TPrinter::Canvas() const
{
    return m_pageOpen && m_painter && m_painter->isActive() ? m_painter.get() : nullptr;
}

int TPrinter::GetPageWidth() const
{
    return m_printer ? qRound(m_printer->pageRect(QPrinter::DevicePixel).width()) : 0;
}

int TPrinter::GetPageHeight() const
{
    return m_printer ? qRound(m_printer->pageRect(QPrinter::DevicePixel).height()) : 0;
}

int TPrinter::GetPixelsPerInchX() const
{
    return m_printer ? m_printer->logicalDpiX() : 0;
}

int TPrinter::GetPixelsPerInchY() const
{
    return m_printer ? m_printer->logicalDpiY() : 0;
}

TPrinter& Printer32()
{
    static TPrinter printer;
    return printer;
}

}
