// The engine binding against the stand-in engine: what each method calls, in which order, with
// which records, and how failures and handler exceptions come back.
#include "V5Doc.h"

#include "stub.h"

#include <q7/currency.h>
#include <q7/codec.h>
#include <q7/prompts.h>

#include <QDate>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using printtest::Stub;

class V5DocStub : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Stub::instance().loaded()) << Stub::file().toStdString();
        Stub::instance().reset();
        // The current printer is global to the program. PrintSettingsRecord selects another
        // printer, three copies and no collation, and without this line those settings would reach
        // whichever test runs next.
        TV5Printer::Current() = TV5Printer();
    }
    // Sets only the path. The library stays unloaded until SetActive(true) or one of the methods
    // that load it, which lets tests watch the loading itself.
    static std::unique_ptr<TV5Doc> makeDoc(const QString& library = Stub::file())
    {
        auto doc = std::make_unique<TV5Doc>();
        doc->LibraryFileName = library;
        return doc;
    }
    // A document loaded from the stand-in with the journal emptied afterwards.
    static std::unique_ptr<TV5Doc> loadedDoc()
    {
        auto doc = makeDoc();
        // A non-fatal check, because GoogleTest's ASSERT macros need a function returning void and
        // this one returns the document.
        EXPECT_TRUE(doc->LoadFromFile(QStringLiteral("/szablony/raport.v5t")));
        // Loading journals the start, the load and the binding calls. Dropping them here lets a
        // test compare the whole journal with just the calls it makes itself.
        Stub::instance().clearJournal();
        return doc;
    }
    static QString line(const char* entry, const TV5Doc& doc, const QString& rest = QString())
    {
        return QString::fromLatin1(entry) + QLatin1Char('(') + QString::number(doc.Handle()) +
               (rest.isEmpty() ? QString() : QLatin1Char(',') + rest) + QLatin1Char(')');
    }
};

