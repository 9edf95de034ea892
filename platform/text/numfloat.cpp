// Number to text: float patterns, the general, exponent, fixed, number and currency forms.
#include "numtext_p.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace q7 {

namespace detail {

namespace {

constexpr int kNoLimit = INT_MAX / 4;

QString groupThousands(const QString& digits, const FormatSettings& fs)
{
    if (fs.thousandSeparator.isNull() || digits.size() <= 3)
        return digits;
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out += digits[i];
        const qsizetype left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out += fs.thousandSeparator;
    }
    return out;
}

void appendExponent(QString& out, int exp, bool plusSign, int minDigits)
{
    if (exp < 0)
        out += u'-';
    else if (plusSign)
        out += u'+';
    QString digits = QString::number(exp < 0 ? -exp : exp);
    if (digits.size() < minDigits)
        digits.prepend(QString(minDigits - digits.size(), u'0'));
    out += digits;
}

// ---- float patterns ----

struct Section {
    QStringView text;
    int digitCount = 0;       // "0" and "#" placeholders outside literals and the exponent
    int decimalIndex = -1;    // placeholders before the first "."
    int firstZero = -1;       // placeholder index of the first "0"
    int lastZeroEnd = 0;      // placeholder index after the last "0"
    bool scientific = false;
    bool thousands = false;
};

// Splits at ";" outside quotes; at most three sections, an empty one counts as missing.
std::vector<QStringView> splitSections(QStringView pattern)
{
    std::vector<QStringView> out;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n && out.size() < 3) {
        const QChar c = pattern[i];
        if (c == u'"' || c == u'\'') {
            ++i;
            while (i < n && pattern[i] != c)
                ++i;
            if (i < n)
                ++i;
        } else if (c == u';') {
            out.push_back(pattern.mid(start, i - start));
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (out.size() < 3)
        out.push_back(pattern.mid(start, i - start));
    return out;
}

Section scanSection(QStringView text)
{
    Section s;
    s.text = text;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            ++i;
            while (i < n && text[i] != c)
                ++i;
            if (i < n)
                ++i;
        } else if (c == u'E' || c == u'e') {
            ++i;
            if (i < n && (text[i] == u'+' || text[i] == u'-')) {
                s.scientific = true;
                ++i;
                while (i < n && text[i] == u'0')
                    ++i;
            }
        } else {
            if (c == u',')
                s.thousands = true;
            else if (c == u'.') {
                if (s.decimalIndex < 0)
                    s.decimalIndex = s.digitCount;
            } else if (c == u'#') {
                ++s.digitCount;
            } else if (c == u'0') {
                if (s.firstZero < 0)
                    s.firstZero = s.digitCount;
                ++s.digitCount;
                s.lastZeroEnd = s.digitCount;
            }
            ++i;
        }
    }
    if (s.decimalIndex < 0)
        s.decimalIndex = s.digitCount;
    return s;
}

void roundForSection(Decimal& d, const Section& s)
{
    if (s.scientific)
        roundDecimal(d, std::max(s.digitCount, 1), kNoLimit);
    else
        roundDecimal(d, kNoLimit, s.digitCount - s.decimalIndex);
}

