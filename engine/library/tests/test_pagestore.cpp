// The finished pages of a report held compactly: the same report built with plain pages and
// with compact ones gives the same node trees (every member a caller or the drawing can see),
// the same drawings on the screen and at a printer's resolution, and the same saved document;
// pages come back as nodes when looked at and go compact again when settled, never while in
// use, never once pinned.
#include "fixture.h"

#include "PrintPage.h"
#include "V5Utils.h"

#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <functional>

using namespace v5;

namespace {

// A4 page "Strona": a label; the container "Naglowek" (a label and a picture) with the text,
// date and money fields "Tytul", "Data" and "Kwota"; the dividing table "T" whose row holds
// "Lp", "Opis", the hidden container "Szczegoly" with "Uwagi" and the table "N" of "Ilosc";
// the page fields and the footer "$V5FOOTER" with "Stopka". Data fields "Tytul" (text) and
// "Stopka" (integer).
QByteArray storeTemplate()
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TTemplateBuilder::SetRing(page, rgMargins, TWidths{150, 100, 100, 100});
    TTemplateBuilder::AddLabel(page, QStringLiteral("Zestawienie"));
    TGrCont& head = TTemplateBuilder::AddCont(page, QStringLiteral("Naglowek"), 1, 1800, 0);
    TTemplateBuilder::AddLabel(head, QStringLiteral("Nagłówek\nzestawienia"), 4);
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    TTemplateBuilder::AddPicture(head, picture).Rect = TRect{0, 0, 80, 60};
    TTemplateBuilder::AddField(head, QStringLiteral("Tytul"), QStringLiteral("Tytul"), 1800, 80);
    TGrField& date = TTemplateBuilder::AddField(head, QStringLiteral("Data"), QStringLiteral("Data"), 600, 60, tkDateTime);
    date.Type.TextFormat = QStringLiteral("dd.mm.yyyy");
    TGrField& amount = TTemplateBuilder::AddField(head, QStringLiteral("Kwota"), QStringLiteral("Kwota"), 600, 60, tkCurrency);
    amount.Type.TextFormat = QStringLiteral("#,##0.00 zł");
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::SetRing(table, rgOuterLines, TWidths{3, 3, 3, 3});
    TGrTableRow& row = *table.FirstRow();
    TTemplateBuilder::AddField(row, QStringLiteral("Lp"), QStringLiteral("Lp"), 150, 60, tkInteger);
    TGrField& text = TTemplateBuilder::AddField(row, QStringLiteral("Opis"), QStringLiteral("Opis"), 900, 60);
    text.Type.AutoHeight = true;
    TGrCont& details = TTemplateBuilder::AddCont(row, QStringLiteral("Szczegoly"), 1, 500, 0);
    details.SetVisible(false);
    TTemplateBuilder::AddField(details, QStringLiteral("Uwagi"), QStringLiteral("Uwagi"), 500, 50);
    TGrTable& inner = TTemplateBuilder::AddTable(details, QStringLiteral("N"));
    inner.SetDividesPages(true);
    TTemplateBuilder::AddField(*inner.FirstRow(), QStringLiteral("Ilosc"), QStringLiteral("Ilosc"), 300, 50, tkFloat);
    for (const char* name : {"$PAGE", "$PAGES", "$V5RIGHT"})
        TTemplateBuilder::AddField(page, QString::fromLatin1(name), QString::fromLatin1(name), 400, 50);
    TGrCont& footer = TTemplateBuilder::AddCont(page, QStringLiteral("$V5FOOTER"), 0, 1800, 0);
    TTemplateBuilder::AddField(footer, QStringLiteral("Stopka"), QStringLiteral("Stopka"), 1800, 50);
    b.ExtraSections = [](TIOBuffer& buf) {
        TDataStruct data;
        // "Stopka" an integer: its field takes that kind when bound.
        for (const auto& [name, type] : {std::pair{"Tytul", 256}, std::pair{"Stopka", 3}}) {
            auto field = std::make_unique<TDataField>();
            field->Name = QString::fromLatin1(name);
            field->ValueType = type;
            field->Values().SetVectorType(type);
            data.Fields().Add(std::move(field));
        }
        data.SaveToBuf(buf);
    };
    return b.Build();
}