// The library is loaded by the methods that build or show a report and by no other: every
// other method called first raises "No LibHandle" naming its entry and calls nothing.
TEST_F(V5DocStub, WhichMethodsLoadTheLibraryFirst)
{
    struct Case {
        const char* entry;
        std::function<void(TV5Doc&)> call;
        bool loadsFirst;
    };
    // These receive the results of PreparePage. The lambdas hold them and the image by reference,
    // so they are declared before the table and must outlive its calls.
    int32_t w = 0, h = 0;
    QImage image(10, 10, QImage::Format_RGB32);
    // The entry is the name of the library function, not of the method: PrintRange ends in
    // V5PrintRangeEx and CloseCont in V5CloseContEx. A new method belongs here with the name that
    // its exception carries.
    const std::vector<Case> cases = {
        {"V5LoadFromFile", [](TV5Doc& d) { d.LoadFromFile("a.v5t"); }, true},
        {"V5Execute", [](TV5Doc& d) { d.Execute(); }, true},
        {"V5PrintRangeEx", [](TV5Doc& d) { d.PrintRange(1, 2); }, true},
        {"V5PrintRangeEx", [](TV5Doc& d) { d.PrintRangeEx(1, 2, 1, false); }, true},
        {"V5DrawPage", [&](TV5Doc& d) { QPainter p(&image); d.DrawPage(&p, 1, QRect(0, 0, 5, 5), 0, 0); }, true},
        {"V5PreparePage", [&](TV5Doc& d) { d.PreparePage(1, 100, w, h); }, true},
        {"V5OpenReport", [](TV5Doc& d) { d.OpenReport(); }, false},
        {"V5CloseReport", [](TV5Doc& d) { d.CloseReport(); }, false},
        {"V5BeginPage", [](TV5Doc& d) { d.BeginPage(); }, false},
        {"V5EndPage", [](TV5Doc& d) { d.EndPage(); }, false},
        {"V5OpenCont", [](TV5Doc& d) { d.OpenCont("K"); }, false},
        {"V5ShowCont", [](TV5Doc& d) { d.ShowCont("K"); }, false},
        {"V5HideCont", [](TV5Doc& d) { d.HideCont("K"); }, false},
        {"V5CloseContEx", [](TV5Doc& d) { d.CloseCont(); }, false},
        {"V5OpenTable", [](TV5Doc& d) { d.OpenTable("T"); }, false},
        {"V5CloseTableEx", [](TV5Doc& d) { d.CloseTable(); }, false},
        {"V5OpenRow", [](TV5Doc& d) { d.OpenRow(1); }, false},
        {"V5CloseRowEx", [](TV5Doc& d) { d.CloseCurrentRow(); }, false},
        {"V5CloseRowExx", [](TV5Doc& d) { d.CloseRow("T"); }, false},
        {"V5SetValue", [](TV5Doc& d) { d.SetValue("P", 1); }, false},
        {"V5SetValueEx", [](TV5Doc& d) { d.SetValueEx("P", 1, 1); }, false},
        {"V5GetPageCount", [](TV5Doc& d) { d.GetPageCount(); }, false},
        {"V5PrintPage", [](TV5Doc& d) { d.PrintPage(1); }, false},
        {"V5SetCursor", [](TV5Doc& d) { d.SetCursor(); }, false},
        {"V5GetDocInfoEx", [](TV5Doc& d) { d.GetDocInfoEx(); }, false},
        {"V5SetObjectCallBack", [](TV5Doc& d) { d.SetObjectCallBack(); }, false},
        {"V5SetMakeReportCallBack", [](TV5Doc& d) { d.SetMakeReportCallBack(); }, false},
        {"V5GetPageTemplate", [](TV5Doc& d) { d.PageTemplate(); }, false},
        {"V5SetPageTemplate", [](TV5Doc& d) { d.SetPageTemplate("Strona"); }, false},
        {"V5GetSearchPath", [](TV5Doc& d) { d.SearchPath(); }, false},
        {"V5SetSearchPath", [](TV5Doc& d) { d.SetSearchPath("/x"); }, false},
        {"V5GetExceptionsActive", [](TV5Doc& d) { d.ExceptionsActive(); }, false},
        {"V5SetExceptionsActive", [](TV5Doc& d) { d.SetExceptionsActive(false); }, false},
        {"V5SetFlags", [](TV5Doc& d) { d.SetFlags({v5fSeparatePages}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Stub::instance().reset();
        // A fresh document for each case. One document for the whole table would stay active after
        // the first loading case, and the later methods could no longer show that they refuse to
        // load.
        auto doc = makeDoc();
        if (c.loadsFirst) {
            // Apart from LoadFromFile, these calls run with no report loaded, so what is judged
            // here is the loading of the library and not the result of the call.
            EXPECT_NO_THROW(c.call(*doc));
            EXPECT_TRUE(doc->Active());
            const QStringList journal = Stub::instance().journal();
            // Fatal, because the lines below index the first three entries of the journal.
            ASSERT_GE(journal.size(), 3);
            EXPECT_EQ(journal[0], QStringLiteral("V5LibraryStart()"));
            EXPECT_EQ(journal[1], QStringLiteral("V5SetExceptionsActive(1)"));
            // Only the start is compared, since the arguments differ. The opening bracket ends the
            // name, so an entry whose name merely begins the same way does not pass.
            EXPECT_TRUE(journal[2].startsWith(QLatin1String(c.entry) + QLatin1Char('('))) << journal[2].toStdString();
        } else {
            // Written out instead of EXPECT_THROW because both the message and the entry's name
            // are checked. ADD_FAILURE does not throw, so a call that raises nothing still goes on
            // to the checks below.
            try {
                c.call(*doc);
                ADD_FAILURE() << "nothing raised";
            } catch (const EV5DocError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("No LibHandle"));
                EXPECT_EQ(e.exportName(), QLatin1String(c.entry));
            }
            // The path in LibraryFileName is valid here, so an inactive document shows that the
            // method did not try to load the library at all.
            EXPECT_FALSE(doc->Active());
            EXPECT_TRUE(Stub::instance().journal().isEmpty());
        }
    }
}

TEST_F(V5DocStub, InitialValues)
{
    // Built directly and not with makeDoc, which would overwrite the default LibraryFileName
    // checked below.
    TV5Doc doc;
    EXPECT_FALSE(doc.Active());
    // -1 stands for no document. Handles from the engine start at 0, so a test for a bound
    // document must compare with 0 and not treat 0 as empty.
    EXPECT_EQ(doc.Handle(), -1);
    EXPECT_EQ(doc.Page, 1);
    EXPECT_EQ(doc.Scale, 100);
    EXPECT_EQ(doc.Cursor, 0);
    EXPECT_TRUE(doc.Enabled);
    EXPECT_EQ(doc.Flags(), TV5Flags());
    EXPECT_TRUE(doc.LibraryFileName.endsWith(QLatin1String("/V5.so")));
    const TPrintOptions& o = doc.PrintOptions;
    EXPECT_TRUE(o.PrintLines && o.PrintFills && o.PrintData && o.PrintLabels && o.PrintPictures && o.PrintCrossOut);
    EXPECT_FALSE(o.FitToPage);
    EXPECT_FALSE(o.ShowOverprint);
    EXPECT_EQ(o.PrinterIndex, -1);
    EXPECT_EQ(o.HorzOffset, 0);
    EXPECT_EQ(o.Overprint.HorzOffset, 0);
    EXPECT_TRUE(o.Overprint.Caption.isEmpty());
    // No library: nothing is loaded, nothing closes.
    EXPECT_FALSE(doc.CloseDoc());
}

// A missing library, one without the start entry, one without the building entries.
TEST_F(V5DocStub, MissingForeignAndBareLibraries)
{
    for (const QString& file : {QStringLiteral("/nie/ma/V5.so"), QStringLiteral(V5STUB_FOREIGN_FILE)}) {
        SCOPED_TRACE(file.toStdString());
        auto doc = makeDoc(file);
        // Switching on with an unusable file raises nothing and leaves Active false. The caller
        // learns of it from Active or from the next method, which raises "No LibHandle" even when
        // it is one that normally loads the library.
        doc->SetActive(true);
        EXPECT_FALSE(doc->Active());
        try {
            doc->LoadFromFile("a.v5t");
            ADD_FAILURE() << "nothing raised";
        } catch (const EV5DocError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("No LibHandle"));
            EXPECT_EQ(e.exportName(), QStringLiteral("V5LoadFromFile"));
        }
        EXPECT_EQ(doc->Handle(), -1);
    }
    auto bare = makeDoc(QStringLiteral(V5STUB_BARE_FILE));
    bare->SetActive(true);
    // The start entry is enough to count as active. An entry the library lacks is reported by the
    // call that needs it, with "GetProc", which tells this case from a library that did not load
    // at all.
    EXPECT_TRUE(bare->Active());
    // Both kinds of method are covered: OpenCont shows a box when the engine fails and CloseCont
    // does not, yet for a missing entry neither may show one.
    for (const auto& [entry, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"V5LoadFromFile", [&] { bare->LoadFromFile("a.v5t"); }},
             {"V5OpenCont", [&] { bare->OpenCont("K"); }},
             {"V5CloseContEx", [&] { bare->CloseCont(); }},
         }) {
        SCOPED_TRACE(entry);
        q7::ScriptedPromptsGuard prompts;
        try {
            call();
            ADD_FAILURE() << "nothing raised";
        } catch (const EV5DocError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("GetProc"));
            EXPECT_EQ(e.exportName(), QLatin1String(entry));
        }
        // A missing entry is no failure of the engine: no box.
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
    bare->SetActive(false);
    EXPECT_FALSE(bare->Active());
}

