// The HTML export's body over small estimates: the walk (numbers, page breaks, description,
// stops), position blocks, sum tables, the title page and the text rules of a valid page.
#include "htmltest.h"

#include <LaBil.h>
#include <OxutilWords.h>
#include <Q7CCoefs.h>
#include <Q7CKjs.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPage.h>
#include <Q7CReg.h>
#include <Q7CSystem.h>
#include <Q7CUtil.h>
#include <q7/codec.h>
#include <q7/numtext.h>

#include <QMap>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace htmltest;

namespace {

// Reads the literal as UTF-8, so the Polish letters in the expected texts come out whole.
QString Str(const char* s) { return QString::fromUtf8(s); }

// The texts of the cells of a class, in page order.
QStringList Cells(const QString& page, const QString& cls)
{
    // The quote after the class name makes the match exact, and class has to be the cell's first
    // attribute. The lazy group ends at the nearest closing tag and keeps inner markup, so a
    // wrapped figure comes back with its span. A dot does not match a line feed, so a cell whose
    // content runs over two lines is not found.
    QStringList out;
    const QRegularExpression re(QStringLiteral("<td class=\"") + cls + QStringLiteral("\"[^>]*>(.*?)</td>"));
    for (auto it = re.globalMatch(page); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

int Occurrences(const QString& page, const QString& text) { return int(page.count(text)); }

// The first page opens with the same div without the style, so counting this text counts the
// breaks and not the pages.
const QString kBreak = QStringLiteral("<div class=\"GLOWNY\" style=\"page-break-before: always;\">");

// Adds nothing to HtmlTest; it gives these tests a suite name of their own.
class HtmlWalk : public HtmlTest {};

// Chapters and positions share one sequence per chapter; a page break comes only before a
// chapter that is not the first child, at the levels the option names.
TEST_F(HtmlWalk, NumbersAndPageBreaks)
{
    // In the tree below, level 1 breaks before "Trzeci" and "Czwarty", which makes 2. Level 2 adds
    // "Drugi w trzecim", which makes 3, and level 9 finds nothing deeper to add. "Pierwszy w
    // trzecim" is a first child and never counts. A level that is not a number breaks nowhere,
    // like 0.
    const struct {
        const char* level;
        int breaks;
    } cases[] = {{"0", 0}, {"1", 2}, {"2", 3}, {"9", 3}, {"x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Each case needs an empty estimate, so the fixture is taken down and set up again within
        // the test. The calls stay paired: the first TearDown ends the framework's own SetUp, and
        // the last SetUp is ended by the framework's TearDown. Pointers and options of the
        // previous case are void after this.
        TearDown();
        SetUp();
        TQ7TopNode* root = Root();
        Position(root, QStringLiteral("p1"), 1);
        Position(root, QStringLiteral("p2"), 1);
        TQ7TopNode* third = AddChapter(root, QStringLiteral("Trzeci"));
        AddChapter(third, QStringLiteral("Pierwszy w trzecim"));
        TQ7TopNode* inner = AddChapter(third, QStringLiteral("Drugi w trzecim"));
        Position(inner, QStringLiteral("p3"), 1);
        AddChapter(root, QStringLiteral("Czwarty"));
        // Set after SetUp, which starts the options afresh.
        host.Opts.NewPageLevel = QString::fromLatin1(c.level);
        const QString page = Body();
        // The root has a number cell too, but an empty one. The two positions before the first
        // chapter use up 1 and 2, so that chapter is 3.
        EXPECT_EQ(Text(Cells(page, QStringLiteral("N_NUMER"))), Text((QStringList{QString(), QStringLiteral("3."), QStringLiteral("3.1."), QStringLiteral("3.2."), QStringLiteral("4.")})));
        // Positions carry their number in a div and without the closing dot of the chapters: p3 is
        // the first child of chapter 3.2 and so becomes 3.2.1.
        const QRegularExpression number(QStringLiteral("<div class=\"POZYCJA_NUMER\">([^<]*)</div>"));
        QStringList numbers;
        for (auto it = number.globalMatch(page); it.hasNext();)
            numbers << it.next().captured(1);
        EXPECT_EQ(Text(numbers), Text((QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3.2.1")})));
        EXPECT_EQ(Occurrences(page, kBreak), c.breaks);
        // Every page has its header; each page break ends a page with the footer.
        EXPECT_EQ(Occurrences(page, QStringLiteral("<div class=\"GLOWNY_NAGLOWEK\">")), c.breaks + 1);
        // One more than the breaks, because the last page ends with a footer as well.
        EXPECT_EQ(Occurrences(page, QStringLiteral("<div class=\"STOPKA\">")), c.breaks + 1);
    }

    // A first child never breaks, whatever the level.
    TearDown();
    SetUp();
    // "A" is the first child of the root and "B" the first child of "A", so neither may break even
    // at level 9.
    AddChapter(AddChapter(Root(), QStringLiteral("A")), QStringLiteral("B"));
    host.Opts.NewPageLevel = QStringLiteral("9");
    EXPECT_EQ(Occurrences(Body(), kBreak), 0);
}

TEST_F(HtmlWalk, ContinuousNumbersAndSymbolsWithoutTheirLetter)
{
    TQ7TopNode* root = Root();
    // Each position is the first of its own chapter. Numbered by chapter they would be 1.1 and
    // 2.1, so the 1 and 2 expected below show the continuous count.
    Position(AddChapter(root, QStringLiteral("A")), QStringLiteral("a"), 1, QStringLiteral("KNR2-02A.0101"));
    Position(AddChapter(root, QStringLiteral("B")), QStringLiteral("b"), 1, QStringLiteral("KNR-W"));
    // With these options the first catalogue symbol loses everything from the "A" on, while the W
    // of "KNR-W" stays, as it follows a hyphen and not a digit.
    host.Opts.PrintNo2 = host.Opts.PrintSymKNR = host.Opts.PrintNoChar = true;
    const QString page = Body();
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"POZYCJA_NUMER\">1</div>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"POZYCJA_NUMER\">2</div>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"POZYCJA_PODSTAWA\">KNR2-02<br>0101-01</div>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"POZYCJA_PODSTAWA\">KNR-W<br>0101-01</div>")));
    // The continuous count concerns positions only; the chapters keep their own numbers.
    EXPECT_EQ(Text(Cells(page, QStringLiteral("N_NUMER"))), Text((QStringList{QString(), QStringLiteral("1."), QStringLiteral("2.")})));
}

TEST_F(HtmlWalk, DescriptionAndTwoLineCompanyBetweenPageHeaders)
{
    Root(QStringLiteral("Dom"));
    data->Symbol = QStringLiteral("K-7");
    // The middle line holds characters that mean markup, so the test also shows that the
    // description is escaped line by line inside its paragraphs.
    data->Description = {QStringLiteral("Pierwsza"), QStringLiteral("Druga & <ostatnia>"), QStringLiteral("Trzecia")};
    SetSetting(Str("Nazwa firmy (strony)"), QStringLiteral("Firma\r\nul. Długa 1"));
    host.Opts.Text = true;
    const QString page = Body();
    // The page's markup ends its lines with a line feed followed by a carriage return, in that
    // order, and the expected text has to do the same. The company's CR LF pair, in contrast,
    // becomes a single break tag.
    const QString header = Str("<div class=\"GLOWNY_NAGLOWEK\">\n\r<table cellspacing=\"0\">\n\r<tr>\n\r"
                               "<td class=\"GLOWNY_LEWY\">Firma<br>ul. Długa 1</td>\n\r"
                               "<td class=\"GLOWNY_SRODEK\">Dom</td>\n\r"
                               "<td class=\"GLOWNY_PRAWY\">K-7<br>2024-05-06</td>\n\r</tr>\n\r</table>\n\r</div>\n\r");
    // The header is expected twice: once above the description and once more above the estimate
    // that follows it. The comparison is anchored at the start of the body, so nothing may come
    // before or between these parts.
    EXPECT_TRUE(page.startsWith(QStringLiteral("<div class=\"GLOWNY\">\n\r") + header
                                + QStringLiteral("<div class=\"OPIS\"><p>Pierwsza</p><p>Druga &amp; &lt;ostatnia&gt;</p>"
                                                 "<p>Trzecia</p></div>")
                                + header + QStringLiteral("<div class=\"NAGRMS\">")))
        << page.left(900).toStdString();
}

// A description of blanks alone exports nothing of it: the page header comes once, straight
// before the estimate.
TEST_F(HtmlWalk, ADescriptionOfBlanksAloneExportsNothingOfIt)
{
    Root(QStringLiteral("Dom"));
    // The middle line is not empty but holds two blanks and a tab, so a check for empty lines
    // alone would still export a description.
    data->Description = {QString(), QStringLiteral("  \t"), QString()};
    host.Opts.Text = true;
    const QString page = Body();
    EXPECT_FALSE(page.contains(QStringLiteral("class=\"OPIS\""))) << page.left(900).toStdString();
    // A description with text brings a second header, so a count of 1 also shows that no page was
    // opened for the blank one.
    EXPECT_EQ(page.count(QStringLiteral("<div class=\"GLOWNY_NAGLOWEK\">")), 1) << page.left(900).toStdString();
}

// Stopped in a chapter of level 3: that chapter ends at once, its parents close theirs; the
// page ends with the stop's line before the footer and the estimate keeps its values.
TEST_F(HtmlWalk, AStopAtLevelThreeClosesTheParents)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* a = AddChapter(root, QStringLiteral("A"));
    TQ7TopNode* b = AddChapter(a, QStringLiteral("B"));
    // The row's 5.00 differs from the 7 and the 3 stored below, so a stopped run that wrote its
    // own total would show.
    AddRow(Position(b, QStringLiteral("b1"), 1), 10, QStringLiteral("999-1"), 5.0);
    Position(b, QStringLiteral("b2"), 1);
    Position(a, QStringLiteral("a2"), 1);
    host.Opts.TitlePage = true;
    // Values as an earlier export might have left them. Both are compared after the stop to see
    // that they were not overwritten.
    data->SetTitleValue(QStringLiteral("KOSZTORYS_NETTO"), 7.0);
    data->PrintedTotal = q7::Currency::fromInt(3);
    // Reads the host's log: the answer turns true once a line naming "b1" has been logged and
    // stays true from then on. The walk therefore stops after b1, before b2 and a2 are written.
    host.Stop = [&] { return host.Lines.join(u'|').contains(QStringLiteral("b1")); };
    // The stop is confirmed in a message box, and this is the answer to it. The box's text is
    // checked after the run.
    prompts->answers = {q7::BtnYes};
    const QString page = Body();
    EXPECT_EQ(Text(BoxTexts()), Text(QStringList{Str("Przerwać eksport kosztorysu?")}));
    // The sum lines of "A" and of the root are there, while "B", in which the stop came, has none.
    // That is the difference between ending at once and closing.
    EXPECT_EQ(Text(Cells(page, QStringLiteral("ROZ_S_TEKST"))), Text((QStringList{QStringLiteral("1. A"), QStringLiteral(" Kosztorys")})));
    EXPECT_FALSE(page.contains(QStringLiteral(">a2<")));
    // Anchored at the end of the page: the stop's line, the footer and all closing tags have to be
    // there, so a stopped export is still a complete document.
    EXPECT_TRUE(page.endsWith(Str("<p class=\"PRZERWANY\">***** Raport przerwany przez użytkownika *****</p>\n\r")
                              + ExportFooterHtml() + QStringLiteral("\n\r</div>\n\r</body>\n\r</html>\n\r")));
    EXPECT_TRUE(host.Lines.contains(Str("***** Raport przerwany przez użytkownika *****")));
    // This log line is expected to be missing after a stop, so the run must not go on to that
    // step.
    EXPECT_FALSE(host.Lines.contains(QStringLiteral("Formatowanie raportu")));
    EXPECT_EQ(Title("KOSZTORYS_NETTO"), 7.0);
    EXPECT_EQ(data->PrintedTotal, q7::Currency::fromInt(3));
}

// The amount and its words follow the VAT flag: gross with it, net without.
TEST_F(HtmlWalk, TitleValuesWithAndWithoutVat)
{
    for (const bool vat : {false, true}) {
        SCOPED_TRACE(vat);
        TearDown();
        SetUp();
        // The field is added again in each pass, after SetUp has started the estimate afresh, so
        // that the run has a place for the words.
        data->TitleValues.AddField(QStringLiteral("KOSZTORYS_SLOWNIE"), TQ7TitleKind::Text);
        TQ7TopNode* root = Root();
        if (vat) {
            // The rate counts only together with its flag, so both are set.
            root->Charges->ChargeFlags |= ChgFlagVat;
            root->Charges->VatRate = 23;
        }
        AddRow(Position(root, QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 333.33);
        host.Opts.TitlePage = true;
        // Run for its effect on the title values; the page itself is not looked at. It has to come
        // before TitlePageHtml, which reads the values this run has stored.
        Body();
        // 333.33 × 1.23 = 409.9959, which rounds to 410.00. The net value stays 333.33 in both
        // passes.
        const double expected = vat ? 410.00 : 333.33;
        EXPECT_DOUBLE_EQ(Title("KOSZTORYS_NETTO"), 333.33);
        EXPECT_DOUBLE_EQ(Title("KOSZTORYS_WARTOSC"), expected);
        EXPECT_EQ(Text(data->GetTitleValue(QStringLiteral("KOSZTORYS_SLOWNIE")).toString()), Text(TotalInWords(q7::Currency::fromDouble(expected))));
        const QString title = TitlePageHtml(*data, host.Opts.Date, ExportFooterHtml());
        EXPECT_TRUE(title.contains(QStringLiteral(">") + q7::formatFloat(Str("#0.00 zł"), expected) + QStringLiteral("</td>")));
        EXPECT_TRUE(title.contains(QStringLiteral(">") + TotalInWords(q7::Currency::fromDouble(expected)) + QStringLiteral("</td>")));
        // The faults are looked for in the bytes of the Windows-1250 page, hence the conversion;
        // an empty result means none were found.
        EXPECT_EQ(TextFaults(q7::toCp1250(title)).toStdString(), "");
    }
    // Without the title page nothing of it changes.
    TearDown();
    SetUp();
    // The same position as above, but TitlePage stays off after the fresh SetUp, so the net value
    // must remain at its initial 0.
    AddRow(Position(Root(), QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 333.33);
    Body();
    EXPECT_EQ(Title("KOSZTORYS_NETTO"), 0.0);
}

// ---- Positions ----

TEST_F(HtmlWalk, CoefficientsLineByLine)
{
    TQ7TopNode* root = Root();
    // One coefficient hangs on the root and one on the position, so the text has to gather the
    // whole chain. The angle brackets in the name test the escaping.
    root->Coefs->Items.append({QString(), QStringLiteral("Tabela <7>"), 1.2, 1});
    TQ7DatNode* pos = Position(root, QStringLiteral("Wykop"), 2);
    pos->Coefs->Items.append({QString(), QString(), 0.5, 6});
    const QString block = PositionBlock(pos);
    // The expected markup is made from the position's own text: each line goes into a span of its
    // own after a break tag. Only the "<7>" is escaped by hand, since escaping the joined string
    // would also spoil the tags just put in.
    const QString lines = QStringLiteral("<br><span class=\"nobr\">") + pos->GetCoefsText().split(QStringLiteral("\n\r")).join(
                              QStringLiteral("</span><br><span class=\"nobr\">")).replace(QStringLiteral("<7>"), QStringLiteral("&lt;7&gt;"))
                          + QStringLiteral("</span></td>");
    EXPECT_TRUE(block.contains(lines)) << block.toStdString();
    // Two separators mean three lines, so the splitting above has been tried on more than one
    // line.
    EXPECT_EQ(pos->GetCoefsText().count(QStringLiteral("\n\r")), 2);
    TearDown();
    SetUp();
    EXPECT_FALSE(PositionBlock(Position(Root(), QStringLiteral("Bez"), 1)).contains(QStringLiteral("nobr\">*")));
}

// A run makes a chapter's lines once for its positions: each position's text is still that of
// its own chain, whichever chapter the position before was in and whichever nodes have lines.
TEST_F(HtmlWalk, CoefficientTextsOfPositionsInTurn)
{
    for (const bool rootLines : {false, true}) {
        SCOPED_TRACE(rootLines);
        TearDown();
        SetUp();
        TQ7TopNode* root = Root();
        // In the first pass the root has no lines, so the chapter "Bez" has a chain without any;
        // in the second it has only those it takes from the root.
        if (rootLines)
            root->Coefs->Items.append({QString(), QStringLiteral("Tabela 1"), 1.2, 1});
        TQ7TopNode* plain = AddChapter(root, QStringLiteral("Bez"));
        TQ7TopNode* with = AddChapter(root, QStringLiteral("Z"));
        // The blanks around the name are deliberate input: both ways of making the text have to
        // treat them alike.
        with->Coefs->Items.append({QString(), QStringLiteral(" Tabela 3 "), 1.1, 2});
        with->Coefs->Items.append({QString(), QString(), 0.9, 4});
        // The order matters: a chapter is visited twice running, left for another and returned to,
        // with and without a line of the position's own. Lines kept from the wrong chapter, or a
        // position's own line left behind in them, would show in the next text.
        const struct {
            TQ7Node* chapter;
            bool own;
        } cases[] = {{plain, false}, {plain, true}, {with, false}, {with, true}, {with, false},
                     {plain, true}, {root, false}, {root, true}, {with, true}};
        // One state serves all nine positions. Made anew inside the loop it would have nothing to
        // carry over from one position to the next, and the test would prove nothing.
        TPrintRunState run(*data, host);
        int n = 0;
        for (const auto& c : cases) {
            TQ7DatNode* pos = Position(c.chapter, QStringLiteral("p%1").arg(++n), 1);
            SCOPED_TRACE(n);
            if (c.own)
                pos->Coefs->Items.append({QString(), QStringLiteral("Tabela 9"), 0.5, 6});
            // GetCoefsText works without the run state and so serves as the reference.
            EXPECT_EQ(Text(PositionCoefsText(run, *pos)), Text(pos->GetCoefsText()));
        }
    }
}

TEST_F(HtmlWalk, InputRowsOfAStandardPositionAndNoneOfAnAggregated)
{
    TQ7TopNode* root = Root();
    // The cast brings the complement, which is an int, back to the eight bits of the flags.
    root->Charges->ChargeFlags2 &= uint8_t(~ChgFlag2SumHours);
    TQ7DatNode* pos = Position(root, QStringLiteral("Beton"), 2);
    AddRow(pos, 10, QStringLiteral("999-1"), 20.0, 1.5);
    AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0, 0.5, u'I');
    AddRow(pos, 40, QStringLiteral("12345-2"), 50.0, 0.25);
    // The rows were added after the position was made, so its results are worked out before the
    // block is written.
    pos->Recalculate();
    const QString block = PositionBlock(pos);
    EXPECT_EQ(Text(Cells(block, QStringLiteral("NAK_NAZWA"))), Text((QStringList{QStringLiteral("Robotnicy"), QStringLiteral("Cement"), QStringLiteral("Betoniarka")})));
    EXPECT_TRUE(block.contains(QStringLiteral("<td class=\"NAK_TYP\" style=\"border: 1px solid black;\">I</td>")));
    // Quantity 2 × 1.5 per unit × price 20 = 60.00. value(0) gives an empty string when the cell
    // is missing, so the comparison fails instead of the program.
    EXPECT_EQ(Text(Cells(block, QStringLiteral("NAK_R")).value(0)), Text(QStringLiteral("<span class=\"nobr\">60.00</span>")));
    // Every row has a cell in each value column, so the equipment, third in the list, has index 2:
    // 2 × 0.25 × 50 = 25.00.
    EXPECT_EQ(Text(Cells(block, QStringLiteral("NAK_S")).value(2)), Text(QStringLiteral("<span class=\"nobr\">25.00</span>")));
    EXPECT_EQ(Text(Cells(block, QStringLiteral("NAK_ETO")).value(2)), Text(QStringLiteral("<span class=\"nobr\">12345-2</span>")));

    // Aggregated: no rows and the default charges, so no overheads in its results.
    TQ7DatNode* agg = Position(root, QStringLiteral("Zbiorcza"), 1);
    // The row is added before the kind changes, so the position does hold an input, and the empty
    // list below comes from its kind.
    AddRow(agg, 10, QStringLiteral("999-1"), 20.0);
    agg->Naks->SetPosKind(PosKindAggregated);
    agg->Recalculate();
    EXPECT_TRUE(Cells(PositionBlock(agg), QStringLiteral("NAK_NAZWA")).isEmpty());
}

// The quantity line and the chapter's sum line carry their own "#" marks; apart from those no
// cell holds a "#": a figure too wide for its column never reaches the page.
TEST_F(HtmlWalk, NoFigureOverflowsIntoHashes)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Mury"));
    TQ7DatNode* pos = Position(chapter, QStringLiteral("Mur z cegły"), 12.5);
    // At a quantity of 12.5 this row is worth 31.25 × 1.5 × 12.5, about 585.94. The next one has a
    // quantity of 5000 and a value of 5350.00, which gives the columns longer figures to hold.
    AddRow(pos, 10, QStringLiteral("999-1"), 31.25, 1.5);
    AddRow(pos, 20, QStringLiteral("1234567-1"), 1.07, 400);
    pos->Recalculate();
    // Tags are removed before the search, so a "#" inside an attribute is not taken for an
    // overflowing figure.
    const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    const QString quantityMark = QString::fromUtf8("##### Nakłady:");
    const QString sumMark = QStringLiteral("###### Razem:");
    // The quantity line is required in kind 0 and the sum line in kinds 0 and 1. For the others
    // nothing is said of them, but the search for stray marks covers all three.
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        host.Opts.Body = kind;
        QString text = QString(Body()).remove(markup);
        if (kind == 0)
            EXPECT_TRUE(text.contains(quantityMark + QStringLiteral("    12.500"))) << text.toStdString();
        if (kind != 2)
            EXPECT_TRUE(text.contains(sumMark)) << text.toStdString();
        // The two marks go together with their words, so only these known hashes disappear; a row
        // of hashes in place of a figure would remain and be found.
        text.remove(quantityMark).remove(sumMark);
        EXPECT_FALSE(text.contains(u'#')) << text.toStdString();
    }
}

TEST_F(HtmlWalk, UnitPricesOfAZeroQuantityAndOfTheInvestorKind)
{
    TQ7TopNode* root = Root();
    // With a quantity of 0 the value is 0 as well, so a unit price taken as value by quantity
    // would be 0 / 0. The page has to show 0.00.
    AddRow(Position(root, QStringLiteral("Zero"), 0), 10, QStringLiteral("999-1"), 20.0);
    host.Opts.PrintCJ = true;
    EXPECT_EQ(Text(Cells(Body(), QStringLiteral("POZSUM_BRUTTO"))), Text(QStringList{QStringLiteral("<span class=\"nobr\">0.00</span>")}));
    host.Opts.Body = 1;
    // Kind 1 writes the figure straight into the cell, without the span that kind 0 puts around
    // it.
    EXPECT_EQ(Text(Cells(Body(), QStringLiteral("INW_CENAJ"))), Text(QStringList{QStringLiteral("0.00")}));

    // 3 × 10.006 by rounded unit prices: 10.01 and 30.03, also in the chapter and the total.
    TearDown();
    SetUp();
    // The price is chosen so that the two ways differ: 3 × 10.006 = 30.018 would print as 30.02,
    // while 3 × 10.01 gives 30.03.
    AddRow(Position(Root(), QStringLiteral("Wykop"), 3), 10, QStringLiteral("999-1"), 10.006);
    host.Opts.Body = 1;
    host.Opts.PrintCJCalc = true;
    const QString page = Body();
    EXPECT_EQ(Text(Cells(page, QStringLiteral("INW_CENAJ"))), Text(QStringList{QStringLiteral("10.01")}));
    EXPECT_EQ(Text(Cells(page, QStringLiteral("INW_WARTOSC"))), Text(QStringList{QStringLiteral("30.03")}));
    EXPECT_EQ(Text(Cells(page, QStringLiteral("ROZ_I"))), Text(QStringList{QStringLiteral("30.03")}));
    // The stored total has to follow the rounded prices too, or it would differ from the sum on
    // the page by a grosz.
    EXPECT_EQ(data->PrintedTotal, q7::Currency::fromDouble(30.03));
}

TEST_F(HtmlWalk, PositionSumsOfTheStandardKind)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, QStringLiteral("Wykop"), 2);
    // With a quantity of 2 the labour comes to 2 × 20 = 40.00 and the material to 2 × 10 = 20.00.
    // There is no equipment, yet its row is expected with 0.00.
    AddRow(pos, 10, QStringLiteral("999-1"), 20.0);
    AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    // Each option adds its own lines: the sums by kind, the position's sum and the unit price.
    // They are switched on together to check their order.
    host.Opts.PrintSumRMS = host.Opts.PrintSumPoz = host.Opts.PrintCJ = true;
    const QString page = Body();
    EXPECT_EQ(Text(Cells(page, QStringLiteral("POZSUM_SYMBOL"))), Text((QStringList{QStringLiteral("<span class=\"nobr\">R</span>"), QStringLiteral("<span class=\"nobr\">M</span>"),
                           QStringLiteral("<span class=\"nobr\">S</span>"), QStringLiteral("<span class=\"nobr\"> </span>"),
                           QStringLiteral("<span class=\"nobr\">Cena jednostkowa </span>")})));
    // The unit price line has only a blank in the net column, so the list still has five entries,
    // one for each symbol above.
    EXPECT_EQ(Text(Cells(page, QStringLiteral("POZSUM_NETTO"))), Text((QStringList{QStringLiteral("40.00"), QStringLiteral("20.00"), QStringLiteral("0.00"), QStringLiteral("60.00"), QStringLiteral(" ")})));
    // The other kinds: an empty sum table.
    host.Opts.Body = 2;
    EXPECT_TRUE(Cells(Body(), QStringLiteral("POZSUM_NETTO")).isEmpty());
}

