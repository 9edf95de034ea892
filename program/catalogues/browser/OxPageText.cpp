#include "OxPageText.h"

#include <q7/codec.h>

#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

QString LocalPageText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = q7::fromCp1250(bytes);
    return text;
}

namespace {

// The elements Qt's reader tells apart; the rest it knows only by how they are shown.
enum class Kind : uint8_t {
    Unknown, Other, P, Li, Td, Th, Tr, Table, Thead, Tbody, Tfoot, Caption, Dd, Dt, Dl, Body, Head,
    Img, Hr, Br, Meta, Style, Ul, Ol, Pre, Div, Heading
};
enum class Display : uint8_t { Block, Inline, Table, None };

struct Known {
    const char* name;
    Kind kind;
    Display display;
};

// Every element Qt's reader knows, by name (in this order), and how it shows it.
const Known knownElements[] = {
    {"a", Kind::Other, Display::Inline},          {"address", Kind::Other, Display::Inline},
    {"b", Kind::Other, Display::Inline},          {"big", Kind::Other, Display::Inline},
    {"blockquote", Kind::Other, Display::Block},  {"body", Kind::Body, Display::Block},
    {"br", Kind::Br, Display::Inline},            {"caption", Kind::Caption, Display::Block},
    {"center", Kind::Other, Display::Block},      {"cite", Kind::Other, Display::Inline},
    {"code", Kind::Other, Display::Inline},       {"dd", Kind::Dd, Display::Block},
    {"dfn", Kind::Other, Display::Inline},        {"div", Kind::Div, Display::Block},
    {"dl", Kind::Dl, Display::Block},             {"dt", Kind::Dt, Display::Block},
    {"em", Kind::Other, Display::Inline},         {"font", Kind::Other, Display::Inline},
    {"h1", Kind::Heading, Display::Block},          {"h2", Kind::Heading, Display::Block},
    {"h3", Kind::Heading, Display::Block},          {"h4", Kind::Heading, Display::Block},
    {"h5", Kind::Heading, Display::Block},          {"h6", Kind::Heading, Display::Block},
    {"head", Kind::Head, Display::None},          {"hr", Kind::Hr, Display::Block},
    {"html", Kind::Other, Display::Inline},       {"i", Kind::Other, Display::Inline},
    {"img", Kind::Img, Display::Inline},          {"kbd", Kind::Other, Display::Inline},
    {"li", Kind::Li, Display::Block},             {"link", Kind::Other, Display::None},
    {"meta", Kind::Meta, Display::None},          {"nobr", Kind::Other, Display::Inline},
    {"ol", Kind::Ol, Display::Block},             {"p", Kind::P, Display::Block},
    {"pre", Kind::Pre, Display::Block},         {"qt", Kind::Body, Display::Block},
    {"s", Kind::Other, Display::Inline},          {"samp", Kind::Other, Display::Inline},
    {"script", Kind::Other, Display::None},       {"small", Kind::Other, Display::Inline},
    {"span", Kind::Other, Display::Inline},       {"strong", Kind::Other, Display::Inline},
    {"style", Kind::Style, Display::None},        {"sub", Kind::Other, Display::Inline},
    {"sup", Kind::Other, Display::Inline},        {"table", Kind::Table, Display::Table},
    {"tbody", Kind::Tbody, Display::Table},       {"td", Kind::Td, Display::Block},
    {"tfoot", Kind::Tfoot, Display::Table},       {"th", Kind::Th, Display::Block},
    {"thead", Kind::Thead, Display::Table},       {"title", Kind::Other, Display::None},
    {"tr", Kind::Tr, Display::Table},             {"tt", Kind::Other, Display::Inline},
    {"u", Kind::Other, Display::Inline},          {"ul", Kind::Ul, Display::Block},
    {"var", Kind::Other, Display::Inline},
};

const Known* knownElement(const QString& name)
{
    const auto it = std::lower_bound(std::begin(knownElements), std::end(knownElements), name,
                                     [](const Known& k, const QString& n) { return n.compare(QLatin1StringView(k.name)) > 0; });
    return it != std::end(knownElements) && name == QLatin1StringView(it->name) ? it : nullptr;
}

// Characters 0x80 to 0x9F given by number are taken as Windows-1252.
const char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The characters of a word, with what a named character stands for unknown here: Escape
// followed by Named, the name and Escape, End; an Escape of the word itself is written twice.
// Two words are equal here only when the reader makes them equal.
constexpr char16_t Escape = 0xD800;
constexpr char16_t Named = u'N';
constexpr char16_t End = u'E';

struct Node {
    int parent = 0;
    Kind kind = Kind::Unknown;
    Display display = Display::Inline;
    QString tag;
    int depth = 0;
    int tables = 0;          // tables around it
    int topTable = 0;        // the outermost of them (its node), when there are any
    int topRow = -1;         // the row of the outermost table it is in (its node), when it is in one
    qsizetype at = -1;       // where its tag begins in the page, when it has one
    qsizetype tagEnd = -1;   // and ends
    bool keepsSpace = false; // its white space may be kept as written (pre, or a style that may say so)
    bool keepsLines = false; // so, where a style sheet read says so
    bool saysSpace = false;  // a style sheet's text that may keep white space as written
    bool ownStyle = false;   // a style attribute of its own that may say so
    bool titled = false;     // a title of its own
    qint64 textLength = 0;
    char16_t firstChar = 0;
    bool shows = false;      // its text holds a character other than white space, or a line separator
    bool spaceOnly = true;   // its text holds white space only (line separators too)
    qint64 lineBreaks = 0;   // "\n" in its text
    qint64 paragraphs = 0;   // paragraph separators in its text
    qint64 styleRules = 0;   // of its text, read as a style sheet
    qint64 fontMentions = 0;         // of its text, read as a style sheet: each may name a font's family
    qint64 fontMentionsCounted = 0;  // of them, those counted
    int colSpan = 1;
    int rowSpan = 1;
    std::vector<int> children;   // kept for the parts of a table only
};

bool isTablePart(Kind k)
{
    return k == Kind::Table || k == Kind::Thead || k == Kind::Tbody || k == Kind::Tfoot || k == Kind::Tr;
}

bool holdsNothing(const Node& n)
{
    return n.kind == Kind::Img || n.kind == Kind::Hr || n.kind == Kind::Br || n.kind == Kind::Meta;
}

bool allowedIn(Kind k, Kind parent)
{
    switch (k) {
    case Kind::Dd:
    case Kind::Dt: return parent == Kind::Dl;
    case Kind::Tr: return parent == Kind::Table || parent == Kind::Thead || parent == Kind::Tbody || parent == Kind::Tfoot;
    case Kind::Th:
    case Kind::Td: return parent == Kind::Tr;
    case Kind::Thead:
    case Kind::Tbody:
    case Kind::Tfoot:
    case Kind::Caption: return parent == Kind::Table;
    case Kind::Body: return parent != Kind::Head;
    default: return true;
    }
}

// The reader's walk over a page, node by node as Qt's makes them, with the work counted.
class PageReader {
public:
    explicit PageReader(QStringView html) : m_t(html), m_len(html.size())
    {
        m_nodes.emplace_back();   // the document
        m_m.Work = m_len;
    }

