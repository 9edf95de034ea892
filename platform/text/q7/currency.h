#pragma once
// Money: a fixed-point value with four decimals held in a signed 64-bit integer.
#include <QString>
#include <cstdint>
#include <compare>

namespace q7 {

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(int64_t raw) { Currency c; c.m_raw = raw; return c; }
    // Nearest fixed-point step, halves away from zero; throws EMathError when out of range.
    static Currency fromDouble(double v);
    static constexpr Currency fromInt(int64_t units) { return fromRaw(units * Scale); }

    constexpr int64_t raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / double(Scale); }
    // Whole units, the fraction dropped (toward zero).
    constexpr int64_t trunc() const { return m_raw / Scale; }
    // Fraction in ten-thousandths, with the sign of the value.
    constexpr int64_t fracRaw() const { return m_raw % Scale; }

    // Arithmetic as the old system's money type did it: sums exact (overflow throws
    // EMathError), products and quotients rounded to the nearest step, halves away from zero.
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    Currency operator-() const;
    Currency operator*(Currency o) const;
    Currency operator/(Currency o) const;   // EMathError on division by zero
    Currency operator*(double f) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }

    constexpr auto operator<=>(const Currency&) const = default;

private:
    int64_t m_raw = 0;
};

}
