#pragma once
// The node tree of a template: the base node with its children and attribute set, and the
// containers (form, page, table, row). Data fields are in GrField.h, the tree holder in
// GrNodes.h.
#include "GrPools.h"
#include "IOBuffer.h"
#include "V5Records.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

class QPaintDevice;
class QPainter;

namespace v5 {

// The arguments every layout pass of a subtree shares: the pool computed (1 screen,
// 2 printer), the device whose font metrics measure text (nil: the screen's), and the scale
// Zoom × Mul / (Div × 100) of each axis.
struct TLayoutArgs {
    int UnitSystem = 1;
    QPaintDevice* Canvas = nullptr;
    int32_t Zoom = 100;
    int32_t XMul = 254;
    int32_t XDiv = 254;
    int32_t YMul = 254;
    int32_t YDiv = 254;
};

// Strike-out requests an empty field hands up to its containers; the level counts down by 3
// per enclosing container until it picks the rectangle to strike.
struct TCrossOutMarks {
    bool Rising = false;
    bool Falling = false;
    int16_t Level = 0;
    bool Wanted() const { return Rising || Falling; }
    void Clear() { *this = TCrossOutMarks{}; }
};

// What the last layout of a node left behind, so that the next layout can keep a subtree in
// which nothing changed instead of computing it again (a report page is laid out at every row).
struct TLayoutMemo {
    uint64_t Inputs = 0;          // what the node's own layout reads, its list of children included
    uint32_t Key = 0;             // the layout context it was computed in; 0 none
    uint32_t PoolVersion = 0;     // the computed pool and the logical one as the layout left them
    uint32_t LogicalVersion = 0;
    int32_t EntryLeft = 0;        // where the width pass entered it, and the outer width and
    int32_t Width = 0;            // right edge (from the entry) it measured
    int32_t Right = 0;
    int32_t EntryTop = 0;         // the same of the height pass
    int32_t Height = 0;
    int32_t Bottom = 0;
    // Run time of one layout: the subtree is unchanged; a parent's pass reached the node; the
    // horizontal and vertical geometry is kept as it stands.
    bool Clean = false;
    bool Entered = false;
    bool KeptH = false;
    bool KeptV = false;
};

class TGrNode;
class TPageCodec;

// Children kept in a compact form in place of their nodes (the pages of a finished report):
// they become nodes again the first time anything looks at them.
class TCompactChildren {
public:
    virtual ~TCompactChildren() = default;
    // The children made again, each already given its parent; the record is freed after.
    virtual std::vector<std::unique_ptr<TGrNode>> Restore() = 0;
};

// A node's list of children. While it holds them compactly, every look at the list makes the
// nodes again first, so that no walk over the tree can see a page without its contents.
class TChildList {
public:
    using List = std::vector<std::unique_ptr<TGrNode>>;

    TChildList() = default;
    TChildList(const TChildList&) = delete;
    TChildList& operator=(const TChildList&) = delete;
    ~TChildList() { dropCompact(); }

    List& Items()
    {
        restore();
        return m_items;
    }
    const List& Items() const
    {
        restore();
        return m_items;
    }
    operator const List&() const { return Items(); }

    List::iterator begin() { return Items().begin(); }
    List::iterator end() { return Items().end(); }
    List::const_iterator begin() const { return Items().begin(); }
    List::const_iterator end() const { return Items().end(); }
    std::size_t size() const { return Items().size(); }
    bool empty() const { return Items().empty(); }
    const std::unique_ptr<TGrNode>& front() const { return Items().front(); }
    const std::unique_ptr<TGrNode>& operator[](std::size_t Index) const { return Items()[Index]; }
    void push_back(std::unique_ptr<TGrNode> Node) { Items().push_back(std::move(Node)); }
    List::iterator insert(List::iterator At, std::unique_ptr<TGrNode> Node) { return Items().insert(At, std::move(Node)); }
    List::iterator erase(List::iterator At) { return Items().erase(At); }
    // Takes the nodes out and leaves the list empty; compact children are dropped.
    List TakeAll()
    {
        dropCompact();
        List out;
        out.swap(m_items);
        return out;
    }
    // Empties the list; compact children are dropped without being made again.
    void clear()
    {
        dropCompact();
        m_items.clear();
    }

