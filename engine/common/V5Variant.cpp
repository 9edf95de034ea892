/*
 * Holds a value tagged with a type code and converts or compares it by that tag. The code in
 * m_type decides which of m_int, m_real, m_text and m_items counts, and the factories set the two
 * together. Conversions switch on the code; integer targets share integerOf, and failed ones end
 * in castError, which throws. convertTo picks the conversion for a requested code and wraps the
 * result through the matching factory. compareVariants chooses the most exact common form for two
 * values before it falls back to doubles.
 */
#include "V5Variant.h"

#include "V5Errors.h"
#include "q7/datetime.h"

#include <cmath>
#include <limits>

namespace v5 {

const q7::FormatSettings& engineFormat()
{
    return q7::polishFormat();
}

namespace {

// Halves go to the even neighbour, as the platform's rounding of reals to integers does.
bool roundHalfEven(double v, int64_t& out)
{
    // NaN and the infinities have no integer form.
    if (!std::isfinite(v))
        return false;
    double r = std::nearbyint(v);   // the default rounding mode is to nearest, ties to even
    // The bounds are -2^63 and 2^63. The lower one fits an int64_t and the upper one does not,
    // hence the uneven comparisons; casting a value outside them would be undefined.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18)
        return false;
    out = static_cast<int64_t>(r);
    return true;
}

// Rounds on the raw integer, so no precision is lost in a double. With a Scale of 10000, raw 25000
// gives q = 2 and an exact half, and stays 2 because 2 is even; 35000 goes from 3 to 4. The step
// takes its sign from raw, since q may be 0: -7000 becomes -1.
int64_t currencyHalfEven(int64_t raw)
{
    int64_t q = raw / q7::Currency::Scale;
    int64_t r = raw % q7::Currency::Scale;
    int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > q7::Currency::Scale || (twice == q7::Currency::Scale && (q % 2) != 0))
        q += raw < 0 ? -1 : 1;
    return q;
}

bool inRange(int32_t type, int64_t v)
{
    switch (type) {
    case varShortInt: return v >= INT8_MIN && v <= INT8_MAX;
    case varByte: return v >= 0 && v <= UINT8_MAX;
    case varSmallint: return v >= INT16_MIN && v <= INT16_MAX;
    case varWord: return v >= 0 && v <= UINT16_MAX;
    case varInteger: return v >= INT32_MIN && v <= INT32_MAX;
    case varLongWord: return v >= 0 && v <= UINT32_MAX;
    // varInt64 comes here: an int64_t cannot be outside its own range.
    default: return true;
    }
}

}

Variant Variant::null() { Variant v; v.m_type = varNull; return v; }
Variant Variant::fromInt16(int16_t x) { Variant v; v.m_type = varSmallint; v.m_int = x; return v; }
Variant Variant::fromInt32(int32_t x) { Variant v; v.m_type = varInteger; v.m_int = x; return v; }
Variant Variant::fromInt64(int64_t x) { Variant v; v.m_type = varInt64; v.m_int = x; return v; }
Variant Variant::fromInt8(int8_t x) { Variant v; v.m_type = varShortInt; v.m_int = x; return v; }
Variant Variant::fromByte(uint8_t x) { Variant v; v.m_type = varByte; v.m_int = x; return v; }
Variant Variant::fromWord(uint16_t x) { Variant v; v.m_type = varWord; v.m_int = x; return v; }
Variant Variant::fromLongWord(uint32_t x) { Variant v; v.m_type = varLongWord; v.m_int = x; return v; }
// Widening a float to double is exact, so the single can be recovered unchanged.
Variant Variant::fromSingle(float x) { Variant v; v.m_type = varSingle; v.m_real = x; return v; }
Variant Variant::fromDouble(double x) { Variant v; v.m_type = varDouble; v.m_real = x; return v; }
Variant Variant::fromCurrency(q7::Currency x) { Variant v; v.m_type = varCurrency; v.m_int = x.raw(); return v; }
Variant Variant::fromDate(double x) { Variant v; v.m_type = varDate; v.m_real = x; return v; }
// Stored as 1, although the numeric conversions give -1 for true.
Variant Variant::fromBool(bool x) { Variant v; v.m_type = varBoolean; v.m_int = x ? 1 : 0; return v; }
Variant Variant::fromString(const QString& x) { Variant v; v.m_type = varString; v.m_text = x; return v; }

