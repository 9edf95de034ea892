#pragma once
// The geometry of one node in one unit system: six nested rectangles (0 the client area,
// 5 the outer bound) with five rings between them, placed relative to an anchor pool.
#include "IOBuffer.h"
#include "V5Types.h"

#include <array>
#include <cstdint>

namespace v5 {

// Rings between consecutive rectangles.
enum PoolRing : int { rgClientLines = 0, rgMargins = 1, rgInnerLines = 2, rgOffsets = 3, rgOuterLines = 4 };

class TPool {
public:
    TPool() = default;
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;

    TPool* Anchor() const { return m_anchor; }
    void SetAnchor(TPool* Anchor)
    {
        m_anchor = Anchor;
        ++m_version;
    }
    // Counts the changes of the pool, so that a layout can tell a pool it left from one
    // changed since.
    uint32_t Version() const { return m_version; }

    int32_t Left() const { return m_left; }
    int32_t Top() const { return m_top; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool Value)
    {
        if (m_visible != Value) {
            m_visible = Value;
            ++m_version;
        }
    }

    int32_t GetAbsLeft() const;
    int32_t GetAbsTop() const;
    void SetAbsLeft(int32_t Value);
    void SetAbsTop(int32_t Value);
    // Both relative to the anchor.
    void SetPos(int32_t Left, int32_t Top);

    // Rectangle Level (0 to 5) in the pool's own coordinates.
    const TRect& Rect(int Level) const;
    int32_t GetLevelWidth(int Level) const;
    int32_t GetLevelHeight(int Level) const;
    // Moves the Right (Bottom) side of all six rectangles: every ring keeps its widths.
    void SetLevelWidth(int Level, int32_t Width);
    void SetLevelHeight(int Level, int32_t Height);
    TWidths GetRingWidths(int Ring) const;
    // Changes one ring; the client size and the other rings stay, rectangle 5 keeps its origin.
    void SetRingWidths(int Ring, const TWidths& Widths);
    TRect GetAbsRect(int Level) const;
    void ClearRects();
    TSize32 OuterSize() const;
    // Visible and the absolute outer rectangle meets Rect with a non-empty intersection.
    bool IntersectsOuter(const TRect& Rect) const;
    bool IntersectsClient(const TRect& Rect) const;
    bool PointInLevel(int Level, int32_t X, int32_t Y) const;
    bool PointInOuter(int32_t X, int32_t Y) const { return PointInLevel(5, X, Y); }

    // A scaled copy of Source: horizontal values by Zoom × XMul / (XDiv × 100), vertical ones
    // by Zoom × YMul / (YDiv × 100); a line ring width above 0 never scales to 0.
    void ScaleFrom(const TPool& Source, int32_t Zoom, int32_t YDiv, int32_t YMul, int32_t XDiv, int32_t XMul);

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;
    // What the writer stores of Source, taken as the reader would take it.
    void CopyStoredFrom(const TPool& Source);

private:
    friend class TPageCodec;
    // Offsets, margins, outer, inner and client line rings, in this order.
    void assignStored(int32_t Left, int32_t Top, int32_t Width, int32_t Height, const std::array<TWidths, 5>& Rings,
                      bool Visible);
    static void checkLevel(int Level);
    static void checkRing(int Ring);
    bool intersects(const TRect& a, const TRect& b) const;

    TPool* m_anchor = nullptr;
    int32_t m_left = 0;
    int32_t m_top = 0;
    std::array<TRect, 6> m_rects{};
    bool m_visible = true;
    uint32_t m_version = 0;
};

}