TEST_F(V5DocStub, LoadingBindsTheDocumentInOrder)
{
    auto doc = makeDoc();
    // A plain field, so setting it calls nothing. The value reaches the engine during the load, as
    // V5SetCursor with 7 in the journal below.
    doc->Cursor = 7;
    EXPECT_THROW(doc->SetPageTemplate(QStringLiteral("Strona")), EV5DocError);   // stored before the load
    ASSERT_TRUE(doc->LoadFromFile(QStringLiteral("/szablony/raport.v5t")));
    const int32_t h = doc->Handle();
    // Fatal, because the handle is part of nearly all the expected lines and a bad one would make
    // them all differ.
    ASSERT_GE(h, 0);
    const QString hs = QString::number(h);
    // The order matters: the library is started and its exceptions are switched on before the
    // load, and the handle it returns is needed by all that follows. Then come the stored page
    // template, the callbacks, the stored cursor and flags, and last the document's information,
    // which fills the Form fields checked below.
    const QStringList expected = {
        "V5LibraryStart()",
        "V5SetExceptionsActive(1)",
        "V5LoadFromFile(/szablony/raport.v5t)",
        "V5SetPageTemplate(" + hs + ",Strona)",
        "V5SetObjectCallBack(" + hs + ")",
        "V5SetPaintCallBack(" + hs + ")",
        "V5SetNewPageCallBack(" + hs + ")",
        "V5SetBeforeEndPageCallBack(" + hs + ")",
        "V5SetAfterNewPageCallBack(" + hs + ")",
        "V5SetMakeReportCallBack(" + hs + ")",
        "V5SetCursor(" + hs + ",7)",
        "V5SetFlags(" + hs + ",0)",
        "V5GetDocInfoEx(" + hs + ")",
    };
    EXPECT_EQ(Stub::instance().journal(), expected);
    EXPECT_EQ(doc->FormSymbol, QStringLiteral("KOSZ-1"));
    EXPECT_EQ(doc->FormVersion, QStringLiteral("2.05"));
    EXPECT_EQ(doc->FormCompany, QStringLiteral("Firma"));

    // A second load closes the first document first; a rejected one binds nothing.
    Stub::instance().clearJournal();
    Stub::instance().reject(true);
    // A template the engine refuses is reported by false, not by an exception, unlike a library
    // that cannot be loaded.
    EXPECT_FALSE(doc->LoadFromFile(QStringLiteral("/szablony/zly.v5t")));
    EXPECT_EQ(doc->Handle(), -1);
    // The old handle is closed before the new load is tried, so after a refusal there is no
    // document rather than the previous one. The library itself is not started again, and no
    // callbacks are bound to the failed load.
    EXPECT_EQ(Stub::instance().journal(),
              QStringList({"V5CloseDoc(" + hs + ")", "V5LoadFromFile(/szablony/zly.v5t)"}));
    // The information read from the first document must not survive it, or the refused template
    // would seem to have that symbol.
    EXPECT_TRUE(doc->FormSymbol.isEmpty());

    // With no document CloseDoc calls nothing.
    Stub::instance().clearJournal();
    EXPECT_FALSE(doc->CloseDoc());
    EXPECT_EQ(doc->Handle(), -1);
    EXPECT_TRUE(Stub::instance().journal().isEmpty());

    // Freeing the library ends it.
    doc->SetActive(false);
    // Only the end entry is called: the handle is already -1, so there is no document left to
    // close.
    EXPECT_EQ(Stub::instance().journal(), QStringList({"V5LibraryEnd()"}));
    EXPECT_FALSE(doc->Active());
}

