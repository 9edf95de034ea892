#include "Q7CMergeXml.h"

#include "Q7CData.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"
#include "RmsCache.h"
#include "RmsNakList.h"
#include "RmsNode.h"

#include <Q7CXml.h>
#include <q7/exception.h>

#include <QHash>
#include <QList>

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
    try {
        node->LoadFromNode(element);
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
    const std::vector<pugi::xml_node> found = XmlElementsByTagName(document, "KOSZTORYS");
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

// Whether a row-priced input is one of that price: its own, or the price of a row it serves
// (an input made by the input dialog keeps the estimate price beside its row's own price).
bool ServesPrice(const TRmsNode& n, const TRmsPrice& price)
{
    if (n.RmsPrice == price)
        return true;
    for (const TQ7NakEx* row : n.Users->List)
        if (price && row->Price == *price)
            return true;
    return false;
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
    // Every input by its number: the held ones come first, then the added in the order they came.
    QList<TRmsNode*> inputs;
    for (const auto& sub : cache.Subs)
        for (qsizetype i = 0; i < sub->Count(); ++i)
            inputs << sub->GetItem(i);
    std::sort(inputs.begin(), inputs.end(),
              [](const TRmsNode* a, const TRmsNode* b) { return a->RmsInternal < b->RmsInternal; });
    // The inputs kept so far of each identity, in number order.
    QHash<QString, QList<TRmsNode*>> kept;
    int joined = 0;
    for (TRmsNode* node : std::as_const(inputs)) {
        QList<TRmsNode*>& same = kept[JoinIdentity(*node)];
        TRmsNode* into = nullptr;
        if (node->RmsInternal > m_before && !same.isEmpty()) {
            if (!node->GetRowPriced()) {
                // The price of the estimate's own input stays.
                into = same.first();
            } else {
                // A row-priced input stands for its rows' price: it joins one of that price.
                for (TRmsNode* k : std::as_const(same))
                    if (ServesPrice(*k, node->RmsPrice)) {
                        into = k;
                        break;
                    }
                // One no row uses is no input of the estimate (the cache drops such ones).
                if (!into && node->Users->GetCount() == 0) {
                    node->Owner->DropNode(node);
                    ++joined;
                    continue;
                }
            }
        }
        if (!into) {
            same << node;
            continue;
        }
        MoveRows(node, into);
        node->Owner->DropNode(node);
        ++joined;
    }
    // An unused row-priced input added before the one whose price its rows take.
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        QList<TRmsNode*>& same = it.value();
        for (qsizetype i = same.size() - 1; i >= 0 && same.size() > 1; --i) {
            TRmsNode* node = same.at(i);
            if (node->RmsInternal > m_before && node->GetRowPriced() && node->Users->GetCount() == 0) {
                same.removeAt(i);
                node->Owner->DropNode(node);
                ++joined;
            }
        }
    }
    return joined;
}
