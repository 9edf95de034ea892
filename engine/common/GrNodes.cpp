/*
 * Holds the root form of a document and moves such forms to and from their section of a buffer.
 * The constructor makes an empty root and SetRoot asserts a non-null one, as the other methods use
 * it unchecked. LoadFromBuf and SaveToBuf are static: a loaded form joins a holder only through
 * SetRoot.
 */
#include "GrNodes.h"

#include "V5Errors.h"

namespace v5 {

namespace {
constexpr int GraphicsReserved = 64;
const QString Graphics = QStringLiteral("GRAPHICS");
}

TGrNodes::TGrNodes() : m_root(std::make_unique<TGrForm>()) {}

void TGrNodes::SetRoot(std::unique_ptr<TGrForm> Form)
{
    v5Assert(Form != nullptr, "GrNodes", 61);
    v5Assert(m_root != nullptr, "GrNodes", 62);
    m_root = std::move(Form);
}

TGrNode* TGrNodes::AddPage(TGrNode* Node, std::unique_ptr<TGrNode> Page, int Mode)
{
    if (Mode < 0 || Mode > 4 || !Page)
        return nullptr;
    // Taken before the move, which leaves Page empty.
    TGrNode* page = Page.get();
    // A root passed as Node has no parent, so modes 0 and 1 then act on its own children.
    TGrNode* parentOfNode = (Node && Node->Parent()) ? Node->Parent() : m_root.get();
    TGrNode* self = Node ? Node : m_root.get();
    switch (Mode) {
    case 0: parentOfNode->InsertChild(-1, std::move(Page)); break;
    case 1: parentOfNode->InsertChild(0, std::move(Page)); break;
    case 2: self->InsertChild(-1, std::move(Page)); break;
    case 3: self->InsertChild(0, std::move(Page)); break;
    case 4:
        v5Assert(Node != nullptr, "GrNodes", 112);
        // Page takes Node's index and pushes Node on: with Node at 2, Page lands at 2 and Node at
        // 3.
        Node->InsertSibling(Node->GetIndex(), std::move(Page));
        break;
    }
    return page;
}

std::unique_ptr<TGrForm> TGrNodes::LoadFromBuf(TIOBuffer& Buffer)
{
    Buffer.DecodeSection(Graphics);
    Buffer.FindSection(Graphics);
    Buffer.ReadSectionBegin();
    uint8_t reserved[GraphicsReserved];
    Buffer.ReadBuffer(QStringLiteral("Reserved"), reserved, GraphicsReserved);
    Buffer.ReadGroupBegin();
    std::unique_ptr<TGrNode> root = TGrNode::ReadNode(Buffer);
    Buffer.ReadGroupEnd();
    Buffer.ReadSectionEnd();
    // The static_cast below rests on this check; on a throw, root frees the tree.
    if (root->ObjectType() != otForm)
        throw EV5Error(QStringLiteral("Plik nie jest poprawnym szablonem lub formularzem."));
    return std::unique_ptr<TGrForm>(static_cast<TGrForm*>(root.release()));
}

void TGrNodes::SaveToBuf(TIOBuffer& Buffer, TGrForm& Root)
{
    int64_t start = Buffer.BeginSection(Graphics);
    const uint8_t reserved[GraphicsReserved] = {};
    Buffer.WriteBuffer(QStringLiteral("Reserved"), reserved, GraphicsReserved);
    Buffer.BeginGroup(Root.GetTypeName());
    Root.SaveToBuf(Buffer);
    Buffer.EndGroup(Root.GetTypeName());
    Buffer.EndSection(Graphics, start);
    Buffer.EncodeSection(Graphics);
    Buffer.SkipSection(Graphics);
}

}