    TPageMeasure run()
    {
        while (m_pos < m_len && !over()) {
            qsizetype next = m_pos;
            while (next < m_len && m_t[next] != u'<' && m_t[next] != u'&')
                ++next;
            if (next > m_pos) {
                appendText(m_t.mid(m_pos, next - m_pos));
                m_pos = next;
                continue;
            }
            if (m_t[m_pos++] == u'<')
                parseTag();
            else
                appendText(parseEntity());
        }
        if (!over())
            countGrids();
        if (!over()) {
            // The items of lists as they may be: the white space kept as the page's elements and
            // style say, and kept everywhere should a style sheet the page links say so.
            m_m.ListItems = countListItems(false);
            m_m.Work += listWork(m_m.ListItems);
            m_m.WhiteSpaceWork = listWork(countListItems(true)) - listWork(m_m.ListItems) + m_looseLines * ElementWork;
        }
        // A style sheet may pick anchors by their names, an anchor with no text names the text
        // after it, a title around or in it would take its place, a title like a name would be
        // taken for it, and the text of two anchors of one name side by side would be taken for
        // one's: they are then read as they are.
        QList<TPageMeasure::Anchor> anchors;
        QSet<QString> names;
        for (TPageMeasure::Anchor& a : m_m.Anchors) {
            if (!m_sheets && !m_linksSheet && holdsText(a.Node) && !titledAt(a.Node) && !m_titles.contains(a.Name)
                && !names.contains(a.Name)) {
                names.insert(a.Name);
                anchors.push_back(std::move(a));
            } else {
                addList(m_anchors, m_m.AnchorNames, a.Name);
            }
        }
        m_m.Anchors = std::move(anchors);
        m_m.Stopped = over();
        return m_m;
    }

private:
    bool over() const
    {
        return m_m.Depth > MaxPageDepth || m_m.Work > MaxPageWork || m_m.Images > MaxPageImages
               || m_m.TableWork > MaxTableWork;
    }
    // An element's work: read once, and laid out as its tables lay it out.
    void addWork(qint64 units, const Node& n)
    {
        m_m.Work += units;
        addLayoutWork(units, n.tables, n.topRow, n.topTable);
    }
    // Work inside tables, times 2 to the power of the tables around it (past the bound once it
    // is so large), counts to the row of the outermost table it is in (when in none, to the
    // table's own): a table is laid out with all in it at once, or in pieces of rows.
    void addLayoutWork(qint64 units, int tables, int topRow, int topTable)
    {
        if (tables == 0)
            return;
        qint64& work = topRow >= 0 ? m_rowWork[topRow] : m_tableWork[topTable];
        if (tables > 40 || units > (MaxTableWork >> std::min(tables, 40)))
            work = MaxTableWork + 1;
        else
            work += units << tables;
        // A row (with all in it) is laid out at once, as is what is in a table outside rows.
        if (work > MaxTableWork)
            m_m.TableWork = std::max(m_m.TableWork, work);
    }
    bool hasPrefix(char16_t c, qsizetype ahead = 0) const { return m_pos + ahead < m_len && m_t[m_pos + ahead] == c; }
    void eatSpace()
    {
        while (m_pos < m_len && m_t[m_pos].isSpace() && m_t[m_pos] != QChar::ParagraphSeparator)
            ++m_pos;
    }
    int last() const { return int(m_nodes.size()) - 1; }

    void appendText(QStringView text)
    {
        Node& n = m_nodes.back();
        if (n.textLength == 0 && !text.isEmpty())
            n.firstChar = text[0].unicode();
        n.textLength += text.size();
        if (n.kind == Kind::Style) {
            n.styleRules += StyleRulesOf(text);
            n.fontMentions += FontMentionsOf(text);
            n.saysSpace = n.saysSpace || text.contains(QLatin1StringView("space"), Qt::CaseInsensitive) || text.contains(u'\\')
                          || text.contains(u'&');
        }
        // Text inside tables is laid out again for each table: twice over per table.
        addLayoutWork(text.size() * 2, n.tables, n.topRow, n.topTable);
        const qint64 lineBreaks = text.count(u'\n'), paragraphs = text.count(QChar::ParagraphSeparator);
        n.lineBreaks += lineBreaks;
        n.paragraphs += paragraphs;
        // Each line break kept as written begins a paragraph, which costs Qt's reader as much
        // as an element; should a style sheet the page links keep white space so, all would.
        m_m.Work += (paragraphs + (n.keepsLines ? lineBreaks : 0)) * ElementWork;
        if (!n.keepsLines)
            m_looseLines += lineBreaks;
        for (qsizetype i = 0; i < text.size() && n.spaceOnly; ++i) {
            const QChar c = text[i];
            if (!c.isSpace() || c == QChar::LineSeparator)
                n.shows = true;
            if (!c.isSpace())
                n.spaceOnly = false;
        }
    }

