/*
 * Lays a form out in screen units at the current zoom, paints it, turns clicks into edits and
 * prints single pages. Layout fills the screen rectangles that the hit test and the scroll box's
 * size are read from, so it has to run again after the tree or the zoom changes, as SetScale does.
 * Printing wraps one page in an adapter that lays it out in printer units just before it is drawn.
 * The node tree belongs to the document and is fetched through Structure() on each use.
 */
#include "FormGrManager.h"

#include "FormDoc.h"

#include "GrNode.h"
#include "PrintPage.h"
#include "V5Errors.h"
#include "V5PagePrint.h"
#include "V5Printer.h"
#include "V5Utils.h"

#include <PageScrollBox.h>
#include <V5Doc.h>

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace q7form {

namespace {

const char* const ManagerUnit = "GrManager";

// One page of the form as the engine's page printing sees it.
class TFormPage : public v5::TPrintablePages {
public:
    TFormPage(int PageNo, v5::TGrPage& Page) : m_no(PageNo), m_page(Page) {}
    // The page's own number serves as the count: for page 3 the count is 3, so 3 is in range,
    // while PageSheet refuses 1 and 2.
    int PageCount() const override { return m_no; }
    bool PageSheet(int P, int32_t& Width, int32_t& Height) const override
    {
        if (P != m_no)
            return false;
        Width = m_page.SheetWidth();
        Height = m_page.SheetHeight();
        return true;
    }
    void LayoutPage(int, QPainter& Canvas, const TDrawParams& Params, TV5Rect& PageRect, int32_t& Height) override
    {
        m_page.Recalc(v5::usPrinter, Canvas.device(), Params.Zoom, Params.XMul, Params.XDiv, Params.YMul, Params.YDiv,
                      0, 0);
        // Read only after Recalc, which lays the page out in this printer pool for the canvas's
        // device.
        const v5::TRect r = m_page.Pools().GetPool(v5::usPrinter).GetAbsRect(2);
        PageRect = TV5Rect{r.Left, r.Top, r.Right, r.Bottom};
        Height = m_page.GetPrnHeight();
    }
    void DrawPage(int, QPainter& Canvas, TDrawParams& Params) override { TGrStruct::PrintPage(Canvas, m_page, Params); }
    uint8_t Flags() const override { return 0; }

private:
    int m_no;
    v5::TGrPage& m_page;
};

}

TGrManager::TGrManager(TDoc* Doc) : TDocComponent(Doc) {}

TGrStruct& TGrManager::Structure() const
{
    return Doc().GrStruct();
}

v5::TGrForm* TGrManager::Form() const
{
    return Structure().Form();
}

void TGrManager::Changed()
{
    Doc().NotifyChanged();
}

void TGrManager::SetScale(int Percent)
{
    if (m_zoom == Percent)
        return;
    m_zoom = Percent;
    // Noted before EditorEnd, so that the edit can start again on the same field once Layout has
    // given it its rectangle at the new zoom.
    v5::TGrField* edited = Doc().EditedField();
    Doc().EditorEnd();
    Layout();
    Redraw();
    Doc().EditorBegin(edited);
}

int TGrManager::PageCount() const
{
    int pages = 0;
    for (v5::TGrNode* n = Structure().First(nkPage); n; n = Structure().Next(nkPage, n))
        ++pages;
    return pages;
}

v5::TGrPage* TGrManager::PageByNumber(int N) const
{
    if (N < 1)
        N = 1;
    // N counts down over the pages in tree order: for N = 3 it becomes 2, then 1, then 0 at the
    // third page. When the pages run out first, the result is nil.
    for (v5::TGrNode* n = Structure().First(nkPage); n; n = Structure().Next(nkPage, n))
        if (--N == 0)
            return static_cast<v5::TGrPage*>(n);
    return nullptr;
}

std::unique_ptr<v5::TGrNode> TGrManager::NewNode(int Kind)
{
    std::unique_ptr<v5::TGrNode> node = v5::TGrNode::CreateNode(Kind);
    // Or-ed in, so any flags the node was created with stay set.
    node->Flags |= DesignFlag;
    return node;
}

std::unique_ptr<v5::TGrPage> TGrManager::NewDefaultPage()
{
    std::unique_ptr<v5::TGrNode> node = NewNode(nkPage);
    // Ownership moves to the typed pointer in one step; the cast holds because the node was
    // created with the kind nkPage.
    std::unique_ptr<v5::TGrPage> page(static_cast<v5::TGrPage*>(node.release()));
    v5::TPools& pools = page->Pools();
    pools.HorzAlign = 1;
    pools.VertAlign = 1;
    v5::TPool& pool = pools.GetPool(v5::usLogical);
    pool.SetAbsLeft(0);
    pool.SetAbsTop(0);
    pool.SetLevelWidth(0, 0);
    pool.SetLevelHeight(0, 0);
    // Logical units are tenths of a millimetre: 20 is 2 mm, and the 1 of the inner lines below is
    // 0.1 mm.
    pool.SetRingWidths(v5::rgOffsets, v5::TWidths{20, 20, 20, 20});
    pool.SetRingWidths(v5::rgMargins, v5::TWidths{20, 20, 20, 20});
    pool.SetRingWidths(v5::rgOuterLines, v5::TWidths{});
    pool.SetRingWidths(v5::rgInnerLines, v5::TWidths{1, 1, 1, 1});
    pool.SetRingWidths(v5::rgClientLines, v5::TWidths{});
    pools.SetColor(4, 0x808080);
    return page;
}

v5::TGrPage* TGrManager::AddDefaultPage()
{
    // The tree takes over the page; the pointer returned is for use only and must not be deleted.
    return static_cast<v5::TGrPage*>(Structure().Nodes().AddPage(nullptr, NewDefaultPage(), 2));
}

void TGrManager::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint& Point)
{
    ClickAt(Point);
}

