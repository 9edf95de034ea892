/*
 * Converts between double and the 10-byte extended real with integer shifts and ldexp/frexp, so no
 * long double is needed. Finite doubles and infinities survive writing and reading back unchanged;
 * a NaN stays a NaN but loses its payload.
 */
#include "Extended80.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace btf {

double extendedToDouble(const uint8_t b[10])
{
    uint64_t mant = 0;
    for (int i = 7; i >= 0; --i)
        mant = (mant << 8) | b[i];
    const int expField = (b[8] | (b[9] << 8)) & 0x7FFF;
    const bool neg = (b[9] & 0x80) != 0;
    double v;
    if (expField == 0x7FFF) {
        // The shift drops the explicit integer bit, so only a zero fraction counts as infinity.
        v = (mant << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    } else if (mant == 0) {
        v = 0.0;
    } else {
        // Denormals have exponent field 0 and mean 2^-16382.
        const int e = (expField == 0 ? 1 : expField) - 16383 - 63;
        // The mantissa is an integer with 63 fraction bits: 1.0 is 2^63 with exponent field 16383,
        // giving e = -63.
        v = std::ldexp(double(mant), e);
    }
    return neg ? -v : v;
}

void doubleToExtended(double v, uint8_t b[10])
{
    std::memset(b, 0, 10);
    // signbit also catches -0.0, which v < 0 would miss.
    const bool neg = std::signbit(v);
    uint64_t mant = 0;
    int expField = 0;
    if (std::isnan(v)) {
        expField = 0x7FFF;
        mant = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
        expField = 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (v != 0.0) {
        int e = 0;
        const double m = std::frexp(std::fabs(v), &e); // m in [0.5, 1)
        // Every double fits exactly in the 64-bit mantissa.
        mant = uint64_t(std::ldexp(m, 64));
        // frexp halves the usual 1.x form, hence e - 1: 1.0 gives m = 0.5, e = 1, field 16383.
        expField = e - 1 + 16383;
    }
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(mant >> (8 * i));
    b[8] = uint8_t(expField);
    b[9] = uint8_t((expField >> 8) | (neg ? 0x80 : 0));
}

}
