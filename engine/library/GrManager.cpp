/*
 * Finds nodes and pages in the document's tree. The lookups by type and by name walk the tree in
 * pre-order and return the first match or nil, while the page lookups go over the root's direct
 * children. PageCount and PageByNumber share a cached tally, which is renewed when the root, the
 * generation, the number of children or the last child differs from what it was taken for. Loading
 * frees the old tree first and raises the generation, so that nothing counted for the old pages is
 * used for the new ones.
 */
#include "GrManager.h"

#include "V5Errors.h"

namespace v5 {

bool SameTrimText(const QString& A, const QString& B)
{
    return A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

static bool inTypeSet(int Type, const TGrNode* Node)
{
    // Type 0 takes the object types numbered up to otTableRow; a node with a higher number is
    // passed over by such a walk.
    return Type == 0 ? Node->ObjectType() <= otTableRow : Node->ObjectType() == Type;
}

TGrNode* TGrStruct::FirstOfType(int Type) const
{
    TGrNode* n = Root() ? Root()->FirstChild() : nullptr;
    while (n && !inTypeSet(Type, n))
        n = n->GetNextNode();
    return n;
}

TGrNode* TGrStruct::NextOfType(int Type, TGrNode* Node) const
{
    TGrNode* n = Node ? Node->GetNextNode() : nullptr;
    while (n && !inTypeSet(Type, n))
        n = n->GetNextNode();
    return n;
}

// Pre-order walk of Node's subtree (Node included); SkipTables leaves out the insides of
// every table below Node.
template <typename Match>
static TGrNode* walk(TGrNode* Node, bool SkipTables, Match match)
{
    if (!Node)
        return nullptr;
    // A table is skipped only when it lies below Node. When Node is itself a table its insides are
    // searched, so a field of a table can be found by starting from that table.
    for (TGrNode* n = Node; n; n = n->NextNodeWithin(Node, SkipTables && n != Node && n->ObjectType() == otTable))
        if (match(n))
            return n;
    return nullptr;
}

TGrNode* TGrStruct::FindField(TGrNode* Node, const QString& Name)
{
    return walk(Node, true, [&](TGrNode* n) { return n->ObjectType() == otField && SameTrimText(n->Name, Name); });
}

TGrNode* TGrStruct::FindCont(TGrNode* Node, const QString& Name)
{
    return walk(Node, false, [&](TGrNode* n) { return n->ObjectType() == otCont && SameTrimText(n->Name, Name); });
}

TGrNode* TGrStruct::FindTable(TGrNode* Node, const QString& Name)
{
    return walk(Node, false, [&](TGrNode* n) { return n->ObjectType() == otTable && SameTrimText(n->Name, Name); });
}

const TGrManager::PageTally& TGrManager::tally() const
{
    const TGrForm* root = Root();
    const int children = root ? root->ChildCount() : 0;
    const TGrNode* last = children > 0 ? root->Child(children - 1) : nullptr;
    PageTally& t = m_tally;
    // The last child is compared as well as the count, so a page replaced at the end by another
    // one is noticed although the number of children is the same.
    if (t.Root != root || t.Generation != m_generation || t.Children != children || t.Last != last) {
        t = PageTally{root, m_generation, children, last, 0};
        for (int i = 0; i < children; ++i)
            t.Pages += root->Child(i)->ObjectType() == otPage;
    }
    return t;
}

int TGrManager::PageCount() const
{
    return tally().Pages;
}

TGrPage* TGrManager::PageByNumber(int N) const
{
    if (!Root())
        return nullptr;
    if (N < 1)
        N = 1;
    // Only pages below the root: the N-th child is the N-th page.
    const PageTally& t = tally();
    if (t.Pages == t.Children)
        return N <= t.Pages ? static_cast<TGrPage*>(Root()->Child(N - 1)) : nullptr;
    for (int i = 0; i < Root()->ChildCount(); ++i) {
        TGrNode* n = Root()->Child(i);
        // N is counted down on pages alone. With the children page, container, page, N = 2 passes
        // the container without counting it and returns the third child.
        if (n->ObjectType() == otPage && --N == 0)
            return static_cast<TGrPage*>(n);
    }
    return nullptr;
}

TGrPage* TGrManager::PageByName(const QString& Name) const
{
    bool ok = false;
    const int n = Name.trimmed().toInt(&ok);
    // With five pages, "3" gives the third page whatever the names are, while "7" is out of range
    // and is then looked up as a page name.
    if (ok && n >= 1 && n <= PageCount())
        return PageByNumber(n);
    if (!Root())
        return nullptr;
    for (int i = 0; i < Root()->ChildCount(); ++i) {
        TGrNode* p = Root()->Child(i);
        if (p->ObjectType() == otPage && SameTrimText(p->Name, Name))
            return static_cast<TGrPage*>(p);
    }
    return nullptr;
}

void TGrManager::AddPage(std::unique_ptr<TGrNode> Page)
{
    Root()->InsertChild(-1, std::move(Page));
}

void TGrManager::LoadFromBuf(TIOBuffer& Buffer)
{
    // The old pages are freed before the new ones are read, so a read that throws does not bring
    // them back.
    Clear();
    m_struct.Nodes().SetRoot(TGrNodes::LoadFromBuf(Buffer));
    ++m_generation;
}

void TGrManager::SaveToBuf(TIOBuffer& Buffer)
{
    TGrNodes::SaveToBuf(Buffer, *Root());
}

}
