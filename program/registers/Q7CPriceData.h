#pragma once
// The program-wide store of price lists: symbols and database ids, the price look-up and the
// price update of an input in a price list.
#include "Q7CDataSql.h"

#include <Q7CModelHooks.h>

#include <QList>
#include <QString>

class TQ7CSqlPriceData : public TQ7CPriceData {
public:
    struct TEntry {
        QString Symbol;   // CRG_SYMBOL, trimmed
        int32_t Id = 0;   // CRG_ID
    };

    explicit TQ7CSqlPriceData(TFQ7CDataSql& sql);
    ~TQ7CSqlPriceData() override;

    // The known price lists. A position, once given, keeps naming the same list (by its id)
    // for the program's life: a reload keeps the known lists where they stand and puts lists
    // new to the store after them, in symbol order. The first load is in symbol order.
    const QList<TEntry>& List() const { return m_list; }
    // The symbols in symbol order (what a chooser shows).
    QStringList SortedSymbols() const;

    int IndexOfPriceList(const QString& symbol) override;
    // The id of the list at that position; q7::ERangeError for a position outside the list.
    int32_t PriceListId(int index) const;
    // (Re)reads the price lists; without a connection nothing changes.
    void LoadPriceLists();

    std::optional<q7::Currency> GetPrice(int index, const TRmsCode& key) override;
    void SetPrice(int index, const TRmsCode& key, std::optional<q7::Currency> price) override;
    std::optional<q7::Currency> GetPriceById(int32_t priceListId, const TRmsCode& key);
    void SetPriceById(int32_t priceListId, const TRmsCode& key, std::optional<q7::Currency> price);

private:
    TFQ7CDataSql& m_sql;
    QList<TEntry> m_list;
};
