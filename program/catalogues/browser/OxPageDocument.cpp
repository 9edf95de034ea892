#include "OxPageDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QScreen>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextList>
#include <QTextTable>

#include <cmath>
#include <ctime>
#include <optional>
#include <vector>

// ---- Deadline ----

TPageDeadline::TPageDeadline(std::chrono::milliseconds limit) : m_end(ThreadCpu() + limit) {}

bool TPageDeadline::Passed() const
{
    return ThreadCpu() > m_end;
}

std::chrono::nanoseconds TPageDeadline::ThreadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// ---- What a page names ----

void TPageResources::Begin(const QUrl& url, const TPageMeasure& measure)
{
    m_pageUrl = url;
    m_pageLevels = measure.ElementLevels;
    m_whiteSpaceWork = measure.WhiteSpaceWork;
    m_workLeft = MaxPageWork - measure.Work;
    m_fontFamilies = measure.FontFamilies;
}

QVariant TPageResources::Load(int type, const QUrl& name)
{
    const QUrl url = name.isRelative() && m_pageUrl.isValid() ? m_pageUrl.resolved(name) : name;
    if (type == QTextDocument::ImageResource)
        return Picture(url);
    // Nothing, as Qt takes it: an empty text (for no value at all it would read the file itself).
    const QVariant nothing = QByteArray();
    if (type != QTextDocument::StyleSheetResource || !url.isLocalFile())
        return nothing;
    // Only files: a device or a pipe never ends.
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return nothing;
    const QByteArray bytes = file.read(MaxPageBytes + 1);
    const QString css = QString::fromUtf8(bytes);
    const qint64 mentions = FontMentionsOf(css);
    qint64 work = bytes.size() + StyleRulesOf(css) * m_pageLevels / 2 * StyleRuleWork
                  + ListCollisionWork(m_fontFamilies, mentions);
    // A sheet may keep white space as written anywhere, or make any element an empty paragraph.
    if (css.contains(u'\\') || css.contains(QLatin1StringView("space"), Qt::CaseInsensitive)
        || css.contains(QLatin1StringView("paragraph"), Qt::CaseInsensitive))
        work += m_whiteSpaceWork;
    if (bytes.size() > MaxPageBytes || work > m_workLeft)
        return nothing;
    m_workLeft -= work;
    m_fontFamilies += mentions;
    m_whiteSpaceWork = 0;   // counted once
    return bytes;
}

QPixmap TPageResources::Picture(const QUrl& url)
{
    const QString address = url.toString();
    if (const auto it = m_byAddress.constFind(address); it != m_byAddress.cend())
        return *it;
    // A picture not read is an empty one, never nothing: for nothing Qt reads the file itself.
    if (m_nothing.isNull()) {
        m_nothing = QPixmap(1, 1);
        m_nothing.fill(Qt::transparent);
    }
    QPixmap picture = m_nothing;
    if (url.scheme().compare(QLatin1StringView("data"), Qt::CaseInsensitive) == 0) {
        // The bytes of the address itself: "data:<type>[;base64],<bytes>".
        const QByteArray whole = url.toEncoded();
        const qsizetype comma = whole.indexOf(',');
        if (comma >= 0) {
            const QByteArray head = whole.left(comma);
            QByteArray bytes = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
            if (head.endsWith(";base64"))
                bytes = QByteArray::fromBase64(bytes);
            if (bytes.size() <= MaxPictureBytes)
                picture = Decode(bytes);
        }
    } else if (url.isLocalFile()) {
        // Each file once, by its canonical path, however many addresses name it.
        const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (!file.isEmpty()) {
            if (const auto it = m_byFile.constFind(file); it != m_byFile.cend()) {
                picture = *it;
            } else {
                // A regular file, its size looked at first, and no more read than that size
                // allows whatever the file says of it.
                const QFileInfo info(file);
                QFile f(file);
                if (info.isFile() && info.size() <= MaxPictureBytes && f.open(QIODevice::ReadOnly)) {
                    const QByteArray bytes = f.read(MaxPictureBytes + 1);
                    if (bytes.size() <= MaxPictureBytes)
                        picture = Decode(bytes);
                }
                m_byFile.insert(file, picture);
            }
        }
    }
    m_byAddress.insert(address, picture);
    return picture;
}

QPixmap TPageResources::Decode(const QByteArray& bytes)
{
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        return m_nothing;
    QImageReader reader(&device);
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg" && format != "jpg" && format != "gif" && format != "bmp")
        return m_nothing;
    // Before Qt reads further than its signature: a PNG's header read takes its texts with it.
    if (!PictureDecodingBounded(bytes, format))
        return m_nothing;
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || pixels > MaxPicturePixels || pixels > m_pixelsLeft)
        return m_nothing;
    // Counted read or not: a damaged picture costs its decoder as much.
    m_pixelsLeft -= pixels;
    reader.setAllocationLimit(int(MaxPicturePixels * 8 / (1024 * 1024)));
    QImage image;
    if (!reader.read(&image) || image.isNull() || qint64(image.width()) * image.height() > pixels)
        return m_nothing;
    ++m_picturesRead;
    return QPixmap::fromImage(std::move(image));
}

