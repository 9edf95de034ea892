// The printout walk over the stand-in engine: which rows and containers it makes, the
// numbers it prints, what a template lacking a part does, and the run's effects on the
// estimate (title page, printed total).
#include "printtest.h"

#include <LaBil.h>
#include <OxutilWords.h>
#include <Q7CKjs.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <q7/exception.h>

#include <gtest/gtest.h>

using namespace printtest;

namespace {

QString Str(const char* s) { return QString::fromUtf8(s); }

TEST_F(PrintoutTest, ARootWithoutChildrenPrintsItsHeaderAndFooter)
{
    Root();
    Run();
    const QStringList j = Journal();
    EXPECT_EQ(j.first(), Call("V5OpenTable", "KOSZTORYS"));
    EXPECT_EQ(Count(Call("V5ShowCont", "NAGLOWEK")), 1);
    EXPECT_EQ(Count(Call("V5ShowCont", "ROZDZIAL_S")), 1);
    EXPECT_EQ(Values("N_NUMER"), QStringList{QString()});
    EXPECT_EQ(Values("S_TEXT"), QStringList{QStringLiteral(" Kosztorys")});
    EXPECT_EQ(Values("TYTUL"), QStringList{QStringLiteral("Kosztorys")});
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
}

// Each part of the template the run needs, taken away in turn: the run ends with the part's
// text, or, for a position, shows it and goes on; a missing REZULTATY only skips the costs.
TEST_F(PrintoutTest, ATemplateLackingAPartSaysWhich)
{
    const struct {
        const char* missing;
        const char* text;
        bool ends;
    } cases[] = {
        {"KOSZTORYS", "Szablon (V5) kosztorysu nie zawiera głównej tabeli 'KOSZTORYS'.", true},
        {"NAGLOWEK", "Brak kontenera 'NAGLOWEK'", true},
        {"POZYCJA", "Brak kontenera 'POZYCJA'", false},
        {"TES", "Brak kontenera 'TES' w szablonie", true},
        {"TTES", "Brak tabeli 'TTES' w kontenerze 'TES'", true},
        {"CPV", "Brak kontenera 'CPV' w szablonie", true},
        {"TCPV", "Brak tabeli 'TCPV' w kontenerze 'CPV'", true},
        {"SUMY", "Brak kontenera 'SUMY' w szablonie", true},
        {"TSUMY", "Brak tabeli 'TSUMY' w kontenerze 'SUMY'", true},
        {"TREZULTATY", "Brak tabeli 'TREZULTATY' w kontenerze 'REZULTATY'", true},
        {"REZULTATY", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        TearDown();
        SetUp();
        TQ7TopNode* root = Root();
        AddRow(Position(root, QStringLiteral("Wykop"), 2), 10, QStringLiteral("999-1"), 20.0);
        host.Opts.ResultsTes = host.Opts.Total = true;
        host.Opts.CpvLevel = QStringLiteral("1");
        Stub::instance().missing(c.missing);
        QString raised;
        try {
            Run();
        } catch (const q7::Exception& e) {
            raised = e.message();
        }
        if (!c.text) {
            EXPECT_TRUE(raised.isEmpty()) << raised.toStdString();
            EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
            EXPECT_EQ(Count(Call("V5OpenTable", "TREZULTATY")), 0);
        } else if (c.ends) {
            EXPECT_EQ(raised, Str(c.text));
        } else {
            EXPECT_TRUE(raised.isEmpty());
            EXPECT_EQ(BoxTexts(), QStringList{Str(c.text)});
            EXPECT_TRUE(host.ErrorShown);
            EXPECT_TRUE(host.Lines.contains(Str("#### Podczas obliczeń pozycji wystąpił błąd: ") + Str(c.text)));
        }
    }
}

// Chapters and positions share their parent's sequence; no page break comes before a first
// child, one comes before a later chapter of a level the option includes.
TEST_F(PrintoutTest, NumbersAndPageBreaks)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* first = AddChapter(root, QStringLiteral("Roboty ziemne"));
    Position(first, QStringLiteral("Wykop"), 1);
    Position(first, QStringLiteral("Zasyp"), 1);
    TQ7TopNode* inner = AddChapter(first, QStringLiteral("Drenaż"));
    Position(inner, QStringLiteral("Rura"), 1);
    AddChapter(root, QStringLiteral("Fundamenty"));
    host.Opts.NewPageLevel = QStringLiteral("2");
    Run();
    EXPECT_EQ(Values("N_NUMER"), (QStringList{QString(), QStringLiteral("1."), QStringLiteral("1.3."), QStringLiteral("2.")}));
    EXPECT_EQ(Values("P_NUMER"), (QStringList{QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3.1")}));
    // Before the inner chapter (after two positions) and the root's second chapter; never
    // before a first child.
    EXPECT_EQ(Count(Call("V5EndPage")), 2);

    TearDown();
    SetUp();
    TQ7TopNode* r2 = Root();
    Position(AddChapter(r2, QStringLiteral("A")), QStringLiteral("a"), 1);
    Position(AddChapter(r2, QStringLiteral("B")), QStringLiteral("b"), 1);
    host.Opts.PrintNo2 = true;
    Run();
    EXPECT_EQ(Values("P_NUMER"), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(PrintoutTest, AStopAtLevelThreeLetsTheParentsFinishAndLeavesTheTitlePage)
{
    TQ7TopNode* root = Root();
    TQ7TopNode* a = AddChapter(root, QStringLiteral("A"));
    TQ7TopNode* b = AddChapter(a, QStringLiteral("B"));
    AddRow(Position(b, QStringLiteral("b1"), 1), 10, QStringLiteral("999-1"), 5.0);
    Position(b, QStringLiteral("b2"), 1);
    Position(a, QStringLiteral("a2"), 1);
    host.Opts.TitlePage = true;
    data->SetTitleValue(QStringLiteral("KOSZTORYS_NETTO"), 7.0);
    // Stop once the first position of B is printed.
    host.Stop = [&] { return host.Lines.contains(QStringLiteral("b1")) || host.Lines.join(u'|').contains(QStringLiteral("b1")); };
    prompts->answers = {q7::BtnYes};
    Run();
    EXPECT_TRUE(host.IsAborted);
    EXPECT_EQ(BoxTexts(), QStringList{Str("Przerwać tworzenie wydruku kosztorysu?")});
    // B ends at once; A and the root make their footers.
    EXPECT_EQ(Values("S_TEXT"), (QStringList{QStringLiteral("1. A"), QStringLiteral(" Kosztorys")}));
    EXPECT_EQ(Title("KOSZTORYS_NETTO"), 7.0);
    EXPECT_EQ(Values("KOSZTORYS_WARTOSC").last(), QStringLiteral("0"));
}

TEST_F(PrintoutTest, TheBillOfQuantitiesHasNoPricesAndEmptyFooters)
{
    TQ7TopNode* root = Root();
    AddRow(Position(root, QStringLiteral("Wykop"), 12.5), 10, QStringLiteral("999-1"), 20.0);
    host.Opts.Body = 2;
    host.Opts.Total = true;
    Run();
    for (const char* hidden : {"STANDARD", "INWESTORSKI", "NAKLADY"})
        EXPECT_EQ(Count(Call("V5HideCont", QString::fromLatin1(hidden))), 1) << hidden;
    EXPECT_EQ(Values("M_ILOSC"), QStringList{QStringLiteral("   12.500")});
    EXPECT_EQ(Values("M_JEDN"), QStringList{QStringLiteral("szt.")});
    EXPECT_TRUE(Values("S_TEXT").isEmpty());
    EXPECT_EQ(Count(Call("V5ShowCont", "KOSZTY")), 0);
    EXPECT_EQ(Count(Call("V5OpenCont", "SUMY")), 0);
    EXPECT_EQ(Count(Call("V5ShowCont", "KOLUMNYP")), 0);   // shown by the make-report event
}

TEST_F(PrintoutTest, VatOnTheNetValueGoesToTheTitlePageAndTheSummary)
{
    TQ7TopNode* root = Root();
    root->Charges->ChargeFlags |= ChgFlagVat;
    root->Charges->VatRate = 23;
    AddRow(Position(root, QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 333.33);
    host.Opts.TitlePage = host.Opts.Total = true;
    Run();
    EXPECT_DOUBLE_EQ(Title("KOSZTORYS_NETTO"), 333.33);
    EXPECT_DOUBLE_EQ(Title("KOSZTORYS_VAT"), 76.67);
    EXPECT_DOUBLE_EQ(Title("KOSZTORYS_BRUTTO"), 410.00);
    EXPECT_EQ(data->GetTitleValue(QStringLiteral("KOSZTORYS_STAWKAVAT")).toString(), QStringLiteral("23%"));
    EXPECT_EQ(Values("S_NAZWA"), (QStringList{Str("Wartość końcowa"), QStringLiteral("Podatek VAT"), QStringLiteral("Kwota brutto")}));
    EXPECT_EQ(Values("S_WARTOSC"), (QStringList{QStringLiteral("333.33"), QStringLiteral("76.67"), QStringLiteral("410.00")}));
    EXPECT_EQ(Values("KOSZTORYS_WARTOSC").last(), QStringLiteral("4100000"));
    EXPECT_EQ(Values("KOSZTORYS_SLOWNIE").last(), TotalInWords(q7::Currency::fromInt(410)));

    // Without the title page the final amount is 0 and the title page keeps its values.
    TearDown();
    SetUp();
    AddRow(Position(Root(), QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 333.33);
    Run();
    EXPECT_EQ(Values("KOSZTORYS_WARTOSC").last(), QStringLiteral("0"));
    EXPECT_EQ(Title("KOSZTORYS_NETTO"), 0.0);
}

TEST(PrintedSymbols, CatalogueSymbolsAndWidths)
{
    const struct {
        const char* catalogue;
        bool sym, noChar;
        const char* printed;
    } cases[] = {
        {"KNR2-02A", true, true, "KNR2-02"}, {"KNR-W", true, true, "KNR-W"}, {"A", true, true, "A"},
        {"KNR 2-01.0101", true, false, "KNR 2-01"}, {"KNR2-02A", true, false, "KNR2-02A"}, {"KNR2-02A", false, true, " "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintedCatalogueSymbol(QString::fromLatin1(c.catalogue), c.sym, c.noChar), QString::fromLatin1(c.printed))
            << c.catalogue;
    EXPECT_EQ(StrWidth(12.5, 9, 3), QStringLiteral("   12.500"));
    EXPECT_EQ(RatePercentText(7.5), QStringLiteral("7.50 %"));
}

TEST_F(PrintoutTest, AmountZeroAndNegativeQuantitiesPrint)
{
    TQ7TopNode* root = Root();
    AddRow(Position(root, QStringLiteral("Zero"), 0), 10, QStringLiteral("999-1"), 20.0);
    AddRow(Position(root, QStringLiteral("Minus"), -2), 10, QStringLiteral("999-1"), 20.0);
    host.Opts.PrintCJ = true;
    Run();
    EXPECT_EQ(Values("P_CENAJED"), (QStringList{QStringLiteral("0.00"), QStringLiteral("20.00")}));
    EXPECT_TRUE(BoxTexts().isEmpty());
}

// Which labour rows print the kind's name and which the input's own: with "Sumuj
// roboczogodziny" (on in the default charges) a standard position's labour is one row
// "Robocizna"; without it each labour input prints its code and name.
TEST_F(PrintoutTest, LabourRowsByTheSummingSwitchAndThePositionKind)
{
    const struct {
        const char* what;
        bool summed;
        int kind;
        QStringList codes, names;
    } cases[] = {
        {"summed labour", true, PosKindStandard, {QStringLiteral("---")}, {QStringLiteral("Robocizna")}},
        {"each labour input", false, PosKindStandard, {QStringLiteral("999")}, {QStringLiteral("Robotnicy")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        TQ7TopNode* root = Root();
        if (!c.summed)
            root->Charges->ChargeFlags2 &= uint8_t(~ChgFlag2SumHours);
        TQ7DatNode* pos = Position(root, QStringLiteral("Mur"), 2);
        AddRow(pos, 10, QStringLiteral("999-1"), 20.0, 1.5);
        pos->Naks->SetPosKind(uint8_t(c.kind));
        Run();
        EXPECT_EQ(Filled(QStringLiteral("P_ETO")), c.codes);
        EXPECT_EQ(Filled(QStringLiteral("P_NAZWA")), c.names);
    }
}

// The labour of a position goes to its scaffolding's hours; a symbol without an entry adds
// nothing and says so in the log.
TEST_F(PrintoutTest, ScaffoldingHoursAndAMissingScaffolding)
{
    TQ7TopNode* root = Root();
    TQ7Scaf* scaf = data->Scafs->Add();
    scaf->Symbol = QStringLiteral("R1");
    TQ7DatNode* on = Position(root, QStringLiteral("Tynki"), 3);
    AddRow(on, 10, QStringLiteral("999-1"), 20.0, 2.0);
    on->ScafSymbol = QStringLiteral("R1");
    TQ7DatNode* off = Position(root, QStringLiteral("Malowanie"), 1);
    AddRow(off, 10, QStringLiteral("999-1"), 20.0);
    off->ScafSymbol = QStringLiteral("X9");
    // The quantities of the last calculation, as the background calculation leaves them.
    on->Recalculate();
    off->Recalculate();
    Run();
    EXPECT_DOUBLE_EQ(scaf->LabourHours, 6.0);
    EXPECT_TRUE(host.Lines.contains(QStringLiteral("Brak rusztowania <X9>")));
    EXPECT_EQ(Values("P_RUSZTOWANIE"), (QStringList{QStringLiteral("Prace na rusztowaniu R1"), QStringLiteral("Prace na rusztowaniu X9")}));
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
}

TEST_F(PrintoutTest, InvestorPricesFromRoundedUnitPrices)
{
    TQ7TopNode* root = Root();
    AddRow(Position(root, QStringLiteral("Wykop"), 3), 10, QStringLiteral("999-1"), 10.006);
    host.Opts.Body = 1;
    host.Opts.PrintCJCalc = true;
    Run();
    EXPECT_EQ(Values("I_CENA"), QStringList{QStringLiteral("10.01")});
    EXPECT_EQ(Values("I_SUMA"), QStringList{QStringLiteral("30.03")});
    EXPECT_EQ(Values("S_I"), QStringList{QStringLiteral("30.03")});
    EXPECT_EQ(data->PrintedTotal, q7::Currency::fromDouble(30.03));
}

// A position that fails after its calculation adds nothing to its chapter or the total.
TEST_F(PrintoutTest, AFailedPositionCountsNowhere)
{
    TQ7TopNode* root = Root();
    AddRow(Position(root, QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 50.0);
    host.Opts.PrintSumRMS = true;
    Stub::instance().missing("P_TSUMY");
    Run();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Brak kontenera 'P_SUMY' w szablonie")});
    EXPECT_TRUE(host.Totals.isEmpty());
    EXPECT_EQ(Values("S_R"), QStringList{QStringLiteral("0.00")});
}

// Each header row says itself whether it shows the calculation text and the CPV line.
TEST_F(PrintoutTest, EachHeaderShowsOrHidesItsOwnCalculationText)
{
    TQ7TopNode* root = Root();
    root->CalcText = QStringLiteral("a=2;");
    AddChapter(root, QStringLiteral("Bez obliczeń"));
    host.Opts.PrintOblPoz = true;
    Run();
    EXPECT_EQ(Values("N_OBLICZENIA"), QStringList{QStringLiteral("a=2;")});
    // Each hides it before it says, and only the root opens it again.
    EXPECT_EQ(Count(Call("V5OpenCont", "P_NOBLICZENIA")), 1);
    EXPECT_EQ(Count(Call("V5HideCont", "P_NOBLICZENIA")), 2);
    EXPECT_EQ(Count(Call("V5HideCont", "N_KCPV")), 2);
    EXPECT_EQ(Count(Call("V5OpenCont", "N_KCPV")), 0);
}

// A position's calculation is printed line by line with the results the window shows beside
// them: a text read back from a file ends with a line break, which is no line of its own (under
// the empty "Znak Obliczeń" an empty last line began a calculation and printed an error).
TEST_F(PrintoutTest, APositionsCalculationPrintsItsLinesWithTheirResults)
{
    TQ7TopNode* root = Root();
    for (const char* text : {"\u015aciana\n\n. 4*2,5;\n", "\u015aciana\n", "\u015aciana"})
        Position(root, QStringLiteral("Tynk"), 1)->CalcText = QString::fromUtf8(text);
    host.Opts.PrintOblPoz = true;
    Run();
    const QString wall = QStringLiteral("\u015aciana");
    EXPECT_EQ(Values("OBLICZENIA_AKAPIT_L"), (QStringList{wall, "", ". 4*2,5;", wall, wall}));
    EXPECT_EQ(Values("OBLICZENIA_AKAPIT_R"), (QStringList{"", "", "10,000", "", ""}));
}

TEST_F(PrintoutTest, AMissingChargeSymbolIsShownOncePerRun)
{
    TQ7TopNode* root = Root();
    DeleteCharge(*root->Charges, QStringLiteral("S"));
    AddChapter(root, QStringLiteral("A"));
    AddChapter(root, QStringLiteral("B"));
    host.Opts.ResultsLevel = QStringLiteral("2");
    Run();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Brak symbolu S w narzutach")});
    EXPECT_EQ(host.Lines.count(QStringLiteral("Brak symbolu S w narzutach")), 2);
}

TEST(LevelOptions, TextsThatAreNoNumberTakeTheDefault)
{
    EXPECT_EQ(TPrintRunState::LevelOption(QStringLiteral("3"), 1), 3);
    EXPECT_EQ(TPrintRunState::LevelOption(QString(), 1), 1);
    EXPECT_EQ(TPrintRunState::LevelOption(QStringLiteral("x"), 0), 0);
}

// ---- Input summaries ----

class SummaryTest : public PrintoutTest {
protected:
    void SetUp() override
    {
        PrintoutTest::SetUp();
        root = Root();
        LabourBalance().Clear();
        MaterialBalance().Clear();
        EquipmentBalance().Clear();
    }
    void Put(TBilans& b, uint8_t kind, const QString& code, double quantity, double price, uint8_t unit, int cached = 0)
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, code, key);
        b.Add(key, cached, ' ', unit, q7::Currency::fromDouble(price), quantity);
    }
    int CachedNumber(uint8_t kind, const QString& code)
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, code, key);
        TRmsNode* n = data->RmsCache->FindOrAdd(key, u' ', 0, true, false, 0, {});
        return n ? n->RmsInternal : 0;
    }
    // What a run of the report tells: its boxes, and the failure it ends with.
    QStringList ReportTells()
    {
        QString told;
        try {
            MakeEstimateReport(*data, doc, host);
        } catch (const q7::Exception& e) {
            told = e.message();
        }
        return BoxTexts() + (told.isEmpty() ? QStringList() : QStringList{told});
    }
    TPrintRunState Run1()
    {
        TPrintRunState run(*data, host);
        run.Level = 1;
        run.Charges = *root->Charges;
        return run;
    }
    TQ7TopNode* root = nullptr;
};

TEST_F(SummaryTest, CatchAllRowsAndHoursOfManHoursOnly)
{
    Put(LabourBalance(), 10, QStringLiteral("999-251"), 1, 12.5, 149);   // catch-all: the amount
    Put(LabourBalance(), 10, QStringLiteral("111-1"), 2, 30, 149, CachedNumber(10, QStringLiteral("111-1")));
    Put(LabourBalance(), 10, QStringLiteral("222-1"), 5, 1, 147);        // no cached input, "%"
    Put(LabourBalance(), 10, QStringLiteral("333-1"), 0, 1, 149);        // nothing to list
    TPrintRunState run = Run1();
    PrintLabourList(run, 0, LabourBalance().GetLastIndex(), *root, QString(), doc);
    EXPECT_EQ(Filled("RMS_TYTUL"), QStringList{Str("KOŃCOWE ZESTAWIENIE ROBOCIZNY")});
    EXPECT_EQ(Filled("RMS_ETO"), (QStringList{QStringLiteral("111"), QStringLiteral("222"), QStringLiteral("999")}));
    EXPECT_EQ(Filled("RMS_NAZWA"), QStringList{Str("Cieśle")});
    EXPECT_EQ(Filled("RMS_UNIT"), (QStringList{QStringLiteral("r-g"), QStringLiteral("%")}));
    EXPECT_EQ(Filled("RMS_ILOSC"), QStringList{QStringLiteral("2.000")});
    EXPECT_EQ(Filled("RMS_WARTOSC"), (QStringList{QStringLiteral("60.00"), QStringLiteral("5.00"), QStringLiteral("12.50")}));
    EXPECT_EQ(Filled("RMS_S_ILOSC"), QStringList{QStringLiteral("2.00")});
    EXPECT_EQ(Filled("RMS_S_WARTOSC"), QStringList{QStringLiteral("77.50")});
}

TEST_F(SummaryTest, MaterialsFollowTheNamesOnlyWithSortZero)
{
    lookup.Put(20, QStringLiteral("0000002-0"), Str("Żwir"), 60);
    for (const char* code : {"0000002-0", "1234567-1", "2000001-0"})
        Put(MaterialBalance(), 20, QString::fromLatin1(code), 1, 1, 60, CachedNumber(20, QString::fromLatin1(code)));
    const QStringList byKey = {Str("Żwir"), QStringLiteral("Cement"), QStringLiteral("Piasek")};
    const QStringList byName = {QStringLiteral("Cement"), QStringLiteral("Piasek"), Str("Żwir")};
    for (const auto& [setting, names] : {std::pair{"0", byName}, std::pair{"1", byKey}, std::pair{"", byKey}, std::pair{"x", byKey}}) {
        SCOPED_TRACE(setting);
        SetSetting(Str("Zestawienia nakładów (sortowanie)"), QString::fromLatin1(setting));
        Stub::instance().clearJournal();
        TPrintRunState run = Run1();
        PrintMaterialSummary(run, 0, MaterialBalance().GetLastIndex(), *root, QString(), doc);
        EXPECT_EQ(Filled("RMS_NAZWA"), names);
    }
}

// One-time equipment costs: each row costed once by the dialog's rule, in the results before
// the final sums, listed without values when prices are off.
TEST_F(SummaryTest, OneTimeEquipmentCosts)
{
    AlignChargesWithFlags(*root->Charges);
    root->Charges->ChargeFlags |= ChgFlagOneOffEquipment;
    AlignChargesWithFlags(*root->Charges);
    TQ7DatNode* pos = Position(root, QStringLiteral("Beton"), 1);
    AddRow(pos, 40, QStringLiteral("12345-2"), 12.0);
    TQ7KjsRow first;
    ParseNakCodeOfKind(40, QStringLiteral("12345-2"), first.Code);
    first.Quantity = 2;
    first.Distance = 12;
    first.Cena5 = q7::Currency::fromInt(100);
    first.Cena1 = q7::Currency::fromRaw(35000);
    // Equipment no position uses: listed after the items.
    lookup.Put(40, QStringLiteral("54321-1"), QStringLiteral("Koparka"), 148);
    TQ7KjsRow second;
    ParseNakCodeOfKind(40, QStringLiteral("54321-1"), second.Code);
    CachedNumber(40, QStringLiteral("54321-1"));
    second.Quantity = 1;
    second.Distance = 6;
    second.Cena5 = q7::Currency::fromInt(10);
    second.Cena1 = q7::Currency::fromRaw(50);
    data->Kjs->Rows = {first, second};
    host.Opts.Total = true;
    host.Opts.TitlePage = true;
    MakeEstimateReport(*data, doc, host);
    EXPECT_EQ(Filled("RMS_KJS"), (QStringList{QStringLiteral("249.00"), QStringLiteral("259.01")}));
    // 12 of equipment and 259.01 of one-time costs.
    const QStringList sums = Values("S_WARTOSC");
    ASSERT_FALSE(sums.isEmpty());
    EXPECT_EQ(sums.last(), QStringLiteral("271.01"));
    EXPECT_DOUBLE_EQ(Title("KOSZTORYS_NETTO"), 271.01);
    EXPECT_TRUE(Filled("RMS_NAZWA").contains(QStringLiteral("Koparka")));
    EXPECT_TRUE(Filled("RMS_WARTOSC").contains(QStringLiteral("10.01")));
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();

    // Prices off: the rows are listed, without values.
    TearDown();
    SetUp();
    AlignChargesWithFlags(*root->Charges);
    root->Charges->ChargeFlags |= ChgFlagOneOffEquipment;
    AlignChargesWithFlags(*root->Charges);
    AddRow(Position(root, QStringLiteral("Beton"), 1), 40, QStringLiteral("12345-2"), 10.0);
    data->Kjs->Rows = {first};
    data->SetPricesActive(false);
    MakeEstimateReport(*data, doc, host);
    EXPECT_EQ(Filled("RMS_NAZWA"), (QStringList{QStringLiteral("Betoniarka"), QStringLiteral("Betoniarka")}));
    EXPECT_TRUE(Filled("RMS_WARTOSC").isEmpty());
}

// One-off costs were printed from a double, which from some 10^13 zł holds no grosz: a cost of
// 98 765 432 109 876,54 zł came out as ...876,55, and the sum of the rows a grosz off too. They
// are printed from the amount the estimate works out.
TEST_F(SummaryTest, OneOffCostsArePrintedInEveryGroszTheyHave)
{
    AlignChargesWithFlags(*root->Charges);
    root->Charges->ChargeFlags |= ChgFlagOneOffEquipment;
    Put(EquipmentBalance(), 40, QStringLiteral("12345-2"), 1, 10, 148, CachedNumber(40, QStringLiteral("12345-2")));
    TQ7KjsRow inBalance;
    ParseNakCodeOfKind(40, QStringLiteral("12345-2"), inBalance.Code);
    inBalance.Quantity = 1;
    inBalance.Distance = 5;
    inBalance.Cena5 = q7::Currency::fromRaw(987654321098765400);
    // Equipment no position uses: listed after the items, with its cost as its value.
    lookup.Put(40, QStringLiteral("54321-1"), QStringLiteral("Koparka"), 148);
    CachedNumber(40, QStringLiteral("54321-1"));
    TQ7KjsRow apart;
    ParseNakCodeOfKind(40, QStringLiteral("54321-1"), apart.Code);
    apart.Quantity = 1;
    apart.Distance = 5;
    apart.Cena5 = q7::Currency::fromRaw(123456789012345700);
    data->Kjs->Rows = {inBalance, apart};
    TPrintRunState run = Run1();
    PrintEquipmentSummary(run, 0, EquipmentBalance().GetLastIndex(), *root, QString(), doc);
    EXPECT_EQ(Filled("RMS_KJS"), (QStringList{QStringLiteral("98765432109876.54"), QStringLiteral("111111111011111.11")}));
    EXPECT_TRUE(Filled("RMS_WARTOSC").contains(QStringLiteral("12345678901234.57"))) << Filled("RMS_WARTOSC").join(u'|').toStdString();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
}

// A position worth more than the largest amount was printed at a number wrapped far below 0 (its
// value converted past the range of an amount): the printout tells it in the words of the
// program and prints no number for it.
TEST_F(SummaryTest, AValuePastTheLargestAmountIsToldNotPrintedWrapped)
{
    TQ7DatNode* pos = Position(root, QStringLiteral("Beton"), 1);
    AddRow(pos, 10, QStringLiteral("999-1"), 5e14);
    AddRow(pos, 20, QStringLiteral("1234567-1"), 5e14);
    host.Opts.Total = true;
    host.Opts.TitlePage = true;
    const QStringList boxes = ReportTells();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Wartość przekracza największą kwotę"))) << boxes.join(u'|').toStdString();
    for (const char* field : {"P_SUMAN", "P_CENAJED", "S_WARTOSC", "R_WARTOSC"})
        for (const QString& value : Values(field))
            EXPECT_FALSE(value.startsWith(u'-')) << field << " " << value.toStdString();
}

// Positions each worth an amount whose running total passes the largest amount, and a net whose
// gross passes it: the printout stopped with the money type's English "Floating point overflow".
// Each is told in the program's words, as a position's value past it is, and nothing past the
// range is printed. An input whose value alone passes it (a price within it for 5,625) left its
// position out with a message of its own, and the estimate's total without it was printed: the
// printout stops there too.
TEST_F(SummaryTest, ATotalOrAGrossPastTheLargestAmountIsToldInTheProgramsWords)
{
    const struct {
        const char* what;
        int positions;
        double price;      // of each position's one row
        double measured;   // each position's quantity
        float vat;         // < 0: none
    } cases[] = {
        {"the running total", 2, 5e14, 1, -1},
        {"the gross", 1, 6e14, 1, 60},
        {"the gross at 100 %", 1, 5e14, 1, 100},
        {"an input's value", 1, 2e14, 5.625, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.vat >= 0) {
            root->Charges->ChargeFlags |= ChgFlagVat;
            root->Charges->VatRate = c.vat;
        }
        for (int i = 0; i < c.positions; ++i)
            AddRow(Position(root, QStringLiteral("Beton %1").arg(i + 1), c.measured), 20, QStringLiteral("1234567-1"), c.price);
        host.Opts.Total = true;
        host.Opts.TitlePage = true;
        const QStringList boxes = ReportTells();
        EXPECT_EQ(boxes.join(u'|').toStdString(), ValueBeyondText().toStdString());
        for (const char* field : {"S_WARTOSC", "R_WARTOSC", "KOSZTORYS_BRUTTO", "KOSZTORYS_WARTOSC"})
            for (const QString& value : Values(field))
                EXPECT_FALSE(value.startsWith(u'-')) << field << " " << value.toStdString();
        // No total of the estimate is printed without a position worth more than any.
        if (c.measured != 1)
            for (const char* field : {"S_WARTOSC", "R_WARTOSC", "P_M", "P_SUMAN"})
                EXPECT_EQ(Filled(field), QStringList()) << field;
    }
}

// A KJS row whose equipment stands in the balance twice (two prices) is costed once.
TEST_F(SummaryTest, AKjsRowMatchingTwoItemsCostsOnce)
{
    AlignChargesWithFlags(*root->Charges);
    root->Charges->ChargeFlags |= ChgFlagOneOffEquipment;
    Put(EquipmentBalance(), 40, QStringLiteral("12345-2"), 1, 10, 148, CachedNumber(40, QStringLiteral("12345-2")));
    Put(EquipmentBalance(), 40, QStringLiteral("12345-2"), 1, 12, 148, CachedNumber(40, QStringLiteral("12345-2")));
    TQ7KjsRow row;
    ParseNakCodeOfKind(40, QStringLiteral("12345-2"), row.Code);
    row.Quantity = 1;
    row.Distance = 6;
    row.Cena5 = q7::Currency::fromInt(10);
    row.Cena1 = q7::Currency::fromRaw(50);
    data->Kjs->Rows = {row};
    TPrintRunState run = Run1();
    PrintEquipmentSummary(run, 0, EquipmentBalance().GetLastIndex(), *root, QString(), doc);
    EXPECT_EQ(Filled("RMS_ETO").size(), 2);
    EXPECT_EQ(Filled("RMS_KJS"), (QStringList{QStringLiteral("10.01"), QStringLiteral("10.01")}));
    EXPECT_EQ(Filled("RMS_S_WARTOSC"), QStringList{QStringLiteral("22.00")});
}

// ---- TES and CPV ----

TEST_F(PrintoutTest, TesAndCpvTables)
{
    TQ7TopNode* root = Root();
    DeleteCharge(*root->Charges, QStringLiteral("S"));
    int r = -1;
    ASSERT_TRUE(FindCharge(*root->Charges, QStringLiteral("R"), r));
    root->Charges->Item(r).IndirectCost = 60;
    TQ7TopNode* a = AddChapter(root, QStringLiteral("A"));
    a->CpvSymbol = QStringLiteral("45000000-7");
    AddRow(Position(a, QStringLiteral("Wykop"), 1), 10, QStringLiteral("999-1"), 10.0);
    AddChapter(root, QStringLiteral("B"));
    host.Opts.ResultsTes = true;
    host.Opts.TesLevel = QStringLiteral("1");
    host.Opts.CpvLevel = QStringLiteral("2");
    Run();
    EXPECT_EQ(Values("R_POZ"), QStringList{QString()});
    EXPECT_EQ(Values("R_S"), QStringList{QStringLiteral("*.**")});
    EXPECT_EQ(Values("R_R"), QStringList{QStringLiteral("10.00")});
    EXPECT_EQ(Values("R_KP_S"), QStringList{QStringLiteral("60.00 %")});
    EXPECT_EQ(Values("CPV_POZ"), (QStringList{QStringLiteral("1."), QStringLiteral("2."), QString()}));
    EXPECT_EQ(Values("CPV_SYMBOL").first(), QStringLiteral("45000000-7"));
}

}
