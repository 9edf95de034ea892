#include "OxPageDocument.h"
#include "OxPageText.h"
#include "OxWebBrowser.h"
#include "Q7CKnrText.h"
#include "pagepictures.h"
#include "pagerelayout.h"
#include "OxutilDos.h"
#include "screenshots.h"
#include "testenv.h"
#include "watchdog.h"

#include <q7/codec.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace pagepictures;

TEST(WebBrowser, NavigationFlagsByScheme)
{
    const struct {
        const char* url;
        int flags;
    } cases[] = {
        {"file:///tmp/a.html", 28}, {"FILE:///TMP/A.HTML", 28}, {"res://q7ctrl/strona", 28},
        {"About:blank", 28},        {"JavaScript:void(0)", 28}, {"mailto:biuro@example.org", 28},
        {"http://example.org", 16}, {"https://example.org", 16}, {"ftp://example.org", 16},
        {"file:/tmp/a", 16},        {"", 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOxWebBrowser::NavigationFlags(QString::fromLatin1(c.url)), c.flags) << c.url;
}

TEST(WebBrowser, ShowsASavedDescriptionAndKeepsItForAMissingFile)
{
    QTemporaryDir txt, data;
    q7::ScriptedPromptsGuard prompts;
    {
        QFile f(txt.filePath("KNR.TXT"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(WinToMazovia(QStringLiteral("!TOPIC 105 Roboty ziemne\r\nWykopy ręczne w gruncie kat. I-II\r\n")));
    }
    CatalogueTextToHtml(QStringLiteral("KNR"), txt.path(), data.path());

    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    ASSERT_TRUE(browser.NavigateFile(data.filePath("Opisy/" + CatalogueDescriptionName(QStringLiteral("KNR")))));
    EXPECT_EQ(browser.LastFlags(), 28);
    // Loaded before NavigateFile returned; the Windows-1250 page reads with its Polish letters.
    const QString shown = browser.toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Tablica: 0005 - Roboty ziemne"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Wykopy ręczne w gruncie kat. I-II")));
    q7test::SaveScreenshot(browser, QStringLiteral("catalogue_description"));

    EXPECT_FALSE(browser.NavigateFile(data.filePath("Opisy/BRAK.html")));
    EXPECT_EQ(browser.toPlainText(), shown);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST(PageText, NestingIsCountedAsTheViewOpensElements)
{
    const struct {
        QString html;
        int depth;
    } cases[] = {
        {QStringLiteral(""), 0},
        {QStringLiteral("tekst bez znaczników"), 0},
        {QStringLiteral("<b>x</b><i>y</i>"), 1},
        {QStringLiteral("<html><body><pre><b><a name=\"T5\">x</a></b></pre></body></html>"), 5},
        // Elements that close their own kind, and where table parts and definitions go.
        {QStringLiteral("<p>a<p>b<p>c"), 1},
        {QStringLiteral("<p><b>a<p>b"), 2},
        {QStringLiteral("<ul><li>a<li>b<li>c</ul>"), 2},
        {QStringLiteral("<ul><li>a<ul><li>b</ul></ul>"), 4},
        {QStringLiteral("<li><b>a<li>b"), 3},
        {QStringLiteral("<table><tr><td>a<td>b<tr><td>c</table>"), 3},
        {QStringLiteral("<dl><dt>a<dd>b<dt>c</dl>"), 2},
        {QStringLiteral("<dd>a<b><dt>b"), 2},
        // A cell or a row outside a table gets the table (and the row) it lacks.
        {QStringLiteral("<td>a"), 3},
        {QStringLiteral("<tr><td>a"), 3},
        {QStringLiteral("<th>a"), 1},
        // Elements without content, and elements closed in their tag; any other element the
        // view does not know holds what follows.
        {QStringLiteral("<br><img src=\"a.gif\"><hr align=left><b/><DIV/>"), 1},
        {QStringLiteral("<embed><wbr><source><col><param><keygen><frame><link><input>"), 9},
        // An end tag closes what was opened inside the element it names; one of nothing open
        // closes nothing; one of an element without content right after it closes what
        // followed it.
        {QStringLiteral("<b><i>x</b><s>y</s><u>"), 2},
        {QStringLiteral("</b></b><b>"), 1},
        {QStringLiteral("<B>x</b><b>"), 1},
        {QStringLiteral("<img><b></img>").repeated(50), 1},
        {QStringLiteral("<hr> <b></hr>").repeated(50), 1},
        {QStringLiteral("<img> <b></img>").repeated(50), 50},
        // Comments and declarations hold nothing; a value quoted where it begins holds no tag,
        // a quote inside a value is a character of it.
        {QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><!-- <b><b> -->x"), 0},
        {QStringLiteral("<a title=\"<b><b>\" href='<i>'>x</a>"), 1},
        {QStringLiteral("<b x=a'><i><u>x'>"), 3},
        {QStringLiteral("<b x='a>'><i>"), 2},
        {QStringLiteral("<b <i><u>"), 2},
        // Names as the view reads them: characters given by number, quoted names.
        {QStringLiteral("<&#98;><&#x62;></b></b><i>"), 2},
        {QStringLiteral("<x&eacute;></x&eacute;><i>"), 1},
        {QStringLiteral("<\"b \">x</\"b \"><i>"), 2},
        // Any "<" opens a tag for the view, also in text.
        {QStringLiteral("grubość < 5 cm> i < 10 cm>"), 2},
        {QStringLiteral("<script><b><b>"), 3},
    };
    for (const auto& c : cases) {
        const TPageMeasure m = MeasurePage(c.html);
        EXPECT_EQ(m.Depth, c.depth) << c.html.toStdString();
        EXPECT_FALSE(m.Stopped) << c.html.toStdString();
    }
    // Counting stops past the limit.
    const TPageMeasure deep = MeasurePage(QStringLiteral("<b>").repeated(100000));
    EXPECT_EQ(deep.Depth, MaxPageDepth + 1);
    EXPECT_TRUE(deep.Stopped);
}

TEST(PageText, ImagesTableCellsAndListItemsAreCountedAsTheViewMakesThem)
{
    const struct {
        QString html;
        int images;
        qint64 cells;
        qint64 listItems;
    } cases[] = {
        {QStringLiteral("<img><img src=\"a.gif\"><p><img/>"), 3, 0, 0},
        {QStringLiteral("<table><tr><td>a<td>b<tr><td>c</table>"), 0, 4, 0},
        {QStringLiteral("<td>a<td>b"), 0, 2, 0},
        // The grid is rows times columns, the spans counted.
        {QStringLiteral("<table><tr><td colspan=3>a<tr><td>b</table>"), 0, 6, 0},
        {QStringLiteral("<table><tr><th>a<td colspan=&#50;>b</table>"), 0, 3, 0},
        {QStringLiteral("<table><tr><td rowspan=2>a<td>b<tr><td>c</table>"), 0, 4, 0},
        {QStringLiteral("<table><tr><td rowspan=3>a<tr><td>b<tr><td>c</table>"), 0, 6, 0},
        {QStringLiteral("<table><tr><td colspan=99999>a</table>"), 0, 20480, 0},
        {QStringLiteral("<table><thead><tr><td>a</thead><tbody><tr><td>b<td>c</tbody></table>"), 0, 4, 0},
        {QStringLiteral("<table><tr><td>x<table><tr><td>y<td>z</table></table>"), 0, 3, 0},
        {QStringLiteral("<table><caption>t</caption></table>"), 0, 0, 0},
        // An item outside any list is no list's.
        {QStringLiteral("<ul><li>a<li>b</ul><ol><li>c</ol><li>d"), 0, 0, 3},
        // A line break kept as written, or a paragraph separator, begins a paragraph like the
        // one it is in: in a list's, another of the list's, also after the item's end tag,
        // until text or an element begins a paragraph of its own.
        {QStringLiteral("<ul><li style=\"white-space:pre\">a\nb\u2029c</ul>\nd"), 0, 0, 3},
        {QStringLiteral("<pre><ul><li>x</li>\n\n\n<li>y</ul>"), 0, 0, 5},
        {QStringLiteral("<pre><ul><li>x</ul>\n\n\n<b>y"), 0, 0, 4},
        {QStringLiteral("<pre><ul><li>x</li>\n\n\nz</ul>"), 0, 0, 1},
        {QStringLiteral("<pre><ul><li>x<div>a\nb</div>\nc\nd</ul>"), 0, 0, 1},
        {QStringLiteral("<ul><li>x</li>\n\n\n<li>y</ul>"), 0, 0, 2},
        // A table without cells makes no paragraph: the view goes on in the list's.
        {QStringLiteral("<pre><ul><tr><li>x</ul>\n\n<b>y"), 0, 0, 3},
    };
    for (const auto& c : cases) {
        const TPageMeasure m = MeasurePage(c.html);
        EXPECT_EQ(m.Images, c.images) << c.html.toStdString();
        EXPECT_EQ(m.Cells, c.cells) << c.html.toStdString();
        EXPECT_EQ(m.ListItems, c.listItems) << c.html.toStdString();
    }
}

namespace {

// The text made of the pattern for each number from 0 on.
QString Numbered(const char* pattern, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromLatin1(pattern).arg(i);
    return text;
}

// A plain table of that many rows of five cells (300 rows are 35 KB).
QString PlainTable(int rows)
{
    QString text = QStringLiteral("<table border=\"1\" cellpadding=\"2\">\n");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("<tr><td>%1</td><td>Wykop</td><td>m3</td><td>%2,50</td><td>kat. II</td></tr>\n").arg(r + 1).arg(r % 97);
    return text + QStringLiteral("</table>");
}

// The program's own page of a catalogue of that many tables, each with lines of text and
// links to the next.
QString CataloguePage(int tables)
{
    QString text;
    for (int t = 0; t < tables; ++t) {
        const QString number = QString::number(101 + t);
        text += QStringLiteral("!TOPIC %1 Roboty ziemne, wykopy mechaniczne\r\n").arg(number);
        for (int line = 0; line < 6; ++line)
            text += QStringLiteral("  Wykopy w gruncie kat. I-II, odwóz urobku (zob. \x04%1\x05tablica %1\x05) & <uwagi>\r\n")
                        .arg(101 + t + 1);
    }
    return CatalogueTextPage(QStringLiteral("KNR 2-01"), WinToMazovia(text), QStringLiteral("https://example.org"));
}

}

TEST(PageText, APageTheViewCannotShowInBoundedTimeIsRefused)
{
    const QString cell = QStringLiteral("<table><tr><td>");
    const struct {
        const char* what;
        QString html;
        PageRefusal refusal;
    } cases[] = {
        {"the program's page of a catalogue of 2000 tables", CataloguePage(2000), PageRefusal::None},
        {"64 levels", QStringLiteral("<b>").repeated(64), PageRefusal::None},
        {"65 levels", QStringLiteral("<b>").repeated(65), PageRefusal::TooDeep},
        {"a quote inside a value, then 20 000 nested divisions",
         QStringLiteral("<b x=a'>") + QStringLiteral("<div>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested embed", QStringLiteral("<embed src=a.swf>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested wbr", QStringLiteral("<wbr>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested source", QStringLiteral("<source>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested col", QStringLiteral("<col>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested param", QStringLiteral("<param>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested keygen", QStringLiteral("<keygen>").repeated(20000), PageRefusal::TooDeep},
        {"20 000 nested frame", QStringLiteral("<frame>").repeated(20000), PageRefusal::TooDeep},
        {"1000 images", QStringLiteral("<img src=\"a.gif\">").repeated(1000), PageRefusal::None},
        {"20 000 images", QStringLiteral("<img src=\"a.gif\">").repeated(20000), PageRefusal::TooManyImages},
        {"100 000 table cells", QStringLiteral("<table><tr>") + QStringLiteral("<td>x</td>").repeated(100000),
         PageRefusal::TooComplex},
        {"200 000 bold words", QStringLiteral("<b>x</b>").repeated(200000), PageRefusal::TooComplex},
        {"10 tables nested", cell.repeated(10), PageRefusal::None},
        {"21 tables nested", cell.repeated(21), PageRefusal::TooComplex},
        {"40 KB of text in 8 tables nested", cell.repeated(8) + QStringLiteral("abcd efgh ").repeated(4000),
         PageRefusal::TooComplex},
        {"1000 cells in 9 tables nested", cell.repeated(8) + QStringLiteral("<table><tr>") + QStringLiteral("<td>x").repeated(1000),
         PageRefusal::TooComplex},
        {"20 000 list items", QStringLiteral("<ul>") + QStringLiteral("<li>x").repeated(20000), PageRefusal::TooComplex},
        {"20 000 lines of a list item kept as written",
         QStringLiteral("<ul><li style=\"white-space:pre\">") + QStringLiteral("x\n").repeated(20000), PageRefusal::TooComplex},
        {"20 000 line breaks after a list item, kept as written",
         QStringLiteral("<pre><ul><li>x</li>") + QStringLiteral("\n").repeated(20000), PageRefusal::TooComplex},
        {"20 000 line breaks after a list item", QStringLiteral("<ul><li>x</li>") + QStringLiteral("\n").repeated(20000),
         PageRefusal::None},
        // Each line kept as written is a paragraph of Qt's.
        {"40 000 lines kept as written", QStringLiteral("<pre>") + QStringLiteral("wiersz\n").repeated(40000) + QStringLiteral("</pre>"),
         PageRefusal::None},
        {"2 000 000 lines kept as written", QStringLiteral("<pre>") + QStringLiteral("x\n").repeated(2000000) + QStringLiteral("</pre>"),
         PageRefusal::TooComplex},
        {"2 000 000 lines kept as a style sheet says", QStringLiteral("<style>p { white-space: pre }</style><p>")
             + QStringLiteral("x\n").repeated(2000000), PageRefusal::TooComplex},
        {"2 000 000 lines not kept", QStringLiteral("<p>") + QStringLiteral("x\n").repeated(2000000), PageRefusal::None},
        {"2000 style rules over 20 000 elements",
         QStringLiteral("<style>") + QStringLiteral("b{color:red}").repeated(2000) + QStringLiteral("</style>")
             + QStringLiteral("<p>x").repeated(20000),
         PageRefusal::TooComplex},
        {"a style sheet read again at each end tag",
         QStringLiteral("<style>") + QStringLiteral("b{color:red}").repeated(200) + QStringLiteral("</x>").repeated(20000),
         PageRefusal::TooComplex},
        {"400 rows, each cell over all rows below", QStringLiteral("<table>")
             + QStringLiteral("<tr><td rowspan=100000>x</td></tr>").repeated(400), PageRefusal::TooComplex},
        {"200 rows of 20 000 columns", QStringLiteral("<table>") + QStringLiteral("<tr><td colspan=20000>x").repeated(200),
         PageRefusal::TooComplex},
        // A table is laid out with all in it at once: each costs its part of the page's work.
        {"a table of 1000 cells", QStringLiteral("<table><tr>") + QStringLiteral("<td>x</td>").repeated(1000), PageRefusal::None},
        {"a table of 5000 cells", QStringLiteral("<table><tr>") + QStringLiteral("<td>x</td>").repeated(5000),
         PageRefusal::TooComplex},
        {"12 tables nested", cell.repeated(12), PageRefusal::TooComplex},
        {"3000 tables of a cell each", QStringLiteral("<table><tr><td>x</td></tr></table>").repeated(3000), PageRefusal::None},
        // A table of many rows is laid out in pieces of rows (TableCuts), as long as the page's
        // reading allows; one that cannot be cut, as a whole.
        {"a plain table of 300 rows", PlainTable(300), PageRefusal::None},
        {"a plain table of 2000 rows", PlainTable(2000), PageRefusal::None},
        {"a plain table of 5000 rows", PlainTable(5000), PageRefusal::None},
        {"a plain table of 30 000 rows", PlainTable(30000), PageRefusal::TooComplex},
        {"2000 rows under a cell spanning them all",
         QStringLiteral("<table><tr><td rowspan=2000>a</td><td>b</td><td>c</td></tr>") + QStringLiteral("<tr><td>b</td><td>c</td></tr>").repeated(1999)
             + QStringLiteral("</table>"),
         PageRefusal::TooComplex},
        {"a table of 2000 rows in a list", QStringLiteral("<ul><li>") + PlainTable(2000) + QStringLiteral("</ul>"),
         PageRefusal::TooComplex},
        // Names of anchors and families of fonts, each another, cost Qt's reader a look at all
        // before them; the same name again does not, nor does a font's size. An anchor's plain
        // name is read as its title and made its name again, at no such cost, unless it has a
        // title of its own, is not plainly written, or a style sheet may pick it by its name.
        {"20 000 anchors", Numbered("<a name=\"T%1\">x</a> ", 20000), PageRefusal::None},
        {"2000 elements named", Numbered("<b id=\"T%1\">x</b> ", 2000), PageRefusal::None},
        {"20 000 elements named", Numbered("<b id=\"T%1\">x</b> ", 20000), PageRefusal::TooComplex},
        {"20 000 anchors with titles", Numbered("<a name=\"T%1\" title=\"t\">x</a> ", 20000), PageRefusal::TooComplex},
        {"20 000 anchors named in quotes", Numbered("<a \"name\"=\"T%1\">x</a> ", 20000), PageRefusal::TooComplex},
        {"20 000 anchors and a style sheet", QStringLiteral("<style>a{color:red}</style>")
             + Numbered("<a name=\"T%1\">x</a> ", 20000), PageRefusal::TooComplex},
        {"20 000 anchors and a link", QStringLiteral("<link rel=stylesheet href=a.css>")
             + Numbered("<a name=\"T%1\">x</a> ", 20000), PageRefusal::TooComplex},
        {"20 000 anchors of one name", QStringLiteral("<a name=\"T\" title=\"t\">x</a> ").repeated(20000), PageRefusal::None},
        {"20 000 font faces", Numbered("<font face=\"f%1\">x</font> ", 20000), PageRefusal::TooComplex},
        {"20 000 styles naming font families", Numbered("<span style=\"font-family:f%1\">x</span> ", 20000),
         PageRefusal::TooComplex},
        {"20 000 styles naming fonts in short", Numbered("<span style=\"font: 8pt f%1\">x</span> ", 20000),
         PageRefusal::TooComplex},
        {"20 000 styles naming fonts escaped", Numbered("<span style=\"f\\6f nt-family:f%1\">x</span> ", 20000),
         PageRefusal::TooComplex},
        {"20 000 styles of font sizes", Numbered("<span style=\"font-size:1%1pt\">x</span>", 20000), PageRefusal::None},
        {"a sheet naming 20 000 font families", QStringLiteral("<style>") + Numbered(".c%1{font-family:f%1}", 20000)
             + QStringLiteral("</style><p>x"), PageRefusal::TooComplex},
        // Items of a list: each marked again for every one added.
        {"4000 list items", QStringLiteral("<ul>") + QStringLiteral("<li>x").repeated(4000), PageRefusal::None},
        {"6000 list items", QStringLiteral("<ul>") + QStringLiteral("<li>x").repeated(6000), PageRefusal::TooComplex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = c.html.toUtf8();
        ASSERT_LE(bytes.size(), MaxPageBytes);
        TPageMeasure m;
        const QString shown = LocalPageForView(bytes, QStringLiteral("/opisy/KNR.html"), &m);
        EXPECT_EQ(RefusalOf(bytes.size(), m), c.refusal);
        EXPECT_EQ(shown, c.refusal == PageRefusal::None ? c.html : RefusalLine(c.refusal, QStringLiteral("/opisy/KNR.html")));
    }
}

TEST(PageText, ALargeTableIsCutIntoPiecesOfRowsEachLaidOutAtOnce)
{
    // Where the cuts are: before a row's own tag, each piece within what a table may take at
    // once, none between rows a cell spans; a table that cannot be cut is refused whole.
    QString pairs = QStringLiteral("<TABLE Border=2 style=\"color:red\">");
    for (int r = 0; r < 1500; ++r)
        pairs += QStringLiteral("<tr><td rowspan=2>%1</td><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr>").arg(r);
    pairs += QStringLiteral("</TABLE>");
    const struct {
        const char* what;
        QString html;
        QString tag;   // of every piece after the first
        int rowsInPair;   // each cut begins such a group of rows
        bool cut;
    } cases[] = {
        {"a plain table of 2000 rows", PlainTable(2000), QStringLiteral("<table border=\"1\" cellpadding=\"2\">"), 1, true},
        {"rows in pairs under cells spanning two", pairs, QStringLiteral("<TABLE Border=2 style=\"color:red\">"), 2, true},
        {"a plain table of 300 rows", PlainTable(300), {}, 1, false},
        {"rows in a table within a table", QStringLiteral("<table><tr><td>") + PlainTable(300) + QStringLiteral("</td></tr></table>"), {}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TPageMeasure m = MeasurePage(c.html);
        ASSERT_EQ(RefusalOf(c.html.size(), m), PageRefusal::None);
        EXPECT_LE(m.TableWork, MaxTableWork);
        EXPECT_EQ(!m.TableCuts.isEmpty(), c.cut);
        qsizetype before = 0;
        for (const TPageMeasure::Cut& cut : m.TableCuts) {
            EXPECT_EQ(cut.Table, c.tag);
            EXPECT_TRUE(QStringView(c.html).mid(cut.At).startsWith(QLatin1StringView("<tr>")));
            EXPECT_GT(cut.At, before);
            // Each piece begins a group of rows.
            EXPECT_EQ(QStringView(c.html).left(cut.At).count(QLatin1StringView("<tr>")) % c.rowsInPair, 0);
            before = cut.At;
        }
    }
    // What cannot be cut: a table with no tag of its own, or rows with none.
    for (const QString& html : {PlainTable(2000).remove(QStringLiteral("<table border=\"1\" cellpadding=\"2\">")),
                                PlainTable(2000).remove(QStringLiteral("<tr>"))}) {
        const TPageMeasure m = MeasurePage(html);
        EXPECT_TRUE(m.TableCuts.isEmpty());
        EXPECT_EQ(RefusalOf(html.size(), m), PageRefusal::TooComplex);
    }
}

TEST(PageDocument, ATableCutIntoPiecesHoldsWhatTheTableHeld)
{
    // The pieces of a table of 2000 rows, made as the view makes them: tables of its own
    // format one after the other, all its rows and cells in them in their order.
    const QString html = QStringLiteral("<p>Przed</p>") + PlainTable(2000) + QStringLiteral("<p>Po</p>");
    const TPageMeasure m = MeasurePage(html);
    ASSERT_FALSE(m.TableCuts.isEmpty());
    TPageDocument made;
    ASSERT_EQ(MakePage(made, html.toUtf8(), QStringLiteral("a.html"), QUrl(), TPageDeadline()), PageRefusal::None);
    QTextDocument qt;
    qt.setHtml(html);
    QList<QTextTable*> pieces;
    for (QTextFrame* f : made.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            pieces << t;
    ASSERT_EQ(pieces.size(), m.TableCuts.size() + 1);
    const auto* whole = qobject_cast<QTextTable*>(qt.rootFrame()->childFrames().value(0));
    ASSERT_TRUE(whole);
    int rows = 0;
    for (const QTextTable* piece : pieces) {
        EXPECT_EQ(piece->columns(), 5);
        EXPECT_EQ(piece->format().border(), whole->format().border());
        EXPECT_EQ(piece->format().cellPadding(), whole->format().cellPadding());
        rows += piece->rows();
    }
    EXPECT_EQ(rows, 2000);
    EXPECT_EQ(made.toPlainText().remove(u'\n'), qt.toPlainText().remove(u'\n'));
}

TEST(PageText, APageTooDeepOrTooLargeForTheViewIsALineInItsPlace)
{
    const QByteArray page = "<html><body><b>Tablica 0101</b></body></html>";
    EXPECT_EQ(LocalPageForView(page, QStringLiteral("/opisy/KNR.html")), LocalPageText(page));
    EXPECT_EQ(LocalPageForView(QByteArray("<b>").repeated(MaxPageDepth), QStringLiteral("a.html")),
              QString::fromLatin1(QByteArray("<b>").repeated(MaxPageDepth)));
    EXPECT_EQ(LocalPageForView(QByteArray("<b>").repeated(MaxPageDepth + 1), QStringLiteral("/opisy/<a>.html")),
              QStringLiteral("<p>Zbyt głębokie zagnieżdżenie znaczników strony &lt;/opisy/&lt;a&gt;.html&gt; "
                             "(więcej niż 64 poziomy): strona nie jest pokazywana.</p>"));
    EXPECT_EQ(LocalPageForView(QByteArray(MaxPageBytes + 1, 'x'), QStringLiteral("/opisy/KNR.html")),
              QStringLiteral("<p>Strona &lt;/opisy/KNR.html&gt; jest zbyt duża, by ją pokazać (ponad 4 MB).</p>"));
    EXPECT_EQ(LocalPageForView(QByteArray("<img>").repeated(MaxPageImages + 1), QStringLiteral("/opisy/KNR.html")),
              QStringLiteral("<p>Strona &lt;/opisy/KNR.html&gt; ma zbyt wiele obrazów, by ją pokazać (ponad 1000).</p>"));
    EXPECT_EQ(LocalPageForView(QByteArray("<table><tr><td>").repeated(21), QStringLiteral("/opisy/KNR.html")),
              QStringLiteral("<p>Strona &lt;/opisy/KNR.html&gt; jest zbyt złożona, by ją pokazać (zbyt wiele elementów, "
                             "komórek tabel lub tekstu w zagnieżdżonych tabelach).</p>"));
}

TEST(WebBrowser, APageNestedDeeperThanTheViewTakesShowsWhyInItsPlace)
{
    // 20 000 nested elements (80 KB): the view would take many seconds over it, and minutes
    // over more.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gleboka.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<html><body>") + QByteArray("<b>x").repeated(20000));
    }
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    ASSERT_TRUE(browser.NavigateFile(file));
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("Zbyt głębokie zagnieżdżenie znaczników strony <")
                                         + QDir::toNativeSeparators(file)
                                         + QStringLiteral("> (więcej niż 64 poziomy): strona nie jest pokazywana."));
    q7test::SaveScreenshot(browser, QStringLiteral("catalogue_page_too_deep"));
}

TEST(WebBrowser, APageTheViewCannotShowInBoundedTimeShowsWhyInItsPlace)
{
    // Each of these kept the view busy from half a minute to minutes; a case that runs away
    // ends the test program.
    const struct {
        const char* what;
        QByteArray page;
        QString line;
    } cases[] = {
        {"a quote inside a value, then 20 000 nested divisions", "<b x=a'>" + QByteArray("<div>").repeated(20000),
         QStringLiteral("Zbyt głębokie zagnieżdżenie znaczników strony <%1> (więcej niż 64 poziomy): strona nie jest "
                        "pokazywana.")},
        {"20 000 nested embed", QByteArray("<embed>").repeated(20000),
         QStringLiteral("Zbyt głębokie zagnieżdżenie znaczników strony <%1> (więcej niż 64 poziomy): strona nie jest "
                        "pokazywana.")},
        {"20 000 images", QByteArray("<img src=\"a.gif\">").repeated(20000),
         QStringLiteral("Strona <%1> ma zbyt wiele obrazów, by ją pokazać (ponad 1000).")},
        {"100 000 table cells", "<table><tr>" + QByteArray("<td>x</td>").repeated(100000),
         QStringLiteral("Strona <%1> jest zbyt złożona, by ją pokazać (zbyt wiele elementów, komórek tabel lub tekstu w "
                        "zagnieżdżonych tabelach).")},
    };
    QTemporaryDir dir;
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    q7test::Watchdog dog(std::chrono::seconds(30));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dog.arm(c.what);
        const QString file = dir.filePath(QStringLiteral("strona%1.html").arg(++n));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.page);
        f.close();
        ASSERT_TRUE(browser.NavigateFile(file));
        EXPECT_EQ(browser.toPlainText(), c.line.arg(QDir::toNativeSeparators(file)));
    }
    dog.disarm();
    q7test::SaveScreenshot(browser, QStringLiteral("catalogue_page_too_complex"));
}

TEST(WebBrowser, AStyleSheetIsAppliedWithinWhatIsLeftOfThePagesWork)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // 4000 elements, each matched against the 4000 rules of the large sheet.
    const QByteArray elements = QByteArray("<p>x").repeated(4000);
    // 20 000 line breaks after a list item: paragraphs of the list, were they kept as written.
    const QByteArray lines = "<ul><li>x</li>" + QByteArray("\n").repeated(20000) + "</ul>";
    write(QStringLiteral("maly.css"), "b { color: #ff0000 }");
    write(QStringLiteral("duzy.css"), QByteArray("i{color:blue}").repeated(4000) + "b { color: #ff0000 }");
    write(QStringLiteral("wiersze.css"), "b { color: #ff0000 } ul { white-space: pre }");
    write(QStringLiteral("zwykly.css"), "b { color: #ff0000 } ul { margin-left: 5px }");
    const struct {
        const char* sheet;
        const QByteArray& body;
        bool applied;
    } cases[] = {{"maly.css", elements, true},      {"duzy.css", elements, false},   {"brak.css", elements, false},
                 {"/dev/zero", elements, false},    {"wiersze.css", lines, false}, {"zwykly.css", lines, true},
                 {"wiersze.css", elements, true}};
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    q7test::Watchdog dog(std::chrono::seconds(30));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        dog.arm(c.sheet);
        const QString page = QStringLiteral("strona%1.html").arg(++n);
        write(page, "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + QByteArray(c.sheet)
                        + "\"></head><body><b>czerwony</b>" + c.body + "</body></html>");
        ASSERT_TRUE(browser.NavigateFile(dir.filePath(page)));
        const QTextBlock first = browser.document()->begin();
        ASSERT_TRUE(first.isValid());
        ASSERT_TRUE(first.text().startsWith(QStringLiteral("czerwony")));
        const QColor color = first.begin().fragment().charFormat().foreground().color();
        EXPECT_EQ(color == QColor(Qt::red), c.applied) << color.name().toStdString();
    }
}

TEST(WebBrowser, AnImageThatIsNoFileIsNotRead)
{
    // A device or a pipe never ends: the page shows without it.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("obraz.html"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>Przed<img src=\"/dev/zero\"><img src=\"file:///dev/urandom\">po</p>");
    }
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    q7test::Watchdog dog("an image read from a device", std::chrono::seconds(30));
    ASSERT_TRUE(browser.NavigateFile(file));
    browser.repaint();
    dog.disarm();
    EXPECT_TRUE(browser.toPlainText().startsWith(QStringLiteral("Przed")));
}

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A picture of that many pixels, one bit each: small on the disk, large once read.
void WritePicture(const QString& path, int width, int height, const char* format = "PNG")
{
    QImage picture(width, height, QImage::Format_Mono);
    picture.fill(1);
    ASSERT_TRUE(picture.save(path, format));
}

// What the view shows, without the places it gave long runs to end a line and the paragraphs
// it continued a long one in.
QString ShownText(const TOxWebBrowser& browser)
{
    return browser.toPlainText().remove(QChar(0x200B)).remove(u'\n');
}

// A text short enough to read in a message: runs of a character as "<character>{count}",
// other than printable ASCII by number, its length after the first 300 characters so written.
std::string Compact(const QString& text)
{
    std::string out;
    for (qsizetype i = 0; i < text.size();) {
        if (out.size() > 300)
            return out + "... (" + std::to_string(text.size()) + " characters)";
        qsizetype j = i;
        while (j < text.size() && text[j] == text[i])
            ++j;
        const char16_t c = text[i].unicode();
        out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "<U+" + QString::number(c, 16).toStdString() + ">";
        if (j - i > 1)
            out += "{" + std::to_string(j - i) + "}";
        i = j;
    }
    return out;
}

// The most memory the process has held so far.
qint64 PeakMemory()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

QString LineOf(PageRefusal refusal, const QString& file)
{
    QTextDocument line;
    line.setHtml(RefusalLine(refusal, QDir::toNativeSeparators(file)));
    return line.toPlainText();
}

}

TEST(WebBrowser, EachCostlyShapeOfAPageIsShownOrRefusedInBoundedTime)
{
    // Each of these held the view from half a minute to many minutes, or took gigabytes (the
    // pictures): a case that runs away ends the test program, and none may take more memory
    // than the goal's 256 MB. A page shown is the text Qt makes of it (with places to end a
    // line in long runs) or, were the machine too slow for it, the line saying it was not
    // shown in time.
    QTemporaryDir dir;
    WritePicture(dir.filePath(QStringLiteral("duzy.png")), 4000, 4000);
    {
        QFile large(dir.filePath(QStringLiteral("wielki.png")));
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.resize(qint64(1) << 30));
    }
    // Pictures of few pixels and bytes whose decoding takes Qt seconds to minutes.
    WriteFile(dir.filePath(QStringLiteral("skany.jpg")), ProgressiveJpeg(2048, 2048, 100000));
    WriteFile(dir.filePath(QStringLiteral("zera.png")), GreyPng(2048, 2048, qint64(4) << 30));
    WriteFile(dir.filePath(QStringLiteral("teksty.png")), GreyPng(16, 16, 16 * 17, false, PngText(1 << 20).repeated(2000)));
    WriteFile(dir.filePath(QStringLiteral("kody.gif")), Gif(10, 10, 700000));
    WriteFile(dir.filePath(QStringLiteral("wysoki.png")), GreyPng(1, 4096, 4096 * 2));
    WriteFile(dir.filePath(QStringLiteral("maly.png")), GreyPng(4, 4, 4 * 5));
    QByteArray sizes, faces, anchors, named, addresses;
    for (int i = 0; i < 16000; ++i)
        sizes += QStringLiteral("<span style=\"font-size:%1pt\">x</span>").arg(8 + i * 0.001, 0, 'f', 3).toUtf8();
    for (int i = 0; i < 20000; ++i) {
        faces += "<font face=\"krój" + QByteArray::number(i) + "\">x</font> ";
        anchors += "<a name=\"T" + QByteArray::number(i) + "\">x</a> ";
        named += "<b id=\"T" + QByteArray::number(i) + "\">x</b> ";
    }
    for (int i = 0; i < 40; ++i)
        addresses += "<img src=\"duzy.png?" + QByteArray::number(i) + "\">";
    const QString object(QChar::ObjectReplacementCharacter);
    // The text of a table as Qt reads it.
    auto tableText = [](int rows) {
        QTextDocument table;
        table.setHtml(PlainTable(rows));
        return table.toPlainText().remove(u'\n');
    };
    const struct {
        const char* what;
        QByteArray page;
        QString text;             // shown
        PageRefusal refusal;      // else refused so (TooSlow: shown or, on a slow machine, refused so)
    } cases[] = {
        {"one word of 512 KB", QByteArray(512 * 1024, 'x'), QString(512 * 1024, u'x'), PageRefusal::TooSlow},
        {"600 000 non-breaking spaces", QByteArray("&nbsp;").repeated(600000), QString(600000, u' '), PageRefusal::TooSlow},
        {"16 000 font sizes with no space", sizes, QString(16000, u'x'), PageRefusal::TooSlow},
        {"20 000 font faces", faces, {}, PageRefusal::TooComplex},
        {"20 000 anchors", anchors, QStringLiteral("x ").repeated(20000), PageRefusal::TooSlow},
        {"20 000 elements named", named, {}, PageRefusal::TooComplex},
        {"a letter with a million accents", "a" + QString(1000000, QChar(0x301)).toUtf8(),
         QStringLiteral("a") + QString(MaxPageMarks, QChar(0x301)), PageRefusal::TooSlow},
        {"a picture of 4000 x 4000 named by 40 addresses", addresses, object.repeated(40), PageRefusal::TooSlow},
        {"a picture of 1 GB", "<p>Przed<img src=\"wielki.png\">po</p>", QStringLiteral("Przed") + object + QStringLiteral("po"),
         PageRefusal::TooSlow},
        {"words a million pixels down", "<p style=\"margin-top:1000000px\">" + QByteArray("abcdefg ").repeated(8192) + "</p>",
         QStringLiteral("abcdefg ").repeated(8192), PageRefusal::TooSlow},
        {"a JPEG of 100 000 scans", "<p>Przed<img src=\"skany.jpg\">po</p>", QStringLiteral("Przed") + object + QStringLiteral("po"),
         PageRefusal::TooSlow},
        {"a PNG whose data inflates to 4 GB", "<p>Przed<img src=\"zera.png\">po</p>",
         QStringLiteral("Przed") + object + QStringLiteral("po"), PageRefusal::TooSlow},
        {"a PNG of texts inflating to 2 GB", "<p>Przed<img src=\"teksty.png\">po</p>",
         QStringLiteral("Przed") + object + QStringLiteral("po"), PageRefusal::TooSlow},
        {"a GIF whose codes make 2.9 billion pixels", "<p>Przed<img src=\"kody.gif\">po</p>",
         QStringLiteral("Przed") + object + QStringLiteral("po"), PageRefusal::TooSlow},
        // Lengths of many pages, in style sheets and in attributes: Qt lays a page out in fixed
        // point and went on for ever once a line crossed 8 388 608 pixels (the page of 76 bytes),
        // or laid pages out higher than that or below nothing.
        {"the page of 76 bytes: two margins of 17 000 000 pixels",
         "<p style=\"margin-top:17000000px\">x</p><p style=\"margin-top:17000000px\">y</p>", QStringLiteral("xy"), PageRefusal::TooSlow},
        {"margins below", "<p style=\"margin-bottom:17000000px\">x</p><p style=\"margin-bottom:17000000px\">y</p><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"margins of divisions", "<div style=\"margin-top:17000000px\">x</div><div style=\"margin-top:17000000px\">y</div>",
         QStringLiteral("xy"), PageRefusal::TooSlow},
        {"margins below nothing", "<p style=\"margin-top:-17000000px\">x</p><p style=\"margin-top:-17000000px\">y</p><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"margins to the sides", "<p style=\"margin-left:17000000px\">x</p><p style=\"margin-right:17000000px\">y</p>",
         QStringLiteral("xy"), PageRefusal::TooSlow},
        {"first lines' indents", "<p style=\"text-indent:17000000px\">x</p><p style=\"text-indent:-17000000px\">y</p>",
         QStringLiteral("xy"), PageRefusal::TooSlow},
        {"indents in steps", "<p style=\"-qt-block-indent:100000000\">x</p><ul style=\"-qt-list-indent:100000000\"><li>y</li></ul>",
         QStringLiteral("xy"), PageRefusal::TooSlow},
        {"line heights in pixels", "<p style=\"line-height:17000000px\">x<br>y<br>z</p>", QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"line heights in percent", "<p style=\"line-height:100000000%\">x<br>y<br>z</p>", QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"a rule's width", "<p>x</p><hr width=17000000><p>y</p>", QStringLiteral("xy"), PageRefusal::TooSlow},
        {"cells' padding of a table", "<table cellpadding=17000000><tr><td>x</td></tr><tr><td>y</td></tr></table><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"cells' spacing", "<table cellspacing=17000000><tr><td>x</td></tr><tr><td>y</td></tr></table><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"tables' borders", "<table border=17000000><tr><td>x</td></tr></table><table border=17000000><tr><td>y</td></tr></table><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"tables' heights", "<table height=17000000><tr><td>x</td></tr></table><table height=17000000><tr><td>y</td></tr></table><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"tables' margins",
         "<table style=\"margin-top:17000000px\"><tr><td>x</td></tr></table><table style=\"margin-top:17000000px\"><tr><td>y</td></tr></table>"
         "<p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"a table's width", "<table width=17000000><tr><td>x</td><td>y</td></tr></table><p>z</p>", QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"cells' widths", "<table><tr><td width=17000000>x</td><td width=17000000>y</td></tr></table><p>z</p>", QStringLiteral("xyz"),
         PageRefusal::TooSlow},
        {"cells' paddings", "<table><tr><td style=\"padding:17000000px\">x</td></tr><tr><td style=\"padding:17000000px\">y</td></tr></table><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"cells' borders",
         "<table><tr><td style=\"border:17000000px solid\">x</td></tr><tr><td style=\"border:17000000px solid\">y</td></tr></table><p>z</p>",
         QStringLiteral("xyz"), PageRefusal::TooSlow},
        {"a picture's width and height", "<p>x<img src=\"maly.png\" width=17000000 height=17000000>y</p><p>z</p>",
         QStringLiteral("x") + object + QStringLiteral("yz"), PageRefusal::TooSlow},
        {"a picture's width, its height by its proportions", "<p>x<img src=\"wysoki.png\" width=3000>y</p><p>z</p>",
         QStringLiteral("x") + object + QStringLiteral("yz"), PageRefusal::TooSlow},
        {"500 paragraphs, each 17 000 000 pixels below the last", QByteArray("<p style=\"margin-top:17000000px\">x</p>").repeated(500),
         QString(500, u'x'), PageRefusal::TooSlow},
        {"3000 paragraphs, each 17 000 000 pixels below the last", QByteArray("<p style=\"margin-top:17000000px\">x</p>").repeated(3000),
         {}, PageRefusal::TooLong},
        {"70 000 lines of 100 points", "<pre style=\"font-size:100pt\">" + QByteArray("x\n").repeated(70000) + "</pre>", {},
         PageRefusal::TooLong},
        // Ordinary tables, refused as too complex once: laid out in pieces of rows.
        {"a plain table of 300 rows", PlainTable(300).toUtf8(), tableText(300), PageRefusal::TooSlow},
        {"a plain table of 2000 rows", PlainTable(2000).toUtf8(), tableText(2000), PageRefusal::TooSlow},
        {"a plain table of 5000 rows", PlainTable(5000).toUtf8(), tableText(5000), PageRefusal::TooSlow},
    };
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    q7test::Watchdog dog(std::chrono::seconds(5));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(QStringLiteral("strona%1.html").arg(++n));
        WriteFile(file, c.page);
        const qint64 memory = PeakMemory();
        dog.arm(c.what);
        ASSERT_TRUE(browser.NavigateFile(file));
        browser.repaint();
        dog.disarm();
        EXPECT_LT(PeakMemory() - memory, 256 << 20);
        if (c.refusal == PageRefusal::TooLong) {
            // Or, on a machine too slow for it, not made in time.
            EXPECT_TRUE(browser.Refusal() == PageRefusal::TooLong || browser.Refusal() == PageRefusal::TooSlow);
            EXPECT_EQ(browser.toPlainText(), LineOf(browser.Refusal(), file));
        } else if (c.refusal != PageRefusal::TooSlow) {
            EXPECT_EQ(browser.Refusal(), c.refusal);
            EXPECT_EQ(browser.toPlainText(), LineOf(c.refusal, file));
        } else if (browser.Refusal() == PageRefusal::None) {
            const QString shown = ShownText(browser);
            EXPECT_TRUE(shown == c.text) << Compact(shown) << "\n" << Compact(c.text);
            // Laid out where a page can be.
            const qreal height = browser.document()->size().height();
            EXPECT_GT(height, 0);
            EXPECT_LE(height, MaxPageHeight);
        } else {
            EXPECT_EQ(browser.Refusal(), PageRefusal::TooSlow);
            EXPECT_EQ(browser.toPlainText(), LineOf(PageRefusal::TooSlow, file));
        }
    }
    q7test::SaveScreenshot(browser, QStringLiteral("catalogue_page_costly"));
}

TEST(PageDocument, PicturesAreReadOncePerFileWithinTheirBounds)
{
    QTemporaryDir dir;
    WritePicture(dir.filePath(QStringLiteral("maly.png")), 10, 8);
    WritePicture(dir.filePath(QStringLiteral("maly.gif")), 12, 6, "BMP");   // a BMP whatever its name
    WritePicture(dir.filePath(QStringLiteral("duzy.png")), 4000, 4000);
    for (const char* name : {"a.png", "b.png", "c.png"})
        WritePicture(dir.filePath(QLatin1String(name)), 2000, 2000);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("maly.png")), dir.filePath(QStringLiteral("dowiazanie.png"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("potok.png"))).constData(), 0600), 0);
    WriteFile(dir.filePath(QStringLiteral("rysunek.svg")),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>");
    {
        // A picture at its head, the rest a hole: larger than a picture may be.
        QFile f(dir.filePath(QStringLiteral("ogromny.png")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QImage(10, 10, QImage::Format_Mono).save(&f, "PNG");
        ASSERT_TRUE(f.resize(MaxPictureBytes + 1));
    }
    QByteArray inline_;
    {
        QBuffer b(&inline_);
        b.open(QIODevice::WriteOnly);
        QImage(3, 5, QImage::Format_Mono).save(&b, "PNG");
    }
    // Pictures whose decoding took seconds to minutes though they are of few bytes and pixels
    // (a JPEG's scan again and again, 1.2 MB; a PNG's data of zeros, 4 MB; its texts of a
    // megabyte each, 2 MB; a GIF's codes each making 4095 pixels, 1 MB), each beside one of its kind
    // that is read. An interlaced PNG of 8 x 8 has rows of 1, 1, 2, 2, 4, 4 and 8 pixels in its
    // seven passes, 1, 1, 1, 2, 2, 4 and 4 of them, each with a byte of its filter: 79 bytes.
    WriteFile(dir.filePath(QStringLiteral("progresywny.jpg")), ProgressiveJpeg(2048, 2048));
    WriteFile(dir.filePath(QStringLiteral("skany.jpg")), ProgressiveJpeg(2048, 2048, 100000));
    WriteFile(dir.filePath(QStringLiteral("szary.png")), GreyPng(2048, 2048, 2048 * 2049));
    WriteFile(dir.filePath(QStringLiteral("przeplot.png")), GreyPng(8, 8, 79, true));
    WriteFile(dir.filePath(QStringLiteral("zera.png")), GreyPng(2048, 2048, qint64(4) << 30));
    WriteFile(dir.filePath(QStringLiteral("teksty.png")), GreyPng(16, 16, 16 * 17, false, PngText(1 << 20).repeated(2000)));
    WriteFile(dir.filePath(QStringLiteral("obraz.gif")), Gif(40, 30));
    WriteFile(dir.filePath(QStringLiteral("kody.gif")), Gif(10, 10, 700000));
    const QUrl page = QUrl::fromLocalFile(dir.filePath(QStringLiteral("strona.html")));
    const struct {
        const char* what;
        QStringList addresses;   // named in this order by one page
        QSize size;              // of the last picture given ((1, 1): nothing shown)
        int read;                // pictures read from their files in all
    } cases[] = {
        {"a picture", {QStringLiteral("maly.png")}, {10, 8}, 1},
        {"one file named by 40 addresses, a link and its full path",
         [&] {
             QStringList names;
             for (int i = 0; i < 40; ++i)
                 names << QStringLiteral("maly.png?%1").arg(i);
             return names << QStringLiteral("dowiazanie.png") << QUrl::fromLocalFile(dir.filePath(QStringLiteral("maly.png"))).toString();
         }(),
         {10, 8}, 1},
        {"a picture read by what it holds", {QStringLiteral("maly.gif")}, {12, 6}, 1},
        {"a picture in the page's own address", {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(inline_.toBase64())}, {3, 5}, 1},
        {"4000 x 4000 pixels", {QStringLiteral("duzy.png")}, {1, 1}, 0},
        {"a file larger than a picture may be", {QStringLiteral("ogromny.png")}, {1, 1}, 0},
        {"no picture Qt reads but a drawing", {QStringLiteral("rysunek.svg")}, {1, 1}, 0},
        {"a device", {QStringLiteral("/dev/zero")}, {1, 1}, 0},
        {"a pipe", {QStringLiteral("potok.png")}, {1, 1}, 0},
        {"no file", {QStringLiteral("brak.png")}, {1, 1}, 0},
        {"three of 4 million pixels: the third over the page's pixels",
         {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")}, {1, 1}, 2},
        {"a progressive JPEG", {QStringLiteral("progresywny.jpg")}, {2048, 2048}, 1},
        {"a JPEG of 100 000 scans", {QStringLiteral("skany.jpg")}, {1, 1}, 0},
        {"a PNG", {QStringLiteral("szary.png")}, {2048, 2048}, 1},
        {"an interlaced PNG", {QStringLiteral("przeplot.png")}, {8, 8}, 1},
        {"a PNG whose data inflates to 4 GB", {QStringLiteral("zera.png")}, {1, 1}, 0},
        {"a PNG of texts inflating to 2 GB", {QStringLiteral("teksty.png")}, {1, 1}, 0},
        {"a GIF", {QStringLiteral("obraz.gif")}, {40, 30}, 1},
        {"a GIF whose codes make 2.9 billion pixels", {QStringLiteral("kody.gif")}, {1, 1}, 0},
    };
    // A case that runs away ends the test program.
    q7test::Watchdog dog(std::chrono::seconds(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dog.arm(c.what);
        TPageResources resources;
        resources.Begin(page, TPageMeasure{});
        QPixmap last;
        for (const QString& address : c.addresses) {
            const QVariant v = resources.Load(QTextDocument::ImageResource, QUrl(address));
            // Never nothing: for nothing Qt would read the file itself.
            ASSERT_EQ(v.userType(), QMetaType::QPixmap);
            last = v.value<QPixmap>();
            ASSERT_FALSE(last.isNull());
        }
        EXPECT_EQ(last.size(), c.size);
        EXPECT_EQ(resources.PicturesRead(), c.read);
    }
    dog.disarm();
}

TEST(PageDocument, TheTextIsMadeSoThatQtLaysItOutInTimeGrowingWithItsLength)
{
    const QString accent(QChar(0x301));
    const QString breakHere(QChar(0x200B));
    const struct {
        const char* what;
        QString html;
        QString text;   // the document's text after, its paragraphs joined by "|"
    } cases[] = {
        {"words", QStringLiteral("<p>Wykopy ręczne w gruncie kat. I-II</p>"), QStringLiteral("Wykopy ręczne w gruncie kat. I-II")},
        {"a run as long as may be", QString(MaxPageRun, u'x'), QString(MaxPageRun, u'x')},
        {"a run one longer", QString(MaxPageRun + 1, u'x'), QString(MaxPageRun, u'x') + breakHere + u'x'},
        {"a run over several tags", QStringLiteral("<b>") + QString(200, u'x') + QStringLiteral("</b><i>") + QString(200, u'y'),
         QString(200, u'x') + QString(56, u'y') + breakHere + QString(144, u'y')},
        {"non-breaking spaces", QStringLiteral("&nbsp;").repeated(MaxPageRun + 2),
         QString(MaxPageRun, QChar(0xA0)) + breakHere + QString(2, QChar(0xA0))},
        {"a run that spaces end", QStringList(3, QString(200, u'x')).join(u' '), QStringList(3, QString(200, u'x')).join(u' ')},
        {"letters with their marks", QStringLiteral("a") + accent.repeated(MaxPageMarks) + QStringLiteral("e") + accent,
         QStringLiteral("a") + accent.repeated(MaxPageMarks) + QStringLiteral("e") + accent},
        {"a letter with too many marks", QStringLiteral("a") + accent.repeated(100) + QStringLiteral("b"),
         QStringLiteral("a") + accent.repeated(MaxPageMarks) + QStringLiteral("b")},
        {"marks outside the first plane", QStringLiteral("a") + QString::fromUcs4(U"\U0001D167").repeated(20),
         QStringLiteral("a") + QString::fromUcs4(U"\U0001D167").repeated(MaxPageMarks)},
        {"a run of letters outside the first plane", QString::fromUcs4(U"\U0001D400").repeated(MaxPageRun / 2 + 1),
         QString::fromUcs4(U"\U0001D400").repeated(MaxPageRun / 2) + breakHere + QString::fromUcs4(U"\U0001D400")},
        {"a long paragraph", QStringLiteral("<p>") + QStringLiteral("abcdefg ").repeated(MaxPageBlock / 8) + QStringLiteral("abcdefg"),
         QStringLiteral("abcdefg ").repeated(MaxPageBlock / 8) + u'|' + QStringLiteral("abcdefg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument doc;
        doc.setHtml(c.html);
        ASSERT_TRUE(NormalisePage(doc, TPageDeadline()));
        const QString text = doc.toRawText().replace(QChar::ParagraphSeparator, u'|');
        EXPECT_TRUE(text == c.text) << Compact(text) << "\n" << Compact(c.text);
    }
}

TEST(PageDocument, EachLengthIsTakenWithinWhatAPageCanShow)
{
    // Lengths of many pages, in styles and in attributes, beside lengths a page has (which stay
    // as they are); a picture of 2 x 1000 pixels named with its width alone, and one of 2 x 10.
    const QString tall = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(GreyPng(2, 1000, 1000 * 3).toBase64());
    const QString small = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(GreyPng(2, 10, 10 * 3).toBase64());
    const QString html =
        QStringLiteral("<p style=\"margin-top:17000000px; margin-bottom:-5px; margin-left:30px; text-indent:-17000000px; "
                       "line-height:17000000px\">a</p>"
                       "<p style=\"line-height:100000000%; -qt-block-indent:100000000\">b</p>"
                       "<ul style=\"-qt-list-indent:5000\"><li>c</li></ul><hr width=17000000>"
                       "<table border=17000000 cellpadding=17000000 cellspacing=3 width=200% height=17000000 "
                       "style=\"margin-top:17000000px\"><tr><td width=17000000 style=\"padding:17000000px; border:2px solid\">d</td>"
                       "<td width=50>e</td></tr></table><p><img src=\"%1\" width=20><img src=\"%2\" width=20></p>")
            .arg(tall, small);
    TPageDocument doc;
    ASSERT_EQ(MakePage(doc, html.toUtf8(), QStringLiteral("a.html"), QUrl(), TPageDeadline()), PageRefusal::None);
    const int levels = int(MaxPageLength / doc.indentWidth());
    QTextBlock b = doc.begin();
    EXPECT_EQ(b.blockFormat().topMargin(), MaxPageLength);
    EXPECT_EQ(b.blockFormat().bottomMargin(), 0);
    EXPECT_EQ(b.blockFormat().leftMargin(), 30);
    EXPECT_EQ(b.blockFormat().textIndent(), -MaxPageLength);
    EXPECT_EQ(b.blockFormat().lineHeight(), MaxLineHeight);
    b = b.next();
    EXPECT_EQ(b.blockFormat().lineHeight(), MaxLineHeightPercent);
    EXPECT_EQ(b.blockFormat().indent(), levels);
    b = b.next();
    ASSERT_TRUE(b.textList());
    EXPECT_EQ(b.textList()->format().indent(), levels);
    b = b.next();
    EXPECT_EQ(b.blockFormat().lengthProperty(QTextFormat::BlockTrailingHorizontalRulerWidth),
              QTextLength(QTextLength::FixedLength, MaxPageLength));
    QTextTable* table = nullptr;
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(f);
    ASSERT_TRUE(table);
    const QTextTableFormat tf = table->format();
    EXPECT_EQ(tf.border(), MaxPageLength);
    EXPECT_EQ(tf.cellPadding(), MaxPageLength);
    EXPECT_EQ(tf.cellSpacing(), 3);
    EXPECT_EQ(tf.topMargin(), MaxPageLength);
    EXPECT_EQ(tf.width(), QTextLength(QTextLength::PercentageLength, 100));
    EXPECT_EQ(tf.height(), QTextLength(QTextLength::FixedLength, MaxPageLength));
    EXPECT_EQ(tf.columnWidthConstraints(),
              (QList<QTextLength>{QTextLength(QTextLength::FixedLength, MaxPageLength), QTextLength(QTextLength::FixedLength, 50)}));
    const QTextTableCellFormat cell = table->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(cell.topPadding(), MaxPageLength);
    EXPECT_EQ(cell.leftPadding(), MaxPageLength);
    EXPECT_EQ(cell.bottomBorder(), 2);
    // The picture 10 000 pixels high at its width is shown 8192 high, its proportions kept; the
    // other as it is named.
    QList<QTextImageFormat> pictures;
    for (QTextBlock p = doc.begin(); p.isValid(); p = p.next())
        for (auto it = p.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures << it.fragment().charFormat().toImageFormat();
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].height(), MaxPictureSide);
    EXPECT_DOUBLE_EQ(pictures[0].width(), 20 * MaxPictureSide / 10000);
    EXPECT_EQ(pictures[1].width(), 20);
    EXPECT_FALSE(pictures[1].hasProperty(QTextFormat::ImageHeight));
}

TEST(PageDocument, QtLaysAPageOutNoHigherThanItIsReckoned)
{
    // Pages of each kind of part, laid out at widths from a few pixels to a screen's: what Qt
    // lays out of them is never higher than TPageHeights reckons before.
    const QString picture = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(GreyPng(3, 700, 700 * 4).toBase64());
    const struct {
        const char* what;
        QString html;
    } cases[] = {
        {"words", QStringLiteral("<p>Wykopy ręczne w gruncie kat. I-II, odwóz urobku na odległość do 1 km.</p>").repeated(40)},
        {"long words and ones of other scripts",
         QStringLiteral("<p>Konstantynopolitańczykowianeczka ΑΒΓΔΕΖΗΘ Съешьже 東京都千代田区 สวัสดีครับ 12345678901234567890</p>").repeated(20)},
        {"a word of 2000 letters", QString(2000, u'w')},
        {"lines broken", QStringLiteral("a<br>") + QStringLiteral("<br>").repeated(30) + QStringLiteral("b")},
        {"lines kept as written", QStringLiteral("<pre>") + QStringLiteral("wiersz tekstu\n").repeated(50) + QStringLiteral("</pre>")},
        {"large fonts", QStringLiteral("<p style=\"font-size:100pt\">Roboty ziemne i rozbiórkowe</p>").repeated(5)},
        {"line heights", QStringLiteral("<p style=\"line-height:300%\">a b c d e</p><p style=\"line-height:40px\">f g h</p>"
                                        "<p style=\"line-height:10px\">i j</p>")},
        {"margins and indents", QStringLiteral("<p style=\"margin:4000px; text-indent:300px\">a b</p>").repeated(3)},
        {"lists", QStringLiteral("<ul>") + QStringLiteral("<li>pozycja listy</li>").repeated(30) + QStringLiteral("</ul>")},
        {"pictures", QStringLiteral("<p>a<img src=\"%1\">b<img src=\"%1\" width=30>c</p>").arg(picture)},
        {"a table of many columns and long cells",
         QStringLiteral("<table border=1 cellpadding=5>")
             + QStringLiteral("<tr>%1</tr>").arg(QStringLiteral("<td>Wykopy ręczne w gruncie kat. I-II z odwozem</td>").repeated(12)).repeated(10)
             + QStringLiteral("</table>")},
        {"tables in tables", QStringLiteral("<table border=2 cellspacing=4><tr><td>a b<table border=1><tr><td>c d e</td><td>f</td></tr>"
                                            "<tr><td>g</td></tr></table>h</td><td>i</td></tr></table>")
                                 .repeated(5)},
        {"a table of rows of one height", QStringLiteral("<table height=3000><tr><td>a</td></tr></table>")},
    };
    // The view's lines end between words only; were lines to end within words too, every
    // character is taken on a line of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto wrap : {QTextOption::WordWrap, QTextOption::WrapAtWordBoundaryOrAnywhere}) {
            for (const qreal width : {5, 60, 500, 2000}) {
                SCOPED_TRACE(testing::Message() << "wrap " << int(wrap) << ", width " << width);
                TPageDocument doc;
                QTextOption option = doc.defaultTextOption();
                option.setWrapMode(wrap);
                doc.setDefaultTextOption(option);
                ASSERT_EQ(MakePage(doc, c.html.toUtf8(), QStringLiteral("a.html"), QUrl(), TPageDeadline()), PageRefusal::None);
                doc.setPageSize(QSizeF(width, -1));
                const qreal laid = doc.documentLayout()->documentSize().height();
                EXPECT_GT(laid, 0);
                EXPECT_LE(laid, doc.Heights().Below(-1, doc.characterCount()));
            }
        }
    }
}

TEST(PageDocument, AParagraphGoesOnInTheNextAsItsContinuation)
{
    // Paragraphs with space between them, a first line's indent, and items of a list: the
    // continuation of a long one has no space before it, no indent and is no item.
    const QString words = QStringLiteral("abcdefg ").repeated(MaxPageBlock / 8 + 1);
    QTextDocument doc;
    doc.setHtml(QStringLiteral("<p style=\"margin-top:10px; margin-bottom:20px; text-indent:30px\">") + words
                + QStringLiteral("</p><ul><li>") + words + QStringLiteral("</li><li>b</li></ul>"));
    ASSERT_TRUE(NormalisePage(doc, TPageDeadline()));
    ASSERT_EQ(doc.blockCount(), 5);
    const QTextBlock first = doc.begin(), second = first.next(), item = second.next(), rest = item.next(), next = rest.next();
    EXPECT_EQ(first.blockFormat().topMargin(), 10);
    EXPECT_EQ(first.blockFormat().bottomMargin(), 0);
    EXPECT_EQ(first.blockFormat().textIndent(), 30);
    EXPECT_EQ(second.blockFormat().topMargin(), 0);
    EXPECT_EQ(second.blockFormat().bottomMargin(), 20);
    EXPECT_EQ(second.blockFormat().textIndent(), 0);
    ASSERT_TRUE(item.textList());
    EXPECT_EQ(rest.textList(), nullptr);
    EXPECT_EQ(next.textList(), item.textList());
    EXPECT_EQ(item.textList()->count(), 2);
    EXPECT_EQ(item.textList()->itemNumber(next), 1);
    EXPECT_EQ(rest.blockFormat().indent(), item.blockFormat().indent() + item.textList()->format().indent());
}

TEST(PageDocument, TheTextKeepsAFewFonts)
{
    // A size and a spacing beyond reason, a list of ten families, then a hundred fonts.
    QString html = QStringLiteral("<span style=\"font-size:1000pt; letter-spacing:100000px\">y</span>")
                   + QStringLiteral("<font face=\"") + QStringLiteral("a,").repeated(10) + QStringLiteral("\">z</font>");
    for (int i = 0; i < 100; ++i)
        html += QStringLiteral("<span style=\"font-family:'Krój %1'; font-size:%2pt; font-weight:%3\">x</span>")
                    .arg(i)
                    .arg(8 + i * 0.01)
                    .arg(401 + i);
    QTextDocument doc;
    doc.setHtml(html);
    ASSERT_TRUE(NormalisePage(doc, TPageDeadline()));
    QList<QTextFragment> fragments;
    QSet<QString> fonts;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
        fragments << it.fragment();
        fonts.insert(it.fragment().charFormat().font().key());
    }
    EXPECT_LE(fonts.size(), MaxPageFonts + 1);
    ASSERT_GE(fragments.size(), 4);
    EXPECT_EQ(fragments[0].text(), QStringLiteral("y"));
    EXPECT_EQ(fragments[0].charFormat().fontPointSize(), 100);
    EXPECT_EQ(fragments[0].charFormat().fontLetterSpacing(), 100);
    EXPECT_EQ(fragments[1].text(), QStringLiteral("z"));
    EXPECT_EQ(fragments[1].charFormat().fontFamilies().toStringList(), QStringList(4, QStringLiteral("a")));
    // The first fonts keep their families, their sizes taken in half points and weights in
    // hundreds; the text in the rest takes the page's own font.
    const QTextCharFormat first = fragments[2].charFormat();
    EXPECT_EQ(first.fontFamilies().toStringList(), QStringList{QStringLiteral("Krój 0")});
    EXPECT_EQ(first.fontPointSize(), 8);
    EXPECT_EQ(first.fontWeight(), 400);
    const QTextCharFormat rest = fragments.last().charFormat();
    EXPECT_EQ(fragments.last().text(), QString(100 - (MaxPageFonts - 2), u'x'));
    for (const int p : {QTextFormat::FontFamilies, QTextFormat::FontPointSize, QTextFormat::FontWeight})
        EXPECT_FALSE(rest.hasProperty(p)) << p;
}

TEST(WebBrowser, AnOrdinaryPageIsTheDocumentQtMakesOfIt)
{
    // The program's own description page (index, anchors, links, a picture of its own in the
    // background) is what Qt makes of it, format for format.
    QTemporaryDir dir;
    WritePicture(dir.filePath(QStringLiteral("index.gif")), 16, 16);
    const QString file = dir.filePath(QStringLiteral("KNR.html"));
    const QByteArray bytes = q7::toCp1250(CataloguePage(50));
    WriteFile(file, bytes);
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    ASSERT_TRUE(browser.NavigateFile(file));
    ASSERT_EQ(browser.Refusal(), PageRefusal::None);
    QTextDocument qt;
    qt.setDefaultFont(browser.document()->defaultFont());
    qt.setBaseUrl(QUrl::fromLocalFile(dir.path() + u'/'));
    qt.setHtml(LocalPageText(bytes));
    EXPECT_EQ(browser.toPlainText(), qt.toPlainText());
    EXPECT_EQ(browser.document()->blockCount(), qt.blockCount());
    // Qt names a background picture only where its own reader read it.
    const QRegularExpression background(QStringLiteral(" background=\"[^\"]*\""));
    EXPECT_EQ(browser.document()->toHtml().remove(background), qt.toHtml().remove(background));
    const QBrush picture = browser.document()->rootFrame()->frameFormat().background();
    EXPECT_EQ(picture.style(), Qt::TexturePattern);
    EXPECT_EQ(picture.texture().size(), QSize(16, 16));
    // The topics' anchors are there to go to.
    EXPECT_EQ(browser.verticalScrollBar()->value(), 0);
    browser.scrollToAnchor(QStringLiteral("T140"));
    EXPECT_GT(browser.verticalScrollBar()->value(), 0);
    q7test::SaveScreenshot(browser, QStringLiteral("catalogue_description_ordinary"));
}

TEST(WebBrowser, APageNotLaidOutInItsTimeIsRefusedAndTheNextIsShown)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KNR.html"));
    WriteFile(file, q7::toCp1250(CataloguePage(50)));
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    browser.SetTimeLimit(std::chrono::milliseconds(0));
    ASSERT_TRUE(browser.NavigateFile(file));
    EXPECT_EQ(browser.Refusal(), PageRefusal::TooSlow);
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("Strony <%1> nie udało się pokazać w rozsądnym czasie (jest zbyt "
                                                    "długa lub zbyt złożona): strona nie jest pokazywana.")
                                         .arg(QDir::toNativeSeparators(file)));
    q7test::SaveScreenshot(browser, QStringLiteral("catalogue_page_too_slow"));
    browser.SetTimeLimit(PageTimeLimit);
    ASSERT_TRUE(browser.NavigateFile(file));
    EXPECT_EQ(browser.Refusal(), PageRefusal::None);
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Tablica: 0050 - Roboty ziemne")));
}

TEST(WebBrowser, BackAndForwardShowThePagesVisited)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("a.html")), "<p>Strona A</p><p><a href=\"b.html\">dalej</a></p>");
    WriteFile(dir.filePath(QStringLiteral("b.html")), "<p>Strona B</p>" + QByteArray("<p>wiersz</p>").repeated(200));
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    QList<bool> back, forward;
    QObject::connect(&browser, &QTextBrowser::backwardAvailable, [&](bool on) { back << on; });
    QObject::connect(&browser, &QTextBrowser::forwardAvailable, [&](bool on) { forward << on; });
    ASSERT_TRUE(browser.NavigateFile(dir.filePath(QStringLiteral("a.html"))));
    // A link to another local page is followed in the view.
    emit browser.anchorClicked(QUrl(QStringLiteral("b.html")));
    EXPECT_TRUE(browser.toPlainText().startsWith(QStringLiteral("Strona B")));
    browser.verticalScrollBar()->setValue(100);
    browser.backward();
    EXPECT_TRUE(browser.toPlainText().startsWith(QStringLiteral("Strona A")));
    EXPECT_EQ(back.last(), false);
    EXPECT_EQ(forward.last(), true);
    browser.forward();
    EXPECT_TRUE(browser.toPlainText().startsWith(QStringLiteral("Strona B")));
    EXPECT_EQ(browser.verticalScrollBar()->value(), 100);   // where it was left
    EXPECT_EQ(back.last(), true);
    EXPECT_EQ(forward.last(), false);
    browser.NavigateWait(QStringLiteral("about:blank"));
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    EXPECT_EQ(back.last(), false);
}

