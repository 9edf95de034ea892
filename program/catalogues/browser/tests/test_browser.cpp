#include "OxPageText.h"
#include "OxWebBrowser.h"
#include "Q7CKnrText.h"
#include "OxutilDos.h"
#include "screenshots.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
        const char* html;
        int depth;
    } cases[] = {
        {"", 0},
        {"tekst bez znaczników", 0},
        {"<b>x</b><i>y</i>", 1},
        {"<html><body><pre><b><a name=\"T5\">x</a></b></pre></body></html>", 5},
        // Elements that close their own kind.
        {"<p>a<p>b<p>c", 1},
        {"<ul><li>a<li>b<li>c</ul>", 2},
        {"<ul><li>a<ul><li>b</ul></ul>", 4},
        {"<table><tr><td>a<td>b<tr><td>c</table>", 3},
        {"<dl><dt>a<dd>b<dt>c</dl>", 2},
        // Elements without content, and elements closed in their tag.
        {"<br><img src=\"a.gif\"><hr align=left><b/><DIV/>", 0},
        // An end tag closes what was opened inside the element it names; one of nothing open
        // closes nothing.
        {"<b><i>x</b><s>y</s><u>", 2},
        {"</b></b><b>", 1},
        {"<B>x</b><b>", 1},
        // Comments and declarations hold nothing; a quoted value holds no tag.
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><!-- <b><b> -->x", 0},
        {"<a title=\"<b><b>\" href='<i>'>x</a>", 1},
        // Any "<" opens a tag for the view, also in text.
        {"grubość < 5 cm> i < 10 cm>", 2},
        {"<script><b><b>", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlNestingDepth(QString::fromUtf8(c.html), 1000), c.depth) << c.html;
    // Counting stops past the limit given.
    EXPECT_EQ(HtmlNestingDepth(QStringLiteral("<b>").repeated(100000), 64), 65);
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