QString renderSection(const Section& s, const Decimal& r, bool minus, const FormatSettings& fs)
{
    // Integer and fraction digits of the value as the section lays them out.
    std::string intDigits, fracDigits;
    int exponent = 0;
    const int len = int(r.digits.size());
    if (s.scientific) {
        if (!r.isZero()) {
            for (int i = 0; i < s.decimalIndex; ++i)
                intDigits += i < len ? r.digits[size_t(i)] : '0';
            if (len > s.decimalIndex)
                fracDigits = r.digits.substr(size_t(s.decimalIndex));
            exponent = r.point - s.decimalIndex;
        }
    } else if (!r.isZero()) {
        for (int i = 0; i < r.point; ++i)
            intDigits += i < len ? r.digits[size_t(i)] : '0';
        for (int i = std::max(r.point, 0) - r.point; i > 0; --i)
            fracDigits += '0';
        if (r.point < len)
            fracDigits += r.digits.substr(size_t(std::max(r.point, 0)));
    }
    // Digits the pattern asks for with "0" on both sides of the point.
    const int mandatoryInt = s.firstZero >= 0 ? std::max(s.decimalIndex - s.firstZero, 0) : 0;
    const int mandatoryFrac = std::max(s.lastZeroEnd - s.decimalIndex, 0);
    if (int(intDigits.size()) < mandatoryInt)
        intDigits.insert(0, size_t(mandatoryInt) - intDigits.size(), '0');
    if (int(fracDigits.size()) < mandatoryFrac)
        fracDigits.append(size_t(mandatoryFrac) - fracDigits.size(), '0');
    const int intLen = int(intDigits.size());
    const bool group = s.thousands && !s.scientific && !fs.thousandSeparator.isNull();

    QString out;
    // Room for the literals, the digits and their separators: the text is made without
    // growing.
    out.reserve(1 + s.text.size() + intLen + intLen / 3 + qsizetype(fracDigits.size()) + 8);
    if (minus)
        out += u'-';
    auto emitInt = [&](int place) {   // place 0 is the units digit
        out += QChar(char16_t(intDigits[size_t(intLen - 1 - place)]));
        if (group && place > 0 && place % 3 == 0)
            out += fs.thousandSeparator;
    };
    bool pointWritten = false;
    int placeholder = 0;
    const QStringView t = s.text;
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = t[i];
        if (c == u'"' || c == u'\'') {
            ++i;
            while (i < n && t[i] != c)
                out += t[i++];
            if (i < n)
                ++i;
            continue;
        }
        if (c == u'0' || c == u'#') {
            if (placeholder == 0) {
                // The first placeholder carries the digits the pattern has no place for.
                for (int p = intLen - 1; p >= s.decimalIndex; --p)
                    emitInt(p);
            }
            if (placeholder < s.decimalIndex) {
                const int place = s.decimalIndex - 1 - placeholder;
                if (place < intLen)
                    emitInt(place);
            } else {
                const int j = placeholder - s.decimalIndex;
                if (j < int(fracDigits.size())) {
                    if (!pointWritten) {
                        out += fs.decimalSeparator;
                        pointWritten = true;
                    }
                    out += QChar(char16_t(fracDigits[size_t(j)]));
                }
            }
            ++placeholder;
            ++i;
            continue;
        }
        if (c == u'.' || c == u',') {
            ++i;
            continue;
        }
        if ((c == u'E' || c == u'e') && i + 1 < n && (t[i + 1] == u'+' || t[i + 1] == u'-')) {
            const bool plus = t[i + 1] == u'+';
            i += 2;
            int zeros = 0;
            while (i < n && t[i] == u'0') {
                ++zeros;
                ++i;
            }
            out += c;
            appendExponent(out, exponent, plus, std::clamp(zeros, 1, 4));
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

QString specialText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return QString();
}

namespace {

// The general form of a non-zero decimal already rounded to precision (digits without leading
// or trailing zeros) into out (room for NumberChars units: at most 19 digits, a sign, a
// separator, three zeros or an exponent); the count.
qsizetype generalLayout(bool negative, const char* digits, int len, int e, int precision, int expDigits,
                        char16_t separator, char16_t* out)
{
    char16_t* p = out;
    if (negative)
        *p++ = u'-';
    if (e > precision || e < -3) {
        *p++ = char16_t(digits[0]);
        if (len > 1) {
            *p++ = separator;
            for (int i = 1; i < len; ++i)
                *p++ = char16_t(digits[i]);
        }
        *p++ = u'E';
        // appendExponent without its plus sign.
        const int exp = e - 1;
        if (exp < 0)
            *p++ = u'-';
        char expText[16];
        const auto r = std::to_chars(expText, expText + sizeof expText, exp < 0 ? -exp : exp);
        for (qsizetype pad = std::clamp(expDigits, 0, 4) - (r.ptr - expText); pad > 0; --pad)
            *p++ = u'0';
        for (const char* c = expText; c != r.ptr; ++c)
            *p++ = char16_t(*c);
    } else if (e <= 0) {
        *p++ = u'0';
        *p++ = separator;
        for (int i = 0; i < -e; ++i)
            *p++ = u'0';
        for (int i = 0; i < len; ++i)
            *p++ = char16_t(digits[i]);
    } else {
        for (int i = 0; i < e; ++i)
            *p++ = char16_t(i < len ? digits[i] : '0');
        if (len > e) {
            *p++ = separator;
            for (int i = e; i < len; ++i)
                *p++ = char16_t(digits[i]);
        }
    }
    return p - out;
}

// The general form into out (room for NumberChars units); the count.
qsizetype generalChars(Decimal d, int precision, int expDigits, const FormatSettings& fs, char16_t* out)
{
    roundDecimal(d, precision, kNoLimit);
    if (d.isZero()) {
        out[0] = u'0';
        return 1;
    }
    return generalLayout(d.negative, d.digits.data(), int(d.digits.size()), d.point, precision, expDigits,
                         fs.decimalSeparator.unicode(), out);
}

qsizetype copySpecial(double value, char16_t* out)
{
    const QString text = specialText(value);
    std::copy(text.utf16(), text.utf16() + text.size(), out);
    return text.size();
}

}

QString generalText(Decimal d, int precision, int expDigits, const FormatSettings& fs)
{
    if (d.isZero())
        return QStringLiteral("0");
    char16_t chars[NumberChars];
    const qsizetype n = generalChars(std::move(d), precision, expDigits, fs, chars);
    return QString(reinterpret_cast<const QChar*>(chars), n);
}

QString exponentText(Decimal d, int precision, int expDigits, const FormatSettings& fs)
{
    precision = std::max(precision, 1);
    roundDecimal(d, precision, kNoLimit);
    const int exp = d.isZero() ? 0 : d.point - 1;
    std::string digits = d.digits;
    digits.resize(size_t(precision), '0');
    QString out;
    if (d.negative && !d.isZero())
        out += u'-';
    out += QChar(char16_t(digits[0]));
    if (precision > 1) {
        out += fs.decimalSeparator;
        out += QLatin1StringView(digits.data() + 1, precision - 1);
    }
    out += u'E';
    appendExponent(out, exp, true, std::clamp(expDigits, 0, 4));
    return out;
}

QString fixedText(Decimal d, int precision, int decimals, bool thousands, const FormatSettings& fs)
{
    decimals = std::clamp(decimals, 0, 18);
    if (d.point > precision)
        return generalText(d, precision, 0, fs);
    roundDecimal(d, precision, decimals);
    const int len = int(d.digits.size());
    QString intPart;
    if (d.point > 0) {
        for (int i = 0; i < d.point; ++i)
            intPart += QChar(char16_t(i < len ? d.digits[size_t(i)] : '0'));
    } else {
        intPart = QStringLiteral("0");
    }
    QString out;
    if (d.negative && !d.isZero())
        out += u'-';
    out += thousands ? groupThousands(intPart, fs) : intPart;
    if (decimals > 0) {
        out += fs.decimalSeparator;
        for (int j = 0; j < decimals; ++j) {
            const int idx = d.point + j;
            out += QChar(char16_t(idx >= 0 && idx < len ? d.digits[size_t(idx)] : '0'));
        }
    }
    return out;
}

QString currencyText(Decimal d, int precision, int decimals, const FormatSettings& fs)
{
    // The Polish layout: the amount, a blank and the currency; "-" before a negative amount.
    QString out = fixedText(std::move(d), precision, decimals, true, fs);
    if (!fs.currencyString.isEmpty()) {
        out += u' ';
        out += fs.currencyString;
    }
    return out;
}

namespace {

// A pattern split into its sections, each scanned.
struct ScannedPattern {
    QString pattern;   // holds the text the sections view
    size_t count = 0;
    Section sections[3];
    // One section of "0", "#", "," and "." alone, at most 24 of them (see plainSection).
    bool plain = false;
};

// The sections of a pattern; a writer formats many numbers with the same few patterns, which
// are split and scanned once (the last few per thread are kept).
const ScannedPattern& scannedPattern(const QString& pattern)
{
    constexpr int Kept = 4;
    thread_local ScannedPattern kept[Kept];
    thread_local int next = 0;
    // The units compared as they are (a pattern is a few of them).
    const qsizetype size = pattern.size();
    for (const ScannedPattern& p : kept) {
        if (p.count > 0 && p.pattern.size() == size
            && std::memcmp(p.pattern.constData(), pattern.constData(), size_t(size) * sizeof(QChar)) == 0)
            return p;
    }
    ScannedPattern& p = kept[next];
    next = (next + 1) % Kept;
    // A copy of its own: the caller's text may be raw data that changes later.
    p.pattern = QString(pattern.constData(), pattern.size());
    const std::vector<QStringView> views = splitSections(p.pattern);
    p.count = views.size();
    for (size_t i = 0; i < p.count; ++i)
        p.sections[i] = scanSection(views[i]);
    const Section& first = p.sections[0];
    p.plain = (p.count == 1 || (p.sections[1].text.isEmpty() && (p.count < 3 || p.sections[2].text.isEmpty())))
              && first.digitCount > 0 && !first.scientific && first.text.size() <= 24
              && std::all_of(first.text.begin(), first.text.end(),
                             [](QChar c) { return c == u'#' || c == u'0' || c == u',' || c == u'.'; });
    return p;
}

}

QString patternText(const QString& pattern, const Decimal& value, const FormatSettings& fs)
{
    const ScannedPattern& scanned = scannedPattern(pattern);
    auto has = [&](size_t i) { return scanned.count > i && !scanned.sections[i].text.isEmpty(); };

    size_t index = 0;
    bool minus = false;
    if (value.isZero()) {
        index = has(2) ? 2 : 0;
    } else if (value.negative) {
        if (has(1))
            index = 1;
        else
            minus = true;
    }
    Section s = scanned.sections[index];
    Decimal r = value;
    r.negative = false;
    roundForSection(r, s);
    if (r.isZero() && !value.isZero()) {
        // Rounds to nothing: shown as a zero, without a sign.
        minus = false;
        const size_t zeroIndex = has(2) ? 2 : 0;
        if (zeroIndex != index) {
            index = zeroIndex;
            s = scanned.sections[index];
        }
    }
    if (s.text.isEmpty())
        return generalText(value, 15, 0, fs);
    return renderSection(s, r, minus, fs);
}

// A section of placeholders, "," and "." only: the sign, the integer digits (grouped) and the
// fraction as renderSection lays them out, into out (room for NumberChars units); the count.
// The same for the len digits at hand (none: zero) with their point as in Decimal.
qsizetype plainSectionChars(const Section& s, const char* digits, int len, int point, bool minus,
                            const FormatSettings& fs, char16_t* out)
{
    const int intLen = std::max(len == 0 ? 0 : point, 0);
    const int mandatoryInt = s.firstZero >= 0 ? std::max(s.decimalIndex - s.firstZero, 0) : 0;
    const int mandatoryFrac = std::max(s.lastZeroEnd - s.decimalIndex, 0);
    const int fracLen = len == 0 ? 0 : std::max(len - point, 0);
    const bool group = s.thousands && !fs.thousandSeparator.isNull();
    char16_t* p = out;
    if (minus)
        *p++ = u'-';
    const int intCount = std::max(intLen, mandatoryInt);
    for (int place = intCount - 1; place >= 0; --place) {
        const int i = intLen - 1 - place;   // index into the digits; before them the padding
        *p++ = char16_t(i >= 0 && i < len ? digits[i] : '0');
        if (group && place > 0 && place % 3 == 0)
            *p++ = fs.thousandSeparator.unicode();
    }
    const int fracCount = std::min(std::max(fracLen, mandatoryFrac), s.digitCount - s.decimalIndex);
    if (fracCount > 0) {
        *p++ = fs.decimalSeparator.unicode();
        for (int j = 0; j < fracCount; ++j) {
            const int i = point + j;
            *p++ = char16_t(i >= 0 && i < len ? digits[i] : '0');
        }
    }
    return p - out;
}

qsizetype plainSectionChars(const Section& s, const Decimal& r, bool minus, const FormatSettings& fs, char16_t* out)
{
    return plainSectionChars(s, r.digits.data(), int(r.digits.size()), r.point, minus, fs, out);
}

// roundDecimal to at most `decimals` places after the point, on the len digits at hand
// (without leading zeros; room for one more).
void roundDigits(char* digits, int& len, int& point, int decimals)
{
    const long long keep = (long long)point + decimals;
    if (len == 0 || keep >= len)
        return;
    if (keep < 0) {
        len = 0;
        point = 0;
        return;
    }
    const bool up = digits[keep] >= '5';
    len = int(keep);
    if (up) {
        int i = len - 1;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            std::memmove(digits + 1, digits, size_t(len));
            digits[0] = '1';
            ++len;
            ++point;
        }
    }
    while (len > 0 && digits[len - 1] == '0')
        --len;
    if (len == 0)
        point = 0;
}

} // namespace detail

