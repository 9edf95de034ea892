// The plug-in's entries and the document-level parts of a conversion: skeleton and text form,
// title page, register of inputs, overheads.
#include "stxharness.h"

#include <QLocale>

#include <clocale>
#include <functional>

using namespace stxtest;
using normafix::Doc;
using normafix::E;

namespace {

// Line feed first, then carriage return, the reverse of the usual Windows pair. The expected texts
// use it between a name and its address on the title page and between warnings, and they are
// compared character by character, so the order matters.
const QString Br = QStringLiteral("\n\r");

// ---- Entries --------------------------------------------------------------------------------

TEST(StxEntries, BoundByNameAndNothingElseExported)
{
    Plugin& p = Plugin::get();
    // Fatal on purpose: the lines below use the library and its entry pointers, which mean nothing
    // if loading failed.
    ASSERT_TRUE(p.lib.isLoaded());
    EXPECT_NE(p.info, nullptr);
    EXPECT_NE(p.imp, nullptr);
    EXPECT_NE(p.freeText, nullptr);
    // The foundation linked into the plug-in stays private to it.
    EXPECT_EQ(p.lib.resolve("_Z9XmlEscapeRK7QStringb"), nullptr);
    // These are Itanium-mangled names, here stx::ImportNormaFile(const QString&) and above
    // XmlEscape(const QString&, bool). A name that matches no symbol resolves to null as well, so
    // when a signature or namespace changes, the string has to change with it or the check no
    // longer tests anything.
    EXPECT_EQ(p.lib.resolve("_ZN3stx14ImportNormaFileERK7QString"), nullptr);
}

// The entry answers through out parameters: one number and three texts in Windows-1250. The texts
// are decoded before comparing, so the expectations can be written as ordinary strings.
TEST(StxEntries, DllInfoDescribesThePlugin)
{
    Plugin& p = Plugin::get();
    int32_t kind = 0;
    char *description = nullptr, *extension = nullptr, *filter = nullptr;
    p.info(&kind, &description, &extension, &filter);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(q7::fromCp1250(p.take(description)), QStringLiteral("Kosztorysy Norma (>= 3.22)"));
    EXPECT_EQ(q7::fromCp1250(p.take(extension)), QStringLiteral("xml"));
    EXPECT_EQ(q7::fromCp1250(p.take(filter)), QStringLiteral("Kosztorysy Norma (*.xml)"));
    // Null arguments are passed over.
    p.info(nullptr, nullptr, nullptr, nullptr);
}

// Covers the failing path of the import entry: a result of 0, an empty document text and a reason
// in Polish. A null file name is reported in the same way as a file that does not exist.
TEST(StxEntries, MissingFileAndNullArgumentsGiveAReason)
{
    Plugin& p = Plugin::get();
    const QString missing = testDir() + QStringLiteral("/brak.xml");
    Result r = importFile(missing);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Nie odnaleziono pliku <") + missing + u'>');

    // Starts as a non-null address that points to nothing, so the test shows that the entry
    // overwrites the document pointer even when it fails. If it were left untouched, take would be
    // handed address 1.
    char* xml = reinterpret_cast<char*>(1);
    char* err = nullptr;
    EXPECT_EQ(callImp(nullptr, &xml, &err), 0);
    EXPECT_EQ(q7::fromCp1250(p.take(xml)), QString());
    // Just the beginning is compared, because the text between the brackets has no meaningful
    // value when no file name was given.
    EXPECT_TRUE(q7::fromCp1250(p.take(err)).startsWith(QStringLiteral("Nie odnaleziono pliku <")));

    // Outputs the caller does not want are not written.
    const QString path = testDir() + QStringLiteral("/k.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(q7::toCp1250(Doc().text()));
    f.close();
    // Success is 1 even when neither the document nor the message is asked for. The file has to be
    // closed before this call, since QFile may still hold written bytes in its buffer.
    EXPECT_EQ(callImp(q7::toCp1250(path).constData(), nullptr, nullptr), 1);
    p.freeText(nullptr);
}

// The Polish letters in the name have different bytes in Windows-1250 and UTF-8. If the two sides
// disagreed on the encoding, the plug-in would look for another name and report a missing file.
// QFile gets the Unicode name, so the file on disk does not depend on the conversion being tested.
TEST(StxEntries, FileNameCrossesAsWindows1250)
{
    const QString dir = testDir();
    const QString path = dir + QStringLiteral("/Kosztorys żółć.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(q7::toCp1250(Doc().text()));
    f.close();
    Result r = importFile(path);
    EXPECT_TRUE(r.ok) << r.error;
}

// ---- Skeleton and text form ------------------------------------------------------------------

TEST(StxDocument, SkeletonOfTheEstimate)
{
    Result r = import(Doc());
    ASSERT_TRUE(r.ok) << r.error;
    // On success the error text carries warnings, as the overhead tests show. An empty one means
    // that the standard document converts without a single warning, which the other tests rely on
    // when they compare r.error after one change.
    EXPECT_EQ(r.error, QString());
    const pugi::xml_node k = r.root();
    EXPECT_STREQ(k.name(), "KOSZTORYS");
    EXPECT_EQ(attrPairs(k), QStringList({"id=q7.0", "symbol=...", "struktura=1.0"}));
    // The lists compare order as well as content, so moving a section in the output fails here
    // even if nothing is missing.
    EXPECT_EQ(names(k), QStringList({"NAGLOWEK", "STRONA_TYTULOWA", "TRMS", "ELEMENT"}));
    EXPECT_TRUE(kids(kid(k, "NAGLOWEK")).empty());
    EXPECT_EQ(names(kid(k, "STRONA_TYTULOWA")), QStringList({"WARTOSCI"}));

    const pugi::xml_node root = rootChapter(r);
    EXPECT_EQ(attrPairs(root), QStringList({"typ=ROZDZIAL"}));
    EXPECT_EQ(names(root), QStringList({"TYTUL", "NARZUTY", "ELEMENT"}));
    EXPECT_EQ(GetXmlNodeText(kid(root, "TYTUL")), QStringLiteral("Remont szkoły"));
}

// Checks the raw bytes and not the parsed tree, because a parser would hide the differences that
// matter here: the declaration, the line ends, the encoding, the indents and the form of empty
// elements.
TEST(StxDocument, TextFormOfTheEstimateFile)
{
    Result r = import(Doc());
    ASSERT_TRUE(r.ok) << r.error;
    const QByteArray x = r.xml;
    EXPECT_TRUE(x.startsWith("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
                             "<KOSZTORYS id=\"q7.0\" symbol=\"...\" struktura=\"1.0\">\r"
                             "  <NAGLOWEK>\r  </NAGLOWEK>\r"));
    EXPECT_TRUE(x.endsWith("</KOSZTORYS>\r"));
    // Lines end in a carriage return alone. The investor and title values contain line feeds once
    // they are read back, so breaks inside attributes have to leave in escaped form; a raw one
    // would fail here and also upset the split into lines below.
    EXPECT_FALSE(x.contains('\n'));
    EXPECT_FALSE(x.contains("/>"));
    // Polish text leaves as Windows-1250 bytes.
    EXPECT_TRUE(x.contains(q7::toCp1250(QStringLiteral("Remont szkoły"))));

    // Every tag and text line indented by two blanks per level; every element closed.
    int depth = 0;
    const QList<QByteArray> lines = x.split('\r');
    // Starts at 1 to pass over the declaration and stops before the last piece, which is the empty
    // remainder after the final carriage return.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // trimmed cuts both ends, so a stray blank at the end of a line also counts as indent and
        // fails the comparison.
        const qsizetype indent = line.size() - line.trimmed().size();
        const QByteArray t = line.trimmed();
        if (t.startsWith("</"))
            --depth;
        // A closing tag lowers the depth before the check, an opening tag raises it after. For
        // NAGLOWEK: the opening tag is checked at depth 1 (2 blanks) and raises it to 2, then the
        // closing tag brings it back to 1 and again needs 2 blanks. This works because a line
        // holds one tag or one text; an element written whole on one line would raise the depth
        // and not lower it.
        ASSERT_EQ(indent, 2 * depth) << "line " << i << ": " << line.constData();
        if (t.startsWith('<') && !t.startsWith("</"))
            ++depth;
    }
    EXPECT_EQ(depth, 0);
}

TEST(StxDocument, DecimalPointWhateverTheLocale)
{
    // A default-constructed QLocale copies the current default, so this keeps the state to return
    // to. Polish is chosen because it writes a decimal comma, which would show up as 65,25 if a
    // number were formatted or read with the locale.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string cLocale = std::setlocale(LC_NUMERIC, nullptr);
    Doc d;
    d.overheads[0] = normafix::overhead1(QStringLiteral("Koszty pośrednie"), QStringLiteral("65.25"),
                                         QStringLiteral("87"), QStringLiteral("0"), QStringLiteral("87"));
    d.overheads[2] = normafix::vat(QStringLiteral("22.5"));
    Result r = import(d);
    // Looks at both locales after the import: the conversion must not get its decimal points by
    // switching a process-wide setting and leaving it switched for the host program.
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), cLocale);
    // Restored before the fatal assertion below, which returns from the test on failure and would
    // otherwise leave the Polish locale to the tests that follow.
    QLocale::setDefault(saved);
    ASSERT_TRUE(r.ok) << r.error;
    const pugi::xml_node n = kid(rootChapter(r), "NARZUTY");
    EXPECT_EQ(at(n, "vat"), QStringLiteral("22.5"));
    EXPECT_EQ(at(kid(n, "NARZUT", 0), "koszty"), QStringLiteral("65.25"));
    EXPECT_EQ(at(kid(n, "NARZUT", 0), "stawka"), QStringLiteral("25.5"));
}

