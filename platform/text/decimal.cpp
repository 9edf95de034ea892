#include "decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace q7::detail {

namespace {

// Reads std::to_chars scientific output: [-]d[.ddd]e(+|-)dd
Decimal parseScientific(const char* p, const char* end)
{
    Decimal d;
    if (p < end && *p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits.push_back(*p);
    int exp = 0;
    if (p < end && *p == 'e') {
        ++p;
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-'))
            neg = *p++ == '-';
        for (; p < end; ++p)
            exp = exp * 10 + (*p - '0');
        if (neg)
            exp = -exp;
    }
    d.point = exp + 1;
    normalize(d);
    return d;
}

} // namespace

void normalize(Decimal& d)
{
    size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0')
        ++lead;
    if (lead == d.digits.size()) {
        d.digits.clear();
        d.point = 0;
        return;
    }
    d.digits.erase(0, lead);
    d.point -= int(lead);
    size_t len = d.digits.size();
    while (len > 0 && d.digits[len - 1] == '0')
        --len;
    d.digits.resize(len);
}

int scaledDigits(double v, char (&digits)[ScaledDigitsSize], int& point)
{
    // A value of a few decimals (a norm, a measurement): when v * 10^k comes out as a whole N
    // below 10^15 for some k up to 8, v lies within 2^-53 of N / 10^k, which has at most 15
    // digits, far nearer than half a step of 15 digits: those are v's digits.
    static constexpr double Pow10[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    const double a = std::fabs(v);
    for (int k = 0; k <= 8; ++k) {
        const double scaled = a * Pow10[k];
        if (scaled >= 1e15)
            break;
        // Below 10^15 the conversion to an integer is exact for a whole number.
        if (scaled >= 1 && scaled == double(int64_t(scaled))) {
            const auto r = std::to_chars(digits, digits + ScaledDigitsSize, uint64_t(scaled));
            int len = int(r.ptr - digits);
            point = len - k;
            while (len > 0 && digits[len - 1] == '0')
                --len;
            return len;
        }
    }
    return 0;
}

Decimal decimalOf15(double v)
{
    if (v == 0 || !std::isfinite(v))
        return Decimal{};
    char digits[ScaledDigitsSize];
    int point = 0;
    if (const int len = scaledDigits(v, digits, point)) {
        Decimal d;
        d.negative = v < 0;
        d.digits.assign(digits, size_t(len));
        d.point = point;
        return d;
    }
    return decimalOf15Unscaled(v);
}

Decimal decimalOf15Unscaled(double v)
{
    if (v == 0 || !std::isfinite(v))
        return Decimal{};
    char buf[64];
    // The shortest digits that read back as a normal v, when there are at most 15 of them,
    // are its 15 digits: v lies within half a binary step (2^-53 of v) of them, far nearer
    // than half a step of 15 decimal digits. Only the others need the slower rounding.
    if (std::fabs(v) >= std::numeric_limits<double>::min()) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        int digits = 0;
        for (const char* p = buf; p != r.ptr && *p != 'e'; ++p)
            digits += *p >= '0' && *p <= '9';
        if (digits <= 15)
            return parseScientific(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    return parseScientific(buf, r.ptr);
}

Decimal decimalOfShortest(double v)
{
    if (v == 0 || !std::isfinite(v))
        return Decimal{};
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return parseScientific(buf, r.ptr);
}

Decimal decimalOf(Currency c)
{
    Decimal d;
    const int64_t raw = c.raw();
    d.negative = raw < 0;
    uint64_t mag = d.negative ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, mag);
    d.digits.assign(buf, r.ptr);
    d.point = int(d.digits.size()) - 4;
    normalize(d);
    return d;
}

void roundDecimal(Decimal& d, int significant, int decimals)
{
    if (d.isZero())
        return;
    long long keep = std::min<long long>(significant, (long long)d.point + decimals);
    if (keep >= (long long)d.digits.size())
        return;
    if (keep < 0) {
        d.digits.clear();
        d.point = 0;
        return;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        long long i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++d.digits[size_t(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        }
    }
    normalize(d);
}

bool toCurrencyRaw(Decimal d, int64_t& raw)
{
    roundDecimal(d, 1 << 30, 4);
    if (d.isZero()) {
        raw = 0;
        return true;
    }
    const int places = d.point + 4;     // digits of the raw value
    if (places > 19)
        return false;
    unsigned __int128 mag = 0;
    for (int i = 0; i < places; ++i) {
        const int digit = i < int(d.digits.size()) ? d.digits[size_t(i)] - '0' : 0;
        mag = mag * 10 + unsigned(digit);
    }
    const unsigned __int128 limit = d.negative ? (unsigned __int128)INT64_MAX + 1 : (unsigned __int128)INT64_MAX;
    if (mag > limit)
        return false;
    raw = d.negative ? int64_t(0 - uint64_t(mag)) : int64_t(uint64_t(mag));
    return true;
}

}
