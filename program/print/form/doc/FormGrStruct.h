#pragma once
// The node tree of a form document and the questions the editor and the window ask of it:
// nodes in tree order, the field under a point, tab-stop fields in a region, the form's size,
// and drawing the form on the screen and one page on a printer.
#include "GrField.h"
#include "GrNodes.h"
#include "V5Records.h"
#include "V5Types.h"

#include <QPoint>

class QPainter;

namespace q7form {

// Object types of the node queries: 0 stands for every type 0 to 6.
enum NodeKind : int { nkAny = 0, nkForm = 1, nkPage = 2, nkCont = 3, nkField = 4, nkTable = 5, nkTableRow = 6 };

class TGrStruct {
public:
    v5::TGrNodes& Nodes() { return m_nodes; }
    const v5::TGrNodes& Nodes() const { return m_nodes; }
    v5::TGrForm* Form() const { return m_nodes.Root(); }

    // Tree order: from the form's first child, depth first; the form itself is not visited.
    v5::TGrNode* First(int Kind) const;
    v5::TGrNode* Next(int Kind, const v5::TGrNode* Node) const;
    // The last node in tree order of that kind whose screen rectangle (outer) holds Point.
    v5::TGrNode* NodeAt(int Kind, const QPoint& Point) const;

    // Tab-stop fields in tree order whose screen client rectangle meets Region (In), or whose
    // outer rectangle has its top-left corner inside Region (At). Screen units.
    v5::TGrField* FirstFieldIn(const v5::TRect& Region) const;
    v5::TGrField* LastFieldIn(const v5::TRect& Region) const;
    v5::TGrField* FirstFieldAt(const v5::TRect& Region) const;
    v5::TGrField* LastFieldAt(const v5::TRect& Region) const;

    // The form's outer width and height in a unit system.
    int32_t FormWidth(int UnitSystem) const;
    int32_t FormHeight(int UnitSystem) const;

    // The clip of the canvas: the parameters' rectangle moved by their offsets; and none.
    static void SetClip(QPainter& Canvas, const TDrawParams& Params);
    static void ClearClip(QPainter& Canvas);
    // Grey under the parameters' rectangle, then the whole form.
    void DrawScreen(QPainter& Canvas, TDrawParams& Params) const;
    // One page, clipped to the parameters' rectangle.
    static void PrintPage(QPainter& Canvas, v5::TGrPage& Page, TDrawParams& Params);

    void Clear() { m_nodes.Clear(); }

private:
    template <typename Test> v5::TGrField* firstField(Test test) const;
    template <typename Test> v5::TGrField* lastField(Test test) const;

    v5::TGrNodes m_nodes;
};

}
