#pragma once
// The nine row-highlight colours of the estimate window and dialogs, kept in the user branch
// under "Colors" as values named 0 to 8.
#include <QString>
#include <cstdint>

// A colour as the system stores it: $00BBGGRR, or a system colour.
using TColor = uint32_t;

// A system colour: this flag in the top byte and the system colour's index in the low byte.
// The colour panel resolves it against the desktop palette.
constexpr TColor clSystemColor = 0xFF000000u;
constexpr TColor clBtnFace = clSystemColor | 15u;
constexpr bool IsSystemColor(TColor c) { return (c & 0xFF000000u) == clSystemColor; }

constexpr TColor clYellow = 0x00FFFFu;
constexpr TColor clAqua = 0xFFFF00u;
constexpr TColor clLime = 0x00FF00u;
constexpr TColor clMoneyGreen = 0xC0DCC0u;
constexpr TColor clRed = 0x0000FFu;
constexpr TColor clSkyBlue = 0xF0CAA6u;

class TQ7CColors {
public:
    static constexpr int Count = 9;

    TQ7CColors();
    void SetDefaults();
    // An index outside 0..8 raises q7::ERangeError.
    TColor GetColor(int index) const;
    void SetColor(int index, TColor color);
    // Writes all nine to the user branch; raises when the hive cannot be written.
    void Save() const;
    // Takes every value of the Colors key named by a number 0..8 that holds an integer;
    // colours without such a value keep what they have.
    void Load();

    // The label the colour panel shows for a colour.
    static QString Role(int index);
    static TColor Default(int index);

private:
    TColor m_colors[Count];
};
