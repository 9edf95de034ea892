#pragma once
// The values of one data field: one element, or one per table row, each converted to the
// vector's type as it is stored and carrying the two flags of an evaluation pass.
#include "IOBuffer.h"
#include "V5Variant.h"

#include "q7/exception.h"

#include <QList>
#include <cstdint>

namespace v5 {

// A bad element index in value access.
class EVarVectorError : public q7::Exception { using Exception::Exception; };

class TVarVector {
public:
    TVarVector();

    int Count() const { return int(m_items.size()); }
    // A count of 0 or less becomes 1; surplus elements go from the end, new ones are empty.
    void SetSize(int Count);

    // 1..Count: that element; 0: the whole vector as an array with bounds 0..Count-1.
    Variant GetValue(int Index) const;
    Variant GetFirst() const;
    // 1..Count: converted and stored; 0: Value is an array that replaces the whole vector.
    void SetValue(int Index, const Variant& Value);
    void SetFirst(const Variant& Value);
    // A new empty element at the 0-based Position.
    void InsertEmpty(int Position);
    // Removes the element at the 0-based Position (the program's form documents delete rows).
    void DeleteAt(int Position);

    int32_t VectorType() const { return m_type; }
    // A different type converts every element to it.
    void SetVectorType(int32_t Type);

    bool IsEvaluating(int Index) const;
    void SetEvaluating(int Index, bool On);
    bool IsEvaluated(int Index) const;
    void SetEvaluated(int Index, bool On);

    // No elements at all; only the constructor and the owner use it before setting a size.
    void Clear() { m_items.clear(); }

    // VectorType, VectorSize and the values of a field record.
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

    // Value converted to Type as every store converts it: empty texts give 0, false or the
    // date 0; a text that does not convert gives 0, 0.0, false or "" for the common types.
    // Any other failure raises "Conversion: illegal value type (%d)".
    static Variant Convert(const Variant& Value, int32_t Type);

private:
    enum : uint8_t { flagEvaluating = 1, flagEvaluated = 2 };
    struct Element {
        uint8_t flags = 0;
        Variant value;
    };
    const Element& at(int Index) const;
    Element& at(int Index);
    Element emptyElement() const;

    QList<Element> m_items;
    int32_t m_type = varString;
};

}
