// Drawing of the node tree: every node clipped to its outer rectangle paints its pictures,
// client fill, content, frame rings and labels, in that order; strike-outs of empty fields
// travel up to the container they name.
#include "GrDraw.h"

#include "BarCode.h"
#include "GrField.h"
#include "GrNode.h"
#include "GraphicsUtils.h"
#include "PrintPage.h"
#include "V5Metafile.h"
#include "V5Consts.h"
#include "V5Errors.h"
#include "V5Math.h"
#include "V5Utils.h"

#include "q7/codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace v5 {

namespace {

// Restores the painter (clip, pen, brush, font) however the block is left.
class PainterState {
public:
    explicit PainterState(QPainter& p) : m_p(p) { m_p.save(); }
    ~PainterState() { m_p.restore(); }
    // A copy would restore the painter a second time and upset the balance of save and restore.
    PainterState(const PainterState&) = delete;
    PainterState& operator=(const PainterState&) = delete;

private:
    QPainter& m_p;
};

// Right and Bottom are exclusive. The rectangle is made from a width because QRect counts its own
// corners as inside: 10 to 15 must cover the five columns 10 to 14.
QRect toQRect(const TRect& r)
{
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// Guards fontsPinned and the family cache. It is not recursive, so PinEngineFonts and
// resolveFamily, which both take it, may be called one after the other but not one from within the
// other.
QMutex fontMutex;
bool fontsPinned = false;

const char* const fontFiles[] = {
    "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
    "LiberationSans-BoldItalic.ttf", "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
    "LiberationSerif-Italic.ttf", "LiberationSerif-BoldItalic.ttf", "LiberationMono-Regular.ttf",
    "LiberationMono-Bold.ttf", "LiberationSansNarrow-Regular.ttf", "LiberationSansNarrow-Bold.ttf",
    "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSansMono.ttf", "DejaVuSerif.ttf",
};

// Searched in this order for each file; the first folder that has it wins.
const char* const fontDirs[] = {
    "/usr/share/fonts/truetype/liberation", "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF", "/usr/local/share/fonts",
};

// Hands out a reference to shared data, so the caller must hold fontMutex for as long as it uses
// it.
QHash<QString, QString>& familyCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

// Turns a document's font name into a family to draw with and remembers the answer. The key is
// trimmed and in lower case, so Arial and ARIAL share one entry.
QString resolveFamily(const QString& Name)
{
    const QString key = Name.trimmed().toLower();
    QMutexLocker lock(&fontMutex);
    auto& cache = familyCache();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial narrow"), QStringLiteral("Liberation Sans Narrow")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("times"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("courier"), QStringLiteral("Liberation Mono")},
    };
    // The aliases are asked before the installed fonts, so Arial becomes Liberation Sans even on a
    // machine that has Arial, and text is measured alike on both.
    QString family = aliases.value(key);
    if (family.isEmpty()) {
        // A family the machine does not have would be substituted differently everywhere.
        family = (!key.isEmpty() && QFontDatabase::hasFamily(Name.trimmed())) ? Name.trimmed()
                                                                               : QStringLiteral("Liberation Sans");
    }
    cache.insert(key, family);
    return family;
}

// The rectangle of a diagonal's level picked by the strike-out counter.
int markLevel(int Counter)
{
    // Callers pass a counter below 3, so 0 gives the client rectangle, 1 gives level 3 and 2 gives
    // the outer edge, level 5.
    return Counter <= 0 ? 0 : (Counter == 1 ? 3 : 5);
}

}

int32_t BackgroundColor(int UnitSystem)
{
    // In logical units there is no background to paint. The other value is also the one
    // DrawNodeFill compares with when it leaves the printer's background out.
    return UnitSystem == usLogical ? NoColor : 16777215;
}

