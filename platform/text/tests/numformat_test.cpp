/*
 * Checks how numbers become text: general form, fixed and grouped forms, patterns with
 * placeholders and sections, and printf-like formats. The first tests compare against written-out
 * texts. The FloatDigits tests then check the layers below on many generated doubles: the fifteen
 * digits against the C library, and the functions that write into a caller's buffer against those
 * that return a string. Since the latter serve as the reference there, a wrong text in them shows
 * up in the first tests alone.
 */
#include "textprint.h"

#include "decimal.h"
#include "q7/exception.h"
#include "q7/numtext.h"

#include <numericlocale.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace q7;

namespace {

// polishFormat() groups thousands with this character, which looks like a plain space in source
// text; hence the name, joined in where it is expected.
const QString kNbsp = QString(QChar(0x00A0));

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// ---- general text ----

TEST(FloatToStr, FifteenDigitsFixedOrExponent)
{
    // The value is rounded to fifteen significant digits first, and the form is chosen from the
    // result: fixed from 0.0001 up to below 1E15, exponent outside that. So 0.1 + 0.2 loses its
    // stray last digits, and 999999999999999.9 becomes 1E15.
    const struct { double v; const char* text; } cases[] = {
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1 + 0.2, "0.3"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {999999999999999.9, "1E15"},        // rounds up to sixteen integer digits
        {123456789012345678.0, "1.23456789012346E17"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {0.000001, "1E-6"},
        {0.0000015, "1.5E-6"},
        {-1.5, "-1.5"},
        {-1e-10, "-1E-10"},
        {100, "100"},
        {1e100, "1E100"},
        {0.0, "0"},
        {-0.0, "0"},
        {12.5, "12.5"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {HUGE_VAL, "INF"},
        {-HUGE_VAL, "-INF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(floatToStr(c.v), s(c.text));
    }
    EXPECT_EQ(floatToStr(-1.5, polishFormat()), s("-1,5"));
    EXPECT_EQ(floatToStr(1.5e-6, polishFormat()), s("1,5E-6"));
}

TEST(FloatToStrF, EveryForm)
{
    // Precision limits the significant digits, while digits means decimals or, in exponent forms,
    // the least number of exponent digits. With precision 4 and digits 6, 12.345678 is first
    // rounded to 12.35 and then filled up to 12.350000. A fixed form that would need too many
    // integer digits, as for 1e20, falls back to the general one.
    const struct { double v; FloatFormat f; int precision, digits; const char* text; } cases[] = {
        {1234.5678, FloatFormat::Fixed, 15, 2, "1234.57"},
        {2.675, FloatFormat::Fixed, 15, 2, "2.68"},
        {-0.001, FloatFormat::Fixed, 15, 2, "0.00"},
        {12.345678, FloatFormat::Fixed, 4, 6, "12.350000"},
        {0.5, FloatFormat::Fixed, 15, 0, "1"},
        {1e20, FloatFormat::Fixed, 15, 2, "1E20"},
        {1234.5678, FloatFormat::Number, 15, 2, "1 234.57"},
        {-1234567.5, FloatFormat::Number, 15, 1, "-1 234 567.5"},
        {999.999, FloatFormat::Number, 15, 2, "1 000.00"},
        {1.5, FloatFormat::Exponent, 4, 2, "1.500E+00"},
        {-1234.5, FloatFormat::Exponent, 15, 3, "-1.23450000000000E+003"},
        {0.000123, FloatFormat::Exponent, 3, 0, "1.23E-4"},
        {0.0, FloatFormat::Exponent, 3, 1, "0.00E+0"},
        {1234.5, FloatFormat::General, 3, 0, "1.23E3"},
        {0.000012345, FloatFormat::General, 3, 2, "1.23E-05"},
        {1234.5, FloatFormat::General, 6, 0, "1234.5"},
        {1234.5, FloatFormat::Currency, 15, 2, "1 234.50 zł"},
        {-5, FloatFormat::Currency, 15, 2, "-5.00 zł"},
        {std::numeric_limits<double>::quiet_NaN(), FloatFormat::Fixed, 15, 2, "NAN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(floatToStrF(c.v, c.f, c.precision, c.digits), s(c.text));
    }
    EXPECT_EQ(floatToStrF(1234567.891, FloatFormat::Number, 15, 2, polishFormat()),
              s("1") + kNbsp + s("234") + kNbsp + s("567,89"));
}

TEST(CurrToStr, ExactAndWithoutTrailingZeros)
{
    // The largest amount has nineteen digits, more than the fifteen of the float texts, so it
    // can't pass through them. The smallest has no positive counterpart in 64 bits, so its sign
    // can't simply be dropped by negating it.
    const struct { int64_t raw; const char* text; } cases[] = {
        {125000, "12.5"}, {0, "0"}, {-1, "-0.0001"}, {10000, "1"}, {123456789, "12345.6789"},
        {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
        {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(currToStr(Currency::fromRaw(c.raw)), s(c.text));
    }
    EXPECT_EQ(currToStr(Currency::fromRaw(125000), polishFormat()), s("12,5"));
}

// ---- float patterns ----

TEST(FormatFloat, DigitPlaceholdersAndRounding)
{
    // A "0" writes its place in any case and a "#" just when the number has a digit there. Integer
    // digits beyond the placeholders are not cut off but written before the first one, as in 12345
    // with "00". Literals stay between the placeholders they stand between: 1234 with "00-00"
    // gives 12-34.
    const struct { const char* pattern; double v; const char* text; } cases[] = {
        {"#0.00", 2.675, "2.68"},          // the printed value, not the binary one
        {"#0.00", 1.005, "1.01"},
        {"#0.00", -1.005, "-1.01"},
        {"#0.00", 0, "0.00"},
        {"#0.00", 1234567.5, "1234567.50"},
        {"#0.00", 1e20, "100000000000000000000.00"},
        {"0.###", 1.5, "1.5"},
        {"0.###", 2, "2"},                 // no point without decimals
        {"0.###", 0.12345, "0.123"},
        {"0.###", 0.0005, "0.001"},
        {"0.0", 0.05, "0.1"},
        {"0.0", 0.95, "1.0"},
        {"0", 0.5, "1"},
        {"0", 2.5, "3"},                   // halves away from zero, not to even
        {"0", -0.5, "-1"},
        {"#", 123.6, "124"},
        {"#", 0, ""},
        {"#.##", 0.5, ".5"},
        {"0000", 12, "0012"},
        {"00", 12345, "12345"},
        {"0#", 5, "05"},                   // a "0" makes every place after it needed
        {"0.#0", 1.5, "1.50"},
        {".00", 12.5, "12.50"},
        {"00-00", 1234, "12-34"},
        {"0.00", -0.001, "0.00"},          // rounds to zero: no sign
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.v);
        EXPECT_EQ(formatFloat(s(c.pattern), c.v), s(c.text));
    }
}

TEST(FormatFloat, ThousandsSeparators)
{
    // Grouping works on the rounded number: 999.5 first becomes 1000 and then gets its separator.
    // Where the comma stands makes no difference.
    const struct { const char* pattern; double v; const char* text; } cases[] = {
        {"#,##0.00", 1234567.891, "1 234 567.89"},
        {"#,##0.00", 12.5, "12.50"},
        {"#,##0.00", -1234.5, "-1 234.50"},
        {"#,##0", 999.5, "1 000"},
        {"#,##0", 100000, "100 000"},
        {"0.00,", 1234, "1 234.00"},       // a comma anywhere switches the separators on
        {"#,#", 1234567, "1 234 567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.v);
        EXPECT_EQ(formatFloat(s(c.pattern), c.v), s(c.text));
    }
    EXPECT_EQ(formatFloat(s("#,##0.00"), 1234.5, polishFormat()), s("1") + kNbsp + s("234,50"));
}

TEST(FormatFloat, Scientific)
{
    // The integer placeholders set how many digits stand before the point: 1 with "00.0E+0" is
    // 10.0E-1. "E+" writes the sign of the exponent in both cases, "E-" just for a negative one.
    // Rounding may raise the exponent, so 9.999 becomes 1.00E+01.
    const struct { const char* pattern; double v; const char* text; } cases[] = {
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E+00", -12345, "-1.23E+04"},
        {"0.00E-00", 12345, "1.23E04"},
        {"0.00E-00", 0.000123, "1.23E-04"},
        {"0.00e+0", 12345, "1.23e+4"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.00E+00", 9.999, "1.00E+01"},
        {"00.0E+0", 1, "10.0E-1"},
        {"0.0E+000", 1e100, "1.0E+100"},
        {"0.###E+0", 1500, "1.5E+3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.v);
        EXPECT_EQ(formatFloat(s(c.pattern), c.v), s(c.text));
    }
}

TEST(FormatFloat, SectionsAndLiterals)
{
    // The sections are for positive, negative and zero values. A negative section gets no sign of
    // its own, so the pattern writes a minus or brackets; when it is missing or empty, the first
    // section is used with the sign added. Zero is judged after rounding, which is why 0.004 with
    // two decimals counts as zero.
    const struct { const char* pattern; double v; const char* text; } cases[] = {
        {"0.00;(0.00);'zero'", 5, "5.00"},
        {"0.00;(0.00);'zero'", -5, "(5.00)"},
        {"0.00;(0.00);'zero'", 0, "zero"},
        {"0.00;(0.00);'zero'", -0.001, "zero"},     // rounds to zero in its section
        {"0.00;(0.00);'zero'", 0.004, "zero"},
        {"0.00;(0.00)", -0.001, "0.00"},           // no zero section: the first, unsigned
        {"0.00;(0.00)", 0, "0.00"},
        {"0.00;;'zero'", -5, "-5.00"},              // an empty section counts as missing
        {"0.00;-0.00 'strata'", -2.5, "-2.50 strata"},
        {"'Razem: '0.00' zł'", 12.5, "Razem: 12.50 zł"},
        {"\"#\"0", 7, "#7"},
        {"0.00 %", 12.5, "12.50 %"},
        {"'a;b'0", 3, "a;b3"},                     // a semicolon inside quotes is no section
        {"0.0 'mm'", 2, "2.0 mm"},
        {"\"x", 1, "x"},                            // an open quote runs to the end
        {"", 0.1, "0.1"},                           // no pattern: general text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.v);
        EXPECT_EQ(formatFloat(s(c.pattern), c.v), s(c.text));
    }
    // Values that are not finite skip the pattern and print as in the general form.
    EXPECT_EQ(formatFloat(s("#0.00"), std::numeric_limits<double>::quiet_NaN()), s("NAN"));
    EXPECT_EQ(formatFloat(s("#0.00"), -HUGE_VAL), s("-INF"));
}

TEST(FormatFloat, PatternsUsedInTurnEachKeepTheirOwnSections)
{
    // A writer formats many numbers with a few patterns: more patterns than are kept
    // scanned, taken in turn, each give their own texts every time.
    const struct { const char* pattern; double v; const char* text; } cases[] = {
        {"#0.####", 1.23456, "1.2346"},
        {"#0.#####", 12.5, "12.5"},
        {"#0.#######", 0.125, "0.125"},
        {"0.00;(0.00);'zero'", -5, "(5.00)"},
        {"0.00;(0.00);'zero'", 0.004, "zero"},
        {"#,##0.00", 1234.5, "1 234.50"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"'Razem: '0.00' zł'", 12.5, "Razem: 12.50 zł"},
        {"0", 2.5, "3"},
        {"", 0.1, "0.1"},
    };
    // Later rounds meet patterns that may have been dropped and scanned anew in the meantime. The
    // two neighbouring rows with the same pattern need different sections, so a kept scan must not
    // hold on to the section chosen last.
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << round << " " << c.pattern << " " << c.v);
            EXPECT_EQ(formatFloat(s(c.pattern), c.v), s(c.text));
        }
    }
    // A pattern over characters that change between two calls is read again.
    char16_t chars[] = u"0.00";
    // fromRawData doesn't copy, so this string sees later changes to chars. The length of 4 leaves
    // out the terminating zero.
    const QString raw = QString::fromRawData(reinterpret_cast<const QChar*>(chars), 4);
    EXPECT_EQ(formatFloat(raw, 2.5), s("2.50"));
    // The pattern becomes "0.0#" at the same address and length, so a kept scan that went by those
    // alone would still print 2.50.
    chars[3] = u'#';
    EXPECT_EQ(formatFloat(raw, 2.5), s("2.5"));
}

TEST(FormatCurr, WorksOnTheExactAmount)
{
    // The raw amount is rounded as a decimal, without a double in between: 12345678950 is
    // 1234567.895 and its half goes up to .90. At both ends of the range the digits must still be
    // exact.
    const struct { const char* pattern; int64_t raw; const char* text; } cases[] = {
        {"#,##0.00", 12345678950, "1 234 567.90"},   // 1234567.895
        {"#,##0.00", -12345678950, "-1 234 567.90"},
        {"0.00", 10050, "1.01"},                     // 1.005 exactly
        {"0.0000", std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
        {"#,##0.00", std::numeric_limits<int64_t>::min(), "-922 337 203 685 477.58"},
        {"0.00;(0.00);-", 0, "-"},
        {"", 125000, "12.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatCurr(s(c.pattern), Currency::fromRaw(c.raw)), s(c.text));
    }
}

// ---- printf-like ----

TEST(Format, Specifiers)
{
    // "*" takes a width or precision from the list ahead of the value. An index such as "%1:s"
    // also moves the position for what follows: after "%0:s" a plain "%s" takes argument 1, hence
    // "b a b". Precision means the least number of digits for %d, the longest text for %s and the
    // decimals for %f, which has two by default. For -1, %u and %x show 32 bits.
    const struct { const char* fmt; std::initializer_list<FormatArg> args; const char* text; } cases[] = {
        {"%d", {qint64(42)}, "42"},
        {"%5d|", {qint64(42)}, "   42|"},
        {"%-5d|", {qint64(42)}, "42   |"},
        {"%.4d", {qint64(-42)}, "-0042"},
        {"%x", {qint64(255)}, "FF"},
        {"%.4x", {qint64(255)}, "00FF"},
        {"%u", {qint64(-1)}, "4294967295"},
        {"%x", {qint64(-1)}, "FFFFFFFF"},
        {"%d", {qint64(-9000000000)}, "-9000000000"},
        {"%s", {s("abc")}, "abc"},
        {"%.2s|%5s", {s("abc"), s("ą")}, "ab|    ą"},
        {"%*d", {qint64(4), qint64(7)}, "   7"},
        {"%-*s|", {qint64(4), s("a")}, "a   |"},
        {"%.*f", {qint64(3), 1.0}, "1.000"},
        {"%f", {2.675}, "2.68"},
        {"%.0f", {2.5}, "3"},
        {"%f", {Currency::fromRaw(10050)}, "1.01"},
        {"%e", {1.5}, "1.50000000000000E+000"},
        {"%.3e", {12345.0}, "1.23E+004"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1e20}, "1E020"},
        {"%n", {1234567.5}, "1 234 567.50"},
        {"%m", {1234.5}, "1 234.50 zł"},
        {"%.0m", {Currency::fromRaw(12345000)}, "1 235 zł"},
        {"%f", {std::numeric_limits<double>::quiet_NaN()}, "NAN"},
        {"100%%", {}, "100%"},
        {"Nieznana wersja pliku: %d.%d", {qint64(2), qint64(66)}, "Nieznana wersja pliku: 2.66"},
        {"%1:s %0:s %s", {s("a"), s("b")}, "b a b"},
        {"Nakład <kod=%s> <cena=%f> ma inną nazwę.", {s("M-1"), 12.5}, "Nakład <kod=M-1> <cena=12.50> ma inną nazwę."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(format(s(c.fmt), c.args), s(c.text));
    }
    EXPECT_EQ(format(s("%.2f"), {1.5}, polishFormat()), s("1,50"));
}

TEST(Format, WrongOrMissingArgumentsThrow)
{
    // Arguments are not converted between kinds: an integer is refused by %f and a double by %d.
    // The message quotes the whole format, not just the specifier at fault, and running out of
    // arguments has its own wording.
    const struct { const char* fmt; std::initializer_list<FormatArg> args; const char* message; } cases[] = {
        {"%d", {s("x")}, "Format '%d' invalid or incompatible with argument"},
        {"%s", {qint64(5)}, "Format '%s' invalid or incompatible with argument"},
        {"%f", {qint64(5)}, "Format '%f' invalid or incompatible with argument"},
        {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
        {"%q", {qint64(1)}, "Format '%q' invalid or incompatible with argument"},
        {"abc%", {}, "Format 'abc%' invalid or incompatible with argument"},
        {"%*d", {1.0, qint64(1)}, "Format '%*d' invalid or incompatible with argument"},
        {"%d %d", {qint64(1)}, "No argument for format '%d %d'"},
        {"%5:d", {qint64(1)}, "No argument for format '%5:d'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        try {
            format(s(c.fmt), c.args);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), s(c.message));
        }
    }
}

// ---- the digits behind every float text ----

namespace {

// The fifteen significant digits of v as the C library rounds them ("%.14e"), trailing zeros
// dropped: the decimal the float texts start from.
detail::Decimal cLibraryDigits15(double v)
{
    // Zero returns this empty decimal before the sign is set, so -0.0 counts as not negative.
    detail::Decimal d;
    if (v == 0)
        return d;
    char buf[64];
    {
        // The loop below leaves out nothing but ".", so a decimal comma would end up among the
        // digits.
        const q7test::PointNumbers point;   // the digits, whatever the user's decimal sign
        // "%.14e" writes one digit before the point and fourteen after it, fifteen in all. The
        // sign is taken off here and kept apart in d.negative.
        std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    }
    d.negative = v < 0;
    const char* e = std::strchr(buf, 'e');
    for (const char* p = buf; p != e; ++p)
        if (*p != '.')
            d.digits.push_back(*p);
    // The point is counted from the front of the digits, as in 0.ddd * 10^point, hence the 1 added
    // to the exponent. 1234.5 is printed as 1.23450000000000e+03, which gives the digits 12345 and
    // point 4.
    d.point = std::atoi(e + 1) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Gathers the inputs shared by the FloatDigits tests. The fixed seed and a generator whose
// sequence the C++ standard defines give the same values on every platform; a distribution from
// the library would not promise that.
std::vector<double> manyDoubles()
{
    std::vector<double> values;
    std::mt19937_64 random(20240601);
    // Any bit pattern: normal and subnormal values with 16 and 17 digits mostly.
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        // Infinity and NaN have no digits to compare, so the patterns that stand for them are
        // dropped.
        if (std::isfinite(v))
            values.push_back(v);
    }
    // Decimals of 1 to 17 digits at every scale: prices, norms, measurements.
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + int(random() % 17);
        const int exponent = int(random() % 80) - 40;
        const std::string mantissa = std::to_string(random() % 100000000000000000ull).substr(0, size_t(digits));
        // The text holds up to 17 digits and an exponent from -40 to 39. It has no decimal point,
        // so the user's locale doesn't change how strtod reads it.
        values.push_back(std::strtod((mantissa + "e" + std::to_string(exponent)).c_str(), nullptr));
    }
    // The edges: the smallest normal and subnormal values, the largest, powers of ten and
    // their neighbours.
    const double edges[] = {std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(), 1e15, 1e-4, 0.1, 1e23, 9007199254740993.0};
    for (double e : edges) {
        // Each edge is tried with the next double on either side, since choices between forms tend
        // to go wrong right there. The one after the largest value is infinity, which the check
        // below skips; the one before the smallest subnormal is zero.
        for (double v : {e, std::nextafter(e, 0.0), std::nextafter(e, HUGE_VAL)}) {
            if (!std::isfinite(v))
                continue;
            values.push_back(v);
            values.push_back(-v);
        }
    }
    return values;
}

} // namespace

// The C library serves as an independent reference. Digits, point and sign are compared apart, and
// the value is printed in hexadecimal, which shows the exact double where a decimal text might
// hide the last bits.
TEST(FloatDigits, FifteenDigitsAreTheCorrectlyRoundedOnes)
{
    for (double v : manyDoubles()) {
        const detail::Decimal expected = cLibraryDigits15(v);
        const detail::Decimal got = detail::decimalOf15(v);
        ASSERT_EQ(got.digits, expected.digits) << std::hexfloat << v;
        ASSERT_EQ(got.point, expected.point) << std::hexfloat << v;
        ASSERT_EQ(got.negative, expected.negative) << std::hexfloat << v;
    }
}

TEST(FloatDigits, CharsAreTheTextsWithoutAString)
{
    // One buffer serves all the values, so it still holds the end of longer earlier texts. The
    // returned length alone says where a text stops.
    char16_t chars[NumberChars];
    for (double v : manyDoubles()) {
        // floatToChars runs as an argument, so the buffer is filled before the QString constructor
        // reads it, whichever argument is evaluated first.
        ASSERT_EQ(QString(reinterpret_cast<const QChar*>(chars), floatToChars(v, chars)), floatToStr(v)) << v;
    }
    // Besides, values at the edges of the digits found by scaling (up to 10^8, below 10^15).
    for (double v : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, 0.0, -0.0, 1.5e-6, 0.5, -2.5,
                     1e-8, 1.5e-8, 1e-9, 123456789012345.0, 999999999999999.0, 1e15, 99999999.5, 1e14 + 0.5,
                     1234567.12345678, 0.1 + 0.2, 1.0 / 3, -0.0001, 0.00001})
        EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars), floatToChars(v, chars)), floatToStr(v)) << v;
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars), floatToChars(-1.5, chars, polishFormat())), s("-1,5"));
    // Amounts of every size, from the smallest fraction to the ends of the range.
    std::mt19937_64 random(20251215);
    std::vector<int64_t> raws = {0, -1, 1, 10, 10000, -10000, 125000, 123456789, 1000000000000000000,
                                 std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                 std::numeric_limits<int64_t>::min() + 1};
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 0 to 63 bits spreads the amounts over all sizes; unshifted, nearly all of
        // them would be close to the ends of the range.
        const int64_t raw = int64_t(random() >> (random() % 64));
        raws.push_back(i % 2 ? raw : -raw);
        // The division cuts off the last four digits, so multiplying back leaves a whole amount:
        // 123456789 becomes 123450000, which prints without a decimal point.
        raws.push_back(raws.back() / 10000 * 10000);   // whole amounts
    }
    for (int64_t raw : raws)
        EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars), currToChars(Currency::fromRaw(raw), chars)),
                  currToStr(Currency::fromRaw(raw)))
            << raw;
}

