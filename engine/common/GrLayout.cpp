// Layout of the node tree: the pool of one unit system computed from the logical pool,
// containers grown to hold their children, children stacked and aligned. All positions are
// absolute (pools are anchored to the root's), so a container places its children itself.
#include "GrDraw.h"
#include "GrField.h"
#include "GrNode.h"
#include "PrintPage.h"
#include "V5Errors.h"
#include "V5Math.h"

#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QPaintDevice>

#include <mutex>
#include <vector>

namespace v5 {

namespace {

TPool& poolOf(TGrNode* Node, const TLayoutArgs& Args)
{
    return Node->Pools().GetPool(Args.UnitSystem);
}

void scaleFromLogical(TGrNode* Node, const TLayoutArgs& Args)
{
    TPools& p = Node->Pools();
    p.GetPool(Args.UnitSystem).ScaleFrom(p.GetPool(usLogical), Args.Zoom, Args.YDiv, Args.YMul, Args.XDiv, Args.XMul);
}

int32_t scaledLogicalWidth(const TGrNode* Node, const TLayoutArgs& Args)
{
    return ScaleValue(Node->Pools().GetPool(usLogical).GetLevelWidth(0), Args.Zoom, Args.XMul, Args.XDiv);
}

int32_t scaledLogicalHeight(const TGrNode* Node, const TLayoutArgs& Args)
{
    return ScaleValue(Node->Pools().GetPool(usLogical).GetLevelHeight(0), Args.Zoom, Args.YMul, Args.YDiv);
}

uint64_t mix(uint64_t Hash, uint64_t Value)
{
    Hash ^= Value + 0x9e3779b97f4a7c15ULL + (Hash << 6) + (Hash >> 2);
    return Hash * 0xff51afd7ed558ccdULL;
}

// ---- keeping what did not change ----
//
// A layout remembers in each node where its passes entered it and what they measured. The next
// layout in the same context keeps a subtree in which nothing changed (no pool touched, no input
// of its nodes' own layout changed, every node below anchored to its parent) as it stands while
// the passes enter it where they did before and place it where it stands; otherwise that pass
// runs on it again from where it entered, which rebuilds the state it had then.

struct TLayoutContext {
    int UnitSystem;
    QPaintDevice* Canvas;
    int Dpi[4];
    int32_t Zoom, XMul, XDiv, YMul, YDiv;
    bool operator==(const TLayoutContext&) const = default;
};

// A small number per distinct context; 0 (nothing remembered) once too many were seen.
uint32_t contextKey(const TLayoutArgs& Args)
{
    TLayoutContext c{Args.UnitSystem, Args.Canvas, {0, 0, 0, 0}, Args.Zoom, Args.XMul, Args.XDiv, Args.YMul,
                     Args.YDiv};
    if (Args.Canvas) {
        c.Dpi[0] = Args.Canvas->logicalDpiX();
        c.Dpi[1] = Args.Canvas->logicalDpiY();
        c.Dpi[2] = Args.Canvas->physicalDpiX();
        c.Dpi[3] = Args.Canvas->physicalDpiY();
    }
    static std::mutex lock;
    static std::vector<TLayoutContext> known;
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i] == c)
            return uint32_t(i + 1);
    if (known.size() >= 4096)
        return 0;
    known.push_back(c);
    return uint32_t(known.size());
}

// Marks each node Clean whose subtree is as the last layout under Key left it.
bool markUnchanged(TGrNode* Node, int UnitSystem, uint32_t Key)
{
    TLayoutMemo& m = Node->LayoutMemo();
    m.Entered = m.KeptH = m.KeptV = false;
    const uint64_t inputs = Node->LayoutInputs(UnitSystem);
    TPool& pool = Node->Pools().GetPool(UnitSystem);
    bool clean = Key != 0 && m.Key == Key && m.Inputs == inputs && m.PoolVersion == pool.Version() &&
                 m.LogicalVersion == Node->Pools().GetPool(usLogical).Version();
    m.Inputs = inputs;
    for (int i = 0; i < Node->ChildCount(); ++i) {
        TGrNode* c = Node->Child(i);
        const bool childClean = markUnchanged(c, UnitSystem, Key);
        clean = clean && childClean && c->Pools().GetPool(UnitSystem).Anchor() == &pool;
    }
    m.Clean = clean;
    if (!clean)
        m.Key = 0;
    return clean;
}

