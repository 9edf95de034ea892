/*
 * Keeps the inputs of an estimate in three sub-caches, for kinds 10, 20 and 40, each with lists
 * ordered by number, code and name. A call picks the sub-cache from the kind of the key, where an
 * aggregated kind such as 120 leads to its base kind 20, and leaves the filing to it. Numbers for
 * new inputs are drawn across all three sub-caches. The Locate methods and the current list serve
 * a view with one chosen kind and order. Many methods take the lock of the estimate's data
 * themselves, while FindOrAdd and NextInt take none here.
 */
#include "RmsCache.h"

#include "Q7CData.h"
#include "Q7CNaks.h"
#include "Q7CNodes.h"

#include <OxBoxes.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QMutexLocker>
#include <limits>

namespace {

[[noreturn]] void RaiseUnknownKind(int kind)
{
    throw q7::Exception(q7::format(QStringLiteral("Nieznany typ nakładu %d"), {qint64(kind)}));
}

}

TRmsCache::TRmsCache(TQ7Data* data) : Data(data)
{
    Subs[0] = std::make_unique<TRmsSubCache>(this, 10);
    Subs[1] = std::make_unique<TRmsSubCache>(this, 20);
    Subs[2] = std::make_unique<TRmsSubCache>(this, 40);
    // Has to follow the creation of the sub-caches, because it keeps the address of a list inside
    // one of them.
    PickCurList();
}

TRmsCache::~TRmsCache() = default;

// A cache without data has no lock; QMutexLocker takes a null pointer and then locks nothing.
TQ7DataLock* TRmsCache::LockPtr() const
{
    return Data ? &Data->Lock : nullptr;
}

// The remainder maps 120 to 20, but it also maps 210 to 10, so callers that take kinds from
// outside have to check the upper limit themselves. Kind 70 has no sub-cache and gives null.
TRmsSubCache* TRmsCache::SubOf(int kind) const
{
    switch (kind % 100) {
    case 10: return Subs[0].get();
    case 20: return Subs[1].get();
    case 40: return Subs[2].get();
    default: return nullptr;
    }
}

// Throws for a kind without a sub-cache, so callers can use the result without a null check.
TRmsSubCache* TRmsCache::SubOfKind(int kind) const
{
    // Only the kinds of rows: 10, 20, 40 and the aggregated 110, 120, 140.
    TRmsSubCache* sub = kind >= 0 && kind < 200 ? SubOf(kind) : nullptr;
    if (!sub)
        RaiseUnknownKind(kind);
    return sub;
}

void TRmsCache::SetCurType(uint8_t kind)
{
    ViewKind = kind;
    PickCurList();
}

void TRmsCache::SetCurOrder(uint8_t order)
{
    ViewOrder = order;
    PickCurList();
}

// Has to run after each change of kind or order, as ViewList points straight into a sub-cache. For
// a kind that has no list it falls back to the one M() gives, so ViewList still points to a list,
// though GetCurCount then reports 0.
void TRmsCache::PickCurList()
{
    TRmsSubCache* sub = (ViewKind == 10 || ViewKind == 20 || ViewKind == 40) ? SubOf(ViewKind) : M();
    switch (ViewOrder) {
    case 0: ViewList = &sub->ByNumber; break;
    case 1: ViewList = &sub->ByCode; break;
    default: ViewList = &sub->ByName; break;
    }
}

qsizetype TRmsCache::GetCurCount() const
{
    if (ViewKind != 10 && ViewKind != 20 && ViewKind != 40)
        return 0;
    return SubOf(ViewKind)->Count();
}

TRmsNode* TRmsCache::FindOrAdd(const TRmsCode& key, QChar mark, int depth, bool add, bool rowPriced,
                               int32_t localKind, q7::Currency price)
{
    return SubOfKind(key.Kind)->FindOrAdd(key, mark, depth, add, rowPriced, localKind, price);
}

TRmsNode* TRmsCache::FindByCode(const TRmsCode& key, int32_t localKind)
{
    return FindOrAdd(key, u' ', 1, false, false, localKind, q7::Currency());
}

