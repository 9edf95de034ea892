#pragma once
// The input rows that use one cached input. The rows are not owned.
#include <q7/currency.h>

#include <QList>

class TQ7NakEx;
class TRmsNode;

class TRmsNakList {
public:
    explicit TRmsNakList(TRmsNode* node) : Node(node) {}
    ~TRmsNakList();
    TRmsNakList(const TRmsNakList&) = delete;
    TRmsNakList& operator=(const TRmsNakList&) = delete;

    QList<TQ7NakEx*> List;
    TRmsNode* Node;

    // Appends the row, links it to Node and counts an active row's quantity into Node's total.
    void Add(TQ7NakEx* row);
    // Unlinks the row at index, takes an active row's quantity out of the total, drops the entry.
    void Delete(qsizetype index);
    // By identity; "Brak nakładu na liście" when the row is not a user.
    void Remove(TQ7NakEx* row);
    void Clear();
    TQ7NakEx* GetItem(qsizetype index) const { return List.at(index); }
    qsizetype GetCount() const { return List.size(); }
    qsizetype IndexOf(const TQ7NakEx* row) const { return List.indexOf(const_cast<TQ7NakEx*>(row)); }
    // Every row whose price is neither fixed by the user nor taken from the labour rate.
    void SetPriceToRows(q7::Currency price);
};