// ---- Sum tables ----

TEST_F(HtmlWalk, TesRowsAfterTheirSubChaptersAndCpvValues)
{
    TQ7TopNode* root = Root();
    // Without this charge the table has no equipment column to sum, and its cells are expected to
    // show "*.**".
    DeleteCharge(*root->Charges, QStringLiteral("S"));
    int r = -1;
    // Asserted, because r stays -1 when the charge is not found and would then be used as an
    // index.
    ASSERT_TRUE(FindCharge(*root->Charges, QStringLiteral("R"), r));
    root->Charges->Item(r).IndirectCost = 60;
    TQ7TopNode* a = AddChapter(root, QStringLiteral("A"));
    a->CpvSymbol = QStringLiteral("45000000-7");
    a->CpvName = QStringLiteral("Roboty <budowlane>");
    AddRow(Position(AddChapter(a, QStringLiteral("A1")), QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 10.0);
    // A chapter without positions: it still has to get a row in both tables, with zeros.
    AddChapter(root, QStringLiteral("B"));
    host.Opts.ResultsTes = true;
    // The two tables get different depths: TES at level 3 reaches "A1", while CPV at level 2 ends
    // at "A" and "B".
    host.Opts.TesLevel = QStringLiteral("3");
    host.Opts.CpvLevel = QStringLiteral("2");
    QString page = Body();
    const QString tes = page.mid(page.indexOf(QStringLiteral("<div class=\"TES\">")));
    // Takes the number and the name from the first two cells of a row and leaves the remaining
    // cells in the third group, from which the figures are read.
    const QRegularExpression row(QStringLiteral("<tr><td>([^<]*)</td><td style=\"border-left: 1px solid black;\">([^<]*)</td>(.*?)</tr>"));
    QStringList order;
    QStringList sRow;
    for (auto it = row.globalMatch(tes); it.hasNext();) {
        const auto m = it.next();
        order << m.captured(1) + m.captured(2);
        sRow << Cells(m.captured(3), QStringLiteral("TES_LICZBA")).join(u'|');
    }
    // The number and the name are joined, so "1.1." and "A1" read "1.1.A1". A chapter follows its
    // sub-chapters, and the whole estimate comes last.
    EXPECT_EQ(Text(order), Text((QStringList{QStringLiteral("1.1.A1"), QStringLiteral("1.A"), QStringLiteral("2.B"), QStringLiteral("Kosztorys")})));
    // R 10, M 0, Kz 0, S missing, Kp 6 (60 % of R), profit 0: S stays out of the sum.
    EXPECT_EQ(Text(sRow.last()), Text(QStringLiteral("10.00|0.00|0.00|*.**|6.00|0.00|16.00")));
    // The rate also stands in the column's heading, as set on the labour charge above.
    EXPECT_TRUE(tes.contains(QStringLiteral("Kp [%] =<br>60.00 %")));
    EXPECT_EQ(Text(Cells(page, QStringLiteral("CPV_POZ"))), Text((QStringList{QStringLiteral("1."), QStringLiteral("2."), QString()})));
    EXPECT_EQ(Text(Cells(page, QStringLiteral("CPV_OPIS")).value(0)), Text(QStringLiteral("Roboty &lt;budowlane&gt;")));
    // The border style is part of the pattern, so only cells written with exactly this style are
    // counted as values.
    const QRegularExpression value(QStringLiteral("<td class=\"CPV_LICZBA\" style=\"border-left: 1px solid black;\">([^<]*)</td>"));
    QStringList values;
    for (auto it = value.globalMatch(page); it.hasNext();)
        values << it.next().captured(1);
    // "A" holds the 16.00 of its sub-chapter, which has no row of its own at this depth; "B" has
    // nothing, and the last figure is the total.
    EXPECT_EQ(Text(values), Text((QStringList{QStringLiteral("16.00"), QStringLiteral("0.00"), QStringLiteral("16.00")})));

    // Investor kind: the chapters' currency totals; no TES.
    host.Opts.Body = 1;
    page = Body();
    EXPECT_FALSE(page.contains(QStringLiteral("<div class=\"TES\">")));
    // The list still holds the figures of the first run.
    values.clear();
    for (auto it = value.globalMatch(page); it.hasNext();)
        values << it.next().captured(1);
    EXPECT_EQ(Text(values), Text((QStringList{QStringLiteral("16.00"), QStringLiteral("0.00"), QStringLiteral("16.00")})));
}

TEST_F(HtmlWalk, SummaryWithOneTimeEquipmentCosts)
{
    TQ7TopNode* root = Root();
    root->Charges->ChargeFlags |= ChgFlagOneOffEquipment;
    // Brings the list of charges into line with the flag just set; the settlement further down is
    // expected to show the charge "SJ".
    AlignChargesWithFlags(*root->Charges);
    AddRow(Position(root, QStringLiteral("Beton"), 1), 40, QStringLiteral("12345-2"), 12.0);
    TQ7KjsRow row;
    // The same kind and code as the row of the position, so that the one-time costs belong to
    // equipment the estimate uses.
    ParseNakCodeOfKind(40, QStringLiteral("12345-2"), row.Code);
    row.Quantity = 2;
    row.Distance = 12;
    row.Cena5 = q7::Currency::fromInt(100);
    row.Cena1 = q7::Currency::fromRaw(35000);
    data->Kjs->Rows = {row};
    host.Opts.Total = true;
    const QString page = Body();
    // Cuts the page down to the summary. If the div were missing, indexOf would give -1 and mid
    // the whole page, and the check of the beginning would fail.
    const QString summary = page.mid(page.indexOf(QStringLiteral("<div class=\"TSUMY\">")));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("<div class=\"TSUMY\">\n\r<table cellspacing=\"0\">\n\r<thead>\n\r  <tr>\n\r"
                                                  "    <td class=\"TSUMY_NAGLOWEK\" colspan=\"2\">\n\r    Podsumowanie\n\r")));
    // 12.00 of equipment and 249.00 of one-time costs.
    EXPECT_EQ(Text(Cells(summary, QStringLiteral("TSUMY_WARTOSC"))), Text(QStringList{QStringLiteral("261.00")}));
    // The settlement shows SJ, and the equipment summary lists the equipment without the costs.
    EXPECT_TRUE(Cells(page, QStringLiteral("KOSZT_SYMBOL")).contains(QStringLiteral("SJ")));
    // The run must have gone through without a message.
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
}