    // Whether the element or one around it or in it has a title.
    bool titledAt(int index) const
    {
        for (int p = index; p; p = m_nodes[size_t(p)].parent)
            if (m_nodes[size_t(p)].titled)
                return true;
        const int depth = m_nodes[size_t(index)].depth;
        for (size_t j = size_t(index) + 1; j < m_nodes.size() && m_nodes[j].depth > depth; ++j)
            if (m_nodes[j].titled)
                return true;
        return false;
    }

    // Whether text other than white space is in the element: its own, or of the nodes in it
    // (which follow it).
    bool holdsText(int index) const
    {
        const int depth = m_nodes[size_t(index)].depth;
        for (size_t j = size_t(index); j < m_nodes.size() && (j == size_t(index) || m_nodes[j].depth > depth); ++j)
            if (m_nodes[j].textLength > 0 && !m_nodes[j].spaceOnly)
                return true;
        return false;
    }

    // Each item as many halves as items came before it.
    static qint64 listWork(qint64 items) { return items * (items - 1) / 2 / 2; }

    // A list of names no other list had: anchor names and font families.
    void addList(QSet<QString>& seen, qint64& lists, const QString& value)
    {
        if (seen.contains(value))
            return;
        seen.insert(value);
        m_m.Work += ListCollisionWork(lists, 1);
        ++lists;
    }

    // The node the next text or element goes into: a new one under parent, or the last one
    // again when it holds no element and no text that shows.
    int newNode(int parent, bool forText = true)
    {
        const Node& lastNode = m_nodes.back();
        bool reuse = true;
        if (m_nodes.size() == 1) {
            reuse = false;
        } else if (lastNode.tag.isEmpty()) {
            if (lastNode.textLength == 0) {
                reuse = true;
            } else if (lastNode.textLength == 1 && QChar(lastNode.firstChar).isSpace()) {
                int sibling = last() - 1;
                while (sibling && m_nodes[size_t(sibling)].parent != lastNode.parent
                       && m_nodes[size_t(sibling)].display == Display::Inline)
                    sibling = m_nodes[size_t(sibling)].parent;
                reuse = m_nodes[size_t(sibling)].display != Display::Inline;
            } else {
                reuse = false;
            }
        } else {
            reuse = false;
        }
        if (reuse) {
            Node& n = m_nodes.back();
            n.tag.clear();
            n.textLength = 0;
            n.firstChar = 0;
            n.styleRules = 0;
            n.fontMentions = n.fontMentionsCounted = 0;
            n.kind = Kind::Unknown;
            n.colSpan = n.rowSpan = 1;
            n.children.clear();
            n.ownStyle = false;
            n.saysSpace = false;
            n.titled = false;
            n.shows = false;
            n.spaceOnly = true;
            n.lineBreaks = n.paragraphs = 0;
            n.topRow = -1;
            n.at = n.tagEnd = -1;
        } else {
            m_nodes.emplace_back();
        }
        m_nodes.back().parent = parent;
        // An element's place is settled once its tag is read (resolveParent).
        if (forText) {
            placeUnder(last(), parent, true);
            addWork(ElementWork, m_nodes.back());
        }
        return last();
    }

    // inherit: a node under one that is not shown is not shown either (not so for the table
    // and row put before a cell).
    void placeUnder(int index, int parent, bool inherit)
    {
        Node& n = m_nodes[size_t(index)];
        const Node& p = m_nodes[size_t(parent)];
        n.parent = parent;
        n.depth = p.depth + 1;
        n.tables = p.tables + (p.kind == Kind::Table ? 1 : 0);
        n.topTable = p.kind == Kind::Table && p.tables == 0 ? parent : p.topTable;
        // A row of the outermost table, or what is in one; what is in that table outside rows
        // goes with the row before it.
        const bool inTop = (p.kind == Kind::Table && p.tables == 0)
                           || ((p.kind == Kind::Thead || p.kind == Kind::Tbody || p.kind == Kind::Tfoot) && p.tables == 1);
        if (n.kind == Kind::Tr && inTop) {
            n.topRow = index;
            m_lastRow[n.topTable] = index;
        } else if (inTop) {
            const auto row = m_lastRow.find(n.topTable);
            n.topRow = row != m_lastRow.end() ? row->second : -1;
        } else {
            n.topRow = p.topRow;
        }
        n.keepsSpace = p.keepsSpace || n.kind == Kind::Pre || n.ownStyle || m_sheets;
        n.keepsLines = p.keepsLines || n.kind == Kind::Pre || n.ownStyle || m_sheetsKeepLines;
        if (inherit && p.display == Display::None)
            n.display = Display::None;
    }

    // After "&": the character named, or "&" alone with the name read again as text.
    QString parseEntity()
    {
        const qsizetype recover = m_pos;
        qsizetype length = 0;
        bool error = false;
        while (m_pos < m_len) {
            const QChar c = m_t[m_pos++];
            if (c.isSpace() || m_pos - recover > 9) {
                error = true;
                break;
            }
            if (c == u';')
                break;
            ++length;
        }
        if (!error && length) {
            const QStringView entity = m_t.mid(recover, length);
            QString resolved = resolveEntity(entity);
            if (!resolved.isNull())
                return resolved;
        }
        m_pos = recover;
        return QStringLiteral("&");
    }

