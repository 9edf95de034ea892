/*
 * Wraps a QList with index checks, and leaves finding and following a path to the tree node.
 */
#include "IntList.h"

#include "GrNode.h"
#include "V5Errors.h"

namespace q7form {

int32_t TIntList::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        v5::throwListIndexError(Index);
    return m_items.at(Index);
}

void TIntList::Insert(int Index, int32_t Value)
{
    // An Index equal to Count() is allowed and appends, which GetPath relies on.
    if (Index < 0 || Index > Count())
        v5::throwListIndexError(Index);
    m_items.insert(Index, Value);
}

void TIntList::Clear()
{
    m_items.clear();
    m_items.squeeze();
}

void TIntList::GetPath(const v5::TGrNode* Node, const v5::TGrNode* Row, TIntList& List)
{
    // Cleared first, so a reused list keeps nothing of an earlier path.
    List.Clear();
    QList<int> path;
    v5::TGrNode::GetPath(Node, Row, path);
    for (int i = 0; i < path.size(); ++i)
        List.Insert(i, path.at(i));
}

v5::TGrNode* TIntList::FollowPath(const v5::TGrNode* From, const TIntList& List)
{
    return From ? From->FollowPath(List.m_items) : nullptr;
}

}
