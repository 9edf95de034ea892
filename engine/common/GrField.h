#pragma once
// The data-field node: a leaf that shows the value of a data field, formatted by its type.
#include "DataFieldBase.h"
#include "GrNode.h"
#include "GrType.h"

namespace v5 {

class TGrTableRow;
class TGrTable;

// Bits of a field's own flags byte.
enum FieldFlag : uint8_t {
    ffReadOnly = 1,
    ffTabStop = 2,
    ffKeepScreenHeight = 4,
    ffStrikeRising = 16,
    ffStrikeFalling = 32,
};

class TGrField : public TGrNode {
public:
    TGrField();

    QString DataFieldId;
    TGrType Type;

    TDataFieldBase* DataField() const { return m_dataField; }
    // Binds (nil unbinds); a bound field's type takes its kind from the data field's value type.
    void BindDataField(TDataFieldBase* DataField);
    bool IsBound() const { return m_dataField != nullptr; }
    // The kind of a declared value type; -1 for a value type that leaves the kind as it is.
    static int KindOfValueType(int32_t ValueType);

    bool ReadOnly() const { return FieldFlags & ffReadOnly; }
    void SetReadOnly(bool Value);
    bool TabStop() const { return FieldFlags & ffTabStop; }
    void SetTabStop(bool Value);
    bool KeepScreenHeight() const { return FieldFlags & ffKeepScreenHeight; }
    void SetKeepScreenHeight(bool Value);
    bool StrikeRising() const { return FieldFlags & ffStrikeRising; }
    bool StrikeFalling() const { return FieldFlags & ffStrikeFalling; }
    bool HasStrikeOut() const { return FieldFlags & (ffStrikeRising | ffStrikeFalling); }

    TGrTableRow* GetTableRow() const;
    bool IsInTable() const { return Table() != nullptr; }
    TGrTable* Table() const;
    int32_t ClientColor() const { return Pools().Color(0); }
    void SetClientHeight(int UnitSystem, int32_t Height);
    // 1 for a data field that is not a table field; in a table, the row's position plus 1;
    // 0 for a table field outside every row.
    int RowIndex() const;
    // The value a report set into this node; while one is set it is shown instead of the
    // bound data field's (report rows share one data field but each shows its own value).
    const Variant& ShownValue() const { return m_shownValue; }
    bool HasShownValue() const { return m_hasShownValue; }
    void SetShownValue(const Variant& Value);
    // The value as text; empty for an unbound field and for a missing or empty value.
    QString FormattedValue();
    // FormattedValue, or "#### " with the field's names when the value cannot be formatted.
    QString ShownText();

    void PrepareDraw(TDrawParams& Params) override;
    void CalcWidth(const TLayoutArgs& Args) override;
    void AlignHorz(const TLayoutArgs& Args) override;
    void CalcHeight(const TLayoutArgs& Args) override;
    void AlignVert(const TLayoutArgs& Args) override;
    uint64_t LayoutInputs(int UnitSystem) override;
    void Draw(QPainter& Canvas, TDrawParams& Params, int Level, TCrossOutMarks& Marks) override;
    void LoadFromBuf(TIOBuffer& Buffer) override;
    void SaveToBuf(TIOBuffer& Buffer) override;
    void WriteXml(TStream& Stream) override;

private:
    friend class TPageCodec;
    // The value (or the bar code) into the client rectangle; returns the text drawn, which
    // decides the strike-out of an empty field.
    QString drawValue(QPainter& Canvas, const TDrawParams& Params);

    TDataFieldBase* m_dataField = nullptr;
    Variant m_shownValue;
    uint32_t m_screenLayouts = 0;
    bool m_hasShownValue = false;

public:
    // The field's own flags byte (beside the node's Flags): read-only, tab stop, keep screen
    // height, strike-outs. Declared last, so that it shares a word with the bytes above.
    uint8_t FieldFlags = ffTabStop;
};

}
