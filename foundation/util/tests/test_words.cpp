/*
 * Tests Polish amounts in words and the rounding of doubles, Currency values and variants. Amounts
 * are built from decimal text by money, so no binary error enters before the function under test
 * runs. Rounding of doubles is checked twice: against fixed cases, and against RoundByDigits15, a
 * second implementation working on printed digits, over many generated values. The limits are
 * covered as well: negative amounts, a trillion, infinities, and the ends of the 64-bit range of
 * Currency.
 */
#include "OxutilWords.h"

#include <q7/exception.h>

#include <numericlocale.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

// Readable texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using q7::Currency;

namespace {

// Exact money from decimal text ("1234.5678", "-0.5"), independent of double rounding.
Currency money(const char* text)
{
    const QString t = QString::fromLatin1(text);
    // The sign is removed first and put back at the end, because the whole part of "-0.5" is "0"
    // and could not carry it.
    const bool negative = t.startsWith(u'-');
    const QString body = negative ? t.mid(1) : t;
    const qsizetype dot = body.indexOf(u'.');
    const QString whole = dot < 0 ? body : body.left(dot);
    QString frac = dot < 0 ? QString() : body.mid(dot + 1);
    // Padding makes the fraction a count of ten-thousandths: "5" becomes 5000 and "05" becomes
    // 0500. So "1234.5678" gives 1234 * 10000 + 5678 = 12345678. The text may have at most four
    // decimals, since a fifth digit would make the fraction ten times too large.
    frac = frac.leftJustified(4, u'0');
    const int64_t raw = whole.toLongLong() * Currency::Scale + frac.toLongLong();
    return Currency::fromRaw(negative ? -raw : raw);
}

// ---------------------------------------------------------------------------------------
// Amount in words

TEST(AmountInWords, TotalTextGrammar)
{
    struct Case { const char* amount; const char* words; };
    // The noun follows the number: "złoty" only for exactly 1, "złote" for a last digit of 2 to 4
    // except 12 to 14, otherwise "złotych". Hence 21 and 101 take "złotych" although they end in
    // one. Thousands, millions and grosze follow the same pattern, and a group of three zeros is
    // left out, as in 1000001. The half in 21.205 goes up, to 21.21.
    const Case cases[] = {
        {"0", "zero złotych zero groszy"},
        {"1", "jeden złoty zero groszy"},
        {"2", "dwa złote zero groszy"},
        {"4", "cztery złote zero groszy"},
        {"5", "pięć złotych zero groszy"},
        {"12", "dwanaście złotych zero groszy"},
        {"21", "dwadzieścia jeden złotych zero groszy"},
        {"22", "dwadzieścia dwa złote zero groszy"},
        {"24", "dwadzieścia cztery złote zero groszy"},
        {"25", "dwadzieścia pięć złotych zero groszy"},
        {"101", "sto jeden złotych zero groszy"},
        {"112", "sto dwanaście złotych zero groszy"},
        {"1001", "jeden tysiąc jeden złotych zero groszy"},
        {"12000", "dwanaście tysięcy złotych zero groszy"},
        {"22000", "dwadzieścia dwa tysiące złotych zero groszy"},
        {"112000", "sto dwanaście tysięcy złotych zero groszy"},
        {"101000", "sto jeden tysięcy złotych zero groszy"},
        {"1000000", "jeden milion złotych zero groszy"},
        {"1000001", "jeden milion jeden złotych zero groszy"},
        {"1002000", "jeden milion dwa tysiące złotych zero groszy"},
        {"112000000", "sto dwanaście milionów złotych zero groszy"},
        {"2500000", "dwa miliony pięćset tysięcy złotych zero groszy"},
        {"113000000000", "sto trzynaście miliardów złotych zero groszy"},
        {"0.01", "zero złotych jeden grosz"},
        {"0.02", "zero złotych dwa grosze"},
        {"0.05", "zero złotych pięć groszy"},
        {"0.12", "zero złotych dwanaście groszy"},
        {"0.21", "zero złotych dwadzieścia jeden groszy"},
        {"0.22", "zero złotych dwadzieścia dwa grosze"},
        {"3.14", "trzy złote czternaście groszy"},
        // Rounded once to whole grosze, so złote and grosze agree.
        {"21.205", "dwadzieścia jeden złotych dwadzieścia jeden groszy"},
        {"0.996", "jeden złoty zero groszy"},
        {"1.995", "dwa złote zero groszy"},
        {"0.0049", "zero złotych zero groszy"},
        {"999999999999.99",
         "dziewięćset dziewięćdziesiąt dziewięć miliardów dziewięćset dziewięćdziesiąt dziewięć "
         "milionów dziewięćset dziewięćdziesiąt dziewięć tysięcy dziewięćset dziewięćdziesiąt "
         "dziewięć złotych dziewięćdziesiąt dziewięć groszy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TotalInWords(money(c.amount)), QString::fromUtf8(c.words)) << c.amount;
}

TEST(AmountInWords, WholePartWithAndWithoutDrop)
{
    struct Case { bool drop; const char* amount; const char* words; };
    // With drop the fraction is cut off, so 0.9999 is "zero"; without it the amount is rounded
    // first. 999.6 shows the carry into a new group: it becomes 1000 and reads "jeden tysiąc".
    const Case cases[] = {
        {true, "0.40", "zero"},
        {false, "0.5", "zero"},     // exactly one half is dropped
        {false, "0.51", "jeden"},
        {true, "0.9999", "zero"},
        {true, "12", "dwanaście"},
        {true, "1000", "jeden tysiąc"},
        {true, "1000000", "jeden milion"},
        {true, "5000000000", "pięć miliardów"},
        {false, "1234.75", "jeden tysiąc dwieście trzydzieści pięć"},
        {true, "1234.75", "jeden tysiąc dwieście trzydzieści cztery"},
        {false, "999.6", "jeden tysiąc"},
        {true, "1000200003", "jeden miliard dwieście tysięcy trzy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AmountInWords(c.drop, money(c.amount)), QString::fromUtf8(c.words))
            << c.amount << " drop " << c.drop;
}

TEST(AmountInWords, NoWordsForNegativeOrTrillion)
{
    struct Case { bool drop; const char* amount; };
    // -0.0001 is the smallest negative amount; it is refused although it would round to zero, so
    // the sign is judged on the unrounded value.
    const Case bad[] = {
        {true, "-1"}, {false, "-0.0001"}, {true, "1000000000000"}, {true, "5000000000000.5"},
        {false, "999999999999.6"},    // rounds up to a trillion
    };
    for (const Case& c : bad)
        EXPECT_THROW(AmountInWords(c.drop, money(c.amount)), q7::ERangeError) << c.amount;
    // The same amount that fails above when rounded is accepted when the fraction is dropped,
    // because 999999999999 still fits.
    EXPECT_NO_THROW(AmountInWords(true, money("999999999999.6")));

    // The total text reports instead of printing wrong or "zero" words.
    const char* totals[] = {"-1", "-250.50", "1000000000000", "999999999999.995"};
    // TotalInWords does not throw but returns a sentence saying the amount cannot be written. The
    // last value is in range until rounding to grosze carries it to a trillion.
    for (const char* t : totals) {
        const QString text = TotalInWords(money(t));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Nie można zapisać słownie"))) << t;
        EXPECT_FALSE(text.contains(QStringLiteral("zero"))) << t;
    }
    try {
        AmountInWords(true, money("-1"));
        FAIL();
    } catch (const q7::ERangeError& e) {
        // Both functions must give the same wording, one as a return value and the other as the
        // exception message.
        EXPECT_EQ(e.message(), TotalInWords(money("-1")));
    }
}

TEST(AmountInWords, CurrencyWordForms)
{
    struct Case { const char* amount; const char* zloty; const char* grosz; };
    // ZlotyWord looks at the whole part with the fraction cut off, so 1.60 is still "złoty" and
    // 4.99 still "złote". GroszWord rounds the fraction to whole grosze first: 0.0149 is 1.49 and
    // gives the form for 1, while 0.015 is 1.5 and gives the form for 2.
    const Case cases[] = {
        {"1.60", "złoty", "groszy"},
        {"4.99", "złote", "groszy"},
        {"113", "złotych", "groszy"},
        {"101.01", "złotych", "grosz"},
        {"1001", "złotych", "groszy"},
        {"1000001.02", "złotych", "grosze"},
        {"0.22", "złotych", "grosze"},
        {"12.12", "złotych", "groszy"},
        {"22.23", "złote", "grosze"},
        // An exact half grosz goes to the even neighbour: 0.5 -> 0, 1.5 -> 2, 4.5 -> 4.
        {"0.005", "złotych", "groszy"},
        {"0.015", "złotych", "grosze"},
        {"0.045", "złotych", "grosze"},
        {"0.0051", "złotych", "grosz"},   // past the half: up to 1
        {"0.0149", "złotych", "grosz"},
        {"-2.02", "złote", "grosze"},     // the form follows the size of the number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZlotyWord(money(c.amount)), QString::fromUtf8(c.zloty)) << c.amount;
        EXPECT_EQ(GroszWord(money(c.amount)), QString::fromUtf8(c.grosz)) << c.amount;
    }
}

TEST(AmountInWords, ThreeDigitWords)
{
    struct Case { int n; const char* words; };
    // Zero gives an empty text, which lets an empty group vanish from a longer number; the word
    // "zero" appears only in the full amount. 10 to 19 have words of their own, so 115 is "sto
    // piętnaście" and not a ten plus a unit.
    const Case cases[] = {
        {0, ""}, {7, "siedem"}, {10, "dziesięć"}, {11, "jedenaście"}, {19, "dziewiętnaście"},
        {20, "dwadzieścia"}, {21, "dwadzieścia jeden"}, {100, "sto"}, {110, "sto dziesięć"},
        {115, "sto piętnaście"}, {305, "trzysta pięć"}, {640, "sześćset czterdzieści"},
        {999, "dziewięćset dziewięćdziesiąt dziewięć"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreeDigitWords(c.n), QString::fromUtf8(c.words)) << c.n;
    // Only 0 to 999 is accepted, and both neighbours of that range must throw.
    EXPECT_THROW(ThreeDigitWords(1000), q7::ERangeError);
    EXPECT_THROW(ThreeDigitWords(-1), q7::ERangeError);
}

TEST(AmountInWords, CollapseBlanks)
{
    // Only runs of spaces shrink to one. Leading and trailing runs are shortened but not trimmed
    // away, and tabs stay as they are.
    EXPECT_EQ(CollapseBlanks(QStringLiteral("sto   dwa")), QStringLiteral("sto dwa"));
    EXPECT_EQ(CollapseBlanks(QStringLiteral("  a  b    c  ")), QStringLiteral(" a b c "));
    EXPECT_EQ(CollapseBlanks(QString()), QString());
    EXPECT_EQ(CollapseBlanks(QStringLiteral("a\t\tb")), QStringLiteral("a\t\tb"));
}

// ---------------------------------------------------------------------------------------
// Rounding

struct FloatCase { int decimals; double x; double expected; };

TEST(Rounding, RoundFloatHalvesAwayFromZeroOnTheDecimal)
{
    // The decimal a user sees decides, not the binary value: 2.675 is stored slightly below the
    // half, yet must give 2.68. Negative decimals round to the left of the point, so -2 turns 1250
    // into 1300. A position far beyond the digits, such as 20 or 400, leaves the value unchanged.
    const FloatCase cases[] = {
        {2, 2.125, 2.13}, {2, -2.125, -2.13}, {2, -2.121, -2.12},
        {2, 2.675, 2.68}, {2, -2.675, -2.68},     // binary value just below the half
        {2, 1.005, 1.01}, {2, 0.285, 0.29}, {2, 1.115, 1.12},
        {0, 2.5, 3}, {0, -2.5, -3}, {0, 0.49999999, 0}, {0, -0.4, 0},
        {3, 1.0005, 1.001}, {5, 0.123456789, 0.12346}, {1, 0.05, 0.1},
        {-2, 1250, 1300}, {-2, -1249, -1200}, {-3, 499, 0},
        {2, 123456789012.345, 123456789012.35},    // fifteen significant digits
        {3, 1.23456789012345, 1.235},
        {2, 0.0, 0}, {2, 1e-10, 0}, {2, 0.0049999, 0}, {2, 0.005, 0.01},
        {20, 0.1, 0.1}, {2, 1e20, 1e20}, {400, 2.5, 2.5},
        // The rounding position past the fifteenth significant digit: the value's own
        // digits decide. 1000000000000000.5 and 123456789012345.25 are exact doubles.
        {0, 1000000000000000.5, 1000000000000001.0},
        {0, -1000000000000000.5, -1000000000000001.0},
        {1, 123456789012345.25, 123456789012345.3},
        {2, 1234567890123.125, 1234567890123.13},
        {2, 1234567890123.124, 1234567890123.12},
        {0, 4503599627370495.5, 4503599627370496.0},    // 2^52 - 0.5
    };
    // The comparison is exact on purpose: the result has to be the very double that the expected
    // decimal literal gives, not just a close one.
    for (const FloatCase& c : cases)
        EXPECT_EQ(RoundFloat(c.decimals, c.x), c.expected) << c.decimals << ", " << c.x;
}

TEST(Rounding, RoundTo2MatchesRoundFloat)
{
    const double values[] = {2.125, -2.125, -2.121, 2.675, 0.005, -0.005, 1234.5649, 0.0};
    // For finite values the two functions must agree to the last bit; they part only on infinities
    // and NaN, as tested further down.
    for (double v : values)
        EXPECT_EQ(RoundTo2(v), RoundFloat(2, v)) << v;
    EXPECT_EQ(RoundTo2(-2.125), -2.13);
    EXPECT_EQ(RoundTo2(-2.121), -2.12);
    // Thirteen whole digits leave the hundredths as the 15th and 16th significant digit.
    EXPECT_EQ(RoundTo2(1234567890123.125), 1234567890123.13);
    EXPECT_EQ(RoundTo2(-1234567890123.125), -1234567890123.13);
}

// The rule from the C library's digits: the 15 significant digits of |x| ("%.14e"), rounded
// half up at the position, read back, the sign put back. Only for positions within those 15
// digits.
static double RoundByDigits15(int decimals, double x)
{
    const q7test::PointNumbers point;   // the digits, whatever the user's decimal sign
    char buf[64];
    // One digit before the point and fourteen behind it make 15 significant digits. x must be
    // finite, because "inf" and "nan" contain no 'e' for the search below to find.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    std::string digits;
    const char* e = std::strchr(buf, 'e');
    for (const char* p = buf; p != e; ++p)
        if (*p != '.')
            digits.push_back(*p);
    // keep is how many leading digits survive. For 2.675 and 2 decimals the exponent is 0, so keep
    // is 3: the digits 267 stay, the next one is 5, and 268 is read back as 2.68. For 0.005 the
    // exponent is -3 and keep is 0, so the first digit alone decides and gives 0.01. A negative
    // keep means that the value lies below a tenth of the rounding step, so the result is 0.
    const int keep = std::atoi(e + 1) + 1 + decimals;
    long long n = 0;
    if (keep >= 0) {
        for (int i = 0; i < keep; ++i)
            n = n * 10 + (digits[size_t(i)] - '0');
        if (digits[size_t(keep)] >= '5')
            ++n;
    }
    // Returns before the sign is applied, so a small negative value gives 0 and not -0.
    if (n == 0)
        return 0.0;
    // Reading "268e-2" as text gives the double nearest to 2.68, while multiplying by 0.01 could
    // add an error of its own. The exponent is built with a fixed minus sign, so decimals must not
    // be negative.
    const double v = std::strtod((std::to_string(n) + "e-" + std::to_string(decimals)).c_str(), nullptr);
    return x < 0 ? -v : v;
}

TEST(Rounding, RoundFloatOfManyValuesFollowsTheDigitRule)
{
    // Values as files and calculations give them: decimals of up to eight places below a
    // million, and any double in that range; each rounded to 0 to 5 places.
    std::mt19937_64 random(7);
    // The fixed seed makes a failure repeatable. Even rounds take a decimal with up to eight
    // places, odd rounds an arbitrary bit pattern scaled by a random factor.
    for (int i = 0; i < 40000; ++i) {
        double x = 0;
        if (i % 2 == 0) {
            const int places = int(random() % 9);
            const long long units = (long long)(random() % 100000000000000ull);
            x = std::strtod((std::to_string(units) + "e-" + std::to_string(places)).c_str(), nullptr);
        } else {
            // The three draws in this expression have no fixed order of evaluation, so another
            // compiler may get other values from the same seed.
            x = std::ldexp(double(random() % (1ull << 53)), -int(random() % 53) - 1) * double(random() % 1000000);
        }
        // Below a million there are at most six whole digits, and with five decimals the rounding
        // position stays well within the 15 digits RoundByDigits15 can index.
        if (std::fabs(x) >= 1e6 || x == 0)
            continue;
        if (random() % 2)
            x = -x;
        const int decimals = int(random() % 6);
        // ASSERT stops at the first mismatch instead of reporting thousands, and hexfloat prints
        // the exact bits needed to reproduce it.
        ASSERT_EQ(RoundFloat(decimals, x), RoundByDigits15(decimals, x)) << std::hexfloat << x << " " << decimals;
    }
}

TEST(Rounding, ArithmeticFailures)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // RoundTo2 answers an infinity or NaN with 0, whereas RoundFloat and RoundVariant raise an
    // error, so the functions are not interchangeable for such input.
    for (double bad : {inf, -inf, nan}) {
        EXPECT_EQ(RoundTo2(bad), 0.0);
        EXPECT_THROW(RoundFloat(2, bad), q7::EMathError);
        QVariant result;
        EXPECT_THROW(RoundVariant(QVariant(bad), 2, result), q7::EMathError);
    }
    // Rounding up past the largest double.
    EXPECT_THROW(RoundFloat(-308, 1.7e308), q7::EMathError);
}

TEST(Rounding, RoundCurrExactOnFixedPoint)
{
    struct Case { int decimals; const char* in; const char* out; };
    // Halves go away from zero for both signs. Currency holds four decimals, so asking for 4 or
    // more returns the amount unchanged.
    const Case cases[] = {
        {0, "2.5", "3"}, {0, "-2.5", "-3"}, {0, "2.4999", "2"}, {0, "-2.4999", "-2"},
        {2, "2.675", "2.68"}, {2, "-2.675", "-2.68"}, {2, "2.6749", "2.67"},
        {2, "1.005", "1.01"}, {1, "0.05", "0.1"}, {3, "0.0005", "0.001"},
        {4, "1.2345", "1.2345"}, {6, "1.2345", "1.2345"},
        {-1, "15", "20"}, {-1, "-15", "-20"}, {-3, "1499.9999", "1000"}, {-3, "1500", "2000"},
        {2, "0", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundCurr(c.decimals, money(c.in)), money(c.out)) << c.decimals << ", " << c.in;

    // Rounding up past the 64-bit range gives the input back.
    const Currency top = Currency::fromRaw(std::numeric_limits<int64_t>::max());
    // The whole amount above would need the raw value 9223372036854780000, which is larger than
    // the maximum ending in 5807.
    EXPECT_EQ(RoundCurr(0, top), top);
    // Built from the raw value because money cannot reach it: it negates a positive number, and
    // the minimum has no positive counterpart in 64 bits.
    const Currency bottom = Currency::fromRaw(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(RoundCurr(0, bottom), bottom);
    // Two decimals are steps of 100 raw units: the value ending in 5808 goes to 5800, which is 8
    // nearer to zero and still fits.
    EXPECT_EQ(RoundCurr(2, bottom), Currency::fromRaw(std::numeric_limits<int64_t>::min() + 8));
    // Either side of the widest step 64-bit arithmetic holds (10^18).
    EXPECT_EQ(RoundCurr(-14, top), Currency::fromRaw(9000000000000000000));
    EXPECT_EQ(RoundCurr(-14, bottom), Currency::fromRaw(-9000000000000000000));
    // The step is now 10^19, itself beyond 64 bits. The top value lies above half a step and would
    // round up to it, so the input comes back; 4999999999999999999 lies just below the half and
    // gives 0.
    EXPECT_EQ(RoundCurr(-15, top), top);
    EXPECT_EQ(RoundCurr(-15, Currency::fromRaw(4999999999999999999)), Currency());
    // Far beyond the value's digits everything is 0.
    EXPECT_EQ(RoundCurr(-30, top), Currency());
}

TEST(Rounding, RoundVariantOfMoneyRoundsTheAmount)
{
    struct Case { const char* amount; int decimals; double out; };
    // A variant holding money is rounded as money but returned as a double. That is why the
    // largest amount can go up to 922337203685478 here, while RoundCurr has to hand it back
    // unchanged.
    const Case cases[] = {
        {"2.675", 2, 2.68}, {"-2.125", 2, -2.13}, {"2.6749", 2, 2.67},
        {"1234567890123.125", 2, 1234567890123.13},
        {"922337203685477.5807", 0, 922337203685478.0},   // largest amount, up to a whole
        {"-922337203685477.5807", 0, -922337203685478.0},
        {"15", -1, 20.0}, {"1.2345", 4, 1.2345}, {"1.2345", 6, 1.2345}, {"0", 2, 0.0},
    };
    for (const Case& c : cases) {
        QVariant result;
        RoundVariant(QVariant::fromValue(money(c.amount)), c.decimals, result);
        EXPECT_EQ(result.typeId(), QMetaType::Double) << c.amount;
        EXPECT_EQ(result.toDouble(), c.out) << c.amount << ", " << c.decimals;
    }
}

TEST(Rounding, RoundVariant)
{
    struct Case { QVariant in; int decimals; double out; };
    // Integers, numeric text and an empty variant are accepted as well, and the empty one counts
    // as 0. Each result must be a double, even when the input was an integer.
    const Case cases[] = {
        {QVariant(2.675), 2, 2.68},
        {QVariant(-2.125), 2, -2.13},
        {QVariant(7), 2, 7.0},
        {QVariant(qint64(-15)), -1, -20.0},
        {QVariant(QStringLiteral("1.005")), 2, 1.01},
        {QVariant(), 2, 0.0},
    };
    for (const Case& c : cases) {
        // Starts as a string, so both the old value and its type have to be replaced.
        QVariant result = QStringLiteral("previous");
        RoundVariant(c.in, c.decimals, result);
        EXPECT_EQ(result.typeId(), QMetaType::Double) << c.in.toString().toStdString();
        EXPECT_EQ(result.toDouble(), c.out) << c.in.toString().toStdString();
    }
    QVariant result;
    RoundVariant(QVariant(1000000000000000.5), 0, result);
    EXPECT_EQ(result.toDouble(), 1000000000000001.0);
    // Text that is no number and a list raise EConvertError, unlike an infinity or NaN, which
    // raises EMathError.
    EXPECT_THROW(RoundVariant(QVariant(QStringLiteral("abc")), 2, result), q7::EConvertError);
    EXPECT_THROW(RoundVariant(QVariant(QStringList{QStringLiteral("1")}), 2, result),
                 q7::EConvertError);
}

}