// After the layout: a node a pass reached holds what its memo says; one no pass reached keeps
// its memo only while its pools are as they were.
void rememberLayout(TGrNode* Node, int UnitSystem, uint32_t Key)
{
    TLayoutMemo& m = Node->LayoutMemo();
    const uint32_t pool = Node->Pools().GetPool(UnitSystem).Version();
    const uint32_t logical = Node->Pools().GetPool(usLogical).Version();
    if (m.Entered) {
        m.Key = Key;
        m.PoolVersion = pool;
        m.LogicalVersion = logical;
    } else if (m.Key != Key || m.PoolVersion != pool || m.LogicalVersion != logical) {
        m.Key = 0;
    }
    for (int i = 0; i < Node->ChildCount(); ++i)
        rememberLayout(Node->Child(i), UnitSystem, Key);
}

// The width pass of a child entering at X; its outer width and right edge are in its memo.
void childWidth(TGrNode* C, int32_t X, const TLayoutArgs& Args)
{
    TLayoutMemo& m = C->LayoutMemo();
    m.Entered = true;
    if (m.Clean && m.EntryLeft == X) {
        m.KeptH = true;
        return;
    }
    m.KeptH = m.KeptV = false;
    TPool& p = poolOf(C, Args);
    p.SetAbsLeft(X);
    C->CalcWidth(Args);
    m.EntryLeft = X;
    m.Width = p.GetLevelWidth(5);
    m.Right = checkedSub(p.GetAbsRect(5).Right, X);
}

// The height pass of a child entering at Y; its outer height and bottom edge are in its memo.
void childHeight(TGrNode* C, int32_t Y, const TLayoutArgs& Args)
{
    TLayoutMemo& m = C->LayoutMemo();
    m.Entered = true;
    if (m.KeptH && m.EntryTop == Y) {
        m.KeptV = true;
        return;
    }
    m.KeptV = false;
    TPool& p = poolOf(C, Args);
    p.SetAbsTop(Y);
    C->CalcHeight(Args);
    m.EntryTop = Y;
    m.Height = p.GetLevelHeight(5);
    m.Bottom = checkedSub(p.GetAbsRect(5).Bottom, Y);
}

bool kept(TGrNode* C, bool Horizontal)
{
    return Horizontal ? C->LayoutMemo().KeptH : C->LayoutMemo().KeptV;
}

// Before a parent moves a child's pool to Pos (and stretches it to Size, when not below 0):
// true for a kept child that stands so already; a kept one that does not gets its pass again
// from where it entered and is placed like any other.
bool standsAt(TGrNode* C, TPool& P, bool Horizontal, int32_t Pos, int32_t Size, const TLayoutArgs& Args)
{
    TLayoutMemo& m = C->LayoutMemo();
    if (!kept(C, Horizontal))
        return false;
    const int32_t now = Horizontal ? P.GetAbsLeft() : P.GetAbsTop();
    const int32_t size = Horizontal ? P.GetLevelWidth(5) : P.GetLevelHeight(5);
    if (now == Pos && (Size < 0 || size == Size))
        return true;
    if (Horizontal) {
        m.KeptH = false;
        P.SetAbsLeft(m.EntryLeft);
        C->CalcWidth(Args);
    } else {
        m.KeptV = false;
        P.SetAbsTop(m.EntryTop);
        C->CalcHeight(Args);
    }
    return false;
}

}

// ---- base node ----

void TGrNode::Recalc(int UnitSystem, QPaintDevice* Canvas, int32_t Zoom, int32_t XMul, int32_t XDiv, int32_t YMul,
                     int32_t YDiv, int32_t X, int32_t Y)
{
    Recalc(TLayoutArgs{UnitSystem, Canvas, Zoom, XMul, XDiv, YMul, YDiv}, X, Y);
}

void TGrNode::Recalc(const TLayoutArgs& Args, int32_t X, int32_t Y)
{
    // The logical pool is the source; computing it would destroy the design.
    if (Args.UnitSystem != usScreen && Args.UnitSystem != usPrinter)
        throwRangeError();
    PinEngineFonts();
    const uint32_t key = contextKey(Args);
    markUnchanged(this, Args.UnitSystem, key);
    TPool& pool = Pools().GetPool(Args.UnitSystem);
    pool.SetPos(0, 0);
    CalcWidth(Args);
    AlignHorz(Args);
    CalcHeight(Args);
    AlignVert(Args);
    pool.SetPos(X, Y);
    rememberLayout(this, Args.UnitSystem, key);
    // The root stands where the caller put it, not where a parent's pass would.
    m_memo.Key = 0;
}

