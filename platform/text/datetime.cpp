/*
 * Converts between calendar dates, clock times and the double day count that starts at 30 December
 * 1899, with whole days before the point and the time of day after it. Decoding goes through
 * toStamp, which rounds once to milliseconds and splits the value, and then through
 * civilFromDayCount for the calendar date. Encoding checks the fields first and then uses
 * dayCount, the inverse of civilFromDayCount. The Qt conversions are built on the same two paths.
 * Apart from the throwing encoders, bad input gives false, zeros or a null QDateTime.
 */
#include "q7/datetime.h"
#include "q7/exception.h"

#include "datetime_p.h"

#include <cmath>

namespace q7 {

namespace detail {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day number (from 1 January of year 1, that day being 1) of 30 December 1899.
constexpr int64_t kEpochDay = 693594;

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

} // namespace

bool validDate(int y, int m, int d)
{
    // The month is checked before daysInMonth runs, since m indexes its table.
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

int64_t dayCount(int y, int m, int d)
{
    int64_t days = d;
    for (int i = 1; i < m; ++i)
        days += daysInMonth(y, i);
    const int64_t p = y - 1;
    // Adds the leap days of the p full years before y: for 1900 p is 1899, giving 474 - 18 + 4 =
    // 460.
    days += p * 365 + p / 4 - p / 100 + p / 400;
    return days - kEpochDay;
}

bool civilFromDayCount(int64_t day, int& y, int& m, int& d)
{
    // Days from 1 January of year 1 (0-based).
    int64_t n = day + kEpochDay - 1;
    if (n < 0 || n >= 3652059) {   // 3652059 days = years 1..9999
        y = m = d = 0;
        return false;
    }
    int64_t y400 = n / 146097;
    n %= 146097;
    int64_t y100 = n / 36524;
    // The last day of a 400-year cycle is n = 146096, and 146096 / 36524 is 4, which would name a
    // fifth century; the clamp keeps it in the fourth. The y1 clamp does the same for day 1460 of
    // a four-year group.
    if (y100 == 4) y100 = 3;
    n -= y100 * 36524;
    int64_t y4 = n / 1461;
    n %= 1461;
    int64_t y1 = n / 365;
    if (y1 == 4) y1 = 3;
    n -= y1 * 365;
    y = int(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    m = 1;
    while (n >= daysInMonth(y, m)) {
        n -= daysInMonth(y, m);
        ++m;
    }
    d = int(n + 1);
    return true;
}

Stamp toStamp(TDateTime t)
{
    Stamp s;
    // The 1e10 bound keeps the product below at 8.64e17, inside int64_t; NaN and infinities are
    // refused here too.
    if (!std::isfinite(t) || std::fabs(t) > 1e10) {
        s.valid = false;
        return s;
    }
    // Rounded to whole milliseconds; the day is the integer part toward zero and the time of
    // day is taken from the fraction's absolute value (so -1.25 is 29 Dec 1899, 06:00).
    const int64_t ms = std::llround(t * double(kMsPerDay));
    s.day = ms / kMsPerDay;
    s.msOfDay = (ms < 0 ? -ms : ms) % kMsPerDay;
    return s;
}

} // namespace detail

using namespace detail;

bool tryEncodeDate(int year, int month, int day, TDateTime& out)
{
    if (!validDate(year, month, day))
        return false;
    out = double(dayCount(year, month, day));
    return true;
}

TDateTime encodeDate(int year, int month, int day)
{
    TDateTime t;
    if (!tryEncodeDate(year, month, day, t))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return t;
}

TDateTime encodeTime(int hour, int min, int sec, int msec)
{
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return double(((hour * 60 + min) * 60 + sec) * 1000 + msec) / double(kMsPerDay);
}

void decodeDate(TDateTime t, int& year, int& month, int& day)
{
    const Stamp s = toStamp(t);
    if (!s.valid) {
        year = month = day = 0;
        return;
    }
    civilFromDayCount(s.day, year, month, day);
}

void decodeTime(TDateTime t, int& hour, int& min, int& sec, int& msec)
{
    const Stamp s = toStamp(t);
    int64_t ms = s.valid ? s.msOfDay : 0;
    msec = int(ms % 1000);
    ms /= 1000;
    sec = int(ms % 60);
    ms /= 60;
    min = int(ms % 60);
    hour = int(ms / 60);
}

int dayOfWeek(TDateTime t)
{
    const Stamp s = toStamp(t);
    if (!s.valid)
        return 0;
    // Day number 1 is a Monday, so the remainder is 0 for Sunday and the result runs from 1 for
    // Sunday to 7 for Saturday; day 0 gives 693594 % 7 = 6, hence 7.
    int64_t n = (s.day + kEpochDay) % 7;
    if (n < 0)
        n += 7;
    return int(n) + 1;
}

TDateTime fromQDateTime(const QDateTime& dt)
{
    if (!dt.isValid())
        return 0;
    const QDateTime local = dt.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    TDateTime day;
    if (!tryEncodeDate(date.year(), date.month(), date.day(), day))
        return 0;
    const double tod = double(time.msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the time of day counts away from zero, as the day count does.
    return day >= 0 ? day + tod : day - tod;
}

QDateTime toQDateTime(TDateTime t)
{
    const Stamp s = toStamp(t);
    int y, m, d;
    if (!s.valid || !civilFromDayCount(s.day, y, m, d))
        return QDateTime();
    return QDateTime(QDate(y, m, d), QTime::fromMSecsSinceStartOfDay(int(s.msOfDay)));
}

TDateTime now()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

TDateTime today()
{
    const QDate d = QDate::currentDate();
    return encodeDate(d.year(), d.month(), d.day());
}

}
