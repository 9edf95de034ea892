// The page entries of V5.so that lay out, draw and print the pages of a working copy.
#include "V5ExportsCommon.h"

#include "PrintPage.h"
#include "V5DocPrint.h"

#include <QPainter>

using namespace v5;
using namespace v5exports;

namespace {

// Pads the step to two digits, so step 4 is traced as V5DrawPage:04. The last step shows where a
// call ended: 01 for an unknown handle, 03, 05 or 07 for an early return, 16 after drawing; a
// failure inside DrawPage leaves 11, 13, 16.
void traceDraw(int Step, const QString& Extra = QString())
{
    Trace(QStringLiteral("V5DrawPage:%1").arg(Step, 2, 10, QLatin1Char('0')) + Extra);
}

}

extern "C" {

V5_API void V5PreparePage(int32_t handle, int32_t pageNo, int32_t zoom, int32_t* width, int32_t* height)
{
    onDocVoid("V5PreparePage", handle, [&](TV5Doc& d) {
        int32_t w = 0, h = 0;
        // When PreparePage answers false, width and height keep what the caller had in them, as
        // they do for an unknown handle.
        if (!PreparePage(d.WorkingDoc(), pageNo, zoom, w, h))
            return;
        put(width, w);
        put(height, h);
    });
}

V5_API void V5DrawPage(int32_t handle, void* painter, int32_t pageNo, TDrawParams* params)
{
    // Declared outside the try so that it is destroyed last, after inUse has let go of the page
    // store; settling then comes once the drawing is over.
    TSettleOnExit settle(handle);
    LastError().clear();
    try {
        traceDraw(1, QStringLiteral(" Handle=%1 PageNo=%2").arg(handle).arg(pageNo));
        TV5Doc* d = V5Docs().FindDoc(handle);
        if (!d)
            return;
        traceDraw(2);
        if (!painter || !params) {
            traceDraw(3);
            return;
        }
        // The cast checks nothing: painter must be the address of a QPainter, and one already
        // begun, or the isActive test below ends the call without drawing.
        auto& canvas = *static_cast<QPainter*>(painter);
        TGrPage* page = PageInRange(d->WorkingDoc(), pageNo);
        traceDraw(4);
        if (!page) {
            traceDraw(5);
            return;
        }
        traceDraw(6, QStringLiteral(" Name=") + page->Name);
        if (!canvas.isActive()) {
            traceDraw(7);
            return;
        }
        // The caller's painter keeps its own state: pens, fonts and clips of the page go with it.
        canvas.save();
        traceDraw(8);
        // The callback and its user object come from the document and overwrite whatever the
        // caller put in params; they stay there after the call.
        params->PaintCallBack = d->PaintCallBack;
        traceDraw(9);
        params->UserObject = d->UserObject;
        traceDraw(10);
        try {
            traceDraw(11);
            // The paint callback may call back in: nothing is compacted while the page is drawn.
            TPageStore::TInUse inUse(d->WorkingDoc().GrManager().Store());
            page->DrawPage(canvas, *params);
            traceDraw(12);
        } catch (...) {
            // Unwinding has already released inUse here. The restore pairs with the save above on
            // the failing path, and the rethrow lets the outer catch keep the message.
            traceDraw(13);
            canvas.restore();
            throw;
        }
        traceDraw(14);
        canvas.restore();
        traceDraw(15);
    } catch (...) {
        keepFailure("V5DrawPage");
    }
    traceDraw(16);
}

V5_API void V5PrintPage(int32_t handle, int32_t pageNo, const TPrintInfo* printInfo)
{
    onDocVoid("V5PrintPage", handle, [&](TV5Doc& d) {
        if (!printInfo)
            return;
        // A single page starts from a value-initialised TDrawParams, whereas the two range entries
        // start from DefaultDrawParams().
        TDrawParams params = PreparePrint(d, *printInfo, TDrawParams{});
        PrintPage(d.WorkingDoc(), pageNo, params, *printInfo);
    });
}

V5_API void V5PrintRange(int32_t handle, int32_t fromPage, int32_t toPage, const TPrintInfo* printInfo)
{
    onDocVoid("V5PrintRange", handle, [&](TV5Doc& d) {
        if (!printInfo)
            return;
        const TDrawParams params = PreparePrint(d, *printInfo, DefaultDrawParams());
        PrintRange(d.WorkingDoc(), fromPage, toPage, *printInfo, params);
    });
}

V5_API void V5PrintRangeEx(int32_t handle, int32_t fromPage, int32_t toPage, int32_t copies, uint8_t byPage,
                           const TPrintInfo* printInfo)
{
    onDocVoid("V5PrintRangeEx", handle, [&](TV5Doc& d) {
        if (!printInfo)
            return;
        const TDrawParams params = PreparePrint(d, *printInfo, DefaultDrawParams());
        // Any non-zero byPage counts as true; the page limits and copies are passed on as given.
        PrintRangeEx(d.WorkingDoc(), fromPage, toPage, copies, byPage != 0, *printInfo, params);
    });
}

V5_API int32_t V5GetExportBlocks(int32_t handle, int32_t pageNo, void** nodes, int32_t capacity)
{
    return onDoc("V5GetExportBlocks", handle, int32_t(0), [&](TV5Doc& d) -> int32_t {
        try {
            const QList<TGrNode*> blocks = ExportBlocks(d.WorkingDoc(), pageNo);
            if (nodes)
                for (int i = 0; i < blocks.size() && i < capacity; ++i)
                    nodes[i] = blocks.at(i);
            return int32_t(blocks.size());
        } catch (...) {
            // The page-range error cannot cross: the trace keeps its message, the caller gets -1.
            keepFailure("V5GetExportBlocks");
            // Left to onDoc's own catch, the answer would be the neutral 0, which also stands for
            // an unknown handle or a page without blocks.
            return -1;
        }
    });
}

}