QVariant TPageDocument::loadResource(int type, const QUrl& name)
{
    return m_resources.Load(type, name);
}

// ---- The page's text ----

namespace {

constexpr char16_t BreakHere = 0x200B;

// Characters after which a line may end.
bool breaks(char32_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == BreakHere || c == 0x2028 || c == 0x2029
           || c == 0x1680 || (c >= 0x2000 && c <= 0x200A && c != 0x2007) || c == 0x205F || c == 0x3000;
}

// Characters that belong to the letter before them.
bool extends(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return true;
    default: break;
    }
    return c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// The font properties; the decorations among them (underline, overline, strike-out) make no font.
bool makesFont(int property)
{
    return property >= QTextFormat::FirstFontProperty && property <= QTextFormat::LastFontProperty
           && property != QTextFormat::FontUnderline && property != QTextFormat::FontOverline
           && property != QTextFormat::FontStrikeOut;
}

constexpr int FontFamilyProperty = 0x2000;   // the older single family
constexpr int MaxFamilies = 4;
constexpr int MaxFamilyName = 64;

void clampReal(QTextCharFormat& f, int property, double low, double high, double step = 0)
{
    if (!f.hasProperty(property))
        return;
    double v = f.doubleProperty(property);
    if (!std::isfinite(v)) {
        f.clearProperty(property);
        return;
    }
    if (step > 0)
        v = std::round(v / step) * step;
    f.setProperty(property, std::clamp(v, low, high));
}

void clampInt(QTextCharFormat& f, int property, int low, int high, int step = 1)
{
    if (!f.hasProperty(property))
        return;
    const int v = f.intProperty(property);
    const int stepped = step > 1 ? int(std::lround(double(v) / step)) * step : v;
    f.setProperty(property, std::clamp(stepped, low, high));
}

// The size Qt's layout shows a picture at: a side not given follows the other at the
// picture's own proportions.
QSizeF shownSize(const QTextCharFormat& f, QSizeF natural)
{
    const bool hasWidth = f.hasProperty(QTextFormat::ImageWidth), hasHeight = f.hasProperty(QTextFormat::ImageHeight);
    auto length = [](double v) { return std::isfinite(v) ? std::max(v, 0.0) : 0.0; };
    double width = hasWidth ? length(f.doubleProperty(QTextFormat::ImageWidth)) : natural.width();
    double height = hasHeight ? length(f.doubleProperty(QTextFormat::ImageHeight)) : natural.height();
    if (hasWidth && !hasHeight)
        height = natural.width() > 0 ? width * natural.height() / natural.width() : 0;
    else if (hasHeight && !hasWidth)
        width = natural.height() > 0 ? height * natural.width() / natural.height() : 0;
    return QSizeF(width, height);
}

// The size a picture is to be shown at, within MaxPictureSide on either side, its proportions
// kept; none when it is shown so already.
std::optional<QSizeF> pictureSize(const QTextCharFormat& f, QSizeF natural)
{
    const QSizeF shown = shownSize(f, natural);
    const double larger = std::max(shown.width(), shown.height());
    if (larger > MaxPictureSide)
        return shown * (MaxPictureSide / larger);
    auto same = [&](int property, double v) { return !f.hasProperty(property) || f.doubleProperty(property) == v; };
    if (same(QTextFormat::ImageWidth, shown.width()) && same(QTextFormat::ImageHeight, shown.height()))
        return std::nullopt;
    return shown;
}

// The fonts of a page: each format taken into a few sizes and weights, and the first
// MaxPageFonts fonts kept; pictures taken to the size they are shown at (pictureSize, their
// own size got from the picture).
class FontTable {
public:
    explicit FontTable(std::function<QSizeF(const QString&)> pictureOf) : m_pictureOf(std::move(pictureOf)) {}