void TGrNode::ForgetLayout()
{
    m_memo.Key = 0;
    for (auto& c : m_children)
        c->ForgetLayout();
}

uint64_t TGrNode::LayoutInputs(int)
{
    uint64_t h = mix(mix(mix(m_objectType, m_displayMode), m_pools.HorzAlign), m_pools.VertAlign);
    h = mix(h, m_children.size());
    for (const auto& c : m_children)
        h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(c.get())));
    return h;
}

uint64_t TGrCont::LayoutInputs(int UnitSystem)
{
    return mix(TGrNode::LayoutInputs(UnitSystem), ContType);
}

uint64_t TGrPage::LayoutInputs(int UnitSystem)
{
    uint64_t h = mix(TGrCont::LayoutInputs(UnitSystem), Orientation);
    h = mix(h, PaperSize);
    h = mix(h, uint32_t(PaperWidth));
    return mix(h, uint32_t(PaperHeight));
}

void TGrNode::CalcWidth(const TLayoutArgs&) {}
void TGrNode::AlignHorz(const TLayoutArgs&) {}
void TGrNode::CalcHeight(const TLayoutArgs&) {}
void TGrNode::AlignVert(const TLayoutArgs&) {}

// ---- container ----

bool TGrCont::laidOut(int) const
{
    return Visible() || DisplayMode() == 1;
}

void TGrCont::CalcWidth(const TLayoutArgs& Args)
{
    TPool& pool = poolOf(this, Args);
    if (ContType == 0) {
        pool.SetLevelWidth(0, 0);
        if (!laidOut(Args.UnitSystem))
            return;
        scaleFromLogical(this, Args);
        const int32_t designed = pool.GetLevelWidth(0);
        if (m_children.empty())
            return;
        int32_t x = pool.GetAbsRect(0).Left;
        int32_t sum = 0;
        for (const auto& c : m_children) {
            childWidth(c.get(), x, Args);
            const TLayoutMemo& m = c->LayoutMemo();
            sum = checkedAdd(sum, m.Width);
            x = checkedAdd(x, m.Right);
        }
        pool.SetLevelWidth(0, std::max(designed, sum));
    } else if (ContType == 1) {
        pool.ClearRects();
        if (!laidOut(Args.UnitSystem))
            return;
        scaleFromLogical(this, Args);
        const int32_t designed = pool.GetLevelWidth(0);
        const int32_t left = pool.GetAbsRect(0).Left;
        int32_t widest = 0;
        for (const auto& c : m_children) {
            childWidth(c.get(), left, Args);
            widest = std::max(widest, c->LayoutMemo().Width);
        }
        pool.SetLevelWidth(0, std::max(designed, widest));
    }
}

void TGrCont::CalcHeight(const TLayoutArgs& Args)
{
    TPool& pool = poolOf(this, Args);
    if (ContType != 0 && ContType != 1)
        return;
    pool.SetLevelHeight(0, 0);
    if (!laidOut(Args.UnitSystem))
        return;
    // The rings were scaled by CalcWidth; only the client height is measured here.
    const int32_t designed = scaledLogicalHeight(this, Args);
    if (ContType == 0) {
        const int32_t top = pool.GetAbsRect(0).Top;
        int32_t tallest = 0;
        for (const auto& c : m_children) {
            childHeight(c.get(), top, Args);
            tallest = std::max(tallest, c->LayoutMemo().Height);
        }
        pool.SetLevelHeight(0, std::max(designed, tallest));
    } else {
        if (m_children.empty())
            return;
        int32_t y = pool.GetAbsRect(0).Top;
        int32_t sum = 0;
        for (const auto& c : m_children) {
            childHeight(c.get(), y, Args);
            const TLayoutMemo& m = c->LayoutMemo();
            sum = checkedAdd(sum, m.Height);
            y = checkedAdd(y, m.Bottom);
        }
        pool.SetLevelHeight(0, std::max(designed, sum));
    }
}

