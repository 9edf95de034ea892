#pragma once
// Input balances: the quantities of inputs summed over many positions for the input summaries
// of the printouts, one item per distinct input code, mark and price, kept in sections (one per
// chapter level being walked) that merge into the enclosing section when a chapter is done.
#include <Q7CUnits.h>
#include <q7/currency.h>

#include <QList>
#include <cstdint>
#include <map>
#include <vector>

class TQ7Data;

struct TBilansItem {
    TRmsCode Key;
    int32_t RmsInternal = 0;   // the cached input's number
    double Quantity = 0;
    q7::Currency Price;
    uint8_t Unit = 0;
    uint8_t Mark = 0;
};

using TTabBilans = QList<TBilansItem>;

// Order of two items: key, then mark, then price; negative when a comes first.
int CompareBilansItems(const TBilansItem& a, const TBilansItem& b);

struct TBilans {
    // A full int: a 16-bit start would wrap past 65535 items and merge into the wrong section.
    int SectionStart = 0;
    // The items, each section in order. An item that Add finds new to the current section
    // waits apart (a section of a large estimate holds thousands of inputs, and an insert in
    // the middle of the array would move the ones after it each time) and joins the array in
    // one merge when the balance is next read, or a section opened or closed.
    mutable TTabBilans Items;

    void Init();
    void Done();
    void Clear();
    // Adds a quantity into the current section, merging it into an equal item; always true.
    bool Add(const TRmsCode& key, int32_t cachedInputNumber, uint8_t mark, uint8_t unit, q7::Currency price,
             double quantity);
    // Starts an empty section at the end; the previous section start.
    int OpenSection();
    // Merges the current section into the section that begins at start.
    void CloseSection(int start);
    int GetSectionStart() const { return SectionStart; }
    int GetLastIndex() const
    {
        Settle();
        return int(Items.size()) - 1;
    }
    const TBilansItem& GetItem(int index) const
    {
        Settle();
        return Items.at(index);
    }
    // The source items first..last ordered by the name of their cached input (letter case
    // ignored), copied into this balance from index 1 on; always true.
    bool SortByName(TQ7Data& data, int first, const TBilans& source, int last);

private:
    struct Less {
        bool operator()(const TBilansItem& a, const TBilansItem& b) const { return CompareBilansItems(a, b) < 0; }
    };
    // Merges the waiting items into the current section.
    void Settle() const;

    mutable std::vector<TBilansItem> m_new;                  // in the order they came
    mutable std::map<TBilansItem, size_t, Less> m_newIndex;  // each one's place in m_new
};

// The program's three balances (used by the printouts on the GUI thread).
TBilans& LabourBalance();
TBilans& MaterialBalance();
TBilans& EquipmentBalance();
// The balance of an input kind (taken modulo 100: 10, 20, 40); none for another kind.
TBilans* BalanceOfKind(int kind);
