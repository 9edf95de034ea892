#pragma once
// A short list of integers: the child indexes that lead from a table row down to one of its
// nodes, so that the same node can be found again in another row.
#include <QList>
#include <cstdint>

namespace v5 {
class TGrNode;
}

namespace q7form {

class TIntList {
public:
    ~TIntList() { Clear(); }

    int Count() const { return int(m_items.size()); }
    // 0-based; an index outside the list raises the list index error.
    int32_t Items(int Index) const;
    // Index 0 .. Count; any other raises the list index error.
    void Insert(int Index, int32_t Value);
    // Empties the list and gives back its spare room.
    void Clear();

    const QList<int>& Values() const { return m_items; }

    // The child indexes from Row down to Node; empty when Node does not lie in Row (or is Row).
    static void GetPath(const v5::TGrNode* Node, const v5::TGrNode* Row, TIntList& List);
    // The node reached from From by the indexes; nil for an empty or broken path.
    static v5::TGrNode* FollowPath(const v5::TGrNode* From, const TIntList& List);

private:
    QList<int> m_items;
};

}