TEST(PageDocument, AnchorsAreWhereQtPutsThem)
{
    // A page's anchors as the view makes the page (their plain names read as titles and made
    // names again) and as Qt reads the page itself: the same characters with the same names,
    // titles and links.
    const struct {
        const char* what;
        QString html;
        int renamed;   // anchors read as titles
    } cases[] = {
        {"a heading", QStringLiteral("<b><a name=\"T5\">Tablica 5</a></b> dalej"), 1},
        {"an anchor of elements", QStringLiteral("<a name=\"x\">A<b>B</b>C</a> D"), 1},
        {"two of one name", QStringLiteral("<a name=\"x\">A</a><a name=\"x\">B</a>"), 1},
        {"one in a title", QStringLiteral("<div title=\"Pomoc\"><a name=\"x\">A</a> B</div>"), 0},
        {"a title in one", QStringLiteral("<a name=\"x\"><b title=\"Pomoc\">A</b></a> B"), 0},
        {"a link beside", QStringLiteral("<a name=\"x\">A <a href=\"#x\">do A</a></a>"), 1},
        {"with no text", QStringLiteral("<a name=\"x\"></a>Tekst"), 0},
        {"with a title", QStringLiteral("<a name=\"x\" title=\"Pomoc\">Tekst</a>"), 0},
        {"a title like the name", QStringLiteral("<span title=\"x\">t</span><a name=\"x\">A</a>"), 0},
        {"named by an id", QStringLiteral("<p id=\"y\">Z</p>"), 0},
        {"with a style sheet", QStringLiteral("<style>a{color:red}</style><a name=\"x\">A</a>"), 0},
        {"a name not plain", QStringLiteral("<a NAME=\"x\">A</a> <a n&#97;me=\"y\">B</a> <a name=\"&eacute;\">C</a>"), 1},
    };
    struct Piece {
        QString text;
        QStringList names;
        QString title, href;
        bool anchor;
        bool operator==(const Piece&) const = default;
    };
    // Character by character: the pieces of one format may be cut otherwise.
    auto pieces = [](const QTextDocument& doc) {
        QList<Piece> out;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                for (const QChar c : it.fragment().text())
                    out << Piece{QString(c), f.anchorNames(), f.toolTip(), f.anchorHref(), f.isAnchor()};
            }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MeasurePage(c.html).Anchors.size(), c.renamed);
        TPageDocument made;
        ASSERT_EQ(MakePage(made, c.html.toUtf8(), QStringLiteral("a.html"), QUrl(), TPageDeadline()), PageRefusal::None);
        QTextDocument qt;
        qt.setHtml(c.html);
        const QList<Piece> ours = pieces(made), theirs = pieces(qt);
        ASSERT_EQ(ours.size(), theirs.size());
        for (qsizetype i = 0; i < ours.size(); ++i)
            EXPECT_TRUE(ours[i] == theirs[i]) << i << ": " << ours[i].text.toStdString() << " / " << theirs[i].text.toStdString()
                                              << " " << ours[i].names.join(u',').toStdString() << " / "
                                              << theirs[i].names.join(u',').toStdString();
    }
}