TEST_F(V5DocStub, PrintSettingsRecord)
{
    auto doc = loadedDoc();
    TPrintOptions& o = doc->PrintOptions;
    // The switches are on and FitToPage is off by default, so turning two off and one on shows
    // that the options reach the record and not just its defaults.
    o.PrintFills = false;
    o.PrintPictures = false;
    o.FitToPage = true;
    o.HorzOffset = -15;
    o.VertOffset = 40;
    o.DocName = QStringLiteral("Kosztorys – Łódź");
    o.ShowOverprint = true;
    o.Overprint.Caption = QStringLiteral("KOPIA");
    o.Overprint.Font = QFont(QStringLiteral("DejaVu Sans"), 24);
    o.Overprint.Font.setBold(true);
    o.Overprint.Font.setStrikeOut(true);
    o.Overprint.FontColor = QColor(0x11, 0x22, 0x33);
    o.Overprint.FontCharset = 238;
    o.Overprint.HorzOffset = -100;
    o.Overprint.VertOffset = 200;
    o.PrinterIndex = -1;
    o.Duplex = 2;
    doc->PrintPage(2);
    // PrintPage keeps the options' printer, -1 here.
    EXPECT_EQ(Stub::instance().journal(), QStringList({line("V5PrintPage", *doc, "2,-1")}));
    const TPrintInfo p = Stub::instance().printInfo();
    // The switches are compared as seven single bytes in a fixed order. Fills and pictures give
    // the two zeros, and the last 1 is FitToPage, which was turned on above.
    const uint8_t flags[7] = {p.PrintLines, p.PrintFills, p.PrintData, p.PrintLabels, p.PrintPictures, p.PrintCrossOut, p.FitToPage};
    const uint8_t expectedFlags[7] = {1, 0, 1, 1, 0, 1, 1};
    EXPECT_EQ(std::memcmp(flags, expectedFlags, 7), 0);
    EXPECT_EQ(p.HorzOffset, -15);
    EXPECT_EQ(p.VertOffset, 40);
    EXPECT_EQ(p.ShowOverprint, 1);
    EXPECT_EQ(p.OverprintFontSize, 24);
    // Red goes to the lowest byte: 0x11 red, 0x22 green and 0x33 blue become 0x332211, the reverse
    // of the usual RGB order.
    EXPECT_EQ(p.OverprintFontColor, 0x332211);   // $00BBGGRR
    EXPECT_EQ(p.OverprintFontStyle, 9);          // bold 1 + strike-out 8
    EXPECT_EQ(p.OverprintFontCharset, 238);
    EXPECT_EQ(p.OverprintHorzOffset, -100);
    EXPECT_EQ(p.OverprintVertOffset, 200);
    EXPECT_EQ(p.PrinterIndex, -1);
    EXPECT_EQ(p.Duplex, 2);   // two-sided along the long edge reaches the engine
    EXPECT_EQ(p.FileName, nullptr);
    EXPECT_EQ(Stub::instance().printTexts(),
              q7::toCp1250(QStringLiteral("Kosztorys – Łódź")) + "|KOPIA|DejaVu Sans");

    // PrintRange takes the program's printer, its copies and collation: copies not collated
    // are each page's copies before the next page.
    TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
    TV5Printer::Current().Copies = 3;
    TV5Printer::Current().Collate = false;
    Stub::instance().clearJournal();
    doc->PrintRange(1, 4);
    const QString pdf = QString::number(TV5Printer::PrinterNames().size() - 1);
    // After the handle come the first and last page, the three copies, a 1 that goes with Collate
    // being false, and the printer. Passing Collate on unchanged would give 0 there.
    EXPECT_EQ(Stub::instance().journal(), QStringList({line("V5PrintRangeEx", *doc, "1,4,3,1," + pdf)}));
    // PrintRange writes the program's printer into the document's own options. That lasting change
    // is why the PrintPage below sends this index, while the one above sent -1.
    EXPECT_EQ(doc->PrintOptions.PrinterIndex, TV5Printer::PrinterNames().size() - 1);
    EXPECT_EQ(Stub::instance().printInfo().PrinterIndex, TV5Printer::PrinterNames().size() - 1);
    // The options' printer now stays for single pages.
    Stub::instance().clearJournal();
    doc->PrintPage(1);
    EXPECT_EQ(Stub::instance().journal(), QStringList({line("V5PrintPage", *doc, "1," + pdf)}));
}

