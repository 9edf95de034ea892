#pragma once
// The page side of an engine document: the node tree with its walks, and the pages counted,
// found and added by name or number.
#include "GrNodes.h"
#include "PageStore.h"

#include <QString>
#include <memory>

namespace v5 {

class TIOBuffer;
class TGrPage;

// Both names trimmed and compared without regard to letter case.
bool SameTrimText(const QString& A, const QString& B);

class TGrStruct {
public:
    TGrNodes& Nodes() { return m_nodes; }
    TGrForm* Root() const { return m_nodes.Root(); }

    // Type 0 stands for every type; the root itself is never returned.
    TGrNode* FirstOfType(int Type) const;
    TGrNode* NextOfType(int Type, TGrNode* Node) const;
    // Fields inside tables are not found; containers and tables inside tables are.
    static TGrNode* FindField(TGrNode* Node, const QString& Name);
    static TGrNode* FindCont(TGrNode* Node, const QString& Name);
    static TGrNode* FindTable(TGrNode* Node, const QString& Name);
    void Clear() { m_nodes.Clear(); }

private:
    TGrNodes m_nodes;
};

class TGrManager {
public:
    TGrStruct& Struct() { return m_struct; }
    uint8_t Flags = 0;

    int PageCount() const;
    // From 1; below 1 gives the first page; nil past the last.
    TGrPage* PageByNumber(int N) const;
    // A whole number within the page count selects by position before any name does.
    TGrPage* PageByName(const QString& Name) const;
    TGrForm* Root() const { return m_struct.Root(); }
    void AddPage(std::unique_ptr<TGrNode> Page);
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer);
    void Clear()
    {
        m_struct.Clear();
        m_store.Clear();
        ++m_generation;
    }
    // Where the finished pages of a report keep their nodes compactly between uses.
    TPageStore& Store() { return m_store; }
    // Changes whenever the pages are freed or read anew, so that what was remembered about
    // them is known to be stale.
    uint64_t Generation() const { return m_generation; }

private:
    // The page count, recounted only when the root's children have changed: a report asks
    // for it on every row and has pages by the thousand.
    struct PageTally {
        const TGrNode* Root = nullptr;
        uint64_t Generation = ~uint64_t(0);
        int Children = -1;
        const TGrNode* Last = nullptr;
        int Pages = 0;
    };
    const PageTally& tally() const;

    // Before the tree: the pages' records go with the tree, and the store outlives them.
    TPageStore m_store;
    TGrStruct m_struct;
    uint64_t m_generation = 0;
    mutable PageTally m_tally;
};

}
