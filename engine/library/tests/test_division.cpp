// Page division as a reader sees its pages: the footer's band stays free of the rows, a
// heading row goes to the next page with the row after it, a row that leaves a page takes all
// it holds along, and a section that goes on over a page keeps what it printed, whatever
// place of the report a page ends at.
#include "fixture.h"

#include "GrManager.h"
#include "PrintPage.h"

#include <QStringList>

using namespace v5;

namespace {

// A page 10 cm high of margins 1 cm: the footer "$V5FOOTER" (a 3 mm margin over the field
// "Stopka") stands at its foot; the dividing table "T" above it has rows holding
//  - "Naglowek", a heading: "Tytul" over the dividing table "N" of "Narzut";
//  - "Wiersz" with "Opis", "Dopisek" with "Uwaga" and "Koniec" with "Znak";
//  - "Sekcja": "SekcjaTytul" over the dividing table "L" of "Pozycja", then "Suma" with
//    "SumaWartosc".
QByteArray divisionTemplate()
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Arkusz"), 2100, 1000);
    page.ContType = 1;
    TTemplateBuilder::SetRing(page, rgMargins, TWidths{100, 100, 100, 100});
    TGrCont& footer = TTemplateBuilder::AddCont(page, QStringLiteral("$V5FOOTER"), 1, 1800, 0);
    footer.Pools().VertAlign = 3;
    TTemplateBuilder::SetRing(footer, rgMargins, TWidths{0, 30, 0, 0});
    TTemplateBuilder::AddField(footer, QStringLiteral("Stopka"), QStringLiteral("Stopka"), 1800, 50);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"), 1);
    table.SetDividesPages(true);
    TGrTableRow& row = *table.FirstRow();
    auto cont = [&](TGrNode& parent, const char* name) -> TGrCont& {
        return TTemplateBuilder::AddCont(parent, QString::fromLatin1(name), 1, 1800, 0);
    };
    auto field = [](TGrNode& parent, const char* name, int height) {
        TTemplateBuilder::AddField(parent, QString::fromLatin1(name), QString::fromLatin1(name), 1800, height);
    };
    auto inner = [](TGrNode& parent, const char* name, const char* fieldName) {
        TGrTable& t = TTemplateBuilder::AddTable(parent, QString::fromLatin1(name));
        t.SetDividesPages(true);
        TTemplateBuilder::AddField(*t.FirstRow(), QString::fromLatin1(fieldName), QString::fromLatin1(fieldName), 1800, 40);
    };
    TGrCont& heading = cont(row, "Naglowek");
    heading.ContFlags |= cfKeepWithNext;
    field(heading, "Tytul", 60);
    inner(heading, "N", "Narzut");
    field(cont(row, "Wiersz"), "Opis", 60);
    field(cont(row, "Dopisek"), "Uwaga", 40);
    field(cont(row, "Koniec"), "Znak", 40);
    TGrCont& section = cont(row, "Sekcja");
    field(section, "SekcjaTytul", 50);
    inner(section, "L", "Pozycja");
    field(cont(section, "Suma"), "SumaWartosc", 200);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    return b.Build();
}

Variant text(const QString& s) { return Variant::fromString(s); }

// The report: Fillers rows of "Opis" (each in a group of its own), a heading of four "Narzut"
// rows, the row after it ("Opis" shown with no group around it, "Uwaga" in a group, then
// "Znak" shown), and a section of Items rows with its sum, hidden until it is filled. Every
// value printed once, in order, is added to Expected.
void buildDivisionReport(TV5Doc& doc, int Fillers, int Items, QStringList& Expected)
{
    auto hide = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            doc.HideCont(QString::fromLatin1(n), 0);
    };
    auto set = [&](const char* name, const QString& value) {
        doc.SetValue(QString::fromLatin1(name), text(value));
        Expected << QString::fromLatin1(name) + u'=' + value;
    };
    ASSERT_TRUE(doc.BeginPage());
    ASSERT_TRUE(doc.OpenTable(QStringLiteral("T"), 0));
    int number = 0;
    for (int i = 1; i <= Fillers; ++i) {
        ASSERT_TRUE(doc.OpenRow(0, ++number));
        hide({"Naglowek", "Sekcja", "Dopisek", "Koniec"});
        ASSERT_TRUE(doc.OpenCont(QStringLiteral("Wiersz"), 0));
        set("Opis", QStringLiteral("wiersz %1").arg(i));
        doc.CloseCont();
        doc.CloseRow();
    }
    ASSERT_TRUE(doc.OpenRow(0, ++number));
    hide({"Wiersz", "Sekcja", "Dopisek", "Koniec"});
    doc.ShowCont(QStringLiteral("Naglowek"), 0);
    set("Tytul", QStringLiteral("Rozdział"));
    ASSERT_TRUE(doc.OpenTable(QStringLiteral("N"), 0));
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(doc.OpenRow(0, n));
        set("Narzut", QStringLiteral("narzut %1").arg(n));
        doc.CloseRow();
    }
    doc.CloseTable();
    doc.CloseRow();

    ASSERT_TRUE(doc.OpenRow(0, ++number));
    hide({"Naglowek", "Sekcja", "Koniec"});
    doc.ShowCont(QStringLiteral("Wiersz"), 0);
    set("Opis", QStringLiteral("pozycja"));
    ASSERT_TRUE(doc.OpenCont(QStringLiteral("Dopisek"), 0));
    set("Uwaga", QStringLiteral("uwaga"));
    doc.CloseCont();
    doc.ShowCont(QStringLiteral("Koniec"), 0);
    set("Znak", QStringLiteral("koniec"));
    doc.CloseRow();

    ASSERT_TRUE(doc.OpenRow(0, ++number));
    hide({"Naglowek", "Wiersz", "Dopisek", "Koniec", "Suma"});
    ASSERT_TRUE(doc.OpenCont(QStringLiteral("Sekcja"), 0));
    ASSERT_TRUE(doc.OpenTable(QStringLiteral("L"), 0));
    doc.SetValue(QStringLiteral("SekcjaTytul"), text(QStringLiteral("Zestawienie")));
    for (int k = 1; k <= Items; ++k) {
        ASSERT_TRUE(doc.OpenRow(0, k));
        set("Pozycja", QStringLiteral("pozycja %1").arg(k));
        doc.CloseRow();
    }
    doc.CloseTable();
    ASSERT_TRUE(doc.OpenCont(QStringLiteral("Suma"), 0));
    set("SumaWartosc", QStringLiteral("suma"));
    doc.CloseCont();
    doc.CloseCont();
    doc.CloseRow();
    doc.CloseTable();
    doc.EndPage();
    ASSERT_TRUE(doc.CloseReport());
}

