#include "OxPageText.h"

#include <q7/codec.h>

#include <QStringDecoder>

#include <algorithm>
#include <initializer_list>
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

template <typename Names>
bool in(QStringView name, const Names& names)
{
    for (const char* n : names)
        if (n && name.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Elements that hold nothing.
bool isVoid(QStringView name)
{
    static const char* const names[] = {"br", "hr", "img", "meta", "link", "input", "base", "col", "area", "param", "wbr", "embed",
                     "source", "track", "basefont", "frame", "isindex", "keygen"};
    return in(name, names);
}

// The open element a start tag of name closes (its own kind, or its sibling kind), searched
// no further than the list or table that holds it; -1 when none.
qsizetype closedBy(const std::vector<QStringView>& open, QStringView name)
{
    // Names listed up to the first null.
    struct Rule {
        const char* kinds[3];    // the tags the rule is for, closing each other
        const char* bounds[8];   // what holds them
    };
    static const Rule rules[] = {
        {{"p"}, {"div", "td", "th", "li", "table", "blockquote", "body"}},
        {{"li"}, {"ul", "ol", "menu", "dir"}},
        {{"dt", "dd"}, {"dl"}},
        {{"tr"}, {"table", "thead", "tbody", "tfoot"}},
        {{"td", "th"}, {"tr", "table"}},
        {{"option"}, {"select", "optgroup"}},
    };
    for (const Rule& rule : rules) {
        if (!in(name, rule.kinds))
            continue;
        for (qsizetype i = qsizetype(open.size()) - 1; i >= 0; --i) {
            if (in(open[size_t(i)], rule.kinds))
                return i;
            if (in(open[size_t(i)], rule.bounds))
                return -1;
        }
        return -1;
    }
    return -1;
}

}

int HtmlNestingDepth(QStringView html, int stopAt)
{
    // As Qt's reader takes a page: every "<" opens a tag (also before a digit or a blank, as in
    // "< 5 cm"), a comment or declaration holds none, a quoted value runs to its quote.
    const qsizetype n = html.size();
    std::vector<QStringView> open;
    int deepest = 0;
    qsizetype i = 0;
    auto skipPast = [&](QStringView end) {
        const qsizetype at = html.indexOf(end, i, Qt::CaseInsensitive);
        i = at < 0 ? n : at + end.size();
    };
    while (i < n && deepest <= stopAt) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt + 1;
        while (i < n && html[i].isSpace())
            ++i;
        if (html.mid(i).startsWith(u"!--")) {
            skipPast(u"-->");
            continue;
        }
        if (i < n && html[i] == u'!') {
            skipPast(u">");
            continue;
        }
        const bool end = i < n && html[i] == u'/';
        if (end)
            ++i;
        const qsizetype nameStart = i;
        while (i < n && html[i] != u'>' && html[i] != u'/' && !html[i].isSpace())
            ++i;
        const QStringView name = html.mid(nameStart, i - nameStart);
        // The rest of the tag, quoted values passed over whole.
        bool selfClosing = false;
        char16_t quote = 0;
        while (i < n) {
            const char16_t c = html[i].unicode();
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                selfClosing = i > nameStart && html[i - 1] == u'/';
                break;
            }
            ++i;
        }
        ++i;
        if (end) {
            for (qsizetype k = qsizetype(open.size()) - 1; k >= 0; --k) {
                if (open[size_t(k)].compare(name, Qt::CaseInsensitive) == 0) {
                    open.resize(size_t(k));
                    break;
                }
            }
            continue;
        }
        if (selfClosing || isVoid(name))
            continue;
        if (const qsizetype closed = closedBy(open, name); closed >= 0)
            open.resize(size_t(closed));
        open.push_back(name);
        deepest = std::max(deepest, int(open.size()));
    }
    return deepest;
}

QString LocalPageForView(const QByteArray& bytes, const QString& fileName)
{
    const QString name = fileName.toHtmlEscaped();
    if (bytes.size() > MaxPageBytes)
        return QStringLiteral("<p>Strona &lt;%1&gt; jest zbyt duża, by ją pokazać (ponad %2 MB).</p>")
            .arg(name)
            .arg(MaxPageBytes / (1024 * 1024));
    QString text = LocalPageText(bytes);
    if (HtmlNestingDepth(text) > MaxPageDepth)
        return QStringLiteral("<p>Zbyt głębokie zagnieżdżenie znaczników strony &lt;%1&gt; (więcej niż %2 poziomów): "
                              "strona nie jest pokazywana.</p>")
            .arg(name)
            .arg(MaxPageDepth);
    return text;
}