TRmsNode* TRmsCache::FindByCodeMark(const TRmsCode& key, int32_t localKind, QChar mark)
{
    return FindOrAdd(key, mark, 2, false, false, localKind, q7::Currency());
}

// Finds an input with this code and mark whose price is not tied to a row; null when there is
// none.
TRmsNode* TRmsCache::FindCommonNode(const TRmsCode& key, QChar mark)
{
    // A unit-price row has no cached input, so none is shared either.
    if (key.Kind == 70)
        return nullptr;
    TRmsSubCache* sub = SubOfKind(key.Kind);
    QMutexLocker locker(LockPtr());
    TRmsNode probe(sub, TRmsNode::Probe{});
    probe.RmsKey = key;
    // Nodes are filed under the base kind, so a key of kind 120 has to be searched as 20.
    probe.RmsKey.Kind = sub->Kind;
    probe.RmsMark = mark;
    qsizetype index = 0;
    if (!sub->FindByKey(probe, 2, &index))
        return nullptr;
    // ByCode keeps equal codes and marks side by side, so the walk can stop at the first node that
    // differs. Those priced by row are stepped over.
    for (qsizetype i = index; i < sub->ByCode.Count(); ++i) {
        TRmsNode* node = sub->ByCode.Get(i);
        if (!SameNakCode(node->RmsKey, probe.RmsKey) || node->RmsMark != mark)
            break;
        if (!node->GetRowPriced())
            return node;
    }
    return nullptr;
}

// Unlike the other lookups it answers false for an unknown kind and does not throw. The test
// against 200 is needed because SubOf alone would accept 210 as 10.
bool TRmsCache::HasCode(const TRmsCode& key)
{
    TRmsSubCache* sub = SubOf(key.Kind);
    if (!sub || key.Kind >= 200)
        return false;
    return sub->FindOrAdd(key, u' ', 1, false, false, 0, q7::Currency()) != nullptr;
}

TRmsNode* TRmsCache::FindByInt(int32_t number) const
{
    QMutexLocker locker(LockPtr());
    // ByNumber's order on the number itself: no probe node, one walk down each list.
    const auto compare = [](const TRmsNode* node, int32_t n) {
        return node->RmsInternal < n ? -1 : node->RmsInternal > n ? 1 : 0;
    };
    for (const auto& sub : Subs) {
        if (TRmsNode* node = sub->ByNumber.FindItemWith(number, compare))
            return node;
    }
    return nullptr;
}

void TRmsCache::AddNodeWithMark(TRmsNode* node, QChar mark, bool priceFixed)
{
    // Checked here as well as in AddNode, so a null or already numbered node is refused before its
    // fields are overwritten.
    CheckNewNode(node);
    node->RmsFlags = 0;
    node->RmsMark = mark;
    node->SetPriceFixed(priceFixed);
    AddNode(node);
}

// The lock is held from drawing the number until the node is filed, so two threads adding to the
// same estimate cannot draw the same one. The number has to be set before FileNode, because
// ByNumber is ordered by it.
void TRmsCache::AddNode(TRmsNode* node)
{
    CheckNewNode(node);
    TRmsSubCache* sub = SubOfKind(node->RmsKey.Kind);
    QMutexLocker locker(LockPtr());
    node->Owner = sub;
    node->RmsKey.Kind = sub->Kind;
    node->RmsQnt = 0;
    node->ClearPrices();
    node->FetchPrices();
    node->RmsInternal = NextInt();
    sub->FileNode(node);
}

// A number of 0 marks a node that has not been filed yet. NextInt starts at 1, so a filed node
// cannot be added a second time.
void TRmsCache::CheckNewNode(const TRmsNode* node)
{
    if (!node)
        throw q7::Exception(QStringLiteral("Wskaźnik NIL dodawanego elementu cache'a"));
    if (node->RmsInternal != 0)
        throw q7::Exception(QStringLiteral("Próba dodania elementu cache'a z zainicjowany polem RmsInternal"));
}