Variant Variant::fromArray(const QList<Variant>& items, int low)
{
    Variant v;
    v.m_type = varArray | varVariant;
    // The items are copied once here; copies of the variant then share this list until
    // setArrayItem separates them.
    v.m_items = std::make_shared<QList<Variant>>(items);
    v.m_low = low;
    return v;
}

// Boolean and money also live in m_int but are left out, so the default branches of the
// conversions may take m_int as a plain number only after this test.
bool Variant::isInteger() const
{
    switch (m_type) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
        return true;
    default:
        return false;
    }
}

bool Variant::isNumeric() const
{
    return isInteger() || m_type == varSingle || m_type == varDouble || m_type == varCurrency;
}

int Variant::arrayLow() const
{
    if (!isArray())
        castError(varArray | varVariant);
    return m_low;
}

int Variant::arrayHigh() const
{
    if (!isArray())
        castError(varArray | varVariant);
    // An empty array gives low - 1, so a loop from arrayLow to arrayHigh runs zero times.
    return m_low + int(m_items->size()) - 1;
}

// The reference points into the shared list and must not outlive it; copy the item if the variant
// may change or go away.
const Variant& Variant::arrayItem(int index) const
{
    if (!isArray())
        castError(varArray | varVariant);
    qsizetype i = qsizetype(index) - m_low;
    if (i < 0 || i >= m_items->size())
        throw EVariantError(QStringLiteral("Indeks tablicy wariantowej poza zakresem (%1)").arg(index));
    return m_items->at(i);
}

void Variant::setArrayItem(int index, const Variant& value)
{
    if (!isArray())
        castError(varArray | varVariant);
    qsizetype i = qsizetype(index) - m_low;
    if (i < 0 || i >= m_items->size())
        throw EVariantError(QStringLiteral("Indeks tablicy wariantowej poza zakresem (%1)").arg(index));
    // Copy on write: if another variant shares the list, this one takes its own copy first, or the
    // change would show in the other too. The index is checked before this, so a failed call
    // copies nothing.
    if (m_items.use_count() > 1)
        m_items = std::make_shared<QList<Variant>>(*m_items);
    (*m_items)[i] = value;
}

QString Variant::typeName(int32_t type)
{
    // Tested before the switch because an array's code combines two values (0x200C) and matches no
    // case there.
    if (type & varArray)
        return QStringLiteral("Array");
    switch (type) {
    case varEmpty: return QStringLiteral("Empty");
    case varNull: return QStringLiteral("Null");
    case varSmallint: return QStringLiteral("Smallint");
    case varInteger: return QStringLiteral("Integer");
    case varSingle: return QStringLiteral("Single");
    case varDouble: return QStringLiteral("Double");
    case varCurrency: return QStringLiteral("Currency");
    case varDate: return QStringLiteral("Date");
    case varOleStr: return QStringLiteral("OleStr");
    case varBoolean: return QStringLiteral("Boolean");
    case varVariant: return QStringLiteral("Variant");
    case varShortInt: return QStringLiteral("ShortInt");
    case varByte: return QStringLiteral("Byte");
    case varWord: return QStringLiteral("Word");
    case varLongWord: return QStringLiteral("LongWord");
    case varInt64: return QStringLiteral("Int64");
    case varString: return QStringLiteral("String");
    default: return QString::number(type);
    }
}

// Being noreturn, it may end a branch of a function that must return a value. The target code
// serves only the message.
void Variant::castError(int32_t to) const
{
    throw EVariantError(QStringLiteral("Nie można przekształcić wartości typu (%1) na typ (%2)")
                            .arg(typeName(m_type), typeName(to)));
}

QString Variant::toString(const q7::FormatSettings& fs) const
{
    switch (m_type) {
    case varEmpty:
    case varNull:
        return QString();
    case varSingle:
        // Seven digits hide the tail that widening exposes: 0.1 kept as a single is about
        // 0.10000000149 as a double.
        return q7::floatToStrF(m_real, q7::FloatFormat::General, 7, 0, fs);
    case varDouble:
        return q7::floatToStr(m_real, fs);
    case varCurrency:
        return q7::currToStr(q7::Currency::fromRaw(m_int), fs);
    case varDate:
        return q7::formatDateTime(QStringLiteral("c"), m_real, fs);
    case varBoolean:
        return m_int ? QStringLiteral("True") : QStringLiteral("False");
    case varString:
        return m_text;
    default:
        if (isInteger())
            return QString::number(m_int);
        castError(varString);
    }
}