// For the tests of the summary tables, which all start from a root.
class HtmlSummaries : public HtmlTest {
protected:
    void SetUp() override
    {
        // The base has to come first: Root puts its node into the estimate that the base sets up.
        HtmlTest::SetUp();
        root = Root();
    }
    TQ7TopNode* root = nullptr;
};

// Materials by name when the setting says so; labour always as the balance holds it.
TEST_F(HtmlSummaries, SortedMaterialsAndUnsortedLabour)
{
    // Gives names to codes used below. "Żwir" has the lowest material code but the last name, so
    // the order by name cannot be mistaken for the order by code.
    lookup.Put(20, QStringLiteral("0000002-0"), Str("Żwir"), 60);
    lookup.Put(10, QStringLiteral("222-1"), QStringLiteral("Betoniarze"), 149);
    TQ7DatNode* pos = Position(root, QStringLiteral("Mix"), 1);
    // Added in neither order: by code the names would read Żwir, Cement, Piasek, and as added
    // Żwir, Piasek, Cement. Only sorting by name gives Cement, Piasek, Żwir.
    for (const char* code : {"0000002-0", "2000001-0", "1234567-1"})
        AddRow(pos, 20, QString::fromLatin1(code), 1.0);
    // Labour is added with falling codes. Sorted by name it would begin with "Betoniarze", so
    // "Cieśle" in front shows that the names played no part.
    for (const char* code : {"999-1", "222-1", "111-1"})
        AddRow(pos, 10, QString::fromLatin1(code), 1.0);
    pos->Recalculate();
    // The value "0" of this setting is the one that asks for the order by name.
    SetSetting(Str("Zestawienia nakładów (sortowanie)"), QStringLiteral("0"));
    const QString page = Body();
    // Each cut runs from the table's heading to the end of the page; the helper below then stops
    // at the first closing table tag.
    const QString labour = page.mid(page.indexOf(Str("KOŃCOWE ZESTAWIENIE ROBOCIZNY")));
    const QString materials = page.mid(page.indexOf(Str("KOŃCOWA WYCENA NAKŁADÓW MATERIAŁÓW")));
    const auto names = [](const QString& table) {
        QStringList out;
        const QRegularExpression re(QStringLiteral("<tr><td style=\"text-align: right;\">[^<]*</td><td>([^<]*)</td>"));
        for (auto it = re.globalMatch(table.left(table.indexOf(QStringLiteral("</table>")))); it.hasNext();)
            out << it.next().captured(1);
        return out;
    };
    EXPECT_EQ(Text(names(materials)), Text((QStringList{QStringLiteral("Cement"), QStringLiteral("Piasek"), Str("Żwir")})));
    // Labour as the balance holds it (by code here), not by name.
    EXPECT_EQ(Text(names(labour)), Text((QStringList{Str("Cieśle"), QStringLiteral("Betoniarze"), QStringLiteral("Robotnicy")})));
}

