// Page division as a reader sees its pages: the footer's band stays free of the rows, a
// heading row goes to the next page with the row after it, a row that leaves a page takes all
// it holds along, and a section that goes on over a page keeps what it printed, whatever
// place of the report a page ends at.
#include "fixture.h"

#include "GrManager.h"
#include "PrintPage.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <random>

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
    field(cont(row, "Tytulik"), "RowTytul", 40);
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

// "name=value" of every field of the subtree that shows a text on paper, and "label=text" of
// every label, in order; the footer's field, the first page's card and the titles of a section,
// a position and a row (shown again over one that goes on) left out.
QStringList shownValues(TGrNode* Top)
{
    QStringList out;
    for (TGrNode* n = Top; n; n = n->NextNodeWithin(Top)) {
        if (n->ObjectType() != otField && n->Name != QLatin1String("Karta") && onPaper(n))
            for (int i = 0; i < n->Pools().Labels.Count(); ++i)
                out << QStringLiteral("label=") + n->Pools().Labels.Items(i).Text.join(u' ');
        if (n->ObjectType() != otField || !onPaper(n))
            continue;
        const QString value = static_cast<TGrField*>(n)->ShownValue().toString();
        if (value.isEmpty() || n->Name == QLatin1String("Stopka") || n->Name == QLatin1String("SekcjaTytul") ||
            n->Name == QLatin1String("PTytul") || n->Name == QLatin1String("RowTytul"))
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

// ---- Report shapes: headings before rows of every kind ----

// Under AddressSanitizer (unoptimised, some thirty times slower here) the sweeps below take one
// case in Stride: its checks need every path, not every page height; the optimised build runs
// them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr int Stride = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int Stride = 8;
#else
constexpr int Stride = 1;
#endif
#else
constexpr int Stride = 1;
#endif
// The random reports and the chains of headings, many cases of the same paths, take one case in
// four of those again there.
constexpr int Sparse = Stride == 1 ? 1 : 4 * Stride;

// The sheet of a shapes report: the page's height, the height of the undividable block, a card
// the template shows on the first page only, a closed group the report puts above the table,
// with its height, and the height of a section's closing sum.
struct Sheet {
    int height = 1000;
    int block = 250;
    bool card = false;
    bool intro = false;
    int introHeight = 80;
    int sum = 60;
};

// The page of divisionTemplate with, above the table, the first page's card "Karta" (a label)
// and the group "Wstep" (hidden until opened) of "WstepTekst", and in the row also "Blok" of
// the field "Tresc", Sheet.block high, that no page division can divide.
QByteArray shapesTemplate(const Sheet& s)
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Arkusz"), 2100, s.height);
    page.ContType = 1;
    TTemplateBuilder::SetRing(page, rgMargins, TWidths{100, 100, 100, 100});
    TGrCont& footer = TTemplateBuilder::AddCont(page, QStringLiteral("$V5FOOTER"), 1, 1800, 0);
    footer.Pools().VertAlign = 3;
    TTemplateBuilder::SetRing(footer, rgMargins, TWidths{0, 30, 0, 0});
    TTemplateBuilder::AddField(footer, QStringLiteral("Stopka"), QStringLiteral("Stopka"), 1800, 50);
    auto cont = [&](TGrNode& parent, const char* name, int height = 0) -> TGrCont& {
        return TTemplateBuilder::AddCont(parent, QString::fromLatin1(name), 1, 1800, height);
    };
    auto field = [](TGrNode& parent, const char* name, int height) {
        TTemplateBuilder::AddField(parent, QString::fromLatin1(name), QString::fromLatin1(name), 1800, height);
    };
    auto inner = [](TGrNode& parent, const char* name, const char* fieldName) {
        TGrTable& t = TTemplateBuilder::AddTable(parent, QString::fromLatin1(name));
        t.SetDividesPages(true);
        TTemplateBuilder::AddField(*t.FirstRow(), QString::fromLatin1(fieldName), QString::fromLatin1(fieldName), 1800, 40);
    };
    if (s.card) {
        TGrCont& card = cont(page, "Karta");
        card.ContFlags = cfFirstPage | cfDefault;
        TTemplateBuilder::AddLabel(card, QStringLiteral("Karta"));
        field(card, "KartaPole", 120);
    }
    TGrCont& intro = cont(page, "Wstep");
    field(intro, "WstepTekst", s.introHeight);
    intro.SetVisible(false);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"), 1);
    table.SetDividesPages(true);
    TGrTableRow& row = *table.FirstRow();
    TGrCont& heading = cont(row, "Naglowek");
    heading.ContFlags |= cfKeepWithNext;
    field(heading, "Tytul", 60);
    inner(heading, "N", "Narzut");
    field(cont(row, "Wiersz"), "Opis", 60);
    field(cont(row, "Tytulik"), "RowTytul", 40);
    field(cont(row, "Dopisek"), "Uwaga", 40);
    TGrCont& end = cont(row, "Koniec");
    TTemplateBuilder::AddLabel(end, QStringLiteral("Koniec:"));
    field(end, "Znak", 40);
    field(cont(row, "Blok"), "Tresc", s.block);
    TGrCont& section = cont(row, "Sekcja");
    field(section, "SekcjaTytul", 50);
    inner(section, "L", "Pozycja");
    field(cont(section, "Suma"), "SumaWartosc", s.sum);
    TGrCont& position = cont(row, "Pozycja");
    field(position, "PTytul", 50);
    inner(position, "P", "Naklad");
    inner(cont(position, "PSumy"), "PS", "PSuma");
    field(cont(position, "PKoniec"), "PCena", 40);
    // As in a shipped template: a row shows only what the report fills in it.
    for (int i = 0; i < row.ChildCount(); ++i)
        row.Child(i)->SetVisible(false);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    return b.Build();
}

// A row of the shapes report: a filler, a heading (with Count rows of its own table), a row of
// fields shown with no group of its own, one with its title, a group closed in it and a field
// shown after it, the undividable block, a section of Count rows with its title and sum, or a position: its
// title over Count rows of its own table, a group of a table of three sums, hidden until it is
// opened, and a field shown below.
enum class Kind { Filler, Heading, Plain, Closing, Block, Section, Position };
struct Entry {
    Kind kind;
    int count = 0;
};

void buildShapesReport(TV5Doc& doc, const Sheet& s, const std::vector<Entry>& entries, QStringList& Expected)
{
    static const char* const rowConts[] = {"Naglowek", "Wiersz", "Tytulik", "Dopisek", "Koniec", "Blok", "Sekcja", "Pozycja"};
    auto only = [&](std::initializer_list<const char*> shown) {
        for (const char* n : rowConts)
            if (std::find_if(shown.begin(), shown.end(), [&](const char* m) { return qstrcmp(m, n) == 0; }) == shown.end())
                doc.HideCont(QString::fromLatin1(n), 0);
    };
    auto set = [&](const char* name, const QString& value) {
        doc.SetValue(QString::fromLatin1(name), text(value));
        Expected << QString::fromLatin1(name) + u'=' + value;
    };
    ASSERT_TRUE(doc.BeginPage());
    if (s.intro) {
        ASSERT_TRUE(doc.OpenCont(QStringLiteral("Wstep"), 0));
        set("WstepTekst", QStringLiteral("wstęp"));
        doc.CloseCont();
    }
    ASSERT_TRUE(doc.OpenTable(QStringLiteral("T"), 0));
    int number = 0;
    for (const Entry& e : entries) {
        const int n = ++number;
        ASSERT_TRUE(doc.OpenRow(0, n));
        switch (e.kind) {
        case Kind::Filler:
            only({"Wiersz"});
            ASSERT_TRUE(doc.OpenCont(QStringLiteral("Wiersz"), 0));
            set("Opis", QStringLiteral("wiersz %1").arg(n));
            doc.CloseCont();
            break;
        case Kind::Heading:
            only({"Naglowek"});
            doc.ShowCont(QStringLiteral("Naglowek"), 0);
            set("Tytul", QStringLiteral("rozdział %1").arg(n));
            if (e.count > 0) {
                ASSERT_TRUE(doc.OpenTable(QStringLiteral("N"), 0));
                for (int k = 1; k <= e.count; ++k) {
                    ASSERT_TRUE(doc.OpenRow(0, k));
                    set("Narzut", QStringLiteral("narzut %1.%2").arg(n).arg(k));
                    doc.CloseRow();
                }
                doc.CloseTable();
            }
            break;
        case Kind::Plain:
            only({"Wiersz", "Koniec"});
            doc.ShowCont(QStringLiteral("Wiersz"), 0);
            set("Opis", QStringLiteral("pozycja %1").arg(n));
            doc.ShowCont(QStringLiteral("Koniec"), 0);
            Expected << QStringLiteral("label=Koniec:");
            set("Znak", QStringLiteral("koniec %1").arg(n));
            break;
        case Kind::Closing:
            only({"Tytulik", "Dopisek", "Koniec"});
            doc.ShowCont(QStringLiteral("Tytulik"), 0);
            doc.SetValue(QStringLiteral("RowTytul"), text(QStringLiteral("pozycja %1").arg(n)));
            ASSERT_TRUE(doc.OpenCont(QStringLiteral("Dopisek"), 0));
            set("Uwaga", QStringLiteral("uwaga %1").arg(n));
            doc.CloseCont();
            doc.ShowCont(QStringLiteral("Koniec"), 0);
            Expected << QStringLiteral("label=Koniec:");
            set("Znak", QStringLiteral("koniec %1").arg(n));
            break;
        case Kind::Position:
            only({"Pozycja"});
            doc.ShowCont(QStringLiteral("Pozycja"), 0);
            doc.HideCont(QStringLiteral("PSumy"), 0);
            doc.HideCont(QStringLiteral("PKoniec"), 0);
            doc.SetValue(QStringLiteral("PTytul"), text(QStringLiteral("pozycja %1").arg(n)));
            ASSERT_TRUE(doc.OpenTable(QStringLiteral("P"), 0));
            for (int k = 1; k <= e.count; ++k) {
                ASSERT_TRUE(doc.OpenRow(0, k));
                set("Naklad", QStringLiteral("nakład %1.%2").arg(n).arg(k));
                doc.CloseRow();
            }
            doc.CloseTable();
            ASSERT_TRUE(doc.OpenCont(QStringLiteral("PSumy"), 0));
            ASSERT_TRUE(doc.OpenTable(QStringLiteral("PS"), 0));
            for (const char* letter : {"R", "M", "S"}) {
                ASSERT_TRUE(doc.OpenRow(0, 0));
                set("PSuma", QStringLiteral("suma %1 %2").arg(QString::fromLatin1(letter)).arg(n));
                doc.CloseRow();
            }
            doc.CloseTable();
            doc.CloseCont();
            doc.ShowCont(QStringLiteral("PKoniec"), 0);
            set("PCena", QStringLiteral("cena %1").arg(n));
            break;
        case Kind::Block:
            only({"Blok"});
            doc.ShowCont(QStringLiteral("Blok"), 0);
            set("Tresc", QStringLiteral("blok %1").arg(n));
            break;
        case Kind::Section:
            only({"Sekcja"});
            doc.HideCont(QStringLiteral("Suma"), 0);
            ASSERT_TRUE(doc.OpenCont(QStringLiteral("Sekcja"), 0));
            ASSERT_TRUE(doc.OpenTable(QStringLiteral("L"), 0));
            doc.SetValue(QStringLiteral("SekcjaTytul"), text(QStringLiteral("sekcja %1").arg(n)));
            for (int k = 1; k <= e.count; ++k) {
                ASSERT_TRUE(doc.OpenRow(0, k));
                set("Pozycja", QStringLiteral("pozycja %1.%2").arg(n).arg(k));
                doc.CloseRow();
            }
            doc.CloseTable();
            ASSERT_TRUE(doc.OpenCont(QStringLiteral("Suma"), 0));
            set("SumaWartosc", QStringLiteral("suma %1").arg(n));
            doc.CloseCont();
            doc.CloseCont();
            break;
        }
        doc.CloseRow();
    }
    doc.CloseTable();
    doc.EndPage();
    ASSERT_TRUE(doc.CloseReport());
}

bool shows(TGrNode* Row, const char* Cont)
{
    const TGrNode* c = TGrStruct::FindCont(Row, QString::fromLatin1(Cont));
    return c && onPaper(c);
}

// A page of a shapes report as laid out: the band's top, the room of a page for the report (from
// the top of its client to the band), its rows that show values, whether it shows the first
// page's card, the report's group above the table and values, and the faults seen on it alone.
struct ShapesPage {
    struct Row {
        int32_t top = 0, bottom = 0;
        // Down to the end of its first row of a nested table (a section's, a position's, a
        // heading's): the least of it that can stand on a page; the whole row when it shows none.
        int32_t unit = 0;
        bool heading = false;
    };
    int32_t band = 0, room = 0, bottom = 0;
    std::vector<Row> rows;
    bool card = false, intro = false, values = false;
    int32_t introHeight = 0;
    // It holds content that can never stand above the band, after Lead of headings kept with it.
    bool tooTall = false;
    int32_t lead = 0;
    // What reaches into the footer's band, by name.
    QStringList reaching;
    QStringList faults;
};

ShapesPage shapesPage(TDoc& Working, int PageNo)
{
    ShapesPage out;
    TGrPage* page = Working.LayoutForDivision(PageNo, 100);
    const TGrNode* footer = TGrStruct::FindCont(page, QStringLiteral("$V5FOOTER"));
    if (!footer) {
        out.faults << QStringLiteral("no footer");
        return out;
    }
    auto box = [](const TGrNode* n) { return n->Pools().GetPool(usPrinter).GetAbsRect(5); };
    out.band = box(footer).Top;
    int32_t top = out.band;
    for (int i = 0; i < page->ChildCount(); ++i) {
        const TGrNode* c = page->Child(i);
        if (c == footer || !c->Visible())
            continue;
        top = std::min(top, box(c).Top);
        out.bottom = std::max(out.bottom, box(c).Bottom);
        if (box(c).Bottom > out.band)
            out.reaching << c->Name;
    }
    out.room = out.band - top;
    auto* table = static_cast<TGrTable*>(TGrStruct::FindTable(page, QStringLiteral("T")));
    for (int r = 0; table && onPaper(table) && r < table->RowCount(); ++r) {
        TGrNode* row = table->GetRow(r);
        if (shownValues(row).isEmpty())
            continue;
        ShapesPage::Row b{box(row).Top, box(row).Bottom, box(row).Bottom, shows(row, "Naglowek")};
        for (const char* name : {"L", "P", "N"}) {
            const TGrNode* inner = TGrStruct::FindTable(row, QString::fromLatin1(name));
            if (inner && onPaper(inner) && inner->ChildCount() > 0)
                b.unit = box(inner->Child(0)).Bottom;
        }
        out.rows.push_back(b);
    }
    const TGrNode* intro = TGrStruct::FindCont(page, QStringLiteral("Wstep"));
    const TGrNode* card = TGrStruct::FindCont(page, QStringLiteral("Karta"));
    out.intro = intro && onPaper(intro);
    out.introHeight = out.intro ? box(intro).Bottom - box(intro).Top : 0;
    out.card = card && onPaper(card);
    out.values = !shownValues(page).isEmpty();
    TGrNode* items = TGrStruct::FindTable(page, QStringLiteral("L"));
    const TGrNode* title = items ? TGrStruct::FindField(items->Parent(), QStringLiteral("SekcjaTytul")) : nullptr;
    if (items && onPaper(items) && !(title && onPaper(title)))
        out.faults << QStringLiteral("a section's rows without its title");
    return out;
}

// What is wrong with the pages of a shapes report: anything in the footer's band, a page that
// shows nothing or ends with a heading (but the last), a section's rows without their title.
// Only what can never stand above the band may reach into it: the report's group above the table
// or a row that cannot be divided, taller than a page's room, alone on its page but for the
// first page's card and the headings it keeps before it, or a heading whose title and first line
// are more than a page's room, after headings only. A page may end with headings only when
// they are all it holds and they, the headings the next page begins with and the least of the
// row after them are more than a page holds. The first page may show only its card when what
// went on to the next page could not stand after it.
QStringList shapeFaults(TDoc& Working)
{
    std::vector<ShapesPage> pages;
    for (int p = 1; p <= Working.GrManager().PageCount(); ++p) {
        ShapesPage page = shapesPage(Working, p);
        const auto& rows = page.rows;
        if (page.intro) {
            page.tooTall = page.introHeight > page.room && rows.empty();
        } else if (!rows.empty() && !rows.back().heading) {
            const ShapesPage::Row& row = rows.back();
            page.tooTall = row.unit == row.bottom && row.bottom - row.top > page.room &&
                           std::all_of(rows.begin(), rows.end() - 1, [](const ShapesPage::Row& r) { return r.heading; });
            page.lead = row.top - rows.front().top;
        } else if (!rows.empty()) {
            // A heading whose title and first line are more than a page's room.
            const ShapesPage::Row& row = rows.back();
            page.tooTall = row.unit - row.top > page.room &&
                           std::all_of(rows.begin(), rows.end(), [](const ShapesPage::Row& r) { return r.heading; });
            page.lead = row.top - rows.front().top;
        }
        pages.push_back(std::move(page));
    }
    QStringList faults;
    for (size_t i = 0; i < pages.size(); ++i) {
        const ShapesPage& page = pages[i];
        const bool last = i + 1 == pages.size();
        const auto& rows = page.rows;
        QStringList own = page.faults;
        if (!page.tooTall)
            for (const QString& name : page.reaching)
                own << QStringLiteral("%1 reaches into the footer").arg(name);
        if (!page.values && !(page.card && i == 0 && !last &&
                              !(pages[1].tooTall && pages[1].lead <= page.band - page.bottom)))
            own << QStringLiteral("blank");
        if (!last && !rows.empty() && rows.back().heading) {
            // The headings of this page with those the next one begins with and the least of
            // the row after them.
            int32_t chain = rows.back().bottom - rows.front().top;
            const auto& next = pages[i + 1].rows;
            for (size_t r = 0; r < next.size(); ++r) {
                chain += (next[r].heading ? next[r].bottom : next[r].unit) - next[r].top;
                if (!next[r].heading)
                    break;
            }
            const bool headingsOnly =
                std::all_of(rows.begin(), rows.end(), [](const ShapesPage::Row& r) { return r.heading; });
            if (!headingsOnly || page.intro || chain <= page.room)
                own << QStringLiteral("ends with a heading");
        }
        for (const QString& f : own)
            faults << QStringLiteral("page %1: ").arg(i + 1) + f;
    }
    return faults;
}

// The report's rows as letters of their kinds, each with its count of nested rows: "F H2 S11".
QString shapeText(const std::vector<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out << QChar::fromLatin1("FHPCBSQ"[int(e.kind)]) + (e.count ? QString::number(e.count) : QString());
    return out.join(u' ');
}

// What the pages of a shapes report print, page after page, as shownValues gives them; a heading
// taller than a page's room goes on over its next lines under its title again, as a section does.
QStringList printedValues(TDoc& Working)
{
    static const QRegularExpression goesOn(QStringLiteral("^Narzut=narzut \\d+\\.([2-9]|\\d\\d)$"));
    QStringList shown;
    for (int p = 1; p <= Working.GrManager().PageCount(); ++p) {
        QStringList page = shownValues(Working.GrManager().PageByNumber(p));
        if (page.size() > 1 && page[0].startsWith(QLatin1String("Tytul=")) && goesOn.match(page[1]).hasMatch())
            page.removeFirst();
        shown << page;
    }
    return shown;
}

// Builds the report on the sheet and checks every page; empty when all is well.
QString shapesRun(const Sheet& s, const std::vector<Entry>& entries)
{
    std::unique_ptr<TV5Doc> doc = v5test::openDoc(shapesTemplate(s));
    doc->SetPageTemplate(QStringLiteral("Arkusz"));
    QStringList expected;
    buildShapesReport(*doc, s, entries, expected);
    TDoc& working = doc->WorkingDoc();
    const QStringList shown = printedValues(working);
    QStringList faults = shapeFaults(working);
    if (shown != expected)
        faults << QStringLiteral("printed:\n  ") + shown.join(QStringLiteral("\n  ")) + QStringLiteral("\nexpected:\n  ") +
                      expected.join(QStringLiteral("\n  "));
    if (faults.isEmpty())
        return {};
    return QStringLiteral("height %1, block %2%3%4, sum %5, rows %6:\n")
               .arg(s.height)
               .arg(s.block)
               .arg(s.card ? QStringLiteral(", card") : QString())
               .arg(s.intro ? QStringLiteral(", intro %1").arg(s.introHeight) : QString())
               .arg(s.sum)
               .arg(shapeText(entries)) +
        faults.join(u'\n');
}

// A heading goes on with the row after it whatever that row is (fields only, a group closed in
// it, an undividable block, a section of its own rows) and wherever it stands: after other
// rows, as its table's first row below the first page's card or a group of the report, or
// after another heading. Over page heights 1 mm apart, so that each page ends at every place
// of the rows: no page ends with a heading, leaves the footer's band or is blank, and every
// value is printed once, in order.
TEST(Division, AHeadingGoesOnWithTheRowAfterItWhateverItHolds)
{
    const std::vector<std::vector<Entry>> shapes = {
        {{Kind::Heading, 2}, {Kind::Plain}, {Kind::Filler}, {Kind::Heading}, {Kind::Closing}, {Kind::Filler},
         {Kind::Heading, 1}, {Kind::Block}, {Kind::Heading}, {Kind::Section, 4}, {Kind::Filler}},
        {{Kind::Heading}, {Kind::Heading, 3}, {Kind::Closing}, {Kind::Heading}, {Kind::Heading}, {Kind::Block},
         {Kind::Heading, 2}, {Kind::Section, 6}, {Kind::Heading}, {Kind::Plain}},
        {{Kind::Heading}, {Kind::Block}, {Kind::Heading, 3}, {Kind::Section, 3}, {Kind::Heading}, {Kind::Closing},
         {Kind::Heading}, {Kind::Plain}, {Kind::Heading}, {Kind::Block}},
        {{Kind::Heading}, {Kind::Position, 2}, {Kind::Position, 5}, {Kind::Heading, 1}, {Kind::Heading},
         {Kind::Position, 1}, {Kind::Filler}, {Kind::Position, 9}, {Kind::Heading}, {Kind::Position, 3}},
    };
    QStringList faults;
    for (size_t i = 0; i < shapes.size(); ++i)
        for (const auto& [card, intro] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}})
            for (int height = 700; height <= 1300; height += 10 * Stride) {
                const QString f = shapesRun(Sheet{height, 250, card, intro}, shapes[i]);
                if (!f.isEmpty())
                    faults << f;
            }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

