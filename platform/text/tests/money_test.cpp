/*
 * Checks two number formats: Currency, a 64-bit count of ten-thousandths, and the 6-byte real, a
 * floating-point form with a 40-bit mantissa. The Currency tests cover conversion from double,
 * arithmetic, rounding and the errors thrown at the ends of the range. The Real48 tests compare
 * bytes with doubles in both directions and then hold roundToReal48, which works without the
 * bytes, to the result of encoding and decoding. In both formats halves round away from zero.
 * Random inputs come from fixed seeds, so a failure can be repeated.
 */
#include "q7/currency.h"
#include "q7/exception.h"
#include "q7/numtext.h"
#include "q7/real48.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace q7;

namespace {

// Builds an amount from ten-thousandths: raw(15000) is 1.5. Going past fromDouble keeps its
// rounding out of the arithmetic tests.
Currency raw(int64_t r) { return Currency::fromRaw(r); }
// The largest amount is 922337203685477.5807. The smallest lies one ten-thousandth further from
// zero, so it has no positive counterpart.
const Currency kMax = raw(std::numeric_limits<int64_t>::max());
const Currency kMin = raw(std::numeric_limits<int64_t>::min());

} // namespace

// ---- Currency ----

TEST(Currency, FromDoubleTakesTheDecimalValue)
{
    // The double is taken as its shortest decimal text and that is rounded to four places, halves
    // away from zero: 2.00005 is 20000.5 ten-thousandths and becomes 20001. Multiplying the binary
    // value by 10000 and rounding could land on the other side of the half.
    const struct { double v; int64_t raw; } cases[] = {
        {1.5, 15000},
        {0.1, 1000},
        {2.00005, 20001},       // the binary value lies just below the half
        {-2.00005, -20001},
        {0.00005, 1},
        {0.00004999, 0},
        {-0.00005, -1},
        {1.23455, 12346},
        {99999.99995, 1000000000},   // the rounding carries into a new digit
        {0.00009, 1},               // nothing but the rounding digit
        {-0.99995, -10000},
        {123456789012.3456, 1234567890123456},
        {922337203685477.0, 9223372036854770000},
        {0.0, 0},
        {-0.0, 0},
        {1e-300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Currency::fromDouble(c.v).raw(), c.raw);
    }
    // 1e15 would need 1e19 ten-thousandths, more than the 9.22e18 a signed 64-bit integer holds.
    for (double bad : {1e15, -1e15, 1e300, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Currency::fromDouble(bad), EMathError);
    }
}

// Any double converts as its shortest digits written out and read as an amount, near a half
// of the fourth decimal as well as far from one.
TEST(Currency, FromDoubleIsItsShortestText)
{
    uint64_t seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits give a fraction from 0 up to 1, and the top four bits a power of ten
        // from -4 to 11, so the amounts stay below 1e11 and within the range.
        double v = double(int64_t(seed >> 11)) / double(1ULL << 53) * std::pow(10.0, int(seed >> 60) - 4);
        // Counted in ten-thousandths, the value is a whole number plus 0.5 plus an offset of at
        // most 1.28e-10, divided by 1e4 to make an amount.
        if (i % 3 == 0)   // within a whisker of a half in the fourth decimal
            v = (double(seed >> 36) + 0.5 + (double((seed >> 12) & 0xFF) - 128) * 1e-12) / 1e4;
        // Odd rounds are negated. Taken with the choice by threes above, both signs occur among
        // the near halves and among the other values.
        if (i % 2)
            v = -v;
        char text[32];
        // to_chars writes no terminating zero, so the length comes from the returned end. It may
        // choose exponent form where that is shorter, and strToCurr has to read that too.
        const char* end = std::to_chars(text, text + sizeof text, v).ptr;
        const QString shortest = QString::fromLatin1(text, end - text);
        ASSERT_EQ(Currency::fromDouble(v).raw(), strToCurr(shortest).raw()) << shortest.toStdString();
    }
}

TEST(Currency, SumsAreExact)
{
    Currency sum;
    // Ten additions of 0.1 in double arithmetic end just below 1; as 1000 ten-thousandths each
    // they make exactly 10000.
    for (int i = 0; i < 10; ++i)
        sum += Currency::fromDouble(0.1);
    EXPECT_EQ(sum, Currency::fromInt(1));
    EXPECT_EQ((raw(1000) + raw(2000)).raw(), 3000);
    EXPECT_EQ((raw(1000) - raw(2500)).raw(), -1500);
    EXPECT_EQ((-raw(1234)).raw(), -1234);
    Currency c = raw(5);
    c -= raw(7);
    EXPECT_EQ(c.raw(), -2);
    // Adding a negative amount to the largest one is no overflow: the result decides, not the size
    // of an operand.
    EXPECT_EQ((kMax + raw(-1)).raw(), kMax.raw() - 1);
}

