/*
 * Stores the values of a data field as a list in which each value passes through Convert on its
 * way in, so it has the vector's type whichever route stored it. Whole-vector stores, type changes
 * and loads convert into a separate list first and touch the members only afterwards, so a refused
 * value leaves the old contents in place. Value access counts from 1, with 0 meaning the whole
 * vector, while InsertEmpty and DeleteAt take 0-based positions. The flag methods go through at,
 * which has no whole-vector index.
 */
#include "VarVector.h"

#include "V5Errors.h"

#include "q7/datetime.h"

namespace v5 {

namespace {

// Both ranges are inclusive. The date type follows varCurrency directly and the boolean type lies
// between the ranges, so Convert handles these two on their own.
bool isNumericType(int32_t t)
{
    return (t >= varSmallint && t <= varCurrency) || (t >= varShortInt && t <= varInt64);
}

[[noreturn]] void invalidIndex(int Index)
{
    throw EVarVectorError(QStringLiteral("<TVarVector.SetValues> Invalid index (%1)").arg(Index));
}

[[noreturn]] void illegalType(int32_t Type)
{
    throw q7::Exception(QStringLiteral("Conversion: illegal value type (%1)").arg(Type));
}

}

Variant TVarVector::Convert(const Variant& Value, int32_t Type)
{
    // The mask drops the array bit, so varArray | varInteger converts like plain varInteger.
    const int32_t t = Type & varTypeMask;
    try {
        // A text target leaves before the empty-text rules. An array throws in toString here and
        // ends as "" through the switch below.
        if (t == varString)
            return Variant::fromString(Value.toString());
        bool emptyText = false;
        try {
            emptyText = Value.toString().isEmpty();
        } catch (const EVariantError&) {
            // An array has no text form: it goes on to the conversion, which refuses it.
        }
        // Null and unassigned values arrive here too, as their text is empty. This gives
        // varSmallint and varSingle their zero, since the fallback switch has no case for them.
        if (emptyText) {
            if (isNumericType(t))
                return Variant::fromInt32(0).convertTo(t);
            if (t == varBoolean)
                return Variant::fromBool(false);
            if (t == varDate)
                return Variant::fromDate(0);
        }
        return Value.convertTo(t);
    } catch (const q7::Exception&) {
        // Every failed conversion ends in the fallbacks below.
    }
    // Reached only after a failed conversion: "abc" becomes 0 for varInteger, but raises illegal
    // value type (2) for varSmallint.
    switch (t) {
    case varInteger: return Variant::fromInt32(0);
    case varDouble: return Variant::fromDouble(0);
    case varCurrency: return Variant::fromCurrency(q7::Currency());
    case varBoolean: return Variant::fromBool(false);
    case varString: return Variant::fromString(QString());
    default:
        // A text that is no date is refused rather than silently becoming today's date.
        illegalType(t);
    }
}

TVarVector::TVarVector()
{
    Clear();
    SetSize(1);
}

TVarVector::Element TVarVector::emptyElement() const
{
    // Converting an unassigned value gives the new element the vector's own type: 0 for
    // varInteger, "" for varString.
    return Element{0, Convert(Variant(), m_type)};
}

void TVarVector::SetSize(int Count)
{
    if (Count < 1)
        Count = 1;
    // resize only shrinks here. Growing with it would add default elements whose value is
    // unassigned instead of being of the vector's type.
    if (m_items.size() > Count)
        m_items.resize(Count);
    while (m_items.size() < Count)
        m_items.append(emptyElement());
}

const TVarVector::Element& TVarVector::at(int Index) const
{
    if (Index < 1 || Index > Count())
        throw q7::Exception(QStringLiteral("<TVarVector.TestIndex> Index out of bounds (%1)").arg(Index));
    return m_items[Index - 1];
}

TVarVector::Element& TVarVector::at(int Index)
{
    return const_cast<Element&>(static_cast<const TVarVector*>(this)->at(Index));
}

Variant TVarVector::GetValue(int Index) const
{
    if (Index >= 1 && Index <= Count())
        return m_items[Index - 1].value;
    if (Index != 0)
        invalidIndex(Index);
    // Only a vector without elements gets here, for example after Clear; it reads as unassigned,
    // not as an empty array.
    if (m_items.isEmpty())
        return Variant();
    QList<Variant> values;
    values.reserve(m_items.size());
    for (const Element& e : m_items)
        values.append(e.value);
    return Variant::fromArray(values, 0);
}

Variant TVarVector::GetFirst() const
{
    return GetValue(1);
}

void TVarVector::SetValue(int Index, const Variant& Value)
{
    if (Index >= 1 && Index <= Count()) {
        // Convert may throw, and does so before the assignment, so the element keeps its old
        // value.
        m_items[Index - 1].value = Convert(Value, m_type);
        return;
    }
    if (Index != 0)
        invalidIndex(Index);
    if (!Value.isArray())
        throw EVariantError(QStringLiteral("Nie można przekształcić wartości typu (%1) na typ (%2)")
                                .arg(Value.varType())
                                .arg(varArray | varVariant));
    // The array's own bounds don't matter: with bounds 3..7, item 3 goes to element 1 and item 7
    // to element 5.
    const int low = Value.arrayLow();
    const int high = Value.arrayHigh();
    // Convert first, so a refused element leaves the vector as it was.
    QList<Variant> converted;
    converted.reserve(qMax(0, high - low + 1));
    for (int i = low; i <= high; ++i)
        converted.append(Convert(Value.arrayItem(i), m_type));
    SetSize(int(converted.size()));
    for (int i = 0; i < converted.size(); ++i)
        m_items[i].value = converted[i];
}

void TVarVector::SetFirst(const Variant& Value)
{
    SetValue(1, Value);
}

void TVarVector::InsertEmpty(int Position)
{
    // Position may equal Count, which appends; DeleteAt refuses that value.
    if (Position < 0 || Position > Count())
        throwListIndexError(Position);
    m_items.insert(Position, emptyElement());
}

void TVarVector::DeleteAt(int Position)
{
    if (Position < 0 || Position >= Count())
        throwListIndexError(Position);
    // Unlike SetSize, this keeps no minimum of one: removing the only element leaves the vector
    // empty.
    m_items.removeAt(Position);
}

void TVarVector::SetVectorType(int32_t Type)
{
    const int32_t t = Type & varTypeMask;
    if (t == m_type)
        return;
    // All elements are converted before m_type changes, so a refused one leaves both the type and
    // the values as they were.
    QList<Variant> converted;
    converted.reserve(m_items.size());
    for (const Element& e : m_items)
        converted.append(Convert(e.value, t));
    m_type = t;
    for (int i = 0; i < converted.size(); ++i)
        m_items[i].value = converted[i];
}

bool TVarVector::IsEvaluating(int Index) const
{
    return (at(Index).flags & flagEvaluating) != 0;
}

void TVarVector::SetEvaluating(int Index, bool On)
{
    Element& e = at(Index);
    e.flags = On ? uint8_t(e.flags | flagEvaluating) : uint8_t(e.flags & ~flagEvaluating);
}

bool TVarVector::IsEvaluated(int Index) const
{
    return (at(Index).flags & flagEvaluated) != 0;
}

void TVarVector::SetEvaluated(int Index, bool On)
{
    Element& e = at(Index);
    e.flags = On ? uint8_t(e.flags | flagEvaluated) : uint8_t(e.flags & ~flagEvaluated);
}

void TVarVector::LoadFromBuf(TIOBuffer& Buffer)
{
    const int32_t type = Buffer.ReadInteger(QStringLiteral("VectorType")) & varTypeMask;
    const int32_t size = Buffer.ReadInteger(QStringLiteral("VectorSize"));
    // The values are read before the vector is sized: a damaged count then ends at the end of
    // the section instead of reserving memory for it.
    QList<Variant> values;
    for (int32_t i = 1; i <= size; ++i)
        values.append(Buffer.ReadVariant(QStringLiteral("V[%1]").arg(i)));
    QList<Element> items;
    items.reserve(qMax<qsizetype>(1, values.size()));
    for (const Variant& v : values)
        items.append(Element{0, Convert(v, type)});
    // The type must be set before SetSize: for a stored count of 0 that call adds one element,
    // whose empty value follows m_type.
    m_type = type;
    m_items = std::move(items);
    SetSize(int(m_items.size()));
    for (Element& e : m_items)
        e.flags = 0;
}

void TVarVector::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteInteger(QStringLiteral("VectorType"), m_type);
    Buffer.WriteInteger(QStringLiteral("VectorSize"), Count());
    // The flags are not written; a loaded vector starts with them cleared.
    for (int i = 1; i <= Count(); ++i)
        Buffer.WriteVariant(QStringLiteral("V[%1]").arg(i), m_items[i - 1].value);
}

}
