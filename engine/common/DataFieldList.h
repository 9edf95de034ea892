#pragma once
// The ordered data fields of one data part; the list owns them.
#include "DataField.h"

#include <memory>
#include <vector>

namespace v5 {

class TDataFieldList {
public:
    int Count() const { return int(m_items.size()); }
    // 0-based; an index outside the list raises the list index error.
    TDataField* Items(int Index) const;
    // Appends and takes ownership.
    TDataField* Add(std::unique_ptr<TDataField> Field);
    TDataField* Add(TDataField* Field) { return Add(std::unique_ptr<TDataField>(Field)); }

    // The first field whose trimmed name equals Name without regard to letter case
    // (Polish letters included); nullptr when there is none.
    TDataField* FindField(const QString& Name) const;

    void InsertTableRow(const QString& TableName, int Position);
    void DeleteTableRow(const QString& TableName, int Position);
    // By name, without regard to ASCII letter case; equal names keep their order.
    void Sort();
    void Clear() { m_items.clear(); }

    // The field count and records. A record that fails to read is dropped and the failure
    // passes on; the fields read before it stay.
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

private:
    std::vector<std::unique_ptr<TDataField>> m_items;
};

}
