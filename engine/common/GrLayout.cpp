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
#include <QList>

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
    TPool& pool = Pools().GetPool(Args.UnitSystem);
    pool.SetPos(0, 0);
    CalcWidth(Args);
    AlignHorz(Args);
    CalcHeight(Args);
    AlignVert(Args);
    pool.SetPos(X, Y);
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
            TPool& cp = poolOf(c.get(), Args);
            cp.SetAbsLeft(x);
            c->CalcWidth(Args);
            const int32_t w = cp.GetLevelWidth(5);
            sum = checkedAdd(sum, w);
            x = cp.GetAbsRect(5).Right;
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
            TPool& cp = poolOf(c.get(), Args);
            cp.SetAbsLeft(left);
            c->CalcWidth(Args);
            widest = std::max(widest, cp.GetLevelWidth(5));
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
            TPool& cp = poolOf(c.get(), Args);
            cp.SetAbsTop(top);
            c->CalcHeight(Args);
            tallest = std::max(tallest, cp.GetLevelHeight(5));
        }
        pool.SetLevelHeight(0, std::max(designed, tallest));
    } else {
        if (m_children.empty())
            return;
        int32_t y = pool.GetAbsRect(0).Top;
        int32_t sum = 0;
        for (const auto& c : m_children) {
            TPool& cp = poolOf(c.get(), Args);
            cp.SetAbsTop(y);
            c->CalcHeight(Args);
            sum = checkedAdd(sum, cp.GetLevelHeight(5));
            y = cp.GetAbsRect(5).Bottom;
        }
        pool.SetLevelHeight(0, std::max(designed, sum));
    }
}

namespace {

// Children packed along an axis of the client rectangle [Start, End): Horizontal picks the
// axis, the alignment code and the setters.
void packAlong(const std::vector<std::unique_ptr<TGrNode>>& Children, int UnitSystem, bool Horizontal, int32_t Start,
               int32_t End)
{
    auto code = [&](TGrNode* c) { return Horizontal ? c->Pools().HorzAlign : c->Pools().VertAlign; };
    auto size = [&](TPool& p) { return Horizontal ? p.GetLevelWidth(5) : p.GetLevelHeight(5); };
    auto place = [&](TPool& p, int32_t v) {
        // The outer rectangle's origin may lie off the pool's position; place the outer edge.
        const TRect outer = p.GetAbsRect(5);
        if (Horizontal)
            p.SetAbsLeft(checkedSub(v, checkedSub(outer.Left, p.GetAbsLeft())));
        else
            p.SetAbsTop(checkedSub(v, checkedSub(outer.Top, p.GetAbsTop())));
    };
    int32_t startBound = Start;
    for (const auto& c : Children)
        if (code(c.get()) == 1) {
            TPool& p = c->Pools().GetPool(UnitSystem);
            place(p, startBound);
            startBound = checkedAdd(startBound, size(p));
        }
    int32_t endBound = End;
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
        if (code(it->get()) == 3) {
            TPool& p = (*it)->Pools().GetPool(UnitSystem);
            endBound = checkedSub(endBound, size(p));
            place(p, endBound);
        }
    for (const auto& c : Children)
        if (code(c.get()) == 2) {
            TPool& p = c->Pools().GetPool(UnitSystem);
            place(p, startBound);
            const int32_t w = checkedSub(endBound, startBound);
            if (Horizontal)
                p.SetLevelWidth(5, w);
            else
                p.SetLevelHeight(5, w);
        }
}

// Children placed across the client rectangle: 1 at its start, 3 against its end, 2 at its
// start and stretched over it.
void placeAcross(const std::vector<std::unique_ptr<TGrNode>>& Children, int UnitSystem, bool Horizontal,
                 int32_t Start, int32_t End)
{
    for (const auto& c : Children) {
        TPool& p = c->Pools().GetPool(UnitSystem);
        const int code = Horizontal ? c->Pools().HorzAlign : c->Pools().VertAlign;
        const TRect outer = p.GetAbsRect(5);
        const int32_t lead = Horizontal ? checkedSub(outer.Left, p.GetAbsLeft()) : checkedSub(outer.Top, p.GetAbsTop());
        auto put = [&](int32_t v) {
            if (Horizontal)
                p.SetAbsLeft(checkedSub(v, lead));
            else
                p.SetAbsTop(checkedSub(v, lead));
        };
        switch (code) {
        case 1:
            put(Start);
            break;
        case 3:
            put(checkedSub(End, Horizontal ? p.GetLevelWidth(5) : p.GetLevelHeight(5)));
            break;
        case 2:
            put(Start);
            if (Horizontal)
                p.SetLevelWidth(5, checkedSub(End, Start));
            else
                p.SetLevelHeight(5, checkedSub(End, Start));
            break;
        default:
            break;
        }
    }
}

}

void TGrCont::AlignHorz(const TLayoutArgs& Args)
{
    const TRect client = poolOf(this, Args).GetAbsRect(0);
    if (ContType == 0)
        packAlong(m_children, Args.UnitSystem, true, client.Left, client.Right);
    else if (ContType == 1)
        placeAcross(m_children, Args.UnitSystem, true, client.Left, client.Right);
    for (const auto& c : m_children)
        c->AlignHorz(Args);
}

void TGrCont::AlignVert(const TLayoutArgs& Args)
{
    const TRect client = poolOf(this, Args).GetAbsRect(0);
    if (ContType == 0)
        placeAcross(m_children, Args.UnitSystem, false, client.Top, client.Bottom);
    else if (ContType == 1)
        packAlong(m_children, Args.UnitSystem, false, client.Top, client.Bottom);
    for (const auto& c : m_children)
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

}