    // The format the text of this one is to take, or none when it stays.
    std::optional<QTextCharFormat> Decide(const QTextCharFormat& format)
    {
        QTextCharFormat f = format;
        if (f.hasProperty(QTextFormat::FontFamilies)) {
            QStringList kept;
            for (const QString& family : f.property(QTextFormat::FontFamilies).toStringList())
                if (kept.size() < MaxFamilies && family.size() <= MaxFamilyName)
                    kept << family;
            if (kept.isEmpty())
                f.clearProperty(QTextFormat::FontFamilies);
            else
                f.setProperty(QTextFormat::FontFamilies, kept);
        }
        for (const int p : {FontFamilyProperty, int(QTextFormat::FontStyleName)})
            if (f.hasProperty(p) && f.property(p).toString().size() > MaxFamilyName)
                f.clearProperty(p);
        clampReal(f, QTextFormat::FontPointSize, 1, 100, 0.5);
        clampInt(f, QTextFormat::FontPixelSize, 1, 130);
        clampInt(f, QTextFormat::FontSizeAdjustment, -2, 4);
        clampInt(f, QTextFormat::FontWeight, 100, 900, 100);
        clampInt(f, QTextFormat::FontStretch, 50, 200, 25);
        const bool percent = f.hasProperty(QTextFormat::FontLetterSpacingType)
                             && f.intProperty(QTextFormat::FontLetterSpacingType) == QFont::PercentageSpacing;
        clampReal(f, QTextFormat::FontLetterSpacing, percent ? 10 : -20, percent ? 400 : 100);
        clampReal(f, QTextFormat::FontWordSpacing, -20, 100);
        if (f.isImageFormat()) {
            if (const auto size = pictureSize(f, m_pictureOf(f.toImageFormat().name()))) {
                f.setProperty(QTextFormat::ImageWidth, size->width());
                f.setProperty(QTextFormat::ImageHeight, size->height());
            }
        }
        const QString key = f.font().key();
        if (!m_fonts.contains(key)) {
            if (m_fonts.size() < MaxPageFonts) {
                m_fonts.insert(key);
            } else {
                // The page's own font.
                const auto properties = f.properties();
                for (auto it = properties.cbegin(); it != properties.cend(); ++it)
                    if (makesFont(it.key()))
                        f.clearProperty(it.key());
            }
        }
        if (f == format)
            return std::nullopt;
        return f;
    }

private:
    std::function<QSizeF(const QString&)> m_pictureOf;
    QSet<QString> m_fonts;
};

// The picture a format names, as Qt's layout gets it (read for the page by its resources, each
// once), and its size.
QSizeF pictureOf(QTextDocument& doc, const QString& name)
{
    const QUrl url(name.startsWith(QLatin1StringView(":/")) ? QStringLiteral("qrc") + name : name);
    const QVariant picture = doc.resource(QTextDocument::ImageResource, url);
    if (picture.userType() == QMetaType::QPixmap)
        return picture.value<QPixmap>().deviceIndependentSize();
    if (picture.userType() == QMetaType::QImage)
        return picture.value<QImage>().deviceIndependentSize();
    return QSizeF(1, 1);
}

bool normaliseFonts(QTextDocument& doc, const TPageDeadline& deadline)
{
    // Pictures are decoded here, each in its time: the deadline is looked at after each.
    bool late = false;
    FontTable fonts([&](const QString& name) {
        const QSizeF size = pictureOf(doc, name);
        late = late || deadline.Passed();
        return size;
    });
    QHash<int, std::optional<QTextCharFormat>> decided;   // by format index
    struct Change {
        int from, length;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    int blocks = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (++blocks % 256 == 0 && deadline.Passed())
            return false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int index = fragment.charFormatIndex();
            auto d = decided.find(index);
            if (d == decided.end())
                d = decided.insert(index, fonts.Decide(fragment.charFormat()));
            if (late)
                return false;
            if (*d)
                changes.push_back({fragment.position(), fragment.length(), **d});
        }
    }
    QTextCursor cursor(&doc);
    for (size_t i = 0; i < changes.size(); ++i) {
        if (i % 256 == 255 && deadline.Passed())
            return false;
        cursor.setPosition(changes[i].from);
        cursor.setPosition(changes[i].from + changes[i].length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(changes[i].format);
    }
    return true;
}

// A length of a format within low and high (a percentage within 0 and 100): false when it is
// so already. Lengths come as numbers, as QTextLength and as lists of them.
bool clampLength(QTextFormat& f, int property, double low, double high)
{
    if (!f.hasProperty(property))
        return false;
    auto within = [](double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0; };
    auto length = [&](const QTextLength& l) {
        return QTextLength(l.type(), within(l.rawValue(), 0, l.type() == QTextLength::PercentageLength ? 100 : high));
    };
    const QVariant v = f.property(property);
    QVariant kept;
    if (v.userType() == qMetaTypeId<QTextLength>()) {
        kept = QVariant::fromValue(length(v.value<QTextLength>()));
    } else if (v.userType() == QMetaType::QVariantList) {
        QVariantList lengths = v.toList();
        for (QVariant& l : lengths)
            if (l.userType() == qMetaTypeId<QTextLength>())
                l = QVariant::fromValue(length(l.value<QTextLength>()));
        kept = lengths;
    } else if (v.userType() == QMetaType::Int) {
        kept = int(within(v.toInt(), low, high));
    } else {
        kept = within(v.toDouble(), low, high);
    }
    if (kept == v)
        return false;
    f.setProperty(property, kept);
    return true;
}

// Each length of the page within what a page can show (MaxPageLength, MaxLineHeight): a
// margin, an indent or a line's height of many pages makes Qt's layout, which counts in
// fixed point, go on for ever. Changed only where they are over.
bool normaliseLengths(QTextDocument& doc, const TPageDeadline& deadline)
{
    const double levels = std::floor(MaxPageLength / std::max(1.0, doc.indentWidth()));
    QHash<int, std::optional<QTextBlockFormat>> decided;   // by format index
    QSet<QTextList*> lists;
    QTextCursor cursor(&doc);
    int blocks = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (++blocks % 256 == 0 && deadline.Passed())
            return false;
        auto d = decided.find(b.blockFormatIndex());
        if (d == decided.end()) {
            QTextBlockFormat f = b.blockFormat();
            bool changed = false;
            for (const int p : {QTextFormat::BlockTopMargin, QTextFormat::BlockBottomMargin, QTextFormat::BlockLeftMargin,
                                QTextFormat::BlockRightMargin})
                changed |= clampLength(f, p, 0, MaxPageLength);
            changed |= clampLength(f, QTextFormat::TextIndent, -MaxPageLength, MaxPageLength);
            changed |= clampLength(f, QTextFormat::BlockIndent, 0, levels);
            changed |= clampLength(f, QTextFormat::BlockTrailingHorizontalRulerWidth, 0, MaxPageLength);
            if (f.hasProperty(QTextFormat::LineHeightType)) {
                const int type = f.intProperty(QTextFormat::LineHeightType);
                if (type == QTextBlockFormat::ProportionalHeight)
                    changed |= clampLength(f, QTextFormat::LineHeight, 0, MaxLineHeightPercent);
                else if (type != QTextBlockFormat::SingleHeight)
                    changed |= clampLength(f, QTextFormat::LineHeight, 0, MaxLineHeight);
            }
            d = decided.insert(b.blockFormatIndex(), changed ? std::optional(f) : std::nullopt);
        }
        if (*d) {
            cursor.setPosition(b.position());
            cursor.setBlockFormat(**d);
        }
        if (QTextList* list = b.textList(); list && !lists.contains(list)) {
            lists.insert(list);
            QTextListFormat f = list->format();
            if (clampLength(f, QTextFormat::ListIndent, 0, levels))
                list->setFormat(f);
        }
    }
    // Frames: the page's own, tables within and pictures set beside the text.
    std::vector<QTextFrame*> frames{doc.rootFrame()};
    while (!frames.empty()) {
        if (deadline.Passed())
            return false;
        QTextFrame* frame = frames.back();
        frames.pop_back();
        const QList<QTextFrame*> children = frame->childFrames();
        frames.insert(frames.end(), children.cbegin(), children.cend());
        QTextFrameFormat f = frame->frameFormat();
        bool changed = false;
        for (const int p : {QTextFormat::FrameBorder, QTextFormat::FrameMargin, QTextFormat::FramePadding, QTextFormat::FrameTopMargin,
                            QTextFormat::FrameBottomMargin, QTextFormat::FrameLeftMargin, QTextFormat::FrameRightMargin,
                            QTextFormat::FrameWidth, QTextFormat::FrameHeight, QTextFormat::TableCellSpacing,
                            QTextFormat::TableCellPadding, QTextFormat::TableColumnWidthConstraints})
            changed |= clampLength(f, p, 0, MaxPageLength);
        auto* table = qobject_cast<QTextTable*>(frame);
        if (changed && table)
            table->setFormat(f.toTableFormat());
        else if (changed)
            frame->setFrameFormat(f);
        if (!table)
            continue;
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() != r || cell.column() != c)
                    continue;   // a cell spanning rows or columns, once
                QTextCharFormat cf = cell.format();
                bool cellChanged = false;
                for (const int p : {QTextFormat::TableCellTopPadding, QTextFormat::TableCellBottomPadding,
                                    QTextFormat::TableCellLeftPadding, QTextFormat::TableCellRightPadding,
                                    QTextFormat::TableCellTopBorder, QTextFormat::TableCellBottomBorder,
                                    QTextFormat::TableCellLeftBorder, QTextFormat::TableCellRightBorder})
                    cellChanged |= clampLength(cf, p, 0, MaxPageLength);
                if (cellChanged)
                    cell.setFormat(cf);
            }
        }
    }
    return true;
}