// Texts with markup characters leave escaped and read back unchanged.
TEST(StxDocument, TextsFromTheFileAreEscaped)
{
    // Holds all five characters that XML escapes, plus a false closing tag. Unescaped in an
    // element's text, it would end TYTUL early and open an element X; in an attribute, the quotes
    // would cut the value short.
    const QString nasty = QStringLiteral("A&B <C> \"D\" 'E' </TYTUL><X>");
    Doc d;
    d.naglowek = E(QStringLiteral("NAGLOWEK"));
    d.naglowek.ct(QStringLiteral("OpisKosztorysu"), nasty);
    // Adds a second NazwaKosztorysu to the standard title page and does not replace the first,
    // which is why the text is looked up below in the KOSZTORYS_TYP with index 1, the second one.
    d.tytul.ct(QStringLiteral("NazwaKosztorysu"), nasty);
    d.value = nasty;
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, nasty, QStringLiteral("1911-01"), QStringLiteral("t"),
                                  QStringLiteral("1"));
    d.chapters[0].children[0] = E(QStringLiteral("NazwaDzialu")).t(nasty);
    d.chapters[0].children[1] = normafix::position(nasty, nasty, QStringLiteral("60"), QStringLiteral("1"));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(GetXmlNodeText(kid(rootChapter(r), "TYTUL")), nasty);
    const pugi::xml_node values = kid(kid(r.root(), "STRONA_TYTULOWA"), "WARTOSCI");
    EXPECT_EQ(at(kid(values, "KOSZTORYS_TYP", 1), "wartosc"), nasty);
    EXPECT_EQ(at(kid(values, "KOSZTORYS_WARTOSC"), "wartosc"), nasty);
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), nasty);
    EXPECT_EQ(GetXmlNodeText(kid(chapter(r), "TYTUL")), nasty);
    EXPECT_EQ(GetXmlNodeText(kid(position(r), "TYTUL")), nasty);
    // The catalogue name ends at its last blank; what follows gives the table's digits.
    EXPECT_EQ(at(kid(position(r), "PODSTAWA"), "katalog"), QStringLiteral("A&B <C> \"D\" 'E'"));
    // Empty because the part after the last blank, </TYTUL><X>, has no digits to give.
    EXPECT_EQ(at(kid(position(r), "PODSTAWA"), "tabela"), QString());
}