using namespace detail;

namespace {

// The one section of a pattern of "0", "#", "," and "." alone (at most 24 of them); null for
// any other pattern.
const Section* plainSection(const QString& pattern)
{
    const ScannedPattern& scanned = scannedPattern(pattern);
    return scanned.plain ? &scanned.sections[0] : nullptr;
}

// A value's text by a plain section, sign included (rounding to nothing gives a zero without one).
qsizetype plainChars(const Section& s, Decimal value, const FormatSettings& fs, char16_t* out)
{
    const bool negative = value.negative;
    value.negative = false;
    roundForSection(value, s);
    return plainSectionChars(s, value, negative && !value.isZero(), fs, out);
}

}

qsizetype formatCurrChars(const QString& pattern, Currency value, char16_t* out, const FormatSettings& fs)
{
    if (pattern.isEmpty())
        return currToChars(value, out, fs);
    // Integer digits beyond what the buffer holds cannot come from a currency (19 at most).
    const Section* s = plainSection(pattern);
    return s ? plainChars(*s, decimalOf(value), fs, out) : -1;
}

qsizetype formatFloatChars(const QString& pattern, double value, char16_t* out, const FormatSettings& fs)
{
    if (!std::isfinite(value))
        return copySpecial(value, out);
    if (pattern.isEmpty())
        return floatToChars(value, out, fs);
    // At most 15 integer digits, grouped, and 24 places of the pattern fit the buffer.
    if (std::fabs(value) >= 1e15)
        return -1;
    const Section* s = plainSection(pattern);
    if (!s)
        return -1;
    // A value of a few decimals (a measurement) has its digits without a Decimal, as in
    // floatToChars.
    char digits[ScaledDigitsSize];
    int point = 0;
    if (int len = value != 0 ? scaledDigits(value, digits, point) : 0) {
        roundDigits(digits, len, point, s->digitCount - s->decimalIndex);
        // Rounds to nothing: a zero without a sign.
        return plainSectionChars(*s, digits, len, point, value < 0 && len > 0, fs, out);
    }
    return plainChars(*s, decimalOf15Unscaled(value), fs, out);
}