// One change of a paragraph's text, at a place in it.
struct TextEdit {
    enum Kind { Break, Drop, Split } kind;
    int at;
    int length = 0;   // of Drop
};

// The changes the paragraph's text needs, in the order of their places.
std::vector<TextEdit> textEdits(const QString& t)
{
    std::vector<TextEdit> edits;
    int run = 0;         // characters since a line could last end
    int marks = 0;       // on the letter last seen
    int paragraph = 0;   // characters since the paragraph began
    const int n = int(t.size());
    for (int i = 0; i < n;) {
        char32_t c = t[i].unicode();
        int w = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(t[i].unicode(), t[i + 1].unicode());
            w = 2;
        }
        const bool mark = extends(c);
        if (mark) {
            if (++marks > MaxPageMarks) {
                if (!edits.empty() && edits.back().kind == TextEdit::Drop && edits.back().at + edits.back().length == i)
                    edits.back().length += w;
                else
                    edits.push_back({TextEdit::Drop, i, w});
                i += w;
                continue;
            }
        } else {
            marks = 0;
            if (run >= MaxPageRun && !breaks(c)) {
                // A paragraph grown long goes on in a new one here, else a line may end here.
                edits.push_back({paragraph >= MaxPageBlock ? TextEdit::Split : TextEdit::Break, i});
                if (edits.back().kind == TextEdit::Split)
                    paragraph = 0;
                run = 0;
            } else if (paragraph >= MaxPageBlock && i > 0 && breaks(t[i - 1].unicode())) {
                edits.push_back({TextEdit::Split, i});
                paragraph = 0;
            }
        }
        run = breaks(c) ? 0 : run + w;
        paragraph += w;
        i += w;
    }
    return edits;
}

