#include "OxWebBrowser.h"
#include "Q7CKnrText.h"
#include "OxutilDos.h"
#include "screenshots.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>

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
