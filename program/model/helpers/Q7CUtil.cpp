#include "Q7CUtil.h"

#include "Q7CConfig.h"
#include "Q7CReg.h"

#include <q7/codec.h>

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>

// ---------------------------------------------------------------------------------------
// Number formats

QString FloatToWidth(int width, double x)
{
    if (width < 0)
        width = 0;
    QString text = QString::number(x, 'f', 5);
    // A value that rounds to zero is written without a sign.
    if (text.startsWith(u'-')
        && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        text.remove(0, 1);
    const qsizetype point = text.indexOf(u'.');
    if (point > width)
        return text.left(point);    // wider than the field: all integer digits, no fraction
    text = text.rightJustified(width + 3, u' ');
    while (text.size() > width) {
        if (text.endsWith(u'0'))
            text.chop(1);
        else if (text.startsWith(u' '))
            text.remove(0, 1);
        else
            text.chop(1);
    }
    return text;
}

namespace {

// Money is held to four decimals: the amount is formatted as that fixed-point value, so that
// the noise of a sum or product in doubles (430.60999999987) never reaches the page.
QString FormatMoney(const QString& pattern, double x, const q7::FormatSettings& fs)
{
    q7::Currency amount;
    try {
        amount = q7::Currency::fromDouble(x);
    } catch (const std::exception&) {
        // Beyond the fixed-point range (or not a number): as the number stands.
        return q7::formatFloat(pattern, x, fs);
    }
    return q7::formatCurr(pattern, amount, fs);
}

}

QString RatePattern() { return ConfigValue(QStringLiteral("Wzorzec druku stawek")); }

QString PricePattern() { return ConfigValue(QStringLiteral("Wzorzec druku cen")); }

QString FormatRate(double x, const q7::FormatSettings& fs) { return FormatMoney(RatePattern(), x, fs); }

QString FormatPrice(double x, const q7::FormatSettings& fs) { return FormatMoney(PricePattern(), x, fs); }

QString FormatPrice(q7::Currency x, const q7::FormatSettings& fs) { return q7::formatCurr(PricePattern(), x, fs); }

namespace {

// QString::number(x, 'f', decimals) into out (kFigureRoom bytes) for a finite x below 10^15;
// 0 for any other x. The nearest text, as both give it; an exact half in the last place goes
// away from zero as Qt rounds it (std::to_chars would take the even neighbour).
int FixedChars(double x, int decimals, char* out)
{
    if (!(std::fabs(x) < 1e15) || decimals < 0 || decimals > 9)
        return 0;
    if (x == 0)
        x = 0;   // Qt writes a negative zero without its sign
    // The usual figure: x scaled to a whole number of its last places lies well away from a
    // half, so that the product's own rounding (below 0.002 there) cannot change which whole
    // number is nearest; its digits are then written from that number.
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const double scaled = std::fabs(x) * kScale[decimals];
    if (scaled < 1e13) {
        const double below = std::floor(scaled);
        const double fraction = scaled - below;
        if (std::fabs(fraction - 0.5) > 0.01) {
            const uint64_t places = uint64_t(below) + (fraction > 0.5 ? 1 : 0);
            uint64_t unit = 1;
            for (int i = 0; i < decimals; ++i)
                unit *= 10;
            char* p = out;
            if (x < 0)
                *p++ = '-';
            p = std::to_chars(p, out + kFigureRoom, places / unit).ptr;
            if (decimals > 0) {
                *p++ = '.';
                uint64_t rest = places % unit;
                for (int i = decimals - 1; i >= 0; --i, rest /= 10)
                    p[i] = char('0' + rest % 10);
                p += decimals;
            }
            return int(p - out);
        }
    }
    // An exact half at the last decimal is x * 2^(decimals + 1) an odd whole number.
    const double halves = std::ldexp(x, decimals + 1);
    if (halves != std::trunc(halves) || std::fmod(halves, 2.0) == 0)
        return int(std::to_chars(out, out + kFigureRoom, x, std::chars_format::fixed, decimals).ptr - out);
    // One decimal more is exact and ends in 5: that 5 goes, and one is added in the last place.
    int n = int(std::to_chars(out, out + kFigureRoom, x, std::chars_format::fixed, decimals + 1).ptr - out) - 1;
    if (decimals == 0)
        --n;   // the point
    int i = n - 1;
    for (; i >= 0 && (out[i] == '9' || out[i] == '.'); --i)
        if (out[i] == '9')
            out[i] = '0';
    if (i >= 0 && out[i] != '-') {
        ++out[i];
    } else {
        std::copy_backward(out + i + 1, out + n, out + n + 1);
        out[i + 1] = '1';
        ++n;
    }
    return n;
}

}

namespace {

// FixedChars(x, 5) of the usual figure (below 10^8, away from a half in the fifth decimal)
// without a sign for one that rounds to zero, its length and the place of its point set; 0
// for any other figure.
int FiveDecimals(double x, char* out, int& point)
{
    const double a = std::fabs(x);
    if (!(a < 1e8))
        return 0;
    const double scaled = a * 1e5;
    const uint64_t below = uint64_t(scaled);   // the floor: scaled is not negative
    const double fraction = scaled - double(below);
    if (std::fabs(fraction - 0.5) <= 0.01)
        return 0;
    const uint64_t places = below + (fraction > 0.5 ? 1 : 0);
    char* p = out;
    if (x < 0 && places != 0)
        *p++ = '-';
    p = std::to_chars(p, out + kFigureRoom, places / 100000).ptr;
    point = int(p - out);
    *p++ = '.';
    uint32_t rest = uint32_t(places % 100000);
    for (int i = 4; i >= 0; --i, rest /= 10)
        p[i] = char('0' + rest % 10);
    return point + 6;
}

}

char* WriteFloatToWidth(char* out, int width, double x)
{
    char text[kFigureRoom];
    width = std::max(width, 0);
    // FloatToWidth's steps on the digits where they stand: the text is the padding's blanks
    // followed by text[first, first + size).
    int first = 0, point = 0;
    int n = FiveDecimals(x, text, point);
    if (n == 0) {
        n = FixedChars(x, 5, text);
        if (n == 0)
            return nullptr;
        if (text[0] == '-' && std::none_of(text + 1, text + n, [](char c) { return c >= '1' && c <= '9'; }))
            first = 1;
        point = int(std::find(text + first, text + n, '.') - (text + first));
    }
    if (point > width)
        return std::copy_n(text + first, point, out);
    int size = n - first;
    int pad = std::max(width + 3 - size, 0);
    while (pad + size > width) {
        if (size > 0 && text[first + size - 1] == '0')
            --size;
        else if (pad > 0)
            --pad;
        else
            --size;
    }
    out = std::fill_n(out, pad, ' ');
    return std::copy_n(text + first, size, out);
}

char* WriteFixed(char* out, double x, int width, int decimals)
{
    char text[kFigureRoom];
    const int n = FixedChars(x, decimals, text);
    if (n == 0)
        return nullptr;
    if (n < width)
        out = std::fill_n(out, width - n, ' ');
    return std::copy_n(text, n, out);
}

void AppendFloatToWidth(QByteArray& out, int width, double x)
{
    const qsizetype at = out.size();
    out.resize(at + std::max(width, 0) + kFigureRoom);
    if (char* end = WriteFloatToWidth(out.data() + at, width, x)) {
        out.truncate(end - out.constData());
    } else {
        out.truncate(at);
        q7::appendCp1250Refs(out, FloatToWidth(width, x));
    }
}

void AppendFixed(QByteArray& out, double x, int width, int decimals)
{
    const qsizetype at = out.size();
    out.resize(at + std::max(width, 0) + kFigureRoom);
    if (char* end = WriteFixed(out.data() + at, x, width, decimals)) {
        out.truncate(end - out.constData());
    } else {
        out.truncate(at);
        q7::appendCp1250Refs(out, QString::number(x, 'f', decimals).rightJustified(width, u' '));
    }
}

qsizetype MoneyChars(const QString& pattern, double x, char16_t* out, const q7::FormatSettings& fs)
{
    q7::Currency amount;
    try {
        amount = q7::Currency::fromDouble(x);
    } catch (const std::exception&) {
        return -1;
    }
    return q7::formatCurrChars(pattern, amount, out, fs);
}

char* WriteMoney(char* out, const QString& pattern, double x)
{
    // The general text of the four-decimal amount: its whole part, then the fraction's digits
    // without trailing zeros (an amount never reaches the exponent form).
    if (!pattern.isEmpty() || !(std::fabs(x) < 1e8))
        return nullptr;
    const int64_t raw = q7::Currency::fromDouble(x).raw();
    if (raw < 0)
        *out++ = '-';
    const uint64_t mag = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    out = std::to_chars(out, out + kFigureRoom, mag / 10000).ptr;
    const unsigned fraction = unsigned(mag % 10000);
    if (fraction != 0) {
        const char digits[4] = {char('0' + fraction / 1000), char('0' + fraction / 100 % 10),
                                char('0' + fraction / 10 % 10), char('0' + fraction % 10)};
        int n = 4;
        while (digits[n - 1] == '0')
            --n;
        *out++ = '.';
        out = std::copy_n(digits, n, out);
    }
    return out;
}

char* WritePointPattern(char* out, double x, int decimals)
{
    // The pattern rounds the 15-digit decimal of x half away from zero. Below 10^10 that
    // decimal and x scaled (with the product's own rounding) lie within 0.007 of each other
    // in the last place: away from a half there both round to the same whole number.
    if (!(x >= 0 && x < 1e10) || decimals < 1 || decimals > 3)
        return nullptr;
    static constexpr double kScale[] = {1, 1e1, 1e2, 1e3};
    static constexpr uint64_t kUnit[] = {1, 10, 100, 1000};
    const double scaled = x * kScale[decimals];
    const double below = std::floor(scaled);
    const double fraction = scaled - below;
    if (std::fabs(fraction - 0.5) <= 0.01)
        return nullptr;
    const uint64_t places = uint64_t(below) + (fraction > 0.5 ? 1 : 0);
    out = std::to_chars(out, out + kFigureRoom, places / kUnit[decimals]).ptr;
    *out++ = '.';
    uint64_t rest = places % kUnit[decimals];
    for (int i = decimals - 1; i >= 0; --i, rest /= 10)
        out[i] = char('0' + rest % 10);
    return out + decimals;
}

void AppendPointPattern(QByteArray& out, double x, int decimals)
{
    const qsizetype at = out.size();
    out.resize(at + kFigureRoom);
    if (char* end = WritePointPattern(out.data() + at, x, decimals)) {
        out.truncate(end - out.constData());
    } else {
        out.truncate(at);
        q7::appendCp1250Refs(out, q7::formatFloat(QStringLiteral("#0.") + QString(decimals, u'0'), x));
    }
}

void AppendMoney(QByteArray& out, const QString& pattern, double x, const q7::FormatSettings& fs)
{
    if (&fs == &q7::fileFormat()) {
        const qsizetype at = out.size();
        out.resize(at + kFigureRoom);
        if (char* end = WriteMoney(out.data() + at, pattern, x)) {
            out.truncate(end - out.constData());
            return;
        }
        out.truncate(at);
    }
    char16_t chars[q7::NumberChars];
    const qsizetype n = MoneyChars(pattern, x, chars, fs);
    if (n < 0)
        q7::appendCp1250Refs(out, FormatMoney(pattern, x, fs));
    else
        q7::appendCp1250Refs(out, QStringView(chars, n));
}

QString FormatPercent(double x, const q7::FormatSettings& fs)
{
    return q7::formatFloat(QStringLiteral("#0.00"), x, fs) + u'%';
}

// ---------------------------------------------------------------------------------------
// Catalogue symbols and names

QString TextBeforeDot(const QString& text)
{
    const qsizetype dot = text.indexOf(u'.');
    return dot < 0 ? text : text.left(dot);
}

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}