// Catch-all inputs show their amount only; without prices equipment rows have five cells and
// the others six.
TEST_F(HtmlSummaries, CatchAllRowsAndRowsWithoutPrices)
{
    lookup.Put(10, QStringLiteral("999-251"), QStringLiteral("Robocizna inna"), 149);
    lookup.Put(40, QStringLiteral("99999-251"), QStringLiteral("Sprzęt inny"), 148);
    TQ7DatNode* pos = Position(root, QStringLiteral("Mix"), 1);
    root->Charges->ChargeFlags2 &= uint8_t(~ChgFlag2SumHours);
    // The code of a catch-all input. The row is expected with "999" alone as its code, with no
    // quantity or price, and with the amount 12.50.
    AddRow(pos, 10, QStringLiteral("999-251"), 12.5);
    // The only labour row with a quantity: 1 × 2.0 gives the 2.000 hours checked below. With the
    // catch-all counted in, they would be 3.000.
    AddRow(pos, 10, QStringLiteral("111-1"), 30.0, 2.0);
    AddRow(pos, 20, QStringLiteral("1234567-1"), 10.0);
    AddRow(pos, 40, QStringLiteral("12345-2"), 50.0);
    pos->Recalculate();
    QString page = Body();
    EXPECT_TRUE(page.contains(QStringLiteral("<tr><td style=\"text-align: right;\">999</td><td>Robocizna inna</td><td> </td><td> </td>"
                                             "<td></td><td></td><td class=\"TRMS_LICZBA\">12.50</td></tr>")))
        << page.toStdString();
    // Hours count the man-hours of the inputs listed with a quantity, not the catch-all.
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"TRMS_ILOSC\" style=\"text-align: right;\">2.000</td>")));

    data->SetPricesActive(false);
    page = Body();
    // At least one character is asked for in the first cell, so sum rows with an empty code are
    // left out.
    const QRegularExpression row(QStringLiteral("<tr><td style=\"text-align: right;\">([^<]+)</td>(.*?)</tr>"));
    QMap<QString, int> cells;
    for (auto it = row.globalMatch(page); it.hasNext();) {
        const auto m = it.next();
        // The first cell was matched outside the second group, hence the one added to the count. A
        // code met twice keeps the count of its last row.
        cells.insert(m.captured(1), int(m.captured(2).count(QStringLiteral("<td"))) + 1);
    }
    EXPECT_EQ(cells.value(QStringLiteral("111")), 6) << Text(cells.keys());
    EXPECT_EQ(cells.value(QStringLiteral("1234567-1")), 6) << Text(cells.keys());
    EXPECT_EQ(cells.value(QStringLiteral("12345-2")), 5);
    // Without prices the sum of values must be gone as well, not just left empty.
    EXPECT_FALSE(page.contains(QStringLiteral("TRMS_WARTOSC\" style")));
}