// Ends the paragraph at the cursor and goes on in a new one that looks like its continuation:
// no space between them, no indent, not another item of a list.
void splitParagraph(QTextCursor& cursor)
{
    const QTextBlockFormat format = cursor.blockFormat();
    cursor.insertBlock();
    QTextBlockFormat next = format;
    next.setTopMargin(0);
    next.setTextIndent(0);
    cursor.setBlockFormat(next);
    if (QTextList* list = cursor.block().textList())
        list->remove(cursor.block());
    QTextCursor before(cursor.block().previous());
    QTextBlockFormat first = format;
    first.setBottomMargin(0);
    before.setBlockFormat(first);
}

bool normaliseText(QTextDocument& doc, const TPageDeadline& deadline)
{
    QTextCursor cursor(&doc);
    for (QTextBlock b = doc.begin(); b.isValid();) {
        if (deadline.Passed())
            return false;
        const QTextBlock next = b.next();
        const QString text = b.text();
        const std::vector<TextEdit> edits = textEdits(text);
        const int start = b.position();
        // From the end, so that the places before stay where they were.
        for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
            cursor.setPosition(start + e->at);
            switch (e->kind) {
            case TextEdit::Break: cursor.insertText(QString(QChar(BreakHere))); break;
            case TextEdit::Split: splitParagraph(cursor); break;
            case TextEdit::Drop:
                cursor.setPosition(start + e->at + e->length, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                break;
            }
        }
        b = next;
    }
    return true;
}

// The page as Qt is given it: its anchors' names read as titles (TPageMeasure::Anchors) and its
// large tables cut into pieces (TPageMeasure::TableCuts), both at places in the page's order.
QString pageForQt(const QString& page, const TPageMeasure& measure)
{
    QString out;
    out.reserve(page.size() + measure.Anchors.size() + measure.TableCuts.size() * 32);
    qsizetype from = 0;
    auto anchor = measure.Anchors.cbegin();
    auto cut = measure.TableCuts.cbegin();
    while (anchor != measure.Anchors.cend() || cut != measure.TableCuts.cend()) {
        if (cut == measure.TableCuts.cend() || (anchor != measure.Anchors.cend() && anchor->At < cut->At)) {
            out += QStringView(page).mid(from, anchor->At - from);
            out += QLatin1StringView("title");
            from = anchor->At + 4;
            ++anchor;
        } else {
            out += QStringView(page).mid(from, cut->At - from);
            out += QLatin1StringView("</table>");
            out += cut->Table;
            from = cut->At;
            ++cut;
        }
    }
    out += QStringView(page).mid(from);
    return out;
}

// The titles that were anchors' names made their names again: Qt gives an anchor's name to
// its first character only, with the mark of an anchor, which the rest of the anchor's own
// text before any element in it loses (taken here as the rest of the first piece of one
// format). Each such format keeps the name beside as a property Qt tells formats apart by at
// once.
bool titlesAsAnchors(QTextDocument& doc, const QList<TPageMeasure::Anchor>& anchors, const TPageDeadline& deadline)
{
    QSet<QString> names;
    for (const TPageMeasure::Anchor& a : anchors)
        names.insert(a.Name);
    struct Change {
        int from, length;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    int blocks = 0;
    int runEnd = -1;   // where the text of the last anchor met ends
    QString runName;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (++blocks % 256 == 0 && deadline.Passed())
            return false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat f = fragment.charFormat();
            const QString name = f.hasProperty(QTextFormat::TextToolTip) ? f.toolTip() : QString();
            if (name.isEmpty() || !names.contains(name))
                continue;
            f.clearProperty(QTextFormat::TextToolTip);
            const bool first = fragment.position() != runEnd || name != runName;
            runEnd = fragment.position() + fragment.length();
            runName = name;
            if (first) {
                QTextCharFormat named = f;
                named.setAnchor(true);
                named.setAnchorNames({name});
                named.setProperty(QTextFormat::UserProperty, name);
                changes.push_back({fragment.position(), 1, named});
                f.clearProperty(QTextFormat::IsAnchor);
                if (fragment.length() > 1)
                    changes.push_back({fragment.position() + 1, fragment.length() - 1, f});
            } else {
                changes.push_back({fragment.position(), fragment.length(), f});
            }
        }
    }
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (const Change& c : changes) {
        cursor.setPosition(c.from);
        cursor.setPosition(c.from + c.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
    cursor.endEditBlock();
    return true;
}

}

