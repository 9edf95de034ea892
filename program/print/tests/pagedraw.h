#pragma once
// What a laid-out page puts on paper, caught on the way: every text with the box its glyphs
// take and every coloured fill (frame lines), each with the clip it was drawn under, in the
// device units of the printer the page was laid out for.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>

#include <vector>

namespace printtest {

struct DrawnItem {
    QRectF box;     // device units
    QRectF clip;    // the clip in force, device units; the whole device without one
    QString text;   // empty for a fill
    bool bold = false;
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<DrawnItem> Items;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            fill(QRectF(rects[i]));
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            fill(rects[i]);
    }
    void drawTextItem(const QPointF& p, const QTextItem& ti) override
    {
        if (ti.text().trimmed().isEmpty())
            return;
        const QRectF box(p.x(), p.y() - ti.ascent(), ti.width(), ti.ascent() + ti.descent());
        Items.push_back({map(box), clip(), ti.text(), ti.font().bold()});
    }

private:
    QRectF map(const QRectF& r) const { return painter()->combinedTransform().mapRect(r); }
    QRectF clip() const
    {
        const QRectF all(0, 0, paintDevice()->width(), paintDevice()->height());
        return painter()->hasClipping() ? map(painter()->clipBoundingRect()).intersected(all) : all;
    }
    void fill(const QRectF& r)
    {
        // White bands (margins and spaces drawn with fills off) leave nothing on paper.
        const QBrush& b = painter()->brush();
        if (b.style() == Qt::NoBrush || b.color() == Qt::white || r.isEmpty())
            return;
        Items.push_back({map(r), clip(), QString(), false});
    }
};

// A sheet of Width × Height device units at Dpi dots per inch.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int width, int height, int dpi) : m_width(width), m_height(height), m_dpi(dpi) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<DrawnItem>& Items() { return m_engine.Items; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_width;
        case PdmHeight: return m_height;
        case PdmWidthMM: return m_width * 254 / (m_dpi * 10);
        case PdmHeightMM: return m_height * 254 / (m_dpi * 10);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return m_dpi;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    int m_width, m_height, m_dpi;
    mutable RecordingEngine m_engine;
};

}