// ---- Title page -------------------------------------------------------------------------------

TEST(StxTitlePage, ValuesInTheirOrderWithoutTheCompany)
{
    // Checks the entries as name=value strings in one list, so a wrong value, a wrong order and a
    // surplus entry all fail in the same comparison. Name and address are joined by a break, and
    // with no name there is no leading break either.
    Result r = import(Doc());
    ASSERT_TRUE(r.ok) << r.error;
    const pugi::xml_node w = kid(kid(r.root(), "STRONA_TYTULOWA"), "WARTOSCI");
    QStringList got;
    for (const pugi::xml_node& c : kids(w)) {
        EXPECT_EQ(attrNames(c), QStringList({"wartosc"}));
        got << QString::fromLatin1(c.name()) + u'=' + at(c, "wartosc");
    }
    EXPECT_EQ(got, QStringList({
                       "KOSZTORYS_TYP=Kosztorys ofertowy",
                       "KOSZTORYS_BRANZA=budowlana",
                       "KOSZTORYS_DATA=2024-03-01",
                       "KOSZTORYS_WARTOSC=12345.67",
                       QStringLiteral("KOSZTORYS_INWESTOR=Gmina Łódź") + Br + QStringLiteral("pl. Wolności 1"),
                       QStringLiteral("KOSZTORYS_TYTUL=Szkoła nr 5") + Br + QStringLiteral("ul. Długa 1"),
                       // No contractor name: the address alone.
                       QStringLiteral("KOSZTORYS_WYKONAWCA=ul. Krótka 2"),
                   }));
    // Searches the whole output and not just the title page, so the company's address may not turn
    // up in another section.
    EXPECT_FALSE(r.xml.contains("Adres firmy"));
}

