#pragma once
// The 6-byte real of the DOS-era data and of the old calculation: 1 sign bit, 39 bits of
// mantissa (hidden leading 1), 8-bit exponent biased by 129 in the first byte; 0 exponent is 0.
#include <cstdint>

namespace q7 {

// Decodes 6 bytes (little-endian, as stored). Never fails: an exponent of 0 reads as 0.
double real48ToDouble(const uint8_t bytes[6]);
// Encodes a double, rounded to the 39-bit mantissa (halves away from zero); false when the
// value is out of range (|v| >= 1.7e38) or not finite, and the bytes are then left as they were.
bool doubleToReal48(double v, uint8_t bytes[6]);
// The value a 6-byte real would hold: v rounded to the real's precision (values too small
// for the real become 0; too large or not finite come back unchanged).
double roundToReal48(double v);

}
