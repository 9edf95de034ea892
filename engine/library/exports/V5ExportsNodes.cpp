// The node entries of V5.so: a caller walks the pages of a working copy through opaque node
// addresses and reads names, data and geometry; a null node gives the neutral answer.
#include "V5ExportsCommon.h"

#include "GrNode.h"
#include "PrintPage.h"

using namespace v5;
using namespace v5exports;

namespace {

constexpr int32_t NeutralFormat = 10512;   // word break, no clipping, no prefix, edit-control lines
// All three colour bytes are full, so the value reads the same whichever end red and blue are on.
// V5GetNodeColor answers it for a null node and after a failure alike.
constexpr int32_t White = 0xFFFFFF;

// asNode casts from void* without a check, so the address must be one that was handed out as a
// TGrNode*. The dynamic_cast then sorts the kinds: a node that is not a TGrCont gives nullptr,
// just like a null address.
TGrCont* asCont(void* node) { return node ? dynamic_cast<TGrCont*>(asNode(node)) : nullptr; }

// Outer size of Node in one unit system; (0, 0) for a null node or a failure.
void putDim(const char* entry, const char* first, const char* second, void* node, int unitSystem, TV5Point* size)
{
    Trace(QString::fromLatin1(first));
    // An exception becomes the zero size here, so the caller's size is still written after a
    // failure and does not keep an old value.
    const TSize32 s = guarded(entry, TSize32{}, [&] { return node ? asNode(node)->OuterSize(unitSystem) : TSize32{}; });
    if (size)
        *size = TV5Point{s.Width, s.Height};
    Trace(QString::fromLatin1(second));
}

}