    static QString resolveEntity(QStringView entity)
    {
        static const struct {
            const char* name;
            char16_t c;
        } plain[] = {{"AMP", u'&'}, {"GT", u'>'}, {"LT", u'<'}, {"QUOT", u'"'}, {"amp", u'&'},
                     {"apos", u'\''}, {"gt", u'>'}, {"lt", u'<'}, {"percnt", u'%'}, {"quot", u'"'}};
        for (const auto& p : plain)
            if (entity == QLatin1StringView(p.name))
                return QString(QChar(p.c));
        if (entity[0] == u'#') {
            if (entity.size() < 2)
                return {};
            QStringView number = entity.mid(1);
            int base = 10;
            if (number[0].toLower() == u'x') {
                number = number.mid(1);
                base = 16;
            }
            bool ok = false;
            uint uc = number.toUInt(&ok, base);
            if (ok) {
                if (uc >= 0x80 && uc < 0xA0)
                    uc = windows1252High[uc - 0x80];
                return escaped(QStringView{QChar::fromUcs4(char32_t(uc))});
            }
            return {};
        }
        // A name of letters and digits may name a character (none of them a letter or a
        // digit) or nothing, when "&" stays with the name as text: either way nothing that
        // ends a word. Any other name names nothing.
        for (const QChar c : entity)
            if (c.unicode() > 0x7F || !c.isLetterOrNumber())
                return {};
        return QString(QChar(Escape)) + QChar(Named) + entity.toString() + QChar(Escape) + QChar(End);
    }

    static QString escaped(QStringView text)
    {
        QString out = text.toString();
        out.replace(QChar(Escape), QString(2, QChar(Escape)));
        return out;
    }

    // A word of a tag, quoted only where it begins with its quote.
    QString parseWord()
    {
        QString word;
        if (hasPrefix(u'"')) {
            ++m_pos;
            while (m_pos < m_len) {
                const QChar c = m_t[m_pos++];
                if (c == u'"')
                    break;
                if (c == u'&')
                    word += parseEntity();
                else
                    addChar(word, c);
            }
        } else if (hasPrefix(u'\'')) {
            ++m_pos;
            while (m_pos < m_len) {
                const QChar c = m_t[m_pos++];
                if (c == u'\'' && m_t[m_pos - 2] != u'\\')
                    break;
                addChar(word, c);
            }
        } else {
            while (m_pos < m_len) {
                const QChar c = m_t[m_pos++];
                if (c == u'>' || (c == u'/' && hasPrefix(u'>')) || c == u'<' || c == u'=' || c.isSpace()) {
                    --m_pos;
                    break;
                }
                if (c == u'&')
                    word += parseEntity();
                else
                    addChar(word, c);
            }
        }
        return word;
    }

    static void addChar(QString& word, QChar c)
    {
        word += c;
        if (c.unicode() == Escape)
            word += c;
    }

    // In small letters, the names of named characters as they are.
    static QString lower(const QString& word)
    {
        if (!word.contains(QChar(Escape)))
            return word.toLower();
        QString out;
        qsizetype i = 0;
        while (i < word.size()) {
            const qsizetype mark = word.indexOf(QChar(Escape), i);
            if (mark < 0) {
                out += word.mid(i).toLower();
                break;
            }
            out += word.mid(i, mark - i).toLower();
            qsizetype end = mark + 2;
            if (word[mark + 1] == Named) {
                static const char16_t endMark[] = {Escape, End};
                end = word.indexOf(QStringView(endMark, 2), mark) + 2;
            }
            out += word.mid(mark, end - mark);
            i = end;
        }
        return out;
    }

    void parseTag()
    {
        const qsizetype at = m_pos - 1;
        eatSpace();
        if (hasPrefix(u'!')) {
            parseDeclaration();
            return;
        }
        if (hasPrefix(u'/')) {
            Node& n = m_nodes.back();
            if (n.kind == Kind::Style) {
                // The style element's text so far is read as a sheet, at every end tag; what
                // follows may keep its white space as written. Each mention of a font in it may
                // give a family of its own.
                m_m.Work += n.textLength;
                m_m.Work += ListCollisionWork(m_m.FontFamilies, n.fontMentions - n.fontMentionsCounted);
                m_m.FontFamilies += n.fontMentions - n.fontMentionsCounted;
                n.fontMentionsCounted = n.fontMentions;
                m_styleRules += n.styleRules;
                m_sheets = m_sheets || n.textLength > 0;
                m_sheetsKeepLines = m_sheetsKeepLines || n.saysSpace;
                m_emptyParagraphs = m_emptyParagraphs || m_sheets;
            }
            parseEndTag();
            return;
        }
        int p = last();
        while (p && m_nodes[size_t(p)].tag.isEmpty())
            p = m_nodes[size_t(p)].parent;
        int index = newNode(p, false);
        Node* node = &m_nodes[size_t(index)];
        node->at = at;
        node->tag = lower(parseWord());
        m_linksSheet = m_linksSheet || node->tag == QLatin1StringView("link");
        if (const Known* k = knownElement(node->tag)) {
            node->kind = k->kind;
            node->display = k->display;
        } else {
            node->kind = Kind::Unknown;
        }
        if (m_pos < m_len && m_t[m_pos].isSpace())
            parseAttributes();
        index = resolveParent();
        node = &m_nodes[size_t(index)];
        m_m.ElementLevels += node->depth + 1;
        m_m.Depth = std::max(m_m.Depth, node->depth);
        addWork(ElementWork, *node);
        // Every rule is matched against the element and each element around it.
        m_m.Work += m_styleRules * (node->depth + 1) / 2 * StyleRuleWork;
        if (node->kind == Kind::Img)
            ++m_m.Images;
        bool closed = false;
        while (m_pos < m_len && m_t[m_pos] != u'>') {
            if (m_t[m_pos] == u'/')
                closed = true;
            ++m_pos;
        }
        ++m_pos;
        node->tagEnd = std::min(m_pos, m_len);
        if (holdsNothing(*node) || closed)
            newNode(node->parent);
    }

