/*
 * Checks how a DOS catalogue text becomes an HTML page, first as a plain conversion from bytes to
 * a page, then as the call that finds the text in a folder, returns the page and saves it under
 * Opisy. The expected texts are readable strings that mazovia encodes, and the page that comes
 * back is cut into its index and its preformatted lines so that both can be compared exactly. In
 * the tests with files a prompts guard collects the message boxes, so a silent success and a
 * reported failure can be told apart. The last suite repeats the save over an earlier page once
 * for each kind of refused write.
 */
#include "Q7CKnrText.h"

#include "OxutilDos.h"
#include "Q7CPage.h"

#include <Q7CReg.h>
#include <refusedwrite.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Catalogue text as the DOS program stored it: Mazovia bytes, CR LF lines.
QByteArray mazovia(const QStringList& lines)
{
    // The join sets CR LF between the lines and the added one ends the last line. That final CR LF
    // gives no extra empty line on the page: {"x"} is stored as "x\r\n" and is expected back as
    // the single line "x".
    return WinToMazovia(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The lines between <pre> and </pre>.
QStringList preLines(const QString& page)
{
    // The page's own markup breaks lines with LF CR, while the catalogue's text keeps CR LF. The 7
    // skips the five characters of the tag and the two of its line break, so the first line starts
    // clean.
    const qsizetype from = page.indexOf(QStringLiteral("<pre>\n\r")) + 7;
    const qsizetype to = page.indexOf(QStringLiteral("</pre>"));
    return page.mid(from, to - from).split(QStringLiteral("\r\n"));
}

// Cuts the index out with both its tags, the 5 being the length of the closing one. A page without
// entries therefore gives the bare "<ul>\n\r</ul>" and not an empty string.
QString indexOf(const QString& page)
{
    const qsizetype from = page.indexOf(QStringLiteral("<ul>"));
    const qsizetype to = page.indexOf(QStringLiteral("</ul>"));
    return page.mid(from, to - from + 5);
}

// Returns void because ASSERT_TRUE needs it. A failed open ends only this helper, not the test
// that called it. The file is closed on return, so its bytes are on disk before the converter
// reads them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}

// A topic line leaves nothing at its own place when it is a chapter (5, 6), but writes a heading
// line when it is a table (105, 205, 350). In both cases the anchor waits for the next line that
// has text, and empty lines are passed over. The directive words are matched in any letter case,
// as "!topic 205" and "!Topic 350" show.
TEST(CataloguePage, TopicsGiveIndexEntriesAnchorsAndTableHeadings)
{
    struct Case {
        const char* what;
        QStringList text;
        QString index;
        QStringList lines;
    };
    // The list's tags stand on the page even when the text has no numbered topic, so every
    // expected index begins with this.
    const QString ul = QStringLiteral("<ul>\n\r");
    const QList<Case> cases = {
        {"chapter topic: index entry, next line with text is the anchor",
         {"!TOPIC 5 Roboty ziemne", "", "Wykopy ręczne"},
         ul + "<li><a href=\"#T5\">Roboty ziemne</a></li>\n\r</ul>",
         {"", "<b><a name=\"T5\">Wykopy ręczne</a></b>"}},
        // 105: table 1 of the hundreds, four digits; the line keeps its blanks around the title.
        {"table topic 105",
         {"!TOPIC 105 Koparki", "  Nakłady  "},
         ul + "<li><a href=\"#T105\">Tablica: 0005 - Koparki</a></li>\n\r</ul>",
         {"<b>Tablica: 0005 - Koparki </b>", "<b><a name=\"T105\">Nakłady</a></b>"}},
        {"table topic 205 is 9905, 350 is itself",
         {"!topic 205 A", "x", "!Topic 350 B", "y"},
         ul + "<li><a href=\"#T205\">Tablica: 9905 - A</a></li>\n\r"
              "<li><a href=\"#T350\">Tablica: 0350 - B</a></li>\n\r</ul>",
         {"<b>Tablica: 9905 - A </b>", "<b><a name=\"T205\">x</a></b>", "<b>Tablica: 0350 - B </b>",
          "<b><a name=\"T350\">y</a></b>"}},
        {"directives never reach the page",
         {"!WIDTH 80", "!scroll", "!NoWrap", "!INDEX", "tekst"},
         ul + "</ul>",
         {"tekst"}},
        {"topic without a number: no index entry, anchor T0",
         {"!TOPIC Bez numeru", "tekst"},
         ul + "</ul>",
         {"<b><a name=\"T0\">tekst</a></b>"}},
        // Two topics before any text: both anchors land on that text.
        {"two topics in a row",
         {"!TOPIC 5 A", "!TOPIC 6 B", "tekst"},
         ul + "<li><a href=\"#T5\">A</a></li>\n\r<li><a href=\"#T6\">B</a></li>\n\r</ul>",
         {"<a name=\"T5\"></a><b><a name=\"T6\">tekst</a></b>"}},
        {"the catalogue's own markup characters are text",
         {"a < b & c > d"},
         ul + "</ul>",
         {"a &lt; b &amp; c &gt; d"}},
    };
    // EXPECT is used so that one failing case does not hide the rest, and the label tells which
    // case it was.
    for (const Case& c : cases) {
        const QString page = CatalogueTextPage(QStringLiteral("KNR2-01"), mazovia(c.text));
        EXPECT_EQ(indexOf(page), c.index) << c.what;
        EXPECT_EQ(preLines(page), c.lines) << c.what;
    }
}

// Every index entry links to an anchor of the page, also for topics the text ends with.
void ExpectEveryIndexLinkHasItsAnchor(const QString& page, const char* what)
{
    // Only links inside the index are collected. A link in the body may name a topic that this
    // text does not have, so it is left out. The name is looked up with its closing quote, so that
    // T1 is not found in T10.
    static const QRegularExpression link(QStringLiteral("<li><a href=\"#(T[0-9]+)\">"));
    for (auto it = link.globalMatch(indexOf(page)); it.hasNext();) {
        const QString name = it.next().captured(1);
        EXPECT_TRUE(page.contains(QStringLiteral("<a name=\"%1\">").arg(name))) << what << ": " << name.toStdString();
    }
}

// A topic at the end of the text has no later line to carry its anchor, so an empty anchor is
// added to the end of the last line written. Several waiting topics go there in order: after
// "!TOPIC 105 A" and "!TOPIC 6 B" the heading of 105 is followed by T105 and then T6.
TEST(CataloguePage, EveryIndexLinkHasItsAnchor)
{
    const struct {
        const char* what;
        QStringList text;
        QStringList lines;
    } cases[] = {
        {"table topic last", {"tekst", "!TOPIC 350 Tablica bez opisu"},
         {"tekst", "<b>Tablica: 0350 - Tablica bez opisu </b><a name=\"T350\"></a>"}},
        {"chapter topic last", {"tekst", "!TOPIC 5 Rozdział"}, {"tekst<a name=\"T5\"></a>"}},
        {"topic followed by empty lines only", {"!TOPIC 7 A", "", "  "}, {"", "  <a name=\"T7\"></a>"}},
        {"two topics last", {"x", "!TOPIC 105 A", "!TOPIC 6 B"},
         {"x", "<b>Tablica: 0005 - A </b><a name=\"T105\"></a><a name=\"T6\"></a>"}},
    };
    for (const auto& c : cases) {
        const QString page = CatalogueTextPage(QStringLiteral("K"), mazovia(c.text));
        EXPECT_EQ(preLines(page), c.lines) << c.what;
        ExpectEveryIndexLinkHasItsAnchor(page, c.what);
    }
}

// A link is the byte 4, a topic number, the byte 5, the shown text and a second byte 5. Without
// the second one the link runs to the end of the line, a number that cannot be read gives T0, and
// a byte 4 with no byte 5 after it stays as text.
TEST(CataloguePage, LinksBecomeAnchorsToTopics)
{
    // Some literals are broken after an escape because a hex escape takes in every hex digit that
    // follows: "\x04105" would be one character, not a byte 4 and the number 105.
    const struct {
        QByteArray line;
        QString html;
    } cases[] = {
        {"patrz \x04" "105\x05tablica\x05 dalej", "patrz <a href=\"#T105\">tablica</a> dalej"},
        {"\x04" "5\x05" "a\x05 i \x04" "6\x05" "b\x05", "<a href=\"#T5\">a</a> i <a href=\"#T6\">b</a>"},
        {"bez końca \x04" "7\x05tekst", "bez ko\xc5\x84" "ca <a href=\"#T7\">tekst</a>"},
        {"\x04xy\x05" "z\x05", "<a href=\"#T0\">z</a>"},
        {"samo \x04 bez pary", "samo \x04 bez pary"},
    };
    for (const auto& c : cases) {
        // The line is passed without a closing CR LF, so this also shows that an unended last line
        // reaches the page.
        const QString page = CatalogueTextPage(QStringLiteral("K"), WinToMazovia(QString::fromUtf8(c.line)));
        EXPECT_EQ(preLines(page), QStringList{QString::fromUtf8(c.html.toUtf8())}) << c.line.constData();
    }
}

// Compares the whole page character by character, including the repeated title and the LF CR
// breaks. Any change to the frame has to be made here too.
TEST(CataloguePage, FrameOfThePage)
{
    const QString page = CatalogueTextPage(QStringLiteral("KNR"), mazovia({"x"}));
    const QString head = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n\r"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"pl\" xml:lang=\"pl\">\n\r\n\r<head>\n\r\n\r"
        "<title>Katalog KNR</title>\n\r</head>\n\r\n\r<body background=\"index.gif\"><hr align=left>"
        "<font style=\"COLOR: black; FONT: 8pt/11pt 'curier new'\"><br>\n\r<title>Katalog KNR</title>\n\r"
        "<h3>Katalog KNR</h3>\n\r<ul>\n\r</ul>\n\r<pre>\n\rx</pre>\n\r");
    // The program's page footer: product and maker, linked only when there is an address.
    EXPECT_EQ(page, head + PageFooterHtml(QString(), u"\n\r") + QStringLiteral("</font></body></html>"));
    // The text holds no topic and no link, so an href could come only from the footer.
    EXPECT_FALSE(page.contains(QStringLiteral("href")));
    const QString linked = CatalogueTextPage(QStringLiteral("KNR"), mazovia({"x"}), QStringLiteral("https://example.org"));
    EXPECT_TRUE(linked.contains(QStringLiteral("<a href=\"https://example.org\">Tarvio https://example.org</a>")))
        << linked.toStdString();
    // An address adds the link but does not repeat the product's name.
    EXPECT_EQ(linked.count(QStringLiteral("R7-Iduvada")), 1);
}

TEST(CataloguePage, AnyBytesGiveAPage)
{
    // The fixed seed gives the same bytes on every run, so the round number in a failure message
    // is enough to repeat it.
    QRandomGenerator rng(7);
    for (int round = 0; round < 200; ++round) {
        // The length runs from 0 to 1999, so an empty text can come up as well. The bytes need no
        // first value because the loop below sets each of them.
        QByteArray bytes(int(rng.bounded(2000)), Qt::Uninitialized);
        for (char& b : bytes) {
            // Mostly the characters that mean something here.
            const quint32 pick = rng.bounded(10);
            b = pick < 3 ? "\x04\x05!\r\n0123456789TOPIC"[rng.bounded(19)] : char(rng.bounded(256));
        }
        const QString page = CatalogueTextPage(QStringLiteral("K"), bytes);
        ASSERT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE"))) << round;
        ASSERT_TRUE(page.endsWith(QStringLiteral("</font></body></html>"))) << round;
        ExpectEveryIndexLinkHasItsAnchor(page, "random");
    }
}

// Follows a designation from its file name to the saved page: the extension is replaced by .html,
// the text is found, the page is returned and the same page is stored.
TEST(CatalogueDescription, NamesAndFolders)
{
    EXPECT_EQ(CatalogueDescriptionName(QStringLiteral("KNR2-01.X")), QStringLiteral("KNR2-01.html"));
    EXPECT_EQ(CatalogueDescriptionName(QStringLiteral("KNR2-01")), QStringLiteral("KNR2-01.html"));
    // An empty name is the sign of refusal. It is given for a slash of either kind, for two dots
    // together, for a leading dot and for an empty designation.
    for (const char* refused : {"../x", "a/b", "a\\b", "x..y", ".x", ""})
        EXPECT_EQ(CatalogueDescriptionName(QString::fromLatin1(refused)), QString()) << refused;

    QTemporaryDir txt, data;
    q7::ScriptedPromptsGuard prompts;
    q7test::ScopedRegistryDir registry;
    // The address goes in after the registry scope has begun and before the conversion, which
    // takes it from the settings for the footer.
    SettingsStore.WriteMachineString(QStringLiteral("HomePageUrl"), QStringLiteral("https://tarvio.example"));
    // The file's letter case differs from the designation's, as after a copy from DOS media.
    writeFile(txt.filePath("knr2-01.txt"), mazovia({"!TOPIC 5 Wykopy", "Łopaty"}));
    const QString page = CatalogueTextToHtml(QStringLiteral("KNR2-01.X"), txt.path(), data.path());
    EXPECT_TRUE(page.contains(QStringLiteral("<b><a name=\"T5\">Łopaty</a></b>")));
    // The maker's address of the settings is linked at the foot.
    EXPECT_TRUE(page.contains(PageFooterHtml(QStringLiteral("https://tarvio.example"), u"\n\r")));
    // The saved page takes its name from the designation, not from the letter case of the text
    // file, and the Opisy folder is made on the way.
    QFile saved(data.filePath("Opisy/KNR2-01.html"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The returned page is a Unicode string, while the file holds it in code page 1250, so the two
    // are compared after encoding.
    EXPECT_EQ(saved.readAll(), q7::toCp1250(page));
    EXPECT_TRUE(prompts->boxes.isEmpty());

    // No text, or a designation that would leave its folder: the empty page, nothing written.
    QTemporaryDir data2;
    writeFile(txt.filePath("x.TXT"), mazovia({"x"}));
    EXPECT_EQ(CatalogueTextToHtml(QStringLiteral("BRAK"), txt.path(), data2.path()), QStringLiteral("<HTML></HTML>"));
    // Seen from the folder sub, "../x" points back at the x.TXT written above, and the answer is
    // still the empty page.
    EXPECT_EQ(CatalogueTextToHtml(QStringLiteral("../x"), txt.path() + "/sub", data2.path()),
              QStringLiteral("<HTML></HTML>"));
    EXPECT_FALSE(QDir(data2.filePath("Opisy")).exists());
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// A save that fails costs the user only the stored copy: the page is still returned, with one box
// for each failure.
TEST(CatalogueDescription, AFailedSaveIsReportedAndTheTextStillShown)
{
    QTemporaryDir txt, data;
    q7::ScriptedPromptsGuard prompts;
    writeFile(txt.filePath("K.TXT"), mazovia({"nowy"}));
    // Something that is not a file holds the page's name: the save cannot replace it.
    ASSERT_TRUE(QDir(data.path()).mkpath("Opisy/K.html/stary"));
    EXPECT_TRUE(CatalogueTextToHtml(QStringLiteral("K"), txt.path(), data.path()).contains(QStringLiteral("nowy")));
    EXPECT_TRUE(QDir(data.filePath("Opisy/K.html/stary")).exists());
    // The size is asserted, not just expected, because the next line reads the first box and would
    // run past an empty list.
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, q7test::FolderAtTheNameText(data.filePath("Opisy/K.html")));

    // A catalogue folder that is a file: "Opisy" cannot be made.
    writeFile(data.filePath("plik"), "x");
    EXPECT_TRUE(CatalogueTextToHtml(QStringLiteral("K"), txt.path(), data.filePath("plik")).contains(QStringLiteral("nowy")));
    // The guard keeps the boxes of both calls, so the second failure is the one at index 1.
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Nie można utworzyć folderu <")));
}

namespace knrtextrefused {

// Holds no state of its own. It only hands one kind of refusal to the test as its parameter.
class RefusedDescriptionPage : public ::testing::TestWithParam<q7test::Refusal> {};

// The description page made from a catalogue's text over an earlier page, on a disk that takes
// no byte of it, or a part, or with the rename refused: the earlier page stays byte for byte
// with nothing beside it, the box names the page and the reason, and the text is still shown.
TEST_P(RefusedDescriptionPage, KeepsTheEarlierPageAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString txt = q7test::freshDir(QStringLiteral("knrtext-refused-txt"));
    const QString data = q7test::freshDir(QStringLiteral("knrtext-refused-data"));
    q7::ScriptedPromptsGuard prompts;
    q7test::ScopedRegistryDir registry;
    QStringList lines = {"!TOPIC 1 Roboty ziemne"};
    // Sixty lines of 50 or 51 characters make a page of more than 3000 characters, long enough for
    // a write to be cut off part way.
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("Wiersz %1 opisu katalogu: wykopy, nasypy i zasypki.").arg(i);
    writeFile(txt + QStringLiteral("/K.TXT"), mazovia(lines));
    ASSERT_TRUE(QDir(data).mkpath(QStringLiteral("Opisy")));
    const QString target = data + QStringLiteral("/Opisy/K.html");
    writeFile(target, "<HTML>stary opis</HTML>");
    QString page;
    {
        // The refusal is tied to this block, so that the checks after it read the disk in its
        // normal state.
        const q7test::RefusedWrite refused(refusal, target, 300);
        page = CatalogueTextToHtml(QStringLiteral("K"), txt, data);
    }
    EXPECT_TRUE(page.contains(QStringLiteral("Wiersz 59 opisu")));
    EXPECT_EQ(prompts->boxTexts(), QStringList{q7test::RefusedText(refusal, target)});
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<HTML>stary opis</HTML>"));
    // Hidden and system entries are listed too, so that a leftover temporary file of any kind
    // would show up.
    EXPECT_EQ(QDir(data + QStringLiteral("/Opisy")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("K.html")});
}

// Each refusal runs as a test of its own, named after it, so a failure tells at once which kind
// broke.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedDescriptionPage, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

}
