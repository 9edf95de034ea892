#pragma once
// What a field node sees of the data field it is bound to. The document's data fields
// implement it; a field node never owns one.
#include "V5Variant.h"

#include <QString>
#include <cstdint>

namespace v5 {

class TDataFieldBase {
public:
    virtual ~TDataFieldBase() = default;

    virtual QString GetName() const = 0;
    // The declared value type as stored in the file.
    virtual int32_t GetValueType() const = 0;
    // Holds one value per table row.
    virtual bool IsTableField() const = 0;
    // 1 <= Index <= the value count.
    virtual bool IsValidIndex(int Index) const = 0;
    // The value at Index is neither empty nor null.
    virtual bool HasValue(int Index) const = 0;
    virtual Variant GetValueEx(int Index) const = 0;
};

}
