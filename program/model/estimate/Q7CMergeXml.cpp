#include "Q7CMergeXml.h"

#include "Q7CData.h"
#include "Q7CFile.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"
#include "RmsCache.h"
#include "RmsNakList.h"
#include "RmsNode.h"

#include <Q7CXml.h>
#include <q7/exception.h>

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

void GiveFreshIds(TQ7Node* node)
{
    node->Id = node->Data->NextId();
    for (TQ7Node* c : std::as_const(node->Children))
        GiveFreshIds(c);
}

// What makes two cached inputs one input of a merge: the cache's key but the price.
QString JoinIdentity(const TRmsNode& n)
{
    return QString::number(n.RmsKey.Kind % 100) + u'|' + n.RmsKey.Code + u'|' + QString::number(n.RmsKey.Number) + u'|'
        + n.RmsMark + u'|' + QString::number(n.RmsLocal) + u'|' + (n.GetRowPriced() ? u'1' : u'0');
}

}

TQ7Node* ReadXmlNode(TQ7Data& data, TQ7Node* parent, TQ7Node* sibling, const pugi::xml_node& element)
{
    const QString typ = GetXmlAttr(element, "typ");
    const uint8_t kind = NodeKindOfType(typ);
    if (kind == 0)
        throw q7::Exception(QStringLiteral("Nieznany typ węzła <") + typ + u'>');
    TQ7Node* node = CreateNodeOfKind(&data, kind);
    if (sibling)
        data.Nodes->InsertBefore(sibling, node);
    else
        data.Nodes->AddChild(parent, node);
    if (node->Parent)
        node->SetCharges(node->Parent->Charges);
    // The rows of the whole element settle together; a damaged value fails it.
    TQ7NodeReading reading(data, false);
    try {
        node->LoadFromNode(element);
        reading.Settle();
        GiveFreshIds(node);
    } catch (...) {
        if (node->Parent)
            node->Detach();
        delete node;
        throw;
    }
    return node;
}

void MergeEstimateXml(const pugi::xml_node& document, TQ7MergeSink& sink)
{
    std::vector<pugi::xml_node> found = XmlElementsByTagName(document, "KOSZTORYS");
    DropTitleFieldsNamedEstimate(found);
    if (found.empty())
        throw q7::Exception(QStringLiteral("Dokument nie zawiera węzła o nazwie <KOSZTORYS>"));
    if (found.size() > 1)
        throw q7::Exception(QStringLiteral("Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>"));
    const pugi::xml_node estimate = found.front();
    // The estimate keeps its own symbol: it names the file it is saved as.
    if (!estimate.first_child())
        throw q7::Exception(QStringLiteral("Pusty kosztorys"));
    for (pugi::xml_node child = estimate.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = XmlNodeName(child);
        if (name == QLatin1String("ELEMENT"))
            sink.InsertElement(child);
        else if (name == QLatin1String("RUSZTOWANIA"))
            sink.Skipped(QStringLiteral("Pominięto rusztowania"));
        else if (name == QLatin1String("KOSZTY_JEDNORAZOWE_SPRZETU"))
            sink.Skipped(QStringLiteral("Pominięto koszty jednorazowe sprzętu"));
        else if (name == QLatin1String("TRMS"))
            sink.MergeInputs(child);
        else if (name == QLatin1String("TEKST"))
            sink.Description(GetXmlNodeValue(child));
    }
}

TQ7InputJoin::TQ7InputJoin(TQ7Data& data) : m_data(data)
{
    m_before = data.RmsCache->NextInt() - 1;
}