QString ExpandKnrSymbol(const QString& text)
{
    const QString symbol = text.trimmed();
    if (symbol.isEmpty() || !isDigit(symbol[0]))
        return symbol;
    QString prefix = QStringLiteral("KNNR");
    for (qsizetype i = 1; i < symbol.size(); ++i) {
        if (symbol[i] == u'-') {
            prefix = QStringLiteral("KNR");
            break;
        }
        if (!isDigit(symbol[i]))
            return symbol;
    }
    return prefix + symbol;
}

QString TrimStars(const QString& name)
{
    const QString whole = name.trimmed();
    qsizetype start = 0;
    while (start < whole.size() && whole[start] == u'*')
        ++start;
    QString kept = whole.mid(start);
    const qsizetype notes = kept.indexOf(QStringLiteral("**"));
    if (notes >= 0)
        kept.truncate(notes);
    kept = kept.trimmed();
    // A name of nothing but marks is kept as it is rather than lost.
    return kept.isEmpty() ? whole : kept;
}

QString VariantLetters(uint32_t mask)
{
    QString letters;
    for (int bit = 0; bit < 26; ++bit) {
        if (mask & (1u << bit))
            letters += QChar(u'A' + bit);
    }
    return letters;
}

// ---------------------------------------------------------------------------------------
// Trace log

