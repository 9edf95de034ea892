/*
 * Ties a field node to a data field, decides which value it shows, and reads and writes its
 * settings. Binding sets the type's kind, and the text is then formatted through that type, with a
 * value set directly on the node taking precedence over the data field's. The data field is looked
 * up by the row the node sits in, so the same binding can give different text in different table
 * rows. A loaded field is unbound and has to be bound again.
 */
#include "GrField.h"

#include "PrintPage.h"
#include "V5Utils.h"

namespace v5 {

TGrField::TGrField() : TGrNode(otField) {}

int TGrField::KindOfValueType(int32_t ValueType)
{
    switch (ValueType) {
    case 256: return tkText;
    case 5: return tkFloat;
    case 11: return tkBoolean;
    case 65792: return tkChar;
    case 3: return tkInteger;
    case 6: return tkCurrency;
    case 7: return tkDateTime;
    case 65539: return tkBit;
    case 131328: return tkBarCode;
    default: return -1;
    }
}

void TGrField::BindDataField(TDataFieldBase* DataField)
{
    m_dataField = DataField;
    if (DataField) {
        int kind = KindOfValueType(DataField->GetValueType());
        // A value type outside the table gives -1 and leaves the kind as it was.
        if (kind >= 0)
            Type.Kind = uint8_t(kind);
    }
}

void TGrField::SetReadOnly(bool Value)
{
    FieldFlags = Value ? (FieldFlags | ffReadOnly) : (FieldFlags & ~ffReadOnly);
}

void TGrField::SetTabStop(bool Value)
{
    FieldFlags = Value ? (FieldFlags | ffTabStop) : (FieldFlags & ~ffTabStop);
}

void TGrField::SetKeepScreenHeight(bool Value)
{
    FieldFlags = Value ? (FieldFlags | ffKeepScreenHeight) : (FieldFlags & ~ffKeepScreenHeight);
}

TGrTableRow* TGrField::GetTableRow() const
{
    return static_cast<TGrTableRow*>(FindAncestor(otTableRow));
}

TGrTable* TGrField::Table() const
{
    return static_cast<TGrTable*>(FindAncestor(otTable));
}

void TGrField::SetClientHeight(int UnitSystem, int32_t Height)
{
    // A visible field carries this height through a layout only in the screen pool with
    // ffKeepScreenHeight set; otherwise CalcHeight replaces it.
    Pools().GetPool(UnitSystem).SetLevelHeight(0, Height);
}

int TGrField::RowIndex() const
{
    if (m_dataField && !m_dataField->IsTableField())
        return 1;
    TGrTableRow* row = GetTableRow();
    return row ? row->GetIndex() + 1 : 0;
}

void TGrField::SetShownValue(const Variant& Value)
{
    m_shownValue = Value;
    m_hasShownValue = true;
}

QString TGrField::FormattedValue()
{
    // A set value that is null or empty gives empty text, with no fallback to the data field.
    if (m_hasShownValue)
        return m_shownValue.isEmptyOrNull() ? QString() : Type.FormatValue(m_shownValue);
    if (!m_dataField)
        return QString();
    const int i = RowIndex();
    if (!m_dataField->IsValidIndex(i) || !m_dataField->HasValue(i))
        return QString();
    // A formatting exception passes through here; ShownText turns it into the "#### " text.
    return Type.FormatValue(m_dataField->GetValueEx(i));
}

void TGrField::PrepareDraw(TDrawParams& Params)
{
    Params.FrameLevels = 5;
}

void TGrField::LoadFromBuf(TIOBuffer& Buffer)
{
    TGrNode::LoadFromBuf(Buffer);
    const int v = FormatVersion(Buffer);
    DataFieldId = Buffer.ReadString(QStringLiteral("DataFieldId"));
    if (v >= fv112) {
        FieldFlags = Buffer.ReadByte(QStringLiteral("Flags"));
    } else {
        bool readOnly = Buffer.ReadBoolean(QStringLiteral("ReadOnly"));
        // Older streams hold only the read-only boolean, so tab stop is switched on: a read-only
        // field gets 1 | 2 = 3.
        FieldFlags = uint8_t((readOnly ? ffReadOnly : 0) | ffTabStop);
    }
    Type.LoadFromBuf(Buffer);
    m_dataField = nullptr;
    // The kept height is not carried over by loading: a stored flags byte of 7 becomes 3.
    FieldFlags &= uint8_t(~ffKeepScreenHeight);
}

void TGrField::SaveToBuf(TIOBuffer& Buffer)
{
    // The order has to match LoadFromBuf: base node, id, flags, type.
    TGrNode::SaveToBuf(Buffer);
    Buffer.WriteString(QStringLiteral("DataFieldId"), DataFieldId);
    Buffer.WriteByte(QStringLiteral("Flags"), FieldFlags);
    Type.SaveToBuf(Buffer);
}

void TGrField::WriteXml(TStream& Stream)
{
    WriteXmlHead(Stream);
    Stream.WriteText(QStringLiteral("<GRFIELD nazwa=\"%1\" flagi=\"%2\" wartosc=\"\">\r\n</GRFIELD>\r\n")
                         .arg(XmlEscape(DataFieldId))
                         .arg(FieldFlags));
    WriteXmlTail(Stream);
}

}