namespace {

// Moves a child's outer edge to V (and stretches it to Stretch, when not below 0); a kept child
// that stands so already is left as it is.
void placeChild(TGrNode* C, TPool& P, bool Horizontal, int32_t V, int32_t Stretch, const TLayoutArgs& Args)
{
    // The outer rectangle's origin may lie off the pool's position; place the outer edge.
    const TRect outer = P.GetAbsRect(5);
    const int32_t target = Horizontal ? checkedSub(V, checkedSub(outer.Left, P.GetAbsLeft()))
                                      : checkedSub(V, checkedSub(outer.Top, P.GetAbsTop()));
    if (standsAt(C, P, Horizontal, target, Stretch, Args))
        return;
    if (Horizontal)
        P.SetAbsLeft(target);
    else
        P.SetAbsTop(target);
    if (Stretch >= 0) {
        if (Horizontal)
            P.SetLevelWidth(5, Stretch);
        else
            P.SetLevelHeight(5, Stretch);
    }
}

// A kept child its parent does not place stays where its pass entered it.
void leaveUnplaced(TGrNode* C, TPool& P, bool Horizontal, const TLayoutArgs& Args)
{
    const TLayoutMemo& m = C->LayoutMemo();
    standsAt(C, P, Horizontal, Horizontal ? m.EntryLeft : m.EntryTop, -1, Args);
}

// Children packed along an axis of the client rectangle [Start, End): Horizontal picks the
// axis, the alignment code and the setters.
void packAlong(const std::vector<std::unique_ptr<TGrNode>>& Children, const TLayoutArgs& Args, bool Horizontal,
               int32_t Start, int32_t End)
{
    const int unitSystem = Args.UnitSystem;
    auto code = [&](TGrNode* c) { return Horizontal ? c->Pools().HorzAlign : c->Pools().VertAlign; };
    auto size = [&](TPool& p) { return Horizontal ? p.GetLevelWidth(5) : p.GetLevelHeight(5); };
    int32_t startBound = Start;
    for (const auto& c : Children)
        if (code(c.get()) == 1) {
            TPool& p = c->Pools().GetPool(unitSystem);
            placeChild(c.get(), p, Horizontal, startBound, -1, Args);
            startBound = checkedAdd(startBound, size(p));
        }
    int32_t endBound = End;
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
        if (code(it->get()) == 3) {
            TPool& p = (*it)->Pools().GetPool(unitSystem);
            endBound = checkedSub(endBound, size(p));
            placeChild(it->get(), p, Horizontal, endBound, -1, Args);
        }
    for (const auto& c : Children) {
        TPool& p = c->Pools().GetPool(unitSystem);
        const int k = code(c.get());
        if (k == 2)
            placeChild(c.get(), p, Horizontal, startBound, checkedSub(endBound, startBound), Args);
        else if (k != 1 && k != 3)
            leaveUnplaced(c.get(), p, Horizontal, Args);
    }
}

// Children placed across the client rectangle: 1 at its start, 3 against its end, 2 at its
// start and stretched over it.
void placeAcross(const std::vector<std::unique_ptr<TGrNode>>& Children, const TLayoutArgs& Args, bool Horizontal,
                 int32_t Start, int32_t End)
{
    for (const auto& c : Children) {
        TPool& p = c->Pools().GetPool(Args.UnitSystem);
        const int code = Horizontal ? c->Pools().HorzAlign : c->Pools().VertAlign;
        switch (code) {
        case 1:
            placeChild(c.get(), p, Horizontal, Start, -1, Args);
            break;
        case 3:
            placeChild(c.get(), p, Horizontal, checkedSub(End, Horizontal ? p.GetLevelWidth(5) : p.GetLevelHeight(5)),
                       -1, Args);
            break;
        case 2:
            placeChild(c.get(), p, Horizontal, Start, checkedSub(End, Start), Args);
            break;
        default:
            leaveUnplaced(c.get(), p, Horizontal, Args);
            break;
        }
    }
}

}

void TGrCont::AlignHorz(const TLayoutArgs& Args)
{
    const TRect client = poolOf(this, Args).GetAbsRect(0);
    if (ContType == 0)
        packAlong(m_children, Args, true, client.Left, client.Right);
    else if (ContType == 1)
        placeAcross(m_children, Args, true, client.Left, client.Right);
    for (const auto& c : m_children)
        if (!c->LayoutMemo().KeptH)
            c->AlignHorz(Args);
}

void TGrCont::AlignVert(const TLayoutArgs& Args)
{
    const TRect client = poolOf(this, Args).GetAbsRect(0);
    if (ContType == 0)
        placeAcross(m_children, Args, false, client.Top, client.Bottom);
    else if (ContType == 1)
        packAlong(m_children, Args, false, client.Top, client.Bottom);
    for (const auto& c : m_children)
        if (!c->LayoutMemo().KeptV)
            c->AlignVert(Args);
}

// ---- page ----

