/*
 * Turns a page range into print jobs and runs them on the printer, page by page. The two plan
 * functions only build lists; RunPrintJobs opens a document for each entry and hands its pages to
 * PrintPage, which sets the paper, lays the page out, fits it, draws it and adds the overprint.
 * Settings travel in a TDrawParams record that PrintPage completes with scale, zoom and offsets.
 * The printer holds the shared state: its open document, current sheet, output name and job
 * number.
 */
#include "V5PagePrint.h"

#include "V5Errors.h"

#include <OxBoxes.h>

#include <q7/codec.h>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace v5 {

namespace {

// a × b / c with a 64-bit product, rounded half away from zero; 0 for c = 0.
int32_t mulDiv64(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    // Forming the product in floating point keeps two large factors from overflowing an integer:
    // 2100 × 600 / 254 is 4960.6 and gives 4961.
    const long double v = static_cast<long double>(a) * b / c;
    return static_cast<int32_t>(std::llround(v));
}

QString textOf(const char* Text)
{
    return Text ? q7::fromCp1250(QByteArray(Text)) : QString();
}

}

QList<TPrintJob> PrintRangePlan(int From, int To, int PageCount, bool Separate)
{
    QList<TPrintJob> jobs;
    if (To < From || From < 1 || To > PageCount)
        return jobs;
    if (Separate) {
        for (int p = From; p <= To; ++p)
            jobs.append(TPrintJob{{p}, {true}});
        return jobs;
    }
    TPrintJob job;
    for (int p = From; p <= To; ++p) {
        job.Pages.append(p);
        // Pages and SetsPaper grow together, since RunPrintJobs reads both with one index.
        job.SetsPaper.append(p == From);
    }
    jobs.append(job);
    return jobs;
}

QList<TPrintJob> PrintRangeExPlan(int From, int To, int Copies, bool ByPage, int PageCount, bool Separate)
{
    QList<TPrintJob> jobs;
    // No copies: no job at all, not an empty one.
    if (To < From || From < 1 || To > PageCount || Copies <= 0)
        return jobs;
    if (Separate) {
        if (ByPage) {
            for (int p = From; p <= To; ++p) {
                TPrintJob job;
                for (int c = 0; c < Copies; ++c) {
                    job.Pages.append(p);
                    job.SetsPaper.append(c == 0);
                }
                jobs.append(job);
            }
        } else {
            for (int c = 0; c < Copies; ++c)
                for (int p = From; p <= To; ++p)
                    jobs.append(TPrintJob{{p}, {true}});
        }
        return jobs;
    }
    TPrintJob job;
    auto add = [&](int p) {
        job.Pages.append(p);
        // True for each copy of the first page, not just the first entry. Pages 1 to 2 twice give
        // 1, 2, 1, 2 with the paper set at entries 1 and 3; ByPage gives 1, 1, 2, 2 with it set at
        // entries 1 and 2.
        job.SetsPaper.append(p == From);
    };
    if (ByPage) {
        for (int p = From; p <= To; ++p)
            for (int c = 0; c < Copies; ++c)
                add(p);
    } else {
        for (int c = 0; c < Copies; ++c)
            for (int p = From; p <= To; ++p)
                add(p);
    }
    jobs.append(job);
    return jobs;
}

TDrawParams PrintParams(const TDrawParams& Base, const TPrintInfo& Settings)
{
    TDrawParams params = Base;
    params.PrintLines = Settings.PrintLines;
    params.PrintFills = Settings.PrintFills;
    params.PrintData = Settings.PrintData;
    params.PrintLabels = Settings.PrintLabels;
    params.PrintPictures = Settings.PrintPictures;
    params.PrintCrossOut = Settings.PrintCrossOut;
    params.FitToPage = Settings.FitToPage;
    params.HorzOffset = Settings.HorzOffset;
    params.VertOffset = Settings.VertOffset;
    params.DocName = Settings.DocName;
    return params;
}

