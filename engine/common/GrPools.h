#pragma once
// The attribute set of a node: its geometry in the three unit systems, its alignment codes,
// six colours, and its labels and pictures.
#include "GrPool.h"
#include "IOBuffer.h"
#include "V5Picture.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace v5 {

// A fixed text printed on a node.
class TPoolLabel {
public:
    QStringList Text;            // the lines
    int32_t Flags = 0;           // bit fields, see the accessors
    int32_t Angle = 0;           // tenths of a degree, counter-clockwise
    TRect BoundsRect;            // tenths of a millimetre, from the anchor's top-left corner
    TFontSpec Font;
    int32_t BgColor = NoColor;

    // Splits a text at CR LF, CR or LF into lines.
    void SetText(const QString& Value);
    // The lines joined by CR LF without trailing blanks and line breaks.
    QString Caption() const;

    int VertAlignment() const { return Flags & 3; }           // 0 top, 1 centred, 2 bottom, 3 top
    int HorzAlignment() const { return (Flags >> 2) & 3; }    // 0 left, 1 centred, 2 right, 3 justified
    int AnchorLevel() const;                                  // rectangle 3, 0 or 5
    bool FillsAnchor() const { return (Flags & 0x100) != 0; }
    int Placement() const { return (Flags >> 9) & 7; }        // 1 whole, 2 left, 3 top, 4 right, 5 bottom strip
    int CharSpacing() const { return int8_t((Flags >> 16) & 0xFF); }
    int LineSpacing() const { return int8_t((uint32_t(Flags) >> 24) & 0xFF); }

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

    bool operator==(const TPoolLabel&) const = default;
};

class TPoolLabels {
public:
    int Count() const { return m_items ? int(m_items->size()) : 0; }
    TPoolLabel& Items(int Index);
    const TPoolLabel& Items(int Index) const;
    // A new label in "Arial", 7 points, no style, character set 238, appended.
    TPoolLabel& Add();
    void Clear() { m_items.reset(); }

    // The label count and the labels; reading replaces the present labels.
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

private:
    // Made with the first item: most nodes have none, and a report holds very many nodes.
    std::unique_ptr<std::vector<std::unique_ptr<TPoolLabel>>> m_items;
};

// A picture drawn below everything else of its node.
class TPoolPicture {
public:
    TPicture Picture;
    TRect Rect;                  // tenths of a millimetre; empty by default
    bool Stretch = true;
    bool Transparent = false;    // kept, not used in drawing
    uint8_t Type = pkBitmap;     // 1 bitmap, 2 and 3 metafile, 4 icon
    uint8_t Align = 0;           // 1 rectangle 3, 2 rectangle 0, any other rectangle 5
    int32_t Reserved1 = 0;       // carried as read

    int AnchorLevel() const;

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;
};

class TPoolPictures {
public:
    int Count() const { return m_items ? int(m_items->size()) : 0; }
    TPoolPicture& Items(int Index);
    const TPoolPicture& Items(int Index) const;
    TPoolPicture& Add();
    void Clear() { m_items.reset(); }

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

private:
    friend class TPageCodec;
    // Made with the first item: most nodes have none, and a report holds very many nodes.
    std::unique_ptr<std::vector<std::unique_ptr<TPoolPicture>>> m_items;
};

class TPools {
public:
    TPools();
    TPools(const TPools&) = delete;
    TPools& operator=(const TPools&) = delete;

    uint8_t HorzAlign = 1;
    uint8_t VertAlign = 1;

private:
    bool m_screenHidden = false;   // what a screen pool made later takes as its Visible byte

public:
    TPoolLabels Labels;
    TPoolPictures Pictures;

    // Pool i of this set anchored to pool i of Other; nil changes nothing.
    void SetAnchor(TPools* Other);
    // The screen pool is made on first use: report pages are laid out in the printer pool
    // only, and a report holds hundreds of thousands of nodes.
    TPool& GetPool(int UnitSystem);
    const TPool& GetPool(int UnitSystem) const;
    // The Visible byte of all three pools.
    void SetVisible(bool Value);
    int32_t Color(int Index) const;
    void SetColor(int Index, int32_t Value);
    const TColors& Colors() const { return m_colors; }
    // Per side, the sum of the three line rings of the screen pool.
    TWidths LineWidthSums() const;

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;
    // What the writer stores of Source, taken as the reader would take it; false, changing
    // nothing, when either set has labels or pictures.
    bool CopyStoredFrom(const TPools& Source);

private:
    friend class TPageCodec;
    TPool& screenPool() const;

    TPool m_pools[2];                        // logical, printer
    mutable std::unique_ptr<TPool> m_screen;
    TPools* m_anchor = nullptr;              // whose pools a screen pool made later is anchored to
    TColors m_colors;
};

// Default colours of an attribute set: white areas, black lines.
inline constexpr TColors DefaultColors = {16777215, 0, 16777215, 0, 16777215, 0};

}
