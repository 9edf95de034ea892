#pragma once
// The engine's variant: the value of a data field, of a formula and of a variant stored in a
// template file. It keeps the variant type code it was made with, so a value read back from
// a file has exactly the type it was written with.
//
// Conversions (all explicit; each takes the number and date settings to use, by default the
// engine's: Polish names, "," as the decimal separator; a failure throws EVariantError):
// - empty converts to 0, 0.0, false, the date 0 (30 December 1899) and the empty text;
// - null converts to the empty text (as a text conversion of a value does) and to nothing else;
// - Boolean true is -1 as a number and false 0; a number is true when it is not 0;
// - a text becomes a number by the string-to-number rules of q7/numtext.h with the settings'
//   decimal separator (an integer type first takes a whole number, then a real that it
//   rounds); a text becomes a Boolean when it is "True" or "False" in any letter case or a
//   number; a text becomes a date by the settings' date rules, else as a number of days;
// - reals and money become integers rounded half to even; a value outside the range of the
//   integer type asked for fails;
// - as text: integers in decimal, doubles with 15 significant digits, singles with 7, money
//   with up to four decimals, dates in the "c" date pattern, Booleans "True" or "False";
// - arrays convert to nothing (not even to text).
#include "q7/currency.h"
#include "q7/numtext.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

namespace v5 {

// Variant type codes (the standard codes of the platform's variant).
enum VarTypeCode : int32_t {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varDate = 7,
    varOleStr = 8,
    varBoolean = 11,
    varVariant = 12,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varString = 256,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
};

// The engine's number and date settings: what a Polish desktop shows ("," decimals).
const q7::FormatSettings& engineFormat();

class Variant {
public:
    Variant() = default;   // empty

    static Variant null();
    static Variant fromInt16(int16_t v);
    static Variant fromInt32(int32_t v);
    static Variant fromInt64(int64_t v);
    static Variant fromInt8(int8_t v);
    static Variant fromByte(uint8_t v);
    static Variant fromWord(uint16_t v);
    static Variant fromLongWord(uint32_t v);
    static Variant fromSingle(float v);
    static Variant fromDouble(double v);
    static Variant fromCurrency(q7::Currency v);
    static Variant fromDate(double v);
    static Variant fromBool(bool v);
    static Variant fromString(const QString& v);
    // An array of variants with the bounds low .. low + items.size() - 1.
    static Variant fromArray(const QList<Variant>& items, int low = 0);

    // The variant type code (varArray | varVariant for arrays).
    int32_t varType() const { return m_type; }
    bool isEmpty() const { return m_type == varEmpty; }
    bool isNull() const { return m_type == varNull; }
    bool isEmptyOrNull() const { return m_type == varEmpty || m_type == varNull; }
    bool isString() const { return m_type == varString; }
    bool isBool() const { return m_type == varBoolean; }
    bool isArray() const { return (m_type & varArray) != 0; }
    bool isInteger() const;   // 8- to 64-bit integer kinds
    bool isNumeric() const;   // integer kinds, single, double, money (not dates, not Booleans)

    // Array access (the variant must be an array; an index outside the bounds throws).
    int arrayLow() const;
    int arrayHigh() const;
    const Variant& arrayItem(int index) const;
    void setArrayItem(int index, const Variant& value);

    // Conversions, as the header comment tells.
    QString toString(const q7::FormatSettings& fs = engineFormat()) const;
    double toDouble(const q7::FormatSettings& fs = engineFormat()) const;
    int32_t toInt32(const q7::FormatSettings& fs = engineFormat()) const;
    int64_t toInt64(const q7::FormatSettings& fs = engineFormat()) const;
    q7::Currency toCurrency(const q7::FormatSettings& fs = engineFormat()) const;
    bool toBool(const q7::FormatSettings& fs = engineFormat()) const;
    double toDateTime(const q7::FormatSettings& fs = engineFormat()) const;
    // The value converted to the type code given (empty and null give themselves; an array
    // type code or one the variant does not hold throws).
    Variant convertTo(int32_t type, const q7::FormatSettings& fs = engineFormat()) const;

    // The name of a type code, as messages show it ("Integer", "String", ...).
    static QString typeName(int32_t type);

    // Same type and same value (arrays: same bounds and equal items).
    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    friend class TPageCodec;
    [[noreturn]] void castError(int32_t to) const;
    int64_t integerOf(int32_t to, const q7::FormatSettings& fs) const;

    int32_t m_type = varEmpty;
    int m_low = 0;               // beside the type: one word for both
    int64_t m_int = 0;           // integer kinds, Boolean (0/1), money (raw)
    double m_real = 0;           // single, double, date
    QString m_text;
    std::shared_ptr<QList<Variant>> m_items;
};

// Ordering of two values: -1, 0 or 1. Empty and null are equal to each other and below every
// other value; two texts compare by their characters (letter case counts); a text against a
// number, date or Boolean is converted to a number first; everything else compares as
// numbers. Arrays cannot be compared (EVariantError).
int compareVariants(const Variant& a, const Variant& b, const q7::FormatSettings& fs = engineFormat());

// A when A < B, else B; A when A > B, else B.
Variant VarMin(const Variant& a, const Variant& b);
Variant VarMax(const Variant& a, const Variant& b);

}
