#include "LaBil.h"

#include "Q7CData.h"
#include "RmsCache.h"
#include "RmsNode.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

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

void TBilans::Init()
{
    Items.clear();
    SectionStart = 0;
}

void TBilans::Done()
{
    Items = TTabBilans();
    SectionStart = 0;
}

void TBilans::Clear()
{
    Items.clear();
    SectionStart = 0;
}

bool TBilans::Add(const TRmsCode& key, int32_t cachedInputNumber, uint8_t mark, uint8_t unit, q7::Currency price,
                  double quantity)
{
    TBilansItem entry;
    entry.Key = key;
    entry.RmsInternal = cachedInputNumber;
    entry.Quantity = quantity;
    entry.Price = price;
    entry.Unit = unit;
    entry.Mark = mark;

    qsizetype i = std::min<qsizetype>(SectionStart, Items.size());
    while (i < Items.size() && CompareBilansItems(Items.at(i), entry) < 0)
        ++i;
    if (i < Items.size() && CompareBilansItems(Items.at(i), entry) == 0) {
        Items[i].Quantity += quantity;
        return true;
    }
    Items.insert(i, entry);
    return true;
}

int TBilans::OpenSection()
{
    const int previous = SectionStart;
    SectionStart = int(Items.size());
    return previous;
}

void TBilans::CloseSection(int start)
{
    // A start past the current section would lose items: it can only mean the current one.
    start = std::clamp(start, 0, SectionStart);
    qsizetype end = qsizetype(SectionStart) - 1;
    qsizetype c = start;
    for (qsizetype i = SectionStart; i < Items.size(); ++i) {
        while (c <= end && CompareBilansItems(Items.at(c), Items.at(i)) < 0)
            ++c;
        if (c > end) {
            if (c < i)
                Items[c] = Items.at(i);
            end = c;
        } else if (CompareBilansItems(Items.at(c), Items.at(i)) == 0) {
            Items[c].Quantity += Items.at(i).Quantity;
        } else {
            // Slots end+1..i-1 were already taken into the enclosing section: free to overwrite.
            const TBilansItem moving = Items.at(i);
            for (qsizetype k = end; k >= c; --k)
                Items[k + 1] = Items.at(k);
            Items[c] = moving;
            ++end;
        }
        ++c;
    }
    Items.resize(end + 1);
    SectionStart = start;
}

bool TBilans::SortByName(TQ7Data& data, int first, const TBilans& source, int last)
{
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