// The node and its subtree show on paper: it and every ancestor visible.
bool onPaper(const TGrNode* Node)
{
    for (const TGrNode* n = Node; n; n = n->Parent())
        if (!n->Visible())
            return false;
    return true;
}

// "name=value" of every field of the subtree that shows a text on paper, in order; the footer's
// field and the section's title (shown again over a section that goes on) left out.
QStringList shownValues(TGrNode* Top)
{
    QStringList out;
    for (TGrNode* n = Top; n; n = n->NextNodeWithin(Top)) {
        if (n->ObjectType() != otField || !onPaper(n))
            continue;
        const QString value = static_cast<TGrField*>(n)->ShownValue().toString();
        if (value.isEmpty() || n->Name == QLatin1String("Stopka") || n->Name == QLatin1String("SekcjaTytul"))
            continue;
        out << n->Name + u'=' + value;
    }
    return out;
}

// What is wrong with a page laid out as the division lays it out: anything reaching into the
// footer's band, a last row that is a heading (on any page but the last), no row showing a
// value, a section's rows without its title over them.
QStringList divisionFaults(TDoc& Working, int PageNo, bool Last)
{
    QStringList faults;
    TGrPage* page = Working.LayoutForDivision(PageNo, 100);
    const TGrNode* footer = TGrStruct::FindCont(page, QStringLiteral("$V5FOOTER"));
    if (!footer)
        return {QStringLiteral("no footer")};
    const int32_t band = footer->Pools().GetPool(usPrinter).GetAbsRect(5).Top;
    for (int i = 0; i < page->ChildCount(); ++i) {
        const TGrNode* c = page->Child(i);
        if (c != footer && c->Visible() && c->Pools().GetPool(usPrinter).GetAbsRect(5).Bottom > band)
            faults << QStringLiteral("%1 reaches into the footer").arg(c->Name);
    }
    auto* table = static_cast<TGrTable*>(TGrStruct::FindTable(page, QStringLiteral("T")));
    const TGrNode* lastShown = nullptr;
    for (int r = 0; table && table->Visible() && r < table->RowCount(); ++r)
        if (!shownValues(table->GetRow(r)).isEmpty())
            lastShown = table->GetRow(r);
    const TGrNode* heading = lastShown ? TGrStruct::FindCont(const_cast<TGrNode*>(lastShown), QStringLiteral("Naglowek")) : nullptr;
    if (!lastShown)
        faults << QStringLiteral("no row");
    else if (!Last && heading && onPaper(heading))
        faults << QStringLiteral("ends with a heading");
    TGrNode* items = TGrStruct::FindTable(page, QStringLiteral("L"));
    const TGrNode* title = items ? TGrStruct::FindField(items->Parent(), QStringLiteral("SekcjaTytul")) : nullptr;
    if (items && onPaper(items) && !(title && onPaper(title)))
        faults << QStringLiteral("a section's rows without its title");
    return faults;
}

// Wherever the page ends (after more or fewer rows before the heading), the pages keep the
// footer's band free, end with a row, not a heading, and show every value once, in order: a
// heading goes on with the row after it, a row that does not fit goes with all it holds, a
// section goes on under its title and its sum follows on the page that has room for it.
TEST(Division, WhereverAPageEndsNothingIsLostCutOrLeftAlone)
{
    for (int fillers = 0; fillers <= 22; ++fillers)
    for (int items = 16; items <= 31; ++items) {
        SCOPED_TRACE(QStringLiteral("%1 rows before, %2 in the section").arg(fillers).arg(items).toStdString());
        std::unique_ptr<TV5Doc> doc = v5test::openDoc(divisionTemplate());
        doc->SetPageTemplate(QStringLiteral("Arkusz"));
        QStringList expected;
        buildDivisionReport(*doc, fillers, items, expected);
        TDoc& working = doc->WorkingDoc();
        const int pages = working.GrManager().PageCount();
        ASSERT_GE(pages, 2);
        QStringList shown;
        QStringList faults;
        for (int p = 1; p <= pages; ++p) {
            shown << shownValues(working.GrManager().PageByNumber(p));
            for (const QString& f : divisionFaults(working, p, p == pages))
                faults << QStringLiteral("page %1: ").arg(p) + f;
        }
        EXPECT_EQ(shown.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

}