TEST(StxTitlePage, EmptyElementsReadAsEmptyTexts)
{
    Doc d;
    d.tytul = E(QStringLiteral("STR_TYTUL"));
    d.tytul.c(E(QStringLiteral("NazwaKosztorysu"))).c(E(QStringLiteral("NazwaInwestora"))).c(E(QStringLiteral("DataSporz")));
    // Empties the text but leaves withValue alone, so the element is still there. Taking the
    // element out is a different case, which makes the import fail with a message naming
    // <WartoscKosztorysu>.
    d.value.clear();
    d.naglowek = E(QStringLiteral("NAGLOWEK"));
    d.naglowek.c(E(QStringLiteral("OpisKosztorysu")));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    const pugi::xml_node w = kid(kid(r.root(), "STRONA_TYTULOWA"), "WARTOSCI");
    // Six entries remain of the seven in the standard document: KOSZTORYS_BRANZA is gone. The
    // title and contractor entries are still written, with empty values, though the title page
    // built here has no address elements at all.
    EXPECT_EQ(names(w), QStringList({"KOSZTORYS_TYP", "KOSZTORYS_DATA", "KOSZTORYS_WARTOSC", "KOSZTORYS_INWESTOR",
                                     "KOSZTORYS_TYTUL", "KOSZTORYS_WYKONAWCA"}));
    for (const pugi::xml_node& c : kids(w))
        EXPECT_EQ(at(c, "wartosc"), QString()) << c.name();
}

// ---- Missing sections -------------------------------------------------------------------------

TEST(StxDocument, MissingSectionsAreNamed)
{
    struct Case {
        const char* what;
        std::function<void(Doc&)> change;
        QString message;
    };
    // Each case breaks one thing in a fresh document, so that the message can be tied to it. The
    // inputs case also clears the chapters, because their rows refer to inputs by id and would be
    // a second fault. Clearing chapters is harmless by itself, as the register tests do it and
    // succeed; withChapters = false is what removes <DzialyPozycje>.
    const Case cases[] = {
        {"header", [](Doc& d) { d.withNaglowek = false; },
         QStringLiteral("Dokument nie zawiera węzła o nazwie <NAGLOWEK>")},
        {"title page", [](Doc& d) { d.withTytul = false; },
         QStringLiteral("Dokument nie zawiera węzła o nazwie <STR_TYTUL>")},
        {"value", [](Doc& d) { d.withValue = false; },
         QStringLiteral("Dokument nie zawiera węzła o nazwie <WartoscKosztorysu>")},
        {"inputs", [](Doc& d) { d.inputs.clear(); d.chapters.clear(); },
         QStringLiteral("Dokument nie zawiera węzłów o nazwie <RMS_KOSZT>")},
        {"overheads", [](Doc& d) { d.overheads.clear(); },
         QStringLiteral("Dokument nie zawiera węzła o nazwie <NARZUTY>")},
        {"chapters", [](Doc& d) { d.withChapters = false; },
         QStringLiteral("Dokument nie zawiera węzła o nazwie <DzialyPozycje>")},
    };
    for (const Case& c : cases) {
        Doc d;
        c.change(d);
        Result r = import(d);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.message) << c.what;
    }
}

TEST(StxDocument, ElementNamesIgnoreLetterCase)
{
    // Works on the finished text, since the document builder writes the usual spelling. Start and
    // end tags change together, or the XML would no longer be well formed. Nazwa is replaced with
    // its brackets so that longer names such as NazwaKosztorysu are not touched.
    QString text = Doc().text();
    text.replace(QStringLiteral("NAGLOWEK"), QStringLiteral("Naglowek"))
        .replace(QStringLiteral("RMS_KOSZT"), QStringLiteral("rms_koszt"))
        .replace(QStringLiteral("<Nazwa>"), QStringLiteral("<NAZWA>"))
        .replace(QStringLiteral("</Nazwa>"), QStringLiteral("</NAZWA>"))
        .replace(QStringLiteral("DzialyPozycje"), QStringLiteral("DZIALYPOZYCJE"));
    Result r = importBytes(q7::toCp1250(text));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), QStringLiteral("cement portlandzki"));
    // The three rows are found again only if the renamed register and the renamed chapter section
    // were both read and the ids still match.
    EXPECT_EQ(kids(kid(position(r), "TNAK")).size(), 3u);
}

// ---- Register of inputs ------------------------------------------------------------------------

