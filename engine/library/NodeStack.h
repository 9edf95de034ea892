#pragma once
// The open groups of a report being built, and the record of the operations that re-create
// them on a new page.
#include "GrNode.h"
#include "V5Variant.h"

#include <QString>
#include <vector>

namespace v5 {

enum StackKind : uint8_t { skOpen = 0, skClosing = 1, skShown = 2, skHidden = 3, skMargin = 4 };

// Bit n for object type n.
constexpr uint32_t GroupMask = (1u << otPage) | (1u << otCont) | (1u << otTable) | (1u << otTableRow);
constexpr uint32_t RowMask = 1u << otTableRow;

class TNodeStack {
public:
    struct Item {
        TGrNode* Node;
        uint8_t Kind;
        // An open group in which a group has been closed since: what that group left on the
        // page is not re-created by the operations that re-create this one on a new page.
        bool HoldsClosed = false;
        // How many groups had been removed when it was pushed: an entry pushed since the last
        // removal came after everything the report has placed so far.
        uint32_t RemovedBefore = 0;
    };

    TGrPage* Page = nullptr;
    TGrCont* Container = nullptr;
    TGrTable* Table = nullptr;

    int Count() const { return int(m_items.size()); }
    const Item& At(int Index) const { return m_items.at(size_t(Index)); }

    // Pages, containers, fields, tables and rows only.
    void Push(TGrNode* Node, uint8_t Kind);
    TGrNode* Peek(uint8_t& Kind) const;
    TGrNode* Pop(uint8_t& Kind);
    TGrNode* TopOpen(uint8_t& Kind) const;
    TGrNode* Innermost(uint32_t TypeMask) const;
    // Drops the group just closed (the top entry) together with everything pushed inside it;
    // the open groups around it now hold a closed group.
    void RemoveGroup();
    // The open groups from the top entry down now hold a closed group.
    void MarkHoldsClosed();
    // Removes every item; Page, Container and Table are the caller's to reset.
    void Clear() { m_items.clear(); }
    // Groups removed so far.
    uint32_t Removed() const { return m_removed; }

private:
    std::vector<Item> m_items;
    uint32_t m_removed = 0;
};

enum OperationKind : uint8_t {
    okSetValue = 1,
    okSetRowLeftMargin = 2,
    okShowCont = 4,
    okHideCont = 5,
    okOpenCont = 6,
    okCloseCont = 7,
    okOpenTable = 8,
    okCloseTable = 9,
    okOpenRow = 10,
    okCloseRow = 11,
    // Rows taken off the old page whole, put into the current table of the new one.
    okMoveRows = 12,
};

class TOperation {
public:
    uint8_t Kind = 0;
    TGrNode* Table = nullptr;
    QString TableName;
    uint8_t Flag2 = 1;
    uint8_t Flag = 0;
    TGrNode* Node = nullptr;
    QString NodeName;
    Variant Value;
    int32_t RowNo = 0;
    // Inside a row that went to the new page as it stood: Node is opened again there as it is,
    // not looked up by name in a fresh copy.
    bool AsItStands = false;
    // Opened again as it is, it holds what was closed in it on the old page.
    bool HoldsClosed = false;

    void Assign(TOperation& Dest) const;
};

class TOperations {
public:
    TOperation& AddOperation(uint8_t Kind, TGrNode* Table, const Variant& Value, uint8_t Flag, uint8_t Flag2,
                             TGrNode* Node);
    int Count() const { return int(m_items.size()); }
    TOperation& Item(int Index) { return m_items.at(size_t(Index)); }

private:
    std::vector<TOperation> m_items;
};

}
