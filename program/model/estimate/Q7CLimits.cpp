/*
 * Decides which numbers an estimate may hold, turns a value into the one its file text would read
 * back as, and parses whole numbers, flags and letter masks from attribute text. The range tests
 * and the Kept functions are separate steps: a test never changes the value, and a Kept function
 * refuses nothing but passes a non-finite value through. The fixed-decimal Kept functions share
 * ReadBack and differ in decimals and in the precision of the result. The parsers report bad text
 * by returning false, and the text functions at the end word the refusals.
 */
#include "Q7CLimits.h"

#include <Q7CXml.h>
#include <q7/currency.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <cmath>
#include <pugixml.hpp>

namespace {

// Serves both the quantity and the amount refusal, which works because MaxQuantity is defined as
// MaxAmount.
QString Largest()
{
    return q7::formatFloat(QStringLiteral("#,##0"), MaxAmount, q7::polishFormat());
}

// The number the text of v in the given decimals (at most 5), as the file's writers lay it out
// on its 15 significant digits, reads back as; v itself where it is no number.
double ReadBack(int decimals, double v)
{
    if (!std::isfinite(v))
        return v;
    // Negative zero compares equal to 0 too, so it comes back as plain 0.
    if (v == 0)
        return 0.0;
    static constexpr double Pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
    // Most values have no more decimals than kept (every value of a file the program wrote):
    // their text is the digits of that whole number of steps, which the division gives back
    // correctly rounded, as the text's reader does.
    const double scaled = std::fabs(v) * Pow10[decimals];
    // With 4 decimals 2.5 scales to 25000, a whole number, and returns by division; 0.12345 does
    // not scale to a whole number and takes the slower way through text.
    if (scaled < 1e14 && scaled == std::floor(scaled)) {
        const double kept = scaled / Pow10[decimals];
        return v < 0 ? -kept : kept;
    }
    static const QString patterns[] = {QStringLiteral("#0"),      QStringLiteral("#0.#"),    QStringLiteral("#0.##"),
                                       QStringLiteral("#0.###"), QStringLiteral("#0.####"), QStringLiteral("#0.#####")};
    double back = 0;
    return q7::tryStrToFloat(q7::formatFloat(patterns[decimals], v), back) ? back : v;
}

}

// A NaN fails the comparison, so it is no quantity, and neither is an infinity.
bool IsQuantity(double v)
{
    return std::fabs(v) <= MaxQuantity;
}

bool IsFileReal(double v)
{
    return IsXmlReal(v);
}

// The converted amount is thrown away: the conversion itself is the test, and its EMathError means
// out of range. Other exceptions pass through.
bool IsAmount(double v)
{
    try {
        q7::Currency::fromDouble(v);
        return true;
    } catch (const q7::EMathError&) {
        return false;
    }
}

// Both ends are allowed; a NaN fails both comparisons.
bool IsVatRate(double v)
{
    return v >= 0 && v <= MaxVatRate;
}

bool ReadFileInt(const char* raw, int& value)
{
    if (TXmlAttrs::TryIntOf(raw, value))
        return true;
    // Clears whatever the failed attempt may have left, so the caller gets 0 on both outcomes
    // below.
    value = 0;
    // The null test must come first, as it keeps TextOf from being called for an absent attribute.
    return !raw || TXmlAttrs::TextOf(raw).trimmed().isEmpty();
}

bool ReadFileInt(const pugi::xml_node& node, const char* name, int& value)
{
    const pugi::xml_attribute a = node.attribute(name);
    return ReadFileInt(a ? a.value() : nullptr, value);
}

bool ReadFileFlag(const char* raw, bool& value)
{
    value = false;
    const QString text = TXmlAttrs::TextOf(raw).trimmed();
    double v = 0;
    if (text.isEmpty())
        return true;
    // A number is tried before the words, so 2 is true and 0 is false.
    if (q7::tryStrToFloat(text, v, q7::fileFormat())) {
        value = v != 0;
        return true;
    }
    // For text that is neither word value stays false, and the false result alone tells it from a
    // real "false".
    value = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return value || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

bool ReadFileFlag(const pugi::xml_node& node, const char* name, bool& value)
{
    const pugi::xml_attribute a = node.attribute(name);
    return ReadFileFlag(a ? a.value() : nullptr, value);
}

bool ReadFileYes(const char* raw, bool& value)
{
    const QString text = TXmlAttrs::TextOf(raw).trimmed();
    // The comparison is case-sensitive, so "tak" leaves value false and also returns false.
    value = text == QLatin1String("TAK");
    return value || text == QLatin1String("NIE") || text.isEmpty();
}

// A is bit 0 and Z bit 25: "AC" gives 1 + 4 = 5, and "A1c" gives the same mask but returns false.
// A repeated letter changes nothing, and empty text is a valid mask of 0.
bool ReadFileLetters(const QString& text, int32_t& mask)
{
    mask = 0;
    bool known = true;
    for (const QChar c : QStringView(text).trimmed()) {
        // The letters of the code alone: no other letter's capital is one of them.
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            mask |= int32_t(1) << (u - u'A');
        else if (u >= u'a' && u <= u'z')
            mask |= int32_t(1) << (u - u'a');
        else
            known = false;
    }
    return known;
}

double KeptMeasured(double v)
{
    return ReadBack(5, v);
}

double KeptNorm(double v)
{
    return ReadBack(5, v);
}

double KeptNormative(double v)
{
    return ReadBack(4, v);
}

double KeptCoefficient(double v)
{
    // The decimals are settled first and the 48-bit precision second, in the order the value goes
    // through when read from text.
    return q7::roundToReal48(ReadBack(4, v));
}

float KeptRate(double v)
{
    return float(ReadBack(4, v));
}

float KeptVatRate(double v)
{
    return float(ReadBack(2, v));
}

double KeptTitleAmount(double v)
{
    return ReadBack(2, v);
}

// Unlike ReadBack it sets no fixed number of decimals, so small values keep their significant
// digits.
double KeptReal(double v)
{
    if (!std::isfinite(v))
        return v;
    double back = 0;
    return q7::tryStrToFloat(q7::floatToStr(v), back) ? back : v;
}

QString QuantityBeyondText(const QString& what, const QString& value)
{
    // All texts go in through one arg call, so a "%1" inside the value is not taken for a place
    // marker.
    return QStringLiteral("%1 <%2> przekracza największą ilość (%3)").arg(what, ShortValue(value), Largest());
}

QString AmountBeyondText(const QString& what, const QString& value)
{
    return QStringLiteral("%1 <%2> przekracza największą kwotę (%3 zł)").arg(what, ShortValue(value), Largest());
}

QString NumberBeyondText(const QString& what, const QString& value)
{
    return QStringLiteral("%1 <%2> poza zakresem liczb").arg(what, ShortValue(value));
}

QString VatRateBeyondText(const QString& value)
{
    // The last percent sign is literal text after the %2 marker, giving "100%".
    return QStringLiteral("Stawka VAT <%1> poza zakresem od 0 do %2%").arg(ShortValue(value), QString::number(MaxVatRate));
}

QString ValueBeyondText()
{
    return QStringLiteral("Wartość przekracza największą kwotę");
}

QString NotANumberText(const QString& value)
{
    return QStringLiteral("'%1' nie jest poprawną wartością liczbową").arg(ShortValue(value));
}

QString LimitNumberText(double v)
{
    return q7::floatToStr(v, q7::polishFormat());
}