QString formatFloat(const QString& pattern, double value, const FormatSettings& fs)
{
    if (!std::isfinite(value))
        return specialText(value);
    if (pattern.isEmpty())
        return floatToStr(value, fs);
    return patternText(pattern, decimalOf15(value), fs);
}

QString formatCurr(const QString& pattern, Currency value, const FormatSettings& fs)
{
    if (pattern.isEmpty())
        return currToStr(value, fs);
    return patternText(pattern, decimalOf(value), fs);
}

QString floatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings& fs)
{
    if (!std::isfinite(value))
        return specialText(value);
    precision = std::clamp(precision, 1, 18);
    Decimal d = decimalOf15(value);
    switch (format) {
    case FloatFormat::General:
        return generalText(std::move(d), precision, digits, fs);
    case FloatFormat::Exponent:
        return exponentText(std::move(d), precision, digits, fs);
    case FloatFormat::Fixed:
        return fixedText(std::move(d), precision, digits, false, fs);
    case FloatFormat::Number:
        return fixedText(std::move(d), precision, digits, true, fs);
    case FloatFormat::Currency:
        return currencyText(std::move(d), precision, digits, fs);
    }
    return QString();
}

QString floatToStr(double value, const FormatSettings& fs)
{
    if (!std::isfinite(value))
        return specialText(value);
    return generalText(decimalOf15(value), 15, 0, fs);
}

