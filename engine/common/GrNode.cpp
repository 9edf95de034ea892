/*
 * Builds and manages the tree of report nodes: forms, pages, containers, fields, tables and table
 * rows. A parent owns its children through unique_ptr and each child holds a plain pointer back,
 * so nodes enter a tree through InsertChild and leave it through Delete, Detach or FreeChildren.
 * Saving and loading recurse in step: a container writes each child as a group, and ReadNode makes
 * the object from its type byte before LoadFromBuf fills it. Clone uses either that same round
 * trip or a direct copy that must give the same result. Tables grow by cloning their first row.
 * The nesting counter and the spare clone buffer are kept per thread.
 */
#include "GrNode.h"

#include "GrField.h"
#include "IOBinBuf.h"
#include "NodeHeap.h"
#include "PrintPage.h"
#include "V5Errors.h"
#include "V5Utils.h"

#include <algorithm>

namespace v5 {

namespace {

// Nesting deeper than this is no template of ours but a damaged or hostile file: the reader
// stops it before the stack runs out.
constexpr int MaxReadDepth = 200;
// Counts the DepthGuard objects alive on this thread. ReadNode and copyStored share it, so reading
// and direct copying have the same limit.
thread_local int readDepth = 0;

struct DepthGuard {
    DepthGuard()
    {
        // With the limit at 200, the 200th nested guard still passes and the 201st throws. The
        // count is taken back by hand because a constructor that throws gets no destructor call;
        // without that, each refused file would lower the limit for later reads on the thread.
        if (++readDepth > MaxReadDepth) {
            --readDepth;
            throw EV5Error(QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów w pliku"));
        }
    }
    ~DepthGuard() { --readDepth; }
};

constexpr int32_t Grey = 8421504;
constexpr int32_t White = 16777215;

// Sets four rings of the logical pool and leaves rgMargins as it is.
void setLogicalRings(TPools& pools, const TWidths& offsets, const TWidths& outer, const TWidths& inner,
                     const TWidths& client)
{
    TPool& p = pools.GetPool(usLogical);
    p.SetRingWidths(rgOffsets, offsets);
    p.SetRingWidths(rgOuterLines, outer);
    p.SetRingWidths(rgInnerLines, inner);
    p.SetRingWidths(rgClientLines, client);
}

}

// ---- TChildList ----

void TChildList::SetCompact(std::unique_ptr<TCompactChildren> Record)
{
    // Takes ownership of Record, which must not be null. The list is emptied and the record put in
    // place before the old nodes are destroyed, so their destructors run when the list already has
    // its new state.
    v5Assert(Record != nullptr, "GrNode", 40);
    List old = TakeAll();
    m_compact = Record.release();
    old.clear();
}

void TChildList::restoreNow() const
{
    // Made first: a failure leaves the record in place and the list as it was.
    List made = m_compact->Restore();
    // From here the list no longer points to the record, so it counts as restored before the nodes
    // move in. The record is deleted last, once nothing refers to it.
    TCompactChildren* record = m_compact;
    m_compact = nullptr;
    m_items = std::move(made);
    delete record;
}

// ---- TGrNode ----

TGrNode::TGrNode() : TGrNode(otNode) {}

TGrNode::TGrNode(uint8_t ObjectType) : m_objectType(ObjectType) {}

TGrNode::~TGrNode()
{
    // The flag is set before the children go, so that a Delete or Detach called on this node
    // during its destruction returns at once instead of removing it from its parent a second time.
    Flags |= nfDestroying;
    m_children.clear();
}

QString TGrNode::TypeName(int ObjectType)
{
    switch (ObjectType) {
    case otForm: return QStringLiteral("Form");
    case otPage: return QStringLiteral("Page");
    case otCont: return QStringLiteral("Container");
    case otField: return QStringLiteral("Field");
    case otTable: return QStringLiteral("Table");
    case otTableRow: return QStringLiteral("TableRow");
    default: return QStringLiteral("Node");
    }
}

// Derived node classes inherit this pair, so the objects made in CreateNode come from the node
// heap too. Size is that of the class actually created, not of TGrNode.
void* TGrNode::operator new(std::size_t Size)
{
    return nodeheap::Allocate(Size);
}

void TGrNode::operator delete(void* Node, std::size_t Size) noexcept
{
    nodeheap::Free(Node, Size);
}

QString TGrNode::GetTypeName() const
{
    return TypeName(m_objectType);
}

void TGrNode::SetParent(TGrNode* Node)
{
    m_parent = Node;
    if (!Node)
        return;
    // Display mode is pushed down the whole subtree, while the pool anchor is set for this node
    // only and points to the pools of the topmost ancestor. A null Node stops above and changes
    // nothing but the parent pointer.
    SetDisplayMode(Node->m_displayMode);
    TGrNode* root = Node;
    while (root->m_parent)
        root = root->m_parent;
    m_pools.SetAnchor(&root->m_pools);
}

TGrNode* TGrNode::Child(int Index) const
{
    if (Index < 0 || Index >= ChildCount())
        throwListIndexError(Index);
    return m_children[size_t(Index)].get();
}

// Returns the position in the parent's list, or -1 for a node without a parent. The remembered
// index is only a hint: it counts only if that slot really holds this node, so inserts and erases
// need not update the siblings. If child 0 is erased, the node with hint 3 now sits at 2; slot 3
// does not match, the search finds 2 and stores it. Sibling walks rely on this to avoid a full
// search at each step.
int TGrNode::GetIndex() const
{
    if (!m_parent)
        return -1;
    const auto& list = m_parent->m_children;
    if (m_indexHint < list.size() && list[m_indexHint].get() == this)
        return int(m_indexHint);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) {
            m_indexHint = uint32_t(i);
            return int(i);
        }
    return -1;
}

bool TGrNode::Visible() const
{
    return m_pools.GetPool(usLogical).Visible();
}

void TGrNode::SetVisible(bool Value)
{
    m_pools.SetVisible(Value);
}

// A node can be visible itself and still give false here, because one hidden ancestor is enough.
bool TGrNode::VisibleWithAncestors() const
{
    for (const TGrNode* n = this; n; n = n->m_parent)
        if (!n->Visible())
            return false;
    return true;
}

void TGrNode::SetDisplayMode(uint8_t Value)
{
    m_displayMode = Value;
    for (auto& c : m_children)
        c->SetDisplayMode(Value);
}

void TGrNode::FreeChildren()
{
    // Detach first so that a child freed here never reaches back into this list.
    TChildList::List old = m_children.TakeAll();
    old.clear();
}

// Removes the node from its parent and destroys it, so the caller must not touch the node
// afterwards. Calling it on a node without a parent fails the assertion, whereas Detach returns
// null in that case.
void TGrNode::Delete()
{
    if (Flags & nfDestroying)
        return;
    v5Assert(m_parent != nullptr, "GrNode", 485);
    auto& list = m_parent->m_children;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (it == list.end())
        return;
    // Ownership moves to a local first, so erase removes an empty slot and the node lives until
    // the function ends, when the list is consistent again.
    std::unique_ptr<TGrNode> self = std::move(*it);
    list.erase(it);
    self->SetParent(nullptr);
}

// Hands the node with its whole subtree to the caller. Dropping the result destroys them; null
// means there was nothing to detach.
std::unique_ptr<TGrNode> TGrNode::Detach()
{
    if (!m_parent || (Flags & nfDestroying))
        return nullptr;
    auto& list = m_parent->m_children;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (it == list.end())
        return nullptr;
    std::unique_ptr<TGrNode> self = std::move(*it);
    list.erase(it);
    self->SetParent(nullptr);
    return self;
}

namespace {

// Containers, rows and fields without labels or pictures: the nodes of report rows.
bool copiedDirectly(const TGrNode& Top)
{
    // One unsuitable node anywhere in the subtree sends the whole clone through the buffer. Tables
    // are among the unsuitable types: their reader may cut the rows down to one, which a direct
    // copy would not do.
    for (const TGrNode* n = &Top; n; n = n->NextNodeWithin(&Top)) {
        const uint8_t t = n->ObjectType();
        if ((t != otCont && t != otTableRow && t != otField) || n->Pools().Labels.Count() > 0 ||
            n->Pools().Pictures.Count() > 0)
            return false;
    }
    return true;
}

// The copy the writer and reader would make, taken straight from the source: what a file
// stores of each node, nothing of its run-time state.
std::unique_ptr<TGrNode> copyStored(const TGrNode& Source)
{
    // Each level of recursion holds one guard, as in ReadNode.
    DepthGuard guard;
    std::unique_ptr<TGrNode> node = TGrNode::CreateNode(Source.ObjectType());
    node->Name = Source.Name;
    node->Hint = Source.Hint;
    // A copy carrying nfDestroying would ignore Delete and Detach, so the bit is dropped here as
    // it is on loading and saving.
    node->Flags = Source.Flags & uint8_t(~nfDestroying);
    node->Pools().CopyStoredFrom(Source.Pools());
    // A field's own data is copied here and its children, if it has any, are not visited. A field
    // member added to the stored format has to be added here as well, or cloned rows lose it.
    if (Source.ObjectType() == otField) {
        const auto& s = static_cast<const TGrField&>(Source);
        auto& d = static_cast<TGrField&>(*node);
        d.DataFieldId = s.DataFieldId;
        d.FieldFlags = s.FieldFlags & uint8_t(~ffKeepScreenHeight);
        d.Type = s.Type;
        return node;
    }
    // The cast holds because copiedDirectly let through only containers, table rows and fields,
    // and fields have already returned.
    const auto& s = static_cast<const TGrCont&>(Source);
    auto& d = static_cast<TGrCont&>(*node);
    d.ContType = s.ContType;
    d.ContFlags = s.ContFlags;
    for (int i = 0; i < s.ChildCount(); ++i)
        d.InsertChild(-1, copyStored(*s.Child(i)));
    return node;
}

}

// The copy has no parent; the caller owns it and has to insert it. The method is not const because
// SaveToBuf may clear a flag in the source.
std::unique_ptr<TGrNode> TGrNode::Clone()
{
    // Report rows are cloned by the thousand: their nodes are copied straight, without the
    // round trip through the writer and reader.
    if (copiedDirectly(*this))
        return copyStored(*this);
    // Other nodes are rare: one buffer serves every copy instead of a new one grown step by
    // step each time, which left the heap strewn with freed blocks.
    thread_local QByteArray spare;
    TIOBinBuf buffer;
    // The storage is moved out of spare for the length of the call and put back at the end. If
    // saving or reading throws, spare simply stays empty and the next call starts with a new
    // block.
    buffer.AdoptStorage(std::move(spare));
    // Set before anything is written, since the version-dependent reads in LoadFromBuf decide by
    // what FormatVersion finds for this buffer.
    buffer.VerMajor = WriteVerMajor;
    buffer.VerMinor = WriteVerMinor;
    SaveToBuf(buffer);
    buffer.Rewind();
    std::unique_ptr<TGrNode> copy = ReadNode(buffer);
    spare = buffer.TakeStorage();
    return copy;
}

// Strict: the search starts at the parent, so a node is not its own descendant.
bool TGrNode::IsDescendantOf(const TGrNode* Node) const
{
    if (!Node)
        return false;
    for (const TGrNode* n = m_parent; n; n = n->m_parent)
        if (n == Node)
            return true;
    return false;
}

TGrNode* TGrNode::FirstChild() const
{
    return m_children.empty() ? nullptr : m_children.front().get();
}

TGrNode* TGrNode::NextSibling() const
{
    if (!m_parent)
        return nullptr;
    int i = GetIndex();
    return i + 1 < m_parent->ChildCount() ? m_parent->m_children[size_t(i) + 1].get() : nullptr;
}

// Climbs until some ancestor has a next sibling, so the walk goes on through the whole tree and
// gives null only at its end. NextNodeWithin is the form that stays inside a subtree.
TGrNode* TGrNode::NextNodeSkipChildren() const
{
    for (const TGrNode* n = this; n; n = n->m_parent)
        if (TGrNode* s = n->NextSibling())
            return s;
    return nullptr;
}

// Next node in parent-first order, limited to the subtree of Top. If Top holds A and B, and A
// holds a1, the walk from Top gives A, a1, B, null; with SkipChildren the step from A goes
// straight to B. The climb stops at Top before asking for its sibling, so nothing outside is
// returned.
TGrNode* TGrNode::NextNodeWithin(const TGrNode* Top, bool SkipChildren) const
{
    if (!SkipChildren)
        if (TGrNode* c = FirstChild())
            return c;
    for (const TGrNode* n = this; n && n != Top; n = n->m_parent)
        if (TGrNode* s = n->NextSibling())
            return s;
    return nullptr;
}

TGrNode* TGrNode::GetNextNode() const
{
    if (TGrNode* c = FirstChild())
        return c;
    return NextNodeSkipChildren();
}

TGrNode* TGrNode::FindAncestor(uint8_t ObjectType) const
{
    for (TGrNode* n = m_parent; n; n = n->m_parent)
        if (n->m_objectType == ObjectType)
            return n;
    return nullptr;
}

// Index is a position in the parent's list, not an offset from this node; a negative one appends.
int TGrNode::InsertSibling(int Index, std::unique_ptr<TGrNode> Node)
{
    v5Assert(m_parent != nullptr, "GrNode", 726);
    v5Assert(Node != nullptr, "GrNode", 727);
    return m_parent->InsertChild(Index, std::move(Node));
}

// Takes ownership of Node and returns its final position. A negative Index appends, an Index equal
// to ChildCount also puts the node last, and a larger one throws, in which case Node is destroyed
// with the parameter.
int TGrNode::InsertChild(int Index, std::unique_ptr<TGrNode> Node)
{
    v5Assert(Node != nullptr, "GrNode", 738);
    Node->SetParent(this);
    if (Index < 0) {
        Node->m_indexHint = uint32_t(m_children.size());
        m_children.push_back(std::move(Node));
        return ChildCount() - 1;
    }
    if (Index > ChildCount())
        throwListIndexError(Index);
    // The hint must be written before the move, after which Node is null. Hints of the siblings
    // pushed back go stale, and GetIndex corrects them when asked.
    Node->m_indexHint = uint32_t(Index);
    m_children.insert(m_children.begin() + Index, std::move(Node));
    return Index;
}

// Gathers the outermost visible blocks. The search does not go inside a collected block, but it
// does go through a hidden one, so visible blocks within it are still found.
void TGrNode::CollectBlocks(QList<TGrNode*>& List)
{
    if (IsBlock() && Visible()) {
        List.append(this);
        return;
    }
    for (auto& c : m_children)
        c->CollectBlocks(List);
}

// True exactly when CollectBlocks would add something; the two conditions have to change together.
bool TGrNode::HasBlocks() const
{
    if (IsBlock() && Visible())
        return true;
    for (const auto& c : m_children)
        if (c->HasBlocks())
            return true;
    return false;
}

// InBlock says whether the caller counts this node as lying inside a block. A block's own flag
// does not count by virtue of itself, only its descendants' flags do, because IsBlock is added
// just for the calls below. Any one bit of Mask is enough, and visibility plays no part.
void TGrNode::CollectFlagged(QList<TGrNode*>& List, bool InBlock, uint8_t Mask)
{
    if (InBlock && (Flags & Mask))
        List.append(this);
    for (auto& c : m_children)
        c->CollectFlagged(List, InBlock || IsBlock(), Mask);
}

// The check includes this node and everything above it, so the result is 0 when any of them is
// hidden, whatever the children's own settings.
int TGrNode::VisibleChildCount() const
{
    int n = 0;
    for (const auto& c : m_children)
        if (c->VisibleWithAncestors())
            ++n;
    return n;
}

TSize32 TGrNode::OuterSize(int UnitSystem) const
{
    return m_pools.GetPool(UnitSystem).OuterSize();
}

int32_t TGrNode::RowMarginLeft() const
{
    return m_pools.GetPool(usLogical).GetRingWidths(rgMargins).Left;
}

void TGrNode::SetRowMarginLeft(int32_t Value)
{
    TPool& p = m_pools.GetPool(usLogical);
    // Ring widths are set as a whole, so the other three sides are read first and written back
    // unchanged.
    TWidths w = p.GetRingWidths(rgMargins);
    w.Left = Value;
    p.SetRingWidths(rgMargins, w);
}

// An empty FontName marks that no font has been found yet. The first field or label in the walk
// with a font name sets it, along with size, style and format; if none has one, those three keep
// the caller's values.
void TGrNode::GetData(bool WithLabels, QString& FontName, int& FontSize, uint8_t& FontStyle, int& Format,
                      QString& Text)
{
    FontName.clear();
    getData(WithLabels, FontName, FontSize, FontStyle, Format, Text);
}

void TGrNode::getData(bool WithLabels, QString& FontName, int& FontSize, uint8_t& FontStyle, int& Format,
                      QString& Text)
{
    Trace(QStringLiteral("TGrNode.GetData:01 ") + Name);
    Text.clear();
    if (auto* field = dynamic_cast<TGrField*>(this)) {
        Text = field->FormattedValue();
        if (FontName.isEmpty()) {
            FontName = field->Type.Font.Name;
            FontSize = field->Type.Font.Size;
            FontStyle = field->Type.Font.Style;
            Format = field->Type.DrawFormat();
        }
    }
    auto* cont = dynamic_cast<TGrCont*>(this);
    // Parts are joined with a line break in a container whose ContType is not 0, and with two
    // spaces in other nodes.
    const QString sep = (cont && cont->ContType != 0) ? QStringLiteral("\r\n") : QStringLiteral("  ");
    if (WithLabels) {
        QString labels;
        const TPoolLabels& list = m_pools.Labels;
        for (int i = 0; i < list.Count(); ++i) {
            const TPoolLabel& label = list.Items(i);
            if (i > 0)
                labels += sep;
            labels += label.Caption();
            if (FontName.isEmpty()) {
                FontName = label.Font.Name;
                FontSize = label.Font.Size;
                FontStyle = label.Font.Style;
                // Alignments 1 and 2 pass through as they are and every other value becomes 0.
                Format = label.HorzAlignment() == 1 ? 1 : (label.HorzAlignment() == 2 ? 2 : 0);
            }
        }
        // Labels come before the node's own value: label "Total" on a field showing 12 gives
        // "Total  12".
        if (!labels.isEmpty())
            Text = Text.isEmpty() ? labels : labels + sep + Text;
    }
    // Nested blocks are left out of the text. The separator depends only on Text being non-empty,
    // so an empty child in the middle still adds one, while empty children at the start add none.
    for (auto& c : m_children) {
        if (c->IsBlock())
            continue;
        QString childText;
        c->getData(WithLabels, FontName, FontSize, FontStyle, Format, childText);
        if (!Text.isEmpty())
            Text += sep;
        Text += childText;
    }
    Trace(QStringLiteral("TGrNode.GetData:02 ") + Name);
}

// Puts the child indexes leading from Row to Node in front of what List already holds. If Node is
// child 2 of child 0 of Row and List holds 5, the result is 0, 2, 5. Node equal to Row adds
// nothing. If Row is not met on the way up, List is cleared, so earlier entries are lost too.
void TGrNode::GetPath(const TGrNode* Node, const TGrNode* Row, QList<int>& List)
{
    QList<int> path;
    for (const TGrNode* n = Node; n; n = n->m_parent) {
        if (n == Row) {
            List = path + List;
            return;
        }
        path.prepend(n->GetIndex());
    }
    List.clear();
}

// Walks the indexes made by GetPath down from this node. An empty list gives null, not this node,
// and so does an index that no longer exists, which happens when the tree has changed since.
TGrNode* TGrNode::FollowPath(const QList<int>& List) const
{
    if (List.isEmpty())
        return nullptr;
    const TGrNode* n = this;
    for (int i : List) {
        if (i < 0 || i >= n->ChildCount())
            return nullptr;
        n = n->m_children[size_t(i)].get();
    }
    return const_cast<TGrNode*>(n);
}

void TGrNode::PrepareDraw(TDrawParams&) {}

// The type byte that SaveToBuf writes first is not read here: ReadNode has already used it to
// choose the class. Apart from that, the order of reads must match the writes.
void TGrNode::LoadFromBuf(TIOBuffer& Buffer)
{
    const int v = FormatVersion(Buffer);
    Name = Buffer.ReadString(QStringLiteral("Name"));
    Hint = Buffer.ReadString(QStringLiteral("Hint"));
    // Data older than fv112 has no Flags byte; reading one would shift everything after it.
    Flags = v >= fv112 ? Buffer.ReadByte(QStringLiteral("Flags")) : 0;
    m_pools.LoadFromBuf(Buffer);
    Flags &= uint8_t(~nfDestroying);
}

void TGrNode::SaveToBuf(TIOBuffer& Buffer)
{
    Flags &= uint8_t(~nfDestroying);
    Buffer.WriteByte(QStringLiteral("ObjectType"), m_objectType);
    Buffer.WriteString(QStringLiteral("Name"), Name);
    Buffer.WriteString(QStringLiteral("Hint"), Hint);
    Buffer.WriteByte(QStringLiteral("Flags"), Flags);
    m_pools.SaveToBuf(Buffer);
}

// Writes nothing at this level; containers override it and put their own element between
// WriteXmlHead and WriteXmlTail.
void TGrNode::WriteXml(TStream&) {}

void TGrNode::WriteXmlHead(TStream& Stream)
{
    Stream.WriteText(QStringLiteral("<GRNODE typ=\"%1\" nazwa=\"%2\" hint=\"%3\" flagi=\"%4\">\r\n")
                         .arg(m_objectType)
                         .arg(XmlEscape(Name), XmlEscape(Hint))
                         .arg(Flags));
}

void TGrNode::WriteXmlTail(TStream& Stream)
{
    Stream.WriteText(QStringLiteral("</GRNODE>\r\n"));
}

// A plain otNode has no case and throws like an unknown number, so such a node can be neither read
// nor cloned.
std::unique_ptr<TGrNode> TGrNode::CreateNode(int ObjectType)
{
    switch (ObjectType) {
    case otForm: return std::make_unique<TGrForm>();
    case otPage: return std::make_unique<TGrPage>();
    case otCont: return std::make_unique<TGrCont>();
    case otField: return std::make_unique<TGrField>();
    case otTable: return std::make_unique<TGrTable>();
    case otTableRow: return std::make_unique<TGrTableRow>();
    default: throw EV5Error(QStringLiteral("Unknown node type: %1").arg(ObjectType));
    }
}

// Recurses through TGrCont::LoadFromBuf, which calls it for each child. If anything below throws,
// the part of the tree built so far is released by its unique_ptrs.
std::unique_ptr<TGrNode> TGrNode::ReadNode(TIOBuffer& Buffer)
{
    DepthGuard guard;
    std::unique_ptr<TGrNode> node = CreateNode(Buffer.ReadByte(QStringLiteral("ObjectType")));
    node->LoadFromBuf(Buffer);
    return node;
}

// ---- TGrCont ----

TGrCont::TGrCont() : TGrCont(otCont) {}

TGrCont::TGrCont(uint8_t ObjectType) : TGrNode(ObjectType) {}

void TGrCont::SetDividesPages(bool Value)
{
    ContFlags = Value ? (ContFlags | cfDividesPages) : (ContFlags & ~cfDividesPages);
}

// Touches the logical pool alone, which is the one Visible reads, while SetVisible passes the
// value to the whole pool set.
void TGrCont::SetLogicalVisible(bool Value)
{
    Pools().GetPool(usLogical).SetVisible(Value);
}

// Names are given trimmed and in upper case. RowNumber counts from 1 here, so a row holding 0 is
// reported as 1, and 0 with an empty table name means the container lies in no table row.
void TGrCont::GetOwnerDrawInfo(QString& ContName, QString& TableName, int32_t& RowNumber) const
{
    ContName = Name.trimmed().toUpper();
    TableName.clear();
    RowNumber = 0;
    if (auto* row = static_cast<TGrTableRow*>(FindAncestor(otTableRow))) {
        if (row->Parent())
            TableName = row->Parent()->Name.trimmed().toUpper();
        RowNumber = row->RowNumber + 1;
    }
}

void TGrCont::PrepareDraw(TDrawParams& Params)
{
    Params.FrameLevels = 5;
}

void TGrCont::LoadFromBuf(TIOBuffer& Buffer)
{
    TGrNode::LoadFromBuf(Buffer);
    const int v = FormatVersion(Buffer);
    ContType = uint8_t(Buffer.ReadInteger(QStringLiteral("ContType")));
    // Data older than fv113 has no ContFlags byte and gets 7 instead.
    ContFlags = v >= fv113 ? Buffer.ReadByte(QStringLiteral("ContFlags")) : 7;
    // Loading into a node that already has children replaces them; otherwise the new ones would be
    // added after the old.
    FreeChildren();
    int32_t count = Buffer.ReadInteger(QStringLiteral("ObjectCount"));
    for (int32_t i = 0; i < count; ++i) {
        Buffer.ReadGroupBegin();
        // The child is read completely before it is inserted, so its own subtree is in place when
        // SetParent passes the display mode down. A count of zero or less reads no children.
        InsertChild(-1, ReadNode(Buffer));
        Buffer.ReadGroupEnd();
    }
}

void TGrCont::SaveToBuf(TIOBuffer& Buffer)
{
    TGrNode::SaveToBuf(Buffer);
    Buffer.WriteInteger(QStringLiteral("ContType"), ContType);
    Buffer.WriteByte(QStringLiteral("ContFlags"), ContFlags);
    // The reader trusts this count to tell it how many groups follow, so it must equal the number
    // written by the loop.
    Buffer.WriteInteger(QStringLiteral("ObjectCount"), ChildCount());
    for (auto& c : m_children) {
        Buffer.BeginGroup(c->GetTypeName());
        c->SaveToBuf(Buffer);
        Buffer.EndGroup(c->GetTypeName());
    }
}

void TGrCont::WriteXml(TStream& Stream)
{
    WriteXmlHead(Stream);
    Stream.WriteText(QStringLiteral("<GRCONT typ=\"%1\" flagi=\"%2\" dzieci=\"%3\">\r\n")
                         .arg(ContType)
                         .arg(ContFlags)
                         .arg(ChildCount()));
    for (auto& c : m_children)
        c->WriteXml(Stream);
    Stream.WriteText(QStringLiteral("</GRCONT>\r\n"));
    WriteXmlTail(Stream);
}

// ---- TGrForm ----

TGrForm::TGrForm() : TGrCont(otForm)
{
    ContType = 1;
    for (int i = 0; i < 6; ++i)
        Pools().SetColor(i, Grey);
}

// Gives a form fixed alignment, colours and zero widths for rings 0 to 4.
void TGrForm::resetAttributes()
{
    Pools().HorzAlign = 1;
    Pools().VertAlign = 1;
    for (int i = 0; i < 6; ++i)
        Pools().SetColor(i, Grey);
    TPool& p = Pools().GetPool(usLogical);
    for (int ring = 0; ring <= 4; ++ring)
        p.SetRingWidths(ring, TWidths{});
}

void TGrForm::LoadFromBuf(TIOBuffer& Buffer)
{
    // The stored attributes must still be read to keep the buffer in step. The reset comes
    // afterwards, so whatever the file held for them is overridden.
    TGrCont::LoadFromBuf(Buffer);
    resetAttributes();
}

// ---- TGrPage ----

TGrPage::TGrPage() : TGrCont(otPage)
{
    ContType = 1;
    ApplyPageDefaults();
}

// Used by the constructor and again after loading, so colours, alignment and the rings set here
// always have these values after a load, whatever was stored. ContentHeight is not in the file and
// starts from 0.
void TGrPage::ApplyPageDefaults()
{
    Pools().HorzAlign = 1;
    Pools().VertAlign = 1;
    const int32_t colors[6] = {White, White, White, 0, Grey, Grey};
    for (int i = 0; i < 6; ++i)
        Pools().SetColor(i, colors[i]);
    setLogicalRings(Pools(), TWidths{10, 10, 10, 10}, TWidths{}, TWidths{1, 1, 1, 1}, TWidths{});
    ContentHeight = 0;
}

int32_t TGrPage::GetPrnHeight() const
{
    return Pools().GetPool(usPrinter).GetLevelHeight(3);
}

void TGrPage::PrepareDraw(TDrawParams& Params)
{
    // In printer units a page asks for 2 frame levels instead of the 5 used by other containers.
    Params.FrameLevels = Params.UnitSystem == usPrinter ? 2 : 5;
}

void TGrPage::LoadFromBuf(TIOBuffer& Buffer)
{
    // The page's own values follow the whole subtree of children in the buffer, so the base class
    // has to read first.
    TGrCont::LoadFromBuf(Buffer);
    FormatVersion(Buffer);
    Orientation = uint8_t(Buffer.ReadInteger(QStringLiteral("Orientation")));
    PaperSize = uint8_t(Buffer.ReadInteger(QStringLiteral("PaperSize")));
    PaperWidth = Buffer.ReadInteger(QStringLiteral("PaperWidth"));
    PaperHeight = Buffer.ReadInteger(QStringLiteral("PaperHeight"));
    HorzOffset = Buffer.ReadInteger(QStringLiteral("HorzOffset"));
    VertOffset = Buffer.ReadInteger(QStringLiteral("VertOffset"));
    ApplyPageDefaults();
}

void TGrPage::SaveToBuf(TIOBuffer& Buffer)
{
    TGrCont::SaveToBuf(Buffer);
    Buffer.WriteInteger(QStringLiteral("Orientation"), Orientation);
    Buffer.WriteInteger(QStringLiteral("PaperSize"), PaperSize);
    Buffer.WriteInteger(QStringLiteral("PaperWidth"), PaperWidth);
    Buffer.WriteInteger(QStringLiteral("PaperHeight"), PaperHeight);
    Buffer.WriteInteger(QStringLiteral("HorzOffset"), HorzOffset);
    Buffer.WriteInteger(QStringLiteral("VertOffset"), VertOffset);
}

void TGrPage::WriteXml(TStream& Stream)
{
    // The page adds the XML declaration and the root element around the container's output, so one
    // page makes a complete document.
    Stream.WriteText(QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r\n<STRONA>\r\n"));
    TGrCont::WriteXml(Stream);
    Stream.WriteText(QStringLiteral("</STRONA>\r\n"));
}

// ---- TGrTable ----

TGrTable::TGrTable() : TGrCont(otTable) {}

// Drops rows from the end or appends clones of the first row until Count is reached: going from 3
// rows to 5 adds two copies of the first. Counts below 1 are taken as 1, which keeps a row to
// clone from. A table with no rows stays empty, as there is nothing to copy.
void TGrTable::SetRowCount(int Count)
{
    if (Count < 1)
        Count = 1;
    while (RowCount() > Count)
        Child(RowCount() - 1)->Delete();
    if (RowCount() == 0)
        return;
    while (RowCount() < Count) {
        TGrTableRow* first = FirstRow();
        InsertChild(-1, first->Clone());
    }
}

int TGrTable::IncRowCount()
{
    SetRowCount(RowCount() + 1);
    return RowCount();
}

// The last row stays: from 1 the request is for 0, which SetRowCount raises to 1 again.
int TGrTable::DecRowCount()
{
    SetRowCount(RowCount() - 1);
    return RowCount();
}

// Throws both for an index out of range, through Child, and for a child that is not a table row.
TGrTableRow* TGrTable::GetRow(int Index) const
{
    auto* row = dynamic_cast<TGrTableRow*>(Child(Index));
    if (!row)
        throw EV5Error(QStringLiteral("Nieprawidłowe rzutowanie typu"));
    return row;
}

TGrTableRow* TGrTable::LastRow() const
{
    return RowCount() > 0 ? GetRow(RowCount() - 1) : nullptr;
}

// Needs at least one row in the table to clone.
TGrTableRow* TGrTable::AddRow()
{
    std::unique_ptr<TGrNode> copy = FirstRow()->Clone();
    // The plain pointer is taken before the move empties copy. It stays valid because the table
    // now owns the row, and the caller must not delete it.
    auto* row = static_cast<TGrTableRow*>(copy.get());
    InsertChild(-1, std::move(copy));
    return row;
}

// Unlike SetRowCount, this keeps no minimum, so it can remove the last row and leave nothing to
// clone from.
void TGrTable::DeleteRow(int Index)
{
    Trace(QStringLiteral("TGrTable.DeleteRow:01 Name=%1 Index=%2").arg(Name).arg(Index));
    Child(Index)->Delete();
    Trace(QStringLiteral("TGrTable.DeleteRow:02"));
}

void TGrTable::LoadFromBuf(TIOBuffer& Buffer)
{
    TGrCont::LoadFromBuf(Buffer);
    // Only the first row is kept as the pattern for later ones, unless the buffer asks to keep
    // them all. LoadMode 1 cuts the rows even then.
    if (!Buffer.KeepTableRows || Buffer.LoadMode == 1)
        SetRowCount(1);
}

// ---- TGrTableRow ----

TGrTableRow::TGrTableRow() : TGrCont(otTableRow) {}

}
