#include "LaBil.h"

#include "Q7CData.h"
#include "RmsCache.h"
#include "RmsNode.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <numeric>

#include <q7/codec.h>

int CompareBilansItems(const TBilansItem& a, const TBilansItem& b)
{
    const int byKey = CompareNakCode(a.Key, b.Key);
    if (byKey != 0)
        return byKey;
    if (a.Mark != b.Mark)
        return a.Mark < b.Mark ? -1 : 1;
    if (a.Price != b.Price)
        return a.Price < b.Price ? -1 : 1;
    return 0;
}

namespace {

// The order of CompareBilansItems on identities: a code's bytes padded with zeros compare as
// the shorter code first where one is the start of the other, the length deciding the rest.
int CompareIdentities(const TBilans::Identity& a, const TBilans::Identity& b)
{
    if (a.Kind != b.Kind)
        return a.Kind < b.Kind ? -1 : 1;
    // The bytes as two big-endian words: their order is the bytes' order.
    for (size_t at = 0; at < a.Code.size(); at += sizeof(uint64_t)) {
        uint64_t wa, wb;
        std::memcpy(&wa, a.Code.data() + at, sizeof wa);
        std::memcpy(&wb, b.Code.data() + at, sizeof wb);
        if (wa != wb) {
            if constexpr (std::endian::native == std::endian::little)
                return __builtin_bswap64(wa) < __builtin_bswap64(wb) ? -1 : 1;
            else
                return wa < wb ? -1 : 1;
        }
    }
    if (a.Length != b.Length)
        return a.Length < b.Length ? -1 : 1;
    if (a.Number != b.Number)
        return a.Number < b.Number ? -1 : 1;
    if (a.Mark != b.Mark)
        return a.Mark < b.Mark ? -1 : 1;
    if (a.Price != b.Price)
        return a.Price < b.Price ? -1 : 1;
    return 0;
}

// A merge compares the items' codes, and each code's text lies apart from the array: asked
// for this many items ahead, they arrive before their comparison instead of one after another.
constexpr qsizetype kCodesAhead = 8;

template <typename It>
void PrefetchCodeAhead(It at, It end)
{
    if (end - at > kCodesAhead)
        __builtin_prefetch(at[kCodesAhead].Key.Code.constData());
}

}

void TBilans::Init()
{
    Clear();
}

void TBilans::Done()
{
    Items = TTabBilans();
    SectionStart = 0;
    m_new = {};
    m_waiting = false;
    m_newIds = {};
    m_where = {};
    m_whereSize = -1;
}

void TBilans::Clear()
{
    Items.clear();
    SectionStart = 0;
    m_new.clear();
    m_waiting = false;
    m_newIds.clear();
    m_where.clear();
    m_whereSize = -1;
}

bool TBilans::IdentityOf(const TBilansItem& item, Identity& id)
{
    return IdentityOf(item.Key, item.Mark, item.Price, id);
}

bool TBilans::IdentityOf(const TRmsCode& key, uint8_t mark, q7::Currency price, Identity& id)
{
    const qsizetype n = key.Code.size();
    if (n > qsizetype(id.Code.size()))
        return false;
    id.Kind = key.Kind;
    id.Length = uint8_t(n);
    id.Code.fill(0);
    const auto* code = reinterpret_cast<const char16_t*>(key.Code.constData());
    for (qsizetype i = 0; i < n; ++i)
        id.Code[size_t(i)] = code[i] < 0x80 ? static_cast<unsigned char>(code[i]) : q7::unicodeToCp1250(code[i]);
    id.Number = key.Number;
    id.Mark = mark;
    id.Price = price.raw();
    return true;
}

size_t qHash(const TBilans::Identity& id, size_t seed)
{
    // A few multiply-and-shift mixes over the identity's words: it is hashed once per row.
    uint64_t words[2];
    std::memcpy(words, id.Code.data(), sizeof words);
    auto mix = [](uint64_t h, uint64_t v) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 31);
    };
    uint64_t h = mix(seed, words[0]);
    h = mix(h, words[1]);
    h = mix(h, (uint64_t(id.Kind) << 48) | (uint64_t(id.Length) << 40) | (uint64_t(id.Mark) << 32) | uint32_t(id.Number));
    h = mix(h, uint64_t(id.Price));
    return size_t(h);
}