TEST(WebBrowser, APageIsLaidOutAnewWithinTheHeightBoundAtEachWidthAndFont)
{
    // A page nearly as high as the view lays out, shown, the view narrowed to a word a line and
    // its font made larger step by step, each way the view's font changes: Qt laid the page out
    // anew in the background with no bound and went on for ever once the page was over twice
    // as high as that. Each step is laid out whole at once, or not made.
    const struct {
        const char* what;
        std::function<void(TOxWebBrowser&)> larger;   // by 3 points
    } ways[] = {
        {"Ctrl and the wheel", [](TOxWebBrowser& b) { pagerelayout::CtrlWheel(*b.viewport(), 3); }},
        {"zoomIn", [](TOxWebBrowser& b) { b.zoomIn(3); }},
        {"the view's font", [](TOxWebBrowser& b) {
             QFont font = b.font();
             font.setPointSizeF(font.pointSizeF() + 3);
             b.setFont(font);
         }},
        {"the program's font", [](TOxWebBrowser&) {
             QFont font = QApplication::font();
             font.setPointSizeF(font.pointSizeF() + 3);
             QApplication::setFont(font);
         }},
    };
    const struct ProgramsFont {
        QFont font = QApplication::font();
        ~ProgramsFont() { QApplication::setFont(font); }
    } programs;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("strona.html"));
    q7test::Watchdog dog(std::chrono::seconds(10));
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        QApplication::setFont(programs.font);
        TOxWebBrowser browser;
        browser.resize(500, 300);
        browser.show();
        const pagerelayout::Page page = pagerelayout::NearlyTooLong(browser.font());
        EXPECT_GT(page.reckoned, 0.85 * MaxPageHeight);
        EXPECT_LE(page.reckoned, MaxPageHeight);
        WriteFile(file, page.bytes);
        dog.arm(std::string(way.what) + ": shown");
        ASSERT_TRUE(browser.NavigateFile(file));
        ASSERT_EQ(browser.Refusal(), PageRefusal::None);
        const QString text = ShownText(browser);
        const qreal size = browser.font().pointSizeF();
        dog.arm(std::string(way.what) + ": narrowed");
        pagerelayout::Narrowest(browser, *browser.viewport());
        // What Qt lays out of the page when it is asked for its end (a scroll to the end).
        const qreal narrow = browser.document()->size().height();
        EXPECT_LE(narrow, MaxPageHeight);
        browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum() / 2);
        for (int step = 1; step <= 10; ++step) {
            SCOPED_TRACE(step);
            dog.arm(std::string(way.what) + ": larger, step " + std::to_string(step));
            const qreal before = browser.font().pointSizeF();
            const int place = browser.verticalScrollBar()->value();
            way.larger(browser);
            // The program's font reaches the view in an event of its own.
            ASSERT_TRUE(q7test::WaitUntil([&] { return !browser.RelayOutPending(); }));
            const qreal height = browser.document()->size().height();
            dog.disarm();
            ASSERT_EQ(browser.Refusal(), PageRefusal::None);
            EXPECT_LE(height, MaxPageHeight);
            // A step not made leaves the view where it was.
            if (browser.font().pointSizeF() == before)
                EXPECT_EQ(browser.verticalScrollBar()->value(), place);
            EXPECT_EQ(browser.document()->defaultFont().toString().toStdString(), browser.font().toString().toStdString());
        }
        // Larger as far as the page could be laid out, not to the end.
        EXPECT_GT(browser.font().pointSizeF(), size);
        EXPECT_LT(browser.font().pointSizeF(), size + 10 * 3);
        EXPECT_TRUE(ShownText(browser) == text) << Compact(ShownText(browser));
    }
}

