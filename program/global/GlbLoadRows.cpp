#include "GlbLoadRows.h"

#include "GlbTextParse.h"

#include <q7/exception.h>

TGlbRowReader::TGlbRowReader(const TGlbLoadOptions& options, const QString& procedure, const QStringList& names,
                             const QList<TGlbParamKind>& kinds)
    : m_options(options), m_procedure(procedure), m_names(names), m_kinds(kinds)
{
}

// Blank text becomes null for every kind, so an empty number field is no error. Text keeps its
// outer spaces here; only the header path of Read trims it first.
TGlbValue TGlbRowReader::ValueOf(const QString& text, TGlbParamKind kind) const
{
    TGlbValue v;
    if (text.trimmed().isEmpty())
        return v;
    switch (kind) {
    case TGlbParamKind::Integer:
        v.ValueKind = TGlbValue::Integer;
        v.IntegerValue = glbtext::ParseInteger(text);
        break;
    case TGlbParamKind::Number:
        v.ValueKind = TGlbValue::Number;
        v.NumberValue = glbtext::ParseNumber(text, m_options.DecimalPoint);
        break;
    case TGlbParamKind::Text:
        v.ValueKind = TGlbValue::Text;
        v.TextValue = text;
        break;
    }
    return v;
}

std::optional<TGlbRow> TGlbRowReader::Read(int i, const QString& line)
{
    const bool named = m_options.Kind != TGlbLoadKind::Generic;
    if (named && i == 0) {
        m_header = glbtext::SplitFields(line, m_options.Separator);
        for (QString& h : m_header)
            h = h.trimmed();
    }
    // A blank line holds no record.
    if (i < m_options.PassRows || line.trimmed().isEmpty())
        return std::nullopt;
    const QStringList fields = glbtext::SplitFields(line, m_options.Separator);
    TGlbRow row;
    if (named) {
        if (fields.size() > m_header.size())
            throw q7::Exception(QStringLiteral("Wiersz ma więcej pól (%1) niż nagłówek (%2)").arg(fields.size()).arg(m_header.size()));
        for (qsizetype k = 0; k < fields.size(); ++k) {
            // p ends at -1 when no parameter bears the column's name; letter case does not matter.
            qsizetype p = m_names.size() - 1;
            while (p >= 0 && m_names[p].compare(m_header[k], Qt::CaseInsensitive) != 0)
                --p;
            if (p < 0)
                throw q7::Exception(QStringLiteral("Procedura <%1> nie ma parametru <%2>").arg(m_procedure, m_header[k]));
            // Two columns for one parameter: which of them the user meant cannot be told.
            for (const auto& [name, value] : std::as_const(row.Values))
                if (name == m_names[p])
                    throw q7::Exception(QStringLiteral("Nagłówek wskazuje parametr <%1> więcej niż raz").arg(name));
            // The procedure's own spelling is stored, which the duplicate and key checks compare
            // exactly. Columns missing at the end of a short line are left out of the row.
            row.Values.append(qMakePair(m_names[p], ValueOf(fields[k].trimmed(), m_kinds.value(p))));
        }
    } else if (m_options.Delete) {
        if (m_names.isEmpty())
            throw q7::Exception(QStringLiteral("Procedura <%1> nie ma parametrów").arg(m_procedure));
        row.Values.append(qMakePair(m_names[0], ValueOf(fields.value(0), m_kinds.value(0))));
    } else {
        if (fields.size() < m_names.size())
            throw q7::Exception(QStringLiteral("Wiersz ma za mało pól (%1 z %2)").arg(fields.size()).arg(m_names.size()));
        // Fields beyond the last parameter are ignored.
        for (qsizetype k = 0; k < m_names.size(); ++k)
            row.Values.append(qMakePair(m_names[k], ValueOf(fields[k], m_kinds.value(k))));
    }
    // The procedure's first parameter is the code of the record the line stores or removes.
    if (!m_names.isEmpty()) {
        // The code counts as missing when its field is blank, and also when the header has no
        // column for it.
        bool key = false;
        for (const auto& [name, value] : std::as_const(row.Values))
            key = key || (name == m_names.first() && value.ValueKind != TGlbValue::Null);
        if (!key)
            throw q7::Exception(QStringLiteral("Brak wartości pola <%1>").arg(m_names.first()));
    }
    return row;
}