    void parseAttributes()
    {
        std::vector<TPageMeasure::Anchor> named;
        bool titled = false;
        while (m_pos < m_len) {
            eatSpace();
            if (hasPrefix(u'>') || hasPrefix(u'/'))
                break;
            const qsizetype keyAt = m_pos;
            const QString key = lower(parseWord());
            QString value = QStringLiteral("1");
            if (key.isEmpty())
                break;
            eatSpace();
            if (hasPrefix(u'=')) {
                ++m_pos;
                eatSpace();
                value = parseWord();
            }
            if (value.isEmpty())
                continue;
            // A style that may keep white space as written, or make an empty paragraph, or name a
            // font's family (said or escaped in any way).
            if (key == QLatin1StringView("style")) {
                const bool escaped = value.contains(u'\\') || value.contains(QChar(Escape));
                if (escaped || value.contains(QLatin1StringView("space"), Qt::CaseInsensitive))
                    m_nodes.back().ownStyle = true;
                if (escaped || value.contains(QLatin1StringView("paragraph"), Qt::CaseInsensitive))
                    m_emptyParagraphs = true;
                if (escaped || FontMentionsOf(value) > 0)
                    addList(m_families, m_m.FontFamilies, value);
            }
            // Names of anchors and families of fonts: each list of them Qt keeps beside the same
            // format with another list costs it a look at every one before (an anchor's plain
            // name with no title beside it is read as a title instead, see Anchors).
            const bool anchor = m_nodes.back().tag == QLatin1StringView("a");
            if (key == QLatin1StringView("name") && anchor && m_t.mid(keyAt, m_len).startsWith(QLatin1StringView("name"), Qt::CaseInsensitive)
                && !value.contains(QChar(Escape)))
                named.push_back({keyAt, value, last()});
            else if (key == QLatin1StringView("id") || (key == QLatin1StringView("name") && anchor))
                addList(m_anchors, m_m.AnchorNames, value);
            else if (key == QLatin1StringView("face") && m_nodes.back().tag == QLatin1StringView("font"))
                addList(m_families, m_m.FontFamilies, value);
            if (key == QLatin1StringView("title")) {
                titled = true;
                m_titles.insert(value);
            }
            m_attributes.push_back({key, value});
        }
        m_nodes.back().titled = titled;
        for (TPageMeasure::Anchor& a : named) {
            if (titled)
                addList(m_anchors, m_m.AnchorNames, a.Name);
            else
                m_m.Anchors.push_back(std::move(a));
        }
    }

    // Gives the new node (the last) its place; the node's index then (a table and a row put
    // before a cell outside any move it).
    int resolveParent()
    {
        int p = m_nodes.back().parent;
        const Kind kind = m_nodes.back().kind;
        auto insertBeforeLast = [&](Kind k, const char* tag, int parent) {
            Node n;
            n.kind = k;
            n.tag = QLatin1StringView(tag);
            m_nodes.insert(m_nodes.end() - 1, std::move(n));
            placeUnder(last() - 1, parent, false);
            addWork(ElementWork, m_nodes[size_t(last() - 1)]);
            m_m.Depth = std::max(m_m.Depth, m_nodes[size_t(last() - 1)].depth);
            return last() - 1;
        };
        if (kind == Kind::Td) {
            int n = p;
            while (n && m_nodes[size_t(n)].kind != Kind::Tr)
                n = m_nodes[size_t(n)].parent;
            if (!n) {
                const int table = insertBeforeLast(Kind::Table, "table", p);
                const int row = insertBeforeLast(Kind::Tr, "tr", table);
                m_nodes[size_t(table)].children.push_back(row);
                p = row;
            }
        }
        if (kind == Kind::Tr) {
            int n = p;
            while (n && m_nodes[size_t(n)].kind != Kind::Table)
                n = m_nodes[size_t(n)].parent;
            if (!n)
                p = insertBeforeLast(Kind::Table, "table", p);
        }
        // A new paragraph closes the inline elements of the paragraph it is in.
        if (kind == Kind::P) {
            const int from = p;
            while (p && m_nodes[size_t(p)].display != Display::Block)
                p = m_nodes[size_t(p)].parent;
            if (!p || m_nodes[size_t(p)].kind != Kind::P)
                p = from;
        }
        if ((kind == Kind::P || kind == Kind::Li) && m_nodes[size_t(p)].kind == kind)
            p = m_nodes[size_t(p)].parent;
        while ((p && !allowedIn(kind, m_nodes[size_t(p)].kind)) || holdsNothing(m_nodes[size_t(p)]))
            p = m_nodes[size_t(p)].parent;
        // Only the attributes of a cell count: its spans.
        Node& node = m_nodes.back();
        if (kind == Kind::Td || kind == Kind::Th) {
            for (const auto& [key, value] : m_attributes) {
                bool ok = false;
                const int v = value.toInt(&ok);
                if (!ok)
                    continue;
                if (key == QLatin1StringView("rowspan"))
                    node.rowSpan = std::max(1, v);
                else if (key == QLatin1StringView("colspan"))
                    node.colSpan = std::clamp(v, 1, 20480);
            }
        }
        m_attributes.clear();
        placeUnder(last(), p, true);
        if (isTablePart(m_nodes[size_t(p)].kind))
            m_nodes[size_t(p)].children.push_back(last());
        return last();
    }

    void parseEndTag()
    {
        ++m_pos;
        const QString tag = lower(parseWord()).trimmed();
        while (m_pos < m_len)
            if (m_t[m_pos++] == u'>')
                break;
        int p = last();
        if (p > 0 && m_nodes[size_t(p - 1)].tag == tag && holdsNothing(m_nodes[size_t(p - 1)]))
            --p;
        while (p && m_nodes[size_t(p)].tag != tag)
            p = m_nodes[size_t(p)].parent;
        if (!p)
            return;
        newNode(m_nodes[size_t(p)].parent);
    }

