// Text to number with the old acceptance rules.
#include "numtext_p.h"
#include "q7/exception.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace q7 {

namespace {

using detail::Decimal;

// [blanks] [sign] digits [sep digits] [(e|E) [sign] digits] [blanks]; at least one digit
// in the mantissa.
bool scanDecimal(const QString& text, QChar separator, Decimal& out)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    Decimal d;
    // A single sign is taken, directly before the number; a blank after it makes the scan fail.
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        d.negative = text[i++] == u'-';
    // Counts digits before the separator, since the digits are stored without it. "12.5e3" gives
    // digits "125", a count of 2 and exponent 3, so the point is 5: 0.125 times 10 to the 5th, or
    // 12500.
    long long intCount = 0;
    bool anyDigit = false;
    bool seenSeparator = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            d.digits.push_back(char(c.unicode()));
            anyDigit = true;
            if (!seenSeparator)
                ++intCount;
        } else if (c == separator && !seenSeparator) {
            seenSeparator = true;
        } else {
            // A second separator also ends up here and is then rejected as leftover text, so
            // "1.2.3" fails.
            break;
        }
    }
    // ".5" and "5." pass, a separator alone does not.
    if (!anyDigit)
        return false;
    long long exp = 0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            negExp = text[i++] == u'-';
        bool expDigit = false;
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            expDigit = true;
            // The cap keeps exp below a thousand million however many digits follow, and the loop
            // still consumes them all.
            if (exp < 100000000)
                exp = exp * 10 + (text[i].unicode() - u'0');
        }
        // An exponent letter needs at least one digit: "1e" and "1e+" fail.
        if (!expDigit)
            return false;
        if (negExp)
            exp = -exp;
    }
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        return false;
    const long long point = intCount + exp;
    // Checked before the cast to int. "1e999999999" fails, while "0e999999999" and "1e-999999999"
    // both read as zero.
    if (point > 100000000 || point < -100000000) {
        // Far outside any range: too large fails below, too small is zero.
        if (point > 0 && d.digits.find_first_not_of('0') != std::string::npos)
            return false;
        d.digits.clear();
        d.point = 0;
    } else {
        d.point = int(point);
    }
    detail::normalize(d);
    out = std::move(d);
    return true;
}

bool decimalToDouble(const Decimal& d, double& out)
{
    if (d.isZero()) {
        out = 0.0;   // "-0" reads as plain zero
        return true;
    }
    std::string s = d.digits;
    s += 'e';
    // The digits are written as a whole number, so the exponent drops by their count: 1.25 has
    // digits "125" and point 1, giving "125e-2". No separator appears, so the format settings play
    // no part here.
    s += std::to_string(d.point - int(d.digits.size()));
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports overflow and underflow with the same code and leaves v untouched, so the
    // position of the point tells them apart.
    if (r.ec == std::errc::result_out_of_range) {
        if (d.point > 0)
            return false;    // too large for a double
        v = 0;               // too small: zero
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = d.negative ? -v : v;
    return true;
}

// Accepts leading blanks, a sign, then $ or 0x for hexadecimal, then digits up to the very end.
// Unlike scanDecimal it takes no trailing blanks. The magnitude is gathered unsigned and fitted to
// T last; out is written only on success.
template <typename T>
bool scanInteger(const QString& text, T& out)
{
    using U = std::make_unsigned_t<T>;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Catches empty text, a lone sign and a prefix without digits.
    if (i >= n)
        return false;
    U mag = 0;
    const U maxMag = std::numeric_limits<U>::max();
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        const U base = hex ? 16 : 10;
        // Tests before multiplying, as unsigned overflow would wrap unnoticed. For 32 bits,
        // 429496729 may still take a 5 but not a 6.
        if (mag > (maxMag - U(digit)) / base)
            return false;
        mag = mag * base + U(digit);
    }
    T value;
    if (hex) {
        // Hexadecimal is a bit pattern: $FFFFFFFF is -1.
        value = T(mag);
        // The sign negates the pattern within the same width: "-$1" is -1 and "-$FFFFFFFF" is 1
        // for 32 bits.
        if (negative)
            value = T(U(0) - U(value));
    } else {
        // The negative side reaches one further: for 32 bits 2147483648 passes only with a minus
        // sign.
        const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
        if (mag > limit)
            return false;
        value = negative ? T(U(0) - mag) : T(mag);
    }
    out = value;
    return true;
}

// The text as a message quotes it: a damaged file may hold megabytes in one value.
QString quoted(const QString& text)
{
    constexpr qsizetype Shown = 32;
    return text.size() <= Shown ? text : text.left(Shown) + QChar(0x2026);
}

[[noreturn]] void notFloat(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(quoted(text)));
}

} // namespace

// Fails if either the syntax or the range is wrong. The caller's out keeps its old value then, as
// the result goes through a local first.
bool tryStrToFloat(const QString& text, double& out, const FormatSettings& fs)
{
    Decimal d;
    double v;
    if (!scanDecimal(text, fs.decimalSeparator, d) || !decimalToDouble(d, v))
        return false;
    out = v;
    return true;
}

double strToFloat(const QString& text, const FormatSettings& fs)
{
    double v;
    if (!tryStrToFloat(text, v, fs))
        notFloat(text);
    return v;
}

// Any failure gives def, so a caller cannot tell bad text from text that holds the same value.
double strToFloatDef(const QString& text, double def, const FormatSettings& fs)
{
    double v;
    return tryStrToFloat(text, v, fs) ? v : def;
}

// Shares the float syntax, exponent included, but hands the decimal digits straight to
// toCurrencyRaw without going through a double. That call also decides whether the value is
// accepted.
bool tryStrToCurr(const QString& text, Currency& out, const FormatSettings& fs)
{
    Decimal d;
    int64_t raw;
    if (!scanDecimal(text, fs.decimalSeparator, d) || !detail::toCurrencyRaw(d, raw))
        return false;
    out = Currency::fromRaw(raw);
    return true;
}

Currency strToCurr(const QString& text, const FormatSettings& fs)
{
    Currency c;
    if (!tryStrToCurr(text, c, fs))
        notFloat(text);
    return c;
}

// Fixed to 32 bits, so "$FFFFFFFF" gives -1 here, while tryStrToInt64 reads it as 4294967295.
bool tryStrToInt(const QString& text, int& out)
{
    int32_t v;
    if (!scanInteger<int32_t>(text, v))
        return false;
    out = v;
    return true;
}

// Bad syntax and a number out of range raise the same message.
int strToInt(const QString& text)
{
    int v;
    if (!tryStrToInt(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(quoted(text)));
    return v;
}

int strToIntDef(const QString& text, int def)
{
    int v;
    return tryStrToInt(text, v) ? v : def;
}

bool tryStrToInt64(const QString& text, qint64& out)
{
    int64_t v;
    if (!scanInteger<int64_t>(text, v))
        return false;
    out = v;
    return true;
}

}
