// Date-time texts and the two sets of settings.
#include "numtext_p.h"

#include <QDate>

namespace q7 {

namespace {

// Fills just the month and day names; separators and the date and time patterns keep the defaults
// of FormatSettings unless the caller sets them.
FormatSettings polishNames()
{
    FormatSettings fs;
    fs.longMonthNames = {
        QStringLiteral("styczeń"), QStringLiteral("luty"), QStringLiteral("marzec"),
        QStringLiteral("kwiecień"), QStringLiteral("maj"), QStringLiteral("czerwiec"),
        QStringLiteral("lipiec"), QStringLiteral("sierpień"), QStringLiteral("wrzesień"),
        QStringLiteral("październik"), QStringLiteral("listopad"), QStringLiteral("grudzień"),
    };
    fs.shortMonthNames = {
        QStringLiteral("sty"), QStringLiteral("lut"), QStringLiteral("mar"), QStringLiteral("kwi"),
        QStringLiteral("maj"), QStringLiteral("cze"), QStringLiteral("lip"), QStringLiteral("sie"),
        QStringLiteral("wrz"), QStringLiteral("paź"), QStringLiteral("lis"), QStringLiteral("gru"),
    };
    // Sunday comes first because dayOfWeek counts from 1 for Sunday and nameAt takes that number
    // as it is.
    fs.longDayNames = {
        QStringLiteral("niedziela"), QStringLiteral("poniedziałek"), QStringLiteral("wtorek"),
        QStringLiteral("środa"), QStringLiteral("czwartek"), QStringLiteral("piątek"),
        QStringLiteral("sobota"),
    };
    fs.shortDayNames = {
        QStringLiteral("N"), QStringLiteral("Pn"), QStringLiteral("Wt"), QStringLiteral("Śr"),
        QStringLiteral("Cz"), QStringLiteral("Pt"), QStringLiteral("So"),
    };
    return fs;
}

struct Parts {
    int year = 0, month = 0, day = 0, dow = 0;
    int hour = 0, min = 0, sec = 0, msec = 0;
};

// Decodes the value once for a whole formatting run. A value toStamp refuses gives all zeros, and
// nameAt then yields empty month and day names.
Parts partsOf(TDateTime t)
{
    Parts p;
    decodeDate(t, p.year, p.month, p.day);
    decodeTime(t, p.hour, p.min, p.sec, p.msec);
    p.dow = dayOfWeek(t);
    return p;
}

void appendNumber(QString& out, int value, int width)
{
    QString s = QString::number(value);
    if (s.size() < width)
        out += QString(width - s.size(), u'0');
    out += s;
}

QString nameAt(const QStringList& names, int oneBased)
{
    return oneBased >= 1 && oneBased <= names.size() ? names[oneBased - 1] : QString();
}

bool startsWithCI(QStringView text, qsizetype at, QStringView word)
{
    return text.mid(at).startsWith(word, Qt::CaseInsensitive);
}

char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Walks the pattern one token at a time. Each case appends its text and leaves in count the number
// of pattern characters used, which the end of the loop skips. Letters match in either case, while
// a run has to repeat the very same character.
void appendFormat(QString& out, QStringView fmt, const Parts& p, const FormatSettings& fs, int depth)
{
    // Nested formats (ddddd, c, t) may name each other; two levels are enough for any
    // sensible setting and stop a format that names itself.
    if (depth > 2)
        return;
    // Holds the last letter token, so that an M straight after an hour means minutes: in hh:mm the
    // colon is no letter and leaves H in place. A second mm then follows N and is the month again.
    char16_t lastToken = u' ';
    // Once set it stays set for the rest of this call, so an hour written after the marker is on
    // the 12-hour clock too.
    bool use12Hour = false;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t starter = fmt[i].unicode();
        char16_t token = upperAscii(starter);
        if (isAsciiLetter(starter)) {
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        // Run length of the same character, as written.
        qsizetype count = 1;
        auto takeCount = [&] {
            while (i + count < n && fmt[i + count].unicode() == starter)
                ++count;
        };
        switch (token) {
        case u'Y':
            takeCount();
            if (count <= 2)
                appendNumber(out, p.year % 100, 2);
            else
                appendNumber(out, p.year, 4);
            break;
        case u'M':
            takeCount();
            if (count == 1)
                appendNumber(out, p.month, 1);
            else if (count == 2)
                appendNumber(out, p.month, 2);
            else if (count == 3)
                out += nameAt(fs.shortMonthNames, p.month);
            else
                out += nameAt(fs.longMonthNames, p.month);
            break;
        case u'D':
            takeCount();
            if (count == 1)
                appendNumber(out, p.day, 1);
            else if (count == 2)
                appendNumber(out, p.day, 2);
            else if (count == 3)
                out += nameAt(fs.shortDayNames, p.dow);
            else if (count == 4)
                out += nameAt(fs.longDayNames, p.dow);
            else if (count == 5)
                appendFormat(out, fs.shortDateFormat, p, fs, depth + 1);
            else
                appendFormat(out, fs.longDateFormat, p, fs, depth + 1);
            break;
        case u'H': {
            takeCount();
            // A 12-hour clock when an am/pm marker follows before the next hour.
            bool quoted = false;
            // Looks ahead without moving i. The first a outside quotes settles the question,
            // marker or not, and another hour ends the search. With h:nn am/pm, hour 15 is written
            // as 3.
            for (qsizetype j = i + count; j < n; ++j) {
                const char16_t c = fmt[j].unicode();
                if (c == u'\'' || c == u'"') {
                    quoted = !quoted;
                } else if (!quoted && (c == u'a' || c == u'A')) {
                    if (startsWithCI(fmt, j, u"am/pm") || startsWithCI(fmt, j, u"a/p")
                        || startsWithCI(fmt, j, u"ampm"))
                        use12Hour = true;
                    break;
                } else if (!quoted && (c == u'h' || c == u'H')) {
                    break;
                }
            }
            int h = p.hour;
            if (use12Hour) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            appendNumber(out, h, count > 1 ? 2 : 1);
            break;
        }
        case u'N':
            takeCount();
            appendNumber(out, p.min, count > 1 ? 2 : 1);
            break;
        case u'S':
            // "sss" is one run: the seconds with two digits.
            takeCount();
            appendNumber(out, p.sec, count > 1 ? 2 : 1);
            break;
        case u'Z':
            takeCount();
            appendNumber(out, p.msec, count >= 3 ? 3 : 1);
            break;
        case u'T':
            takeCount();
            appendFormat(out, count == 1 ? fs.shortTimeFormat : fs.longTimeFormat, p, fs, depth + 1);
            break;
        case u'C':
            takeCount();
            appendFormat(out, fs.shortDateFormat, p, fs, depth + 1);
            // Midnight shows the date alone; milliseconds by themselves do not bring in the time.
            if (p.hour != 0 || p.min != 0 || p.sec != 0) {
                out += u' ';
                appendFormat(out, fs.longTimeFormat, p, fs, depth + 1);
            }
            break;
        case u'A':
            if (startsWithCI(fmt, i, u"am/pm")) {
                // The marker is copied from the pattern and keeps its letter case; offset 3 skips
                // am/ to reach pm.
                out += fmt.mid(i + (p.hour >= 12 ? 3 : 0), 2);
                count = 5;
                use12Hour = true;
            } else if (startsWithCI(fmt, i, u"a/p")) {
                out += fmt.mid(i + (p.hour >= 12 ? 2 : 0), 1);
                count = 3;
                use12Hour = true;
            } else if (startsWithCI(fmt, i, u"ampm")) {
                out += p.hour >= 12 ? fs.timePMString : fs.timeAMString;
                count = 4;
                use12Hour = true;
            } else {
                out += QChar(starter);
            }
            break;
        case u'/':
            out += fs.dateSeparator;
            break;
        case u':':
            out += fs.timeSeparator;
            break;
        case u'\'':
        case u'"': {
            // Copies up to the matching quote; the other kind of quote inside is plain text.
            // Without a closing quote the rest of the pattern is literal, and count then stops at
            // n.
            qsizetype j = i + 1;
            while (j < n && fmt[j].unicode() != starter)
                out += fmt[j++];
            count = (j < n ? j + 1 : j) - i;
            break;
        }
        default:
            out += QChar(starter);
            break;
        }
        i += count;
    }
}

// ---- scanning ----

void scanBlanks(QStringView s, qsizetype& pos)
{
    while (pos < s.size() && s[pos] == u' ')
        ++pos;
}

// Reads an unsigned number after optional blanks. On failure number and length are untouched,
// though pos may have moved past the blanks. The length counts leading zeros, which lets
// scanDateText tell the year 0024 from 24.
bool scanNumber(QStringView s, qsizetype& pos, int& number, int& length)
{
    scanBlanks(s, pos);
    qsizetype i = pos;
    int n = 0;
    // At most the digits that keep the number below 10000, as the old scanner read them.
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && n < 1000) {
        // The limit is tested before each digit: 20240115 yields 2024 and leaves 0115 for the next
        // scan.
        n = n * 10 + (s[i].unicode() - u'0');
        ++i;
    }
    if (i == pos)
        return false;
    length = int(i - pos);
    pos = i;
    number = n;
    return true;
}

bool scanChar(QStringView s, qsizetype& pos, QChar ch)
{
    scanBlanks(s, pos);
    if (pos < s.size() && s[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

bool scanString(QStringView s, qsizetype& pos, const QString& word)
{
    // An empty word would match anywhere, so an empty AM setting would turn every time into a
    // morning one.
    if (word.isEmpty())
        return false;
    scanBlanks(s, pos);
    if (startsWithCI(s, pos, word)) {
        pos += word.size();
        return true;
    }
    return false;
}

enum class DateOrder { MDY, DMY, YMD };

// The first of the letters y, e, m or d decides: dd.mm.yyyy is DMY and yyyy-mm-dd is YMD. A format
// with none of them counts as MDY.
DateOrder dateOrderOf(const QString& shortDateFormat)
{
    for (QChar c : shortDateFormat) {
        switch (upperAscii(c.unicode())) {
        case u'E':
        case u'Y': return DateOrder::YMD;
        case u'M': return DateOrder::MDY;
        case u'D': return DateOrder::DMY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

// Reads an hour with optional minutes, seconds and milliseconds, each part allowed only after the
// one before it. The am/pm marker may stand before or after the digits, and baseHour is -1 while
// none has been found.
bool scanTime(QStringView s, qsizetype& pos, const FormatSettings& fs, TDateTime& out)
{
    int baseHour = -1;
    if (scanString(s, pos, fs.timeAMString) || scanString(s, pos, QStringLiteral("AM")))
        baseHour = 0;
    else if (scanString(s, pos, fs.timePMString) || scanString(s, pos, QStringLiteral("PM")))
        baseHour = 12;
    int hour, min = 0, sec = 0, msec = 0, len;
    if (!scanNumber(s, pos, hour, len))
        return false;
    if (scanChar(s, pos, fs.timeSeparator)) {
        if (!scanNumber(s, pos, min, len))
            return false;
        if (scanChar(s, pos, fs.timeSeparator)) {
            if (!scanNumber(s, pos, sec, len))
                return false;
            // The digits after the decimal separator are whole milliseconds, so .5 means 5 ms, in
            // line with what the z token writes.
            if (scanChar(s, pos, fs.decimalSeparator) && !scanNumber(s, pos, msec, len))
                return false;
        }
    }
    if (baseHour < 0) {
        if (scanString(s, pos, fs.timeAMString) || scanString(s, pos, QStringLiteral("AM")))
            baseHour = 0;
        else if (scanString(s, pos, fs.timePMString) || scanString(s, pos, QStringLiteral("PM")))
            baseHour = 12;
    }
    if (baseHour >= 0) {
        // With a marker the hour has to be 1 to 12. Twelve counts as 0 before the base is added,
        // so 12 AM is 0 and 12 PM is 12.
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    scanBlanks(s, pos);
    // encodeTime throws on fields out of range; this check turns them into a plain false.
    if (hour > 23 || min > 59 || sec > 59 || msec > 999)
        return false;
    out = encodeTime(hour, min, sec, msec);
    return true;
}

} // namespace

namespace detail {

// Reads a date at pos and leaves pos behind it and any blanks, ready for a time; the callers check
// whether text remains. On failure pos may have moved, but out is untouched.
bool scanDateText(QStringView s, qsizetype& pos, const FormatSettings& fs, int currentYear, TDateTime& out)
{
    const DateOrder order = dateOrderOf(fs.shortDateFormat);
    int n1, n2, n3, l1, l2, l3;
    if (!(scanNumber(s, pos, n1, l1) && scanChar(s, pos, fs.dateSeparator) && scanNumber(s, pos, n2, l2)))
        return false;
    int y, m, d;
    if (scanChar(s, pos, fs.dateSeparator)) {
        if (!scanNumber(s, pos, n3, l3))
            return false;
        int yearLen;
        switch (order) {
        case DateOrder::MDY: y = n3; yearLen = l3; m = n1; d = n2; break;
        case DateOrder::DMY: y = n3; yearLen = l3; m = n2; d = n1; break;
        default: y = n1; yearLen = l1; m = n2; d = n3; break;
        }
        if (yearLen <= 2) {
            // The hundred years from 50 years back.
            const int base = currentYear - 50;
            // For currentYear 2024 the base is 1974: 74 becomes 1974, while 73 gives 1973, below
            // the base, and moves to 2073.
            y += base / 100 * 100;
            if (y < base)
                y += 100;
        }
    } else {
        // Two numbers are day and month of the current year; both other orders put the month
        // first. 29 February thus passes only when currentYear is a leap year.
        y = currentYear;
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    }
    scanChar(s, pos, u'.');
    scanBlanks(s, pos);
    return tryEncodeDate(y, m, d, out);
}

} // namespace detail

// Built on the first call and shared from then on. Numbers use a point and an ordinary space,
// unlike polishFormat.
const FormatSettings& fileFormat()
{
    static const FormatSettings fs = [] {
        FormatSettings f = polishNames();
        f.decimalSeparator = u'.';
        f.thousandSeparator = u' ';
        return f;
    }();
    return fs;
}

const FormatSettings& polishFormat()
{
    static const FormatSettings fs = [] {
        FormatSettings f = polishNames();
        f.decimalSeparator = u',';
        f.thousandSeparator = QChar(0x00A0);   // the hard space of a Polish desktop
        return f;
    }();
    return fs;
}

QString formatDateTime(const QString& pattern, TDateTime value, const FormatSettings& fs)
{
    const Parts p = partsOf(value);
    QString out;
    appendFormat(out, pattern.isEmpty() ? QStringView(u"c") : QStringView(pattern), p, fs, 0);
    return out;
}

bool tryStrToDate(const QString& text, TDateTime& out, const FormatSettings& fs)
{
    qsizetype pos = 0;
    TDateTime d;
    // The whole text has to be used up: a date with a trailing word fails, and out keeps its old
    // value.
    if (!detail::scanDateText(text, pos, fs, QDate::currentDate().year(), d) || pos != text.size())
        return false;
    out = d;
    return true;
}

bool tryStrToDateTime(const QString& text, TDateTime& out, const FormatSettings& fs)
{
    qsizetype pos = 0;
    TDateTime date = 0, time = 0;
    if (detail::scanDateText(text, pos, fs, QDate::currentDate().year(), date)
        && (pos == text.size() || (scanTime(text, pos, fs, time) && pos == text.size()))) {
        // Before day zero the time is subtracted, matching toStamp: day -1 at 06:00 is -1.25.
        out = date >= 0 ? date + time : date - time;
        return true;
    }
    // A time alone.
    pos = 0;
    // The date attempt has already moved pos, so the scan starts over; the result is a fraction of
    // day zero.
    if (scanTime(text, pos, fs, time) && pos == text.size()) {
        out = time;
        return true;
    }
    return false;
}

}
