/*
 * Keeps the groups a report has open as a stack of entries and records the operations that open
 * them again. Pushing a page, container or table makes it the current one; popping a container or
 * table hands that place back to the nearest one of its type still on the stack. A group is pushed
 * once when opened and again when closed, and RemoveGroup then pops both entries with everything
 * between them. It also marks the open groups below, because they now hold something already
 * closed.
 */
#include "NodeStack.h"

#include "V5Errors.h"
#include "V5Utils.h"

namespace v5 {

void TNodeStack::Push(TGrNode* Node, uint8_t Kind)
{
    v5Assert(Node != nullptr, "NodeStack", 40);
    switch (Node->ObjectType()) {
    case otPage:
        Page = static_cast<TGrPage*>(Node);
        break;
    case otCont:
        Container = static_cast<TGrCont*>(Node);
        break;
    case otTable:
        Table = static_cast<TGrTable*>(Node);
        break;
    case otField:
    case otTableRow:
        break;
    default:
        v5Assert(false, "NodeStack", 55);
    }
    // The entry keeps the number of removals so far. An entry whose number equals Removed() was
    // pushed after the last group was removed.
    m_items.push_back({Node, Kind, false, m_removed});
}

TGrNode* TNodeStack::Peek(uint8_t& Kind) const
{
    if (m_items.empty())
        return nullptr;
    Kind = m_items.back().Kind;
    return m_items.back().Node;
}

TGrNode* TNodeStack::Pop(uint8_t& Kind)
{
    TGrNode* node = Peek(Kind);
    if (!node)
        return nullptr;
    m_items.pop_back();
    const uint8_t type = node->ObjectType();
    // With container A open and B open inside it, popping B makes A the current container again;
    // popping A leaves nil. Page is not touched here, so it stays set after its entry is popped.
    if (type == otCont || type == otTable) {
        TGrNode* nearest = nullptr;
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
            if (it->Node->ObjectType() == type) {
                nearest = it->Node;
                break;
            }
        if (type == otCont)
            Container = static_cast<TGrCont*>(nearest);
        else
            Table = static_cast<TGrTable*>(nearest);
    }
    return node;
}

TGrNode* TNodeStack::TopOpen(uint8_t& Kind) const
{
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (it->Kind == skOpen || it->Kind == skShown) {
            Kind = it->Kind;
            return it->Node;
        }
    return nullptr;
}

TGrNode* TNodeStack::Innermost(uint32_t TypeMask) const
{
    // Entries of the kinds skHidden and skMargin are passed over, so a row with its margin entry
    // on top is still found by its opening entry further down.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if ((TypeMask & (1u << it->Node->ObjectType())) && it->Kind != skHidden && it->Kind != skMargin)
            return it->Node;
    return nullptr;
}

void TNodeStack::RemoveGroup()
{
    Trace(QStringLiteral("TNodeStack.RemoveGroup:1"));
    uint8_t kind = 0;
    TGrNode* group = Pop(kind);
    Trace(QStringLiteral("TNodeStack.RemoveGroup:2"));
    // The top entry must be the closing one. For the stack open T, open R, closing R, this pop
    // takes the closing R, the loop takes the open R, and T is left on top.
    v5Assert(group != nullptr && kind == skClosing, "NodeStack", 120);
    Trace(QStringLiteral("TNodeStack.RemoveGroup:3"));
    bool found = false;
    uint8_t lastKind = 0;
    while (!m_items.empty()) {
        Trace(QStringLiteral("TNodeStack.RemoveGroup:4"));
        TGrNode* next = Pop(lastKind);
        Trace(QStringLiteral("TNodeStack.RemoveGroup:5 LocNext=") + next->Name);
        // The group's own margin entry lies between its closing and opening entries: a row
        // whose margin was set must still be removable.
        if (lastKind == skMargin) {
            // A margin entry of another node ends the search with found still false, which leads
            // to the error below.
            if (next == group)
                continue;
            break;
        }
        if (next == group) {
            Trace(QStringLiteral("TNodeStack.RemoveGroup:6 LocNext=") + next->Name);
            found = true;
            break;
        }
    }
    Trace(QStringLiteral("TNodeStack.RemoveGroup:7"));
    // Reaching the same node is not enough: its entry must be of kind skOpen. By now the popped
    // entries are gone, so the stack is not as it was before the call when the error is thrown.
    if (!found || lastKind != skOpen) {
        Trace(QStringLiteral("TNodeStack.RemoveGroup:8"));
        throw EV5Error(QStringLiteral("Niepoprawna struktura raportu, brak rozkazu otwarcia elementu: ") + group->Name);
    }
    ++m_removed;
    MarkHoldsClosed();
    Trace(QStringLiteral("TNodeStack.RemoveGroup:10"));
}

void TNodeStack::MarkHoldsClosed()
{
    // The entries below were all there when an entry already marked was marked.
    for (auto it = m_items.rbegin(); it != m_items.rend() && !it->HoldsClosed; ++it)
        if (it->Kind == skOpen && it->Node->ObjectType() != otField)
            it->HoldsClosed = true;
}

void TOperation::Assign(TOperation& Dest) const
{
    Dest.Kind = Kind;
    Dest.Table = Table;
    Dest.TableName = TableName;
    Dest.Flag2 = Flag2;
    Dest.Flag = Flag;
    Dest.Node = Node;
    Dest.NodeName = NodeName;
    Dest.Value = Value;
}

TOperation& TOperations::AddOperation(uint8_t Kind, TGrNode* Table, const Variant& Value, uint8_t Flag,
                                      uint8_t Flag2, TGrNode* Node)
{
    // The reference returned points into the vector and is good until the next AddOperation, which
    // may move the items.
    TOperation& op = m_items.emplace_back();
    op.Kind = Kind;
    op.Table = Table;
    if (Table)
        op.TableName = Table->Name;
    op.Value = Value;
    op.Flag = Flag;
    op.Flag2 = Flag2;
    op.Node = Node;
    if (Node) {
        op.NodeName = Node->Name;
        // RowNo is taken for rows alone; for other nodes it stays 0.
        if (Node->ObjectType() == otTableRow)
            op.RowNo = static_cast<TGrTableRow*>(Node)->RowNumber;
    }
    return op;
}

}