void TGrManager::ClickAt(const QPoint& Point)
{
    TOxScrollBox* box = Owner() ? Owner()->ScrollBox() : nullptr;
    // Two coordinate systems are needed: the tree is searched in page coordinates, which follow
    // the scrolling, while the editor gets the global screen position. Without a scroll box Point
    // serves as both.
    const QPoint page = box ? box->ClientToPage(Point) : Point;
    auto* field = static_cast<v5::TGrField*>(Structure().NodeAt(nkField, page));
    if (!field || !Doc().Editor())
        return;
    const QPoint screen = box ? box->viewport()->mapToGlobal(Point) : Point;
    Doc().Editor()->BeginEditAt(field, screen);
}

void TGrManager::DrawScreen(QPainter& Canvas, int X, int Y, const QRect& Area)
{
    TDrawParams params = v5::DefaultDrawParams();
    params.UnitSystem = v5::usScreen;
    // Right and bottom lie one past the last pixel, hence left + width and not QRect::right(),
    // which is one less. An area from 0 of width 100 gives 0 to 100, and TGrStruct takes the 1 off
    // again when it builds its QRect.
    params.PageRect = TV5Rect{Area.left(), Area.top(), Area.left() + Area.width(), Area.top() + Area.height()};
    params.OffsetX = X;
    params.OffsetY = Y;
    params.Zoom = m_zoom;
    params.XMul = v5::ScreenPixelsPerInchX();
    // An inch is 254 tenths of a millimetre, so Mul / Div turns logical units into pixels: at 96
    // pixels per inch, 254 units become 96 pixels before the zoom.
    params.XDiv = 254;
    params.YMul = v5::ScreenPixelsPerInchY();
    params.YDiv = 254;
    params.FrameLevels = 5;
    params.PrintLines = params.PrintFills = params.PrintData = params.PrintLabels = params.PrintPictures = 1;
    params.PrintCrossOut = 0;
    params.FitToPage = 0;
    Structure().DrawScreen(Canvas, params);
}

