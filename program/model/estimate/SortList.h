#pragma once
// A pointer list kept in order by a comparison function. The items stand in a balanced tree
// that counts the items under each node, so that a search, an insert or a removal at any
// place and the look-up of the item at an index all cost the logarithm of the list's length;
// an item is found by identity through a hash, so that its index and its removal cost no walk
// of the list either (the input cache of a large estimate holds thousands of inputs per kind
// and moves one on every change of its price).
#include <q7/exception.h>

#include <QList>
#include <QMultiHash>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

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

    TSortListOf() = default;
    ~TSortListOf() { FreeTree(m_root); }
    TSortListOf(const TSortListOf&) = delete;
    TSortListOf& operator=(const TSortListOf&) = delete;

    qsizetype Count() const { return SizeOf(m_root); }
    T* Get(qsizetype i) const
    {
        if (i < 0 || i >= Count())
            RaiseListIndexError(i);
        return NodeAt(i)->Item;
    }
    T* operator[](qsizetype i) const { return Get(i); }
    T* Last() const
    {
        Node* n = m_root;
        if (!n)
            return nullptr;
        while (n->Right)
            n = n->Right;
        return n->Item;
    }
    // The items in their order (a shared copy, made again only after a change). Readers on
    // several threads may ask at once: the copy is made under a lock of its own.
    QList<T*> Items() const
    {
        std::lock_guard lock(m_itemsLock);
        if (!m_itemsValid) {
            m_items.clear();
            m_items.reserve(Count());
            AppendInOrder(m_root, m_items);
            m_itemsValid = true;
        }
        return m_items;
    }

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
        if (Sorted || Count() < 2 || !OnCompare)
            return;
        QList<T*> items = Items();
        std::stable_sort(items.begin(), items.end(), [this](const T* a, const T* b) { return OnCompare(a, b) < 0; });
        Clear();
        for (T* item : std::as_const(items))
            InsertAt(Count(), item);
    }

    // Search by the comparison. An equal item gives its index (with dupAccept the first of the
    // equal run); otherwise index is where the item would go.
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
        // The order of a binary search: the first place whose item is not less, and with any
        // rule but accept the first equal item met on the way down.
        qsizetype lo = 0;
        bool found = false;
        for (Node* n = m_root; n;) {
            const int c = compare(n->Item, item);
            if (c < 0) {
                lo += SizeOf(n->Left) + 1;
                n = n->Right;
            } else {
                if (c == 0) {
                    found = true;
                    if (Duplicates != dupAccept) {
                        index = lo + SizeOf(n->Left);
                        return true;
                    }
                }
                n = n->Left;
            }
        }
        index = lo;
        return found;
    }

    // The item Find would find for a key of another type, compare(item, key) giving the order;
    // without the index, so in one walk down. None when no item is equal.
    template <class Key, class Compare>
    T* FindItemWith(const Key& key, const Compare& compare) const
    {
        T* found = nullptr;
        for (Node* n = m_root; n;) {
            const int c = compare(n->Item, key);
            if (c < 0) {
                n = n->Right;
            } else {
                if (c == 0) {
                    found = n->Item;
                    if (Duplicates != dupAccept)
                        return found;
                }
                n = n->Left;
            }
        }
        return found;
    }

    qsizetype Add(T* item)
    {
        if (!Sorted)
            return InsertAt(Count(), item);
        qsizetype index = 0;
        if (Find(item, index)) {
            if (Duplicates == dupIgnore)
                return index;
            if (Duplicates == dupError)
                RaiseListDuplicateError();
        }
        return InsertAt(index, item);
    }

    // Inserts at the item's sorted place even when an equal item is there (a re-filed item
    // whose key changed may meet its twin).
    qsizetype AddEqualToo(T* item)
    {
        qsizetype index = Count();
        if (Sorted)
            Find(item, index);
        return InsertAt(index, item);
    }

    // By identity, whatever the order says of it (an item whose key changed under the list
    // is still found); -1 when absent.
    qsizetype IndexOf(const T* item) const
    {
        qsizetype best = -1;
        for (auto it = m_where.constFind(item); it != m_where.cend() && it.key() == item; ++it) {
            const qsizetype at = RankOf(it.value());
            if (best < 0 || at < best)
                best = at;
        }
        return best;
    }
    bool Contains(const T* item) const { return m_where.contains(item); }

    void Remove(const T* item)
    {
        const qsizetype i = IndexOf(item);
        if (i < 0)
            RaiseListIndexError(i);
        RemoveAt(i);
    }

    void RemoveAt(qsizetype i)
    {
        if (i < 0 || i >= Count())
            RaiseListIndexError(i);
        Node *left = nullptr, *middle = nullptr, *right = nullptr;
        Split(m_root, i, left, right);
        Split(right, 1, middle, right);
        m_root = Merge(left, right);
        if (m_root)
            m_root->Parent = nullptr;
        m_where.remove(middle->Item, middle);
        delete middle;
        m_itemsValid = false;
    }

    void Clear()
    {
        FreeTree(m_root);
        m_root = nullptr;
        m_where.clear();
        m_items.clear();
        m_itemsValid = true;
    }