void TBilans::Index() const
{
    const qsizetype start = std::min<qsizetype>(SectionStart, Items.size());
    if (m_whereSize == Items.size() && m_whereStart == start)
        return;
    // Room for as many as the index held before (a section is much like its sibling), so that
    // it is not grown step by step again.
    const qsizetype expected = std::max(m_where.size(), Items.size() - start + qsizetype(m_newIds.size()));
    m_where.clear();
    m_where.reserve(expected);
    Identity id;
    for (qsizetype i = start; i < Items.size(); ++i)
        if (IdentityOf(Items.at(i), id))
            m_where.insert(id, i);
    for (size_t j = 0; j < m_newIds.size(); ++j)
        m_where.insert(m_newIds[j], -1 - qsizetype(j));
    m_whereSize = Items.size();
    m_whereStart = int(start);
}

bool TBilans::Add(const TRmsCode& key, int32_t cachedInputNumber, uint8_t mark, uint8_t unit, q7::Currency price,
                  double quantity)
{
    // Most rows add to an item already there: the entry (a copy of the key) is made only for a
    // new one.
    const auto entry = [&] {
        TBilansItem item;
        item.Key = key;
        item.RmsInternal = cachedInputNumber;
        item.Quantity = quantity;
        item.Price = price;
        item.Unit = unit;
        item.Mark = mark;
        return item;
    };
    Identity id;
    if (!IdentityOf(key, mark, price, id)) {
        // Not to be indexed: found by the order in the section, inserted at its place.
        Settle();
        const TBilansItem item = entry();
        const auto first = Items.begin() + std::min<qsizetype>(SectionStart, Items.size());
        const auto at = std::lower_bound(first, Items.end(), item, Less());
        if (at != Items.end() && CompareBilansItems(*at, item) == 0)
            at->Quantity += quantity;
        else
            Items.insert(at, item);
        return true;
    }
    // An equal item of the current section, in its ordered part or among the waiting ones;
    // a new one takes the place made for it by the same look-up.
    Index();
    const qsizetype before = m_where.size();
    qsizetype& at = m_where[id];
    if (m_where.size() == before) {
        (at >= 0 ? Items[at] : m_new[size_t(-1 - at)]).Quantity += quantity;
        return true;
    }
    m_new.push_back(entry());
    m_newIds.push_back(id);
    m_waiting.store(true, std::memory_order_relaxed);
    at = -qsizetype(m_new.size());
    return true;
}

void TBilans::Settle() const
{
    if (!m_waiting.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_settleLock);
    if (!m_waiting.load(std::memory_order_relaxed))
        return;
    SettlePrim();
    m_waiting.store(false, std::memory_order_release);
}

void TBilans::SettlePrim() const
{
    if (m_new.empty())
        return;
    // The waiting items in order by their identities: the bytes of each code compared where
    // they stand, none converted again per comparison.
    std::vector<uint32_t> order(m_new.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return CompareIdentities(m_newIds[a], m_newIds[b]) < 0; });
    std::vector<TBilansItem> sorted;
    sorted.reserve(m_new.size());
    for (const uint32_t j : order)
        sorted.push_back(std::move(m_new[j]));
    m_new.swap(sorted);
    m_newIds.clear();
    // Both in order and no item in both: one merge.
    const qsizetype start = std::min<qsizetype>(SectionStart, Items.size());
    if (start == Items.size()) {
        // A section of new items only (the usual one of a chapter's positions): no merge.
        Items.reserve(start + qsizetype(m_new.size()));
        std::move(m_new.begin(), m_new.end(), std::back_inserter(Items));
    } else {
        // Sized at once and filled in order: no growth check per item.
        TTabBilans merged(Items.size() - start + qsizetype(m_new.size()));
        auto to = merged.begin();
        auto a = Items.begin() + start;
        const auto itemsEnd = Items.end();
        auto b = m_new.begin();
        while (a != itemsEnd || b != m_new.end()) {
            PrefetchCodeAhead(a, itemsEnd);
            PrefetchCodeAhead(b, m_new.end());
            if (b == m_new.end() || (a != itemsEnd && CompareBilansItems(*a, *b) < 0))
                *to++ = std::move(*a++);
            else
                *to++ = std::move(*b++);
        }
        Items.resize(start);
        Items.append(std::move(merged));
    }
    m_new.clear();
    m_whereSize = -1;
}

