#include "OxPageText.h"
#include "OxWebBrowser.h"
#include "Q7CKnrText.h"
#include "OxutilDos.h"
#include "screenshots.h"
#include "watchdog.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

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

TEST(PageText, APageTooDeepOrTooLargeForTheViewIsALineInItsPlace)
{
    const QByteArray page = "<html><body><b>Tablica 0101</b></body></html>";
    EXPECT_EQ(LocalPageForView(page, QStringLiteral("/opisy/KNR.html")), LocalPageText(page));
    EXPECT_EQ(LocalPageForView(QByteArray("<b>").repeated(MaxPageDepth), QStringLiteral("a.html")),
              QString::fromLatin1(QByteArray("<b>").repeated(MaxPageDepth)));
    EXPECT_EQ(LocalPageForView(QByteArray("<b>").repeated(MaxPageDepth + 1), QStringLiteral("/opisy/<a>.html")),
              QStringLiteral("<p>Zbyt głębokie zagnieżdżenie znaczników strony &lt;/opisy/&lt;a&gt;.html&gt; "
                             "(więcej niż 64 poziomów): strona nie jest pokazywana.</p>"));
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
                                         + QStringLiteral("> (więcej niż 64 poziomów): strona nie jest pokazywana."));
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
         QStringLiteral("Zbyt głębokie zagnieżdżenie znaczników strony <%1> (więcej niż 64 poziomów): strona nie jest "
                        "pokazywana.")},
        {"20 000 nested embed", QByteArray("<embed>").repeated(20000),
         QStringLiteral("Zbyt głębokie zagnieżdżenie znaczników strony <%1> (więcej niż 64 poziomów): strona nie jest "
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