TEST(WebBrowser, APageLaidOutAnewIsSoWithinItsTimeOrRefused)
{
    // Each change of the view that lays the page out anew gives it the time a page has to be
    // shown (here none): Qt did it in the background with no bound on its time (half a second
    // for a table of 5000 rows, in the program's thread). A page not laid out anew in its time
    // gives its place to the line saying so.
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_TRUE(windows);
    const struct {
        const char* what;
        std::function<void(TOxWebBrowser&)> change;
    } changes[] = {
        {"narrowed", [](TOxWebBrowser& b) { b.resize(300, 300); }},
        {"widened", [](TOxWebBrowser& b) { b.resize(800, 300); }},
        {"Ctrl and the wheel", [](TOxWebBrowser& b) { pagerelayout::CtrlWheel(*b.viewport(), 1); }},
        {"zoomOut", [](TOxWebBrowser& b) { b.zoomOut(1); }},
        {"the view's font", [](TOxWebBrowser& b) { b.setFont(QFont(QStringLiteral("DejaVu Serif"), 11)); }},
        {"a style sheet's font", [](TOxWebBrowser& b) { b.setStyleSheet(QStringLiteral("QTextBrowser { font-size: 14pt }")); }},
        // Its frame and scroll bar of another width.
        {"another style", [&](TOxWebBrowser& b) { b.setStyle(windows.get()); }},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KNR.html"));
    WriteFile(file, q7::toCp1250(CataloguePage(50)));
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        TOxWebBrowser browser;
        browser.resize(500, 300);
        browser.show();
        ASSERT_TRUE(browser.NavigateFile(file));
        ASSERT_EQ(browser.Refusal(), PageRefusal::None);
        // Made higher the view lays out nothing anew: the page stays.
        browser.SetTimeLimit(std::chrono::milliseconds(0));
        browser.resize(500, 400);
        QCoreApplication::processEvents();
        ASSERT_EQ(browser.Refusal(), PageRefusal::None);
        c.change(browser);
        QCoreApplication::processEvents();
        EXPECT_EQ(browser.Refusal(), PageRefusal::TooSlow);
        EXPECT_TRUE(browser.toPlainText() == LineOf(PageRefusal::TooSlow, file)) << Compact(browser.toPlainText());
        // The next page has its time again.
        browser.SetTimeLimit(PageTimeLimit);
        ASSERT_TRUE(browser.NavigateFile(file));
        EXPECT_EQ(browser.Refusal(), PageRefusal::None);
    }
}