// Changes every input with this code, whatever its mark or price. Nothing happens if there is
// none.
void TRmsCache::SetNameAndUnit(const TRmsCode& key, uint8_t unit, const QString& name)
{
    TRmsSubCache* sub = SubOfKind(key.Kind);
    QMutexLocker locker(LockPtr());
    TRmsCode base = key;
    base.Kind = sub->Kind;
    const QList<TRmsNode*> nodes = sub->ByNumber.Items();
    for (qsizetype i = nodes.size() - 1; i >= 0; --i) {
        TRmsNode* node = nodes.at(i);
        if (!SameNakCode(node->RmsKey, base))
            continue;
        node->RmsUnit = unit;
        node->RmsName = name;
        // ByName is ordered by the name, so a renamed node has to be filed anew or searches by
        // name would miss it.
        sub->ReFileName(node);
    }
}

// Unit-price rows (kind 70) are skipped silently, as they have no cached input; any other kind
// without a sub-cache throws.
void TRmsCache::UpdateGlobalPrice(const TRmsCode& key, int column, TRmsPrice price)
{
    if (key.Kind == 70)
        return;
    TRmsSubCache* sub = key.Kind < 200 ? SubOf(key.Kind) : nullptr;
    if (!sub)
        throw q7::Exception(q7::format(QStringLiteral("[%s] Nieznany typ nakładu %d"),
                                       {QStringLiteral("TRmsCache.UpdateGlobalPrice"), qint64(key.Kind)}));
    sub->UpdateGlobalPrice(key, column, price);
}

void TRmsCache::ReFileRowPrice(TQ7NakEx* row)
{
    if (row->Code.Kind == 70)
        return;
    SubOfKind(row->Code.Kind)->ReFileRow(row);
}

void TRmsCache::ReFileRowMark(TQ7NakEx* row)
{
    ReFileRowPrice(row);
}

// All three sub-caches change under one lock, so nobody who takes it finds them with different
// price columns.
void TRmsCache::InsertPriceColumn(int i)
{
    QMutexLocker locker(LockPtr());
    for (const auto& sub : Subs)
        sub->InsertPriceColumn(i);
}

void TRmsCache::DeletePriceColumn(int i)
{
    QMutexLocker locker(LockPtr());
    for (const auto& sub : Subs)
        sub->DeletePriceColumn(i);
}

void TRmsCache::RefreshAllPrices()
{
    QMutexLocker locker(LockPtr());
    for (const auto& sub : Subs)
        sub->RefreshAllPrices();
}

// The index refers to ByNumber, so it fits the current list only while the view is ordered by
// number. LocateByCode and the two name searches likewise answer for their own order.
qsizetype TRmsCache::LocateByInt(int32_t number) const
{
    if (ViewKind != 10 && ViewKind != 20 && ViewKind != 40)
        return -1;
    QMutexLocker locker(LockPtr());
    TRmsSubCache* sub = SubOf(ViewKind);
    TRmsNode probe(sub, TRmsNode::Probe{});
    probe.RmsInternal = number;
    qsizetype index = 0;
    return sub->ByNumber.Find(&probe, index) ? index : -1;
}

qsizetype TRmsCache::LocateByCode(const QString& code) const
{
    if (ViewKind != 10 && ViewKind != 20 && ViewKind != 40)
        return -1;
    QMutexLocker locker(LockPtr());
    TRmsSubCache* sub = SubOf(ViewKind);
    // The first input of that code text, whatever its number, mark, local kind and price: the
    // probe's number is the smallest there is, so the search lands before every one of them.
    TRmsNode probe(sub, TRmsNode::Probe{});
    probe.RmsKey.Kind = sub->Kind;
    probe.RmsKey.Code = code.trimmed().left(EtoCodeLength);
    probe.RmsKey.Number = std::numeric_limits<int32_t>::min();
    qsizetype index = 0;
    // The return value is ignored on purpose: the probe is only meant to land where the code would
    // begin, and the comparison below tells whether it is there.
    sub->FindByKey(probe, 1, &index);
    if (index < sub->ByCode.Count() && sub->ByCode.Get(index)->RmsKey.Code == probe.RmsKey.Code)
        return index;
    return -1;
}