    // A comment or another declaration after "<!": it holds no element.
    void parseDeclaration()
    {
        ++m_pos;
        if (hasPrefix(u'-') && hasPrefix(u'-', 1)) {
            m_pos += 2;
            const qsizetype end = m_t.indexOf(QLatin1StringView("-->"), m_pos);
            m_pos = end >= 0 ? end + 3 : m_len;
        } else {
            while (m_pos < m_len)
                if (m_t[m_pos++] == u'>')
                    break;
        }
    }

    // The paragraphs of the page's lists, as the view makes paragraphs of the elements in
    // their order: a list item's, and each line break kept as written (or paragraph
    // separator) while the paragraph is one of a list, as the new one takes its format. What
    // the view does depends on its state: whether the paragraph is still empty, whether a
    // block element just ended and whether the paragraph is a list's; where the count cannot
    // tell (white space that may be dropped, a cell the view may not enter), every state the
    // view may be in is followed. kept: every element may keep its white space as written.
    // Where a style may make any element an empty paragraph (a style sheet, or a style
    // attribute that may say so), or kept, every paragraph after the first list item counts.
    qint64 countListItems(bool kept) const
    {
        if (kept || m_emptyParagraphs) {
            qint64 items = 0;
            bool listed = false;
            for (const Node& n : m_nodes) {
                listed = listed || n.kind == Kind::Li;
                if (listed)
                    items += (n.kind == Kind::Li || n.display == Display::Block ? 1 : 0) + n.paragraphs + n.lineBreaks;
            }
            return items;
        }
        // A state: the paragraph is empty, a block element ended, the paragraph is a list's;
        // states holds bit s for each state s the view may be in.
        enum : unsigned { Empty = 1, Closed = 2, Listed = 4 };
        auto one = [](unsigned s) { return 1u << s; };
        unsigned states = one(Empty);
        auto any = [&](unsigned flag) {
            for (unsigned s = 0; s < 8; ++s)
                if ((states >> s & 1) && (s & flag))
                    return true;
            return false;
        };
        // Each state s goes to the states f(s) gives.
        auto step = [&](auto f) {
            unsigned next = 0;
            for (unsigned s = 0; s < 8; ++s)
                if (states >> s & 1)
                    next |= f(s);
            states = next;
        };
        int lists = 0;                    // lists begun and not ended
        std::vector<bool> listedAtTable;  // each table begun: whether its paragraph may be a list's
        qint64 items = 0;
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            const Node& node = m_nodes[i];
            const bool block = node.display == Display::Block;
            if (i > 0 && node.parent != int(i) - 1) {
                // The elements the previous one was inside and this one is not end here; ended
                // holds bit 0 or 1 for each value "a block element ended" may take.
                unsigned ended = 1u << 0;
                size_t c = i - 1;
                for (int d = m_nodes[c].depth; d > node.depth - 1; --d, c = size_t(m_nodes[c].parent)) {
                    const Node& e = m_nodes[c];
                    switch (e.kind) {
                    case Kind::Table:
                        // The view goes on after the table, in a paragraph like the one the table
                        // was put in, or (a table without cells, that made none) in the last one.
                        if (!listedAtTable.empty()) {
                            const bool listed = listedAtTable.back();
                            listedAtTable.pop_back();
                            ended = 1u << 0;
                            step([&](unsigned s) { return one(s) | one(s & ~Listed) | (listed ? one(s | Listed) : 0); });
                        }
                        break;
                    case Kind::Ul:
                    case Kind::Ol:
                        if (lists > 0) {
                            --lists;
                            ended = 1u << 1;
                        }
                        break;
                    case Kind::Br: break;
                    case Kind::Div: ended |= 1u << 1; break;
                    default:
                        if (e.display == Display::Block || e.kind == Kind::Tr)
                            ended = 1u << 1;
                        break;
                    }
                }
                step([&](unsigned s) {
                    unsigned out = 0;
                    for (unsigned v = 0; v < 2; ++v) {
                        if (!(ended >> v & 1))
                            continue;
                        unsigned t = v ? (s | Closed) : (s & ~Closed);
                        if ((t & Closed) && !block && node.kind != Kind::Unknown)
                            t &= ~Empty;
                        else if ((t & Closed) && (t & Empty))
                            t &= ~Listed;   // the paragraph gets the element's own format
                        out |= one(t);
                    }
                    return out;
                });
            }
            if (node.display == Display::None)
                continue;
            switch (node.kind) {
            case Kind::Ul:
            case Kind::Ol:
                ++lists;
                if (node.spaceOnly)
                    continue;
                break;
            case Kind::Table:
                listedAtTable.push_back(any(Listed));
                step([&](unsigned s) { return one(s & ~Empty); });
                continue;
            case Kind::Tr: continue;
            case Kind::Img:
                step([&](unsigned s) { return one(s & ~Empty); });
                continue;
            case Kind::Hr:
                step([&](unsigned s) { return one((s & Empty) ? (s & ~Empty) : (s & ~Listed)); });
                continue;
            default: break;
            }
            // Text after a block element that ended gets a paragraph of its own.
            if (!block && node.shows)
                step([&](unsigned s) { return ((s & Closed) && !(s & Empty)) ? one((s | Empty) & ~Listed) : one(s); });
            if (block) {
                const bool cell = (node.kind == Kind::Td || node.kind == Kind::Th) && !listedAtTable.empty();
                const bool item = node.kind == Kind::Li && lists > 0;
                step([&](unsigned s) {
                    unsigned out = 0;
                    // A cell's first paragraph is the cell's, when the view finds the cell.
                    for (const unsigned t0 : {s, cell ? ((s | Empty) & ~Listed) : s}) {
                        unsigned t = cell ? (t0 | Empty) : t0;
                        // An empty paragraph takes the element; else a new one begins.
                        if (!(t & Empty))
                            t &= ~Listed;
                        if (item)
                            t |= Listed;
                        out |= one((t | Empty) & ~Closed);
                    }
                    return out;
                });
                if (item)
                    ++items;
            }
            // The element's text: each paragraph begun in a list's paragraph is the list's.
            const qint64 breaks = node.paragraphs + (node.keepsSpace ? node.lineBreaks : 0);
            if (breaks > 0 && any(Listed))
                items += breaks;
            if (!node.spaceOnly || node.paragraphs > 0)
                step([&](unsigned s) { return one(s & ~Empty); });
            else if (node.textLength > 0 || node.kind == Kind::Br)
                step([&](unsigned s) { return one(s) | one(s & ~Empty); });
        }
        return items;
    }