void TGrManager::Layout()
{
    v5::TGrForm* form = Form();
    v5::v5Assert(form != nullptr, ManagerUnit, __LINE__);
    TOxScrollBox* box = Owner() ? Owner()->ScrollBox() : nullptr;
    // The zoom and the factors must match those in DrawScreen; otherwise the form would be painted
    // elsewhere than where clicks are tested.
    form->Recalc(v5::usScreen, box ? box->viewport() : nullptr, m_zoom, v5::ScreenPixelsPerInchX(), 254,
                 v5::ScreenPixelsPerInchY(), 254, 10, 10);
    if (box) {
        box->SetPageWidth(Structure().FormWidth(v5::usScreen) - 10);
        box->SetPageHeight(Structure().FormHeight(v5::usScreen) - 10);
    }
}

void TGrManager::Relayout()
{
    // Widths come out as they were (nothing horizontal changed); a field whose height the
    // editor set keeps it (TGrField::KeepScreenHeight).
    Layout();
}

void TGrManager::Redraw()
{
    if (TOxScrollBox* box = Owner() ? Owner()->ScrollBox() : nullptr)
        box->RedrawAll();
}

void TGrManager::LayoutAndRedraw()
{
    Layout();
    Redraw();
}

void TGrManager::PrintPage(const QString& Title, int PageNo, TDrawParams& Params, int Job)
{
    // Numbers below 1 are ruled out here because PageByNumber would answer them with the first
    // page; this way 0 ends in the assertion.
    v5::TGrPage* page = PageNo >= 1 ? PageByNumber(PageNo) : nullptr;
    v5::v5Assert(page != nullptr, ManagerUnit, __LINE__);
    // Printers, painters and fonts need the program's GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw v5::EV5Error(QStringLiteral("Drukowanie wymaga aplikacji graficznej"));

    v5::TPrinter& printer = v5::Printer32();
    // The printer is selected before its output file name is read into the guard below, so the
    // name kept is the one in force after the selection.
    printer.SelectPrinter(TV5Printer::Current().PrinterIndex());
    printer.Title = Title;
    // The file the user chose for the PDF, for this job only; without one the printer keeps
    // its own.
    struct OutputFile {
        v5::TPrinter& printer;
        QString kept;
        ~OutputFile()
        {
            // Runs on every way out, exceptions included, and after EndDoc or AbortDoc, so the job
            // still has its own file name and number while it is being finished.
            printer.SetOutputFileName(kept);
            printer.JobNumber = 1;
        }
    } output{printer, printer.OutputFileName()};
    if (const QString chosen = TV5Printer::Current().PdfFileName; !chosen.isEmpty())
        printer.SetOutputFileName(chosen);
    // A Job of 0 or less counts as 1 and so also starts a new print for the notice below; Job 2
    // leaves ShrinkTold as the earlier job set it.
    printer.JobNumber = std::max(Job, 1);
    // The jobs of one print are numbered from 1: pages that shrink onto the printer's paper
    // are told once a print.
    if (printer.JobNumber == 1)
        printer.ShrinkTold = false;
    printer.BeginDoc();
    try {
        // Copies are the caller's loop: the device prints each job once.
        printer.SetCopies(1);
        // Set for each job, so that nothing carries over from the one before: with reversal asked
        // for and supported, page 3 goes two-sided and page 4 one-sided.
        printer.SetDuplex(PageNo % 2 == 1 && Params.PageReversal && printer.DuplexSupported());
        TFormPage pages(PageNo, *page);
        TPrintInfo settings{};
        v5::PrintPage(printer, pages, PageNo, Params, true, settings);
    } catch (...) {
        // A page that failed half-way replaces no earlier file.
        printer.AbortDoc();
        // The same exception goes on to the caller; EndDoc is skipped, since the job has already
        // been aborted.
        throw;
    }
    // A PDF that could not be put in place: the earlier file stays, and the user is told why.
    if (!printer.EndDoc())
        throw v5::EV5Error(printer.OutputError);
}

void TGrManager::LoadFromBuf(v5::TIOBuffer& Buffer)
{
    TGrStruct& s = Structure();
    // The old tree goes before the new one is read, so a read that throws leaves the structure
    // cleared, not with its former content.
    s.Clear();
    s.Nodes().SetRoot(v5::TGrNodes::LoadFromBuf(Buffer));
    s.Nodes().SetDisplayMode(Buffer.LoadMode);
}

}