QString currToStr(Currency value, const FormatSettings& fs)
{
    return generalText(decimalOf(value), 19, 0, fs);
}

qsizetype floatToChars(double value, char16_t* out, const FormatSettings& fs)
{
    if (!std::isfinite(value))
        return copySpecial(value, out);
    if (value == 0) {
        out[0] = u'0';
        return 1;
    }
    // A value of a few decimals (most numbers of a file) has its digits without a Decimal;
    // at most 15 of them, so rounding to 15 leaves them as they are.
    char digits[ScaledDigitsSize];
    int point = 0;
    if (const int len = scaledDigits(value, digits, point))
        return generalLayout(value < 0, digits, len, point, 15, 0, fs.decimalSeparator.unicode(), out);
    return generalChars(decimalOf15Unscaled(value), 15, 0, fs, out);
}

qsizetype currToChars(Currency value, char16_t* out, const FormatSettings& fs)
{
    // decimalOf without its string: at most 19 digits, which rounding to 19 leaves as they are.
    const int64_t raw = value.raw();
    if (raw == 0) {
        out[0] = u'0';
        return 1;
    }
    // An amount has at most 15 whole digits and 4 decimals: the general form is always the
    // whole part and the decimals without their trailing zeros.
    const uint64_t mag = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
    char16_t* p = out;
    if (raw < 0)
        *p++ = u'-';
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, mag / 10000).ptr;
    for (const char* d = digits; d != end; ++d)
        *p++ = char16_t(*d);
    if (uint64_t fraction = mag % 10000) {
        *p++ = fs.decimalSeparator.unicode();
        for (uint64_t unit = 1000; fraction != 0; unit /= 10) {
            *p++ = char16_t(u'0' + fraction / unit);
            fraction %= unit;
        }
    }
    return p - out;
}

}
