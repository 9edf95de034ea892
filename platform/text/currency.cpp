#include "q7/currency.h"
#include "q7/exception.h"

#include "decimal.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace q7 {

namespace {

using i128 = __int128;

// The failures of the money's arithmetic reach the user as they are (a printout's total, an
// export's sum): in the program's words.
[[noreturn]] void overflow()
{
    throw EMathError(QStringLiteral("Wartość przekracza największą kwotę"));
}

// A double that is no number, or no finite one, as an amount or a factor of one.
[[noreturn]] void notFinite(double v)
{
    if (std::isnan(v))
        throw EMathError(QStringLiteral("Wartość nie jest liczbą"));
    overflow();
}

Currency checked(i128 v)
{
    if (v > INT64_MAX || v < INT64_MIN)
        overflow();
    return Currency::fromRaw(int64_t(v));
}

// num / den rounded to the nearest integer, halves away from zero (den != 0).
i128 divRound(i128 num, i128 den)
{
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0) r = -r;
    i128 d = den < 0 ? -den : den;
    if (2 * r >= d)
        q += ((num < 0) != (den < 0)) ? -1 : 1;
    return q;
}

i128 pow10(int n)
{
    i128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// The shortest decimal digits of a finite, non-zero double (std::to_chars), as
// d.ddd x 10^exp.
struct ShortestDigits {
    char digits[24];
    int count = 0;
    int exp = 0;
    bool negative = false;
};

ShortestDigits shortestDigits(double f)
{
    ShortestDigits d;
    char buf[32];
    const char* const end = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific).ptr;
    const char* p = buf;
    d.negative = *p == '-';
    if (d.negative)
        ++p;
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits[d.count++] = *p;
    if (p < end)
        std::from_chars(p + 1 + (p[1] == '+'), end, d.exp);
    return d;
}

// The double as an integer mantissa and a power of ten, from its shortest decimal text: the
// digits of decimalOfShortest, without a Decimal (a printout multiplies by the hundred
// thousand).
void decimalParts(double f, int64_t& mantissa, int& exp10)
{
    mantissa = 0;
    exp10 = 0;
    if (f == 0 || !std::isfinite(f))
        return;
    const ShortestDigits d = shortestDigits(f);
    int count = d.count;
    // As the Decimal holds them: no trailing zeros.
    while (count > 1 && d.digits[count - 1] == '0')
        --count;
    for (int i = 0; i < count; ++i)
        mantissa = mantissa * 10 + (d.digits[i] - '0');
    exp10 = d.exp + 1 - count;
    if (d.negative)
        mantissa = -mantissa;
}

} // namespace

Currency Currency::fromDouble(double v)
{
    if (!std::isfinite(v))
        notFinite(v);
    if (v == 0)
        return {};
    // Nearly every amount lies well away from a half of its fourth decimal: its shortest
    // digits and the product below (each within 0.0002 of it there) round to the same amount.
    if (std::fabs(v) < 1e8) {
        const double scaled = v * 10000;
        const double nearest = std::nearbyint(scaled);
        if (std::fabs(scaled - nearest) < 0.49)
            return fromRaw(int64_t(nearest));
    }
    // The shortest digits of v rounded to four decimals, half away from zero, as toCurrencyRaw
    // takes them from a Decimal; printouts convert amounts by the million, so here without one.
    const ShortestDigits d = shortestDigits(v);
    const char* const digits = d.digits;
    const int count = d.count, exp = d.exp;
    const bool negative = d.negative;
    const int keep = exp + 1 + 4;   // digits of the raw value
    int64_t raw = 0;
    if (keep > 19) {
        if (!detail::toCurrencyRaw(detail::decimalOfShortest(v), raw))
            overflow();
        return fromRaw(raw);
    }
    if (keep < 0)
        return {};
    uint64_t mag = 0;
    for (int i = 0; i < keep; ++i)
        mag = mag * 10 + uint64_t(i < count ? digits[i] - '0' : 0);
    if (keep < count && digits[keep] >= '5')
        ++mag;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (mag > limit)
        overflow();
    return fromRaw(negative ? int64_t(0 - mag) : int64_t(mag));
}

Currency Currency::operator+(Currency o) const
{
    int64_t r;
    if (__builtin_add_overflow(m_raw, o.m_raw, &r))
        overflow();
    return fromRaw(r);
}

Currency Currency::operator-(Currency o) const
{
    int64_t r;
    if (__builtin_sub_overflow(m_raw, o.m_raw, &r))
        overflow();
    return fromRaw(r);
}

Currency Currency::operator-() const
{
    if (m_raw == INT64_MIN)
        overflow();
    return fromRaw(-m_raw);
}

Currency Currency::operator*(Currency o) const
{
    return checked(divRound(i128(m_raw) * o.m_raw, Scale));
}

Currency Currency::operator/(Currency o) const
{
    if (o.m_raw == 0)
        throw EMathError(QStringLiteral("Dzielenie przez zero"));
    return checked(divRound(i128(m_raw) * Scale, o.m_raw));
}

Currency Currency::operator*(double f) const
{
    if (!std::isfinite(f))
        notFinite(f);
    int64_t mantissa;
    int exp10;
    decimalParts(f, mantissa, exp10);
    // |m_raw| < 2^63 and |mantissa| < 10^17, so the product fits in 128 bits.
    i128 product = i128(m_raw) * mantissa;
    if (product == 0)
        return Currency();
    if (exp10 >= 0) {
        if (exp10 > 19)
            overflow();
        i128 p = pow10(exp10);
        i128 limit = (i128(1) << 126) / p;
        if (product > limit || product < -limit)
            overflow();
        return checked(product * p);
    }
    if (exp10 < -38)
        return Currency();   // far below half a step
    return checked(divRound(product, pow10(-exp10)));
}

}