    // Each table's grid, rows times columns as its cells and their spans make it, each cell
    // laid out in the tables around it.
    void countGrids()
    {
        struct Span {
            qint64 row = 0, rowSpan = 0;
            int colSpan = 0;
        };
        std::vector<Span> spanAt;
        for (size_t t = 0; t < m_nodes.size() && !over(); ++t) {
            const Node& table = m_nodes[t];
            if (table.kind != Kind::Table)
                continue;
            std::vector<int> rows;
            for (const int child : table.children) {
                const Node& c = m_nodes[size_t(child)];
                if (c.kind == Kind::Tr)
                    rows.push_back(child);
                else if (c.kind == Kind::Thead || c.kind == Kind::Tbody || c.kind == Kind::Tfoot)
                    for (const int r : c.children)
                        if (m_nodes[size_t(r)].kind == Kind::Tr)
                            rows.push_back(r);
            }
            const qint64 widest = (MaxPageWork - m_m.Work) / CellWork / std::max<qint64>(1, qint64(rows.size())) + 1;
            spanAt.clear();
            qint64 columns = 0;
            qint64 row = 0;
            // Rows a cell spans beyond its own: Qt merges the cells under it one row at a
            // time, each merge going through the table's grid.
            qint64 spannedRows = 0;
            std::vector<qint64> spannedFrom(rows.size());   // by the rows the cells span from
            std::vector<qint64> reach(rows.size());         // the last row a row's cells span to
            for (const int r : rows) {
                qint64 inRow = 0;
                reach[size_t(row)] = row;
                for (const int cell : m_nodes[size_t(r)].children) {
                    const Node& c = m_nodes[size_t(cell)];
                    if (c.kind != Kind::Td && c.kind != Kind::Th)
                        continue;
                    while (inRow < qint64(spanAt.size())) {
                        const Span& s = spanAt[size_t(inRow)];
                        if (s.row + s.rowSpan > row)
                            inRow += s.colSpan;
                        else
                            break;
                    }
                    const qint64 column = inRow;
                    inRow += c.colSpan;
                    if (c.rowSpan > 1) {
                        const qint64 spanned = std::min<qint64>(c.rowSpan, qint64(rows.size()) - row);
                        spannedRows += spanned;
                        spannedFrom[size_t(row)] += spanned;
                        reach[size_t(row)] = std::max(reach[size_t(row)], row + spanned - 1);
                    }
                    if (inRow > widest) {
                        m_m.Work = MaxPageWork + 1;
                        return;
                    }
                    if (inRow > qint64(spanAt.size()))
                        spanAt.resize(size_t(inRow));
                    for (qint64 i = column; i < inRow; ++i)
                        spanAt[size_t(i)] = {row, c.rowSpan, c.colSpan};
                }
                columns = std::max(columns, inRow);
                ++row;
            }
            const qint64 cells = qint64(rows.size()) * columns;
            if (columns > 0 && spannedRows > MaxPageWork / columns) {
                m_m.Work = MaxPageWork + 1;
                return;
            }
            m_m.Cells += cells;
            m_m.Work += cells * CellWork + spannedRows * columns;
            // Laid out with the tables around it: an outermost table's grid row by row.
            if (table.tables > 0) {
                addLayoutWork(cells * CellWork + spannedRows * columns, std::min(table.tables + 1, 41), table.topRow, table.topTable);
                continue;
            }
            for (size_t r = 0; r < rows.size(); ++r)
                addLayoutWork(columns * CellWork + spannedFrom[r] * columns, 1, rows[r], int(t));
            if (!over())
                cutIntoPieces(int(t), rows, reach);
        }
    }

    // An outermost table is laid out in pieces of rows, each within MaxTableWork: cut before a
    // row once the piece before would be over it, where no cell spans over the cut and the row
    // has its own tag; what is in the table before its first row goes with the first piece. A
    // table that has no tag of its own, or is in a list (the paragraph between two pieces would
    // be the list's), is laid out whole.
    void cutIntoPieces(int t, const std::vector<int>& rows, const std::vector<qint64>& reach)
    {
        const Node& table = m_nodes[size_t(t)];
        bool cuttable = table.at >= 0 && table.tagEnd > table.at;
        for (int p = table.parent; p && cuttable; p = m_nodes[size_t(p)].parent) {
            const Kind k = m_nodes[size_t(p)].kind;
            cuttable = k != Kind::Li && k != Kind::Ul && k != Kind::Ol;
        }
        const QString tag = cuttable ? m_t.mid(table.at, table.tagEnd - table.at).toString() : QString();
        qint64 piece = m_tableWork[t];
        qint64 spanned = -1;   // the last row the rows of the piece span to
        int inPiece = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            const qint64 work = m_rowWork[rows[r]];
            const Node& row = m_nodes[size_t(rows[r])];
            if (cuttable && inPiece > 0 && spanned < qint64(r) && row.at >= 0 && piece + work > MaxTableWork) {
                m_m.TableCuts.push_back({row.at, tag});
                m_m.Work += ElementWork;   // the next piece's table, read
                m_m.TableWork = std::max(m_m.TableWork, piece);
                piece = 0;
                inPiece = 0;
            }
            piece += work;
            ++inPiece;
            spanned = std::max(spanned, reach[r]);
        }
        m_m.TableWork = std::max(m_m.TableWork, piece);
    }

    QStringView m_t;
    qsizetype m_len;
    qsizetype m_pos = 0;
    std::vector<Node> m_nodes;
    std::vector<std::pair<QString, QString>> m_attributes;
    qint64 m_styleRules = 0;
    std::unordered_map<int, qint64> m_tableWork;   // laid out, in the outermost table outside its rows, by its node
    std::unordered_map<int, qint64> m_rowWork;     // laid out, in a row of an outermost table, by the row's node
    std::unordered_map<int, int> m_lastRow;        // of each outermost table so far, by its node
    QSet<QString> m_anchors;    // names of anchors
    QSet<QString> m_titles;     // of elements
    QSet<QString> m_families;   // families of fonts, and the styles that may name them
    bool m_sheets = false;   // a style sheet was read: any element may keep its white space
    bool m_sheetsKeepLines = false;   // one that may say so was
    qint64 m_looseLines = 0;          // line breaks not kept as written
    bool m_linksSheet = false;   // a link that may name a style sheet
    bool m_emptyParagraphs = false;   // a style may make any element an empty paragraph
    TPageMeasure m_m;
};

}