// ---- Title page ----

TEST_F(HtmlWalk, TitlePageStylesDatesAndAmounts)
{
    // Three kinds of fields are tried: a real date, a text in place of a date, and a memo of two
    // lines with markup characters.
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_UMOWA_DATA"), TQ7TitleKind::Date);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_DATA"), TQ7TitleKind::Text);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_FIRMA_FORMAT"), TQ7TitleKind::Memo);
    data->SetTitleValue(QStringLiteral("KOSZTORYS_UMOWA_DATA"), QDate(2024, 2, 29));
    data->SetTitleValue(QStringLiteral("KOSZTORYS_DATA"), QStringLiteral("nie data"));
    data->SetTitleValue(QStringLiteral("KOSZTORYS_FIRMA_FORMAT"), QStringLiteral("Firma <S.A.>\r\nKraków"));
    data->SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), 1234.5);
    data->Symbol = QStringLiteral("K&1");
    // The page is built straight from the title values, without a run of the estimate, so it shows
    // what was stored above.
    QString page = TitlePageHtml(*data, QDate(2024, 5, 6), ExportFooterHtml());
    // The styles are compared to the letter, including the decimal point in the widths, which CSS
    // needs whatever the language of the system.
    EXPECT_TRUE(page.contains(QStringLiteral("<td style=\"width: 4cm; text-align: left; height: 0.6cm; font-family: Tahoma; "
                                             "font-size: 12pt; border-width: 0.15cm\">na wykonanie:</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td style=\"width: 2.6cm; text-align: left; height: 0.6cm; font-family: Tahoma; "
                                             "font-size: 12pt; border-width: 0.15cm\">poziom cen:</td>")));
    EXPECT_TRUE(page.contains(Str("background-color: #eff1cd;\">1234.50 zł</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral(">2024-02-29</td>")));
    // Asks for a coloured value cell that ends its row and has nothing in it.
    EXPECT_TRUE(page.contains(QStringLiteral("font-size: 12pt; border-width: 0.15cm; background-color: #eff1cd;\"></td></tr>\n\r<tr>")));
    // The memo's line break becomes a tag, while the angle brackets of its text are escaped.
    EXPECT_TRUE(page.contains(Str("font-weight: bold;\">Firma &lt;S.A.&gt;<br>Kraków</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral(">K&amp;1<br>Data: 2024-05-06</td>")));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<div class=\"STRONA_TYTULOWA\"><div>\n\r<table><tr>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</div>\n\r") + ExportFooterHtml() + QStringLiteral("\n\r</div>\n\r\n\r")));
    EXPECT_EQ(TextFaults(q7::toCp1250(page)).toStdString(), "");

    // A value that is no amount: 0.
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_WARTOSC"), TQ7TitleKind::Text);
    data->SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), QStringLiteral("dużo"));
    page = TitlePageHtml(*data, QDate(2024, 5, 6), ExportFooterHtml());
    EXPECT_TRUE(page.contains(Str("background-color: #eff1cd;\">0.00 zł</td>")));
    // The words have to agree with the figure, so they are those of an amount of zero.
    EXPECT_TRUE(page.contains(QStringLiteral(">") + TotalInWords(q7::Currency()) + QStringLiteral("</td>")));
}

