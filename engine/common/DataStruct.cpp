/*
 * Keeps the fields of one document and carries them to and from its DATA section. A table has no
 * object of its own, so the table methods walk the whole field list and pick fields by table name.
 * Loading a file reads the header first, because the DATA section is read with the state the
 * header leaves in the buffer.
 */
#include "DataStruct.h"

#include "DocHeader.h"
#include "IOBinBuf.h"

#include <array>
#include <climits>

namespace v5 {

namespace {
constexpr int32_t ReservedSize = 64;
}

void TDataStruct::Clear()
{
    Locked = false;
    m_fields.Clear();
}

TDataField* TDataStruct::FindMacro(const QString& Name) const
{
    TDataField* f = m_fields.FindField(Name);
    return f && f->IsMacro() ? f : nullptr;
}

int TDataStruct::GetTableSize(const QString& TableName) const
{
    // Lowest and highest count are gathered together: columns of 3 and 3 rows give 3, columns of 3
    // and 5 give 0, and with no column high stays -1, which gives 0 too.
    int low = INT_MAX, high = -1;
    for (int i = 0; i < m_fields.Count(); ++i) {
        const TDataField* f = m_fields.Items(i);
        if (!f->BelongsToTable(TableName))
            continue;
        low = qMin(low, f->GetValueCount());
        high = qMax(high, f->GetValueCount());
    }
    return high >= 0 && low == high ? high : 0;
}

void TDataStruct::SetTableSize(const QString& TableName, int Count)
{
    for (int i = 0; i < m_fields.Count(); ++i) {
        TDataField* f = m_fields.Items(i);
        if (f->BelongsToTable(TableName) && f->GetValueCount() != Count)
            f->SetValueCount(Count);
    }
}

void TDataStruct::ResetUses()
{
    for (int i = 0; i < m_fields.Count(); ++i)
        m_fields.Items(i)->ResetUse();
}

void TDataStruct::DropUnusedTables()
{
    for (int i = 0; i < m_fields.Count(); ++i) {
        TDataField* f = m_fields.Items(i);
        if (f->UseCount() == 0 && QString::compare(f->Table, f->Name, Qt::CaseInsensitive) != 0)
            f->Table.clear();
    }
}

void TDataStruct::LoadFromBuf(TIOBuffer& Buffer)
{
    Buffer.FindSection(QStringLiteral("DATA"));
    Buffer.ReadSectionBegin();
    // Called for its version check; the result is not needed here.
    FormatVersion(Buffer);
    std::array<uint8_t, ReservedSize> reserved{};
    // The block is not used, but it has to be read so that Locked is taken from the right place.
    Buffer.ReadBuffer(QStringLiteral("Reserved"), reserved.data(), ReservedSize);
    Locked = Buffer.ReadBoolean(QStringLiteral("Locked"));
    m_fields.LoadFromBuf(Buffer);
    Buffer.ReadSectionEnd();
}

void TDataStruct::SaveToBuf(TIOBuffer& Buffer) const
{
    const int64_t start = Buffer.BeginSection(QStringLiteral("DATA"));
    const std::array<uint8_t, ReservedSize> reserved{};
    Buffer.WriteBuffer(QStringLiteral("Reserved"), reserved.data(), ReservedSize);
    Buffer.WriteBoolean(QStringLiteral("Locked"), Locked);
    m_fields.SaveToBuf(Buffer);
    Buffer.EndSection(QStringLiteral("DATA"), start);
}

void TDataStruct::LoadFile(const QString& FileName)
{
    TIOBinBuf buffer;
    buffer.LoadFromFile(FileName);
    TDocHeader header;
    // Must come before the DATA section: it puts the file's version and section key into the
    // buffer.
    header.LoadFromBuf(buffer);
    LoadFromBuf(buffer);
}

}
