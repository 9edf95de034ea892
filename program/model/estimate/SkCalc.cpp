#include "SkCalc.h"

#include "Q7CModelHooks.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"

#include <QList>

#include <QHash>

#include <array>
#include <utility>

namespace {

// The charge symbol of a letter and a row's mark: a blank mark leaves the letter alone.
// Valid until the next call (a new symbol may move the others).
const QString& SymbolOf(QChar letter, QChar mark)
{
    // Asked for every row of every position calculated, and there are only a few symbols:
    // each is made once per thread and shared.
    thread_local QHash<quint32, QString> made;
    const quint32 key = (quint32(letter.unicode()) << 16) | mark.unicode();
    if (const auto it = made.constFind(key); it != made.cend())
        return *it;
    const QString symbol = (QString(letter) + (mark.isNull() ? QChar(u' ') : mark)).left(2).trimmed();
    return *made.insert(key, symbol);
}

// The results' rows of the symbols a position's rows name, each looked up once: a position
// has many rows and few symbols. None for a symbol the results lack, whose rows go the long
// way (and are told about one by one).
class ResultRows {
public:
    explicit ResultRows(TChgsResults& table) : m_table(table) {}

    TChgsResult* Of(QChar letter, QChar mark)
    {
        const quint32 key = (quint32(letter.unicode()) << 16) | mark.unicode();
        for (int i = 0; i < m_count; ++i) {
            if (m_keys[size_t(i)] == key)
                return m_rows[size_t(i)];
        }
        int index = -1;
        TChgsResult* row = FindResult(m_table, SymbolOf(letter, mark), index) ? &m_table.Row(index) : nullptr;
        if (m_count < int(m_keys.size())) {
            m_keys[size_t(m_count)] = key;
            m_rows[size_t(m_count++)] = row;
        }
        return row;
    }

private:
    TChgsResults& m_table;
    std::array<quint32, 8> m_keys{};
    std::array<TChgsResult*, 8> m_rows{};
    int m_count = 0;
};

QChar LetterOfKind(uint8_t kind)
{
    switch (kind) {
    case NakKindR: return u'R';
    case NakKindM: return u'M';
    case NakKindS: return u'S';
    default: return u'?';
    }
}

}

void SkCalc(TChgsResults& table, const TQ7DatNode& position, const TChgsRec* charges)
{
    ClearResults(table);
    if (!charges) {
        CalcErrorBox(QStringLiteral("Niezdefiniowane narzuty"));
        return;
    }
    table.InVariant = position.IsInCalcVariant();
    InitResults(table, *charges);

    const TQ7Naks& naks = *position.Naks;
    QList<TQ7NakEx*> rows;
    ResultRows found(table);
    switch (naks.GetPosKind()) {
    case PosKindStandard:
        // Each kind's rows in the list's order, labour first: the lists of the kinds are not
        // made for it.
        for (const TQ7NakEx* row : naks.List) {
            if (row->Kind() != NakKindR || !row->GetCalcActive())
                continue;
            if (TChgsResult* result = found.Of(u'R', row->CalcMark)) {
                AddResultHours(*result, row->Quantity);
                AddResultCost(*result, row->ValueAmount());
                continue;
            }
            const QString& symbol = SymbolOf(u'R', row->CalcMark);
            AddResultHours(table, symbol, row->Quantity);
            AddResultCost(table, symbol, row->ValueAmount());
        }
        for (const auto& [kind, letter] : {std::pair{NakKindM, u'M'}, std::pair{NakKindS, u'S'}}) {
            for (const TQ7NakEx* row : naks.List) {
                if (row->Kind() != kind || !row->GetCalcActive())
                    continue;
                if (TChgsResult* result = found.Of(letter, row->CalcMark))
                    AddResultCost(*result, row->ValueAmount());
                else
                    AddResultCost(table, SymbolOf(letter, row->CalcMark), row->ValueAmount());
            }
        }
        break;
    case PosKindAggregated:
        naks.GetAggregatedList(rows);
        for (const TQ7NakEx* row : std::as_const(rows)) {
            if (row->GetCalcActive())
                AddResultCost(table, SymbolOf(LetterOfKind(row->CalcKind), row->CalcMark), row->CountedValueAmount());
        }
        break;
    case PosKindUnitPrice:
        naks.GetUnitPriceList(rows);
        for (const TQ7NakEx* row : std::as_const(rows)) {
            if (row->GetCalcActive())
                AddResultCost(table, SymbolOf(u'J', row->CalcMark), row->CountedValueAmount());
        }
        break;
    default:
        CalcErrorBox(QStringLiteral("Wariant pozycji bez obsługi [SKCALC]"));
        break;
    }

    const bool utOnAll = ChargeFlag(*charges, ChgFlagUtOnAll);
    const bool profitOnBase = ChargeFlag(*charges, ChgFlagProfitOnBase);
    for (int n = 1; n <= ChgsMaxRows; ++n)
        CalcResultRow(table.Row(n), charges->Item(n), utOnAll, profitOnBase);
}
