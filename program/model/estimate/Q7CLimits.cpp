#include "Q7CLimits.h"

#include <OxutilWords.h>
#include <Q7CXml.h>
#include <q7/currency.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <cmath>

namespace {

QString Largest()
{
    return q7::formatFloat(QStringLiteral("#,##0"), MaxAmount, q7::polishFormat());
}

// Rounded to the decimals, or left as it is where no rounding holds it.
double Rounded(int decimals, double v)
{
    if (!std::isfinite(v))
        return v;
    try {
        return RoundFloat(decimals, v);
    } catch (const q7::EMathError&) {
        return v;
    }
}

}

bool IsQuantity(double v)
{
    return std::fabs(v) <= MaxQuantity;
}

bool IsFileReal(double v)
{
    return IsXmlReal(v);
}

bool IsAmount(double v)
{
    try {
        q7::Currency::fromDouble(v);
        return true;
    } catch (const q7::EMathError&) {
        return false;
    }
}

double KeptMeasured(double v)
{
    return Rounded(5, v);
}

double KeptNorm(double v)
{
    return Rounded(5, v);
}

double KeptCoefficient(double v)
{
    return q7::roundToReal48(Rounded(4, v));
}

QString QuantityBeyondText(const QString& what, const QString& value)
{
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

QString LimitNumberText(double v)
{
    return q7::floatToStr(v, q7::polishFormat());
}
