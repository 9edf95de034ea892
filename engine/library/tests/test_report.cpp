// Documents, handles and the flowing report with page division.
#include "fixture.h"

#include "V5Errors.h"
#include "testenv.h"

#include <QFile>
#include <vector>

using namespace v5;
using v5test::openDoc;
using v5test::reportTemplate;
using v5test::shown;

namespace {

TEST(Document, ForeignFileFailsQuietlyOrLoudlyBySwitch)
{
    const QString path = q7test::freshDir("foreign") + "/x.v5t";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("to nie jest szablon, tylko zwykly tekst bez sekcji");
    f.close();

    TDoc doc;
    SetExceptionsActive(false);
    EXPECT_FALSE(doc.LoadFromFile(path));
    EXPECT_FALSE(doc.LoadFromFile(path + ".brak"));
    SetExceptionsActive(true);
    EXPECT_THROW(doc.LoadFromFile(path), EV5Error);
}

TEST(Document, SavedFileLoadsBackWithItsPages)
{
    TDoc doc;
    TMemoryStream in(reportTemplate());
    ASSERT_TRUE(doc.LoadFromStream(in));
    const QString path = q7test::freshDir("save") + "/kopia.v5t";
    ASSERT_TRUE(doc.SaveToFile(path));
    TDoc again;
    ASSERT_TRUE(again.LoadFromFile(path));
    EXPECT_EQ(again.GrManager().PageCount(), 1);
    EXPECT_NE(TGrStruct::FindTable(again.GrManager().PageByNumber(1), "T"), nullptr);
}

TEST(Document, NodeValueOutsideTablesOnly)
{
    TDoc doc;
    TMemoryStream in(reportTemplate());
    ASSERT_TRUE(doc.LoadFromStream(in));
    TGrPage* page = doc.GrManager().PageByNumber(1);
    EXPECT_EQ(doc.SetNodeValue(page, "poz", Variant::fromInt32(1)), nullptr);
    EXPECT_EQ(doc.SetNodeValue(nullptr, "Tytul", Variant::fromInt32(1)), nullptr);
    TGrField* f = doc.SetNodeValue(page, " tytul ", Variant::fromString("Kosztorys"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FormattedValue(), QString("Kosztorys"));
}

TEST(Collection, HandlesAreNeverReused)
{
    TV5Docs docs;
    EXPECT_EQ(docs.AddDoc()->ID(), 0);
    EXPECT_TRUE(docs.RemoveDoc(0));
    EXPECT_FALSE(docs.RemoveDoc(0));
    TV5Doc* next = docs.AddDoc();
    EXPECT_EQ(next->ID(), 1);
    EXPECT_EQ(docs.FindDoc(0), nullptr);
    EXPECT_EQ(docs.FindDoc(1), next);
}

TEST(Collection, PageNamesAndFlags)
{
    auto doc = openDoc(reportTemplate());
    EXPECT_EQ(doc->GetPageName(0), QString("<Brak>"));
    doc->BeginDoc();
    EXPECT_EQ(doc->GetPageName(1), QString("Strona"));
    EXPECT_EQ(doc->GetPageName(2), QString("<Brak>"));
    EXPECT_EQ(doc->WorkingDoc().GrManager().Flags, 0);
    doc->SetFlags(dfNoResetPages);
    EXPECT_EQ(doc->TemplateDoc().GrManager().Flags, dfNoResetPages);
    EXPECT_EQ(doc->WorkingDoc().GrManager().Flags, dfNoResetPages);
}

// Records every callback as "N<page>", "B<page>", "A<page>".
struct Calls {
    std::vector<QString> log;
    static void onNew(void* u, int32_t p) { static_cast<Calls*>(u)->log.push_back(QString("N%1").arg(p)); }
    static void onBefore(void* u, int32_t p) { static_cast<Calls*>(u)->log.push_back(QString("B%1").arg(p)); }
    static void onAfter(void* u, int32_t p) { static_cast<Calls*>(u)->log.push_back(QString("A%1").arg(p)); }
};

struct Report : ::testing::Test {
    std::unique_ptr<TV5Doc> doc;
    Calls calls;
    void open(bool dividing = true, int rowHeight = 100, bool withData = false)
    {
        doc = openDoc(reportTemplate(dividing, rowHeight, withData));
        doc->SetPageTemplate(" Strona ");
        doc->SetUserObject(&calls);
        doc->SetNewPageCallBack(&Calls::onNew);
        doc->SetBeforeEndPageCallBack(&Calls::onBefore);
        doc->SetAfterNewPageCallBack(&Calls::onAfter);
    }
    // One table of Count rows, each row showing "poz <n>" and numbered n.
    void rows(int Count)
    {
        ASSERT_TRUE(doc->OpenTable("T", 0));
        for (int i = 1; i <= Count; ++i) {
            ASSERT_TRUE(doc->OpenRow(0, i));
            doc->SetValue("Poz", Variant::fromString(QString("poz %1").arg(i)));
            doc->CloseRow();
        }
        doc->CloseTable();
    }
    TGrManager& pages() { return doc->WorkingDoc().GrManager(); }
    TGrTable* table(int PageNo) { return static_cast<TGrTable*>(TGrStruct::FindTable(pages().PageByNumber(PageNo), "T")); }
};

TEST_F(Report, ContainerThatFitsLeavesOnlyThePageOnTheStack)
{
    open();
    ASSERT_TRUE(doc->BeginPage());
    EXPECT_FALSE(doc->BeginPage());
    ASSERT_TRUE(doc->OpenCont("naglowek", 0));
    doc->SetValue("Tytul", Variant::fromString("Zestawienie"));
    ASSERT_TRUE(doc->CloseCont());
    ASSERT_EQ(doc->Stack().Count(), 2);   // the page and its $V5RIGHT value
    EXPECT_EQ(doc->Stack().At(0).Node, pages().PageByNumber(1));
    EXPECT_TRUE(doc->EndPage());
    EXPECT_FALSE(doc->EndPage());
    EXPECT_EQ(pages().PageCount(), 1);
    EXPECT_EQ(shown(pages().PageByNumber(1), "Tytul"), QString("Zestawienie"));
    EXPECT_EQ(shown(pages().PageByNumber(1), "$PAGE"), QString("1"));
    EXPECT_EQ(shown(pages().PageByNumber(1), "$V5RIGHT"), V5RightText);
    EXPECT_EQ(calls.log, (std::vector<QString>{"N1", "A1", "B1"}));
}

TEST_F(Report, OperationsWithoutAnOpenPageDoNothing)
{
    open();
    EXPECT_FALSE(doc->OpenCont("Naglowek", 0));
    EXPECT_FALSE(doc->OpenTable("T", 0));
    EXPECT_FALSE(doc->OpenRow(0, 1));
    EXPECT_FALSE(doc->CloseRow());
    EXPECT_FALSE(doc->CloseCont());
    doc->SetValue("Tytul", Variant::fromString("x"));
    EXPECT_EQ(doc->Stack().Count(), 0);
    doc->SetPageTemplate("Nie ma takiej");
    EXPECT_FALSE(doc->BeginPage());
    doc->SetPageTemplate("");
    EXPECT_FALSE(doc->BeginPage());
    EXPECT_EQ(pages().PageCount(), 0);
}

TEST_F(Report, LongTableFlowsOverPagesWithoutLosingRows)
{
    open();
    const int total = 200;
    ASSERT_TRUE(doc->BeginPage());
    rows(total);
    doc->EndPage();
    ASSERT_TRUE(doc->CloseReport());

    const int count = pages().PageCount();
    ASSERT_GT(count, 2);
    int next = 1;
    for (int p = 1; p <= count; ++p) {
        TGrTable* t = table(p);
        ASSERT_NE(t, nullptr);
        ASSERT_GT(t->RowCount(), 1) << "page " << p;
        for (int r = 0; r < t->RowCount(); ++r, ++next) {
            EXPECT_EQ(t->GetRow(r)->RowNumber, next) << "page " << p;
            EXPECT_EQ(shown(t->GetRow(r), "Poz"), QString("poz %1").arg(next)) << "page " << p;
        }
        EXPECT_EQ(shown(pages().PageByNumber(p), "$PAGE"), QString::number(p));
        EXPECT_EQ(shown(pages().PageByNumber(p), "$PAGES"), QString::number(count));
        // Every page but the last is full: the next row would not have fitted.
        TGrPage* page = doc->WorkingDoc().LayoutForDivision(p, 100);
        EXPECT_LE(page->ContentHeight, page->GetPrnHeight());
    }
    EXPECT_EQ(next, total + 1);
    // A page break is announced by the callbacks: new page 2 while page 1 ends.
    const auto& log = calls.log;
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ((std::vector<QString>(log.begin(), log.begin() + 6)),
              (std::vector<QString>{"N1", "A1", "B1", "N2", "A2", "B2"}));
}

// The template declares a data table "T" whose fields hold one value each, so fitting a
// table to its data would cut every page's table to 1 row: 300 rows would end as one row
// per page. Rows handed out by the report stay, through CloseReport and through the fitting
// every print call runs.
TEST_F(Report, RowsOfTheReportSurviveFittingToADeclaredDataTable)
{
    open(true, 100, true);
    ASSERT_EQ(doc->WorkingDoc().DataManager().DataStruct().GetTableSize("T"), 1);
    ASSERT_TRUE(doc->BeginPage());
    rows(300);
    doc->EndPage();
    ASSERT_TRUE(doc->CloseReport());
    doc->WorkingDoc().FitTables();
    ASSERT_GT(pages().PageCount(), 2);
    int total = 0;
    for (int p = 1; p <= pages().PageCount(); ++p)
        total += table(p)->RowCount();
    EXPECT_EQ(total, 300);
    const int last = pages().PageCount();
    EXPECT_EQ(shown(table(last)->LastRow(), "Poz"), QString("poz 300"));
}

// A table no report row was handed out for is still filled from its data: 3 values give 3 rows.
TEST_F(Report, TableFilledFromDataStillTakesItsDataSize)
{
    open(true, 100, true);
    ASSERT_TRUE(doc->BeginDoc());
    doc->WorkingDoc().DataManager().DataStruct().SetTableSize("T", 3);
    doc->WorkingDoc().FitTables();
    EXPECT_EQ(table(1)->RowCount(), 3);
}

TEST_F(Report, TableWithoutDivisionNeverBreaks)
{
    open(false);
    ASSERT_TRUE(doc->BeginPage());
    rows(200);
    doc->EndPage();
    EXPECT_EQ(pages().PageCount(), 1);
    EXPECT_EQ(table(1)->RowCount(), 200);
}

TEST_F(Report, OnlyRowTallerThanPageMovesOnOnlyFromAPageThatKeepsSomething)
{
    // One row taller than a sheet. After a title the report placed on page 1, the table is
    // hidden there and re-created on page 2, where the overflow is accepted. Standing first on
    // page 1 it would stand first on page 2 as well: it stays, and no page is left blank.
    for (const bool titled : {true, false}) {
        SCOPED_TRACE(titled ? "after a title" : "first on its page");
        open(true, 4000);
        ASSERT_TRUE(doc->BeginPage());
        if (titled) {
            ASSERT_TRUE(doc->OpenCont("Naglowek", 0));
            doc->SetValue("Tytul", Variant::fromString("Zestawienie"));
            doc->CloseCont();
        }
        rows(1);
        doc->EndPage();
        const int page = titled ? 2 : 1;
        ASSERT_EQ(pages().PageCount(), page);
        if (titled) {
            EXPECT_FALSE(table(1)->Visible());
            EXPECT_EQ(shown(pages().PageByNumber(1), "Tytul"), QString("Zestawienie"));
        }
        EXPECT_TRUE(table(page)->Visible());
        EXPECT_EQ(table(page)->GetRow(0)->RowNumber, 1);
        EXPECT_EQ(shown(table(page)->GetRow(0), "Poz"), QString("poz 1"));
    }
}

TEST_F(Report, MissingPageTemplateAtBreakEndsTheRunWithAnError)
{
    // The row that overflows page 1 finds no page template: the error names it, the row stays
    // on page 1 and the run is marked as ended until the next one begins.
    open();
    ASSERT_TRUE(doc->BeginPage());
    doc->SetPageTemplate("Nie ma takiej");
    ASSERT_TRUE(doc->OpenTable("T", 0));
    int raisedAt = 0;
    for (int i = 1; i <= 200 && !raisedAt; ++i) {
        doc->OpenRow(0, i);
        doc->SetValue("Poz", Variant::fromString(QString("poz %1").arg(i)));
        try {
            doc->CloseRow();
        } catch (const EV5Error& e) {
            raisedAt = i;
            EXPECT_TRUE(e.message().contains("Nie ma takiej"));
        }
    }
    ASSERT_GT(raisedAt, 1);
    EXPECT_TRUE(doc->RunError().contains("Nie ma takiej"));
    EXPECT_EQ(pages().PageCount(), 1);
    ASSERT_EQ(table(1)->RowCount(), raisedAt);
    EXPECT_EQ(shown(table(1)->LastRow(), "Poz"), QString("poz %1").arg(raisedAt));
    EXPECT_TRUE(doc->OpenReport());
    EXPECT_TRUE(doc->RunError().isEmpty());
}

// Execute ends the same way when the error reaches it through the make-report callback.
TEST_F(Report, ExecuteEndedByAnErrorDoesNotCloseTheReport)
{
    open();
    struct Job {
        TV5Doc* doc;
        static void make(void* u)
        {
            TV5Doc& d = *static_cast<Job*>(u)->doc;
            d.BeginPage();
            d.SetPageTemplate("Nie ma takiej");
            d.OpenTable("T", 0);
            for (int i = 1; i <= 200; ++i) {
                d.OpenRow(0, i);
                try {
                    d.CloseRow();
                } catch (const EV5Error&) {
                    return;   // a caller that stops at the error it is given
                }
            }
        }
    } job{doc.get()};
    doc->SetNewPageCallBack(nullptr);
    doc->SetBeforeEndPageCallBack(nullptr);
    doc->SetAfterNewPageCallBack(nullptr);
    doc->SetUserObject(&job);
    doc->SetMakeReportCallBack(&Job::make);
    EXPECT_FALSE(doc->Execute());
    EXPECT_FALSE(doc->RunError().isEmpty());
    EXPECT_EQ(shown(pages().PageByNumber(1), "$PAGES"), QString());
}
}

namespace {

TEST_F(Report, FirstPageOnlyContainerIsHiddenOnLaterPages)
{
    open();
    TGrPage* source = doc->TemplateDoc().GrManager().PageByNumber(1);
    static_cast<TGrCont*>(TGrStruct::FindCont(source, "Naglowek"))->ContFlags = cfFirstPage;
    ASSERT_TRUE(doc->BeginPage());
    rows(100);
    doc->EndPage();
    ASSERT_GE(pages().PageCount(), 2);
    EXPECT_TRUE(TGrStruct::FindCont(pages().PageByNumber(1), "Naglowek")->Visible());
    EXPECT_FALSE(TGrStruct::FindCont(pages().PageByNumber(2), "Naglowek")->Visible());
    EXPECT_TRUE(pages().PageByNumber(2)->DividesPages());
}

}