bool NormalisePage(QTextDocument& doc, const TPageDeadline& deadline)
{
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    // One edit: a cursor moved outside one asks the layout for its place on the line.
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    const bool done = normaliseFonts(doc, deadline) && normaliseLengths(doc, deadline) && normaliseText(doc, deadline);
    edit.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    return done;
}

// ---- How high Qt may lay the page out ----

namespace {

// Heights of the parts of a page reckoned high (and low) at any width.
class HeightReckoner {
public:
    HeightReckoner(QTextDocument& doc, const QFont& font) : m_doc(doc), m_font(font)
    {
        // Lengths in pixels are taken at the screen's resolution, as the view's layout takes them.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_scale = std::max<qreal>(1, screen->logicalDotsPerInchY() / 96);
    }

    struct Height {
        qreal high = 0, low = 0;
    };

    // A paragraph: its margins and its lines. Words are kept whole on a line (the view wraps
    // lines at words only, and a run of 256 characters has a place to end a line): each line
    // holds a word at least, a word taken as a run of letters and digits of a script that
    // breaks lines between words only (Latin, Greek, Cyrillic) and any other character but a
    // space on its own; each line ended by a line separator counts too. Where lines may end
    // within words, each character is taken on a line of its own.
    Height Block(const QTextBlock& b)
    {
        if (!b.isVisible())
            return {};
        const QTextBlockFormat f = b.blockFormat();
        const int type = f.intProperty(QTextFormat::LineHeightType);
        const qreal value = f.lineHeight();
        // A line of characters of this font, as the paragraph's line height makes it (a font's
        // line reckoned half as high again as its own, at least a third of that).
        auto line = [&](qreal font, bool high) {
            const qreal own = high ? font : font / 3;
            switch (type) {
            case QTextBlockFormat::ProportionalHeight: return own * value / 100;
            case QTextBlockFormat::FixedHeight: return value * m_scale;
            case QTextBlockFormat::MinimumHeight: return std::max(own, value * m_scale);
            case QTextBlockFormat::LineDistanceHeight: return own + value * m_scale;
            default: return own;
            }
        };
        Height h;
        const qreal empty = Line(b.charFormatIndex(), b.charFormat());
        h.low = line(empty, false);
        // Each word's line, as high as the word and the one after it (Qt's line takes the
        // height of what it looked at next and left for the next line).
        qreal lines = 0;
        qreal previous = -1;   // the word before, none at first
        auto ended = [&](qreal word) {
            if (previous >= 0)
                lines += std::max(previous, word);
            previous = word;
        };
        qreal word = -1;   // the highest line of the word going on, none when none is
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const qreal font = line(Line(fragment.charFormatIndex(), fragment.charFormat()), true);
            h.low = std::min(h.low, line(Line(fragment.charFormatIndex(), fragment.charFormat()), false));
            if (m_anywhere) {
                ended(font);
                lines += (fragment.length() - 1) * font;
                continue;
            }
            for (const QChar c : fragment.text()) {
                switch (kindOf(c)) {
                case Word: word = std::max(word, font); break;
                case Space:
                    if (word >= 0)
                        ended(word);
                    word = -1;
                    break;
                case Alone:
                    if (word >= 0)
                        ended(word);
                    ended(font);
                    word = -1;
                    break;
                }
            }
        }
        if (word >= 0)
            ended(word);
        lines += std::max<qreal>(previous, 0);
        h.high = (f.topMargin() + f.bottomMargin()) * m_scale + (lines > 0 ? lines : line(empty, true));
        return h;
    }

