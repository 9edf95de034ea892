/*
 * Backs the editor with a real form. The constructor builds the scroll box, edit control and page,
 * tests then add data and nodes, and Layout turns the tree into screen rectangles in pool 1. The
 * field searches and the mapping to window coordinates read that pool, so they need Layout or Show
 * first, and Layout again after a change of zoom. Requests to scroll, invalidate, relayout or
 * redraw are recorded and then carried out, so a test can check both the request and its effect.
 */
#include "fakehost.h"

#include "GrDraw.h"
#include "V5Records.h"

#include <QApplication>
#include <QPainter>

namespace formtest {

namespace {

// Layout and drawing both scale by 96/254 pixels per page unit, so a field 600 units wide is about
// 227 pixels wide at 100 percent.
constexpr int screenDpi = 96;

// Bits share integer storage, so several bit fields can work on one value. Text, characters and
// unlisted types fall through to strings.
int32_t vectorTypeOf(int32_t valueType)
{
    switch (valueType) {
    case vtFloat: return v5::varDouble;
    case vtBoolean: return v5::varBoolean;
    case vtInteger:
    case vtBit: return v5::varInteger;
    case vtCurrency: return v5::varCurrency;
    case vtDate: return v5::varDate;
    default: return v5::varString;
    }
}

}

FakeHost::FakeHost(int paperWidth, int paperHeight)
{
    v5::PinEngineFonts();
    Window.resize(420, 320);
    Box = new TOxScrollBox(&Window);
    Box->setGeometry(0, 0, 420, 320);
    Box->SetEraseBkgnd(false);
    // The lambda keeps this object's address, so the host must stay where it was built.
    Box->OnDrawEx = [this](QPainter& canvas, const QRect& rect, int x, int y) { draw(canvas, rect, x, y); };
    // A child of the viewport, so its geometry can be compared directly with the result of
    // WindowRect.
    EditCtl = new q7form::TOxEdit(Box->viewport());
    EditCtl->hide();
    Page = &v5::TTemplateBuilder::AddPage(Builder.Form(), QStringLiteral("Strona"), paperWidth, paperHeight);
    Page->ContType = 1;
    // Built last, because the editor gets this host and EditControl dereferences EditCtl.
    Editor = std::make_unique<q7form::TGrEditor>(*this);
}

FakeHost::~FakeHost()
{
    // The editor lets go of the control before the window goes.
    Editor.reset();
}

v5::TDataField& FakeHost::AddData(const QString& name, int32_t valueType, const v5::Variant& value,
                                  const QString& table)
{
    auto field = std::make_unique<v5::TDataField>();
    field->Name = name;
    field->ValueType = valueType;
    field->Values().SetVectorType(vectorTypeOf(valueType));
    field->SetTable(table);
    field->SetValue(value);
    // The vector holds pointers, so references returned earlier stay valid when it grows.
    Data.push_back(std::move(field));
    return *Data.back();
}

v5::TGrField& FakeHost::AddField(v5::TGrNode& parent, v5::TDataField& data, int width, int height)
{
    v5::TGrField& f = v5::TTemplateBuilder::AddField(parent, data.Name, data.Name, width, height);
    v5::TTemplateBuilder::SetRing(f, v5::rgOuterLines, v5::TWidths{1, 1, 1, 1});
    v5::TTemplateBuilder::SetRing(f, v5::rgOffsets, v5::TWidths{20, 20, 20, 20});
    f.Type.Font.Size = 10;
    f.BindDataField(&data);
    return f;
}

v5::TGrCont& FakeHost::AddRow(v5::TGrNode& parent, uint8_t contType)
{
    return v5::TTemplateBuilder::AddCont(parent, QStringLiteral("Wiersz"), contType);
}

void FakeHost::Layout()
{
    Builder.Form().Recalc(1, nullptr, ZoomPercent, screenDpi, 254, screenDpi, 254, 10, 10);
    const v5::TPool& pool = Builder.Form().Pools().GetPool(1);
    Box->SetPageWidth(pool.GetLevelWidth(5) - 10);
    Box->SetPageHeight(pool.GetLevelHeight(5) - 10);
}

void FakeHost::Show()
{
    Layout();
    Window.show();
    QApplication::processEvents();
}

QRect FakeHost::WindowRect(const v5::TGrField& field) const
{
    // Level 0 is the client rectangle; cornerIn reads level 5 instead.
    const v5::TRect r = field.Pools().GetPool(1).GetAbsRect(0);
    return PageToWindow(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

QPoint FakeHost::ScreenPoint(const v5::TGrField& field, int dx, int dy) const
{
    return Box->viewport()->mapToGlobal(WindowRect(field).topLeft() + QPoint(dx, dy));
}

void FakeHost::ScrollView(int dx, int dy)
{
    Scrolls.append(QPoint(dx, dy));
    Box->ScrollView(dx, dy);
}

void FakeHost::InvalidateWindowRect(const QRect& window)
{
    Invalidated.append(window);
    Box->viewport()->update(window);
}

// The list is in the order of the tree walk, which is what first and last mean in the searches
// below.
QList<v5::TGrField*> FakeHost::fields()
{
    QList<v5::TGrField*> list;
    v5::TGrForm& form = Builder.Form();
    for (v5::TGrNode* n = form.FirstChild(); n; n = n->NextNodeWithin(&form))
        if (n->ObjectType() == v5::otField)
            list.append(static_cast<v5::TGrField*>(n));
    return list;
}

v5::TGrField* FakeHost::FirstField()
{
    const QList<v5::TGrField*> list = fields();
    return list.isEmpty() ? nullptr : list.first();
}

v5::TGrField* FakeHost::FirstFieldIn(const v5::TRect& region)
{
    // Any overlap with the region is enough here, wherever the field begins.
    for (v5::TGrField* f : fields())
        if (f->TabStop() && f->Pools().GetPool(1).IntersectsClient(region))
            return f;
    return nullptr;
}

v5::TGrField* FakeHost::LastFieldIn(const v5::TRect& region)
{
    v5::TGrField* last = nullptr;
    // No early return: each later match replaces the one before.
    for (v5::TGrField* f : fields())
        if (f->TabStop() && f->Pools().GetPool(1).IntersectsClient(region))
            last = f;
    return last;
}

namespace {

bool cornerIn(const v5::TGrField& f, const v5::TRect& region)
{
    const v5::TRect r = f.Pools().GetPool(1).GetAbsRect(5);
    // Right and bottom are exclusive: with a region from 0 to 100, a corner at 100 is outside and
    // belongs to the adjoining region.
    return r.Left >= region.Left && r.Left < region.Right && r.Top >= region.Top && r.Top < region.Bottom;
}

}

v5::TGrField* FakeHost::FirstFieldAt(const v5::TRect& region)
{
    for (v5::TGrField* f : fields())
        if (f->TabStop() && cornerIn(*f, region))
            return f;
    return nullptr;
}

v5::TGrField* FakeHost::LastFieldAt(const v5::TRect& region)
{
    v5::TGrField* last = nullptr;
    for (v5::TGrField* f : fields())
        if (f->TabStop() && cornerIn(*f, region))
            last = f;
    return last;
}

void FakeHost::Relayout()
{
    // Counted here and not in Layout, so a test's own calls to Layout leave the counter alone.
    ++Relayouts;
    Layout();
}

void FakeHost::Redraw()
{
    ++Redraws;
    Box->RedrawAll();
}

bool FakeHost::RunFieldMacro(v5::TGrField* field, const QString& prefix)
{
    // Without a bound data field there is no name to build the macro from. Otherwise "%F2_" and
    // NAZWA are recorded as "%F2_NAZWA", and nothing is run.
    if (!field || !field->IsBound())
        return false;
    Macros.append(prefix + field->DataField()->GetName().trimmed());
    return true;
}

void FakeHost::draw(QPainter& canvas, const QRect& rect, int x, int y)
{
    canvas.fillRect(QRect(QPoint(0, 0), rect.size()), QColor(128, 128, 128));
    TDrawParams p{};
    p.UnitSystem = 1;
    // QRect's right and bottom are the last pixels inside, hence the 1 added: pixels 0 to 419 give
    // a right edge of 420.
    p.PageRect = TV5Rect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    p.OffsetX = x;
    p.OffsetY = y;
    p.Zoom = ZoomPercent;
    p.XMul = p.YMul = screenDpi;
    p.XDiv = p.YDiv = 254;
    p.FrameLevels = 5;
    p.PrintLines = p.PrintFills = p.PrintData = p.PrintLabels = p.PrintPictures = 1;
    v5::TCrossOutMarks marks;
    Builder.Form().Draw(canvas, p, 0, marks);
}

}