// One report of Rows rows: texts of every length (null, empty and empty but not null among them), numbers, a
// date, money, shown details with inner tables, row margins.
void buildReport(TV5Doc& doc, int Rows)
{
    doc.SetPageTemplate(QStringLiteral("Strona"));
    ASSERT_TRUE(doc.BeginPage());
    ASSERT_TRUE(doc.OpenCont(QStringLiteral("Naglowek"), 0));
    doc.SetValue(QStringLiteral("Tytul"), Variant::fromString(QStringLiteral("Roboty ziemne – wykopy, łączniki")));
    doc.SetValue(QStringLiteral("Data"), Variant::fromDate(45123.5));
    doc.SetValue(QStringLiteral("Kwota"), Variant::fromCurrency(q7::Currency::fromRaw(123456789)));
    ASSERT_TRUE(doc.CloseCont());
    ASSERT_TRUE(doc.OpenTable(QStringLiteral("T"), 0));
    for (int i = 1; i <= Rows; ++i) {
        ASSERT_TRUE(doc.OpenRow(0, i));
        doc.SetValue(QStringLiteral("Lp"), Variant::fromInt32(i));
        if (i % 7 == 0)
            doc.SetValue(QStringLiteral("Opis"), Variant::null());
        else if (i % 11 == 0)
            doc.SetValue(QStringLiteral("Opis"), Variant::fromString(QString()));
        else if (i % 13 == 0)
            doc.SetValue(QStringLiteral("Opis"), Variant::fromString(QStringLiteral("")));
        else
            doc.SetValue(QStringLiteral("Opis"),
                         Variant::fromString(QStringLiteral("Pozycja %1: ").arg(i) + QString(i % 40, u'ż')));
        if (i % 3 == 0) {
            doc.ShowCont(QStringLiteral("Szczegoly"), 0);
            doc.SetValue(QStringLiteral("Uwagi"), Variant::fromDouble(i / 8.0));
            if (i % 6 == 0) {
                ASSERT_TRUE(doc.OpenTable(QStringLiteral("N"), 0));
                for (int k = 1; k <= i % 4 + 1; ++k) {
                    doc.OpenRow(0, k);
                    doc.SetValue(QStringLiteral("Ilosc"), Variant::fromDouble(k * 1.25));
                    doc.CloseRow();
                }
                doc.CloseTable();
            }
        }
        if (i % 5 == 0)
            doc.SetRowLeftMargin(i % 3 * 20);
        doc.CloseRow();
    }
    doc.CloseTable();
    doc.EndPage();
    ASSERT_TRUE(doc.CloseReport());
}

// Which attribute set up the tree a pool is anchored to: 0 none, 1 the parent's, 2 the
// grandparent's and so on; -1 none of them.
int anchorLevel(const TGrNode* Node, int UnitSystem)
{
    const TPool* anchor = Node->Pools().GetPool(UnitSystem).Anchor();
    if (!anchor)
        return 0;
    int level = 1;
    for (const TGrNode* n = Node->Parent(); n; n = n->Parent(), ++level)
        if (&n->Pools().GetPool(UnitSystem) == anchor)
            return level;
    return -1;
}

void dumpPool(QTextStream& out, const TGrNode* Node, int UnitSystem)
{
    const TPool& p = Node->Pools().GetPool(UnitSystem);
    out << " pool" << UnitSystem << '(' << p.Left() << ',' << p.Top() << ',' << p.Visible() << ",a"
        << anchorLevel(Node, UnitSystem);
    for (int level = 0; level <= 5; ++level) {
        const TRect& r = p.Rect(level);
        out << ' ' << r.Left << ':' << r.Top << ':' << r.Right << ':' << r.Bottom;
    }
    out << ')';
}

