#pragma once
// The engine's own printer object: a QPrinter behind it, with its own copy of the paper size
// and orientation ("device mode") so that they can be set per page and applied between pages.
// A PDF file is one more printer of the list.
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPrinter;

namespace v5 {

class TPdfFile;

// The platform's standard paper codes the engine sets.
enum PaperCode : int { pcLetter = 1, pcLegal = 5, pcA3 = 8, pcA4 = 9, pcA5 = 11, pcB4 = 12, pcB5 = 13 };

// Two-sided printing, as the platform's device mode numbers it.
enum DuplexCode : int { dpSimplex = 1, dpVertical = 2, dpHorizontal = 3 };

// The paper of a platform code; an unknown code is A4.
QPageSize PageSizeOfPaperCode(int Code);
// The platform code for a page's PaperSize code: 1 A5, 2 B4, 3 B5, 6 Letter, 7 Legal, 8 A3,
// anything else A4.
int PaperCodeOfPage(int PageCode);

// The papers a printer offers, by its device name; an empty list takes a page of any size (the
// PDF printer). By default the system's word on its printers (QPrinterInfo); tests replace it
// to print on the papers of a printer the machine does not have.
using TPaperLookup = std::function<QList<QPageSize>(const QString& DeviceName)>;
TPaperLookup& PrinterPapers();

// The paper a page's sheet prints on, and how much the sheet shrinks to fit it.
struct TPaperChoice {
    QPageSize Paper;
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    int Zoom = 100;   // percent; below 100 the sheet is larger than the paper
};
// For a sheet Width × Height (tenths of a millimetre, as the page stands): with no papers
// offered, the sheet itself; else the smallest paper that holds it turned as the sheet stands,
// and when none does, the one it shrinks least onto.
TPaperChoice ChoosePaper(int32_t Width, int32_t Height, const QList<QPageSize>& Offered);

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The printers of the system, then the PDF printer (always last, so the list is never empty).
    static QStringList PrinterNames();
    static const QString PdfPrinterName;

    bool Printing = false;
    bool Aborted = false;
    QString Title;   // the print job's document name

    // An index outside the list selects the system's default printer, or the PDF printer
    // when the system has none.
    void SelectPrinter(int Index);
    QString DeviceName() const;
    // The PDF printer writes this file; when empty, Title + ".pdf" in the current folder
    // (Title keeps its ".pdf" when it already ends so).
    void SetOutputFileName(const QString& FileName) { m_outputFile = FileName; }
    QString OutputFileName() const { return m_outputFile; }
    // The file the PDF printer writes for the current title. Job 2 and later of one print
    // call write "<name> (n).pdf" beside it, so separate jobs do not overwrite each other.
    QString PdfFileName() const;
    int JobNumber = 1;

    void LoadDevMode(const QString& DeviceName);
    void FreeDevMode();
    bool HasDevMode() const { return m_devMode.has_value(); }
    // A platform paper code: the page's paper from now on, in place of a sheet set before.
    void SetPaperSize(int Code);
    void SetOrientation(int Orientation);
    // Of the held device mode; -1 when none is held.
    int PaperSize() const { return m_devMode ? m_devMode->Paper : -1; }
    int Orientation() const { return m_devMode ? m_devMode->Orientation : -1; }
    // The page's own sheet, tenths of a millimetre as it stands: the PDF printer's page takes
    // its size and orientation, a system printer's its nearest paper (ChoosePaper). Nothing
    // without a held device mode.
    void SetSheet(int32_t Width, int32_t Height);
    // Of the held device mode; 0 when no sheet is set, -1 when no device mode is held.
    int32_t SheetWidth() const { return m_devMode ? m_devMode->SheetWidth : -1; }
    int32_t SheetHeight() const { return m_devMode ? m_devMode->SheetHeight : -1; }
    // Percent the sheet shrinks by to fit the printer's paper: 100 when it fits, or no sheet
    // is set.
    int SheetZoom() const { return m_devMode && m_devMode->SheetWidth > 0 ? m_devMode->Choice.Zoom : 100; }
    // What the user is told of a sheet that shrinks: the page, the printer, the paper and the
    // scale, in Polish.
    QString ShrinkText() const;
    // This print has told the user that its pages shrink; the caller clears it when a print
    // (all the jobs of one command) begins.
    bool ShrinkTold = false;

    // The held device mode offers two-sided printing (the PDF printer always does; a system
    // printer when its driver names the long-edge mode among its own).
    bool DuplexSupported() const { return m_devMode && m_devMode->DuplexField; }
    // On: two-sided along the long edge (vertical binding), and the mode offers it from now on;
    // off: one-sided, and the offer is withdrawn. Nothing without a held device mode.
    void SetDuplex(bool On);
    // A DuplexCode; any other value leaves the driver's own setting. Nothing without a held
    // device mode.
    void SetDuplexMode(int Mode);
    // The DuplexCode of the held device mode, 0 when it keeps the driver's own; -1 when none is held.
    int Duplex() const { return m_devMode ? m_devMode->Duplex : -1; }
    // Copies the device prints of every page of a job (the jobs themselves never repeat pages
    // for it); 1 with every new device mode. Values below 1 count as 1.
    void SetCopies(int Copies);
    int Copies() const { return m_devMode ? m_devMode->Copies : -1; }

    void BeginDoc();
    void ApplyDevMode();
    void StartPage();
    bool EndPage();
    // Ends the job. A PDF takes the place of the file of its name only now, and only complete;
    // an aborted job (Aborted set) or one that failed leaves the previous file as it was and no
    // temporary file. False when a PDF of a job with pages could not be put in place
    // (OutputError says why, in Polish, naming the file).
    bool EndDoc();
    // Ends the job as aborted: nothing of it is kept.
    void AbortDoc();
    QString OutputError;

    // Printable size in device pixels and the resolution; valid between BeginDoc and EndDoc.
    int GetPageWidth() const;
    int GetPageHeight() const;
    int GetPixelsPerInchX() const;
    int GetPixelsPerInchY() const;
    // The painter of the open page (nullptr outside a page, or when the job has nothing to
    // draw on).
    QPainter* Canvas() const;
    // Pages started since the last BeginDoc.
    int PageCount() const { return m_pages; }

private:
    struct DevMode {
        int Paper = pcA4;
        int Orientation = 0;
        QList<QPageSize> Papers;   // the printer's; empty: any size
        int32_t SheetWidth = 0;    // 0: the paper of the code
        int32_t SheetHeight = 0;
        TPaperChoice Choice;       // the sheet's paper
        bool DuplexField = false;
        int Duplex = 0;
        int Copies = 1;
    };
    void applyLayout();

    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<TPdfFile> m_pdf;
    std::unique_ptr<QPainter> m_painter;
    std::optional<DevMode> m_devMode;
    int m_index = -1;
    QString m_outputFile;
    bool m_pageOpen = false;
    int m_pages = 0;
};

// The printer of this library, made on first use.
TPrinter& Printer32();

}