TEST_F(V5DocStub, DrawParametersAndFlags)
{
    auto doc = loadedDoc();
    // Scale and PrintOptions are read when the page is drawn: 75 arrives as Zoom, and the label
    // switch and the offset are the same options that printing uses.
    doc->Scale = 75;
    doc->PrintOptions.PrintLabels = false;
    doc->PrintOptions.HorzOffset = 12;
    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    doc->DrawPage(&painter, 3, QRect(10, 20, 100, 50), -10, -20);
    const TDrawParams d = Stub::instance().drawParams();
    EXPECT_EQ(d.UnitSystem, 1);
    // The record holds edges, while QRect is given a width and a height: 10 + 100 = 110 and 20 +
    // 50 = 70. QRect's own right() and bottom() are one less, 109 and 69, so using them would lose
    // a pixel.
    EXPECT_EQ(d.PageRect.Left, 10);
    EXPECT_EQ(d.PageRect.Top, 20);
    EXPECT_EQ(d.PageRect.Right, 110);
    EXPECT_EQ(d.PageRect.Bottom, 70);
    EXPECT_EQ(d.OffsetX, -10);
    EXPECT_EQ(d.OffsetY, -20);
    EXPECT_EQ(d.Zoom, 75);
    EXPECT_GT(d.XMul, 0);
    EXPECT_EQ(d.XDiv, 254);
    EXPECT_GT(d.YMul, 0);
    EXPECT_EQ(d.YDiv, 254);
    EXPECT_EQ(d.FrameLevels, 5);
    EXPECT_EQ(d.PrintLines, 1);
    EXPECT_EQ(d.PrintLabels, 0);
    EXPECT_EQ(d.HorzOffset, 12);
    EXPECT_EQ(d.Reserved61, 0);
    EXPECT_EQ(d.NoFillBackground, 0);
    EXPECT_EQ(Stub::instance().journal(), QStringList({line("V5DrawPage", *doc, "3")}));

    // NoFillBackground and SeparatePages: bits 1 and 4.
    Stub::instance().clearJournal();
    doc->SetFlags({v5fNoFillBackground, v5fSeparatePages});
    EXPECT_EQ(doc->Flags().toByte(), 5);
    EXPECT_EQ(Stub::instance().journal(), QStringList({line("V5SetFlags", *doc, "5")}));
}

