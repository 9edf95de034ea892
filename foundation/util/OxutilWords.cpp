#include "OxutilWords.h"

#include <q7/exception.h>
#include <q7/numtext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

const char16_t* const kUnits[] = {u"", u"jeden", u"dwa", u"trzy", u"cztery", u"pięć",
    u"sześć", u"siedem", u"osiem", u"dziewięć"};
const char16_t* const kTeens[] = {u"dziesięć", u"jedenaście", u"dwanaście", u"trzynaście",
    u"czternaście", u"piętnaście", u"szesnaście", u"siedemnaście", u"osiemnaście",
    u"dziewiętnaście"};
const char16_t* const kTens[] = {u"", u"", u"dwadzieścia", u"trzydzieści", u"czterdzieści",
    u"pięćdziesiąt", u"sześćdziesiąt", u"siedemdziesiąt", u"osiemdziesiąt",
    u"dziewięćdziesiąt"};
const char16_t* const kHundreds[] = {u"", u"sto", u"dwieście", u"trzysta", u"czterysta",
    u"pięćset", u"sześćset", u"siedemset", u"osiemset", u"dziewięćset"};

struct Forms {
    const char16_t* one;    // exactly 1
    const char16_t* few;    // ending in 2-4, but not 12-14
    const char16_t* many;   // everything else
};

const Forms kBillion{u"miliard", u"miliardy", u"miliardów"};
const Forms kMillion{u"milion", u"miliony", u"milionów"};
const Forms kThousand{u"tysiąc", u"tysiące", u"tysięcy"};
const Forms kZloty{u"złoty", u"złote", u"złotych"};
const Forms kGrosz{u"grosz", u"grosze", u"groszy"};

constexpr int64_t kWordsLimit = 1000000000000LL;   // 10^12 złoty: no words for it

QString form(const Forms& f, int64_t n)
{
    if (n == 1)
        return QString::fromUtf16(f.one);
    const int64_t r100 = n % 100, r10 = n % 10;
    if (r10 >= 2 && r10 <= 4 && !(r100 >= 12 && r100 <= 14))
        return QString::fromUtf16(f.few);
    return QString::fromUtf16(f.many);
}

QString negativeMessage()
{
    return QStringLiteral("Nie można zapisać słownie kwoty ujemnej");
}

QString tooLargeMessage()
{
    return QStringLiteral("Nie można zapisać słownie kwoty równej lub większej niż bilion złotych");
}

// Grosze of an amount, rounded to whole grosze with halves away from zero (0 to 100).
int64_t wholeGrosze(q7::Currency amount)
{
    return (std::llabs(amount.fracRaw()) + 50) / 100;
}

// Significant decimal digits of |x| (no dot, first digit not 0) and the power of ten of the
// first one. precision 0 gives the shortest digits that read back as the same double.
bool decimalDigits(double x, int precision, std::string& digits, long long& exp10)
{
    char buf[64] = {};
    auto res = precision > 0
        ? std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific,
                        precision - 1)
        : std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    if (res.ec != std::errc())
        return false;
    // buf: d[.ddd]e±xx
    const char* e = std::find(buf, res.ptr, 'e');
    digits.assign(1, buf[0]);
    if (buf + 1 < e)
        digits.append(buf + 2, size_t(e - (buf + 2)));
    exp10 = std::strtol(e + 1, nullptr, 10);
    return true;
}

