// The engine's variant: conversions between kinds, text forms and ordering.
#include "V5Errors.h"
#include "V5Variant.h"

#include <gtest/gtest.h>

using v5::Variant;

namespace {

// The label is printed when a case fails, as the table row would otherwise be hard to find.
struct ToTextCase {
    const char* what;
    Variant value;
    QString text;
};

TEST(V5VariantText, EveryKindHasItsTextForm)
{
    // Reals use a decimal comma and at most 15 digits, so 0.1 + 0.2, stored as
    // 0.30000000000000004, prints as "0,3". A single prints as "0,1" without the extra digits it
    // would show as a double. Raw money counts ten-thousandths: 12345 is 1,2345.
    const ToTextCase cases[] = {
        {"empty", Variant(), QString()},
        {"null", Variant::null(), QString()},
        {"int16", Variant::fromInt16(-12), QStringLiteral("-12")},
        {"int32", Variant::fromInt32(2147483647), QStringLiteral("2147483647")},
        {"int64", Variant::fromInt64(-9000000000LL), QStringLiteral("-9000000000")},
        {"byte", Variant::fromByte(200), QStringLiteral("200")},
        {"double", Variant::fromDouble(1234.5), QStringLiteral("1234,5")},
        {"double with 15 digits", Variant::fromDouble(0.1 + 0.2), QStringLiteral("0,3")},
        {"single", Variant::fromSingle(0.1f), QStringLiteral("0,1")},
        {"money", Variant::fromCurrency(q7::Currency::fromRaw(12345)), QStringLiteral("1,2345")},
        {"true", Variant::fromBool(true), QStringLiteral("True")},
        {"false", Variant::fromBool(false), QStringLiteral("False")},
        {"string", Variant::fromString(QStringLiteral("Łąka")), QStringLiteral("Łąka")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.toString(), c.text) << c.what;
}

TEST(V5VariantText, ArraysHaveNoTextForm)
{
    Variant a = Variant::fromArray({Variant::fromInt32(1)});
    EXPECT_THROW(a.toString(), v5::EVariantError);
}

// When ok is false the conversion must throw, and asInt is not looked at.
struct NumberCase {
    const char* what;
    Variant value;
    bool ok;
    int64_t asInt;
};

TEST(V5VariantNumbers, IntegerConversionRoundsHalfToEvenAndChecksRange)
{
    // An exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Money of raw 25001 is
    // 2.5001, past the half, so it gives 3. Empty counts as 0 while null throws, and 3e9 throws
    // because it exceeds 2147483647.
    const NumberCase cases[] = {
        {"empty is 0", Variant(), true, 0},
        {"2.5 goes to 2", Variant::fromDouble(2.5), true, 2},
        {"3.5 goes to 4", Variant::fromDouble(3.5), true, 4},
        {"-2.5 goes to -2", Variant::fromDouble(-2.5), true, -2},
        {"money 2.5 goes to 2", Variant::fromCurrency(q7::Currency::fromRaw(25000)), true, 2},
        {"money 2.5001 goes to 3", Variant::fromCurrency(q7::Currency::fromRaw(25001)), true, 3},
        {"true is -1", Variant::fromBool(true), true, -1},
        {"text of a whole number", Variant::fromString(QStringLiteral(" 42")), true, 42},
        {"text of a real", Variant::fromString(QStringLiteral("7,5")), true, 8},
        {"text of letters", Variant::fromString(QStringLiteral("abc")), false, 0},
        {"null", Variant::null(), false, 0},
        {"beyond 32 bits", Variant::fromDouble(3e9), false, 0},
    };
    for (const auto& c : cases) {
        if (c.ok)
            EXPECT_EQ(c.value.toInt32(), c.asInt) << c.what;
        else
            EXPECT_THROW(c.value.toInt32(), v5::EVariantError) << c.what;
    }
}

TEST(V5VariantNumbers, TextUsesTheDecimalSeparatorGiven)
{
    Variant v = Variant::fromString(QStringLiteral("1.25"));
    EXPECT_THROW(v.toDouble(), v5::EVariantError);              // the engine's separator is ","
    // The format given applies to this call, so the same variant that failed above can now be read
    // with a point.
    EXPECT_DOUBLE_EQ(v.toDouble(q7::fileFormat()), 1.25);
    EXPECT_EQ(Variant::fromDouble(1.25).toString(q7::fileFormat()), QStringLiteral("1.25"));
}

TEST(V5VariantNumbers, MoneyAndBooleans)
{
    // Money keeps four decimals, so 1.23456 becomes 12345.6 ten-thousandths and rounds to 12346.
    EXPECT_EQ(Variant::fromDouble(1.23456).toCurrency().raw(), 12346);
    EXPECT_EQ(Variant::fromInt32(3).toCurrency().raw(), 30000);
    EXPECT_EQ(Variant::fromString(QStringLiteral("2,5")).toCurrency().raw(), 25000);
    EXPECT_THROW(Variant::fromDouble(1e30).toCurrency(), v5::EVariantError);

    // Text is accepted as true or false in either case of letters, or as a number, where 2 counts
    // as true. Other words throw. Empty gives false, but null throws.
    EXPECT_TRUE(Variant::fromString(QStringLiteral("TRUE")).toBool());
    EXPECT_FALSE(Variant::fromString(QStringLiteral("false")).toBool());
    EXPECT_TRUE(Variant::fromString(QStringLiteral("2")).toBool());
    EXPECT_FALSE(Variant().toBool());
    EXPECT_THROW(Variant::fromString(QStringLiteral("tak")).toBool(), v5::EVariantError);
    EXPECT_THROW(Variant::null().toBool(), v5::EVariantError);
}

TEST(V5VariantConvert, KeepsTheTypeAskedFor)
{
    struct Case {
        Variant from;
        int32_t to;
        Variant expected;
    };
    // An empty variant becomes date 0, and a number turned to null loses its value.
    const Case cases[] = {
        {Variant::fromString(QStringLiteral("12")), v5::varSmallint, Variant::fromInt16(12)},
        {Variant::fromInt32(255), v5::varByte, Variant::fromByte(255)},
        {Variant::fromDouble(1.5), v5::varString, Variant::fromString(QStringLiteral("1,5"))},
        {Variant(), v5::varDate, Variant::fromDate(0)},
        {Variant::fromInt32(1), v5::varBoolean, Variant::fromBool(true)},
        {Variant::fromInt32(7), v5::varNull, Variant::null()},
        {Variant::fromDouble(0.5), v5::varSingle, Variant::fromSingle(0.5f)},
    };
    for (const auto& c : cases) {
        Variant r = c.from.convertTo(c.to);
        // The kind is checked apart from the value, so a result with the right number but the
        // wrong kind is still caught.
        EXPECT_EQ(r.varType(), c.to);
        EXPECT_TRUE(r == c.expected) << r.toString().toStdString();
    }
    // 255 fits in a byte in the table above, and 256 is the first value that does not. It must
    // throw, not wrap to 0.
    EXPECT_THROW(Variant::fromInt32(256).convertTo(v5::varByte), v5::EVariantError);
    EXPECT_THROW(Variant::fromInt32(1).convertTo(v5::varOleStr), v5::EVariantError);
}

TEST(V5VariantConvert, DatesFromTextAndNumbers)
{
    q7::TDateTime d = q7::encodeDate(2024, 3, 1);
    EXPECT_DOUBLE_EQ(Variant::fromString(QStringLiteral("2024-03-01")).toDateTime(), d);
    // A number is taken directly as the date value, with no calendar conversion.
    EXPECT_DOUBLE_EQ(Variant::fromInt32(2).toDateTime(), 2.0);
    EXPECT_THROW(Variant::fromString(QStringLiteral("wczoraj")).toDateTime(), v5::EVariantError);
}

TEST(V5VariantArray, BoundsAndCopyOnWrite)
{
    // The second argument is the lower bound, so two items get the indexes 1 and 2, and index 0 is
    // out of range.
    Variant a = Variant::fromArray({Variant::fromInt32(1), Variant::fromInt32(2)}, 1);
    EXPECT_TRUE(a.isArray());
    EXPECT_EQ(a.arrayLow(), 1);
    EXPECT_EQ(a.arrayHigh(), 2);
    Variant b = a;
    // Writing through b must not reach a, even if the two share their items until the write.
    b.setArrayItem(2, Variant::fromString(QStringLiteral("x")));
    EXPECT_EQ(a.arrayItem(2).toInt32(), 2);   // the copy changed alone
    EXPECT_EQ(b.arrayItem(2).toString(), QStringLiteral("x"));
    EXPECT_THROW(a.arrayItem(0), v5::EVariantError);
    EXPECT_THROW(Variant::fromInt32(1).arrayLow(), v5::EVariantError);
}

TEST(V5VariantOrder, CompareAcrossKinds)
{
    struct Case {
        Variant a, b;
        int expected;
    };
    // Text against text goes by character code, so "B" (66) comes before "a" (97). Text against a
    // number compares as numbers: "10" is above 9, though as text it would come first. True counts
    // as -1 and so is below 0. The two largest 64-bit values would become equal as doubles, so
    // they must be compared as integers.
    const Case cases[] = {
        {Variant::fromInt32(2), Variant::fromDouble(2.5), -1},
        {Variant::fromCurrency(q7::Currency::fromInt(3)), Variant::fromInt32(3), 0},
        {Variant::fromString(QStringLiteral("b")), Variant::fromString(QStringLiteral("a")), 1},
        {Variant::fromString(QStringLiteral("B")), Variant::fromString(QStringLiteral("a")), -1},
        {Variant::fromString(QStringLiteral("10")), Variant::fromInt32(9), 1},
        {Variant::null(), Variant(), 0},
        {Variant::null(), Variant::fromInt32(-5), -1},
        {Variant::fromBool(true), Variant::fromInt32(0), -1},
        {Variant::fromInt64(INT64_MAX), Variant::fromInt64(INT64_MAX - 1), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v5::compareVariants(c.a, c.b), c.expected) << c.a.toString().toStdString() << " ? "
                                                             << c.b.toString().toStdString();
    // Text that is not a number cannot be ordered against one, so the comparison throws and gives
    // no order.
    EXPECT_THROW(v5::compareVariants(Variant::fromString(QStringLiteral("x")), Variant::fromInt32(1)),
                 v5::EVariantError);
}

// The two values are equal but differ in kind, so the kind of the result tells which argument came
// back. Both functions return b, the double; swapping the arguments on a tie would change the kind
// the caller gets.
TEST(V5VariantOrder, MinAndMaxGiveTheSecondOnATie)
{
    Variant a = Variant::fromInt32(5);
    Variant b = Variant::fromDouble(5.0);
    EXPECT_EQ(v5::VarMin(a, b).varType(), v5::varDouble);
    EXPECT_EQ(v5::VarMax(a, b).varType(), v5::varDouble);
    EXPECT_EQ(v5::VarMin(Variant::fromInt32(1), Variant::fromInt32(2)).toInt32(), 1);
    EXPECT_EQ(v5::VarMax(Variant::fromInt32(1), Variant::fromInt32(2)).toInt32(), 2);
}

}