// ---- Text of the page ----

TEST_F(HtmlWalk, EstimateTextsAreTextOfThePage)
{
    // From here on, each text of the estimate holds something that would change the page if it
    // were written as it is: tags, quotes, closing tags and a control character.
    TQ7TopNode* root = Root(QStringLiteral("<b>A & B</b>"));
    root->CalcText = QStringLiteral("x=\"1\"<2\r\ny=3");
    // The control character in front should come out as a blank and the Japanese characters as
    // numeric references. The two thousand letters make the title far longer than usual.
    TQ7DatNode* pos = Position(root, QString(QChar(1)) + QStringLiteral("Rura \"fi\" 日本 ") + QString(2000, u'x'), 1);
    // Written unescaped, this would close the block of the calculation and open a script.
    pos->CalcText = QStringLiteral("</pre><script>");
    host.Opts.PrintOblPoz = true;
    data->Symbol = QStringLiteral("</td>");
    const QString page = CheckedBody();
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"N_TYTUL\">&lt;b&gt;A &amp; B&lt;/b&gt;</td>")));
    // Inside pre the line break is kept as it is, with no break tag, because the browser shows it
    // there anyway.
    EXPECT_TRUE(page.contains(QStringLiteral("<pre>x=&quot;1&quot;&lt;2\r\ny=3</pre>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<pre>&lt;/pre&gt;&lt;script&gt;</pre>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"POZYCJA_TYTUL\"> Rura &quot;fi&quot; &#26085;&#26412; xxx")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;/td&gt;<br>2024-05-06")));

    // Outside the code page: a reference, not "?".
    QByteArray bytes;
    // WriteHtmlBody writes to a device, so the buffer has to be open before the call. The run uses
    // the same estimate and options, and this time the raw bytes are searched.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteHtmlBody(*data, host, buffer, QStringLiteral("test.html"));
    EXPECT_TRUE(bytes.contains("Rura &quot;fi&quot; &#26085;&#26412; x"));
}

TEST(HtmlText, EscapesAndBreaks)
{
    // Tab, line feed and carriage return pass unchanged, while the bell becomes a blank. The
    // literal is split after \x07 because the "e" that follows would be read as another
    // hexadecimal digit. Polish letters and the apostrophe stay as they are.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a & b", "a &amp; b"},         {"<b>\"x\"</b>", "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"}, {"bell\x07" "end", "bell end"},
        {"zażółć", "zażółć"},           {"'", "'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(HtmlEscape(QString::fromUtf8(c.text))), Text(QString::fromUtf8(c.escaped))) << c.text;
    // Half of a surrogate pair is no character and becomes a blank; the complete pair in the next
    // check stays untouched.
    EXPECT_EQ(Text(HtmlEscape(QString(QChar(0xD800)))), Text(QStringLiteral(" ")));
    EXPECT_EQ(Text(HtmlEscape(QString::fromUtf8("\xF0\x9F\x98\x80"))), Text(QString::fromUtf8("\xF0\x9F\x98\x80")));
    // Only the CR LF pair turns into a tag; a single line feed remains a line feed.
    EXPECT_EQ(Text(HtmlEscapeLines(QStringLiteral("A\r\nB & C\nD"))), Text(QStringLiteral("A<br>B &amp; C\nD")));
}

// The cursor writer gives the bytes of the string forms, encoded as the stream encodes them,
// for every kind of piece: plain and escaped texts, characters beyond the code page (which
// leave the cursor for the long way and come back), figures inside and outside the fixed
// range, and money of both pattern kinds; written many times over, past several growths of
// the array, after bytes already in it.
TEST(HtmlBytes, CursorPiecesMatchTheStringForms)
{
    // Lies wholly within the code page and has nothing to escape. Repeated forty times below, it
    // also makes a long piece, and after half a surrogate pair it shows that plain writing
    // resumes.
    const QString plain = Str("Beton B-20 (C16/20) w ścianach");
    const QString texts[] = {QString(), plain, Str("a & b <c> \"d\""), Str("tab\tbell\x07" "end"),
                             Str("日本 x"), Str("\xF0\x9F\x98\x80 emoji"), QString(QChar(0xD800)) + plain,
                             plain.repeated(40) + Str(" €")};
    // Covers zero, a negative that rounds to zero, both signs, a number ending in 5, one beyond
    // the fixed range and one that is not a number.
    const double figures[] = {0, -0.000001, 1234.5678, -98765.4321, 0.125, 1e16, std::nan("")};
    const QString patterns[] = {QString(), Str("#,##0.00"), Str("0.00;(0.00)")};
    // Both arrays start with the same bytes, which a writer beginning at the front of the array
    // would overwrite.
    QByteArray bytes("head:"), expected("head:");
    for (int round = 0; round < 20; ++round) {
        // A new writer each round on the same array, so it has to carry on behind what the earlier
        // rounds have left there.
        THtmlBytes out{bytes};
        for (const QString& text : texts) {
            out << "<td>";
            out.Text(text) << '|';
            out.Markup(text) << "</td>";
            // The text goes in twice, first escaped as Text writes it and then raw as Markup
            // writes it. In both, characters beyond the code page become references.
            q7::appendCp1250Refs(expected, QStringLiteral("<td>") + HtmlEscape(text) + u'|' + text + QStringLiteral("</td>"));
        }
        for (const double x : figures) {
            out.FloatToWidth(9, x).Fixed(x, 9, 3);
            // rightJustified pads but does not cut: 1e16 with three decimals takes 21 characters
            // and stays whole, so the writer may not cap it at nine either.
            q7::appendCp1250Refs(expected, FloatToWidth(9, x) + QString::number(x, 'f', 3).rightJustified(9, u' '));
            for (const QString& pattern : patterns) {
                // Compared with AppendMoney, which fills an array of its own, for each figure with
                // each pattern, the empty one included.
                out.Money(pattern, x);
                QByteArray money;
                AppendMoney(money, pattern, x);
                expected += money;
            }
        }
    }
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(bytes, expected);
}

// The footer links the maker's address of the settings only when it is set.
TEST_F(HtmlWalk, FooterWithAndWithoutTheMakersAddress)
{
    Root();
    // Compared before the address is written to the settings, since the later part of the test
    // leaves it set.
    EXPECT_EQ(Text(ExportFooterHtml()), Text(QStringLiteral("<div class=\"STOPKA\">\n\r<table>\n\r<tr>\n\r<td>\n\r"
                                                 "<span class=\"nobr\">R7-Iduvada</span>\n\r</td>\n\r"
                                                 "<td style=\"text-align: right;\"> Tarvio\n\r</td>\n\r</tr>\n\r</table>\n\r"
                                                 "</div>\n\r\n\r")));
    EXPECT_FALSE(Body().contains(QStringLiteral("href")));
    // The ampersand in the address has to be escaped both in the link and in the text shown for
    // it.
    SettingsStore.WriteMachineString(QStringLiteral("HomePageUrl"), QStringLiteral("https://tarvio.example/?a=1&b=2"));
    const QString page = CheckedBody();
    EXPECT_TRUE(page.contains(QStringLiteral("<td style=\"text-align: right;\"> <a href=\"https://tarvio.example/?a=1&amp;b=2\">"
                                             "Tarvio https://tarvio.example/?a=1&amp;b=2</a>\n\r</td>")));
}

// A position that fails is told and leaves nothing of itself in the page; the next one goes on.
TEST_F(HtmlWalk, AFailingPositionLeavesAValidPage)
{
    TQ7TopNode* root = Root();
    TQ7DatNode* pos = Position(root, QStringLiteral("Zła"), 1);
    // More counted materials than a position may have make its calculation fail.
    for (int i = 0; i < 256; ++i)
        AddRow(pos, 20, QStringLiteral("1234567-1"), 1.0);
    AddRow(Position(root, QStringLiteral("Dobra"), 2), 10, QStringLiteral("999-1"), 20.0);
    const QString page = CheckedBody();
    // Asserted, because the checks below read the first box.
    ASSERT_EQ(BoxTexts().size(), 1) << BoxTexts().join(u'|').toStdString();
    EXPECT_TRUE(host.ErrorShown);
    // The failure is told three ways: in a box, through the host's ShowError and in the log, where
    // the box's text follows a fixed beginning.
    EXPECT_TRUE(host.Lines.contains(Str("#### Podczas obliczeń pozycji wystąpił błąd: ") + BoxTexts().at(0)));
    EXPECT_EQ(Text(BoxTexts().at(0)), Text(Str("Pozycja ma więcej niż 255 liczonych nakładów materiałów")));
    EXPECT_FALSE(page.contains(Str(">Zła<")));
    // The failed position keeps its number, so the next one is still 2.
    EXPECT_TRUE(page.contains(QStringLiteral("<div class=\"POZYCJA_NUMER\">2</div>")));
    // 2 × 20 = 40.00: the chapter's sum holds nothing of the failed position.
    EXPECT_EQ(Text(Cells(page, QStringLiteral("ROZ_S_R"))), Text(QStringList{QStringLiteral("40.00")}));
}

// The export walks as the printout does: a running total or a gross past the largest amount ended
// it with the money type's English "Floating point overflow". Told in the program's words. An
// input whose value alone passes it (a price within it for 5,625) left its position out of the
// page with a message of its own, under the estimate's total without it: the export stops too.
TEST_F(HtmlWalk, ATotalOrAGrossPastTheLargestAmountIsToldInTheProgramsWords)
{
    // Each case passes the largest amount at another point. Two positions of 5e14 fit one by one,
    // but together make 1e15. A net of 6e14 fits, while with 60 % VAT it is 9.6e14. A price of
    // 2e14 fits, but for 5.625 units it comes to 1.125e15.
    const struct {
        const char* what;
        int positions;
        double price;      // of each position's one row
        double measured;   // each position's quantity
        float vat;         // < 0: none
    } cases[] = {
        {"the running total", 2, 5e14, 1, -1},
        {"the gross", 1, 6e14, 1, 60},
        {"an input's value", 1, 2e14, 5.625, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TQ7TopNode* root = Root();
        // The third case and the first leave the flag alone, so that VAT cannot be what takes them
        // past the limit.
        if (c.vat >= 0) {
            root->Charges->ChargeFlags |= ChgFlagVat;
            root->Charges->VatRate = c.vat;
        }
        for (int i = 0; i < c.positions; ++i)
            AddRow(Position(root, QStringLiteral("Beton %1").arg(i + 1), c.measured), 20, QStringLiteral("1234567-1"), c.price);
        // The summary and the title page are both switched on, so every place that works out a
        // total or a gross is passed.
        host.Opts.Total = true;
        host.Opts.TitlePage = true;
        QString told;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Both calls stand inside, since the amount may be found too large while the body is
        // written or only when the title page is made.
        try {
            const TTitleRunValues values = WriteHtmlBody(*data, host, buffer, QStringLiteral("test.html"));
            TitlePageHtml(*data, host.Opts.Date, ExportFooterHtml(), &values);
        } catch (const q7::Exception& e) {
            told = e.message();
        }
        // The message may come in a box or as an exception. Both are put into one list, which must
        // hold the text exactly once, so telling it twice fails as well.
        const QStringList boxes = BoxTexts() + (told.isEmpty() ? QStringList() : QStringList{told});
        EXPECT_EQ(Text(boxes), Text(Str("Wartość przekracza największą kwotę")));
        // Nothing of a position worth more than the largest amount is written.
        if (c.measured != 1)
            EXPECT_FALSE(buffer.data().contains("Beton")) << buffer.data().toStdString();
    }
}

TEST(HtmlOutputName, FolderKeptExtensionReplaced)
{
    // Only the last extension is replaced, so "w.x.y" gives "w.x.html", and blanks around the name
    // are dropped. A relative name is taken in the estimate's folder, and an empty one takes the
    // estimate's name. ".html" alone counts as a name and not as an extension. With nothing typed
    // and no estimate there is no output name.
    const struct {
        const char* typed;
        const char* estimate;
        const char* output;
    } cases[] = {
        {"/a/b/wynik.htm", "/d/k.q7x", "/a/b/wynik.html"},
        {"  /a/b/wynik  ", "/d/k.q7x", "/a/b/wynik.html"},
        {"wynik.txt", "/d/k.q7x", "/d/wynik.html"},
        {"sub/w.x.y", "/d/k.q7x", "/d/sub/w.x.html"},
        {"", "/d/kosztorys.q7x", "/d/kosztorys.html"},
        {"/a/.html", "/d/k.q7x", "/a/.html.html"},
        {"", "", ""},
        // An estimate not saved yet: the folder of estimates.
        {"", "Kosztorys 1.q7x", "/moje/Kosztorys 1.html"},
        {"wynik", "Kosztorys 1.q7x", "/moje/wynik.html"},
    };
    // The folder of estimates where it exists; else its nearest existing parent.
    const QString saved = SystemFolders.EstimatesDir;
    const QString moje = q7test::freshDir(QStringLiteral("moje"));
    // The folder's real path is known only now, so the table writes "/moje" for it, and the
    // comparison below puts the path in.
    SystemFolders.EstimatesDir = moje;
    for (const auto& c : cases)
        EXPECT_EQ(Text(HtmlOutputName(QString::fromLatin1(c.typed), QString::fromLatin1(c.estimate))),
                  Text(QString::fromLatin1(c.output).replace(QStringLiteral("/moje"), moje)))
            << c.typed;
    // This folder does not exist, so the name is expected in "moje", the parent that does.
    SystemFolders.EstimatesDir = moje + QStringLiteral("/Moje kosztorysy");
    EXPECT_EQ(Text(HtmlOutputName(QString(), QStringLiteral("K.q7x"))), Text(moje + QStringLiteral("/K.html")));
    // The setting is global to the process; left changed, it would reach the tests that run
    // afterwards.
    SystemFolders.EstimatesDir = saved;
}

}