bool ReadTraceSwitch()
{
    try {
        return SettingsStore.ReadMachineInt(QStringLiteral("TRACEOUT")) != 0;
    } catch (...) {
        return false;   // an unreadable registry leaves the trace off
    }
}

bool TraceEnabled = false;

namespace {

void readTraceSwitchAtStart()
{
    TraceEnabled = ReadTraceSwitch();
}

}

// The switch is read once, as soon as the application object exists (the registry folder
// may be chosen by then).
Q_COREAPP_STARTUP_FUNCTION(readTraceSwitchAtStart)

void TraceOut(const QString& message)
{
    if (!TraceEnabled)
        return;
    try {
        // "hh:mm:ss.sss": the run after the point writes the seconds once more.
        const QTime now = QTime::currentTime();
        const QString line = QString::asprintf("%02d:%02d:%02d.%02d <- ", now.hour(), now.minute(),
                                               now.second(), now.second())
            + message;

        static QMutex mutex;
        QMutexLocker lock(&mutex);
        QFile file(QStringLiteral("Out.txt"));
        if (!file.open(QIODevice::ReadWrite))
            return;
        QByteArray bytes;
        const qint64 size = file.size();
        if (size > 0) {
            // Keep one line per call even after a last line without its end.
            char last = 0;
            if (file.seek(size - 1) && file.getChar(&last) && last != '\n' && last != '\r')
                bytes += "\r\n";
        }
        if (!file.seek(size))
            return;
        bytes += q7::toCp1250(line);
        bytes += "\r\n";
        file.write(bytes);
    } catch (...) {
        // The trace must never break the program.
    }
}
