#pragma once
// A form window for the editor's tests: a real node tree with real data fields, laid out for
// the screen and painted into a real scroll box whose client area holds the edit control. It
// answers the editor's questions the way the form document does and counts what the editor
// asks of it.
#include "GrEditor.h"

#include "DataField.h"
#include "GrField.h"
#include "PageScrollBox.h"
#include "TemplateBuilder.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

namespace formtest {

// Declared value types of data fields, by the field kind they give.
enum ValueTypeOf : int32_t {
    vtText = 256,
    vtFloat = 5,
    vtBoolean = 11,
    vtChar = 65792,
    vtInteger = 3,
    vtCurrency = 6,
    vtDate = 7,
    vtBit = 65539,
};

class FakeHost : public q7form::TGrEditorHost {
public:
    // The page's paper in tenths of a millimetre; the window is 420 x 320 pixels.
    explicit FakeHost(int paperWidth = 1500, int paperHeight = 1000);
    ~FakeHost() override;

    QWidget Window;
    TOxScrollBox* Box = nullptr;
    q7form::TOxEdit* EditCtl = nullptr;
    v5::TTemplateBuilder Builder;
    v5::TGrPage* Page = nullptr;
    std::vector<std::unique_ptr<v5::TDataField>> Data;
    std::unique_ptr<q7form::TGrEditor> Editor;
    int ZoomPercent = 100;

    // What the editor asked for.
    int Changes = 0, Appends = 0, Deletes = 0, Recalcs = 0, Relayouts = 0, Redraws = 0;
    QStringList Macros;
    QList<QRect> Invalidated;
    QList<QPoint> Scrolls;

    // A data field holding one value (a table field holds one per row).
    v5::TDataField& AddData(const QString& name, int32_t valueType, const v5::Variant& value,
                            const QString& table = {});
    // A field node bound to Data, with a 1-unit frame and 2-unit offsets around it.
    v5::TGrField& AddField(v5::TGrNode& parent, v5::TDataField& data, int width, int height);
    // Side by side (0) or one below another (1).
    v5::TGrCont& AddRow(v5::TGrNode& parent, uint8_t contType = 0);

    // The screen layout at the zoom with the form at (10, 10); the page size of the box.
    void Layout();
    // Laid out, shown and painted once.
    void Show();
    // A screen point inside a field's client area, (dx, dy) from its top-left corner.
    QPoint ScreenPoint(const v5::TGrField& field, int dx = 2, int dy = 2) const;
    // The field's screen client rectangle in window coordinates.
    QRect WindowRect(const v5::TGrField& field) const;

    // TGrEditorHost
    q7form::TOxEdit& EditControl() override { return *EditCtl; }
    int Zoom() const override { return ZoomPercent; }
    QRect PageToWindow(const QRect& page) const override { return Box->PageToClientRect(page); }
    QPoint PageToWindow(const QPoint& page) const override { return Box->PageToClientPoint(QRect(page, QSize(1, 1))); }
    void ScrollView(int dx, int dy) override;
    void InvalidateWindowRect(const QRect& window) override;
    v5::TGrField* FirstFieldIn(const v5::TRect& region) override;
    v5::TGrField* LastFieldIn(const v5::TRect& region) override;
    v5::TGrField* FirstFieldAt(const v5::TRect& region) override;
    v5::TGrField* LastFieldAt(const v5::TRect& region) override;
    v5::TGrField* FirstField() override;
    void Relayout() override;
    void Redraw() override;
    void Changed() override { ++Changes; }
    void AppendRow() override { ++Appends; }
    void DeleteRow() override { ++Deletes; }
    bool RunFieldMacro(v5::TGrField* field, const QString& prefix) override;
    void Recalculate() override { ++Recalcs; }

private:
    QList<v5::TGrField*> fields();
    void draw(QPainter& canvas, const QRect& rect, int x, int y);
};

}
