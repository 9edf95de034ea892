/*
 * Checks dates and times kept as a double, whose whole part counts days from 30 December 1899 and
 * whose fraction is the time of day. The DayCount tests pin encoding and decoding, first against
 * known values and then against Qt's calendar. The DateTimeText tests turn such values into text
 * by pattern, and the DateTimeParse tests read text back. Both later groups build expected values
 * with encodeDate and encodeTime, so look at a failing day count first. Names, separators and
 * field order come from FormatSettings, which a test copies before it changes a field.
 */
#include "textprint.h"

#include "q7/datetime.h"
#include "q7/exception.h"
#include "q7/numtext.h"
#include "numtext_p.h"

#include <gtest/gtest.h>

#include <QDate>
#include <cmath>

using namespace q7;

namespace {

struct Ymd { int y, m, d; };

// The fields start at zero, so reading them is defined whether or not decodeDate writes them.
Ymd ymd(TDateTime t)
{
    Ymd r{};
    decodeDate(t, r.y, r.m, r.d);
    return r;
}

// Adding the time is right from the epoch on. Before it the fraction counts by its absolute value,
// so 29 December 1899 06:00 would come out as -1 + 0.25 = -0.75, which reads as 30 December 18:00;
// tests of such dates write the number itself, here -1.25.
TDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return encodeDate(y, mo, d) + encodeTime(h, mi, s, ms);
}

} // namespace

// ---- day counts ----

TEST(DayCount, KnownDays)
{
    // 1900 was no leap year, so day 60 is 28 February and day 61 is already 1 March. Whole day
    // counts are exact in a double, which is why the test compares them with EXPECT_EQ.
    const struct { double t; int y, m, d; } cases[] = {
        {0, 1899, 12, 30}, {1, 1899, 12, 31}, {2, 1900, 1, 1}, {60, 1900, 2, 28}, {61, 1900, 3, 1},
        {36526, 2000, 1, 1}, {36585, 2000, 2, 29}, {-1, 1899, 12, 29}, {-693593, 1, 1, 1},
        {2958465, 9999, 12, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(encodeDate(c.y, c.m, c.d), c.t);
        const Ymd r = ymd(c.t);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.m, c.m);
        EXPECT_EQ(r.d, c.d);
    }
}

TEST(DayCount, AgreesWithTheGregorianCalendarEverywhere)
{
    const QDate epoch(1899, 12, 30);
    // A step of 5 days shares no factor with 7, so the roughly 730 000 samples pass through all
    // weekdays and drift across month ends. ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (QDate d(1, 1, 1); d <= QDate(9999, 12, 31); d = d.addDays(5)) {
        const double expected = double(epoch.daysTo(d));
        TDateTime t;
        ASSERT_TRUE(tryEncodeDate(d.year(), d.month(), d.day(), t)) << d.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(t, expected) << d.toString(Qt::ISODate).toStdString();
        const Ymd r = ymd(t);
        ASSERT_EQ(QDate(r.y, r.m, r.d), d);
        // Sunday is 1, Saturday 7.
        ASSERT_EQ(dayOfWeek(t), d.dayOfWeek() % 7 + 1);
    }
}

TEST(DayCount, InvalidDates)
{
    // Years 0 and 10000 lie just outside the range 1 to 9999. 1900 is divisible by 100 but not by
    // 400, so it has no 29 February, while 2000, checked below, has one.
    const Ymd bad[] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1},
                       {2024, 0, 1}, {2024, 4, 31}, {2024, 1, 0}};
    for (const Ymd& b : bad) {
        SCOPED_TRACE(testing::Message() << b.y << "-" << b.m << "-" << b.d);
        // The odd starting value shows that a failed tryEncodeDate leaves its output as it was.
        TDateTime t = 123;
        EXPECT_FALSE(tryEncodeDate(b.y, b.m, b.d, t));
        EXPECT_EQ(t, 123);
        EXPECT_THROW(encodeDate(b.y, b.m, b.d), EConvertError);
    }
    TDateTime t;
    EXPECT_TRUE(tryEncodeDate(2024, 2, 29, t));
    EXPECT_TRUE(tryEncodeDate(2000, 2, 29, t));
}

