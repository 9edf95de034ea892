#pragma once
// Fixed values of the engine that every deliverable linking it must share: files written with
// other values cannot be read by the other side.
#include <QString>
#include <cstdint>

namespace v5 {

// The product-line text stored first in every HEADER section; a file with another text is
// refused. It is compared exactly (letter case counts).
inline const QString ProgramName = QStringLiteral("V5-Formularze");

// Key of the section coder in a new buffer and default of the header's eight key fields.
// Sixteen characters, taken as Windows-1250 bytes.
inline const QString DefaultKeyText = QStringLiteral("TarvioV5Formular");

// Key used by the coder when it is given an empty key.
inline const QString FallbackKeyText = QStringLiteral("V");

// The coder mixes each byte with the byte Distance places further on, shifted left by Shift
// bits. Distance must not be 0: a byte mixed with itself could not be restored.
inline constexpr uint8_t CoderDistance = 3;
inline constexpr uint8_t CoderShift = 3;

// The format version every writer produces.
inline constexpr int32_t WriteVerMajor = 1;
inline constexpr int32_t WriteVerMinor = 13;

// Colour value meaning "no colour".
inline constexpr int32_t NoColor = 536870911;

static_assert(CoderDistance > 0, "a coder distance of 0 cannot be decoded");
static_assert(CoderShift < 8, "the shift is a bit count below 8");

}