TEST(Currency, ProductsAndQuotientsRoundHalvesAwayFromZero)
{
    // On raw values the product is a * b / 10000 and the quotient a * 10000 / b, rounded once at
    // the end. For 1 and 5000 the product is 0.5, rounded to 1, and the quotient exactly 2.
    const struct { int64_t a, b, product, quotient; } cases[] = {
        // a, b (raw), a*b, a/b
        {15000, 25000, 37500, 6000},              // 1.5*2.5 = 3.75; 1.5/2.5 = 0.6
        {1, 5000, 1, 2},                          // 0.00005 -> 0.0001; 0.0002
        {-1, 5000, -1, -2},
        {12345, 12345, 15240, 10000},             // 1.52399025 -> 1.5240
        {10000, 30000, 30000, 3333},              // 1/3 = 0.3333
        {20000, 30000, 60000, 6667},              // 2/3 = 0.6667
        {-20000, 30000, -60000, -6667},
        {20000, -30000, -60000, -6667},
        {1, 20000, 2, 1},                         // 0.0001/2 = 0.00005 -> 0.0001
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ((raw(c.a) * raw(c.b)).raw(), c.product);
        EXPECT_EQ((raw(c.a) / raw(c.b)).raw(), c.quotient);
    }
}

TEST(Currency, TimesDoubleUsesTheFactorsDecimalValue)
{
    // The factor counts as the decimal it prints as: 100 * 0.015 is 1.5 raw units and gives 2. In
    // the row 5 * 0.5 = 2.5 the result 3 tells rounding away from zero from rounding to even,
    // which would give 2.
    const struct { int64_t a; double f; int64_t expected; } cases[] = {
        {100, 0.015, 2},                          // 0.01 * 0.015 = 0.00015 -> 0.0002
        {1000000, 1.1, 1100000},                  // 100 * 1.1 = 110
        {30000, 0.1, 3000},
        {12345, -2.0, -24690},
        {5, 0.5, 3},                              // 0.00025 -> 0.0003
        {-5, 0.5, -3},
        {10000, 1e-20, 0},
        {10000, 0.0, 0},
        {10000, 1e10, 10000000000 * int64_t(10000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " * " << c.f);
        EXPECT_EQ((raw(c.a) * c.f).raw(), c.expected);
    }
}

TEST(Currency, OverflowAndInvalidOperationsThrow)
{
    EXPECT_THROW(kMax + raw(1), EMathError);
    EXPECT_THROW(kMin - raw(1), EMathError);
    EXPECT_THROW(-kMin, EMathError);
    EXPECT_THROW(kMax * Currency::fromInt(2), EMathError);
    // Dividing by raw(1), which is 0.0001, multiplies the amount by 10000.
    EXPECT_THROW(kMax / raw(1), EMathError);
    EXPECT_THROW(raw(1) / Currency(), EMathError);
    EXPECT_THROW(kMax * 1.5, EMathError);
    EXPECT_THROW(raw(1) * 1e300, EMathError);
    EXPECT_THROW(raw(1) * std::nan(""), EMathError);
    // The message says what went wrong, in the words the program tells it in: a printout's
    // total or an export's sum passes it on as it is (it was the old money type's English).
    const QString beyond = QString::fromUtf8("Wartość przekracza największą kwotę");
    // Each row holds an operation that must fail and the exact message. Infinity counts as beyond
    // the range, while a value that is no number has a message of its own.
    const struct {
        const char* what;
        std::function<void()> run;
        QString message;
    } failures[] = {
        {"a sum", [] { (void)(kMax + raw(1)); }, beyond},
        {"a difference", [] { (void)(kMin - raw(1)); }, beyond},
        {"a negation", [] { (void)(-kMin); }, beyond},
        {"a product", [] { (void)(kMax * Currency::fromInt(2)); }, beyond},
        {"a quotient", [] { (void)(kMax / raw(1)); }, beyond},
        {"a product by a double", [] { (void)(raw(1) * 1e300); }, beyond},
        {"a product by infinity", [] { (void)(raw(1) * std::numeric_limits<double>::infinity()); }, beyond},
        {"a double past the range", [] { (void)Currency::fromDouble(1e20); }, beyond},
        {"infinity", [] { (void)Currency::fromDouble(-std::numeric_limits<double>::infinity()); }, beyond},
        {"no number", [] { (void)Currency::fromDouble(std::nan("")); }, QString::fromUtf8("Wartość nie jest liczbą")},
        {"a product by no number", [] { (void)(raw(1) * std::nan("")); }, QString::fromUtf8("Wartość nie jest liczbą")},
        {"a division by zero", [] { (void)(raw(1) / Currency()); }, QString::fromUtf8("Dzielenie przez zero")},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        try {
            f.run();
            // Reached when nothing was thrown; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no failure";
        } catch (const EMathError& e) {
            EXPECT_EQ(e.message().toStdString(), f.message.toStdString());
        }
    }
    // Near the edge without overflow.
    EXPECT_EQ((kMax * 1.0).raw(), kMax.raw());
    // The smallest amount times 10000 no longer fits 64 bits, though the quotient does, so the
    // division needs a wider value in between.
    EXPECT_EQ((kMin / Currency::fromInt(1)).raw(), kMin.raw());
}

TEST(Currency, PartsAndOrder)
{
    const Currency c = Currency::fromDouble(-1.5);
    // Both parts are cut towards zero and carry the sign, so trunc * 10000 + fracRaw gives the raw
    // value back: -10000 - 5000 = -15000.
    EXPECT_EQ(c.trunc(), -1);
    EXPECT_EQ(c.fracRaw(), -5000);
    EXPECT_DOUBLE_EQ(c.toDouble(), -1.5);
    EXPECT_EQ(Currency::fromDouble(12.3456).trunc(), 12);
    EXPECT_EQ(Currency::fromDouble(12.3456).fracRaw(), 3456);
    EXPECT_LT(raw(-1), Currency());
    EXPECT_GT(raw(1), Currency());
    EXPECT_EQ(Currency::fromInt(3).raw(), 30000);
}

// ---- 6-byte real ----

namespace {

using Bytes6 = std::array<uint8_t, 6>;

// The buffer is filled with a pattern beforehand, so a byte that doubleToReal48 failed to write
// shows up in the comparison. A value out of range is reported here as a failure.
Bytes6 encode(double v)
{
    Bytes6 b{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(doubleToReal48(v, b.data())) << v;
    return b;
}

} // namespace

TEST(Real48, KnownPatterns)
{
    // The first byte is the exponent plus 129, the top bit of the last byte the sign, and the rest
    // the mantissa without its leading 1. So -2.5 = -1.25 * 2^1 has exponent byte 0x82 and last
    // byte 0x80 + 0x20. The two ldexp rows are the largest value and the smallest above zero.
    const struct { double v; Bytes6 b; bool exact; } cases[] = {
        {1.0, {0x81, 0, 0, 0, 0, 0}, true},
        {0.5, {0x80, 0, 0, 0, 0, 0}, true},
        {-2.5, {0x82, 0, 0, 0, 0, 0xA0}, true},
        {100.0, {0x87, 0, 0, 0, 0, 0x48}, true},
        {-1.0, {0x81, 0, 0, 0, 0, 0x80}, true},
        {0.0, {0, 0, 0, 0, 0, 0}, true},
        {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, true},
        {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}, true},
        {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}, false},
        {-123.456, {0x87, 0xFE, 0xD4, 0x78, 0xE9, 0xF6}, false},
        {1e10, {0xA2, 0x00, 0x00, 0xF9, 0x02, 0x15}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(encode(c.v), c.b);
        const double back = real48ToDouble(c.b.data());
        // Values that fit 40 bits must come back equal; the others may be off by half a unit, at
        // most about 9.1e-13 of the value.
        if (c.exact)
            EXPECT_EQ(back, c.v);
        else
            EXPECT_NEAR(back, c.v, std::fabs(c.v) * 1e-12);
    }
}

TEST(Real48, MantissaRoundsHalvesAwayFromZero)
{
    // The value of the last mantissa bit for numbers from 1 up to 2. Half of it is the tie, which
    // rounding to even would send down to 1.0.
    const double step = std::ldexp(1.0, -39);
    EXPECT_EQ(encode(1.0 + step / 2), (Bytes6{0x81, 1, 0, 0, 0, 0}));           // half: up
    EXPECT_EQ(encode(-(1.0 + step / 2)), (Bytes6{0x81, 1, 0, 0, 0, 0x80}));
    EXPECT_EQ(encode(1.0 + step / 4), (Bytes6{0x81, 0, 0, 0, 0, 0}));           // below half: down
    EXPECT_EQ(encode(2.0 - step / 4), (Bytes6{0x82, 0, 0, 0, 0, 0}));           // carry into the exponent
}

TEST(Real48, DecodeIgnoresMantissaOfZeroExponent)
{
    const uint8_t b[6] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(real48ToDouble(b), 0.0);
}

TEST(Real48, RangeLimits)
{
    for (double bad : {1.71e38, -1e39, HUGE_VAL, std::nan("")}) {
        SCOPED_TRACE(bad);
        Bytes6 b{1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(doubleToReal48(bad, b.data()));
        EXPECT_EQ(b, (Bytes6{1, 2, 3, 4, 5, 6}));     // untouched
        // NaN is unequal even to itself, so it gets its own check below; this guard leaves
        // infinity out as well.
        if (std::isfinite(bad)) {
            EXPECT_EQ(roundToReal48(bad), bad);
        }
    }
    EXPECT_TRUE(std::isnan(roundToReal48(std::nan(""))));
    EXPECT_EQ(encode(1.7e38)[0], 0xFF);
    // 1e-40 lies below the smallest value, 2^-128 or about 2.9e-39, and becomes zero instead of
    // failing, unlike a value that is too large.
    EXPECT_EQ(encode(1e-40), (Bytes6{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(roundToReal48(-1e-40), 0.0);
}

TEST(Real48, RoundTripKeepsFortyBits)
{
    const double values[] = {1.0 / 3, -2.0 / 3, 12345.6875, 3.14159265358979, -1e-30, 9.87654321e30,
                             0.01, 1234567.89, 2.5e-38};
    for (double v : values) {
        SCOPED_TRACE(v);
        const double r = roundToReal48(v);
        EXPECT_LE(std::fabs(r - v), std::fabs(v) * std::ldexp(1.0, -40));
        EXPECT_EQ(roundToReal48(r), r);                         // idempotent
        // A value already rounded must survive the bytes unchanged, or saving it again would shift
        // it.
        EXPECT_EQ(real48ToDouble(encode(r).data()), r);
    }
    EXPECT_EQ(roundToReal48(12345.6875), 12345.6875);            // exact values stay
}

// The rounding on the double's bits must give what encoding and decoding give, to the bit.
TEST(Real48, RoundingAgreesWithEncodeAndDecode)
{
    // Out of range it returns the value itself, as roundToReal48 does, so the two can be compared
    // for any input.
    auto viaBytes = [](double v) {
        uint8_t b[6];
        return doubleToReal48(v, b) ? real48ToDouble(b) : v;
    };
    // Comparing bits tells -0.0 from 0.0, which == does not. memcpy is the defined way to read
    // them.
    auto bitsOf = [](double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        return u;
    };
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, -1e-310, 1.7e38, 1.7014118346046e38,
                                   -1.7014118346046923e38, 2.9387358770557188e-39, 2.93873587705571e-39,
                                   1.4693679385278594e-39, 5.877471754111438e-39, 1e300, DBL_MAX, DBL_MIN};
    // Halves and neighbours at the 40th bit, with and without a carry into the exponent.
    for (double base : {1.0, 1.5, 123.0, 0.1, 1e20, 1e-20}) {
        const double unit = std::ldexp(base, -40);
        for (double k : {0.5, 0.49999, 0.50001, 1.5, 2.5})
            values.push_back(base + unit * k), values.push_back(-(base + unit * k));
    }
    // All mantissa bits of this value are set, so rounding carries through to 2.0 and raises the
    // exponent.
    values.push_back(std::nextafter(2.0, 0.0));
    values.push_back(-std::nextafter(1.0, 0.0));
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        double v = 0;
        uint64_t bits = state;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v))
            values.push_back(v);
        // Random bit patterns mostly have exponents outside the 6-byte range. These values, at
        // most about 1.8e9 with four decimals, lie inside it and exercise the rounding itself.
        values.push_back(double(int64_t(state >> 20)) / 10000.0);
    }
    for (double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(bitsOf(roundToReal48(v)), bitsOf(viaBytes(v)));
    }
}