TEST(DayCount, TimeOfDay)
{
    // Half and a quarter of a day are exact in binary, so these two can be compared without a
    // tolerance.
    EXPECT_EQ(encodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(encodeTime(6, 0, 0, 0), 0.25);
    EXPECT_THROW(encodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(encodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(encodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_THROW(encodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_THROW(encodeTime(-1, 0, 0, 0), EConvertError);

    int h, m, s, ms;
    decodeTime(encodeTime(23, 59, 59, 999), h, m, s, ms);
    EXPECT_EQ(std::tie(h, m, s, ms), std::make_tuple(23, 59, 59, 999));
    // With a day number of 36526 in front, the fraction keeps steps of 2^-37 day, under a
    // microsecond, so the milliseconds must still come back whole.
    decodeTime(36526 + encodeTime(7, 8, 9, 10), h, m, s, ms);
    EXPECT_EQ(std::tie(h, m, s, ms), std::make_tuple(7, 8, 9, 10));
}

TEST(DayCount, BeforeTheEpochTheTimeIsTheFractionsAbsoluteValue)
{
    int h, m, s, ms;
    // The whole part is cut towards zero: -1.25 is day -1, 29 December, and 0.25 of a day.
    // Rounding down would give day -2 and the wrong date.
    EXPECT_EQ(ymd(-1.25).d, 29);
    decodeTime(-1.25, h, m, s, ms);
    EXPECT_EQ(std::tie(h, m, s), std::make_tuple(6, 0, 0));
    EXPECT_EQ(ymd(-0.5).d, 30);   // still 30 December, at noon
    decodeTime(-0.5, h, m, s, ms);
    EXPECT_EQ(h, 12);
    // Milliseconds round first: a hair before midnight is the next day.
    EXPECT_EQ(ymd(0.999999999).d, 31);
    // 0.999999999 of 86 400 000 ms is 86 399 999.91, which rounds to a full day; the date moves on
    // and the time becomes zero together.
    decodeTime(0.999999999, h, m, s, ms);
    EXPECT_EQ(std::tie(h, m, s, ms), std::make_tuple(0, 0, 0, 0));
    // Not a date at all: zeros, never a crash.
    const Ymd nan = ymd(std::nan(""));
    EXPECT_EQ(nan.y, 0);
    EXPECT_EQ(ymd(1e300).m, 0);
}

TEST(DayCount, QDateTimeConversions)
{
    const QDateTime dt(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
    const TDateTime t = fromQDateTime(dt);
    // 1e-9 of a day is about 0.09 ms, so a result that is one millisecond off still fails.
    EXPECT_NEAR(t, encodeDate(2024, 5, 6) + encodeTime(7, 8, 9, 10), 1e-9);
    EXPECT_EQ(toQDateTime(t), dt);
    const QDateTime before(QDate(1899, 12, 29), QTime(6, 0));
    EXPECT_EQ(fromQDateTime(before), -1.25);
    EXPECT_EQ(toQDateTime(-1.25), before);
    EXPECT_FALSE(toQDateTime(std::nan("")).isValid());
    // A null QDateTime becomes 0, the same number as midnight of the epoch day, so the two can't
    // be told apart afterwards.
    EXPECT_EQ(fromQDateTime(QDateTime()), 0);

    // now() is taken between two calls of today(), so the bounds hold even when midnight passes
    // while the test runs.
    const TDateTime day1 = today();
    const TDateTime n = now();
    const TDateTime day2 = today();
    EXPECT_EQ(day1, std::floor(day1));
    EXPECT_GE(n, day1);
    EXPECT_LT(n, day2 + 1);
}

// ---- date-time patterns ----

TEST(DateTimeText, Patterns)
{
    // Month 4 and minute 3 differ, so the text shows which of the two an "m" was taken for.
    const TDateTime t = at(2024, 4, 5, 14, 3, 27, 45);    // a Friday
    // A longer run of "s" is still the seconds: "ss.sss" gives 27.27, and the milliseconds, 45,
    // need "z". A letter with no meaning, such as "Q", is copied as it stands.
    const struct { const char16_t* pattern; const char16_t* expected; } cases[] = {
        {u"yyyy-mm-dd", u"2024-04-05"},
        {u"yy/m/d", u"24-4-5"},
        {u"hh:mm:ss.sss", u"14:03:27.27"},
        {u"hh:nn:ss", u"14:03:27"},
        {u"h:n:s", u"14:3:27"},
        {u"hh dd mm", u"14 05 04"},             // "mm" after a day is the month again
        {u"h m", u"14 3"},                     // right after the hour: minutes
        {u"m", u"4"},
        {u"dd mmmm yyyy", u"05 kwiecień 2024"},
        {u"mmm", u"kwi"},
        {u"ddd, dddd", u"Pt, piątek"},
        {u"zzz|z", u"045|45"},
        {u"c", u"2024-04-05 14:03:27"},
        {u"", u"2024-04-05 14:03:27"},
        {u"ddddd", u"2024-04-05"},
        {u"dddddd", u"5 kwiecień 2024"},
        {u"t|tt", u"14:03|14:03:27"},
        {u"h:nn am/pm", u"2:03 pm"},
        {u"hh:nn AM/PM", u"02:03 PM"},
        {u"h a/p", u"2 p"},
        {u"'rok' yyyy", u"rok 2024"},
        {u"\"mm:hh\" mm", u"mm:hh 04"},
        {u"yyyy'", u"2024"},                    // an open quote runs to the end
        {u"hh 'at' hh", u"14 at 14"},
        {u"Q", u"Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.pattern).toStdString());
        EXPECT_EQ(formatDateTime(QString::fromUtf16(c.pattern), t), QString::fromUtf16(c.expected));
    }
}

TEST(DateTimeText, SecondsAgainAndSmallHours)
{
    // The trace-line pattern writes the seconds twice, with two digits each time.
    EXPECT_EQ(formatDateTime(QStringLiteral("hh:mm:ss.sss"), at(2024, 1, 1, 9, 5, 7)), QStringLiteral("09:05:07.07"));
    // Hour 0 is written 12 on the twelve-hour clock and 0 on the other, and noon is 12 pm.
    const TDateTime half = at(2024, 1, 1, 0, 30, 0);
    EXPECT_EQ(formatDateTime(QStringLiteral("h:nn am/pm"), half), QStringLiteral("12:30 am"));
    EXPECT_EQ(formatDateTime(QStringLiteral("h:nn"), half), QStringLiteral("0:30"));
    EXPECT_EQ(formatDateTime(QStringLiteral("h:nn am/pm"), at(2024, 1, 1, 12, 0, 0)), QStringLiteral("12:00 pm"));
    // "c" leaves out a time of midnight.
    EXPECT_EQ(formatDateTime(QStringLiteral("c"), encodeDate(2024, 1, 1)), QStringLiteral("2024-01-01"));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), -1.25), QStringLiteral("1899-12-29 06:00"));
}

TEST(DateTimeText, SettingsDecideNamesAndSeparators)
{
    // This is a copy, so the changes below don't reach the settings the other tests use.
    FormatSettings fs = polishFormat();
    fs.dateSeparator = u'.';
    fs.timeSeparator = u'.';
    fs.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.timeAMString = QStringLiteral("rano");
    fs.timePMString = QStringLiteral("po poł.");
    const TDateTime t = at(2024, 10, 13, 18, 4, 0);     // a Sunday
    // "/" and ":" in a pattern stand for the separators of the settings, so "dd/mm/yyyy" comes out
    // with points.
    EXPECT_EQ(formatDateTime(QStringLiteral("c"), t, fs), QStringLiteral("13.10.2024 18.04.00"));
    EXPECT_EQ(formatDateTime(QStringLiteral("h ampm"), t, fs), QStringLiteral("6 po poł."));
    EXPECT_EQ(formatDateTime(QStringLiteral("ddd dddd mmm mmmm"), t, fs), QStringLiteral("N niedziela paź październik"));
    // A format that names itself stops instead of recursing for ever.
    fs.shortDateFormat = QStringLiteral("ddddd");
    // "c" expands the short date format, which here is "ddddd", itself the short date format. The
    // test asks for no particular text, just for an end without an exception.
    EXPECT_NO_THROW(formatDateTime(QStringLiteral("c"), t, fs));
}

TEST(DateTimeText, PolishNames)
{
    for (const FormatSettings* fs : {&fileFormat(), &polishFormat()}) {
        // The sizes are asserted first because the indexing below would run past a shorter list.
        // Day names begin with Sunday, so their index is dayOfWeek minus 1.
        ASSERT_EQ(fs->longMonthNames.size(), 12);
        ASSERT_EQ(fs->shortMonthNames.size(), 12);
        ASSERT_EQ(fs->longDayNames.size(), 7);
        ASSERT_EQ(fs->shortDayNames.size(), 7);
        EXPECT_EQ(fs->longMonthNames[0], QStringLiteral("styczeń"));
        EXPECT_EQ(fs->longMonthNames[11], QStringLiteral("grudzień"));
        EXPECT_EQ(fs->shortMonthNames[9], QStringLiteral("paź"));
        EXPECT_EQ(fs->longDayNames[0], QStringLiteral("niedziela"));
        EXPECT_EQ(fs->longDayNames[3], QStringLiteral("środa"));
        EXPECT_EQ(fs->shortDayNames[1], QStringLiteral("Pn"));
        EXPECT_EQ(fs->dateSeparator, u'-');
        EXPECT_EQ(fs->shortDateFormat, QStringLiteral("yyyy-mm-dd"));
    }
    EXPECT_EQ(fileFormat().decimalSeparator, u'.');
    EXPECT_EQ(polishFormat().decimalSeparator, u',');
    EXPECT_EQ(fileFormat().thousandSeparator, u' ');
}

// ---- reading dates ----

TEST(DateTimeParse, DatesInTheOrderOfTheShortFormat)
{
    FormatSettings dmy = fileFormat();
    dmy.shortDateFormat = QStringLiteral("dd.mm.yyyy");
    dmy.dateSeparator = u'.';
    FormatSettings mdy = fileFormat();
    mdy.shortDateFormat = QStringLiteral("m/d/yyyy");
    mdy.dateSeparator = u'/';
    // A text without a year gets the current one, so the expected year can't be a constant.
    const int thisYear = QDate::currentDate().year();

    // Spaces around the numbers and one separator at the end are accepted; a foreign separator, a
    // missing last number or a five-digit year is not.
    const struct { const char* text; const FormatSettings* fs; bool ok; int y, m, d; } cases[] = {
        {"2024-03-05", &fileFormat(), true, 2024, 3, 5},
        {" 2024 - 3 - 5 ", &fileFormat(), true, 2024, 3, 5},
        {"2024-03-05.", &fileFormat(), true, 2024, 3, 5},
        {"03-05", &fileFormat(), true, thisYear, 3, 5},
        {"05.03.2024", &dmy, true, 2024, 3, 5},
        {"05.03", &dmy, true, thisYear, 3, 5},
        {"3/5/2024", &mdy, true, 2024, 3, 5},
        {"2024-02-30", &fileFormat(), false, 0, 0, 0},
        {"2024/03/05", &fileFormat(), false, 0, 0, 0},
        {"2024-03-05x", &fileFormat(), false, 0, 0, 0},
        {"2024-03-", &fileFormat(), false, 0, 0, 0},
        {"12345-01-01", &fileFormat(), false, 0, 0, 0},
        {"", &fileFormat(), false, 0, 0, 0},
        {"2024", &fileFormat(), false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime t = -7;
        ASSERT_EQ(tryStrToDate(QString::fromUtf8(c.text), t, *c.fs), c.ok);
        if (c.ok)
            EXPECT_EQ(t, encodeDate(c.y, c.m, c.d));
        else
            EXPECT_EQ(t, -7);
    }
}

TEST(DateTimeParse, TwoDigitYearsFallInTheFiftyYearWindow)
{
    // The window starts 50 years before the current year: for 2025 it runs from 1975 to 2074, so
    // 74 means 2074 and 75 means 1975.
    const struct { int currentYear; const char* text; int year; } cases[] = {
        {2025, "24-01-02", 2024}, {2025, "74-01-02", 2074}, {2025, "75-01-02", 1975},
        {2025, "99-01-02", 1999}, {2000, "49-01-02", 2049}, {2000, "50-01-02", 1950},
        {2025, "0024-01-02", 24},    // four digits written: taken as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime t;
        qsizetype pos = 0;
        const QString text = QString::fromUtf8(c.text);
        // The inner scanner takes the current year as an argument, which keeps these results
        // independent of the clock.
        ASSERT_TRUE(detail::scanDateText(text, pos, fileFormat(), c.currentYear, t));
        EXPECT_EQ(ymd(t).y, c.year);
    }
}

TEST(DateTimeParse, DateAndTime)
{
    // Missing minutes and seconds count as zero, and a time alone belongs to day 0. An hour of 13
    // contradicts "PM" and is refused.
    const struct { const char* text; bool ok; double expected; } cases[] = {
        {"2024-03-05 14:03:27", true, at(2024, 3, 5, 14, 3, 27)},
        {"2024-03-05 14:03", true, at(2024, 3, 5, 14, 3, 0)},
        {"2024-03-05 14", true, at(2024, 3, 5, 14, 0, 0)},
        {"2024-03-05", true, encodeDate(2024, 3, 5)},
        {"2024-03-05 2:03 PM", true, at(2024, 3, 5, 14, 3, 0)},
        {"2024-03-05 12:10 am", true, at(2024, 3, 5, 0, 10, 0)},
        {"14:03:27", true, encodeTime(14, 3, 27, 0)},
        {"1899-12-29 06:00", true, -1.25},
        {"2024-03-05 25:00", false, 0},
        {"2024-03-05 13:00 PM", false, 0},
        {"2024-03-05 14:60", false, 0},
        {"2024-03-05 14:03 x", false, 0},
        {"x", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime t = -7;
        ASSERT_EQ(tryStrToDateTime(QString::fromUtf8(c.text), t), c.ok);
        // On failure the expected value is the -7 set above, so this line also checks that the
        // output was left alone.
        EXPECT_NEAR(t, c.ok ? c.expected : -7, 1e-9);
    }
}