namespace {

// The prices a row-priced input stands for: its own and those of the rows it serves (an input
// made by the input dialog keeps the estimate price beside its row's own price).
QSet<qint64> PricesOf(const TRmsNode& n)
{
    QSet<qint64> prices;
    prices.insert(n.RmsPrice ? n.RmsPrice->raw() : std::numeric_limits<qint64>::min());
    for (const TQ7NakEx* row : n.Users->List)
        prices.insert(row->Price.raw());
    return prices;
}

void MoveRows(TRmsNode* from, TRmsNode* to)
{
    const QList<TQ7NakEx*> rows = from->Users->List;
    for (TQ7NakEx* row : rows) {
        from->Users->Remove(row);
        to->Users->Add(row);
        // A row priced by the input takes the price of the input it now belongs to.
        if (!to->GetRowPriced() && !row->GetPriceFixed() && !row->GetPriceFromRate() && to->RmsPrice)
            row->Price = *to->RmsPrice;
        if (row->Node)
            row->Node->SetRecalcPending(1);
    }
}

}

int TQ7InputJoin::Join()
{
    TRmsCache& cache = *m_data.RmsCache;
    // The inputs of each identity in number order: the held ones first, then the added in the
    // order they came.
    QHash<QString, QList<TRmsNode*>> groups;
    for (const auto& sub : cache.Subs)
        for (qsizetype i = 0; i < sub->Count(); ++i)
            groups[JoinIdentity(*sub->GetItem(i))] << sub->GetItem(i);
    int joined = 0;
    const auto join = [&](TRmsNode* added, TRmsNode* into) {
        MoveRows(added, into);
        added->Owner->DropNode(added);
        ++joined;
    };
    for (QList<TRmsNode*>& same : groups) {
        if (same.size() < 2)
            continue;
        std::sort(same.begin(), same.end(),
                  [](const TRmsNode* a, const TRmsNode* b) { return a->RmsInternal < b->RmsInternal; });
        QList<TRmsNode*> kept;
        if (!same.first()->GetRowPriced()) {
            // The first of them, the estimate's own when it has one, stays with its price.
            kept << same.first();
            for (qsizetype i = 1; i < same.size(); ++i) {
                if (same.at(i)->RmsInternal > m_before)
                    join(same.at(i), same.first());
                else
                    kept << same.at(i);
            }
        } else {
            // A row-priced input joins the first that stands for one of its prices; inputs added
            // before that stand for one of them too go with it.
            QHash<qint64, TRmsNode*> owner;
            const auto claim = [&](TRmsNode* n, const QSet<qint64>& prices) {
                for (qint64 p : prices) {
                    const auto it = owner.constFind(p);
                    if (it == owner.constEnd() || it.value()->RmsInternal > n->RmsInternal)
                        owner.insert(p, n);
                }
            };
            for (TRmsNode* n : std::as_const(same)) {
                const QSet<qint64> prices = PricesOf(*n);
                QList<TRmsNode*> meets;
                if (n->RmsInternal > m_before)
                    for (qint64 p : prices)
                        if (TRmsNode* o = owner.value(p); o && !meets.contains(o))
                            meets << o;
                if (meets.isEmpty()) {
                    claim(n, prices);
                    kept << n;
                    continue;
                }
                TRmsNode* into = *std::min_element(meets.begin(), meets.end(), [](const TRmsNode* a, const TRmsNode* b) {
                    return a->RmsInternal < b->RmsInternal;
                });
                join(n, into);
                claim(into, prices);
                for (TRmsNode* m : std::as_const(meets)) {
                    if (m == into || m->RmsInternal <= m_before)
                        continue;
                    kept.removeOne(m);
                    join(m, into);
                    for (auto it = owner.begin(); it != owner.end(); ++it)
                        if (it.value() == m)
                            it.value() = into;
                }
            }
        }
        // A row-priced input no row uses is no input of the estimate (the cache drops such ones).
        for (qsizetype i = kept.size() - 1; i >= 0 && kept.size() > 1; --i) {
            TRmsNode* node = kept.at(i);
            if (node->RmsInternal > m_before && node->GetRowPriced() && node->Users->GetCount() == 0) {
                kept.removeAt(i);
                node->Owner->DropNode(node);
                ++joined;
            }
        }
    }
    return joined;
}