    bool IsCompact() const { return m_compact != nullptr; }
    TCompactChildren* Record() const { return m_compact; }
    // Frees the nodes and keeps Record in their place.
    void SetCompact(std::unique_ptr<TCompactChildren> Record);

private:
    void restore() const
    {
        if (m_compact)
            restoreNow();
    }
    void restoreNow() const;
    void dropCompact()
    {
        delete m_compact;
        m_compact = nullptr;
    }

    mutable List m_items;
    mutable TCompactChildren* m_compact = nullptr;   // owned
};

enum ObjectTypeCode : uint8_t {
    otNode = 0,
    otForm = 1,
    otPage = 2,
    otCont = 3,
    otField = 4,
    otTable = 5,
    otTableRow = 6,
};

// Bits of a node's Flags byte.
enum NodeFlag : uint8_t { nfDestroying = 1, nfBlock = 4 };

class TGrNode {
public:
    TGrNode();
    virtual ~TGrNode();
    TGrNode(const TGrNode&) = delete;
    TGrNode& operator=(const TGrNode&) = delete;

    // Nodes live in blocks of their own (NodeHeap.h).
    static void* operator new(std::size_t Size);
    static void operator delete(void* Node, std::size_t Size) noexcept;

    QString Name;
    QString Hint;
    uint8_t Flags = 0;

private:
    // Beside Flags, so that the small members share one word: a report holds very many nodes.
    uint8_t m_objectType;
    uint8_t m_displayMode = 0;
    // Where the node stood in its parent's list when last seen: checked before it is trusted,
    // so sibling steps stay constant-time in long lists (pages of a report, rows of a table).
    mutable uint32_t m_indexHint = 0;

public:
    uint8_t ObjectType() const { return m_objectType; }
    uint8_t DisplayMode() const { return m_displayMode; }
    TPools& Pools() { return m_pools; }
    const TPools& Pools() const { return m_pools; }
    TGrNode* Parent() const { return m_parent; }

    // "Node", "Form", "Page", "Container", "Field", "Table", "TableRow".
    QString GetTypeName() const;
    static QString TypeName(int ObjectType);

    // Stores the parent; a node joining a tree takes its display mode and anchors its pools
    // to those of the tree's root (the parent itself when the parent has none).
    void SetParent(TGrNode* Node);
    int ChildCount() const { return int(m_children.size()); }
    TGrNode* Child(int Index) const;
    int GetIndex() const;
    bool Visible() const;
    void SetVisible(bool Value);
    bool VisibleWithAncestors() const;
    bool IsBlock() const { return (Flags & nfBlock) != 0; }
    void SetDisplayMode(uint8_t Value);
    void FreeChildren();
    // Removes the node from its parent and frees it; nothing while it is being destroyed.
    void Delete();
    // Removes the node from its parent and hands it over; nil when it has no parent.
    std::unique_ptr<TGrNode> Detach();
    // A detached deep copy of what the binary writer stores, as its reader would take it.
    // A failure is raised (the half-built copy is freed).
    std::unique_ptr<TGrNode> Clone();
    bool IsDescendantOf(const TGrNode* Node) const;
    TGrNode* FirstChild() const;
    TGrNode* NextSibling() const;
    TGrNode* GetNextNode() const;
    TGrNode* NextNodeSkipChildren() const;
    // The next node in pre-order that lies inside Top's subtree (nil past its end), without
    // looking beyond Top; SkipChildren passes over this node's own subtree.
    TGrNode* NextNodeWithin(const TGrNode* Top, bool SkipChildren = false) const;
    TGrNode* FindAncestor(uint8_t ObjectType) const;
    // Both take the node over; an Index below 0 appends. They return the node's position.
    int InsertSibling(int Index, std::unique_ptr<TGrNode> Node);
    int InsertChild(int Index, std::unique_ptr<TGrNode> Node);

    // Node inspection.
    void CollectBlocks(QList<TGrNode*>& List);
    bool HasBlocks() const;
    void CollectFlagged(QList<TGrNode*>& List, bool InBlock, uint8_t Mask);
    int VisibleChildCount() const;
    TSize32 OuterSize(int UnitSystem) const;
    int32_t RowMarginLeft() const;
    void SetRowMarginLeft(int32_t Value);
    // The text of the subtree: field values and (WithLabels) label texts, with the font and
    // text-drawing format of the first field or label met.
    void GetData(bool WithLabels, QString& FontName, int& FontSize, uint8_t& FontStyle, int& Format,
                 QString& Text);