TEST(StxRegister, LinesOfTheRegister)
{
    Result r = import(Doc());
    ASSERT_TRUE(r.ok) << r.error;
    // The standard document's inputs, in file order. The source types 82, 77 and 83 become 10, 20
    // and 40, and the price keeps its written form: 410.00 is not shortened to 410.
    const auto lines = kids(kid(r.root(), "TRMS"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(attrPairs(lines[0]), QStringList({"typ=10", "int=1", "kod=001-0", "lokalny=2", "nazwa=robotnicy",
                                                "jm=r-g", "cena=25.5"}));
    EXPECT_EQ(attrPairs(lines[1]), QStringList({"typ=20", "int=2", "kod=1911001-0", "lokalny=2",
                                                "nazwa=cement portlandzki", "jm=t", "cena=410.00"}));
    EXPECT_EQ(attrPairs(lines[2]), QStringList({"typ=40", "int=3", "kod=0399001-0", "lokalny=2",
                                                "nazwa=betoniarka", "jm=m-g", "cena=12.3"}));
}

TEST(StxRegister, KindsUnitsAndCodes)
{
    struct Case {
        int typ;
        QString eto, unit, price;
        QString kind, code, jm, cena;
    };
    // In codes the dash turns into a 0: 123-45 gives 123045 and 123-045 gives 1230045. Blanks
    // around are dropped, longer codes are cut to seven characters (123456789 gives 1234567),
    // 8888888 comes out as 9999999, and -0 is appended. Units are matched without regard to case,
    // outer blanks or a missing full stop, and an empty price becomes 0.
    const Case cases[] = {
        {77, "123-45", "szt", "1.5", "20", "123045-0", "szt.", "1.5"},
        {77, "123-045", "szt", "1.5", "20", "1230045-0", "szt.", "1.5"},
        {77, "8888888", "KPL", "2", "20", "9999999-0", "kpl.", "2"},
        {77, "123456789", "Ark", "3", "20", "1234567-0", "ark.", "3"},
        {83, " 0399-01 ", "100 szt.", "", "40", "0399001-0", "100szt.", "0"},
        {77, "ABC", " m2 ", "4", "20", "ABC-0", "m2", "4"},
    };
    for (const Case& c : cases) {
        Doc d;
        d.chapters.clear();
        d.inputs = {normafix::input("7", c.typ, "n", c.eto, c.unit, c.price)};
        Result r = import(d);
        ASSERT_TRUE(r.ok) << c.eto.toStdString() << ": " << r.error.toStdString();
        const pugi::xml_node rms = kid(kid(r.root(), "TRMS"), "RMS");
        EXPECT_EQ(at(rms, "typ"), c.kind) << c.eto.toStdString();
        EXPECT_EQ(at(rms, "kod"), c.code) << c.eto.toStdString();
        EXPECT_EQ(at(rms, "jm"), c.jm) << c.eto.toStdString();
        EXPECT_EQ(at(rms, "cena"), c.cena) << c.eto.toStdString();
    }
}

// The counters run separately for each kind: a and c are materials and get 001 and 002, while b
// (equipment) and d (labour) both start at 001.
TEST(StxRegister, MissingCodesAreNumberedPerKind)
{
    Doc d;
    d.chapters.clear();
    d.inputs = {
        normafix::input("1", 77, "a", "", "kg", "1"), normafix::input("2", 83, "b", "", "m-g", "1"),
        normafix::input("3", 77, "c", "", "kg", "1"), normafix::input("4", 82, "d", "", "r-g", "1"),
    };
    // Relies on input() adding idxETO as its second child. The absent element has to give the same
    // result as the empty one in the other inputs.
    d.inputs[1].children.erase(d.inputs[1].children.begin() + 1);   // no idxETO at all
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    QStringList codes;
    for (const pugi::xml_node& n : kids(kid(r.root(), "TRMS")))
        codes << at(n, "kod");
    EXPECT_EQ(codes, QStringList({"001-0", "001-0", "002-0", "001-0"}));

    // An input of no known kind cannot be given a code.
    d.inputs = {normafix::input("1", 65, "a", "", "kg", "1")};
    // With the code missing, the kind is needed to pick a counter, so the import fails. In the
    // next test an unknown type that brings its own code, and is not used, is merely left out.
    r = import(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Nieznany typ nakładu"));
}

TEST(StxRegister, InputsOfAnotherTypeStayOutOfTheRegister)
{
    // The estimate has no place for Typ 99: unused, it is left out with a warning.
    Doc d;
    // Added after the three standard inputs and given a code, so the type is the one thing wrong
    // with it.
    d.inputs.push_back(normafix::input("7", 99, "inne", "X1", "kg", "5"));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    QStringList ints;
    for (const pugi::xml_node& n : kids(kid(r.root(), "TRMS")))
        ints << at(n, "typ") + u'/' + at(n, "int");
    EXPECT_EQ(ints, QStringList({"10/1", "20/2", "40/3"}));
    EXPECT_EQ(r.error, QStringLiteral("Pominięto nakład <inne> (identyfikator <7>) nieobsługiwanego typu <99>"));

    // A row that uses it is refused: the estimate could not open it.
    d.chapters[0].c(normafix::row("7", "1"));
    r = import(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Nakład pozycji o identyfikatorze <7> ma nieobsługiwany typ <99>; "
                                      "obsługiwane są typy 82 (robocizna), 77 (materiały) i 83 (sprzęt)"));
}

TEST(StxRegister, InputWithoutAnIdIsNumberedPastEveryId)
{
    // Written as int 0 the estimate would number it 1, which the input with id 1 repeats:
    // it takes the number after the highest id (here 3 + 1).
    struct Case { const char* what; const char* id; };
    for (const Case& c : {Case{"id 0", "0"}, Case{"no id", nullptr}}) {
        Doc d;
        d.chapters.clear();
        E first = normafix::input(c.id ? c.id : "", 77, "piasek", "1", "t", "30");
        // The id is the first attribute that input() writes; removing it makes a truly absent id,
        // as distinct from an empty one.
        if (!c.id)
            first.attrs.removeFirst();
        // Put first so that its number must be known before the other ids are met in file order.
        // Numbering while writing would give it 1; the expected 4 needs the highest id to be found
        // beforehand.
        d.inputs.insert(d.inputs.begin(), first);
        Result r = import(d);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        QStringList ints;
        for (const pugi::xml_node& n : kids(kid(r.root(), "TRMS")))
            ints << at(n, "int");
        EXPECT_EQ(ints, QStringList({"4", "1", "2", "3"})) << c.what;
    }
}

TEST(StxRegister, DifferentInputsNeverShareACode)
{
    Doc d;
    d.chapters.clear();
    // The first two codes both become 1230045, so the second input, with another name, gets -1.
    // The third has the same name apart from case and the same unit, and shares -0 although its
    // price differs. Another unit gives -2, and another kind counts from -0 again.
    d.inputs = {
        normafix::input("1", 77, "Pustak", "123-045", "szt.", "1"),
        normafix::input("2", 77, "Cegła", "1230045", "szt.", "2"),
        normafix::input("3", 77, "pustak", "123-045", "szt.", "3"),   // the first one again
        normafix::input("4", 77, "Pustak", "123-045", "m2", "1"),     // same name, other unit
        normafix::input("5", 83, "Pustak", "123-045", "szt.", "1"),   // other kind
    };
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    QStringList codes;
    for (const pugi::xml_node& n : kids(kid(r.root(), "TRMS")))
        codes << at(n, "typ") + u'/' + at(n, "kod");
    EXPECT_EQ(codes, QStringList({"20/1230045-0", "20/1230045-1", "20/1230045-0", "20/1230045-2", "40/1230045-0"}));
}

TEST(StxRegister, LabourRateIsOnlyOne)
{
    Doc d;
    d.chapters.clear();
    // Has the same price as the standard labour input, 25.5, and is refused all the same: a second
    // labour input after a priced one is enough, the rates are not compared.
    d.inputs.push_back(normafix::input("9", 82, "murarze", "", "r-g", "25.5"));
    Result r = import(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("W kosztorysie występuje kilka stawek za r-g"));

    // After a labour input priced 0 a second one is the rate.
    d.inputs[0] = normafix::input("1", 82, "robotnicy", "", "r-g", "0");
    r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(rootChapter(r), "NARZUTY"), "NARZUT"), "stawka"), QStringLiteral("25.5"));
}

