/*
 * Feeds a document's pages to the page printer and lays single pages out for the screen or for
 * export. The print calls turn their arguments into job lists, and runJobs wraps the document in
 * TDocPages, through which RunPrintJobs reaches the pages. Page lookups go through PageInRange,
 * which gives null outside the document; the caller then decides between false, nothing and an
 * exception. Drawing holds the page store in use, and exporting pins the page, because the store
 * may otherwise compact the nodes.
 */
#include "V5DocPrint.h"

#include "GrNode.h"
#include "PrintPage.h"
#include "V5Docs.h"
#include "V5Errors.h"
#include "V5Math.h"
#include "V5Printer.h"
#include "V5Utils.h"

#include <QGuiApplication>
#include <QPainter>

namespace v5 {

namespace {

// Printers, painters and fonts need the host's GUI application; without one Qt would abort
// the whole process instead of failing the call.
void requireGui()
{
    // The cast gives null both without an application object and with a plain QCoreApplication, so
    // both raise.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EV5Error(QStringLiteral("Drukowanie wymaga aplikacji graficznej"));
}

QRect clipOf(const TDrawParams& Params)
{
    const TV5Rect& r = Params.PageRect;
    const int32_t left = checkedAdd(r.Left, Params.OffsetX), top = checkedAdd(r.Top, Params.OffsetY);
    // Width and height are differences of moved edges: 0 to 2100 with offset 50 becomes left 50
    // and width 2100.
    return QRect(left, top, checkedAdd(r.Right, Params.OffsetX) - left, checkedAdd(r.Bottom, Params.OffsetY) - top);
}

void runJobs(TDoc& Doc, const QList<TPrintJob>& Jobs, const TDrawParams& Params, const TPrintInfo& Settings)
{
    // An empty plan returns before the GUI check, so a range without pages is no error even in a
    // process without a GUI application.
    if (Jobs.isEmpty())
        return;
    requireGui();
    TDocPages pages(Doc);
    RunPrintJobs(Printer32(), pages, Jobs, Params, Settings);
}

}

TGrPage* PageInRange(TDoc& Doc, int P)
{
    TGrManager& manager = Doc.GrManager();
    if (P < 1 || P > manager.PageCount())
        return nullptr;
    return manager.PageByNumber(P);
}

int TDocPages::PageCount() const
{
    return m_doc.GrManager().PageCount();
}

bool TDocPages::PageSheet(int P, int32_t& Width, int32_t& Height) const
{
    const TGrPage* page = PageInRange(m_doc, P);
    if (!page)
        return false;
    Width = page->SheetWidth();
    Height = page->SheetHeight();
    return true;
}

void TDocPages::LayoutPage(int P, QPainter& Canvas, const TDrawParams& Params, TV5Rect& PageRect, int32_t& Height)
{
    TGrPage* page = PageInRange(m_doc, P);
    if (!page)
        return;
    // The layout has to run first: the rectangle and the height read below are its results for
    // this canvas and zoom.
    page->Recalc(usPrinter, Canvas.device(), Params.Zoom, Params.XMul, Params.XDiv, Params.YMul, Params.YDiv, 0, 0);
    const TRect r = page->Pools().GetPool(usPrinter).GetAbsRect(2);
    PageRect = TV5Rect{r.Left, r.Top, r.Right, r.Bottom};
    Height = page->GetPrnHeight();
}

void TDocPages::DrawPage(int P, QPainter& Canvas, TDrawParams& Params)
{
    TGrPage* page = PageInRange(m_doc, P);
    if (!page)
        return;
    {
        // The paint callback may call back in: nothing is compacted while the page is drawn.
        TPageStore::TInUse inUse(m_doc.GrManager().Store());
        Canvas.setClipRect(clipOf(Params));
        page->DrawPage(Canvas, Params);
        Canvas.setClipping(false);
    }
    // A printed page is done with: compact again before the next one is made again.
    m_doc.GrManager().Store().Settle();
}

uint8_t TDocPages::Flags() const
{
    return m_doc.GrManager().Flags;
}

TDrawParams PreparePrint(TV5Doc& D, const TPrintInfo& Settings, const TDrawParams& Base)
{
    D.WorkingDoc().FitAndBind();
    TDrawParams params = PrintParams(Base, Settings);
    // Set after PrintParams, so the document's own callback and user object win over those in
    // Base.
    params.PaintCallBack = D.PaintCallBack;
    params.UserObject = D.UserObject;
    return params;
}

void PrintPage(TDoc& Doc, int P, TDrawParams& Params, const TPrintInfo& Settings)
{
    runJobs(Doc, {TPrintJob{{P}, {true}}}, Params, Settings);
}

void PrintRange(TDoc& Doc, int From, int To, const TPrintInfo& Settings, const TDrawParams& Params)
{
    const QList<TPrintJob> jobs = PrintRangePlan(From, To, Doc.GrManager().PageCount(), SeparatePagesSwitch());
    runJobs(Doc, jobs, Params, Settings);
}

void PrintRangeEx(TDoc& Doc, int From, int To, int Copies, bool ByPage, const TPrintInfo& Settings,
                  const TDrawParams& Params)
{
    const QList<TPrintJob> jobs =
        PrintRangeExPlan(From, To, Copies, ByPage, Doc.GrManager().PageCount(), SeparatePagesSwitch());
    runJobs(Doc, jobs, Params, Settings);
}

bool PreparePage(TDoc& Doc, int P, int Zoom, int32_t& Width, int32_t& Height)
{
    TGrPage* page = PageInRange(Doc, P);
    if (!page)
        return false;
    // The layout takes no paper argument, so the code is changed on the page itself and put back
    // on both ways out, the exception included.
    const uint8_t paper = page->PaperSize;
    page->PaperSize = 5;
    TGrPage* laidOut = nullptr;
    try {
        laidOut = Doc.LayoutForScreen(P, Zoom);
    } catch (...) {
        page->PaperSize = paper;
        throw;
    }
    page->PaperSize = paper;
    // No laid out page still counts as success, with a size of 0 by 0; false is kept for a page
    // number outside the document.
    if (!laidOut) {
        Width = 0;
        Height = 0;
        return true;
    }
    const TPool& pool = laidOut->Pools().GetPool(usScreen);
    // Level 5 gives the outer size, so an outer width of 810 is answered as 800.
    Width = pool.GetLevelWidth(5) - 10;
    Height = pool.GetLevelHeight(5) - 10;
    return true;
}

QList<TGrNode*> ExportBlocks(TDoc& Doc, int P)
{
    TGrPage* page = PageInRange(Doc, P);
    if (!page)
        throw EV5Error(QStringLiteral("Strona poza dopuszczalnym zakresem"));
    // The nodes go out to the caller: they stay nodes from now on.
    Doc.GrManager().Store().Pin(*page);
    QList<TGrNode*> list;
    page->CollectFlagged(list, false, nfBlock);
    return list;
}

}
