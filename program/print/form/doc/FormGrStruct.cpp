/*
 * Answers questions about the node tree by walking it forward in tree order, and draws it. First
 * and Next are the one traversal; the point and region searches are built on them and differ in
 * the test applied and in whether the first or the last match counts. The searches read the screen
 * pool, so their answers are as current as the last screen layout. Without a form they find
 * nothing, and the sizes are 0.
 */
#include "FormGrStruct.h"

#include "GrPools.h"

#include <QColor>
#include <QPainter>

namespace q7form {

namespace {

bool ofKind(int Kind, const v5::TGrNode* Node)
{
    // nkAny is a wildcard with an upper bound: object types beyond otTableRow are passed over even
    // when any kind is asked for.
    return Kind == nkAny ? Node->ObjectType() <= v5::otTableRow : Node->ObjectType() == Kind;
}

v5::TGrField* tabStopField(v5::TGrNode* Node)
{
    // The type is tested before the cast, since TabStop belongs to fields.
    if (Node->ObjectType() != v5::otField)
        return nullptr;
    auto* field = static_cast<v5::TGrField*>(Node);
    return field->TabStop() ? field : nullptr;
}

bool cornerIn(const v5::TRect& Outer, const v5::TRect& Region)
{
    // Left and top edges count as inside, right and bottom do not: in a region from 0 to 100 a
    // corner at 99 is in and one at 100 is out. Of two regions side by side, only one therefore
    // claims a field.
    return Outer.Left >= Region.Left && Outer.Left < Region.Right && Outer.Top >= Region.Top &&
           Outer.Top < Region.Bottom;
}

}

v5::TGrNode* TGrStruct::First(int Kind) const
{
    // The walk starts below the form, so asking for nkForm does not return the root itself.
    v5::TGrNode* n = Form() ? Form()->FirstChild() : nullptr;
    while (n && !ofKind(Kind, n))
        n = n->GetNextNode();
    return n;
}

v5::TGrNode* TGrStruct::Next(int Kind, const v5::TGrNode* Node) const
{
    v5::TGrNode* n = Node ? Node->GetNextNode() : nullptr;
    while (n && !ofKind(Kind, n))
        n = n->GetNextNode();
    return n;
}

v5::TGrNode* TGrStruct::NodeAt(int Kind, const QPoint& Point) const
{
    v5::TGrNode* found = nullptr;
    // The walk does not stop at the first hit. A child comes after its parent in tree order, so
    // the last match is the innermost node under the point, or the later of two that overlap.
    for (v5::TGrNode* n = First(Kind); n; n = Next(Kind, n))
        if (n->Pools().GetPool(v5::usScreen).PointInOuter(Point.x(), Point.y()))
            found = n;
    return found;
}

template <typename Test> v5::TGrField* TGrStruct::firstField(Test test) const
{
    for (v5::TGrNode* n = First(nkField); n; n = Next(nkField, n))
        if (v5::TGrField* f = tabStopField(n); f && test(f->Pools().GetPool(v5::usScreen)))
            return f;
    return nullptr;
}

template <typename Test> v5::TGrField* TGrStruct::lastField(Test test) const
{
    v5::TGrField* found = nullptr;
    // The tree is walked forward only, so the last match is known once all fields have been seen;
    // firstField can stop early.
    for (v5::TGrNode* n = First(nkField); n; n = Next(nkField, n))
        if (v5::TGrField* f = tabStopField(n); f && test(f->Pools().GetPool(v5::usScreen)))
            found = f;
    return found;
}

v5::TGrField* TGrStruct::FirstFieldIn(const v5::TRect& Region) const
{
    return firstField([&](const v5::TPool& p) { return p.IntersectsClient(Region); });
}

v5::TGrField* TGrStruct::LastFieldIn(const v5::TRect& Region) const
{
    return lastField([&](const v5::TPool& p) { return p.IntersectsClient(Region); });
}

v5::TGrField* TGrStruct::FirstFieldAt(const v5::TRect& Region) const
{
    return firstField([&](const v5::TPool& p) { return cornerIn(p.GetAbsRect(5), Region); });
}

v5::TGrField* TGrStruct::LastFieldAt(const v5::TRect& Region) const
{
    return lastField([&](const v5::TPool& p) { return cornerIn(p.GetAbsRect(5), Region); });
}

int32_t TGrStruct::FormWidth(int UnitSystem) const
{
    return Form() ? Form()->Pools().GetPool(UnitSystem).GetLevelWidth(5) : 0;
}

int32_t TGrStruct::FormHeight(int UnitSystem) const
{
    return Form() ? Form()->Pools().GetPool(UnitSystem).GetLevelHeight(5) : 0;
}

void TGrStruct::SetClip(QPainter& Canvas, const TDrawParams& Params)
{
    const TV5Rect r = Params.PageRect;
    const int32_t dx = Params.OffsetX, dy = Params.OffsetY;
    // A QRect made from two points includes both corners, while PageRect ends one past its last
    // pixel, hence the - 1: from 0 to 100 with an offset of 5 covers pixels 5 to 104, 100 in all.
    Canvas.setClipRect(QRect(QPoint(r.Left + dx, r.Top + dy), QPoint(r.Right + dx - 1, r.Bottom + dy - 1)));
}

void TGrStruct::ClearClip(QPainter& Canvas)
{
    Canvas.setClipping(false);
}

void TGrStruct::DrawScreen(QPainter& Canvas, TDrawParams& Params) const
{
    const TV5Rect r = Params.PageRect;
    const int32_t dx = Params.OffsetX, dy = Params.OffsetY;
    // Painted before the test for a form, so a document without one still shows a grey area and
    // not stale pixels.
    Canvas.fillRect(QRect(QPoint(r.Left + dx, r.Top + dy), QPoint(r.Right + dx - 1, r.Bottom + dy - 1)),
                    QColor(128, 128, 128));
    if (!Form())
        return;
    // One set of marks is handed to the whole draw and lasts no longer than it.
    v5::TCrossOutMarks marks;
    Form()->Draw(Canvas, Params, 0, marks);
}

void TGrStruct::PrintPage(QPainter& Canvas, v5::TGrPage& Page, TDrawParams& Params)
{
    SetClip(Canvas, Params);
    Page.DrawPage(Canvas, Params);
    // Leaves the painter without a clip, so later drawing on it is not cut to this page's
    // rectangle.
    ClearClip(Canvas);
}

}
