/*
 * Pins down which texts the number parsers accept, the value each gives and what a failure leaves
 * behind. Tables of texts go through the try forms, which return a flag and fill a target, and
 * mostly through the throwing or Def forms too. Targets start at a marker such as -99 or 99, so a
 * failed call that still wrote to its target would show. The wording of the thrown errors is
 * checked as well.
 */
#include "textprint.h"

#include "q7/exception.h"
#include "q7/numtext.h"

#include <gtest/gtest.h>

#include <limits>

using namespace q7;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(StrToFloat, AcceptedTexts)
{
    // Blanks on either side are fine, and a value too small for a double becomes 0 instead of an
    // error. The result for -0.0 may carry its sign, since -0.0 equals 0.
    const struct { const char* text; double v; } cases[] = {
        {"1", 1}, {" 1.5 ", 1.5}, {"-1.5", -1.5}, {"+2", 2}, {"1e3", 1000}, {"1.5E-2", 0.015},
        {".5", 0.5}, {"5.", 5}, {"1e+2", 100}, {"  -0.0  ", 0}, {"007", 7},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"0.1", 0.1}, {"2.675", 2.675}, {"1e-400", 0}, {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = -99;
        ASSERT_TRUE(tryStrToFloat(s(c.text), v));
        // Compared exactly, so 0.1 must give the very double the compiler makes of that literal.
        EXPECT_EQ(v, c.v);
        EXPECT_EQ(strToFloat(s(c.text)), c.v);
    }
}

TEST(StrToFloat, RejectedTexts)
{
    // A tab is no blank here, too large a value fails rather than giving infinity, and the hex
    // forms $5 and 0x10 belong to integers alone.
    const char* cases[] = {
        "", " ", "1,5", "1 000", "$5", "1.2.3", "1e", "1e+", "e5", ".", "-", "+-1", "1e5x", "0x10",
        "1.5\t", "\t1", "1e400", "-1e400", "NAN", "INF", "1_000", "١",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        double v = -99;
        EXPECT_FALSE(tryStrToFloat(s(c), v));
        EXPECT_EQ(v, -99);
        EXPECT_EQ(strToFloatDef(s(c), 7.5), 7.5);
    }
    try {
        strToFloat(s("1,5"));
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), s("'1,5' is not a valid floating point value"));
    }
}

TEST(StrToFloat, TheSeparatorIsTheSettingsOne)
{
    double v = 0;
    EXPECT_TRUE(tryStrToFloat(s("1,5"), v, polishFormat()));
    EXPECT_EQ(v, 1.5);
    // The dot is not taken as a second separator once the settings name a comma.
    EXPECT_FALSE(tryStrToFloat(s("1.5"), v, polishFormat()));
    EXPECT_EQ(strToFloatDef(s("-2,25e1"), 0, polishFormat()), -22.5);
}