// Every member of the subtree a caller or the drawing can reach. The screen pools last of
// all: asking for one makes it.
QString dump(TGrNode* Top, bool WithScreen)
{
    QString text;
    QTextStream out(&text);
    for (TGrNode* n = Top; n; n = n->NextNodeWithin(Top)) {
        int depth = 0;
        for (const TGrNode* a = n; a != Top; a = a->Parent())
            ++depth;
        out << QString(depth, u' ') << n->GetTypeName() << " '" << n->Name << "' '" << n->Hint << "' f" << n->Flags
            << " d" << n->DisplayMode() << " i" << n->GetIndex() << " c" << n->ChildCount() << " v" << n->Visible();
        const TPools& pools = n->Pools();
        out << " al" << pools.HorzAlign << pools.VertAlign << " col";
        for (int32_t c : pools.Colors())
            out << ' ' << c;
        for (int i = 0; i < pools.Labels.Count(); ++i) {
            const TPoolLabel& l = pools.Labels.Items(i);
            out << " label[" << l.Caption() << '|' << l.Flags << '|' << l.Angle << '|' << l.BoundsRect.Left << ','
                << l.BoundsRect.Right << '|' << l.Font.Name << l.Font.Size << ']';
        }
        for (int i = 0; i < pools.Pictures.Count(); ++i) {
            const TPoolPicture& p = pools.Pictures.Items(i);
            out << " picture[" << p.Type << '|' << p.Rect.Right << '|' << p.Picture.Data().toHex() << ']';
        }
        dumpPool(out, n, usLogical);
        dumpPool(out, n, usPrinter);
        if (WithScreen)
            dumpPool(out, n, usScreen);
        if (auto* c = dynamic_cast<TGrCont*>(n))
            out << " cont" << c->ContType << '/' << c->ContFlags << '/' << c->ReportMark;
        if (auto* t = dynamic_cast<TGrTable*>(n))
            out << " table" << t->FirstRowUsed << t->RowsFromReport;
        if (auto* r = dynamic_cast<TGrTableRow*>(n))
            out << " row" << r->RowNumber << " margin" << r->RowMarginLeft();
        if (auto* f = dynamic_cast<TGrField*>(n)) {
            const TGrType& t = f->Type;
            out << " field '" << f->DataFieldId << "' ff" << f->FieldFlags << " kind" << t.Kind << ' ' << t.Font.Name
                << t.Font.Size << '/' << t.Font.Style << " '" << t.TextFormat << "' a" << t.Alignment << t.AutoHeight
                << " bound '" << (f->DataField() ? f->DataField()->GetName() : QStringLiteral("-")) << "' has"
                << f->HasShownValue() << " value" << f->ShownValue().varType() << "'"
                << (f->ShownValue().isArray() ? QStringLiteral("array") : f->ShownValue().toString()) << "' null"
                << f->ShownValue().toString().isNull() << " text '" << f->FormattedValue() << "'";
        }
        out << '\n';
    }
    return text;
}

QString dumpAll(TV5Doc& Doc, bool WithScreen)
{
    QString all;
    TGrManager& pages = Doc.WorkingDoc().GrManager();
    for (int p = 1; p <= pages.PageCount(); ++p)
        all += dump(pages.PageByNumber(p), WithScreen);
    return all;
}