TEST(FloatDigits, PatternCharsAreTheFormattedTextsOrNone)
{
    // Patterns of placeholders, "," and "." are laid out without a string, as formatFloat
    // lays them out; the others, and values of 10^15 or more, are left to formatFloat (-1).
    const char* const plain[] = {"#0.####", "#0.#####", "#0.#######", "#0.00", "0.###", "#", "#.##", "0000",
                                 "0#", "0.#0", ".00", "#,##0.00", "#,##0.###", "0;", "###0.000"};
    // Several sections, literals and exponents are refused, and so is a very long run of
    // placeholders. "0;" belongs to the plain patterns above because its second section is empty
    // and counts as missing.
    const char* const other[] = {"0.00;(0.00)", "0.00;;-", "00-00", "0.0E+00", "\"x\"0", "0 zł",
                                 "0000000000000000000000000"};
    std::vector<double> values = manyDoubles();
    // Values that round up into a new digit, round to zero from below or lie next to 10^15, where
    // laying out in the buffer ends.
    for (double v : {0.0, -0.0, 0.5, -0.5, 0.00005, -0.00004, 0.000049999, 2.675, 1.005, -1.005, 999.99995,
                     1234567.5, 999999999999999.0, 999999999999999.9, -999999999999999.9, 1e15, -1e15,
                     110.6996, 84.6504, 1.15, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL})
        values.push_back(v);
    char16_t chars[NumberChars];
    for (const char* pattern : plain) {
        SCOPED_TRACE(pattern);
        const QString p = s(pattern);
        for (double v : values) {
            const qsizetype n = formatFloatChars(p, v, chars);
            // The limit applies to the value before rounding. 999999999999999.9 is stored as
            // 999999999999999.875, below 10^15, and must be laid out although its fifteen digits
            // round up to 1E15. NaN and infinity are no exception either: they must give a text.
            if (std::isfinite(v) && std::fabs(v) >= 1e15) {
                ASSERT_EQ(n, -1) << v;
                continue;
            }
            // Zero is a proper length: "#" writes nothing for 0. Just -1 means that the pattern
            // was not handled.
            ASSERT_GE(n, 0) << v;
            ASSERT_EQ(QString(reinterpret_cast<const QChar*>(chars), n), formatFloat(p, v)) << std::hexfloat << v;
        }
    }
    for (const char* pattern : other) {
        SCOPED_TRACE(pattern);
        for (double v : {0.0, 1.5, -2.25})
            EXPECT_EQ(formatFloatChars(s(pattern), v, chars), -1) << v;
    }
    // The empty pattern is the general form; the settings' separators are used.
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars), formatFloatChars(QString(), 0.1 + 0.2, chars)),
              floatToStr(0.1 + 0.2));
    // 1234567.125 is exact in binary, so this is a true half, and it also brings sign, grouping
    // and decimal comma together in one text.
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(chars),
                      formatFloatChars(s("#,##0.00"), -1234567.125, chars, polishFormat())),
              formatFloat(s("#,##0.00"), -1234567.125, polishFormat()));
}
