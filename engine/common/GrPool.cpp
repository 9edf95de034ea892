/*
 * Keeps a node's position relative to its anchor and its six rectangles in local coordinates, and
 * works out sizes, ring widths and absolute places from them on demand. The size and ring setters
 * apply the difference from the present value, so one measure changes while the others hold.
 * Loading and copying both end in assignStored, which goes through these setters. Changes here
 * also advance m_version, even when the new value equals the old.
 */
#include "GrPool.h"

#include "PrintPage.h"
#include "V5Errors.h"
#include "V5Math.h"

namespace v5 {

void TPool::checkLevel(int Level)
{
    // Callers cast the level to size_t for indexing, where a negative one would become a huge
    // index.
    if (Level < 0 || Level > 5)
        throwRangeError();
}

void TPool::checkRing(int Ring)
{
    if (Ring < 0 || Ring > 4)
        throwRangeError();
}

int32_t TPool::GetAbsLeft() const
{
    // Anchors form a chain up the tree; walk it without recursion.
    int32_t v = m_left;
    // Each m_left counts from the next anchor: 5 on an anchor at 20, itself anchored at 100, gives
    // 125. The chain must have no cycle, or the walk would not end.
    for (const TPool* p = m_anchor; p; p = p->m_anchor)
        v = checkedAdd(v, p->m_left);
    return v;
}

int32_t TPool::GetAbsTop() const
{
    int32_t v = m_top;
    for (const TPool* p = m_anchor; p; p = p->m_anchor)
        v = checkedAdd(v, p->m_top);
    return v;
}

void TPool::SetAbsLeft(int32_t Value)
{
    ++m_version;
    // Only the distance to the anchor is kept: 125 under an anchor at absolute 120 stores 5.
    // Moving the anchor later moves this pool with it, so place the anchor first.
    m_left = m_anchor ? checkedSub(Value, m_anchor->GetAbsLeft()) : Value;
}

void TPool::SetAbsTop(int32_t Value)
{
    ++m_version;
    m_top = m_anchor ? checkedSub(Value, m_anchor->GetAbsTop()) : Value;
}

void TPool::SetPos(int32_t Left, int32_t Top)
{
    ++m_version;
    m_left = Left;
    m_top = Top;
}

const TRect& TPool::Rect(int Level) const
{
    checkLevel(Level);
    return m_rects[size_t(Level)];
}

int32_t TPool::GetLevelWidth(int Level) const
{
    const TRect& r = Rect(Level);
    return checkedSub(r.Right, r.Left);
}

int32_t TPool::GetLevelHeight(int Level) const
{
    const TRect& r = Rect(Level);
    return checkedSub(r.Bottom, r.Top);
}

void TPool::SetLevelWidth(int Level, int32_t Width)
{
    ++m_version;
    int32_t d = checkedSub(Width, GetLevelWidth(Level));
    // Going from 100 to 130 at one level adds 30 to the right side of all six; left sides and ring
    // widths stay.
    for (TRect& r : m_rects)
        r.Right = checkedAdd(r.Right, d);
}

void TPool::SetLevelHeight(int Level, int32_t Height)
{
    ++m_version;
    int32_t d = checkedSub(Height, GetLevelHeight(Level));
    for (TRect& r : m_rects)
        r.Bottom = checkedAdd(r.Bottom, d);
}

TWidths TPool::GetRingWidths(int Ring) const
{
    checkRing(Ring);
    // Ring n lies between rectangle n and n + 1, hence 4 as the highest ring. Widths are positive
    // where the outer rectangle reaches beyond the inner one.
    const TRect& in = m_rects[size_t(Ring)];
    const TRect& out = m_rects[size_t(Ring) + 1];
    return TWidths{checkedSub(in.Left, out.Left), checkedSub(in.Top, out.Top),
                   checkedSub(out.Right, in.Right), checkedSub(out.Bottom, in.Bottom)};
}

void TPool::SetRingWidths(int Ring, const TWidths& Widths)
{
    ++m_version;
    TWidths old = GetRingWidths(Ring);
    int32_t dl = checkedSub(Widths.Left, old.Left);
    int32_t dt = checkedSub(Widths.Top, old.Top);
    int32_t dr = checkedSub(Widths.Right, old.Right);
    int32_t db = checkedSub(Widths.Bottom, old.Bottom);
    int32_t dw = checkedAdd(dl, dr);
    int32_t dh = checkedAdd(dt, db);
    // Worked out in a copy, so m_rects never holds a half-moved set. Rectangles inside the ring
    // shift by the left and top change, those outside grow by both sides' change. With ring 1
    // going from 10 to 15 on the left and from 10 to 12 on the right, rectangles 0 and 1 shift by
    // 5 and the right sides of 2 to 5 move by 7, which leaves 2 for the ring's right.
    std::array<TRect, 6> r = m_rects;
    for (int i = 0; i <= Ring; ++i) {
        r[size_t(i)].Left = checkedAdd(r[size_t(i)].Left, dl);
        r[size_t(i)].Right = checkedAdd(r[size_t(i)].Right, dl);
        r[size_t(i)].Top = checkedAdd(r[size_t(i)].Top, dt);
        r[size_t(i)].Bottom = checkedAdd(r[size_t(i)].Bottom, dt);
    }
    for (int i = Ring + 1; i <= 5; ++i) {
        r[size_t(i)].Right = checkedAdd(r[size_t(i)].Right, dw);
        r[size_t(i)].Bottom = checkedAdd(r[size_t(i)].Bottom, dh);
    }
    m_rects = r;
}

TRect TPool::GetAbsRect(int Level) const
{
    const TRect& r = Rect(Level);
    int32_t x = GetAbsLeft(), y = GetAbsTop();
    return TRect{checkedAdd(r.Left, x), checkedAdd(r.Top, y), checkedAdd(r.Right, x), checkedAdd(r.Bottom, y)};
}

void TPool::ClearRects()
{
    ++m_version;
    m_rects.fill(TRect{});
}

TSize32 TPool::OuterSize() const
{
    return TSize32{GetLevelWidth(5), GetLevelHeight(5)};
}

bool TPool::intersects(const TRect& a, const TRect& b) const
{
    // Strict comparison: rectangles that only share an edge do not meet, nor does one of zero
    // width or height meet anything.
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
           std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

bool TPool::IntersectsOuter(const TRect& R) const
{
    return m_visible && intersects(GetAbsRect(5), R);
}

bool TPool::IntersectsClient(const TRect& R) const
{
    return m_visible && intersects(GetAbsRect(0), R);
}

bool TPool::PointInLevel(int Level, int32_t X, int32_t Y) const
{
    if (!m_visible)
        return false;
    TRect r = GetAbsRect(Level);
    // Right and bottom edges are outside, so a point on the edge shared by two neighbours belongs
    // to one of them.
    return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom;
}

// Divisors come before multipliers here, the reverse of ScaleValue and ScaleWidths; all are
// int32_t, so a swap would compile unnoticed. Position, anchor and visibility are left alone.
void TPool::ScaleFrom(const TPool& Source, int32_t Zoom, int32_t YDiv, int32_t YMul, int32_t XDiv, int32_t XMul)
{
    ++m_version;
    // Built in one pass from the outer rectangle's origin inwards, then outwards from the
    // scaled client size: the same rectangles as setting the client size and each ring in
    // turn, which every layout pass does for every node.
    TWidths rings[5];
    for (int ring = rgClientLines; ring <= rgOuterLines; ++ring) {
        const bool line = ring != rgOffsets && ring != rgMargins;
        rings[ring] = ScaleWidths(Source.GetRingWidths(ring), Zoom, XMul, XDiv, YMul, YDiv, line);
    }
    std::array<TRect, 6> r;
    // The outer origin is copied unscaled; the other edges are built from it.
    r[5].Left = Source.m_rects[5].Left;
    r[5].Top = Source.m_rects[5].Top;
    for (int i = 4; i >= 0; --i) {
        r[size_t(i)].Left = checkedAdd(r[size_t(i) + 1].Left, rings[i].Left);
        r[size_t(i)].Top = checkedAdd(r[size_t(i) + 1].Top, rings[i].Top);
    }
    // Sizes are scaled, not edges, and the outer size is the sum of the scaled parts. At Zoom 200
    // with equal XMul and XDiv, a client 100 wide with 10 of margin on each side becomes 200 plus
    // 20 and 20, 240 in all.
    r[0].Right = checkedAdd(r[0].Left, ScaleValue(Source.GetLevelWidth(0), Zoom, XMul, XDiv));
    r[0].Bottom = checkedAdd(r[0].Top, ScaleValue(Source.GetLevelHeight(0), Zoom, YMul, YDiv));
    for (int i = 0; i < 5; ++i) {
        r[size_t(i) + 1].Right = checkedAdd(r[size_t(i)].Right, rings[i].Right);
        r[size_t(i) + 1].Bottom = checkedAdd(r[size_t(i)].Bottom, rings[i].Bottom);
    }
    m_rects = r;
}

void TPool::LoadFromBuf(TIOBuffer& Buffer)
{
    ++m_version;
    const int v = FormatVersion(Buffer);
    int32_t left = Buffer.ReadInteger(QStringLiteral("Left"));
    int32_t top = Buffer.ReadInteger(QStringLiteral("Top"));
    int32_t width = Buffer.ReadInteger(QStringLiteral("ClientWidth"));
    int32_t height = Buffer.ReadInteger(QStringLiteral("ClientHeight"));
    TWidths offsets = Buffer.ReadWidths(QStringLiteral("Offsets"));
    TWidths margins = Buffer.ReadWidths(QStringLiteral("Margins"));
    TWidths outer = Buffer.ReadWidths(QStringLiteral("OuterLineWidths"));
    TWidths inner = Buffer.ReadWidths(QStringLiteral("InnerLineWidths"));
    TWidths client = Buffer.ReadWidths(QStringLiteral("ClientLineWidths"));
    // Formats before fv112 have no such field; reading it there would consume what follows.
    bool visible = v >= fv112 ? Buffer.ReadBoolean(QStringLiteral("Visible")) : true;
    assignStored(left, top, width, height, {offsets, margins, outer, inner, client}, visible);
}

void TPool::CopyStoredFrom(const TPool& Source)
{
    ++m_version;
    // Takes the same values SaveToBuf writes. The origin of rectangle 5 is not among them, so this
    // pool keeps its own, as it does on loading.
    assignStored(Source.m_left, Source.m_top, Source.GetLevelWidth(0), Source.GetLevelHeight(0),
                 {Source.GetRingWidths(rgOffsets), Source.GetRingWidths(rgMargins),
                  Source.GetRingWidths(rgOuterLines), Source.GetRingWidths(rgInnerLines),
                  Source.GetRingWidths(rgClientLines)},
                 Source.m_visible);
}

void TPool::assignStored(int32_t Left, int32_t Top, int32_t Width, int32_t Height, const std::array<TWidths, 5>& Rings,
                         bool Visible)
{
    SetAbsLeft(Left);
    SetAbsTop(Top);
    SetLevelWidth(0, Width);
    SetLevelHeight(0, Height);
    // Rings come in stored order, not by ring number: Rings[0] is ring 3. These calls leave the
    // client size set above unchanged.
    SetRingWidths(rgOffsets, Rings[0]);
    SetRingWidths(rgMargins, Rings[1]);
    SetRingWidths(rgOuterLines, Rings[2]);
    SetRingWidths(rgInnerLines, Rings[3]);
    SetRingWidths(rgClientLines, Rings[4]);
    m_visible = Visible;
}

void TPool::SaveToBuf(TIOBuffer& Buffer) const
{
    // The order of fields must match LoadFromBuf, which reads them one after another.
    Buffer.WriteInteger(QStringLiteral("Left"), m_left);
    Buffer.WriteInteger(QStringLiteral("Top"), m_top);
    Buffer.WriteInteger(QStringLiteral("ClientWidth"), GetLevelWidth(0));
    Buffer.WriteInteger(QStringLiteral("ClientHeight"), GetLevelHeight(0));
    Buffer.WriteWidths(QStringLiteral("Offsets"), GetRingWidths(rgOffsets));
    Buffer.WriteWidths(QStringLiteral("Margins"), GetRingWidths(rgMargins));
    Buffer.WriteWidths(QStringLiteral("OuterLineWidths"), GetRingWidths(rgOuterLines));
    Buffer.WriteWidths(QStringLiteral("InnerLineWidths"), GetRingWidths(rgInnerLines));
    Buffer.WriteWidths(QStringLiteral("ClientLineWidths"), GetRingWidths(rgClientLines));
    Buffer.WriteBoolean(QStringLiteral("Visible"), m_visible);
}

}
