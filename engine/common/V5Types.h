#pragma once
// Small value records shared by the engine's file records and geometry.
#include <QString>
#include <array>
#include <cstdint>

namespace v5 {

// Four side widths of a ring: left, top, right, bottom.
struct TWidths {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TWidths&) const = default;
};

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

struct TSize32 {
    int32_t Width = 0, Height = 0;
    bool operator==(const TSize32&) const = default;
};

// Six colour values (0x00BBGGRR or the system's colour codes).
using TColors = std::array<int32_t, 6>;

// Font style bits.
enum FontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as a template stores it.
struct TFontSpec {
    QString Name;
    int16_t Size = 8;        // points
    int32_t Color = 0;
    uint8_t Style = 0;       // FontStyle bits
    uint8_t Charset = 238;   // Central European
    bool operator==(const TFontSpec&) const = default;
};

}
