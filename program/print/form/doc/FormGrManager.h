#pragma once
// The page side of a form document: lays the form out on the screen, paints it into the
// window's scroll box, passes clicks to the editor, prints one page as one print job and reads
// the GRAPHICS section.
#include "FormDocComponent.h"
#include "FormGrStruct.h"

#include "IOBuffer.h"
#include "V5Records.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>
#include <cstdint>
#include <memory>

class QPainter;

namespace q7form {

// The flag value that marks the nodes of a form being designed.
inline constexpr uint8_t DesignFlag = 2;

class TGrManager : public TDocComponent {
public:
    explicit TGrManager(TDoc* Doc);

    uint8_t DisplayMode() const { return m_displayMode; }
    void SetDisplayMode(uint8_t Mode) { m_displayMode = Mode; }

    // The zoom in percent (100 at creation).
    int Scale() const { return m_zoom; }
    // Nothing when the zoom is Percent already; otherwise the edit ends, the form is laid out
    // and repainted at the new zoom and the edit starts again on the same field.
    void SetScale(int Percent);

    int PageCount() const;
    // From 1; below 1 the first page; nil past the last.
    v5::TGrPage* PageByNumber(int N) const;
    v5::TGrForm* Form() const;
    TGrStruct& Structure() const;

    // What the editor asks (see TGrStruct).
    v5::TGrField* FirstFieldIn(const v5::TRect& Region) const { return Structure().FirstFieldIn(Region); }
    v5::TGrField* LastFieldIn(const v5::TRect& Region) const { return Structure().LastFieldIn(Region); }
    v5::TGrField* FirstFieldAt(const v5::TRect& Region) const { return Structure().FirstFieldAt(Region); }
    v5::TGrField* LastFieldAt(const v5::TRect& Region) const { return Structure().LastFieldAt(Region); }
    // The document changed (the window marks it modified).
    void Changed();

    // A node of that object type carrying the flag value 2.
    static std::unique_ptr<v5::TGrNode> NewNode(int Kind);
    // An empty A4 page: centred, 2 mm offsets and margins, a 0.1 mm inner frame, grey lines.
    static std::unique_ptr<v5::TGrPage> NewDefaultPage();
    // A default page appended as the form's last page.
    v5::TGrPage* AddDefaultPage();

    // The scroll box's mouse-down: the editor starts on the field under Point (box client
    // coordinates); nothing where there is no field.
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
    void ClickAt(const QPoint& Point);

    // The scroll box's draw event: Area in page coordinates, X and Y its offsets on Canvas.
    void DrawScreen(QPainter& Canvas, int X, int Y, const QRect& Area);
    // The form laid out for the screen at the zoom, placed at (10, 10); the scroll box gets
    // the form's size. The form must exist.
    void Layout();
    // After a field changed its height: the layout again, widths kept as they are.
    void Relayout();
    // The scroll box repaints its whole client area (nothing without one).
    void Redraw();
    void LayoutAndRedraw();

    // Page PageNo (1 .. PageCount, an assertion failure otherwise) as one print job titled
    // Title on the program's current printer, one copy: the page's paper and orientation,
    // two-sided along the long edge for an odd page when Params.PageReversal asks for it and
    // the printer offers it (else one-sided), fitted to the paper when Params.FitToPage asks,
    // and moved by Params.HorzOffset and VertOffset (tenths of a millimetre, scaled once with
    // the page). Params comes back as the page was drawn with. To a PDF, the job goes to the
    // file chosen in the printer set-up; the run's later jobs (Job 2, 3, ...) beside it, the
    // number in brackets after its name.
    void PrintPage(const QString& Title, int PageNo, TDrawParams& Params, int Job = 1);

    // The structure cleared, the node tree read, its display mode the buffer's LoadMode.
    // Failures pass on.
    void LoadFromBuf(v5::TIOBuffer& Buffer);

private:
    uint8_t m_displayMode = 1;
    int m_zoom = 100;
};

}