TEST(StrToCurr, ExactDecimalRoundedToFourPlaces)
{
    // raw counts ten-thousandths, and halves round away from zero: 12.34565 is 123456.5 of them
    // and gives 123457, its negative -123457. Range is judged after rounding, so
    // 922337203685477.58074 still comes down to the maximum.
    const struct { const char* text; int64_t raw; } cases[] = {
        {"12.34565", 123457}, {"-12.34565", -123457}, {"0.00004", 0}, {"0.00005", 1},
        {"0.1", 1000}, {" 7 ", 70000}, {"1e3", 10000000}, {"1.5e-4", 2},
        {"922337203685477.5807", std::numeric_limits<int64_t>::max()},
        {"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
        {"922337203685477.58074", std::numeric_limits<int64_t>::max()},
        {"1e-400", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Currency v;
        ASSERT_TRUE(tryStrToCurr(s(c.text), v));
        EXPECT_EQ(v.raw(), c.raw);
    }
    // The second text ends half a unit above the maximum, rounds up and no longer fits; 1e15 would
    // need a raw value of 1e19.
    for (const char* bad : {"922337203685477.5808", "922337203685477.58075", "1e15", "1e400", "1,5", "", "abc"}) {
        SCOPED_TRACE(bad);
        Currency v = Currency::fromRaw(99);
        EXPECT_FALSE(tryStrToCurr(s(bad), v));
        EXPECT_EQ(v.raw(), 99);
    }
    EXPECT_EQ(strToCurr(s("2,5"), polishFormat()).raw(), 25000);
    EXPECT_THROW(strToCurr(s("x")), EConvertError);
}

TEST(StrToInt, AcceptedAndRejected)
{
    // Hex digits fill the 32 bits as a pattern, so $FFFFFFFF is -1, while a decimal must fit the
    // signed range. A minus before hex negates: -$10 is -16.
    const struct { const char* text; int v; } ok[] = {
        {"123", 123}, {"  -45", -45}, {"+7", 7}, {"$FF", 255}, {"0x1f", 31}, {"0XFF", 255},
        {"-$10", -16}, {"$FFFFFFFF", -1}, {"$80000000", std::numeric_limits<int>::min()},
        {"2147483647", std::numeric_limits<int>::max()}, {"-2147483648", std::numeric_limits<int>::min()},
        {"0", 0}, {"-0", 0}, {"00012", 12},
    };
    for (const auto& c : ok) {
        SCOPED_TRACE(c.text);
        int v = 99;
        ASSERT_TRUE(tryStrToInt(s(c.text), v));
        EXPECT_EQ(v, c.v);
        EXPECT_EQ(strToInt(s(c.text)), c.v);
    }
    // Unlike for floats, a blank after the digits is refused. $1FFFFFFFF fails because it needs 33
    // bits.
    const char* bad[] = {
        "2147483648", "-2147483649", "12 ", "1.0", "", " ", "-", "$", "0x", "$1FFFFFFFF", "12a",
        "1e3", "0x-1", "- 1", "1 000", "99999999999999999999",
    };
    for (const char* c : bad) {
        SCOPED_TRACE(c);
        int v = 99;
        EXPECT_FALSE(tryStrToInt(s(c), v));
        EXPECT_EQ(v, 99);
        EXPECT_EQ(strToIntDef(s(c), -3), -3);
    }
    try {
        strToInt(s("12a"));
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), s("'12a' is not a valid integer value"));
    }
}

TEST(ConvertError, QuotesOnlyTheStartOfALongText)
{
    // A megabyte of digits in one attribute must not become a megabyte of message.
    const QString digits(1 << 20, u'7');
    // The first 32 characters, then one ellipsis character in place of the rest.
    const QString shown = QString(32, u'7') + QChar(0x2026);
    try {
        strToInt(digits);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), u'\'' + shown + s("' is not a valid integer value"));
    }
    try {
        strToFloat(digits + u'x');
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), u'\'' + shown + s("' is not a valid floating point value"));
    }
    // Digits alone suffice here, as the number is far out of range; currency errors share the
    // floating point wording.
    try {
        strToCurr(digits);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), u'\'' + shown + s("' is not a valid floating point value"));
    }
    // 32 characters are still quoted whole.
    try {
        // 31 digits and the x make exactly 32 characters, the longest text quoted without an
        // ellipsis.
        strToInt(QString(31, u'1') + u'x');
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), u'\'' + QString(31, u'1') + s("x' is not a valid integer value"));
    }
}

TEST(StrToInt, SixtyFourBits)
{
    const struct { const char* text; bool ok; qint64 v; } cases[] = {
        {"9223372036854775807", true, std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", true, std::numeric_limits<qint64>::min()},
        {"9223372036854775808", false, 0},
        {"$FFFFFFFFFFFFFFFF", true, -1},
        {"4294967296", true, 4294967296LL},
        {"$10000000000000000", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        qint64 v = 99;
        ASSERT_EQ(tryStrToInt64(s(c.text), v), c.ok);
        // A failed row expects the marker 99, so its v column is not used.
        EXPECT_EQ(v, c.ok ? c.v : 99);
    }
}
