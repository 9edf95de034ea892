/*
 * Keeps a data part's fields in order, finds them by name and passes row changes to the fields of
 * one table. Loading and saving wrap the list and each record in groups, and the list handles the
 * object type byte on reading while the field writes it.
 */
#include "DataFieldList.h"

#include "V5Errors.h"

#include "Oxutil.h"
#include "q7/codec.h"

#include <algorithm>

namespace v5 {

namespace {

// Names ordered as the file's code page orders them, ASCII letters without regard to case.
QByteArray sortKey(const QString& name)
{
    // Folding runs on the encoded bytes, so Polish letters, which lie above 127 in this code page,
    // keep their case in the key.
    QByteArray bytes = q7::toCp1250(name);
    for (char& c : bytes)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return bytes;
}

}

TDataField* TDataFieldList::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throwListIndexError(Index);
    return m_items[size_t(Index)].get();
}

TDataField* TDataFieldList::Add(std::unique_ptr<TDataField> Field)
{
    m_items.push_back(std::move(Field));
    return m_items.back().get();
}

TDataField* TDataFieldList::FindField(const QString& Name) const
{
    for (const auto& f : m_items)
        if (SameTrimText(f->Name, Name))
            return f.get();
    return nullptr;
}

void TDataFieldList::InsertTableRow(const QString& TableName, int Position)
{
    // The same position goes to each field of the table, which keeps their values lined up by row.
    for (const auto& f : m_items)
        if (f->BelongsToTable(TableName))
            f->InsertRow(Position);
}

void TDataFieldList::DeleteTableRow(const QString& TableName, int Position)
{
    for (const auto& f : m_items)
        if (f->BelongsToTable(TableName))
            f->DeleteRow(Position);
}

void TDataFieldList::Sort()
{
    // Keys are made once per field, not at each comparison. Only the owning pointers move, so a
    // TDataField* held elsewhere stays valid.
    std::vector<std::pair<QByteArray, std::unique_ptr<TDataField>>> keyed;
    keyed.reserve(m_items.size());
    for (auto& f : m_items)
        keyed.emplace_back(sortKey(f->Name), std::move(f));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_items[i] = std::move(keyed[i].second);
}

void TDataFieldList::LoadFromBuf(TIOBuffer& Buffer)
{
    Buffer.ReadGroupBegin();
    const int32_t count = Buffer.ReadInteger(QStringLiteral("FieldCount"));
    // Fields are appended to those already held, as nothing is cleared first. A count of zero or
    // less reads no records.
    for (int32_t i = 0; i < count; ++i) {
        Buffer.ReadGroupBegin();
        Buffer.ReadByte(QStringLiteral("ObjectType"));
        auto field = std::make_unique<TDataField>();
        field->LoadFromBuf(Buffer);
        Buffer.ReadGroupEnd();
        // Added only once its group has closed, so a failed read destroys the unfinished field.
        m_items.push_back(std::move(field));
    }
    Buffer.ReadGroupEnd();
}

void TDataFieldList::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.BeginGroup(QStringLiteral("DataFieldList"));
    Buffer.WriteInteger(QStringLiteral("FieldCount"), Count());
    for (const auto& f : m_items) {
        Buffer.BeginGroup(QStringLiteral("DataField"));
        f->SaveToBuf(Buffer);
        Buffer.EndGroup(QStringLiteral("DataField"));
    }
    Buffer.EndGroup(QStringLiteral("DataFieldList"));
}

}