TEST(WebBrowser, ChangesThatComeBeforeThePageIsLaidOutAnewAreLaidOutOnce)
{
    // Each notch of the wheel and each step of a resize laid the page out anew at once, each
    // within a time of its own: a turn of the wheel over a large page held the window for the
    // sum of them. What comes before the page is laid out anew is laid out with it, once.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KNR.html"));
    WriteFile(file, q7::toCp1250(CataloguePage(200)));
    TOxWebBrowser browser;
    browser.resize(500, 300);
    browser.show();
    ASSERT_TRUE(browser.NavigateFile(file));
    ASSERT_EQ(browser.Refusal(), PageRefusal::None);
    const QString text = ShownText(browser);
    const QFont shown = browser.document()->defaultFont();
    const qreal width = browser.document()->pageSize().width();
    EXPECT_EQ(browser.RelayOuts(), 0);

    const std::function<void()> changes[] = {
        [&] { pagerelayout::CtrlWheel(*browser.viewport(), 1); },
        [&] { pagerelayout::CtrlWheel(*browser.viewport(), 1); },
        [&] { browser.resize(450, 300); },
        [&] { pagerelayout::CtrlWheel(*browser.viewport(), 1); },
        [&] { browser.resize(420, 340); },
        [&] { browser.zoomIn(1); },
    };
    for (const auto& change : changes) {
        change();
        // The page keeps its layout meanwhile.
        EXPECT_TRUE(browser.RelayOutPending());
        EXPECT_EQ(browser.RelayOuts(), 0);
        EXPECT_EQ(browser.document()->defaultFont().toString().toStdString(), shown.toString().toStdString());
        EXPECT_EQ(browser.document()->pageSize().width(), width);
    }
    ASSERT_TRUE(q7test::WaitUntil([&] { return !browser.RelayOutPending(); }));
    EXPECT_EQ(browser.RelayOuts(), 1);
    EXPECT_EQ(browser.Refusal(), PageRefusal::None);
    EXPECT_EQ(browser.font().pointSizeF(), shown.pointSizeF() + 4);
    EXPECT_EQ(browser.document()->defaultFont().toString().toStdString(), browser.font().toString().toStdString());
    EXPECT_EQ(browser.document()->pageSize().width(), browser.viewport()->width());
    EXPECT_LT(browser.viewport()->width(), width);
    EXPECT_TRUE(ShownText(browser) == text) << Compact(ShownText(browser));

    // Changes that end where they began lay nothing out; a change of the height alone neither.
    browser.zoomIn(2);
    browser.zoomOut(2);
    browser.resize(480, 340);
    browser.resize(420, 300);
    ASSERT_TRUE(q7test::WaitUntil([&] { return !browser.RelayOutPending(); }));
    EXPECT_EQ(browser.RelayOuts(), 1);

    // All of them are laid out within one time: here none, the page refused once.
    browser.SetTimeLimit(std::chrono::milliseconds(0));
    for (const auto& change : changes)
        change();
    ASSERT_TRUE(q7test::WaitUntil([&] { return !browser.RelayOutPending(); }));
    EXPECT_EQ(browser.RelayOuts(), 2);
    EXPECT_EQ(browser.Refusal(), PageRefusal::TooSlow);
    EXPECT_TRUE(browser.toPlainText() == LineOf(PageRefusal::TooSlow, file)) << Compact(browser.toPlainText());
}