TEST(StxRegister, BadInputsAreRefusedWithAReason)
{
    struct Case {
        E input;
        QString message;
    };
    auto withId = [](const QString& id) { return normafix::input(id, 77, "x", "1", "kg", "1"); };
    // Appended to the standard inputs 1 to 3, hence the clash for id 2. 2147483647 is refused
    // although it fits a 32-bit integer: it is the largest, and leaves no number beyond it for an
    // input without an id. A decimal comma is not a valid price. A bad labour price is reported
    // ahead of the second-rate error, and a control character is shown as ? in the message.
    const Case cases[] = {
        {normafix::input("5", 77, "x", "1", "bbb", "1"), QStringLiteral("Nieznana jednostka <bbb> w nakładzie <5>")},
        {normafix::input("5", 77, "x", "1", "kg", "12,50"), QStringLiteral("Niepoprawna cena <12,50> w nakładzie <5>")},
        {normafix::input("5", 82, "x", "1", "r-g", "abc"), QStringLiteral("Niepoprawna cena <abc> w nakładzie <5>")},
        {withId("2"), QStringLiteral("Nakład o identyfikatorze <2> występuje w kosztorysie więcej niż raz")},
        {withId("-1"), QStringLiteral("Niepoprawny identyfikator nakładu <-1> w węźle <RMS_KOSZT>")},
        {withId("2147483647"), QStringLiteral("Niepoprawny identyfikator nakładu <2147483647> w węźle <RMS_KOSZT>")},
        {withId("99999999999"), QStringLiteral("Niepoprawny identyfikator nakładu <99999999999> w węźle <RMS_KOSZT>")},
        {withId("4a"), QStringLiteral("Niepoprawny identyfikator nakładu <4a> w węźle <RMS_KOSZT>")},
        {normafix::input("5", 77, "x", QStringLiteral("0399") + QChar(1) + QStringLiteral("-01"), "kg", "1"),
         QStringLiteral("Niedozwolony znak sterujący w kodzie <0399?-01> w nakładzie <5>")},
    };
    for (const Case& c : cases) {
        Doc d;
        d.inputs.push_back(c.input);
        Result r = import(d);
        EXPECT_FALSE(r.ok) << c.message.toStdString();
        EXPECT_EQ(r.error, c.message);
    }
}

