#pragma once
// A number as decimal digits: the common ground of the float and money texts.
// value = (negative ? -1 : 1) * 0.DIGITS * 10^point; digits has no leading or trailing zeros,
// and an empty digits means zero.
#include "q7/currency.h"

#include <cstdint>
#include <string>

namespace q7::detail {

struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;

    bool isZero() const { return digits.empty(); }
};

// The digits of a finite, non-zero v when it is a whole number below 10^15 after scaling by
// 10^k for some k up to 8 (the first way of decimalOf15): their count (no leading or trailing
// zeros) and point as in Decimal; 0 for any other value.
constexpr int ScaledDigitsSize = 24;
int scaledDigits(double v, char (&digits)[ScaledDigitsSize], int& point);
// The double as its 15 significant digits (the decimal text the old system worked from).
Decimal decimalOf15(double v);
// The same for a value whose digits scaledDigits did not find (it does not look again).
Decimal decimalOf15Unscaled(double v);
// The shortest decimal that reads back as the same double.
Decimal decimalOfShortest(double v);
// The exact value of a money amount.
Decimal decimalOf(Currency c);

// Drops leading and trailing zeros (adjusting point); an all-zero text becomes zero.
void normalize(Decimal& d);
// Rounds halves away from zero, to at most `significant` digits and at most `decimals`
// digits after the point; either limit may be large to switch it off.
void roundDecimal(Decimal& d, int significant, int decimals);
// Raw fixed-point value (times 10^4) of a decimal rounded to 4 decimals; false on overflow.
bool toCurrencyRaw(Decimal d, int64_t& raw);

}
