#pragma once
// Input balances: the quantities of inputs summed over many positions for the input summaries
// of the printouts, one item per distinct input code, mark and price, kept in sections (one per
// chapter level being walked) that merge into the enclosing section when a chapter is done.
#include <Q7CUnits.h>
#include <q7/currency.h>

#include <QHash>
#include <QList>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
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

// Moved by its bytes (a QString and plain fields): a chapter's merge moves every item of its
// section, the list then without a move constructor per item.
Q_DECLARE_TYPEINFO(TBilansItem, Q_RELOCATABLE_TYPE);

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

    // What makes two items one (equal in the order above): the key's kind, the bytes and length
    // of its code and its number, the mark and the price.
    struct Identity {
        uint8_t Kind = 0;
        uint8_t Length = 0;
        std::array<unsigned char, 16> Code{};
        int32_t Number = 0;
        uint8_t Mark = 0;
        int64_t Price = 0;
        bool operator==(const Identity&) const = default;
    };

private:
    struct Less {
        bool operator()(const TBilansItem& a, const TBilansItem& b) const { return CompareBilansItems(a, b) < 0; }
    };
    // False for a code too long to be held (such an item is looked up by the order instead).
    static bool IdentityOf(const TBilansItem& item, Identity& id);
    static bool IdentityOf(const TRmsCode& key, uint8_t mark, q7::Currency price, Identity& id);
    // Merges the waiting items into the current section. Readers (GetItem, GetLastIndex) on
    // several threads may settle at once: the first does it under the lock, the others find it
    // done, so that the array never grows under a reference a reader holds.
    void Settle() const;
    void SettlePrim() const;
    // The places of the current section's items by identity, made again when the section or the
    // array changed under them.
    void Index() const;

    mutable std::mutex m_settleLock;
    mutable std::atomic<bool> m_waiting{false};   // m_new holds items
    mutable std::vector<TBilansItem> m_new;   // the waiting items, in the order they came
    mutable std::vector<Identity> m_newIds;   // and their identities, which Settle sorts by
    // An item's place: 0 or more, its index in Items; below 0, -1 - its index in m_new.
    mutable QHash<Identity, qsizetype> m_where;
    mutable qsizetype m_whereSize = -1;       // Items' size and the section's start when indexed
    mutable int m_whereStart = -1;
};

size_t qHash(const TBilans::Identity& id, size_t seed = 0);

// The program's three balances (used by the printouts on the GUI thread).
TBilans& LabourBalance();
TBilans& MaterialBalance();
TBilans& EquipmentBalance();
// The balance of an input kind (taken modulo 100: 10, 20, 40); none for another kind.
TBilans* BalanceOfKind(int kind);
