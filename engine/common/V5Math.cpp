/*
 * Raises an error through throwIntOverflow where 32-bit arithmetic would wrap; ScaleValue prepares
 * its factors with checkedMul and leaves the rounding to MulDiv.
 */
#include "V5Math.h"

#include "V5Errors.h"

namespace v5 {

int32_t checkedAdd(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_add_overflow(a, b, &r))
        throwIntOverflow();
    return r;
}

int32_t checkedSub(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r))
        throwIntOverflow();
    return r;
}

int32_t checkedMul(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throwIntOverflow();
    return r;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        throwIntOverflow();
    int64_t p = int64_t(a) * int64_t(b);
    int64_t q = p / c;
    int64_t r = p % c;
    int64_t ar = r < 0 ? -r : r;
    int64_t ac = c < 0 ? -int64_t(c) : int64_t(c);
    // Division truncates, so a remainder of half or more steps q outward: -7 × 1 / 2 gives -3,
    // then -4. The signs of p and c decide, as q may be 0.
    if (2 * ar >= ac)
        q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q < INT32_MIN || q > INT32_MAX)
        throwIntOverflow();
    return int32_t(q);
}

int32_t ScaleValue(int32_t v, int32_t Zoom, int32_t Mul, int32_t Div)
{
    // Both products are checked before the zero shortcut, so an overflowing scale raises even for
    // v = 0.
    const int32_t b = checkedMul(Zoom, Mul);
    const int32_t c = checkedMul(Div, 100);
    // Most ring widths are 0: no division for them (layout scales every node's rings).
    if (v == 0 && c != 0)
        return 0;
    return MulDiv(v, b, c);
}

}