qsizetype TRmsCache::LocateByName(const QString& name) const
{
    if (ViewKind != 10 && ViewKind != 20 && ViewKind != 40)
        return -1;
    QMutexLocker locker(LockPtr());
    TRmsSubCache* sub = SubOf(ViewKind);
    TRmsNode probe(sub, TRmsNode::Probe{});
    probe.RmsName = name;
    qsizetype index = 0;
    if (!sub->ByName.Find(&probe, index))
        return -1;
    // The ordering can treat different names as equal, so a hit is not yet the name asked for. The
    // walk goes through those equal names until one matches in all but letter case.
    for (qsizetype i = index; i < sub->ByName.Count(); ++i) {
        const TRmsNode* node = sub->ByName.Get(i);
        if (sub->CompareName(node->RmsName, name) != 0)
            break;
        if (node->RmsName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

qsizetype TRmsCache::LocateByNamePrefix(const QString& prefix) const
{
    if (ViewKind != 10 && ViewKind != 20 && ViewKind != 40)
        return -1;
    QMutexLocker locker(LockPtr());
    // The collation of ByName does not keep every name of a prefix together (it passes over
    // blanks and marks), so the list is walked in its order.
    const QList<TRmsNode*> names = SubOf(ViewKind)->ByName.Items();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names.at(i)->RmsName.startsWith(prefix, Qt::CaseInsensitive))
            return i;
    return -1;
}

void TRmsCache::SaveToStream(QIODevice& stream) const
{
    QMutexLocker locker(LockPtr());
    XmlBeginTag(stream, QStringLiteral("TRMS"));
    for (const auto& sub : Subs)
        sub->SaveRmsXml(stream);
    XmlEndTag(stream, QStringLiteral("TRMS"));
}

void TRmsCache::LoadFromXml(const pugi::xml_node& element, bool merge)
{
    QMutexLocker locker(LockPtr());
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || XmlNodeName(child) != u"RMS")
            continue;
        // Only the three kinds the cache writes: an aggregated kind (110, 120, 140) belongs to
        // rows, and taken as its base kind it would change the input without a word.
        const int kind = GetXmlAttrInt(child, "typ");
        TRmsSubCache* sub = kind == 10 || kind == 20 || kind == 40 ? SubOf(kind) : nullptr;
        if (!sub) {
            // An estimate opens without such an input only when the user agrees, as without any
            // other damaged value; a merge leaves it out with a word.
            if (TQ7NodeReading* reading = TQ7NodeReading::Of(Data))
                reading->Damaged(nullptr, DamagedValueMessage(QStringLiteral("typ"), GetXmlAttr(child, "typ"), QStringLiteral("RMS"))
                                              + QStringLiteral(" nakładu <%1>").arg(ShortValue(GetXmlAttr(child, "kod"))));
            else
                ErrorBox(QStringLiteral("Nieznany typ nakładów w węźle <RMS>"));
            continue;
        }
        sub->LoadRmsXml(child, merge);
    }
}

// ByNumber is ascending, so the last node of each list holds its highest number: with tops of 7,
// 12 and 3 the next one is 13, and an empty cache starts at 1. At the largest 32-bit value it
// throws, since adding 1 would overflow. The caller has to hold the lock until the number is used.
int32_t TRmsCache::NextInt() const
{
    int32_t top = 0;
    for (const auto& sub : Subs) {
        if (const TRmsNode* last = sub->ByNumber.Last())
            top = std::max(top, last->RmsInternal);
    }
    if (top == std::numeric_limits<int32_t>::max())
        throw q7::ERangeError(QStringLiteral("Przepełnienie numeracji nakładów w pamięci podręcznej"));
    return top + 1;
}

qsizetype TRmsCache::TotalCount() const
{
    return Subs[0]->Count() + Subs[1]->Count() + Subs[2]->Count();
}