// The page laid out and drawn on an image: for the screen at Zoom, or in the printer unit
// system at a printer's 150 dots per inch.
QImage drawn(TV5Doc& Doc, int PageNo, bool Printer, int Zoom = 100)
{
    TGrPage* page = Doc.WorkingDoc().GrManager().PageByNumber(PageNo);
    const int dpi = Printer ? 150 : ScreenPixelsPerInchX();
    QImage image(int(2100L * dpi / 254) + 4, int(2970L * dpi / 254) + 4, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(dpi / 0.0254));
    image.setDotsPerMeterY(int(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    TDrawParams params{};
    params.UnitSystem = Printer ? usPrinter : usScreen;
    params.Zoom = Zoom;
    params.XMul = params.YMul = dpi;
    params.XDiv = params.YDiv = 254;
    params.PrintLines = params.PrintFills = params.PrintData = params.PrintLabels = params.PrintPictures =
        params.PrintCrossOut = 1;
    if (Printer)
        page->Recalc(usPrinter, &image, Zoom, dpi, 254, dpi, 254, 0, 0);
    else
        Doc.WorkingDoc().LayoutForScreen(PageNo, Zoom);
    const TRect r = page->Pools().GetPool(params.UnitSystem).GetAbsRect(2);
    params.PageRect = TV5Rect{r.Left, r.Top, r.Right, r.Bottom};
    params.FrameLevels = 5;
    page->DrawPage(painter, params);
    return image;
}

struct CompactPages : ::testing::Test {
    std::unique_ptr<TV5Doc> plain = v5test::openDoc(storeTemplate(), 1);
    std::unique_ptr<TV5Doc> compact = v5test::openDoc(storeTemplate(), 2);
    void SetUp() override { compact->SetCompactPages(true); }
    TPageStore& store() { return compact->WorkingDoc().GrManager().Store(); }
};

TEST_F(CompactPages, GiveTheTreesDrawingsAndSavedDocumentOfPlainPages)
{
    buildReport(*plain, 100);
    buildReport(*compact, 100);
    const int pages = plain->WorkingDoc().GrManager().PageCount();
    ASSERT_GE(pages, 3);
    ASSERT_EQ(compact->WorkingDoc().GrManager().PageCount(), pages);
    EXPECT_EQ(store().Stats().CompactPages, pages);
    EXPECT_EQ(store().Stats().RestoredPages, 0);
    // Bound and numbered again while compact, as the program closes a report twice and a
    // print call fits and binds once more: no page is made again for it.
    const int64_t madeAgain = store().Stats().MadeAgain;
    for (TV5Doc* doc : {plain.get(), compact.get()}) {
        doc->CloseReport();
        doc->WorkingDoc().FitAndBind();
    }
    EXPECT_EQ(store().Stats().RestoredPages, 0);
    EXPECT_EQ(store().Stats().MadeAgain, madeAgain);
    // Each field node bound is a use of its data field.
    for (const char* name : {"Tytul", "Stopka"}) {
        const TDataField* a = plain->WorkingDoc().DataManager().DataStruct().FindField(name);
        const TDataField* b = compact->WorkingDoc().DataManager().DataStruct().FindField(name);
        ASSERT_TRUE(a && b);
        EXPECT_GE(a->UseCount(), pages) << name;
        EXPECT_EQ(b->UseCount(), a->UseCount()) << name;
    }

    EXPECT_EQ(dumpAll(*compact, false), dumpAll(*plain, false));
    EXPECT_EQ(store().Stats().RestoredPages, pages);   // every page looked at
    store().Settle();
    EXPECT_EQ(store().Stats().CompactPages, pages);

    // Drawn at a printer's resolution, then for the screen at two zooms; each page is made
    // again for it and compacted again after, with what the layout left in it.
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(drawn(*compact, p, true) == drawn(*plain, p, true));
        store().Settle();
        EXPECT_TRUE(drawn(*compact, p, false) == drawn(*plain, p, false));
        store().Settle();
        EXPECT_TRUE(drawn(*compact, p, false, 150) == drawn(*plain, p, false, 150));
        store().Settle();
        EXPECT_EQ(dump(compact->WorkingDoc().GrManager().PageByNumber(p), false),
                  dump(plain->WorkingDoc().GrManager().PageByNumber(p), false));
        store().Settle();
    }
    EXPECT_EQ(dumpAll(*compact, true), dumpAll(*plain, true));
    store().Settle();

    TMemoryStream a, b;
    ASSERT_TRUE(plain->WorkingDoc().SaveToStream(a));
    ASSERT_TRUE(compact->WorkingDoc().SaveToStream(b));
    EXPECT_EQ(b.Bytes(), a.Bytes());
}

// The records take a small part of the memory of the nodes they stand for.
TEST_F(CompactPages, TakeLittleOfTheirNodesMemory)
{
    buildReport(*plain, 120);
    buildReport(*compact, 120);
    std::size_t nodes = 0;
    TGrManager& pages = plain->WorkingDoc().GrManager();
    for (int p = 1; p <= pages.PageCount(); ++p)
        for (TGrNode* n = pages.PageByNumber(p)->FirstChild(); n; n = n->NextNodeWithin(pages.PageByNumber(p)))
            ++nodes;
    const TPageStore::TStats stats = store().Stats();
    EXPECT_EQ(stats.CompactPages, pages.PageCount());
    EXPECT_LT(stats.RecordBytes * 10, nodes * sizeof(TGrNode)) << stats.RecordBytes << " bytes for " << nodes << " nodes";
}

// Walks over all pages (fitting, binding, numbering) make one page again at a time.
TEST_F(CompactPages, WalksLeaveNoPageMadeAgain)
{
    buildReport(*compact, 60);
    TDoc& doc = compact->WorkingDoc();
    const int pages = doc.GrManager().PageCount();
    for (const auto& walk : std::initializer_list<std::function<void()>>{
             [&] { doc.FitTables(); }, [&] { doc.BindFields(); }, [&] { doc.FitAndBind(); },
             [&] { compact->CloseReport(); }, [&] { ASSERT_TRUE(doc.Evaluate()); }}) {
        walk();
        EXPECT_EQ(store().Stats().RestoredPages, 0);
        EXPECT_EQ(store().Stats().CompactPages, pages);
    }
    EXPECT_EQ(v5test::shown(doc.GrManager().PageByNumber(2), "$PAGES"), QString::number(pages));
    EXPECT_EQ(store().Stats().RestoredPages, 1);
    store().Settle(true);
    EXPECT_EQ(store().Stats().RestoredPages, 1);   // the last one kept for the next look
    store().Settle();
    EXPECT_EQ(store().Stats().RestoredPages, 0);
}

// A pinned page stays nodes (its node addresses went out); nothing is compacted while a page
// is in use; a page holding what a record does not keep stays nodes for good.
TEST_F(CompactPages, PinnedInUseAndUnkeepablePagesStayNodes)
{
    buildReport(*compact, 60);
    TGrManager& pages = compact->WorkingDoc().GrManager();
    TGrPage* first = pages.PageByNumber(1);
    store().Pin(*first);
    TGrNode* title = TGrStruct::FindField(first, "Tytul");
    TGrNode* second = TGrStruct::FindTable(pages.PageByNumber(2), "T");
    {
        TPageStore::TInUse inUse(store());
        store().Settle();
        EXPECT_EQ(store().Stats().RestoredPages, 1);
        EXPECT_EQ(second->ObjectType(), otTable);
    }
    compact->CloseReport();
    EXPECT_EQ(store().Stats().CompactPages, pages.PageCount() - 1);
    EXPECT_EQ(TGrStruct::FindField(first, "Tytul"), title);
    EXPECT_EQ(static_cast<TGrField*>(title)->ShownValue().toString(), QStringLiteral("Roboty ziemne – wykopy, łączniki"));

    // A page below a page: the page stays as it is.
    TGrPage& odd = static_cast<TGrPage&>(*pages.Root()->Child(pages.Root()->InsertChild(-1, TGrNode::CreateNode(otPage))));
    TTemplateBuilder::AddPage(odd, QStringLiteral("Wewnatrz"));
    EXPECT_FALSE(store().Compact(odd));
    EXPECT_EQ(odd.CompactState, 2);
    EXPECT_EQ(odd.ChildCount(), 1);
}

// A plain document (in-process, unless told) never compacts.
TEST_F(CompactPages, ArePlainUnlessAsked)
{
    buildReport(*plain, 60);
    EXPECT_EQ(plain->WorkingDoc().GrManager().Store().Stats().CompactPages, 0);
}

}