// |x| rounded to the given decimals on its decimal digits, halves away from zero; the sign of
// x put back. Within its first 15 significant digits a double is taken as the decimal those
// digits say (so 2.675 rounds up although its binary value lies just below the half); a
// rounding position past them looks at the value's full digits, so that large values are
// rounded too. False when the result overflows.
bool roundDecimal(double x, long long decimals, double& out)
{
    if (!std::isfinite(x))
        return false;
    if (x == 0) {
        out = 0.0;
        return true;
    }
    // A value that already has no more decimals than asked (a norm read from a file, say):
    // when |x| * 10^decimals rounds to a whole N below 10^14, the 15 digits of |x| are those of
    // N / 10^decimals (|x| lies within 2^-53 of it, nearer than half a step of 15 digits), the
    // digit after the rounding position is 0, and the result is N / 10^decimals correctly
    // rounded, which the division of the two exact doubles gives.
    if (decimals >= 0 && decimals <= 15) {
        static constexpr double Pow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double scaled = std::fabs(x) * Pow10[decimals];
        if (scaled >= 1 && scaled < 1e14 && scaled == std::floor(scaled)) {
            const double v = scaled / Pow10[decimals];
            out = x < 0 ? -v : v;
            return true;
        }
    }
    std::string digits;
    long long exp10 = 0;
    if (!decimalDigits(x, 15, digits, exp10))
        return false;
    long long keep = exp10 + 1 + decimals;    // significant digits left after rounding
    if (keep >= 15) {
        if (!decimalDigits(x, 0, digits, exp10))
            return false;
        keep = exp10 + 1 + decimals;
        if (keep >= (long long)digits.size()) {
            out = x;    // no digit past the rounding position
            return true;
        }
    }
    long long n = 0;
    if (keep >= 0) {
        for (long long i = 0; i < keep; ++i)
            n = n * 10 + (digits[i] - '0');
        if (digits[keep] >= '5')
            ++n;
    }
    if (n == 0) {
        out = 0.0;
        return true;
    }
    const std::string text = std::to_string(n) + 'e' + std::to_string(-decimals);
    double v = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), v);
    if (parsed.ec != std::errc() || !std::isfinite(v))
        return false;
    out = x < 0 ? -v : v;
    return true;
}

// A fixed-point value rounded to the given decimals (below 4), halves away from zero, as a
// count of 10^-decimals steps. Exact: no 64-bit value overflows it.
__int128 roundedSteps(int64_t raw, int decimals)
{
    const int places = 4 - decimals;
    __int128 step = 1;
    for (int i = 0; i < places; ++i)
        step *= 10;
    __int128 q = raw / step;
    const __int128 rem = raw % step;
    if (2 * (rem < 0 ? -rem : rem) >= step)
        q += raw < 0 ? -1 : 1;
    return q;
}

}

QString ThreeDigitWords(int n)
{
    if (n < 0 || n > 999)
        throw q7::ERangeError(QStringLiteral("Liczba %1 poza zakresem 0..999").arg(n));
    QStringList words;
    const int h = n / 100, r = n % 100;
    if (h > 0)
        words << QString::fromUtf16(kHundreds[h]);
    if (r >= 10 && r <= 19) {
        words << QString::fromUtf16(kTeens[r - 10]);
    } else {
        if (r / 10 >= 2)
            words << QString::fromUtf16(kTens[r / 10]);
        if (r % 10 != 0)
            words << QString::fromUtf16(kUnits[r % 10]);
    }
    return words.join(u' ');
}

QString AmountInWords(bool drop, q7::Currency amount)
{
    if (amount.raw() < 0)
        throw q7::ERangeError(negativeMessage());
    int64_t whole = amount.trunc();
    if (!drop && amount.fracRaw() > q7::Currency::Scale / 2)
        ++whole;
    if (whole >= kWordsLimit)
        throw q7::ERangeError(tooLargeMessage());

    struct Group { int64_t divisor; const Forms* scale; };
    static const Group groups[] = {
        {1000000000LL, &kBillion}, {1000000LL, &kMillion}, {1000LL, &kThousand}, {1LL, nullptr}};
    QString text;
    for (const Group& g : groups) {
        const int count = int((whole / g.divisor) % 1000);
        if (count == 0)
            continue;
        text += QLatin1Char(' ') + ThreeDigitWords(count);
        if (g.scale)
            text += QLatin1Char(' ') + form(*g.scale, count);
    }
    text = CollapseBlanks(text).trimmed();
    return text.isEmpty() ? QStringLiteral("zero") : text;
}