void PinEngineFonts()
{
    QMutexLocker lock(&fontMutex);
    // Without a GUI application fonts cannot be added. The flag is left down in that case, so a
    // later call can still do the work.
    if (fontsPinned || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    fontsPinned = true;
    for (const char* file : fontFiles)
        for (const char* dir : fontDirs) {
            const QString path = QDir(QString::fromLatin1(dir)).filePath(QString::fromLatin1(file));
            if (QFileInfo::exists(path)) {
                // The first copy found is enough; a file found in no folder is passed over, and
                // resolveFamily then has to do with what is installed.
                QFontDatabase::addApplicationFont(path);
                break;
            }
        }
    // Names resolved before the fonts were added may have fallen back to the default family, so
    // they must be looked up again.
    familyCache().clear();
}

QFont EngineFont(const TFontSpec& Spec, int PointSize)
{
    // Fonts are pinned before the name is resolved, since the lookup asks which families exist.
    PinEngineFonts();
    QFont f(resolveFamily(Spec.Name));
    // Qt does not accept a point size of zero or less, which a small zoom can produce: size 8 at
    // zoom 10 comes out as 0 and is raised to 1.
    f.setPointSize(PointSize > 0 ? PointSize : 1);
    f.setBold(Spec.Style & fsBold);
    f.setItalic(Spec.Style & fsItalic);
    f.setUnderline(Spec.Style & fsUnderline);
    f.setStrikeOut(Spec.Style & fsStrikeOut);
    // Whole-pixel glyph positions keep measured and drawn widths equal on every device.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

TRect OffsetRect(const TRect& r, const TDrawParams& P)
{
    return TRect{checkedAdd(r.Left, P.OffsetX), checkedAdd(r.Top, P.OffsetY), checkedAdd(r.Right, P.OffsetX),
                 checkedAdd(r.Bottom, P.OffsetY)};
}

// ---- pictures ----

TRect PictureRect(const TPoolPicture& Picture, const TPool& Pool, const TDrawParams& P)
{
    // A stretched picture takes the whole rectangle of its anchor level and its own rectangle is
    // not used.
    const TRect a = Pool.GetAbsRect(Picture.AnchorLevel());
    if (Picture.Stretch)
        return OffsetRect(a, P);
    TRect r = Picture.Rect;
    // Serves a rectangle without width or height: with Left and Right both 5, a graphic 200 pixels
    // wide gives 5 to 205, which is then scaled like a rectangle given in full.
    const QSize size = Picture.Picture.Size();
    // The graphic's own pixel size is added to the logical rectangle as it is.
    if (r.Left >= r.Right)
        r.Right = checkedAdd(r.Left, size.width());
    if (r.Top >= r.Bottom)
        r.Bottom = checkedAdd(r.Top, size.height());
    ScaleRect(r, P.Zoom, P.XMul, P.XDiv, P.YMul, P.YDiv);
    // The anchor's corner is added after scaling, because the pool's rectangles are already in the
    // units of the chosen unit system.
    const int32_t dx = checkedAdd(a.Left, P.OffsetX), dy = checkedAdd(a.Top, P.OffsetY);
    return TRect{checkedAdd(r.Left, dx), checkedAdd(r.Top, dy), checkedAdd(r.Right, dx), checkedAdd(r.Bottom, dy)};
}

void DrawNodePictures(QPainter& Canvas, const TGrNode& Node, const TDrawParams& P)
{
    if (!P.PrintPictures)
        return;
    const TPools& pools = Node.Pools();
    const TPool& pool = pools.GetPool(P.UnitSystem);
    for (int i = 0; i < pools.Pictures.Count(); ++i) {
        const TPoolPicture& pic = pools.Pictures.Items(i);
        if (pic.Picture.IsEmpty())
            continue;
        const QRect target = toQRect(PictureRect(pic, pool, P));
        if (pic.Picture.IsMetafile()) {
            // Through its SVG form; one that cannot be drawn shows a frame in its place.
            DrawMetafile(Canvas, target, pic.Picture.Data());
            continue;
        }
        const QImage img = pic.Picture.Image();
        // Data that yields no image leaves the place empty.
        if (!img.isNull())
            Canvas.drawImage(target, img);
    }
}

// ---- fill and frames ----

void DrawNodeFill(QPainter& Canvas, const TGrNode& Node, const TDrawParams& P)
{
    int32_t c = Node.Pools().Color(0);
    // With fills switched off the background takes the place of the node's colour; in logical
    // units that is NoColor, so nothing is painted.
    if (!P.PrintFills)
        c = BackgroundColor(P.UnitSystem);
    // Tested after the switch above, so it holds both for a node of that colour and for one whose
    // fill was switched off.
    if (P.NoFillBackground && P.UnitSystem == usPrinter && c == 16777215)
        return;
    if (c == NoColor)
        return;
    const TRect r = OffsetRect(Node.Pools().GetPool(P.UnitSystem).GetAbsRect(0), P);
    if (r.Right > r.Left && r.Bottom > r.Top)
        Canvas.fillRect(toQRect(r), ToQColor(c));
}

void DrawNodeFrames(QPainter& Canvas, const TGrNode& Node, const TDrawParams& P)
{
    // A copy, so that the print switches can change colours for this drawing alone. Odd levels
    // follow PrintLines and even ones PrintFills.
    TColors col = Node.Pools().Colors();
    const int32_t bg = BackgroundColor(P.UnitSystem);
    if (!P.PrintLines)
        col[1] = col[3] = col[5] = bg;
    if (!P.PrintFills)
        col[0] = col[2] = col[4] = bg;
    const TPool& pool = Node.Pools().GetPool(P.UnitSystem);
    // Held to 5, the last ring that has a colour and a rectangle. The count comes from
    // PrepareDraw, which has to be called for this node beforehand.
    const int levels = std::clamp(int(P.FrameLevels), 0, 5);
    auto band = [&](int l, int t, int r, int b, const QColor& c) {
        // A ring may have no thickness on one side; its band is then empty and is left out.
        if (r > l && b > t)
            Canvas.fillRect(QRect(l, t, r - l, b - t), c);
    };
    for (int i = 1; i <= levels; ++i) {
        if (col[size_t(i)] == NoColor)
            continue;
        // Ring i is the space between rectangles i - 1 and i, painted as four bands. With the
        // inner one from 10 to 20 and the outer from 8 to 22, the side bands run from 8 to 10 and
        // from 20 to 22 over the full outer height.
        const TRect in = OffsetRect(pool.GetAbsRect(i - 1), P);
        const TRect out = OffsetRect(pool.GetAbsRect(i), P);
        const QColor c = ToQColor(col[size_t(i)]);
        band(out.Left, out.Top, in.Left, out.Bottom, c);
        band(out.Left, out.Top, out.Right, in.Top, c);
        band(in.Right, out.Top, out.Right, out.Bottom, c);
        band(out.Left, in.Bottom, out.Right, out.Bottom, c);
    }
}

// ---- labels ----

TRect LabelRect(const TPoolLabel& L, const TPool& Pool, const TDrawParams& P)
{
    // Gives the label's place without the page offset, which DrawNodeLabels adds afterwards.
    // Placements 2 to 5 are strips along the left, top, right and bottom edge of the anchor, one
    // unit larger than the scaled label: for an anchor from 100 to 300 and a width of 40,
    // placement 2 gives 100 to 141 and placement 4 gives 259 to 300. Any other placement puts the
    // scaled rectangle at the anchor's corner.
    TRect r = L.BoundsRect;
    ScaleRect(r, P.Zoom, P.XMul, P.XDiv, P.YMul, P.YDiv);
    TRect a = Pool.GetAbsRect(L.AnchorLevel());
    if (L.FillsAnchor())
        return a;
    switch (L.Placement()) {
    case 1:
        return a;
    case 2:
        a.Right = checkedAdd(a.Left, checkedAdd(r.Width(), 1));
        return a;
    case 3:
        a.Bottom = checkedAdd(a.Top, checkedAdd(r.Height(), 1));
        return a;
    case 4:
        a.Left = checkedSub(a.Right, checkedAdd(r.Width(), 1));
        return a;
    case 5:
        a.Top = checkedSub(a.Bottom, checkedAdd(r.Height(), 1));
        return a;
    default:
        return TRect{checkedAdd(r.Left, a.Left), checkedAdd(r.Top, a.Top), checkedAdd(r.Right, a.Left),
                     checkedAdd(r.Bottom, a.Top)};
    }
}

// Finds the point where the first drawn line goes. In the middle of 0 to 100, three lines of
// height 12 start at 50 - 18 = 32. At the bottom Y is the lower edge itself, because DrawLabel
// then goes from the last line upwards. Horizontal alignment 3 starts at the left edge like 0.
void LabelStart(const TPoolLabel& L, const TRect& R, int LineHeight, int LineCount, int& X, int& Y)
{
    switch (L.HorzAlignment()) {
    case 1: X = (R.Left + R.Right) / 2; break;
    case 2: X = R.Right; break;
    default: X = R.Left; break;
    }
    switch (L.VertAlignment()) {
    case 1: Y = (R.Top + R.Bottom) / 2 - (LineHeight * LineCount) / 2; break;
    case 2: Y = R.Bottom; break;
    default: Y = R.Top; break;
    }
}

void DrawLabel(QPainter& Canvas, const TPoolLabel& L, const TRect& R, const TDrawParams& P)
{
    PainterState state(Canvas);
    // Multiplied in 64 bits and cut to a whole number: size 9 at zoom 150 gives 13.
    QFont font = EngineFont(L.Font, int(int64_t(L.Font.Size) * P.Zoom / 100));
    // The spacing follows both the zoom and the device: 2 at zoom 150 with equal XMul and XDiv
    // gives 3.
    const int charSpacing = MulDiv(L.CharSpacing(), checkedMul(P.Zoom, P.XMul), checkedMul(P.XDiv, 100));
    if (charSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, charSpacing);
    Canvas.setFont(font);
    if (L.BgColor != NoColor && P.PrintFills && R.Right > R.Left && R.Bottom > R.Top)
        Canvas.fillRect(toQRect(R), ToQColor(L.BgColor));
    Canvas.setBrush(Qt::NoBrush);
    Canvas.setPen(ToQColor(L.Font.Color));

    // Metrics are taken for the device being painted on, so that widths and line heights are in
    // its units.
    const QFontMetrics fm(font, Canvas.device());
    const int lineHeight =
        fm.height() + MulDiv(L.LineSpacing(), checkedMul(P.Zoom, P.YMul), checkedMul(P.YDiv, 100));
    const int n = int(L.Text.size());
    int x, y;
    LabelStart(L, R, lineHeight, n, x, y);
    const int ha = L.HorzAlignment();
    const bool bottom = L.VertAlignment() == 2;
    int align = ha == 1 ? taCenter : (ha == 2 ? taRight : taLeft);
    align |= bottom ? taBottom : taTop;

    const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    // The angle is in tenths of a degree, 3600 to the full turn. The sign is reversed because y
    // grows downwards: at 900 a point 10 to the right of the centre moves to 10 above it.
    const double theta = -L.Angle * 2.0 * M_PI / 3600.0;
    auto out = [&](int px, int py, const QString& s) {
        if (L.Angle == 0) {
            TextOutAngle(Canvas, px, py, s, 0, align);
            return;
        }
        // Only the starting point is moved here, turned about the centre of the label's rectangle;
        // TextOutAngle turns the text itself. Together they make several lines, or the words of a
        // justified one, turn as one block.
        const int rx = int(std::lround(cx + std::cos(theta) * (px - cx) - std::sin(theta) * (py - cy)));
        const int ry = int(std::lround(cy + std::sin(theta) * (px - cx) + std::cos(theta) * (py - cy)));
        TextOutAngle(Canvas, rx, ry, s, L.Angle, align);
    };

    for (int k = 0; k < n; ++k) {
        // With bottom alignment the last line is drawn first and y climbs, so the text ends at the
        // lower edge however many lines there are.
        QString line = L.Text.at(bottom ? n - 1 - k : k);
        // A closing # is not shown; it keeps the line from being spread to the full width, as
        // suits the last line of a paragraph.
        const bool hash = line.endsWith(QLatin1Char('#'));
        if (hash)
            line.chop(1);
        const int blanks = int(line.count(QLatin1Char(' ')));
        const int gap = R.Width() - fm.horizontalAdvance(line);
        if (ha == 3 && !hash && blanks > 0 && gap > 0) {
            // The gap spread over the blanks, the remainder one unit each to the first ones.
            const QStringList words = line.split(QLatin1Char(' '));
            // A gap of 11 over three blanks gives 3 each and 2 left over, so the blanks grow by 4,
            // 4 and 3 and the line ends exactly at the right edge.
            const int each = gap / blanks, extra = gap % blanks;
            int px = x;
            for (int w = 0; w < words.size(); ++w) {
                // Two blanks in a row give an empty word. It is not drawn, but the blank after it
                // still takes its share of the gap.
                if (!words[w].isEmpty())
                    out(px, y, words[w]);
                px += fm.horizontalAdvance(words[w]);
                if (w + 1 < words.size())
                    px += fm.horizontalAdvance(QLatin1Char(' ')) + each + (w < extra ? 1 : 0);
            }
        } else {
            out(x, y, line);
        }
        y += bottom ? -lineHeight : lineHeight;
    }
}

void DrawNodeLabels(QPainter& Canvas, const TGrNode& Node, const TDrawParams& P)
{
    if (!P.PrintLabels)
        return;
    const TPools& pools = Node.Pools();
    const TPool& pool = pools.GetPool(P.UnitSystem);
    for (int i = 0; i < pools.Labels.Count(); ++i) {
        const TPoolLabel& l = pools.Labels.Items(i);
        DrawLabel(Canvas, l, OffsetRect(LabelRect(l, pool, P), P), P);
    }
}

// Rect must come without the page offset, since the offset is passed on separately. With both
// flags set the two diagonals make a cross.
void DrawMarks(QPainter& Canvas, const TRect& Rect, const TDrawParams& P, bool Rising, bool Falling)
{
    if (Rising)
        DrawCrossOut(Canvas, Rect, P.OffsetX, P.OffsetY, true);
    if (Falling)
        DrawCrossOut(Canvas, Rect, P.OffsetX, P.OffsetY, false);
}

// ---- nodes ----

void TGrNode::Draw(QPainter&, TDrawParams&, int, TCrossOutMarks&) {}

// Paints a container and what it holds. The children come between its fill and its frames, so the
// container's own rings and labels lie over them. Params and Marks are shared by the whole tree,
// and what a child changes in them is still changed when it returns.
void TGrCont::Draw(QPainter& Canvas, TDrawParams& Params, int Level, TCrossOutMarks& Marks)
{
    const TPool& pool = Pools().GetPool(Params.UnitSystem);
    const TRect clip{Params.PageRect.Left, Params.PageRect.Top, Params.PageRect.Right, Params.PageRect.Bottom};
    // A container hidden by the report keeps the rings of its last layout; they must not show.
    if (!pool.Visible() || (!Visible() && DisplayMode() != 1) || !pool.IntersectsOuter(clip))
        return;
    const bool trace = TraceSwitch();
    if (trace)
        Trace(QStringLiteral("TGrCont.Draw:01 Name=") + Name);
    PrepareDraw(Params);
    PainterState state(Canvas);
    // Intersected with the clip already set, so a child cannot paint outside the containers around
    // it.
    Canvas.setClipRect(toQRect(OffsetRect(pool.GetAbsRect(5), Params)), Qt::IntersectClip);

    DrawNodePictures(Canvas, *this, Params);
    DrawNodeFill(Canvas, *this, Params);
    if (trace)
        Trace(QStringLiteral("TGrCont.Draw:10"));
    for (const auto& c : m_children)
        c->Draw(Canvas, Params, Level + 1, Marks);
    // Children set their own ring count; this node paints its own rings.
    PrepareDraw(Params);
    DrawNodeFrames(Canvas, *this, Params);
    DrawNodeLabels(Canvas, *this, Params);

    if (IsOwnerDrawn() && Params.PaintCallBack) {
        if (trace)
            Trace(QStringLiteral("TGrCont.Draw:20"));
        const TRect r = OffsetRect(pool.GetAbsRect(3), Params);
        QString name, table;
        int32_t row = 0;
        GetOwnerDrawInfo(name, table, row);
        // The byte arrays must outlive the call below, as the callback gets bare pointers into
        // them; it must not keep those pointers.
        const QByteArray n = q7::toCp1250(name), t = q7::toCp1250(table);
        // Whatever the callback does to the painter's pen, clip or font is undone when the block
        // ends.
        PainterState ownerState(Canvas);
        Params.PaintCallBack(Params.UserObject, &Canvas, r.Left, r.Top, r.Right, r.Bottom, n.constData(),
                             t.constData(), row);
    }

    // Each container the mark passes takes 3 off the level until 2 or less remains, which picks
    // the rectangle. A field with level 7 hands up 4, its parent makes that 1, and the grandparent
    // draws on the rectangle of level 3. There is one record for the whole tree, so among siblings
    // the last field to set or clear it decides.
    if (Marks.Wanted()) {
        if (Marks.Level > 2) {
            Marks.Level = int16_t(Marks.Level - 3);
        } else {
            DrawMarks(Canvas, pool.GetAbsRect(markLevel(Marks.Level)), Params, Marks.Rising, Marks.Falling);
            Marks.Clear();
        }
    }
    if (trace)
        Trace(QStringLiteral("TGrCont.Draw:32"));
}

void TGrPage::DrawPage(QPainter& Canvas, TDrawParams& Params)
{
    // Marks whose level reaches beyond the page are dropped with this local.
    TCrossOutMarks marks;
    Draw(Canvas, Params, 0, marks);
}

// Paints the value and returns a text that Draw tests only for being empty, to decide on the
// strike-out. For a bar code that is the settings text, not the value; without a drawing plugin it
// is empty.
QString TGrField::drawValue(QPainter& Canvas, const TDrawParams& Params)
{
    const TRect client = OffsetRect(Pools().GetPool(Params.UnitSystem).GetAbsRect(0), Params);
    if (Type.Kind != tkBarCode) {
        const QString text = ShownText();
        Type.DrawText(Canvas, text, Params.Zoom, client);
        return text;
    }
    const TBarCodeEntries& plugin = BarCodeEntries();
    if (!plugin.Draw)
        return QString();
    const QByteArray settings = q7::toCp1250(Type.TextFormat);
    const QByteArray value = q7::toCp1250(ShownText());
    PainterState state(Canvas);
    plugin.Draw(&Canvas, client.Left, client.Top, client.Right, client.Bottom, Params.Zoom, settings.constData(),
                value.constData());
    return Type.TextFormat;
}

// Paints in the same order as a container, with the value in the place of the children. It comes
// before the frames, so the rings cover whatever of the text reaches into them.
void TGrField::Draw(QPainter& Canvas, TDrawParams& Params, int, TCrossOutMarks& Marks)
{
    const TPool& pool = Pools().GetPool(Params.UnitSystem);
    const TRect clip{Params.PageRect.Left, Params.PageRect.Top, Params.PageRect.Right, Params.PageRect.Bottom};
    if (!pool.Visible() || !Visible() || !pool.IntersectsOuter(clip))
        return;
    PrepareDraw(Params);
    PainterState state(Canvas);
    Canvas.setClipRect(toQRect(OffsetRect(pool.GetAbsRect(5), Params)), Qt::IntersectClip);

    DrawNodePictures(Canvas, *this, Params);
    DrawNodeFill(Canvas, *this, Params);
    QString text;
    if (Params.PrintData)
        text = drawValue(Canvas, Params);
    DrawNodeFrames(Canvas, *this, Params);
    DrawNodeLabels(Canvas, *this, Params);

    // A field counts as empty only when data is printed, so a blank form shows no strike-outs.
    if (Params.PrintData && text.isEmpty() && HasStrikeOut() && Params.PrintCrossOut) {
        // Levels 0 to 2 are the field's own rectangles and are drawn here. From 3 upwards the mark
        // belongs to a container and is handed on with 3 taken off, so level 3 reaches the parent
        // as 0, its client rectangle.
        if (Type.StrikeOutLevel < 3) {
            DrawMarks(Canvas, pool.GetAbsRect(markLevel(Type.StrikeOutLevel)), Params, StrikeRising(),
                      StrikeFalling());
            Marks.Clear();
        } else {
            Marks.Rising = StrikeRising();
            Marks.Falling = StrikeFalling();
            Marks.Level = int16_t(Type.StrikeOutLevel - 3);
        }
    }
}

// ---- value type ----

namespace {

QString plainLines(const QString& Text)
{
    QString t = Text;
    // The pair must go first; otherwise each would turn into two line breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

}

QFont TGrType::ZoomedFont(int32_t Zoom) const
{
    return EngineFont(Font, MulDiv(Font.Size, Zoom, 100));
}

namespace {

// Values are measured and broken into lines on one fine scale, whatever the device: a font
// takes a whole number of pixels on each device, so at the screen's resolution (where the
// engine divides pages) its lines come out several per cent shorter or longer than on a
// printer, and a page divided for the one would not fit the other.
constexpr double MeasureDpi = 7200;

double dpiOf(const QPaintDevice* Canvas, bool Vertical)
{
    // Without a canvas the screen's resolution is used, so text can be measured before there is a
    // device.
    if (Canvas)
        return Vertical ? Canvas->logicalDpiY() : Canvas->logicalDpiX();
    return Vertical ? ScreenPixelsPerInchY() : ScreenPixelsPerInchX();
}

QFont measureFont(const TGrType& Type, int32_t Zoom)
{
    QFont f = Type.ZoomedFont(Zoom);
    // The point size becomes pixels at the measuring resolution: 10 points make 10 * 7200 / 72 =
    // 1000 pixels, so rounding to a whole pixel hardly counts.
    f.setPixelSize(std::max(1, qRound(f.pointSizeF() * MeasureDpi / 72)));
    return f;
}

}

// Breaks a text into the lines that DrawText paints and TextHeight counts; both must use it, or a
// measured height would not fit what is drawn. There is at least one line, even for an empty text.
QStringList TGrType::WrappedLines(const QPaintDevice* Canvas, const QString& Text, int32_t Zoom, int32_t Width) const
{
    const QFont f = measureFont(*this, Zoom);
    // Brought to the measuring scale: 300 units at 96 dpi become 22500. A width of zero or less is
    // raised to 1, so that the layout has a width to work with.
    const double width = std::max(1.0, Width * MeasureDpi / dpiOf(Canvas, false));
    QString t = plainLines(Text);
    if (t.isEmpty())
        return {QString()};
    // A closing line break starts one more (empty) line.
    const bool more = t.endsWith(QLatin1Char('\n'));
    if (more)
        t.chop(1);
    QStringList lines;
    for (const QString& para : t.split(QLatin1Char('\n'))) {
        QTextLayout layout(para, f);
        QTextOption opt;
        // As a multi-line edit control breaks it: at word boundaries, and a word wider than the
        // field wherever it must, so that no figure is cut at the field's edge.
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        int n = 0;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            lines << para.mid(l.textStart(), l.textLength());
            ++n;
        }
        layout.endLayout();
        // A paragraph for which the layout made no line still takes up one, so blank lines keep
        // their height.
        if (n == 0)
            lines << QString();
    }
    if (more)
        lines << QString();
    return lines;
}

double TGrType::LineHeight(const QPaintDevice* Canvas, int32_t Zoom) const
{
    // Brought back to device units and left as a fraction: a measured 1150 at 96 dpi is 15.33.
    // Rounding waits until the lines are added up, so the error does not grow with their number.
    return QFontMetricsF(measureFont(*this, Zoom)).height() * dpiOf(Canvas, true) / MeasureDpi;
}

namespace {

// Whole device units for a measured height: rounded up, so that what was measured always
// holds what is drawn (a hair's breadth of rounding left out).
int32_t wholeUnits(double Height)
{
    // Three lines of 15.33 make 46, and the small allowance keeps a floating-point trace above 46
    // from turning it into 47.
    const double h = std::ceil(Height - 1e-6);
    // Written as a negation so that a value that is not a number is refused as well.
    if (!(h <= double(std::numeric_limits<int32_t>::max())))
        throwIntOverflow();
    return int32_t(h);
}

}

// Lines are broken and spaced on the measuring scale but painted with the device's own font.
// Nothing here stops at the lower edge of Rect; the caller's clip cuts what goes beyond.
void TGrType::DrawText(QPainter& Canvas, const QString& Text, int32_t Zoom, const TRect& Rect) const
{
    PainterState state(Canvas);
    const QFont font = ZoomedFont(Zoom);
    Canvas.setFont(font);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.setPen(ToQColor(Font.Color));
    const QPaintDevice* device = Canvas.device();
    const QFontMetricsF fm(font, Canvas.device());
    // Each line as measured, at the measured line's distance from the last.
    const double step = LineHeight(device, Zoom);
    // The first baseline where the measured line puts it.
    const double ascent =
        QFontMetricsF(measureFont(*this, Zoom)).ascent() * dpiOf(device, true) / MeasureDpi;
    // QPainter places text at a point by its baseline, hence the ascent added to the top edge.
    double y = Rect.Top + ascent;
    for (const QString& line : WrappedLines(device, Text, Zoom, Rect.Right - Rect.Left)) {
        QString shown = line;
        // Blanks at the end of a broken line would push right-aligned and centred text to the
        // left.
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        if (!shown.isEmpty()) {
            const double w = fm.horizontalAdvance(shown);
            // The codes differ from those of labels: here 1 is right and 2 is centred, while
            // LabelStart takes 1 as centred and 2 as right.
            const double x = Alignment == 1   ? Rect.Right - w
                             : Alignment == 2 ? (Rect.Left + Rect.Right - w) / 2
                                              : double(Rect.Left);
            Canvas.drawText(QPointF(x, y), shown);
        }
        y += step;
    }
}

int32_t TGrType::TextHeight(QPaintDevice* Canvas, const QString& Text, int32_t Zoom, int32_t Width) const
{
    return wholeUnits(WrappedLines(Canvas, Text, Zoom, Width).size() * LineHeight(Canvas, Zoom));
}

// Height of the fixed number of lines, whatever the text and the width; rounded like TextHeight,
// so the two can be compared.
int32_t TGrType::LinesHeight(QPaintDevice* Canvas, int32_t Zoom) const
{
    return wholeUnits(FixedLineCount * LineHeight(Canvas, Zoom));
}

}
