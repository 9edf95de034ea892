#include "OxutilWords.h"

#include <q7/exception.h>
#include <q7/numtext.h>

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

// |x| rounded to the given decimals as the decimal text of its 15 significant digits,
// halves away from zero; the sign of x put back. False when the result overflows.
bool roundDecimal(double x, long long decimals, double& out)
{
    if (!std::isfinite(x))
        return false;
    if (x == 0) {
        out = 0.0;
        return true;
    }
    char buf[64] = {};
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    if (res.ec != std::errc())
        return false;
    *res.ptr = '\0';
    // buf: d.dddddddddddddde±xx
    char digits[15];
    digits[0] = buf[0];
    for (int i = 1; i < 15; ++i)
        digits[i] = buf[i + 1];
    const long long exp10 = std::strtol(buf + 17, nullptr, 10);
    const long long keep = exp10 + 1 + decimals;    // significant digits left after rounding
    if (keep >= 15) {
        out = x;
        return true;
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
    return form(kGrosz, wholeGrosze(amount));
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
    const int64_t raw = amount.raw();
    const int places = 4 - decimals;
    // Half of 10^20 is beyond any 64-bit value: everything rounds to 0.
    if (places >= 20)
        return q7::Currency();
    __int128 step = 1;
    for (int i = 0; i < places; ++i)
        step *= 10;
    __int128 q = raw / step;
    const __int128 rem = raw % step;
    if (2 * (rem < 0 ? -rem : rem) >= step)
        q += raw < 0 ? -1 : 1;
    const __int128 result = q * step;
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
        throw q7::EConvertError(QStringLiteral("Wartość typu %1 nie jest liczbą")
                                    .arg(QString::fromLatin1(value.typeName())));
    }
    result = QVariant(RoundFloat(decimals, x));
}