extern "C" {

// The handle goes unused here and in the other node entries: the address alone picks the object,
// so it must still point to a live node when it is passed.
V5_API int32_t V5GetNodeCount(int32_t, void* node)
{
    return guarded("V5GetNodeCount", int32_t(0), [&] { return node ? int32_t(asNode(node)->ChildCount()) : 0; });
}

// This count is no bound for V5GetNodeChild, which checks its index against ChildCount; a loop
// over the children takes its limit from V5GetNodeCount.
V5_API int32_t V5GetVisibleNodeCount(int32_t, void* node)
{
    return guarded("V5GetVisibleNodeCount", int32_t(0),
                   [&] { return node ? int32_t(asNode(node)->VisibleChildCount()) : 0; });
}

V5_API void* V5GetNodeChild(int32_t, void* node, int32_t index)
{
    return guarded("V5GetNodeChild", static_cast<void*>(nullptr), [&]() -> void* {
        // Callers count from 1, Child from 0: with three children, indexes 1 to 3 reach Child(0)
        // to Child(2), while 0 and 4 give a null address and leave the last error empty.
        if (!node || index < 1 || index > asNode(node)->ChildCount())
            return nullptr;
        return asNode(node)->Child(index - 1);
    });
}

V5_API void V5GetNodeName(int32_t, void* node, char** name)
{
    const QString s = guarded("V5GetNodeName", QString(), [&] { return node ? asNode(node)->Name : QString(); });
    putText(name, s);
}

V5_API uint8_t V5GetNodeVisible(int32_t, void* node)
{
    // Unlike the other yes/no entries for nodes, the neutral answer is 1: a null node and a failed
    // look-up both count as visible.
    return guarded("V5GetNodeVisible", uint8_t(1), [&] { return b(!node || asNode(node)->VisibleWithAncestors()); });
}

V5_API uint8_t V5NodeIsBlock(int32_t, void* node)
{
    return guarded("V5NodeIsBlock", uint8_t(0), [&] { return b(node && asNode(node)->IsBlock()); });
}

V5_API int32_t V5GetBlocks(int32_t, void* node, void** nodes, int32_t capacity)
{
    Trace(QStringLiteral("V5GetBlocks:01"));
    // The answer is the full number of blocks, not the number copied: with five blocks and a
    // capacity of 3, nodes[0] to nodes[2] are filled and 5 comes back. Passing null nodes just
    // asks for the number.
    const int32_t count = guarded("V5GetBlocks", int32_t(0), [&] {
        if (!node)
            return int32_t(0);
        QList<TGrNode*> blocks;
        asNode(node)->CollectBlocks(blocks);
        if (nodes)
            for (qsizetype i = 0; i < blocks.size() && i < capacity; ++i)
                nodes[i] = blocks[i];
        return int32_t(blocks.size());
    });
    Trace(QStringLiteral("V5GetBlocks:02"));
    return count;
}

V5_API uint8_t V5AreBlocks(int32_t, void* node)
{
    return guarded("V5AreBlocks", uint8_t(0), [&] { return b(node && asNode(node)->HasBlocks()); });
}

V5_API uint8_t V5GetOwnerDraw(int32_t, void* node, char** name, char** tableName, int32_t* rowNo)
{
    QString n, t;
    int32_t row = 0;
    const bool found = guarded("V5GetOwnerDraw", false, [&] {
        TGrCont* cont = asCont(node);
        if (!cont || !cont->IsOwnerDrawn())
            return false;
        cont->GetOwnerDrawInfo(n, t, row);
        return true;
    });
    // GetOwnerDrawInfo may have filled some of these before it raised, so a failure must reset
    // them. A node that is not an owner-drawn container also lands here, but with the last error
    // empty.
    if (!found) {
        n.clear();
        t.clear();
        row = 0;
    }
    putText(name, n);
    putText(tableName, t);
    if (rowNo)
        *rowNo = row;
    return b(found);
}

V5_API uint8_t V5GetContType(int32_t, void* node)
{
    // A field has no arrangement of its own; it answers like a missing node.
    return guarded("V5GetContType", uint8_t(1), [&] {
        TGrCont* cont = asCont(node);
        return cont ? cont->ContType : uint8_t(1);
    });
}

// Measures in usPrinter exactly as V5GetNodeDimPrn does; the two differ only in the entry name and
// the trace labels.
V5_API void V5GetNodeDim(int32_t, void* node, TV5Point* size)
{
    putDim("V5GetNodeDim", "V5GetDim:01", "V5GetDim:02", node, usPrinter, size);
}

V5_API void V5GetNodeDimLog(int32_t, void* node, TV5Point* size)
{
    putDim("V5GetNodeDimLog", "V5GetDimLog:01", "V5GetDimLog:02", node, usLogical, size);
}

V5_API void V5GetNodeDimScr(int32_t, void* node, TV5Point* size)
{
    putDim("V5GetNodeDimScr", "V5GetDimSrc:01", "V5GetDimScr:02", node, usScreen, size);
}

V5_API void V5GetNodeDimPrn(int32_t, void* node, TV5Point* size)
{
    putDim("V5GetNodeDimPrn", "V5GetDimPrn:01", "V5GetDimPrn:02", node, usPrinter, size);
}

V5_API int32_t V5GetNodeColor(int32_t, void* node)
{
    return guarded("V5GetNodeColor", White, [&] { return node ? asNode(node)->Pools().Color(0) : White; });
}

V5_API void V5GetNodeLines(int32_t, void* node, int32_t lines[4])
{
    const TWidths w =
        guarded("V5GetNodeLines", TWidths{}, [&] { return node ? asNode(node)->Pools().LineWidthSums() : TWidths{}; });
    // The [4] in the parameter is only a pointer to the compiler, so the caller must provide room
    // for four values.
    if (lines) {
        lines[0] = w.Left;
        lines[1] = w.Top;
        lines[2] = w.Right;
        lines[3] = w.Bottom;
    }
}

V5_API void V5GetNodeMargin(int32_t, void* node, TV5Rect* margins)
{
    const TWidths w = guarded("V5GetNodeMargin", TWidths{}, [&] {
        // This is the same ring of the usLogical pool that V5SetNodeMargin writes, so margins read
        // here can be changed and passed back without converting units.
        return node ? asNode(node)->Pools().GetPool(usLogical).GetRingWidths(rgMargins) : TWidths{};
    });
    if (margins)
        *margins = TV5Rect{w.Left, w.Top, w.Right, w.Bottom};
}

V5_API void V5SetNodeMargin(int32_t, void* node, const TV5Rect* margins)
{
    // guarded needs a value to return, so the lambda answers a 0 that nobody reads.
    guarded("V5SetNodeMargin", 0, [&] {
        if (!node || !margins)
            return 0;
        // A negative width would put the client area outside the node's own bounds.
        if (margins->Left < 0 || margins->Top < 0 || margins->Right < 0 || margins->Bottom < 0) {
            // One negative side refuses all four: 5, 5, -1, 5 changes nothing. No exception is
            // raised, so the last error stays empty and only the trace shows the refusal.
            Trace(QStringLiteral("V5SetNodeMargin: ujemny margines, węzeł bez zmian"));
            return 0;
        }
        asNode(node)->Pools().GetPool(usLogical).SetRingWidths(
            rgMargins, TWidths{margins->Left, margins->Top, margins->Right, margins->Bottom});
        return 0;
    });
}

V5_API void V5GetNodeData(int32_t, void* node, uint8_t withLabels, char** fontName, int32_t* fontSize,
                          uint8_t* fontStyle, int32_t* format, char** text)
{
    Trace(QStringLiteral("V5GetNodeData:01"));
    QString font, data;
    int size = 0, drawFormat = NeutralFormat;
    uint8_t style = 0;
    const bool ok = guarded("V5GetNodeData", false, [&] {
        if (node)
            asNode(node)->GetData(withLabels != 0, font, size, style, drawFormat, data);
        return true;
    });
    Trace(QStringLiteral("V5GetNodeData:02"));
    // A null node counts as ok and keeps the starting values: empty texts, size 0 and
    // NeutralFormat. After an exception GetData may have set only some of them, so they are put
    // back to the same answer.
    if (!ok) {
        font.clear();
        data.clear();
        size = 0;
        style = 0;
        drawFormat = NeutralFormat;
    }
    putText(fontName, font);
    putText(text, data);
    if (fontSize)
        *fontSize = size;
    if (fontStyle)
        *fontStyle = style;
    if (format)
        *format = drawFormat;
    Trace(QStringLiteral("V5GetNodeData:03"));
}

}