TEST(WebBrowser, ChangesThatComeWhileThePageIsLaidOutAreLaidOutOnceAfterIt)
{
    // The notches and steps of a resize the window system queued while the page was laid out
    // anew were each laid out anew after it, one after another.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KNR.html"));
    WriteFile(file, q7::toCp1250(CataloguePage(200)));
    const struct {
        const char* what;
        std::function<void(TOxWebBrowser&)> first;
    } firsts[] = {
        {"a notch", [](TOxWebBrowser& b) { pagerelayout::CtrlWheel(*b.viewport(), 1); }},
        {"a resize", [](TOxWebBrowser& b) { b.resize(450, 300); }},
    };
    for (const auto& c : firsts) {
        SCOPED_TRACE(c.what);
        TOxWebBrowser browser;
        browser.resize(500, 300);
        browser.show();
        ASSERT_TRUE(browser.NavigateFile(file));
        ASSERT_EQ(browser.Refusal(), PageRefusal::None);
        const QString text = ShownText(browser);
        const qreal size = browser.font().pointSizeF();
        int steps = 0;
        browser.OnLayoutStep = [&] {
            if (++steps != 1)
                return;
            // Queued as the window system queues them while the thread is busy.
            QMetaObject::invokeMethod(
                &browser,
                [&] {
                    pagerelayout::CtrlWheel(*browser.viewport(), 1);
                    browser.resize(400, 300);
                    pagerelayout::CtrlWheel(*browser.viewport(), 1);
                    browser.resize(380, 320);
                    pagerelayout::CtrlWheel(*browser.viewport(), 1);
                },
                Qt::QueuedConnection);
        };
        c.first(browser);
        ASSERT_TRUE(q7test::WaitUntil([&] { return steps > 0 && !browser.RelayOutPending(); }));
        EXPECT_EQ(browser.RelayOuts(), 2);
        EXPECT_EQ(browser.Refusal(), PageRefusal::None);
        EXPECT_EQ(browser.document()->defaultFont().toString().toStdString(), browser.font().toString().toStdString());
        EXPECT_GE(browser.font().pointSizeF(), size + 3);
        EXPECT_EQ(browser.document()->pageSize().width(), browser.viewport()->width());
        EXPECT_TRUE(ShownText(browser) == text) << Compact(ShownText(browser));
    }
}