QString ZlotyWord(q7::Currency amount)
{
    return form(kZloty, std::llabs(amount.trunc()));
}

QString GroszWord(q7::Currency amount)
{
    // Whole grosze of the fraction, an exact half to the even neighbour.
    const int64_t frac = std::llabs(amount.fracRaw());
    int64_t grosze = frac / 100;
    const int64_t rest = frac % 100;
    if (rest > 50 || (rest == 50 && grosze % 2 != 0))
        ++grosze;
    return form(kGrosz, grosze);
}

QString TotalInWords(q7::Currency amount)
{
    try {
        const q7::Currency total = RoundCurr(2, amount);
        const q7::Currency grosze = q7::Currency::fromInt(wholeGrosze(total));
        return AmountInWords(true, total) + u' ' + ZlotyWord(total) + u' '
            + AmountInWords(false, grosze) + u' ' + GroszWord(total);
    } catch (const q7::ERangeError& e) {
        return e.message();
    }
}

QString CollapseBlanks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u' ' && out.endsWith(u' '))
            continue;
        out += c;
    }
    return out;
}

double RoundTo2(double x)
{
    double out = 0;
    return roundDecimal(x, 2, out) ? out : 0.0;
}

double RoundFloat(int decimals, double x)
{
    double out = 0;
    if (!roundDecimal(x, decimals, out))
        throw q7::EMathError(QStringLiteral("Błąd arytmetyczny przy zaokrąglaniu liczby"));
    return out;
}

q7::Currency RoundCurr(int decimals, q7::Currency amount)
{
    if (decimals >= 4)
        return amount;
    // Half of 10^20 is beyond any 64-bit value: everything rounds to 0.
    if (4 - decimals >= 20)
        return q7::Currency();
    if (4 - decimals <= 18) {
        // Every value of a calculation passes here: 64-bit arithmetic while it is exact.
        int64_t step = 1;
        for (int i = 0; i < 4 - decimals; ++i)
            step *= 10;
        const int64_t raw = amount.raw();
        int64_t q = raw / step;
        const int64_t rem = raw % step;
        if (2 * (rem < 0 ? -rem : rem) >= step)
            q += raw < 0 ? -1 : 1;
        int64_t result = 0;
        if (__builtin_mul_overflow(q, step, &result))
            return amount;
        return q7::Currency::fromRaw(result);
    }
    __int128 step = 1;
    for (int i = 0; i < 4 - decimals; ++i)
        step *= 10;
    const __int128 result = roundedSteps(amount.raw(), decimals) * step;
    if (result > INT64_MAX || result < INT64_MIN)
        return amount;
    return q7::Currency::fromRaw(int64_t(result));
}

void RoundVariant(const QVariant& value, int decimals, QVariant& result)
{
    double x = 0;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        x = value.toDouble();
        break;
    case QMetaType::QString:
        if (!q7::tryStrToFloat(value.toString(), x))
            throw q7::EConvertError(
                QStringLiteral("Wartość <%1> nie jest poprawną liczbą").arg(value.toString()));
        break;
    default:
        if (value.metaType() == QMetaType::fromType<q7::Currency>()) {
            // Rounded on the fixed-point value itself, so no digit of the amount is lost.
            const q7::Currency amount = value.value<q7::Currency>();
            if (decimals >= 4) {
                result = QVariant(amount.toDouble());
            } else if (4 - decimals >= 20) {
                result = QVariant(0.0);
            } else {
                const __int128 q = roundedSteps(amount.raw(), decimals);
                double v = double(q);
                if (decimals > 0)
                    v /= std::pow(10.0, decimals);
                else
                    v *= std::pow(10.0, -decimals);
                result = QVariant(v);
            }
            return;
        }
        throw q7::EConvertError(QStringLiteral("Wartość typu %1 nie jest liczbą")
                                    .arg(QString::fromLatin1(value.typeName())));
    }
    result = QVariant(RoundFloat(decimals, x));
}
