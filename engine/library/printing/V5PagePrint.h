#pragma once
// Printing the pages of a document on the engine's printer: the print jobs of a range with
// copies, one page with fit to page and offsets, and the overprint text.
#include "V5Printer.h"
#include "V5Records.h"

#include <QList>
#include <cstdint>

class QPainter;

namespace v5 {

// What printing needs of a document's pages; the page manager supplies it.
class TPrintablePages {
public:
    virtual ~TPrintablePages() = default;
    virtual int PageCount() const = 0;
    // The sheet page P (1-based) is laid out on, tenths of a millimetre as the page stands
    // (TGrPage::SheetWidth, SheetHeight); false when there is no such page.
    virtual bool PageSheet(int P, int32_t& Width, int32_t& Height) const = 0;
    // Lays page P out in the printer unit system at the record's Zoom and scale values, with
    // the canvas's font metrics; returns the page's level-2 rectangle and its laid-out height.
    virtual void LayoutPage(int P, QPainter& Canvas, const TDrawParams& Params, TV5Rect& PageRect,
                            int32_t& Height) = 0;
    // Draws the laid-out page, clipped to the record's PageRect moved by its offsets.
    virtual void DrawPage(int P, QPainter& Canvas, TDrawParams& Params) = 0;
    // The manager's flags: 1 no white fills, 2 apply the paper before every page.
    virtual uint8_t Flags() const = 0;
};

enum PrintFlags : uint8_t { pfNoFillBackground = 1, pfNoResetPages = 2, pfSeparatePages = 4 };

// One print job: the pages in print order and, per page, whether it sets the paper first.
struct TPrintJob {
    QList<int> Pages;
    QList<bool> SetsPaper;
    bool operator==(const TPrintJob&) const = default;
};

// The jobs of a range: none when To < From, From < 1 or To > PageCount. Separate: one job per
// page, each setting its own paper; otherwise one job that sets the paper at its first page.
QList<TPrintJob> PrintRangePlan(int From, int To, int PageCount, bool Separate);
// Copies of a range. ByPage prints each page Copies times before the next; otherwise the
// range Copies times. Separate with ByPage: one job of Copies copies per page; separate
// without: one job per copy and page. Copies of 0 or less give no job at all.
QList<TPrintJob> PrintRangeExPlan(int From, int To, int Copies, bool ByPage, int PageCount, bool Separate);

// The record a print call starts from: the base record with the print options, offsets and
// job name of the settings; the callback fields are the caller's to fill.
TDrawParams PrintParams(const TDrawParams& Base, const TPrintInfo& Settings);

// Zoom that shrinks a page of the laid-out height to the printable height: at most 100.
int32_t FitZoom(int32_t PrintableHeight, int32_t LaidOutHeight);

// Prints one page on the open print job (steps: paper, page start, layout, fit, draw,
// overprint, page end). Nothing for a page that does not exist. The page prints on its own
// sheet, set at the job's first page (First) and wherever a page's differs from the one
// before; a sheet larger than every paper of the printer shrinks onto the nearest, and the
// first page of a print that shrinks tells the user (TPrinter::ShrinkTold).
void PrintPage(TPrinter& Printer, TPrintablePages& Pages, int P, TDrawParams& Params, bool First,
               const TPrintInfo& Settings);

// Runs the jobs: each selects the settings' printer, takes the job name and the two-sided
// printing of the settings (0 keeps the driver's) and prints its pages. All the jobs are one
// print: pages that shrink onto the printer's paper are told once.
void RunPrintJobs(TPrinter& Printer, TPrintablePages& Pages, const QList<TPrintJob>& Jobs,
                  const TDrawParams& Params, const TPrintInfo& Settings);

// Writes the overprint caption on a page of the given printable size and resolution.
// A negative offset counts from the right or bottom edge and aligns the text to it.
void PrintOverprint(QPainter& Canvas, const TPrintInfo& Settings, int PageWidth, int PageHeight, int DpiX,
                    int DpiY);

}