    // A frame: a table row by row, each as its highest cell, or what is in it.
    qreal Frame(QTextFrame* frame)
    {
        const QTextFrameFormat f = frame->frameFormat();
        qreal high = (f.topMargin() + f.bottomMargin() + 2 * (f.border() + f.padding())) * m_scale;
        if (frame->firstPosition() > frame->lastPosition())
            return high + MaxPictureSide * m_scale;   // a picture set aside
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            const QTextTableFormat tf = table->format();
            const qreal between = (tf.cellSpacing() + 2 * tf.border()) * m_scale;
            high += between;
            for (int r = 0; r < table->rows(); ++r) {
                qreal row = 0;
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    if (cell.row() != r || cell.column() != c)
                        continue;
                    const QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    auto padding = [&](int property) {
                        return cf.hasProperty(property) ? cf.doubleProperty(property) : tf.cellPadding();
                    };
                    qreal content = (padding(QTextFormat::TableCellTopPadding) + padding(QTextFormat::TableCellBottomPadding)
                                     + cf.topBorder() + cf.bottomBorder())
                                    * m_scale;
                    for (auto it = cell.begin(); !it.atEnd(); ++it)
                        content += it.currentFrame() ? Frame(it.currentFrame()) : Block(it.currentBlock()).high;
                    row = std::max(row, content);
                }
                high += row + between;
            }
        } else {
            for (auto it = frame->begin(); !it.atEnd(); ++it)
                high += it.currentFrame() ? Frame(it.currentFrame()) : Block(it.currentBlock()).high;
        }
        if (f.height().type() == QTextLength::FixedLength)
            high = std::max(high, f.height().rawValue() * m_scale);
        return high;
    }

private:
    enum Kind { Word, Space, Alone };
    static Kind kindOf(QChar c)
    {
        const char16_t u = c.unicode();
        if (u < 0x80)
            return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ? Word
                   : u == u' ' || u == u'\t'                                                         ? Space
                                                                                                     : Alone;
        if (u == QChar::LineSeparator)
            return Alone;
        if (c.isSpace())
            return Space;
        if (c.isMark())
            return Word;
        if (c.isLetterOrNumber()) {
            const QChar::Script script = c.script();
            if (script == QChar::Script_Latin || script == QChar::Script_Greek || script == QChar::Script_Cyrillic
                || (script == QChar::Script_Common && c.category() == QChar::Number_DecimalDigit))
                return Word;
        }
        return Alone;
    }

    // The height of a line of the format's font, reckoned high; a picture's with it.
    qreal Line(int index, const QTextCharFormat& format)
    {
        if (const auto it = m_lines.constFind(index); it != m_lines.cend())
            return *it;
        const QFont font = format.font().resolve(m_font);
        auto metric = m_fonts.find(font);
        if (metric == m_fonts.end())
            metric = m_fonts.insert(font, QFontMetricsF(font).lineSpacing() * 1.5 + 2);
        qreal line = *metric;
        if (format.isImageFormat())
            line += shownSize(format, pictureOf(m_doc, format.toImageFormat().name())).height() * m_scale;
        m_lines.insert(index, line);
        return line;
    }

    QTextDocument& m_doc;
    const QFont m_font;   // the page's own
    qreal m_scale = 1;
    // Lines may end within words.
    bool m_anywhere = m_doc.defaultTextOption().wrapMode() == QTextOption::WrapAnywhere
                      || m_doc.defaultTextOption().wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    QHash<int, qreal> m_lines;   // by format index
    QHash<QFont, qreal> m_fonts;
};

// The first paragraph of the page's own flow at or after the position (after the outermost
// table or frame that holds it).
QTextBlock flowBlockFrom(QTextDocument& doc, int position)
{
    QTextFrame* root = doc.rootFrame();
    QTextBlock b = doc.findBlock(position);
    for (QTextFrame* f = doc.frameAt(b.position()); b.isValid() && f && f != root; f = doc.frameAt(b.position())) {
        while (f->parentFrame() && f->parentFrame() != root)
            f = f->parentFrame();
        b = doc.findBlock(f->lastPosition() + 1);
    }
    return b;
}

}

bool TPageHeights::Reckon(QTextDocument& doc, const TPageDeadline& deadline)
{
    return Reckon(doc, doc.defaultFont(), deadline);
}

bool TPageHeights::Reckon(QTextDocument& doc, const QFont& font, const TPageDeadline& deadline)
{
    m_positions.clear();
    m_high.assign(1, 0);
    m_low.assign(1, 0);
    m_aside = 0;
    HeightReckoner reckoner(doc, font);
    int parts = 0;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (++parts % 256 == 0 && deadline.Passed())
            return false;
        HeightReckoner::Height h;
        int position;
        if (QTextFrame* frame = it.currentFrame()) {
            position = frame->firstPosition() - 1;
            h.high = reckoner.Frame(frame);
            if (frame->frameFormat().position() != QTextFrameFormat::InFlow)
                m_aside = std::max(m_aside, h.high);
        } else {
            position = it.currentBlock().position();
            h = reckoner.Block(it.currentBlock());
        }
        m_positions.push_back(position);
        m_high.push_back(m_high.back() + h.high);
        m_low.push_back(m_low.back() + h.low);
    }
    // The page's own margins.
    const QTextFrameFormat page = doc.rootFrame()->frameFormat();
    m_high.back() += page.topMargin() + page.bottomMargin() + 2 * (page.border() + page.padding());
    m_highestFrom.assign(m_positions.size() + 1, 0);
    for (size_t i = m_positions.size(); i-- > 0;)
        m_highestFrom[i] = std::max(m_highestFrom[i + 1], m_high[i + 1] - m_high[i]);
    return true;
}