int32_t FitZoom(int32_t PrintableHeight, int32_t LaidOutHeight)
{
    // An empty layout would otherwise come out of the division as zoom 0.
    if (LaidOutHeight <= 0 || PrintableHeight <= 0)
        return 100;
    return std::min<int32_t>(100, mulDiv64(PrintableHeight, 100, LaidOutHeight));
}

void PrintPage(TPrinter& Printer, TPrintablePages& Pages, int P, TDrawParams& Params, bool First,
               const TPrintInfo& Settings)
{
    int32_t sheetWidth = 0;
    int32_t sheetHeight = 0;
    if (!Pages.PageSheet(P, sheetWidth, sheetHeight))
        return;
    // The pages of one report may each have a sheet of their own (a title page across, the
    // estimate upright): a page on the paper of another would lose what lies beyond it.
    if (First || sheetWidth != Printer.SheetWidth() || sheetHeight != Printer.SheetHeight()) {
        // Both calls come before StartPage, because a page takes the paper in force when it
        // begins: SetSheet chooses it, ApplyDevMode passes it to the printer.
        Printer.SetSheet(sheetWidth, sheetHeight);
        Printer.ApplyDevMode();
    }
    if (Pages.Flags() & pfNoResetPages)
        Printer.ApplyDevMode();
    const int shrink = Printer.SheetZoom();
    if (shrink < 100 && !Printer.ShrinkTold) {
        Printer.ShrinkTold = true;
        ShowMessageBox(Printer.ShrinkText(), ox::Warning, ox::Ok, q7::BtnOk, 0, true);
    }
    Printer.StartPage();
    QPainter* canvas = Printer.Canvas();
    // There is no canvas when, for example, the PDF has no file to write to. StartPage has counted
    // the page by then, so EndDoc still tries to commit and reports the reason.
    if (!canvas)
        return;

    Params.XMul = Printer.GetPixelsPerInchX();
    Params.YMul = Printer.GetPixelsPerInchY();
    Params.XDiv = 254;
    Params.YDiv = 254;
    // The first layout runs at full size only to measure the height. With 6000 printable and 8000
    // laid out the fit is 75; against a paper shrink of 90 the smaller, 75, wins and the page is
    // laid out again, so that pageRect matches what is drawn.
    Params.Zoom = 100;
    Params.UnitSystem = 2;
    TV5Rect pageRect{};
    int32_t laidOut = 0;
    Pages.LayoutPage(P, *canvas, Params, pageRect, laidOut);
    int32_t zoom = shrink;
    if (Params.FitToPage)
        zoom = std::min(zoom, FitZoom(Printer.GetPageHeight(), laidOut));
    if (zoom != Params.Zoom) {
        Params.Zoom = zoom;
        Pages.LayoutPage(P, *canvas, Params, pageRect, laidOut);
    }
    // Offsets shrink with the page, so this needs the final Zoom: an offset of 100 at zoom 50 and
    // 600 dpi is 100 × 50 × 600 / 25400, or 118 pixels.
    Params.OffsetX = mulDiv64(int64_t(Params.HorzOffset) * Params.Zoom, Params.XMul, int64_t(Params.XDiv) * 100);
    Params.OffsetY = mulDiv64(int64_t(Params.VertOffset) * Params.Zoom, Params.YMul, int64_t(Params.YDiv) * 100);
    Params.PageRect = pageRect;
    Params.FrameLevels = 5;
    Params.Reserved61 = 0;
    Params.NoFillBackground = (Pages.Flags() & pfNoFillBackground) ? 1 : 0;

    canvas->save();
    Pages.DrawPage(P, *canvas, Params);
    canvas->restore();
    if (Settings.ShowOverprint)
        PrintOverprint(*canvas, Settings, Printer.GetPageWidth(), Printer.GetPageHeight(), Printer.GetPixelsPerInchX(),
                       Printer.GetPixelsPerInchY());
    Printer.EndPage();
}