void TGrPage::CalcWidth(const TLayoutArgs& Args)
{
    TPool& logical = Pools().GetPool(usLogical);
    const TWidths inner = logical.GetRingWidths(rgInnerLines);
    const int32_t w = checkedAdd(inner.Left, inner.Right);
    if (Orientation == 0)
        logical.SetLevelWidth(3, checkedAdd(PaperWidth, w));
    else if (Orientation == 1)
        logical.SetLevelWidth(3, checkedAdd(PaperHeight, w));
    TGrCont::CalcWidth(Args);
    if (PaperSize != 5)
        poolOf(this, Args).SetLevelWidth(3, ScaleValue(logical.GetLevelWidth(3), Args.Zoom, Args.XMul, Args.XDiv));
}

void TGrPage::CalcHeight(const TLayoutArgs& Args)
{
    TPool& logical = Pools().GetPool(usLogical);
    const TWidths inner = logical.GetRingWidths(rgInnerLines);
    const int32_t h = checkedAdd(inner.Top, inner.Bottom);
    if (Orientation == 0)
        logical.SetLevelHeight(3, checkedAdd(PaperHeight, h));
    else if (Orientation == 1)
        logical.SetLevelHeight(3, checkedAdd(PaperWidth, h));
    TGrCont::CalcHeight(Args);
    TPool& pool = poolOf(this, Args);
    ContentHeight = checkedSub(pool.GetLevelHeight(3), 10);
    if (PaperSize != 5)
        pool.SetLevelHeight(3, ScaleValue(logical.GetLevelHeight(3), Args.Zoom, Args.YMul, Args.YDiv));
}

// ---- data field ----

namespace {

// The text a field shows; a value that cannot be formatted shows its field's name instead of
// stopping the page.
QString shownText(TGrField& Field)
{
    try {
        return Field.FormattedValue();
    } catch (const std::exception&) {
        QString t = QStringLiteral("#### ") + Field.DataFieldId.trimmed();
        if (Field.DataField())
            t += QLatin1Char('/') + Field.DataField()->GetName().trimmed();
        return t;
    }
}

}

void TGrField::CalcWidth(const TLayoutArgs& Args)
{
    TPool& pool = poolOf(this, Args);
    const int32_t remembered = KeepScreenHeight() ? pool.GetLevelHeight(0) : 0;
    pool.ClearRects();
    if (!Visible())
        return;
    scaleFromLogical(this, Args);
    pool.SetLevelWidth(0, scaledLogicalWidth(this, Args));
    pool.SetLevelHeight(0, remembered);
}

void TGrField::AlignHorz(const TLayoutArgs&) {}

void TGrField::CalcHeight(const TLayoutArgs& Args)
{
    if (!Visible())
        return;
    // The type's measuring takes these as 16-bit values.
    if (uint32_t(Args.Zoom) > 0xFFFF || uint32_t(Args.YMul) > 0xFFFF || uint32_t(Args.YDiv) > 0xFFFF)
        throwRangeError();
    TPool& pool = poolOf(this, Args);
    int32_t h;
    if (KeepScreenHeight() && Args.UnitSystem == usScreen)
        h = pool.GetLevelHeight(0);
    else if (Type.AutoHeight)
        h = Type.TextHeight(Args.Canvas, shownText(*this), Args.Zoom, pool.GetLevelWidth(0));
    else if (Type.FixedLineCount > 0)
        h = Type.LinesHeight(Args.Canvas, Args.Zoom);
    else
        h = scaledLogicalHeight(this, Args);
    pool.SetLevelHeight(0, h);
}

void TGrField::AlignVert(const TLayoutArgs&) {}

QString TGrField::ShownText()
{
    return shownText(*this);
}

uint64_t TGrField::LayoutInputs(int UnitSystem)
{
    uint64_t h = mix(TGrNode::LayoutInputs(UnitSystem), FieldFlags & ffKeepScreenHeight);
    // The height kept on screen is the pool's own: never taken as unchanged there.
    if (KeepScreenHeight() && UnitSystem == usScreen)
        h = mix(h, ++m_screenLayouts);
    h = mix(mix(h, Type.AutoHeight), Type.FixedLineCount);
    if (Type.AutoHeight || Type.FixedLineCount > 0) {
        const TFontSpec& f = Type.Font;
        h = mix(mix(mix(mix(h, qHash(f.Name)), uint16_t(f.Size)), f.Style), f.Charset);
    }
    if (Type.AutoHeight)
        h = mix(h, qHash(shownText(*this)));
    return h;
}

}
