#pragma once
// The data part of one document: its fields and the DATA section of the template file.
// A table is the set of table fields that carry its name.
#include "DataFieldList.h"

namespace v5 {

class TDataStruct {
public:
    bool Locked = false;

    TDataFieldList& Fields() { return m_fields; }
    const TDataFieldList& Fields() const { return m_fields; }
    TDataField* FindField(const QString& Name) const { return m_fields.FindField(Name); }

    void Clear();
    // The field of that name only when it is a macro.
    TDataField* FindMacro(const QString& Name) const;
    // The row count shared by every field of the table; 0 when they differ or there is none.
    int GetTableSize(const QString& TableName) const;
    void SetTableSize(const QString& TableName, int Count);
    void ResetUses();
    // A field no node uses leaves its table, unless the table bears the field's own name.
    void DropUnusedTables();

    // The DATA section: found, version checked, read; written as a whole new section.
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;
    // Header and DATA section of a template or form file.
    void LoadFile(const QString& FileName);

private:
    TDataFieldList m_fields;
};

}