private:
    struct Node {
        T* Item;
        uint32_t Priority;
        qsizetype Size = 1;
        Node* Left = nullptr;
        Node* Right = nullptr;
        Node* Parent = nullptr;
    };

    static qsizetype SizeOf(const Node* n) { return n ? n->Size : 0; }
    static void Update(Node* n)
    {
        n->Size = 1 + SizeOf(n->Left) + SizeOf(n->Right);
        if (n->Left)
            n->Left->Parent = n;
        if (n->Right)
            n->Right->Parent = n;
    }

    // The first k items into left, the rest into right.
    static void Split(Node* n, qsizetype k, Node*& left, Node*& right)
    {
        if (!n) {
            left = right = nullptr;
            return;
        }
        if (SizeOf(n->Left) < k) {
            Split(n->Right, k - SizeOf(n->Left) - 1, n->Right, right);
            left = n;
            Update(n);
        } else {
            Split(n->Left, k, left, n->Left);
            right = n;
            Update(n);
        }
        if (left)
            left->Parent = nullptr;
        if (right)
            right->Parent = nullptr;
    }

    static Node* Merge(Node* a, Node* b)
    {
        if (!a)
            return b;
        if (!b)
            return a;
        if (a->Priority > b->Priority) {
            a->Right = Merge(a->Right, b);
            Update(a);
            return a;
        }
        b->Left = Merge(a, b->Left);
        Update(b);
        return b;
    }

    Node* NodeAt(qsizetype i) const
    {
        Node* n = m_root;
        while (n) {
            const qsizetype left = SizeOf(n->Left);
            if (i < left) {
                n = n->Left;
            } else if (i == left) {
                return n;
            } else {
                i -= left + 1;
                n = n->Right;
            }
        }
        return nullptr;
    }

    static qsizetype RankOf(const Node* n)
    {
        qsizetype rank = SizeOf(n->Left);
        for (; n->Parent; n = n->Parent) {
            if (n->Parent->Right == n)
                rank += SizeOf(n->Parent->Left) + 1;
        }
        return rank;
    }

    qsizetype InsertAt(qsizetype index, T* item)
    {
        auto* node = new Node{item, NextPriority()};
        Node *left = nullptr, *right = nullptr;
        Split(m_root, index, left, right);
        m_root = Merge(Merge(left, node), right);
        m_root->Parent = nullptr;
        m_where.insert(item, node);
        m_itemsValid = false;
        return index;
    }

    // A fixed sequence: the same list shape on every run.
    uint32_t NextPriority()
    {
        m_seed ^= m_seed << 13;
        m_seed ^= m_seed >> 17;
        m_seed ^= m_seed << 5;
        return m_seed;
    }

    static void AppendInOrder(const Node* n, QList<T*>& out)
    {
        // Iterative: a degenerate tree must not exhaust the stack.
        std::vector<const Node*> stack;
        while (n || !stack.empty()) {
            while (n) {
                stack.push_back(n);
                n = n->Left;
            }
            n = stack.back();
            stack.pop_back();
            out.append(n->Item);
            n = n->Right;
        }
    }

    static void FreeTree(Node* n)
    {
        std::vector<Node*> stack;
        if (n)
            stack.push_back(n);
        while (!stack.empty()) {
            Node* x = stack.back();
            stack.pop_back();
            if (x->Left)
                stack.push_back(x->Left);
            if (x->Right)
                stack.push_back(x->Right);
            delete x;
        }
    }

    Node* m_root = nullptr;
    uint32_t m_seed = 2463534242u;
    QMultiHash<const T*, Node*> m_where;
    mutable std::mutex m_itemsLock;
    mutable QList<T*> m_items;
    mutable bool m_itemsValid = true;
};

class TRmsNode;
using TSortList = TSortListOf<TRmsNode>;