namespace {

// A4 page "Tablica": labels only, or nothing at all; no node below the page either way.
QByteArray nodelessTemplate(bool Labels)
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Tablica"));
    if (Labels) {
        TTemplateBuilder::AddLabel(page, QStringLiteral("Zestawienie zbiorcze"));
        TTemplateBuilder::AddLabel(page, QStringLiteral("Strona bez danych"), 4);
    }
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    return b.Build();
}

// Pages holding no node close, bind, fit and draw as the plain ones do, kept compactly or not.
TEST(CompactNodelessPages, CloseBindAndDrawAsPlainOnes)
{
    for (const bool labels : {true, false}) {
        SCOPED_TRACE(labels ? "labels only" : "empty");
        QList<QImage> plainPages;
        for (const bool compact : {false, true}) {
            SCOPED_TRACE(compact ? "compact" : "plain");
            std::unique_ptr<TV5Doc> doc = v5test::openDoc(nodelessTemplate(labels), compact ? 4 : 3);
            doc->SetCompactPages(compact);
            doc->SetPageTemplate(QStringLiteral("Tablica"));
            for (int p = 0; p < 3; ++p) {
                ASSERT_TRUE(doc->BeginPage());
                ASSERT_TRUE(doc->EndPage());
            }
            TDoc& working = doc->WorkingDoc();
            EXPECT_EQ(working.GrManager().Store().Stats().CompactPages, compact ? 3 : 0);
            // As the program closes a report twice and a print call fits and binds again.
            EXPECT_NO_THROW(EXPECT_TRUE(doc->CloseReport()));
            EXPECT_NO_THROW(EXPECT_TRUE(doc->CloseReport()));
            EXPECT_NO_THROW(working.BindFields());
            EXPECT_NO_THROW(working.FitAndBind());
            EXPECT_NO_THROW(EXPECT_TRUE(working.Evaluate()));
            ASSERT_EQ(working.GrManager().PageCount(), 3);
            for (int p = 1; p <= 3; ++p) {
                const QImage image = drawn(*doc, p, true);
                if (!compact)
                    plainPages << image;
                else
                    EXPECT_TRUE(image == plainPages[p - 1]) << "page " << p;
                working.GrManager().Store().Settle();
            }
        }
    }
}

}
