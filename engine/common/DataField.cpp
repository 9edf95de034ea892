/*
 * Answers questions about one data field from its name, table and formula text, and writes the
 * field to a record and reads it back. The values sit in the vector m_values, which does the work
 * behind value reads, row deletion and its own part of the record.
 */
#include "DataField.h"

#include "Oxutil.h"

namespace v5 {

namespace {

bool startsVariableName(QChar c)
{
    static const QString polish = QStringLiteral("ĄĆĘŁŃÓŚŹŻąćęłńóśźż");
    const char16_t u = c.unicode();
    return u == '$' || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || polish.contains(c);
}

// Folds only a to z, by taking 32 off the code unit: 'a' (97) meets 'A' (65), while 'ł' and 'Ł'
// stay different.
bool sameAsciiText(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

}

bool TDataField::IsTableField() const
{
    return !Name.isEmpty() && !Table.isEmpty();
}

bool TDataField::IsValidIndex(int Index) const
{
    return Index >= 1 && Index <= GetValueCount();
}

bool TDataField::HasValue(int Index) const
{
    // Index 0 skips the range check and goes straight to the vector. With three values, 1 to 3
    // pass and 4 or -1 give false.
    if (Index != 0 && !IsValidIndex(Index))
        return false;
    return !m_values.GetValue(Index).isEmptyOrNull();
}

Variant TDataField::GetValueEx(int Index) const
{
    return m_values.GetValue(Index);
}

bool TDataField::IsScalarVar() const
{
    // The emptiness test must come before Name[0], which needs a character to read. A leading '%'
    // fails here, so a macro is not a scalar variable.
    return !Name.isEmpty() && Table.isEmpty() && startsVariableName(Name[0]);
}

bool TDataField::IsMacro() const
{
    return Name.startsWith(QLatin1Char('%'));
}

bool TDataField::HasExpression() const
{
    return !TrimCtrl(Expression).isEmpty();
}

bool TDataField::BelongsToTable(const QString& TableName) const
{
    return IsTableField() && sameAsciiText(Table, TableName);
}

void TDataField::DeleteRow(int Position)
{
    if (GetValueCount() > 1)
        m_values.DeleteAt(Position);
}

void TDataField::LoadFromBuf(TIOBuffer& Buffer)
{
    // Follows the order of SaveToBuf, so a change to one needs the same change in the other.
    // Members are assigned as they are read: a failure midway leaves the field half filled.
    Name = Buffer.ReadString(QStringLiteral("Name"));
    Comment = Buffer.ReadString(QStringLiteral("Comment"));
    Flags = Buffer.ReadInteger(QStringLiteral("Flags"));
    Table = Buffer.ReadString(QStringLiteral("Table"));
    EvalOrder = Buffer.ReadInteger(QStringLiteral("EvalOrder"));
    Expression = Buffer.ReadString(QStringLiteral("Expression"));
    ValueType = Buffer.ReadInteger(QStringLiteral("ValueType"));
    m_values.LoadFromBuf(Buffer);
}

void TDataField::SaveToBuf(TIOBuffer& Buffer) const
{
    Buffer.WriteByte(QStringLiteral("ObjectType"), 1);
    Buffer.WriteString(QStringLiteral("Name"), Name);
    Buffer.WriteString(QStringLiteral("Comment"), Comment);
    Buffer.WriteInteger(QStringLiteral("Flags"), Flags);
    Buffer.WriteString(QStringLiteral("Table"), Table);
    Buffer.WriteInteger(QStringLiteral("EvalOrder"), EvalOrder);
    Buffer.WriteString(QStringLiteral("Expression"), Expression);
    Buffer.WriteInteger(QStringLiteral("ValueType"), ValueType);
    m_values.SaveToBuf(Buffer);
}

}