// Events: raised in the engine's order while enabled, never while disabled.
TEST_F(V5DocStub, EventsAndEnabled)
{
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // A new document for each pass, so the handlers, which hold this pass's list by reference,
        // are not carried over to the next one.
        auto doc = loadedDoc();
        QStringList seen;
        // The handlers are set after the load has already registered the callbacks, so the binding
        // has to look them up when an event arrives, not when it binds.
        doc->OnNewPage = [&](TCustomV5Doc&, int p) { seen << QStringLiteral("new %1").arg(p); };
        doc->OnAfterNewPage = [&](TCustomV5Doc&, int p) { seen << QStringLiteral("after %1").arg(p); };
        doc->OnBeforeEndPage = [&](TCustomV5Doc&, int p) { seen << QStringLiteral("before end %1").arg(p); };
        doc->OnPaint = [&](TCustomV5Doc& sender, QPainter*, const QRect& r, const QString& name, const QString& table, int row) {
            EXPECT_EQ(&sender, doc.get());
            // Adding 1 turns QRect's inclusive right and bottom back into the engine's edges: a
            // right() of 10 is shown as 11.
            seen << QStringLiteral("paint %1,%2,%3,%4 %5 %6 %7").arg(r.left()).arg(r.top()).arg(r.right() + 1).arg(r.bottom() + 1).arg(name, table).arg(row);
        };
        // The report is built from inside Execute, and the page calls made here cause further
        // events while that entry is still running. Hence "make" comes first, followed by the
        // events of page 1.
        doc->OnMakeReport = [&](TCustomV5Doc& sender) {
            seen << QStringLiteral("make");
            sender.BeginPage();
            sender.EndPage();
        };
        doc->Enabled = enabled;
        EXPECT_TRUE(doc->Execute());
        // Fires the paint event directly with no painter, after Execute has returned, so "paint"
        // is last in the list. The handler above leaves the painter alone for this reason.
        Stub::instance().paint(nullptr);
        if (enabled)
            EXPECT_EQ(seen, QStringList({"make", "new 1", "after 1", "before end 1", "paint 1,2,11,22 KONT TAB 3"}));
        else
            EXPECT_TRUE(seen.isEmpty());
        // The engine built the report all the same.
        EXPECT_EQ(Stub::instance().journal().last(), QStringLiteral("V5Execute:end"));
    }
}