double Variant::toDouble(const q7::FormatSettings& fs) const
{
    switch (m_type) {
    case varEmpty:
        return 0;
    case varSingle: case varDouble: case varDate:
        return m_real;
    case varCurrency:
        return q7::Currency::fromRaw(m_int).toDouble();
    case varBoolean:
        return m_int ? -1 : 0;
    case varString: {
        double d;
        if (q7::tryStrToFloat(m_text, d, fs))
            return d;
        castError(varDouble);
    }
    // Null and arrays have no case of their own; they arrive here, fail isInteger and throw.
    default:
        if (isInteger())
            return double(m_int);
        castError(varDouble);
    }
}

// Brings the value to 64 bits first and then checks it against the range of the target code, so
// callers can narrow the result without losing anything. Empty returns early because 0 fits every
// integer type.
int64_t Variant::integerOf(int32_t to, const q7::FormatSettings& fs) const
{
    int64_t r = 0;
    switch (m_type) {
    case varEmpty:
        return 0;
    case varSingle: case varDouble: case varDate:
        if (!roundHalfEven(m_real, r))
            castError(to);
        break;
    case varCurrency:
        r = currencyHalfEven(m_int);
        break;
    case varBoolean:
        r = m_int ? -1 : 0;
        break;
    case varString: {
        qint64 i;
        double d;
        // Whole numbers are tried first to keep all their digits: 9007199254740993 read through a
        // double would end in 2. Only other texts are parsed as reals and rounded, so 2.5 becomes
        // 2.
        if (q7::tryStrToInt64(m_text, i))
            r = i;
        else if (!q7::tryStrToFloat(m_text, d, fs) || !roundHalfEven(d, r))
            castError(to);
        break;
    }
    default:
        if (!isInteger())
            castError(to);
        r = m_int;
    }
    // Applies to every source but empty. True arrives as -1, so it converts to varInteger but
    // fails for varByte or varWord.
    if (!inRange(to, r))
        castError(to);
    return r;
}

int32_t Variant::toInt32(const q7::FormatSettings& fs) const
{
    return int32_t(integerOf(varInteger, fs));
}

int64_t Variant::toInt64(const q7::FormatSettings& fs) const
{
    return integerOf(varInt64, fs);
}

q7::Currency Variant::toCurrency(const q7::FormatSettings& fs) const
{
    switch (m_type) {
    case varEmpty:
        return q7::Currency();
    case varCurrency:
        return q7::Currency::fromRaw(m_int);
    case varString: {
        q7::Currency c;
        if (q7::tryStrToCurr(m_text, c, fs))
            return c;
        castError(varCurrency);
    }
    default:
        if (isInteger() || m_type == varBoolean) {
            int64_t v = m_type == varBoolean ? (m_int ? -1 : 0) : m_int;
            // Checked before scaling, so that the multiplied amount still fits 64 bits.
            if (v > INT64_MAX / q7::Currency::Scale || v < INT64_MIN / q7::Currency::Scale)
                castError(varCurrency);
            return q7::Currency::fromInt(v);
        }
        if (m_type == varSingle || m_type == varDouble || m_type == varDate) {
            // A failure inside the money type is turned into the variant's own error, so callers
            // see one kind of exception for a bad conversion.
            try {
                return q7::Currency::fromDouble(m_real);
            } catch (const q7::Exception&) {
                castError(varCurrency);
            }
        }
        castError(varCurrency);
    }
}

bool Variant::toBool(const q7::FormatSettings& fs) const
{
    switch (m_type) {
    case varEmpty:
        return false;
    case varBoolean: case varCurrency:
        // Money is tested by its raw amount, so a fraction below one unit is still true.
        return m_int != 0;
    case varSingle: case varDouble: case varDate:
        return m_real != 0;
    case varString: {
        // Only the words are compared trimmed; the number attempt below gets the text as it
        // stands.
        QString t = m_text.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (q7::tryStrToFloat(m_text, d, fs))
            return d != 0;
        castError(varBoolean);
    }
    default:
        if (isInteger())
            return m_int != 0;
        castError(varBoolean);
    }
}

double Variant::toDateTime(const q7::FormatSettings& fs) const
{
    if (m_type == varString) {
        q7::TDateTime t;
        // The date reading goes first; a text that is no date is then taken as days, where 2.5
        // means noon on 1 January 1900.
        if (q7::tryStrToDateTime(m_text, t, fs))
            return t;
        double d;
        if (q7::tryStrToFloat(m_text, d, fs))
            return d;
        castError(varDate);
    }
    if (m_type == varNull || isArray())
        castError(varDate);
    return toDouble(fs);
}

