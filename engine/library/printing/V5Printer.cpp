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
    if (m_devMode)
        m_devMode->Paper = Code;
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
    m_printer->setPageSize(PageSizeOfPaperCode(m_devMode->Paper));
    m_printer->setPageOrientation(m_devMode->Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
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