// A handler's exception never crosses the engine: it is kept and raised after the entry returns.
TEST_F(V5DocStub, HandlerExceptionsComeBackAfterTheEntry)
{
    auto doc = loadedDoc();
    // An ordinary exception, not one of the binding's own, shows that the handler's error comes
    // back with its own type and text instead of being reworded as an engine failure.
    doc->OnMakeReport = [](TCustomV5Doc&) { throw std::runtime_error("brak danych kosztorysu"); };
    try {
        doc->Execute();
        ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "brak danych kosztorysu");
    }
    // The entry ran to its end before the exception came back.
    EXPECT_EQ(Stub::instance().journal(), QStringList({line("V5Execute", *doc), "V5Execute:end"}));

    // A page event's exception comes back from BeginPage; the next call is clean.
    doc->OnNewPage = [](TCustomV5Doc&, int) { throw EV5DocError("V5SetValue", "zagnieżdżony"); };
    EXPECT_THROW(doc->BeginPage(), EV5DocError);
    doc->OnNewPage = nullptr;
    // Would fail if the kept exception were not dropped once raised: it would come back here
    // although no handler is left to throw it.
    EXPECT_NO_THROW(doc->BeginPage());
}

// The engine's failures: guarded methods show the plain box with the entry's name first.
TEST_F(V5DocStub, FailuresOfTheEngine)
{
    struct Case {
        const char* entry;
        std::function<void(TV5Doc&)> call;
        bool guarded;
    };
    const std::vector<Case> cases = {
        {"V5OpenCont", [](TV5Doc& d) { d.OpenCont("K"); }, true},
        {"V5OpenRow", [](TV5Doc& d) { d.OpenRow(3); }, true},
        {"V5SetValue", [](TV5Doc& d) { d.SetValue("P", "x"); }, true},
        {"V5GetPageCount", [](TV5Doc& d) { d.GetPageCount(); }, true},
        // A print failure names what failed itself: its caller shows it alone.
        {"V5PrintPage", [](TV5Doc& d) { d.PrintPage(1); }, false},
        {"V5PrintRangeEx", [](TV5Doc& d) { d.PrintRange(1, 2); }, false},
        {"V5CloseContEx", [](TV5Doc& d) { d.CloseCont(); }, false},
        {"V5CloseTableEx", [](TV5Doc& d) { d.CloseTable(); }, false},
        {"V5CloseRowEx", [](TV5Doc& d) { d.CloseCurrentRow(); }, false},
        {"V5CloseRowExx", [](TV5Doc& d) { d.CloseRow("T"); }, false},
        {"V5Execute", [](TV5Doc& d) { d.Execute(); }, false},
        {"V5SetFlags", [](TV5Doc& d) { d.SetFlags({}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Stub::instance().reset();
        auto doc = loadedDoc();
        // Set only after the document is loaded. Loading calls V5SetFlags itself, so setting that
        // failure earlier would break the load instead of the call being tested.
        Stub::instance().fail(c.entry, "Nie znaleziono strony \"Brak\"");
        q7::ScriptedPromptsGuard prompts;
        try {
            c.call(*doc);
            ADD_FAILURE() << "nothing raised";
        } catch (const EV5DocError& e) {
            EXPECT_EQ(e.exportName(), QLatin1String(c.entry));
            EXPECT_EQ(e.message(), QStringLiteral("Nie znaleziono strony \"Brak\""));
        }
        if (c.guarded) {
            // Fatal, because the lines below read the first box. The exception is raised in the
            // guarded cases too, so the box comes in addition to it and a caller still has to
            // handle the error.
            ASSERT_EQ(prompts->boxes.size(), 1);
            EXPECT_EQ(prompts->boxes[0].text, QLatin1String(c.entry));
            EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::None);
        } else {
            EXPECT_TRUE(prompts->boxes.isEmpty());
        }
    }
}

// Values cross by the header's type codes; the model's forms documents number rows per table.
TEST_F(V5DocStub, ValuesAndTheModelsFormDocuments)
{
    auto doc = loadedDoc();
    const QString polish = QStringLiteral("Żółć");
    doc->SetValue("T", polish);
    doc->SetValue("I", 42);
    // 2 to the 40th is 1099511627776, too large for 32 bits, so it must cross under code 20 and
    // not under the 3 used for an ordinary int.
    doc->SetValue("L", qint64(1) << 40);
    doc->SetValue("R", 2.5);
    doc->SetValue("B", true);
    doc->SetValue("D", QDate(2024, 1, 2));   // 2024-01-01 is day 45292 from 30.12.1899
    // The currency's raw integer crosses as it is under code 6, with no step through a
    // floating-point number that could round it.
    doc->SetValue("K", QVariant::fromValue(q7::Currency::fromRaw(123456)));
    // An empty value is sent as code 0 and is not skipped or refused.
    doc->SetValue("E", QVariant());
    const QStringList values = Stub::instance().journal();
    // The journal holds the text's Windows-1250 bytes one character per byte. Reading the expected
    // bytes as Latin-1 does the same, so the comparison is byte for byte.
    const QStringList expected = {
        line("V5SetValue", *doc, "T,256:" + QString::fromLatin1(q7::toCp1250(polish))),
        line("V5SetValue", *doc, "I,3:42"),
        line("V5SetValue", *doc, "L,20:1099511627776"),
        line("V5SetValue", *doc, "R,5:2.500000"),
        line("V5SetValue", *doc, "B,11:1"),
        line("V5SetValue", *doc, "D,7:45293.000000"),
        line("V5SetValue", *doc, "K,6:123456"),
        line("V5SetValue", *doc, "E,0:0"),
    };
    EXPECT_EQ(values, expected);

    Stub::instance().clearJournal();
    // The form document works on the same engine document: its calls appear below under the same
    // handle. Its OpenRow takes no number, because it counts the rows itself, 1 and then 2 here,
    // where TV5Doc's OpenRow needs one.
    TQ7FormDoc& form = doc->FormDoc();
    EXPECT_TRUE(form.OpenCont("NARZUTY"));
    EXPECT_TRUE(form.OpenTable("TNARZUTY"));
    form.OpenRow();
    form.SetValue("C_NAZWA", "Koszty");
    form.CloseRow();
    form.OpenRow();
    form.CloseRow();
    form.CloseTable();
    form.CloseCont();
    // Title values take another way than a form's values: V5SetValueEx with an extra 1 before the
    // value, and no container or table open around it.
    doc->TitleValues().SetValue("NAZWA", "Szkoła");
    EXPECT_EQ(Stub::instance().journal(),
              QStringList({line("V5OpenCont", *doc, "NARZUTY"), line("V5OpenTable", *doc, "TNARZUTY"),
                           line("V5OpenRow", *doc, "1"), line("V5SetValue", *doc, "C_NAZWA,256:Koszty"),
                           line("V5CloseRowEx", *doc), line("V5OpenRow", *doc, "2"), line("V5CloseRowEx", *doc),
                           line("V5CloseTableEx", *doc), line("V5CloseContEx", *doc),
                           line("V5SetValueEx", *doc, "NAZWA,1,256:" + QString::fromLatin1(q7::toCp1250(QStringLiteral("Szkoła"))))}));
}

TEST_F(V5DocStub, PropertiesThatGoToTheLibrary)
{
    auto doc = loadedDoc();
    doc->SetSearchPath("/szablony");
    EXPECT_EQ(doc->SearchPath(), QStringLiteral("/szablony"));
    doc->SetPageTemplate("Druga");
    EXPECT_EQ(doc->PageTemplate(), QStringLiteral("Druga"));
    // The load switches the engine's exceptions on, so reading back false shows a real change and
    // not a starting value.
    doc->SetExceptionsActive(false);
    EXPECT_FALSE(doc->ExceptionsActive());
    // A search path the engine refuses is not stored.
    Stub::instance().fail("V5SetSearchPath", "zła ścieżka");
    q7::ScriptedPromptsGuard prompts;
    // SetSearchPath is a guarded method, so the refusal both raises the exception and shows one
    // box. The prompts guard is in place before the call to catch that box.
    EXPECT_THROW(doc->SetSearchPath("/inna"), EV5DocError);
    EXPECT_EQ(prompts->boxes.size(), 1);
}

}