TEST(WebBrowser, ATurnOfTheWheelAndResizesOverALargePageTakeTheTimeOfOneLayout)
{
    // Twelve notches and two resizes over a page of a megabyte took half a minute of
    // processor time: each laid the page out anew within a time of its own, a resize twice
    // (for the view and for its frame), and a zoom twice more (Qt's own layout after the
    // view's). Queued together, they are laid out once.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KNR.html"));
    WriteFile(file, q7::toCp1250(CataloguePage(1300)));
    TOxWebBrowser browser;
    browser.resize(700, 500);
    browser.show();
    ASSERT_TRUE(browser.NavigateFile(file));
    ASSERT_EQ(browser.Refusal(), PageRefusal::None);
    q7test::Watchdog dog("twelve notches and two resizes", std::chrono::seconds(3 * PageTimeLimit.count() / 1000 + 1));
    for (int notch = 0; notch < 12; ++notch) {
        pagerelayout::CtrlWheel(*browser.viewport(), 1);
        if (notch == 3)
            browser.resize(600, 500);
        if (notch == 8)
            browser.resize(650, 400);
    }
    ASSERT_TRUE(q7test::WaitUntil([&] { return !browser.RelayOutPending(); }));
    dog.disarm();
    EXPECT_EQ(browser.RelayOuts(), 1);
    EXPECT_EQ(browser.document()->pageSize().width(), browser.viewport()->width());
}
