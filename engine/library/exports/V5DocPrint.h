#pragma once
// The pages of a document's working copy on the screen and on the printer: the page manager
// seen as the printable pages of the page printer, the print calls of a document, the screen
// layout at the size a page's content needs, the drawing on a caller's painter and the block
// nodes a caller exports.
#include "Doc.h"
#include "V5PagePrint.h"

#include <QList>

class QPainter;

namespace v5 {

class TV5Doc;
class TGrNode;

// Page P (1-based) of the document; nil outside 1 .. page count.
TGrPage* PageInRange(TDoc& Doc, int P);

// The pages of a document for the printer: laid out in the printer unit system with the
// printer canvas's font metrics, drawn clipped to the page rectangle moved by the offsets.
class TDocPages : public TPrintablePages {
public:
    explicit TDocPages(TDoc& Doc) : m_doc(Doc) {}

    int PageCount() const override;
    bool PageSheet(int P, int32_t& Width, int32_t& Height) const override;
    void LayoutPage(int P, QPainter& Canvas, const TDrawParams& Params, TV5Rect& PageRect,
                    int32_t& Height) override;
    void DrawPage(int P, QPainter& Canvas, TDrawParams& Params) override;
    uint8_t Flags() const override;

private:
    TDoc& m_doc;
};

// Fits and binds the working copy of D and makes the record a print call starts from: Base
// with the options, offsets and job name of the settings, and D's paint callback and user
// object.
TDrawParams PreparePrint(TV5Doc& D, const TPrintInfo& Settings, const TDrawParams& Base);

// One page in a print job of its own on the settings' printer.
void PrintPage(TDoc& Doc, int P, TDrawParams& Params, const TPrintInfo& Settings);
// Pages From .. To; nothing (no job) when the range does not lie in the document. The switch
// SEPARATEPAGES, read now, makes every page a job of its own.
void PrintRange(TDoc& Doc, int From, int To, const TPrintInfo& Settings, const TDrawParams& Params);
// Copies of the range, page by page (ByPage) or range by range.
void PrintRangeEx(TDoc& Doc, int From, int To, int Copies, bool ByPage, const TPrintInfo& Settings,
                  const TDrawParams& Params);

// Lays page P out for the screen at Zoom with the paper code 5 (the size its content needs),
// the page's own code restored afterwards. False, and Width and Height untouched, when P does
// not exist; otherwise they get the outer width and height in screen pixels less 10.
bool PreparePage(TDoc& Doc, int P, int Zoom, int32_t& Width, int32_t& Height);

// The block nodes that lie inside block nodes of page P. Raises "Strona poza dopuszczalnym
// zakresem" for a page number outside the document.
QList<TGrNode*> ExportBlocks(TDoc& Doc, int P);

}