void RunPrintJobs(TPrinter& Printer, TPrintablePages& Pages, const QList<TPrintJob>& Jobs,
                  const TDrawParams& Params, const TPrintInfo& Settings)
{
    // A file the caller chose, for these jobs only; without one the PDF printer keeps its own.
    struct OutputFile {
        TPrinter& printer;
        QString kept;
        // Runs on a throw too, so the chosen name and the job number do not leak into the next
        // print.
        ~OutputFile()
        {
            printer.SetOutputFileName(kept);
            printer.JobNumber = 1;
        }
    } output{Printer, Printer.OutputFileName()};
    Printer.ShrinkTold = false;
    if (const QString chosen = textOf(Settings.FileName); !chosen.isEmpty())
        Printer.SetOutputFileName(chosen);
    int number = 0;
    for (const TPrintJob& job : Jobs) {
        // Number, printer and title are set before BeginDoc, which builds the PDF name from them:
        // job 2 of "a.pdf" writes "a (2).pdf".
        Printer.JobNumber = ++number;
        Printer.SelectPrinter(Settings.PrinterIndex);
        Printer.Title = textOf(Settings.DocName);
        Printer.BeginDoc();
        // Has to follow BeginDoc, which loads a fresh device mode, and precede the first page,
        // after which duplex no longer changes.
        Printer.SetDuplexMode(Settings.Duplex);
        try {
            for (int i = 0; i < job.Pages.size(); ++i) {
                // A fresh copy for each page, as PrintPage writes its zoom and offsets into the
                // record.
                TDrawParams page = Params;
                PrintPage(Printer, Pages, job.Pages.at(i), page, job.SetsPaper.at(i), Settings);
            }
        } catch (...) {
            // The job still ends, so that the printer is idle for the next one; nothing of a
            // failed job replaces an earlier file.
            Printer.AbortDoc();
            throw;
        }
        // A PDF that could not be put in place ends the call: the caller tells the user.
        if (!Printer.EndDoc())
            throw EV5Error(Printer.OutputError);
    }
}

void PrintOverprint(QPainter& Canvas, const TPrintInfo& Settings, int PageWidth, int PageHeight, int DpiX, int DpiY)
{
    const QString caption = textOf(Settings.OverprintCaption);
    // Only the distance is taken here; the sign picks the edge further down. Widening before abs
    // keeps the lowest 32-bit value valid.
    int x = mulDiv64(std::abs(int64_t(Settings.OverprintHorzOffset)), DpiX, 254);
    int y = mulDiv64(std::abs(int64_t(Settings.OverprintVertOffset)), DpiY, 254);

    QFont font(textOf(Settings.OverprintFontName));
    // Points on paper, whatever the device's resolution.
    font.setPixelSize(std::max(1, mulDiv64(Settings.OverprintFontSize, DpiY, 72)));
    font.setBold(Settings.OverprintFontStyle & 1);
    font.setItalic(Settings.OverprintFontStyle & 2);
    font.setUnderline(Settings.OverprintFontStyle & 4);
    font.setStrikeOut(Settings.OverprintFontStyle & 8);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // Red sits in the lowest byte, so 0x0000FF is pure red; the top byte is ignored.
    const uint32_t c = static_cast<uint32_t>(Settings.OverprintFontColor);
    const QColor color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);

    Canvas.save();
    // Positions below are device pixels from the page's corner, so no transform or clip may
    // remain.
    Canvas.resetTransform();
    Canvas.setClipping(false);
    Canvas.setFont(font);
    Canvas.setPen(color);
    Canvas.setBackground(Qt::white);
    // Fills the text's background with white, covering whatever the page drew there.
    Canvas.setBackgroundMode(Qt::OpaqueMode);
    const QFontMetrics metrics(font, Canvas.device());
    const int width = metrics.horizontalAdvance(caption);
    if (Settings.OverprintHorzOffset < 0) {
        // With a page 4000 wide, a distance of 236 and a text 500 wide, the caption runs from 3264
        // to 3764.
        x = PageWidth - x;
        x -= width;   // right-aligned at X
    }
    int baseline;
    if (Settings.OverprintVertOffset < 0) {
        y = PageHeight - y;
        baseline = y - metrics.descent();   // the text's bottom at Y
    } else {
        baseline = y + metrics.ascent();    // the text's top at Y
    }
    Canvas.drawText(QPoint(x, baseline), caption);
    Canvas.restore();
}

}
