/*
 * Keeps the price lists in memory by position and reads and writes prices through the stored
 * procedures CEN_GETPRICE and CEN_SETPRICE. Calls that take a position turn it into a database id
 * with PriceListId and go on to the ById methods. They share the main transaction of TFQ7CDataSql:
 * loading and storing first commit whatever is pending in it, then leave a new one active, while a
 * price look-up joins the one that is running.
 */
#include "Q7CPriceData.h"

#include <QHash>

#include <algorithm>

TQ7CSqlPriceData::TQ7CSqlPriceData(TFQ7CDataSql& sql) : m_sql(sql) {}

TQ7CSqlPriceData::~TQ7CSqlPriceData()
{
    // Another store may have been registered since, so the hook is cleared just when it still
    // points here.
    if (ModelPriceData() == this)
        SetModelPriceData(nullptr);
}

QStringList TQ7CSqlPriceData::SortedSymbols() const
{
    QStringList symbols;
    for (const TEntry& e : m_list)
        symbols << e.Symbol;
    // The copy is sorted, not m_list, whose positions are in use; after a reload its new lists
    // stand at the end, out of symbol order.
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return symbols;
}

int TQ7CSqlPriceData::IndexOfPriceList(const QString& symbol)
{
    for (int i = 0; i < m_list.size(); ++i)
        if (m_list[i].Symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int32_t TQ7CSqlPriceData::PriceListId(int index) const
{
    if (index < 0 || index >= m_list.size())
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer cennika: %1").arg(index));
    return m_list[index].Id;
}

void TQ7CSqlPriceData::LoadPriceLists()
{
    if (!m_sql.Q7CDatabase.Connected())
        return;
    TFbTransaction& tr = m_sql.Q7CTransaction;
    if (tr.InTransaction())
        tr.Commit();
    tr.StartTransaction();
    // The rows are gathered apart first, so a failing query leaves m_list as it was.
    QList<TEntry> read;
    TFbQuery& q = m_sql.Q7CQuery;
    q.SetSQL(QStringLiteral("select CRG_ID, CRG_SYMBOL from CRG order by CRG_SYMBOL"));
    try {
        for (q.Open(); !q.Eof(); q.Next())
            read.append({q.FieldByName(QStringLiteral("CRG_SYMBOL")).AsString().trimmed(),
                         q.FieldByName(QStringLiteral("CRG_ID")).AsInteger()});
        q.Close();
    } catch (...) {
        q.Close();
        throw;
    }
    // Known lists stay where they are (estimates hold their positions); a list no longer in
    // the database keeps its place and simply has no prices.
    QHash<int32_t, int> known;
    for (int i = 0; i < m_list.size(); ++i)
        known.insert(m_list[i].Id, i);
    // Matching goes by id, so a renamed list takes its new symbol in place. With ids 1 and 2 held
    // and 1 and 3 read, the list becomes 1, 2, 3.
    for (const TEntry& e : read) {
        const auto it = known.constFind(e.Id);
        if (it != known.cend())
            m_list[*it].Symbol = e.Symbol;
        else
            m_list.append(e);
    }
}

std::optional<q7::Currency> TQ7CSqlPriceData::GetPrice(int index, const TRmsCode& key)
{
    return GetPriceById(PriceListId(index), key);
}

void TQ7CSqlPriceData::SetPrice(int index, const TRmsCode& key, std::optional<q7::Currency> price)
{
    SetPriceById(PriceListId(index), key, price);
}

namespace {

void SetKey(TFbStoredProc& p, const TRmsCode& key, int32_t priceListId)
{
    // Clearing comes first, so further parameters must be set after this call, as SetPriceById
    // does with CEN_PRICE.
    p.ClearParams();
    p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(key.Kind));
    p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(key.Code.trimmed()));
    p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(key.Number));
    p.SetParam(QStringLiteral("CEN_CRGID"), TFbParam::Integer(priceListId));
}

} // namespace

std::optional<q7::Currency> TQ7CSqlPriceData::GetPriceById(int32_t priceListId, const TRmsCode& key)
{
    // The call needs a transaction; one that is running is used as it is.
    if (!m_sql.Q7CTransaction.InTransaction())
        m_sql.Q7CTransaction.StartTransaction();
    TFbStoredProc& p = m_sql.Proc(QStringLiteral("CEN_GETPRICE"));
    SetKey(p, key, priceListId);
    p.ExecProc();
    return p.ParamByName(QStringLiteral("CEN_PRICE")).AsCurrency();
}

void TQ7CSqlPriceData::SetPriceById(int32_t priceListId, const TRmsCode& key, std::optional<q7::Currency> price)
{
    // Earlier work is committed first, so that the rollback below takes back no more than this
    // price.
    TFbTransaction& tr = m_sql.Q7CTransaction;
    if (tr.InTransaction())
        tr.Commit();
    tr.StartTransaction();
    try {
        TFbStoredProc& p = m_sql.Proc(QStringLiteral("CEN_SETPRICE"));
        SetKey(p, key, priceListId);
        p.SetParam(QStringLiteral("CEN_PRICE"), TFbParam::Currency(price));
        p.ExecProc();
        tr.Commit();
    } catch (...) {
        // The transaction may no longer be running here, hence the check. A new one is started
        // before the exception goes on, so the caller finds it active after a failure too.
        if (tr.InTransaction())
            tr.Rollback();
        tr.StartTransaction();
        throw;
    }
    // The main transaction stays active for the program's life.
    tr.StartTransaction();
}
