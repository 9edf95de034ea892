#pragma once
// One named data field of a document: its declared type, its values (one, or one per row of
// its table), its formula and what the file keeps beside them.
#include "DataFieldBase.h"
#include "IOBuffer.h"
#include "VarVector.h"

#include <QString>
#include <cstdint>

namespace v5 {

class TDataField : public TDataFieldBase {
public:
    // The declared value type, kept and saved; conversions follow the vector's type.
    int32_t ValueType = 0;
    QString Name;
    QString Comment;
    int32_t Flags = 0;
    // The table the field belongs to; set it through SetTable (trimmed).
    QString Table;
    int32_t EvalOrder = 0;
    QString Expression;

    TVarVector& Values() { return m_values; }
    const TVarVector& Values() const { return m_values; }

    // TDataFieldBase
    QString GetName() const override { return Name; }
    int32_t GetValueType() const override { return ValueType; }
    bool IsTableField() const override;
    bool IsValidIndex(int Index) const override;
    bool HasValue(int Index) const override;
    Variant GetValueEx(int Index) const override;

    Variant GetValue() const { return m_values.GetFirst(); }
    void SetValue(const Variant& Value) { m_values.SetFirst(Value); }
    void SetValueEx(int Index, const Variant& Value) { m_values.SetValue(Index, Value); }
    int GetValueCount() const { return m_values.Count(); }
    void SetValueCount(int Count) { m_values.SetSize(Count); }

    // A plain variable of formulas: no table, and a name that begins with "$", an ASCII
    // letter or a Polish letter.
    bool IsScalarVar() const;
    bool IsMacro() const;
    bool HasExpression() const;
    bool BelongsToTable(const QString& TableName) const;

    bool IsEvaluating(int Index) const { return m_values.IsEvaluating(Index); }
    void SetEvaluating(int Index, bool On) { m_values.SetEvaluating(Index, On); }
    bool IsEvaluated(int Index) const { return m_values.IsEvaluated(Index); }
    void SetEvaluated(int Index, bool On) { m_values.SetEvaluated(Index, On); }

    // Field nodes bound to this field in the current binding pass.
    int UseCount() const { return m_uses; }
    void AddUse() { ++m_uses; }
    void ResetUse() { m_uses = 0; }

    // An empty value at the 0-based Position.
    void InsertRow(int Position) { m_values.InsertEmpty(Position); }
    // Deletes the value at the 0-based Position when the field holds more than one.
    void DeleteRow(int Position);
    void SetTable(const QString& Value) { Table = Value.trimmed(); }

    // LoadFromBuf reads the record after its object type; SaveToBuf writes the whole record.
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

private:
    TVarVector m_values;
    int m_uses = 0;
};

}