// ---- Overheads ----------------------------------------------------------------------------------

QStringList overheadLines(const Result& r)
{
    // Makes one string per overhead line, with attributes in written order, so the tests can
    // compare whole lines.
    QStringList out;
    for (const pugi::xml_node& n : kids(kid(rootChapter(r), "NARZUTY")))
        out << attrPairs(n).join(u' ');
    return out;
}

TEST(StxOverheads, PercentOverheadsAndVat)
{
    Doc d;
    // The values after the rate stand for R, M and S in turn, and 0 leaves that line out: the 8
    // reaches M alone, as the 65 reaches R and S. The capitals show that the overhead's name is
    // matched without regard to case.
    d.overheads.push_back(normafix::overhead1(QStringLiteral("KOSZTY ZAKUPU"), QStringLiteral("8"), QStringLiteral("0"),
                                              QStringLiteral("87"), QStringLiteral("0")));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    const pugi::xml_node n = kid(rootChapter(r), "NARZUTY");
    EXPECT_EQ(attrPairs(n), QStringList({"flagi=16", "flagi2=2", "vat=23"}));
    EXPECT_EQ(overheadLines(r),
              QStringList({"symbol=R flagi=1 stawka=25.5 utrudnienia=0 koszty=65 zaopatrzenie=0 zysk=12.5",
                           "symbol=M flagi=1 stawka=0 utrudnienia=0 koszty=0 zaopatrzenie=8 zysk=12.5",
                           "symbol=S flagi=1 stawka=0 utrudnienia=0 koszty=65 zaopatrzenie=0 zysk=12.5"}));
}

TEST(StxOverheads, WithoutVatTheRateIsSeven)
{
    Doc d;
    // VAT is the last of the standard overheads. The others stay, since an empty list would remove
    // <NARZUTY> and fail the import. Without VAT flagi also falls from 16 to 0.
    d.overheads.pop_back();
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(attrPairs(kid(rootChapter(r), "NARZUTY")), QStringList({"flagi=0", "flagi2=2", "vat=7"}));
}

