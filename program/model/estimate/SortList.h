#pragma once
// A pointer list kept in order by a comparison function, with binary search on insert and
// look-up (the input cache of a large estimate holds thousands of inputs per kind).
#include <q7/exception.h>

#include <QList>
#include <algorithm>
#include <functional>

// The list errors of the old class library, in our own words.
class EListError : public q7::Exception { using q7::Exception::Exception; };

[[noreturn]] void RaiseListDuplicateError();
[[noreturn]] void RaiseListIndexError(qsizetype index);

enum TDuplicates : int { dupIgnore = 0, dupAccept = 1, dupError = 2 };

template <class T>
class TSortListOf {
public:
    using CompareFn = std::function<int(const T*, const T*)>;

    bool Sorted = false;
    int Duplicates = dupIgnore;
    CompareFn OnCompare;

    qsizetype Count() const { return m_items.size(); }
    T* Get(qsizetype i) const { return m_items.at(i); }
    T* operator[](qsizetype i) const { return m_items.at(i); }
    T* Last() const { return m_items.isEmpty() ? nullptr : m_items.last(); }
    const QList<T*>& Items() const { return m_items; }

    void SetSorted(bool value)
    {
        if (value == Sorted)
            return;
        if (value)
            Sort();
        Sorted = value;
    }

    void Sort()
    {
        if (Sorted || m_items.size() < 2 || !OnCompare)
            return;
        std::stable_sort(m_items.begin(), m_items.end(),
                         [this](const T* a, const T* b) { return OnCompare(a, b) < 0; });
    }

    // Binary search. An equal item gives its index (with dupAccept the first of the equal run);
    // otherwise index is where the item would go.
    bool Find(const T* item, qsizetype& index) const
    {
        index = 0;
        if (!OnCompare)
            return false;
        return FindWith(item, index, OnCompare);
    }

    // Find with the list's comparison given directly (a hot look-up spares the call through
    // OnCompare).
    template <class Compare>
    bool FindWith(const T* item, qsizetype& index, const Compare& compare) const
    {
        qsizetype lo = 0, hi = m_items.size() - 1;
        bool found = false;
        while (lo <= hi) {
            const qsizetype mid = (lo + hi) / 2;
            const int c = compare(m_items.at(mid), item);
            if (c < 0) {
                lo = mid + 1;
            } else {
                if (c == 0) {
                    found = true;
                    if (Duplicates != dupAccept) {
                        index = mid;
                        return true;
                    }
                }
                hi = mid - 1;
            }
        }
        index = lo;
        return found;
    }

    qsizetype Add(T* item)
    {
        if (!Sorted) {
            m_items.append(item);
            return m_items.size() - 1;
        }
        qsizetype index = 0;
        if (Find(item, index)) {
            if (Duplicates == dupIgnore)
                return index;
            if (Duplicates == dupError)
                RaiseListDuplicateError();
        }
        m_items.insert(index, item);
        return index;
    }

    // Inserts at the item's sorted place even when an equal item is there (a re-filed item
    // whose key changed may meet its twin).
    qsizetype AddEqualToo(T* item)
    {
        qsizetype index = m_items.size();
        if (Sorted)
            Find(item, index);
        m_items.insert(index, item);
        return index;
    }

    qsizetype IndexOf(const T* item) const
    {
        if (!Sorted || Duplicates == dupAccept || !OnCompare)
            return m_items.indexOf(const_cast<T*>(item));
        qsizetype index = 0;
        if (Find(item, index) && m_items.at(index) == item)
            return index;
        // An equal item that is not this one (the key changed under the list): fall back.
        return m_items.indexOf(const_cast<T*>(item));
    }

    void Remove(const T* item)
    {
        const qsizetype i = IndexOf(item);
        if (i < 0)
            RaiseListIndexError(i);
        m_items.removeAt(i);
    }

    void RemoveAt(qsizetype i)
    {
        if (i < 0 || i >= m_items.size())
            RaiseListIndexError(i);
        m_items.removeAt(i);
    }

    void Clear() { m_items.clear(); }

private:
    QList<T*> m_items;
};

class TRmsNode;
using TSortList = TSortListOf<TRmsNode>;
