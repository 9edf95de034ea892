#include "OxPageDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextList>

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

// The fonts of a page: each format taken into a few sizes and weights, and the first
// MaxPageFonts fonts kept.
class FontTable {
public:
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
            clampReal(f, QTextFormat::ImageWidth, 0, 8192);
            clampReal(f, QTextFormat::ImageHeight, 0, 8192);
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
    QSet<QString> m_fonts;
};

bool normaliseFonts(QTextDocument& doc, const TPageDeadline& deadline)
{
    FontTable fonts;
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

// The page with its anchors' names read as titles (TPageMeasure::Anchors).
QString anchorsAsTitles(const QString& page, const QList<TPageMeasure::Anchor>& anchors)
{
    QString out;
    out.reserve(page.size() + anchors.size());
    qsizetype from = 0;
    for (const TPageMeasure::Anchor& a : anchors) {
        out += QStringView(page).mid(from, a.At - from);
        out += QLatin1StringView("title");
        from = a.At + 4;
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
    const bool done = normaliseFonts(doc, deadline) && normaliseText(doc, deadline);
    edit.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    return done;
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
    if (refusal != PageRefusal::None || measure.Anchors.isEmpty()) {
        doc.setHtml(shown);
    } else {
        doc.setHtml(anchorsAsTitles(shown, measure.Anchors));
        if (!titlesAsAnchors(doc, measure.Anchors, deadline))
            refusal = PageRefusal::TooSlow;
    }
    if (refusal == PageRefusal::None && (deadline.Passed() || !NormalisePage(doc, deadline)))
        refusal = PageRefusal::TooSlow;
    if (refusal == PageRefusal::TooSlow)
        ShowRefusal(doc, refusal, fileName);
    return refusal;
}

bool LayOutPage(QTextDocument& doc, const TPageDeadline& deadline, const std::function<bool()>& between)
{
    // Qt lays out a paragraph, or a table with all in it, at once, and otherwise in steps it
    // doubles, up to 200 000 characters, each time it is asked for a place further down the
    // page. So it is asked for places a few screens apart first, and then for paragraphs
    // further on, till the page's end.
    constexpr qreal Screens = 4000;
    constexpr int Doublings = 8;
    constexpr int Step = 65536;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const int end = std::max(0, doc.characterCount() - 1);
    for (int asked = 0, at = 0;;) {
        if (deadline.Passed())
            return false;
        if (asked < Doublings) {
            (void)layout->hitTest(QPointF(0, ++asked * Screens), Qt::FuzzyHit);
        } else {
            at = std::min(at + Step, end);
            (void)layout->blockBoundingRect(doc.findBlock(at));
            if (at >= end)
                break;
        }
        if (between && !between())
            return false;
    }
    (void)layout->documentSize();
    return !deadline.Passed();
}

void ShowRefusal(QTextDocument& doc, PageRefusal refusal, const QString& fileName)
{
    doc.setHtml(RefusalLine(refusal, fileName));
}