qreal TPageHeights::Below(int done, int to) const
{
    // The parts after done, up to the last that begins within a step of Qt's past to; then
    // those Qt may go on with to a place where it stops: past 2000 pixels below where it last
    // could, and past what is set aside. Of those, what ends 2000 pixels below and what is set
    // aside, and one part of any height (the one over it).
    const qsizetype parts = qsizetype(m_positions.size());
    const qsizetype begin = std::upper_bound(m_positions.cbegin(), m_positions.cend(), done) - m_positions.cbegin();
    const qint64 last = std::min<qint64>(qint64(to) + QtLayoutStep, INT_MAX);
    const qsizetype end =
        std::max<qsizetype>(begin, std::upper_bound(m_positions.cbegin(), m_positions.cend(), int(last)) - m_positions.cbegin());
    const qreal stop = 2000 + m_aside;
    const qsizetype further =
        std::min(parts, qsizetype(std::upper_bound(m_low.cbegin() + end, m_low.cend(), m_low[size_t(end)] + stop) - m_low.cbegin()));
    qreal highest = 0;
    if (further - end <= 1024) {
        for (qsizetype i = end; i < further; ++i)
            highest = std::max(highest, m_high[size_t(i + 1)] - m_high[size_t(i)]);
    } else {
        highest = m_highestFrom[size_t(end)];
    }
    const qreal on = std::min(m_high[size_t(further)] - m_high[size_t(end)], stop + highest);
    return m_high[size_t(end)] - m_high[size_t(begin)] + on + m_aside;
}

bool FirstLayoutFits(const TPageDocument& doc)
{
    return doc.Heights().Below(-1, 0) <= MaxPageHeight;
}

// ---- The page ----

PageRefusal MakePage(TPageDocument& doc, const QByteArray& bytes, const QString& fileName, const QUrl& url,
                     const TPageDeadline& deadline)
{
    TPageMeasure measure;
    const QString shown = LocalPageForView(bytes, fileName, &measure);
    PageRefusal refusal = RefusalOf(bytes.size(), measure);
    doc.setUndoRedoEnabled(false);
    if (url.isValid()) {
        const QUrl folder = url.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (!folder.path().isEmpty())
            doc.setBaseUrl(folder);
        doc.setMetaInformation(QTextDocument::DocumentUrl, url.toString());
    }
    doc.Resources().Begin(url, measure);
    if (refusal != PageRefusal::None) {
        doc.setHtml(shown);
    } else {
        doc.setHtml(pageForQt(shown, measure));
        if (!measure.Anchors.isEmpty() && !titlesAsAnchors(doc, measure.Anchors, deadline))
            refusal = PageRefusal::TooSlow;
    }
    if (refusal == PageRefusal::None && (deadline.Passed() || !NormalisePage(doc, deadline)))
        refusal = PageRefusal::TooSlow;
    if (refusal == PageRefusal::TooSlow)
        ShowRefusal(doc, refusal, fileName);
    if (!doc.Heights().Reckon(doc, deadline)) {
        refusal = PageRefusal::TooSlow;
        ShowRefusal(doc, refusal, fileName);
        doc.Heights().Reckon(doc, TPageDeadline());
    }
    return refusal;
}

PageRefusal LayOutPage(TPageDocument& doc, const TPageDeadline& deadline, const std::function<bool()>& between)
{
    // Qt lays out a paragraph, or a table with all in it, at once, and otherwise in steps of
    // its own from where it stopped, each time it is asked for a place further down. It is asked
    // for the paragraph of the page's own flow a few thousand characters further each time, and
    // only while what it may lay out stays within MaxPageHeight: below what is laid out, as
    // high as TPageHeights reckons it. Its layout is made once asked for: the first step of it.
    constexpr int Step = 4096;
    if (!FirstLayoutFits(doc))
        return PageRefusal::TooLong;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const int end = std::max(0, doc.characterCount() - 1);
    qreal top = 0;    // where what is laid out ends
    int done = -1;    // the position that ends it
    for (int at = 0;;) {
        if (deadline.Passed())
            return PageRefusal::TooSlow;
        const QTextBlock block = flowBlockFrom(doc, std::min(at + Step, end));
        if (!block.isValid())
            break;
        const int next = block.position() + block.length() - 1;
        if (top + doc.Heights().Below(done, next) > MaxPageHeight)
            return PageRefusal::TooLong;
        top = std::max(top, layout->blockBoundingRect(block).bottom());
        done = at = next;
        if (at >= end)
            break;
        if (between && !between())
            return PageRefusal::TooSlow;
    }
    (void)layout->documentSize();
    return deadline.Passed() ? PageRefusal::TooSlow : PageRefusal::None;
}

void ShowRefusal(QTextDocument& doc, PageRefusal refusal, const QString& fileName)
{
    doc.setHtml(RefusalLine(refusal, fileName));
}