    // The child indexes from Row down to Node, appended to List; List is emptied when Row is
    // not an ancestor of Node (or Node itself).
    static void GetPath(const TGrNode* Node, const TGrNode* Row, QList<int>& List);
    // The node reached by descending through the child indexes; nil for an empty or broken path.
    TGrNode* FollowPath(const QList<int>& List) const;

    virtual void PrepareDraw(TDrawParams& Params);
    virtual void LoadFromBuf(TIOBuffer& Buffer);
    virtual void SaveToBuf(TIOBuffer& Buffer);
    virtual void WriteXml(TStream& Stream);
    virtual void WriteXmlHead(TStream& Stream);
    virtual void WriteXmlTail(TStream& Stream);

    // Layout: the pool UnitSystem of the subtree computed from the logical pool and placed at
    // X, Y (absolute). Positions of every node of the subtree end up absolute in that pool.
    void Recalc(int UnitSystem, QPaintDevice* Canvas, int32_t Zoom, int32_t XMul, int32_t XDiv, int32_t YMul,
                int32_t YDiv, int32_t X = 0, int32_t Y = 0);
    void Recalc(const TLayoutArgs& Args, int32_t X = 0, int32_t Y = 0);
    // The four passes; a container runs them on its children itself. The plain node has no
    // geometry of its own to compute.
    virtual void CalcWidth(const TLayoutArgs& Args);
    virtual void AlignHorz(const TLayoutArgs& Args);
    virtual void CalcHeight(const TLayoutArgs& Args);
    virtual void AlignVert(const TLayoutArgs& Args);
    // Paints the laid-out pool Params.UnitSystem of the subtree; the plain node draws nothing.
    virtual void Draw(QPainter& Canvas, TDrawParams& Params, int Level, TCrossOutMarks& Marks);
    // A digest of everything the node's own layout in UnitSystem reads besides its pools.
    virtual uint64_t LayoutInputs(int UnitSystem);
    TLayoutMemo& LayoutMemo() { return m_memo; }
    // The next layout of the subtree computes every node again.
    void ForgetLayout();

    // A new node of an object type 1 to 6; "Unknown node type: %d" for any other.
    static std::unique_ptr<TGrNode> CreateNode(int ObjectType);
    // Reads the object-type byte, creates the node and reads its record.
    static std::unique_ptr<TGrNode> ReadNode(TIOBuffer& Buffer);

protected:
    explicit TGrNode(uint8_t ObjectType);
    void getData(bool WithLabels, QString& FontName, int& FontSize, uint8_t& FontStyle, int& Format,
                 QString& Text);

    TChildList m_children;

private:
    friend class TPageCodec;
    TGrNode* m_parent = nullptr;
    TPools m_pools;
    TLayoutMemo m_memo;
};

// Bits of ContFlags.
enum ContFlag : uint8_t {
    cfFirstPage = 1,
    cfOtherPages = 2,
    cfDefault = 4,
    cfDividesPages = 16,
    cfKeepWithNext = 32,
    cfOwnerDrawn = 64
};

class TGrCont : public TGrNode {
public:
    TGrCont();

    uint8_t ContType = 0;    // 0 side by side, 1 one below another
    uint8_t ContFlags = 7;
    uint8_t ReportMark = 0;  // run-time byte of report assembly, not stored
    // Run time, report assembly: the report had placed nothing on the page yet when the group
    // was opened there, so that taking it to a new page would gain nothing. Only the open page
    // reads it: finished pages need not keep it.
    bool OpenedFirst = false;

    bool ShownOnFirstPage() const { return (ContFlags & cfFirstPage) != 0; }
    bool ShownOnOtherPages() const { return (ContFlags & cfOtherPages) != 0; }
    bool DividesPages() const { return (ContFlags & cfDividesPages) != 0; }
    void SetDividesPages(bool Value);
    bool IsOwnerDrawn() const { return (ContFlags & cfOwnerDrawn) != 0; }
    // A heading: a row of a dividing table showing it goes to a new page with the row after it.
    bool KeepsWithNext() const { return (ContFlags & cfKeepWithNext) != 0; }
    // The Visible byte of the logical pool only.
    void SetLogicalVisible(bool Value);
    // Name trimmed and upper-cased; inside a table row also the table's name and the row's
    // number plus 1, otherwise an empty table name and 0.
    void GetOwnerDrawInfo(QString& Name, QString& TableName, int32_t& RowNumber) const;