TEST(StxOverheads, UnsupportedOverheadsAreLeftOutWithAWarning)
{
    struct Case {
        const char* what;
        std::function<void(E&)> change;   // applied to a copy of the "Koszty pośrednie" overhead
        QString warning;
    };
    // Changes an attribute that is already there and adds none. A misspelt name would leave the
    // overhead as it was, and the case would then fail for lack of a warning.
    auto setAttr = [](E& e, const char* name, const QString& v) {
        for (auto& a : e.attrs)
            if (a.first == QLatin1String(name))
                a.second = v;
    };
    auto setChild = [](E& e, const char* name, const QString& v) {
        for (E& c : e.children)
            if (c.name == QLatin1String(name))
                c.text = v;
    };
    const Case cases[] = {
        {"percent", [&](E& e) { setAttr(e, "Procentowo", "0"); },
         QStringLiteral("Nieobsługiwana tryb procentowy narzutów <0>")},
        {"WRach100", [&](E& e) { setAttr(e, "WRach100", "1"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <WRach100=\"1\">")},
        {"WcenieJedn", [&](E& e) { setAttr(e, "WcenieJedn", "0"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <WcenieJedn=\"0\">")},
        {"LiczRazem", [&](E& e) { setChild(e, "LiczRazem", "1"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <LiczRazem=\"1\">")},
        {"LiczRobo", [&](E& e) { setChild(e, "LiczRobo", "5"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <LiczRobo=\"5\">")},
        {"KosztyOgolne", [&](E& e) { setChild(e, "KosztyOgolne", "1"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <KosztyOgolne=\"1\">")},
        {"NumerOkresuRozl", [&](E& e) { setChild(e, "NumerOkresuRozl", "3"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <NumerOkresuRozl=\"3\">")},
        {"unknown name", [&](E& e) { setChild(e, "Nazwa", "Premia"); },
         QStringLiteral("Nieznana nazwa narzutów <Premia>")},
        {"other child", [&](E& e) { e.ct(QStringLiteral("Dodatek"), QStringLiteral("1")); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <Dodatek>")},
    };
    for (const Case& c : cases) {
        Doc d;
        c.change(d.overheads[0]);
        Result r = import(d);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.toStdString();
        EXPECT_EQ(r.error, c.warning) << c.what;
        // The overhead is not applied at all: the R and S indirect costs stay 0.
        EXPECT_EQ(at(kid(kid(rootChapter(r), "NARZUTY"), "NARZUT", 0), "koszty"), QStringLiteral("0")) << c.what;
        // M is not checked, because its indirect costs are 0 even when the overhead is applied.
        EXPECT_EQ(at(kid(kid(rootChapter(r), "NARZUTY"), "NARZUT", 2), "koszty"), QStringLiteral("0")) << c.what;
    }

    // An empty extra child is no content.
    Doc d;
    d.overheads[0].c(E(QStringLiteral("Dodatek")));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, QString());
}

TEST(StxOverheads, UnsupportedVatOverheads)
{
    struct Case {
        const char* what;
        std::function<void(E&)> change;
        QString warning;
    };
    // Changes are made by position: attrs[1] is the count, children[0] the name and children[2]
    // LiczRazem, so reordering what vat() builds breaks these cases. Note that 0 is the
    // unsupported value of LiczRazem here, while for the percent overheads it is 1.
    const Case cases[] = {
        {"count", [](E& e) { e.attrs[1].second = QStringLiteral("2"); },
         QStringLiteral("Nieobsługiwana liczba narzutów <2>")},
        {"name", [](E& e) { e.children[0].text = QStringLiteral("Akcyza"); },
         QStringLiteral("Narzut typu 0 (zero/liczony od sumy wartości RMS) może mieć tylko nazwę \"VAT\"")},
        {"together", [](E& e) { e.children[2].text = QStringLiteral("0"); },
         QStringLiteral("Nieobsługiwany atrybut narzutów <LiczRazem=\"0\">")},
    };
    for (const Case& c : cases) {
        Doc d;
        c.change(d.overheads[2]);
        Result r = import(d);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.toStdString();
        EXPECT_EQ(r.error, c.warning) << c.what;
        // A rejected VAT overhead falls back to the same 7 as a document without one.
        EXPECT_EQ(at(kid(rootChapter(r), "NARZUTY"), "vat"), QStringLiteral("7")) << c.what;
    }
}

TEST(StxOverheads, EveryWarningReachesTheCaller)
{
    Doc d;
    d.overheads[0].attrs[1].second = QStringLiteral("0");
    d.overheads[1].children[0].text = QStringLiteral("Premia");
    d.chapters[0].children[1] = normafix::position("KNR 2-02 0101-01", "Wykop", "0", "1");
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    // The warnings come in the order of conversion, overheads before positions, joined by Br with
    // none at the end. The third has a break of its own inside, so counting breaks does not count
    // warnings.
    EXPECT_EQ(r.error, QStringLiteral("Nieobsługiwana tryb procentowy narzutów <0>") + Br
                           + QStringLiteral("Nieznana nazwa narzutów <Premia>") + Br
                           + QStringLiteral("W kosztorysie wystąpiły nieznane jednostki obmiaru.\n\rPrzyjęto 1 kpl."));
}

TEST(StxOverheads, UnknownOverheadTypeFails)
{
    Doc d;
    // attrs[0] is the type. An unknown type stops the import, unlike unsupported settings within a
    // known type, which cost just that overhead and a warning.
    d.overheads[1].attrs[0].second = QStringLiteral("2");
    Result r = import(d);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Nieobsługiwany typ narzutów <2>"));
}

TEST(StxOverheads, WholeInvestmentInputAddsTheMiLine)
{
    Doc d;
    d.overheads.push_back(normafix::overhead1(QStringLiteral("Koszty zaopatrzenia"), QStringLiteral("6"),
                                              QStringLiteral("0"), QStringLiteral("66"), QStringLiteral("0")));
    d.chapters[0].children[3] = normafix::row("2", "0.125", "1");
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(rootChapter(r), "NARZUTY"), "flagi"), QStringLiteral("80"));
    const QStringList lines = overheadLines(r);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3], QStringLiteral("symbol=MI flagi=0 stawka=0 utrudnienia=0 koszty=0 zaopatrzenie=6 zysk=12.5"));
    EXPECT_EQ(at(kid(kid(position(r), "TNAK"), "NAK", 1), "znak"), QStringLiteral("I"));
}

}