Variant Variant::convertTo(int32_t type, const q7::FormatSettings& fs) const
{
    // An array is kept out of this shortcut, so asking for its own type code ends in the default
    // branch and throws.
    if (type == m_type && !isArray())
        return *this;
    switch (type) {
    case varEmpty: return Variant();
    case varNull: return null();
    // integerOf has already checked the range for this code, so the narrowing casts here and below
    // keep the value.
    case varSmallint: return fromInt16(int16_t(integerOf(type, fs)));
    case varInteger: return fromInt32(int32_t(integerOf(type, fs)));
    case varShortInt: return fromInt8(int8_t(integerOf(type, fs)));
    case varByte: return fromByte(uint8_t(integerOf(type, fs)));
    case varWord: return fromWord(uint16_t(integerOf(type, fs)));
    case varLongWord: return fromLongWord(uint32_t(integerOf(type, fs)));
    case varInt64: return fromInt64(integerOf(type, fs));
    case varSingle: {
        // castError returns void, so the comma supplies a double to give both branches one type.
        // Testing null here makes the message name Single.
        double d = m_type == varNull ? (castError(type), 0.0) : toDouble(fs);
        // A finite double beyond the largest float fails instead of being cast; infinities and NaN
        // pass through.
        if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<float>::max()))
            castError(type);
        return fromSingle(float(d));
    }
    case varDouble:
        if (m_type == varNull)
            castError(type);
        return fromDouble(toDouble(fs));
    case varCurrency:
        if (m_type == varNull)
            castError(type);
        return fromCurrency(toCurrency(fs));
    case varDate:
        return fromDate(toDateTime(fs));
    case varBoolean:
        if (m_type == varNull)
            castError(type);
        return fromBool(toBool(fs));
    case varString:
        return fromString(toString(fs));
    default:
        castError(type);
    }
}

bool Variant::operator==(const Variant& o) const
{
    // Stricter than compareVariants: a Smallint 5 and an Integer 5 differ here but compare as 0
    // there.
    if (m_type != o.m_type)
        return false;
    switch (m_type) {
    case varEmpty: case varNull:
        return true;
    case varSingle: case varDouble: case varDate:
        // NaN counts as equal to NaN, so a value always equals its own copy.
        return m_real == o.m_real || (std::isnan(m_real) && std::isnan(o.m_real));
    case varString:
        return m_text == o.m_text;
    default:
        if (isArray())
            return m_low == o.m_low && *m_items == *o.m_items;
        return m_int == o.m_int;
    }
}

int compareVariants(const Variant& a, const Variant& b, const q7::FormatSettings& fs)
{
    // Comes before the empty test, so an array fails even against an empty value.
    if (a.isArray() || b.isArray())
        throw EVariantError(QStringLiteral("Nie można porównać tablic wariantowych"));
    if (a.isEmptyOrNull() || b.isEmptyOrNull()) {
        if (a.isEmptyOrNull() && b.isEmptyOrNull())
            return 0;
        return a.isEmptyOrNull() ? -1 : 1;
    }
    if (a.isString() && b.isString()) {
        // Compares by character codes, not by Polish alphabetical order: Z sorts before a. The
        // result is reduced to -1, 0 or 1.
        int c = a.toString(fs).compare(b.toString(fs), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.varType() == varCurrency && b.varType() == varCurrency) {
        auto x = a.toCurrency(fs), y = b.toCurrency(fs);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Integers are compared as integers because doubles merge neighbours above 2^53.
    if (a.isInteger() && b.isInteger()) {
        int64_t x = a.toInt64(fs), y = b.toInt64(fs);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Mixed kinds meet as doubles, and a text that is no number throws. True is -1 here, so it
    // sorts below false; a NaN is neither less nor greater and gives 0.
    double x = a.toDouble(fs), y = b.toDouble(fs);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// On a tie b is returned, with its own type. Empty and null rank lowest, so they win here against
// any other value and lose in VarMax.
Variant VarMin(const Variant& a, const Variant& b)
{
    return compareVariants(a, b) < 0 ? a : b;
}

Variant VarMax(const Variant& a, const Variant& b)
{
    return compareVariants(a, b) > 0 ? a : b;
}

}
