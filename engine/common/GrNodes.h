#pragma once
// The node tree of one document (exactly one root form) and its GRAPHICS section.
#include "GrNode.h"

#include <memory>

namespace v5 {

class TGrNodes {
public:
    TGrNodes();

    TGrForm* Root() const { return m_root.get(); }
    // The old root is freed; Form becomes the root.
    void SetRoot(std::unique_ptr<TGrForm> Form);
    TGrNode* FirstPage() const { return m_root->FirstChild(); }
    // Mode 0 after the last child of Node's parent, 1 first child of Node's parent, 2 last
    // child of Node, 3 first child of Node, 4 right before Node (a nil Node stands for the
    // root's children in modes 0 to 3). Any other mode places nothing and returns nil.
    TGrNode* AddPage(TGrNode* Node, std::unique_ptr<TGrNode> Page, int Mode);
    void Clear() { m_root->FreeChildren(); }
    void SetDisplayMode(uint8_t Mode) { m_root->SetDisplayMode(Mode); }

    // Decodes and reads the GRAPHICS section into a new tree. A failure is raised after the
    // half-read tree is freed; a root record that is not a form is refused.
    static std::unique_ptr<TGrForm> LoadFromBuf(TIOBuffer& Buffer);
    // Writes, encodes and skips the GRAPHICS section.
    static void SaveToBuf(TIOBuffer& Buffer, TGrForm& Root);

private:
    std::unique_ptr<TGrForm> m_root;
};

}
