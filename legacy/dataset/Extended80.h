#pragma once
// The 10-byte extended real of the old files: 64-bit mantissa with an explicit integer bit,
// 15-bit exponent biased by 16383, sign in the top bit of the last byte (little-endian).
#include <cstdint>

namespace btf {

double extendedToDouble(const uint8_t bytes[10]);
// Rounds to nearest; infinities and NaN keep their classes.
void doubleToExtended(double v, uint8_t bytes[10]);

}