qint64 StyleRulesOf(QStringView css)
{
    return css.count(u'{') + css.count(u',');
}

qint64 FontMentionsOf(QStringView css)
{
    // "font" or "font-family", not "font-size" and the like.
    qint64 mentions = css.count(u'\\');
    const QLatin1StringView font("font"), family("-family");
    for (qsizetype at = css.indexOf(font, 0, Qt::CaseInsensitive); at >= 0;
         at = css.indexOf(font, at + font.size(), Qt::CaseInsensitive)) {
        const QStringView after = css.mid(at + font.size());
        if (!after.startsWith(u'-') || after.startsWith(family, Qt::CaseInsensitive))
            ++mentions;
    }
    return mentions;
}

qint64 ListCollisionWork(qint64 before, qint64 added)
{
    if (added <= 0)
        return 0;
    // Pairs of the lists after, less those before; past the bound for any count that large.
    if (before + added > 100'000'000)
        return MaxPageWork + 1;
    const qint64 after = before + added;
    return (after * (after - 1) - before * (before - 1)) / 2 / ListPairWork;
}

TPageMeasure MeasurePage(QStringView html)
{
    return PageReader(html).run();
}

PageRefusal RefusalOf(qsizetype bytes, const TPageMeasure& m)
{
    if (bytes > MaxPageBytes)
        return PageRefusal::TooLarge;
    if (m.Depth > MaxPageDepth)
        return PageRefusal::TooDeep;
    if (m.Images > MaxPageImages)
        return PageRefusal::TooManyImages;
    if (m.Work > MaxPageWork || m.TableWork > MaxTableWork)
        return PageRefusal::TooComplex;
    return PageRefusal::None;
}

namespace {

// "poziom" in the form a number takes in Polish: 1 poziom, 2 to 4 (but 12 to 14) poziomy, else
// poziomów, by the last digits.
QString levelsOf(int n)
{
    if (n == 1)
        return QStringLiteral("poziom");
    const int units = n % 10, tens = n % 100;
    return units >= 2 && units <= 4 && (tens < 12 || tens > 14) ? QStringLiteral("poziomy") : QStringLiteral("poziomów");
}

}

QString RefusalLine(PageRefusal refusal, const QString& fileName)
{
    const QString name = fileName.toHtmlEscaped();
    switch (refusal) {
    case PageRefusal::None: break;
    case PageRefusal::TooLarge:
        return QStringLiteral("<p>Strona &lt;%1&gt; jest zbyt duża, by ją pokazać (ponad %2 MB).</p>")
            .arg(name)
            .arg(MaxPageBytes / (1024 * 1024));
    case PageRefusal::TooDeep:
        return QStringLiteral("<p>Zbyt głębokie zagnieżdżenie znaczników strony &lt;%1&gt; (więcej niż %2 %3): "
                              "strona nie jest pokazywana.</p>")
            .arg(name)
            .arg(MaxPageDepth)
            .arg(levelsOf(MaxPageDepth));
    case PageRefusal::TooManyImages:
        return QStringLiteral("<p>Strona &lt;%1&gt; ma zbyt wiele obrazów, by ją pokazać (ponad %2).</p>")
            .arg(name)
            .arg(MaxPageImages);
    case PageRefusal::TooComplex:
        return QStringLiteral("<p>Strona &lt;%1&gt; jest zbyt złożona, by ją pokazać (zbyt wiele elementów, "
                              "komórek tabel lub tekstu w zagnieżdżonych tabelach).</p>")
            .arg(name);
    case PageRefusal::TooLong:
        return QStringLiteral("<p>Strona &lt;%1&gt; jest zbyt długa, by ją pokazać.</p>").arg(name);
    case PageRefusal::TooSlow:
        return QStringLiteral("<p>Strony &lt;%1&gt; nie udało się pokazać w rozsądnym czasie (jest zbyt długa lub "
                              "zbyt złożona): strona nie jest pokazywana.</p>")
            .arg(name);
    }
    return {};
}

QString LocalPageForView(const QByteArray& bytes, const QString& fileName, TPageMeasure* measure)
{
    TPageMeasure m;
    QString text;
    if (bytes.size() <= MaxPageBytes) {
        text = LocalPageText(bytes);
        m = MeasurePage(text);
    }
    if (measure)
        *measure = m;
    const PageRefusal refusal = RefusalOf(bytes.size(), m);
    return refusal == PageRefusal::None ? text : RefusalLine(refusal, fileName);
}
