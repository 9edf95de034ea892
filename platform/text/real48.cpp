#include "q7/real48.h"

#include <cmath>
#include <cstring>

namespace q7 {

namespace {

constexpr int kBias = 129;
constexpr int kFractionBits = 39;

}

double real48ToDouble(const uint8_t bytes[6])
{
    const int exp = bytes[0];
    if (exp == 0)
        return 0.0;
    uint64_t fraction = 0;
    for (int i = 5; i >= 1; --i)
        fraction = (fraction << 8) | bytes[i];
    const bool negative = (fraction >> kFractionBits) & 1;
    fraction &= (uint64_t(1) << kFractionBits) - 1;
    const uint64_t mantissa = (uint64_t(1) << kFractionBits) | fraction;   // 1.f * 2^39
    const double v = std::ldexp(double(mantissa), exp - kBias - kFractionBits);
    return negative ? -v : v;
}

bool doubleToReal48(double v, uint8_t bytes[6])
{
    if (!std::isfinite(v))
        return false;
    uint8_t out[6] = {0, 0, 0, 0, 0, 0};
    if (v != 0.0) {
        const bool negative = v < 0;
        int e2 = 0;
        const double m = std::frexp(std::fabs(v), &e2);   // m in [0.5, 1)
        // 40 significant bits (hidden one and 39 of fraction), halves away from zero.
        double scaled = std::ldexp(m, kFractionBits + 1);
        uint64_t mantissa = uint64_t(scaled);
        if (scaled - double(mantissa) >= 0.5)
            ++mantissa;
        int exp = e2 - 1 + kBias;   // value = 1.f * 2^(e2 - 1)
        if (mantissa >> (kFractionBits + 1)) {
            mantissa >>= 1;
            ++exp;
        }
        if (exp > 255)
            return false;
        if (exp >= 1) {
            out[0] = uint8_t(exp);
            uint64_t fraction = mantissa & ((uint64_t(1) << kFractionBits) - 1);
            if (negative)
                fraction |= uint64_t(1) << kFractionBits;
            for (int i = 1; i <= 5; ++i) {
                out[i] = uint8_t(fraction & 0xFF);
                fraction >>= 8;
            }
        }
        // Below the smallest exponent the real holds 0.
    }
    for (int i = 0; i < 6; ++i)
        bytes[i] = out[i];
    return true;
}

double roundToReal48(double v)
{
    // What doubleToReal48 and real48ToDouble give together, on the double's bits: each
    // result of a calculation passes here several times.
    if (!std::isfinite(v))
        return v;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const uint64_t sign = bits & (uint64_t(1) << 63);
    uint64_t magnitude = bits & ~sign;
    if ((magnitude >> 52) == 0)
        return 0.0;   // zero and the double's own subnormals: far below the real's range
    // 40 significant bits of the double's 53, halves away from zero; a carry moves into
    // the exponent as the encoder's does.
    constexpr int dropped = 52 - kFractionBits;
    magnitude += uint64_t(1) << (dropped - 1);
    magnitude &= ~((uint64_t(1) << dropped) - 1);
    const int exp = int(magnitude >> 52) - 1023 + kBias;
    if (exp > 255)
        return v;
    if (exp < 1)
        return 0.0;
    bits = magnitude | sign;
    double rounded = 0;
    std::memcpy(&rounded, &bits, sizeof rounded);
    return rounded;
}

}