// A position that goes on over a page shows its sums and its last line after its inputs: they go
// on to the next page too when the page it went on to has no room left for them.
TEST(Division, APositionGoingOnOverAPageTakesItsLastLinesAlongBelowTheBand)
{
    const std::vector<std::vector<Entry>> shapes = {
        {{Kind::Position, 3}, {Kind::Position, 12}},
        {{Kind::Heading, 1}, {Kind::Position, 12}, {Kind::Filler}},
    };
    QStringList faults;
    for (const auto& shape : shapes)
        for (int height = 700; height <= 1500; height += 3 * Stride) {
            const QString f = shapesRun(Sheet{height, 250, false, false}, shape);
            if (!f.isEmpty())
                faults << f;
        }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

// Chains of headings, each with rows of its own (a chapter's overheads), before a row that
// divides, on pages 0.3 mm apart from 701 tenths of a millimetre (758 among them): the headings
// and the row's first lines are more than a page holds on some, so that the chain is broken
// there, and go on to the next page together on others. Nothing enters the band and no page ends
// with a heading it could have taken along.
TEST(Division, AChainOfHeadingsMoreThanAPageHoldsEndsItsPageAboveTheBand)
{
    const std::vector<std::vector<Entry>> shapes = {
        {{Kind::Heading, 2}, {Kind::Heading, 3}, {Kind::Heading, 2}, {Kind::Section, 4}, {Kind::Section, 12}},
        {{Kind::Filler}, {Kind::Heading, 3}, {Kind::Heading, 3}, {Kind::Heading, 3}, {Kind::Section, 11}},
        {{Kind::Filler}, {Kind::Heading, 2}, {Kind::Heading, 2}, {Kind::Heading, 2}, {Kind::Section, 11}},
        {{Kind::Heading, 1}, {Kind::Heading, 3}, {Kind::Heading, 3}, {Kind::Heading, 1}, {Kind::Position, 6},
         {Kind::Heading, 2}, {Kind::Heading, 3}, {Kind::Heading}, {Kind::Closing}},
    };
    QStringList faults;
    for (const auto& shape : shapes)
        for (int height = 701; height <= 1500; height += 3 * Sparse) {
            const QString f = shapesRun(Sheet{height, 250, false, false}, shape);
            if (!f.isEmpty())
                faults << f;
        }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

// A chapter heading, after a row or first on the page, before a section whose closing sum is of
// any height: where the page is too short for both, the section is divided after the rows that
// fit below the heading (its sum goes on), and a page ends with the heading only when the heading
// and the section's first rows do not fit below it. Sums of 6 to 20 mm, over page heights 0.5 mm
// apart.
TEST(Division, AHeadingGoesOnWithItsSectionWhateverTheHeightOfItsSum)
{
    const std::vector<std::vector<Entry>> shapes = {
        {{Kind::Filler}, {Kind::Heading, 3}, {Kind::Section, 11}},
        {{Kind::Filler}, {Kind::Heading}, {Kind::Section, 11}},
        {{Kind::Filler}, {Kind::Heading, 3}, {Kind::Section, 4}},
        {{Kind::Filler}, {Kind::Heading, 1}, {Kind::Heading, 3}, {Kind::Heading}, {Kind::Section, 11}},
        {{Kind::Heading, 3}, {Kind::Section, 11}},
    };
    QStringList faults;
    for (const int sum : {60, 70, 80, 120, 200})
        for (const auto& shape : shapes)
            for (int height = 700; height <= 1500; height += 5 * Sparse) {
                Sheet s{height, 250, false, false};
                s.sum = sum;
                const QString f = shapesRun(s, shape);
                if (!f.isEmpty())
                    faults << f;
            }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

// Pages whose room is less than a row's, from 3 to 7 cm high, 0.2 mm apart. A row copied from the
// one before shows what that one showed until the report shows it again: that neither takes room
// on a page the row's first lines leave nor stays behind on it, so that no line is printed twice.
// A part of a row that would show only what the next page shows again above the rest (its title)
// does not stay on a page of its own; what can never stand above the band (a line or a heading's
// title with its first line taller than the room) stays where it is.
TEST(Division, OnPagesLowerThanARowEveryTextIsPrintedOnce)
{
    const std::vector<std::vector<Entry>> shapes = {
        {{Kind::Closing}, {Kind::Closing}},
        {{Kind::Closing}, {Kind::Closing}, {Kind::Closing}},
        {{Kind::Filler}, {Kind::Closing}, {Kind::Heading, 1}, {Kind::Closing}},
        {{Kind::Heading, 1}, {Kind::Filler}},
        {{Kind::Heading, 3}, {Kind::Plain}},
        {{Kind::Plain}, {Kind::Plain}, {Kind::Closing}},
        {{Kind::Position, 3}, {Kind::Position, 2}},
        {{Kind::Section, 3}, {Kind::Section, 2}},
        {{Kind::Block}, {Kind::Closing}, {Kind::Position, 1}},
    };
    QStringList faults;
    for (const auto& shape : shapes)
        for (int height = 300; height <= 700; height += 2 * Stride) {
            const QString f = shapesRun(Sheet{height, 60, false, false}, shape);
            if (!f.isEmpty())
                faults << f;
        }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

// Reports drawn at random, each of a seed of its own, on page heights from 700 to 1500: rows of
// every kind on sheets with the first page's card and a group above the table, sometimes taller
// than a page's room; and chains of headings with rows of their own among fillers, grouped rows
// and sections. Then both again with sections' sums of several heights, and rows of every kind on
// pages from 300 to 700, whose room is less than a row's (with the card where it fits).
TEST(Division, RandomReportsKeepHeadingsWithTheirRowsAndTheBandFree)
{
    using Pick = std::function<int(int, int)>;
    using Draw = std::function<Sheet(const Pick&, std::vector<Entry>&)>;
    // A section's sum drawn from these heights, or always 6 mm.
    const auto sum = [](const Pick& pick, bool Sums) {
        static constexpr int heights[] = {60, 70, 80, 120, 200};
        return Sums ? heights[pick(0, 4)] : 60;
    };
    const auto everyKind = [&](int Low, int High, bool Sums) -> Draw {
        return [=](const Pick& pick, std::vector<Entry>& entries) {
            const int count = pick(6, 16);
            for (int i = 0; i < count; ++i) {
                const int k = pick(0, 19);
                if (k < 5)
                    entries.push_back({Kind::Filler});
                else if (k < 10)
                    entries.push_back({Kind::Heading, pick(0, 3)});
                else if (k < 12)
                    entries.push_back({Kind::Plain});
                else if (k < 15)
                    entries.push_back({Kind::Closing});
                else if (k < 16)
                    entries.push_back({Kind::Block});
                else if (k < 18)
                    entries.push_back({Kind::Section, pick(1, 12)});
                else
                    entries.push_back({Kind::Position, pick(1, 12)});
            }
            const int height = pick(Low, High);
            const int block = pick(10, 60) * 10;
            // The card takes 12 mm and its label of the page's room.
            const bool card = pick(0, 1) == 1 && height >= 420;
            Sheet s{height, block, card, pick(0, 1) == 1};
            if (pick(0, 3) == 0)
                s.introHeight = pick(300, 900);
            s.sum = sum(pick, Sums);
            return s;
        };
    };
    const auto chains = [&](bool Sums) -> Draw {
        return [=](const Pick& pick, std::vector<Entry>& entries) {
            const int count = pick(3, 10);
            for (int i = 0; i < count; ++i) {
                const int k = pick(0, 9);
                if (k < 2)
                    entries.push_back({Kind::Filler});
                else if (k < 6)
                    entries.push_back({Kind::Heading, pick(0, 3)});
                else if (k < 7)
                    entries.push_back({Kind::Closing});
                else
                    entries.push_back({Kind::Section, pick(1, 12)});
            }
            Sheet s{pick(700, 1500), 250, false, false};
            s.sum = sum(pick, Sums);
            return s;
        };
    };
    const struct {
        const char* name;
        int seeds;
        Draw draw;
    } families[] = {
        {"every kind", 600, everyKind(700, 1500, false)},
        {"chains of headings", 1500, chains(false)},
        {"every kind, sums of several heights", 400, everyKind(700, 1500, true)},
        {"chains of headings, sums of several heights", 600, chains(true)},
        {"every kind on pages lower than a row", 600, everyKind(300, 700, true)},
    };
    QStringList faults;
    for (const auto& family : families)
        for (int seed = 1; seed <= family.seeds; seed += Sparse) {
            std::mt19937 random(seed);
            const Pick pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
            std::vector<Entry> entries;
            const Sheet s = family.draw(pick, entries);
            const QString f = shapesRun(s, entries);
            if (!f.isEmpty())
                faults << QStringLiteral("%1, seed %2: ").arg(QString::fromLatin1(family.name)).arg(seed) + f;
        }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

// Content that fits the page but not above the footer's band: a page with something before it
// lets it go to the next page, where it stands first; it never leaves a page blank behind it,
// nor goes on to another, and what follows it starts a page of its own. A group of the report
// above the table that the first page's card leaves no room for goes on to the next page only
// when it fits there; one taller than any page's room stays after the card.
TEST(Division, ContentTallerThanTheSpaceAboveTheBandLeavesNoPageBlank)
{
    // The band and the margins take 280 of the page's height; the page's client 200 less.
    const std::vector<std::vector<Entry>> shapes = {
        {{Kind::Block}, {Kind::Filler}},
        {{Kind::Filler}, {Kind::Block}, {Kind::Filler}},
        {{Kind::Heading}, {Kind::Block}, {Kind::Closing}},
        {{Kind::Filler}, {Kind::Heading}, {Kind::Block}, {Kind::Heading}, {Kind::Block}},
    };
    QStringList faults;
    auto run = [&](const Sheet& s, const std::vector<Entry>& shape) {
        const QString f = shapesRun(s, shape);
        if (!f.isEmpty())
            faults << f;
    };
    for (const auto& shape : shapes)
        for (const bool intro : {false, true})
            for (int height = 700; height <= 1300; height += 50 * Stride)
                for (int over = 10; over < 80; over += 20)
                    run(Sheet{height, height - 280 + over, false, intro}, shape);
    // A page of 10 cm leaves the report 720 of its height; the card takes 120 of it.
    for (const auto& shape : {std::vector<Entry>{{Kind::Filler}, {Kind::Filler}},
                              std::vector<Entry>{{Kind::Heading}, {Kind::Section, 3}}})
        for (const bool card : {false, true})
            for (int introHeight = 560; introHeight <= 800; introHeight += 20 * Stride)
                run(Sheet{1000, 250, card, true, introHeight}, shape);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faulty:\n" << faults.join(u'\n').toStdString();
}

}
