/*
 * Keeps a row's link to its input and the input's total quantity in step. Add and Delete mirror
 * each other, so a row's activity or quantity changed in between must be carried into the total by
 * whoever changes it.
 */
#include "RmsNakList.h"

#include "Q7CNaks.h"
#include "RmsNode.h"

#include <q7/exception.h>

TRmsNakList::~TRmsNakList()
{
    Clear();
}

void TRmsNakList::Add(TQ7NakEx* row)
{
    List.append(row);
    row->SetRmsNode(Node);
    if (row->GetActive())
        Node->RmsQnt += row->CountedQuantity;
}

void TRmsNakList::Delete(qsizetype index)
{
    TQ7NakEx* row = List.at(index);
    row->SetRmsNode(nullptr);
    if (row->GetActive())
        Node->RmsQnt -= row->CountedQuantity;
    List.removeAt(index);
}

void TRmsNakList::Remove(TQ7NakEx* row)
{
    const qsizetype i = IndexOf(row);
    if (i < 0)
        throw q7::Exception(QStringLiteral("Brak nakładu na liście"));
    Delete(i);
}

void TRmsNakList::Clear()
{
    // From the end, so no entry still to be visited is shifted.
    for (qsizetype i = List.size() - 1; i >= 0; --i)
        Delete(i);
}

void TRmsNakList::SetPriceToRows(q7::Currency price)
{
    // A row may move to another cached input while it takes the price: work on a copy.
    const QList<TQ7NakEx*> rows = List;
    for (TQ7NakEx* row : rows) {
        if (!row->GetPriceFixed() && !row->GetPriceFromRate())
            row->SetPrice(price);
    }
}