    void PrepareDraw(TDrawParams& Params) override;
    void LoadFromBuf(TIOBuffer& Buffer) override;
    void SaveToBuf(TIOBuffer& Buffer) override;
    void WriteXml(TStream& Stream) override;

    void CalcWidth(const TLayoutArgs& Args) override;
    void AlignHorz(const TLayoutArgs& Args) override;
    void CalcHeight(const TLayoutArgs& Args) override;
    void AlignVert(const TLayoutArgs& Args) override;
    void Draw(QPainter& Canvas, TDrawParams& Params, int Level, TCrossOutMarks& Marks) override;
    uint64_t LayoutInputs(int UnitSystem) override;

protected:
    explicit TGrCont(uint8_t ObjectType);
    // Visible in the pool computed, or laid out anyway in display mode 1.
    bool laidOut(int UnitSystem) const;
};

class TGrForm : public TGrCont {
public:
    TGrForm();
    void LoadFromBuf(TIOBuffer& Buffer) override;

private:
    void resetAttributes();
};

class TGrPage : public TGrCont {
public:
    TGrPage();

    uint8_t Orientation = 0;     // 0 portrait, 1 landscape
    uint8_t PaperSize = 0;
    int32_t PaperWidth = 2100;   // tenths of a millimetre
    int32_t PaperHeight = 2970;
    int32_t HorzOffset = 0;
    int32_t VertOffset = 0;
    int32_t ContentHeight = 0;   // run time, set by the layout
    // Run time: 1 a finished page of a report, its nodes held compactly between uses; 2 a
    // page whose nodes stay nodes (they went out to a caller).
    uint8_t CompactState = 0;

    // Alignment, colours and all stored frames but the margins back to a page's own.
    void ApplyPageDefaults();
    int32_t GetPrnHeight() const;
    // The sheet the page is laid out on, tenths of a millimetre as the page stands: its paper,
    // turned across when the page is landscape (as CalcWidth and CalcHeight lay it out).
    int32_t SheetWidth() const { return Orientation == 1 ? PaperHeight : PaperWidth; }
    int32_t SheetHeight() const { return Orientation == 1 ? PaperWidth : PaperHeight; }
    int PageNumber() const { return GetIndex() + 1; }
    // Draw with level 0 and no strike-out request.
    void DrawPage(QPainter& Canvas, TDrawParams& Params);

    void PrepareDraw(TDrawParams& Params) override;
    // The page is one sheet wide and high (unless PaperSize is 5) whatever its content;
    // ContentHeight gets what the content needs.
    void CalcWidth(const TLayoutArgs& Args) override;
    void CalcHeight(const TLayoutArgs& Args) override;
    uint64_t LayoutInputs(int UnitSystem) override;
    void LoadFromBuf(TIOBuffer& Buffer) override;
    void SaveToBuf(TIOBuffer& Buffer) override;
    void WriteXml(TStream& Stream) override;
};

class TGrTableRow;

class TGrTable : public TGrCont {
public:
    TGrTable();

    bool FirstRowUsed = false;   // run time, report assembly
    // Run time: report assembly has handed out rows of this table, so its rows are the
    // report's and never refitted to a data table's size.
    bool RowsFromReport = false;

    int RowCount() const { return ChildCount(); }
    // Below 1 counts as 1; surplus rows are deleted from the end, missing ones are clones of
    // the first row (a table without rows has nothing to copy and stays empty).
    void SetRowCount(int Count);
    int IncRowCount();
    int DecRowCount();
    TGrTableRow* GetRow(int Index) const;
    TGrTableRow* FirstRow() const { return GetRow(0); }
    TGrTableRow* LastRow() const;
    TGrTableRow* AddRow();
    void DeleteRow(int Index);

    void LoadFromBuf(TIOBuffer& Buffer) override;
};

class TGrTableRow : public TGrCont {
public:
    TGrTableRow();
    int32_t RowNumber = 0;   // run time
};

}