int TBilans::OpenSection()
{
    Settle();
    const int previous = SectionStart;
    SectionStart = int(Items.size());
    m_whereSize = -1;
    return previous;
}

void TBilans::CloseSection(int start)
{
    Settle();
    // A start past the current section would lose items: it can only mean the current one.
    start = std::clamp(start, 0, SectionStart);
    // The enclosing section (start to SectionStart - 1) and the current one are each in
    // order: one merge, an item of both taking the current one's quantity.
    const qsizetype middle = std::min<qsizetype>(SectionStart, Items.size());
    // With either section empty the other one is the merge as it stands.
    if (start < middle && middle < Items.size()) {
        // Sized for both sections and cut to what the merge made (equal items become one).
        TTabBilans merged(Items.size() - start);
        auto to = merged.begin();
        const auto end = Items.end();
        auto c = Items.begin() + start, i = Items.begin() + middle;
        const auto enclosingEnd = i;
        while (c != enclosingEnd || i != end) {
            PrefetchCodeAhead(c, enclosingEnd);
            PrefetchCodeAhead(i, end);
            if (i == end) {
                *to++ = std::move(*c++);
                continue;
            }
            if (c == enclosingEnd) {
                *to++ = std::move(*i++);
                continue;
            }
            const int order = CompareBilansItems(*c, *i);
            if (order < 0) {
                *to++ = std::move(*c++);
            } else if (order == 0) {
                *to = std::move(*c++);
                (to++)->Quantity += (i++)->Quantity;
            } else {
                *to++ = std::move(*i++);
            }
        }
        merged.resize(to - merged.begin());
        Items.resize(start);
        Items.append(std::move(merged));
    }
    SectionStart = start;
    m_whereSize = -1;
}

bool TBilans::SortByName(TQ7Data& data, int first, const TBilans& source, int last)
{
    source.Settle();
    Settle();
    if (last < first)
        return true;
    first = std::max(first, 0);
    last = std::min(last, int(source.Items.size()) - 1);
    if (last < first)
        return true;
    struct Named {
        QString Name;
        TBilansItem Item;
    };
    QList<Named> named;
    for (int i = first; i <= last; ++i) {
        const TBilansItem& item = source.Items.at(i);
        const TRmsNode* node = data.RmsCache ? data.RmsCache->FindByInt(item.RmsInternal) : nullptr;
        // An input no longer cached sorts with an empty name instead of stopping the printout.
        named.append({node ? node->RmsName : QString(), item});
    }
    QCollator collator{QLocale(QLocale::Polish, QLocale::Poland)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(named.begin(), named.end(),
                     [&](const Named& a, const Named& b) { return collator.compare(a.Name, b.Name) < 0; });
    const qsizetype needed = named.size() + 1;
    if (Items.size() < needed)
        Items.resize(needed);
    for (qsizetype k = 0; k < named.size(); ++k)
        Items[k + 1] = named.at(k).Item;
    m_whereSize = -1;
    return true;
}

TBilans& LabourBalance()
{
    static TBilans balance;
    return balance;
}

TBilans& MaterialBalance()
{
    static TBilans balance;
    return balance;
}

TBilans& EquipmentBalance()
{
    static TBilans balance;
    return balance;
}

TBilans* BalanceOfKind(int kind)
{
    switch (kind % 100) {
    case 10: return &LabourBalance();
    case 20: return &MaterialBalance();
    case 40: return &EquipmentBalance();
    default: return nullptr;
    }
}
