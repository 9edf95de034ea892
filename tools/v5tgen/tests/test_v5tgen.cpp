// Descriptions through the generator and back through the engine's own readers.
#include "V5TemplateDesc.h"

#include "DataStruct.h"
#include "Doc.h"
#include "GrField.h"
#include "GrManager.h"
#include "V5Consts.h"
#include "testenv.h"

#include "q7/codec.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace v5;

namespace {

// Shared by the round-trip test and the document test, so a value changed here has to be changed
// in the expectations of both. The XML declaration follows the opening parenthesis directly
// because XML allows nothing, not even a newline, before it.
const char* const kFull = R"(<?xml version="1.0" encoding="UTF-8"?>
<template symbol="Q7-Kosztorys" version="1.2" company="Tarvio" description="Kosztorys szczegółowy" scale="150">
  <page name="Strona" width="2970" height="2100" orientation="landscape">
    <frame ring="margins" left="150" top="100" right="100" bottom="100"/>
    <cont name="Nagłówek" type="vertical" width="1800" show="others" keepnext="1" halign="stretch" background="#FFFF00">
      <label align="center" font="DejaVu Sans" size="12" bold="1" place="top" bottom="60">Kosztorys – żółć</label>
      <field name="Tytul" width="1800" height="100" kind="text" font="Liberation Serif" size="10" italic="true"/>
    </cont>
    <table name="POZYCJE" divides="1">
      <frame ring="outer" width="3" color="#0000FF"/>
      <row height="80">
        <field name="Lp" data="LP" width="100" height="80" kind="integer" format="#0" align="right" readonly="1"/>
        <field name="Opis" width="900" height="80" autoheight="1"/>
        <field name="Wartosc" width="300" height="80" kind="currency" format="#,##0.00"/>
      </row>
    </table>
    <field name="$PAGE" width="200" height="50"/>
  </page>
  <page name="Ostatnia"/>
  <data locked="1">
    <field name="Tytul" comment="Tytuł kosztorysu"/>
    <field name="LP" type="integer" table="POZYCJE"/>
    <field name="Wartosc" type="currency" table="POZYCJE" formula="Ilosc*Cena" flags="4" order="2"/>
  </data>
</template>
)";

// Passes a null parent on as a null result, so a caller can assert once on what it gets instead of
// checking the parent first.
TGrNode* child(TGrNode* n, int i) { return n ? n->Child(i) : nullptr; }

// Follows kFull from the outside in: header, page, container with label and field, then table, row
// and cells. Attribute words are compared with the numbers the engine's model holds for them, so a
// changed mapping shows up here.
TEST(V5tgen, DescriptionComesBackThroughTheTemplateReader)
{
    const TTemplateParts parts = ReadTemplateParts(v5tgen::BuildTemplate(kFull)->Build());
    EXPECT_EQ(parts.Header.FormSymbol, QString("Q7-Kosztorys"));
    EXPECT_EQ(parts.Header.FormVersion, QString("1.2"));
    EXPECT_EQ(parts.Header.FormCompany, QString("Tarvio"));
    EXPECT_EQ(parts.Header.Description, QString("Kosztorys szczegółowy"));
    EXPECT_EQ(parts.Config.LastScale(), 150);

    TGrForm& form = *parts.Root;
    // ASSERT rather than EXPECT wherever later lines index or cast: it ends the test at once,
    // while EXPECT would go on to touch children that are not there.
    ASSERT_EQ(form.ChildCount(), 2);
    auto* page = static_cast<TGrPage*>(form.Child(0));
    // static_cast checks nothing at run time, so the object type is confirmed before members of
    // the derived class are read. The same pattern guards the container, title field and table
    // below.
    ASSERT_EQ(page->ObjectType(), otPage);
    EXPECT_EQ(page->Name, QString("Strona"));
    EXPECT_EQ(page->PaperWidth, 2970);
    EXPECT_EQ(page->PaperHeight, 2100);
    EXPECT_EQ(page->Orientation, 1);
    // The left margin alone differs (150 against 100), which pins it to the first slot.
    EXPECT_EQ(page->Pools().GetPool(0).GetRingWidths(rgMargins), (TWidths{150, 100, 100, 100}));
    EXPECT_EQ(static_cast<TGrPage*>(form.Child(1))->PaperWidth, 2100);   // defaults: A4 portrait
    ASSERT_EQ(page->ChildCount(), 3);

    auto* head = static_cast<TGrCont*>(page->Child(0));
    ASSERT_EQ(head->ObjectType(), otCont);
    EXPECT_EQ(head->Name, QString("Nagłówek"));
    EXPECT_EQ(head->ContType, 1);
    // show="others" has to clear the first-page flag as well as set the other-pages one, hence
    // both checks.
    EXPECT_FALSE(head->ShownOnFirstPage());
    EXPECT_TRUE(head->ShownOnOtherPages());
    EXPECT_TRUE(head->KeepsWithNext());
    EXPECT_EQ(head->Pools().HorzAlign, 2);
    // #FFFF00 has red FF, green FF, blue 00; with blue moved to the top byte that gives 00 FF FF.
    EXPECT_EQ(head->Pools().Color(0), 0x00FFFF);   // stored as 0x00BBGGRR
    EXPECT_EQ(head->Pools().GetPool(0).GetLevelWidth(0), 1800);
    ASSERT_EQ(head->Pools().Labels.Count(), 1);
    const TPoolLabel& label = head->Pools().Labels.Items(0);
    EXPECT_EQ(label.Caption(), QString("Kosztorys – żółć"));
    // For a label, 1 means centre. Field alignment is numbered differently: there align="right"
    // gives 1.
    EXPECT_EQ(label.HorzAlignment(), 1);
    EXPECT_EQ(label.Placement(), 3);
    EXPECT_EQ(label.BoundsRect.Bottom, 60);
    EXPECT_EQ(label.Font.Name, QString("DejaVu Sans"));
    EXPECT_EQ(label.Font.Size, 12);
    // Compared for equality, so a stray extra style bit would fail too.
    EXPECT_EQ(label.Font.Style, fsBold);

    auto* title = static_cast<TGrField*>(child(head, 0));
    ASSERT_TRUE(title && title->ObjectType() == otField);
    EXPECT_EQ(title->DataFieldId, QString("Tytul"));   // data defaults to the name
    EXPECT_EQ(title->Pools().GetPool(0).GetLevelHeight(0), 100);
    EXPECT_EQ(title->Type.Font.Name, QString("Liberation Serif"));
    // The flag is spelt italic="true" here and bold="1" on the label; both spellings have to
    // switch the style on.
    EXPECT_EQ(title->Type.Font.Style, fsItalic);

    auto* table = static_cast<TGrTable*>(page->Child(1));
    ASSERT_EQ(table->ObjectType(), otTable);
    EXPECT_EQ(table->Name, QString("POZYCJE"));
    EXPECT_TRUE(table->DividesPages());
    // No keepnext attribute on the table, so this checks the default, where the container above
    // checks the set flag.
    EXPECT_FALSE(table->KeepsWithNext());
    // One width on a frame goes to all four sides: width="3" becomes {3, 3, 3, 3}. The margins
    // frame shows the other form, with a number for each side.
    EXPECT_EQ(table->Pools().GetPool(0).GetRingWidths(rgOuterLines), (TWidths{3, 3, 3, 3}));
    // Slot 5 takes the colour of the outer frame, while the container's background was read from
    // slot 0. #0000FF is pure blue, so its FF ends up in the top byte.
    EXPECT_EQ(table->Pools().Color(5), 0xFF0000);
    ASSERT_EQ(table->RowCount(), 1);
    TGrTableRow* row = table->FirstRow();
    ASSERT_EQ(row->ChildCount(), 3);
    auto* lp = static_cast<TGrField*>(row->Child(0));
    EXPECT_EQ(lp->Name, QString("Lp"));
    // An explicit data attribute wins over the name: the node stays "Lp" while its data field is
    // "LP".
    EXPECT_EQ(lp->DataFieldId, QString("LP"));
    EXPECT_EQ(lp->Type.Kind, tkInteger);
    EXPECT_EQ(lp->Type.TextFormat, QString("#0"));
    EXPECT_EQ(lp->Type.Alignment, 1);
    EXPECT_TRUE(lp->ReadOnly());
    EXPECT_EQ(lp->Pools().GetPool(0).GetLevelWidth(0), 100);
    EXPECT_TRUE(static_cast<TGrField*>(row->Child(1))->Type.AutoHeight);
    EXPECT_EQ(static_cast<TGrField*>(row->Child(2))->Type.Kind, tkCurrency);
    EXPECT_EQ(page->Child(2)->Name, QString("$PAGE"));
}

TEST(V5tgen, GeneratedFileLoadsAsADocumentWithItsData)
{
    // A directory of its own keeps the files made here apart from those of the failure test.
    const QString dir = q7test::freshDir("v5tgen-doc");
    QFile desc(dir + "/opis.xml");
    ASSERT_TRUE(desc.open(QIODevice::WriteOnly));
    desc.write(kFull);
    // Closed before Generate runs, since written bytes may still sit in the QFile buffer and the
    // generator opens the file by its path.
    desc.close();
    QString error;
    ASSERT_EQ(v5tgen::Generate(dir + "/opis.xml", dir + "/kosztorys.v5t", error), 0) << error.toStdString();

    TDoc doc;
    ASSERT_TRUE(doc.LoadFromFile(dir + "/kosztorys.v5t"));
    EXPECT_EQ(doc.GrManager().PageCount(), 2);
    // The description says POZYCJE; finding it as "pozycje" shows that table lookup ignores case.
    EXPECT_NE(TGrStruct::FindTable(doc.GrManager().PageByNumber(1), "pozycje"), nullptr);

    const TDataStruct& data = doc.DataManager().DataStruct();
    EXPECT_TRUE(data.Locked);
    // Three is the number of entries under <data>. Fields placed on the page without an entry
    // there, such as Opis and $PAGE, add none.
    ASSERT_EQ(data.Fields().Count(), 3);
    const TDataField* title = data.FindField("Tytul");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Comment, QString("Tytuł kosztorysu"));
    // Tytul has no type attribute, so 256 is the value type a data field gets by default.
    EXPECT_EQ(title->ValueType, 256);
    const TDataField* value = data.FindField("Wartosc");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ValueType, 6);
    // The value vector must agree with the declared type: currency gives 6 in both places.
    EXPECT_EQ(value->Values().VectorType(), 6);
    EXPECT_EQ(value->Table, QString("POZYCJE"));
    EXPECT_EQ(value->Expression, QString("Ilosc*Cena"));
    EXPECT_EQ(value->Flags, 4);
    EXPECT_EQ(value->EvalOrder, 2);
    EXPECT_TRUE(value->IsTableField());
}

// Covers an input encoding other than UTF-8: the parser has to follow the encoding named in the
// XML declaration.
TEST(V5tgen, Windows1250DescriptionKeepsPolishLetters)
{
    // Joined from pieces because the literals in this source are UTF-8; the page name alone goes
    // through toCp1250, and the rest is ASCII, which is the same in both encodings.
    QByteArray desc = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<template><page name=\"";
    desc += q7::toCp1250(QStringLiteral("Strona żółta"));
    desc += "\"/></template>";
    const TTemplateParts parts = ReadTemplateParts(v5tgen::BuildTemplate(desc)->Build());
    EXPECT_EQ(parts.Root->Child(0)->Name, QString("Strona żółta"));
}

// Each faulty description: the line its message must name and a piece of the message.
struct Fault {
    // UTF-8 text; the "\n" escapes in it determine the expected line.
    const char* Description;
    int Line;
    // A fragment of the Polish message, without the "wiersz N: " prefix, which the test checks
    // separately.
    const char* Message;
};

// Carries no state; it exists to hand one Fault to each run of the test body.
class Faults : public ::testing::TestWithParam<Fault> {};

// The line is checked twice, through Line() and in the message prefix, so the two cannot drift
// apart.
TEST_P(Faults, NameTheLineAndTheFault)
{
    const Fault& f = GetParam();
    try {
        v5tgen::BuildTemplate(f.Description);
        // Reached when nothing was thrown. An exception of another type is not caught below and
        // fails the test through gtest.
        FAIL() << "accepted: " << f.Description;
    } catch (const v5tgen::DescriptionError& e) {
        EXPECT_EQ(e.Line(), f.Line) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(QString("wiersz %1: ").arg(f.Line))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(f.Message))) << e.message().toStdString();
    }
}

// Some cases fix less obvious rules. A name of blanks counts as missing; data fields "A" and "a"
// are duplicates; a number takes no decimal comma. For a fragment using itself, the line is that
// of the <use> inside the fragment (2), not of the <use> on the page (4).
INSTANTIATE_TEST_SUITE_P(
    V5tgen, Faults,
    ::testing::Values(
        Fault{"<template>\n<page name=\"S\">\n  <container name=\"X\"/>\n</page></template>", 3,
              "nieznany element <container> w <page>"},
        Fault{"<template>\n<page name=\"S\">\n\n<field name=\"A\" width=\"12,5\"/></page></template>", 4,
              "niepoprawna liczba \"12,5\" w atrybucie \"width\""},
        Fault{"<template>\n<page name=\"S\">\n<cont width=\"10\"/></page></template>", 3, "brak nazwy"},
        Fault{"<template>\n<page name=\"  \"/></template>", 2, "brak nazwy"},
        Fault{"<template>\n<page name=\"S\" widht=\"10\"/></template>", 2, "nieznany atrybut \"widht\""},
        Fault{"<template>\n<page name=\"S\">\n<field name=\"A\" kind=\"liczba\"/></page></template>", 3,
              "niepoprawna wartość \"liczba\" atrybutu \"kind\""},
        Fault{"<template>\n<page name=\"S\" height=\"-5\"/></template>", 2, "poza zakresem"},
        Fault{"<template>\n<page name=\"S\">\n<table name=\"T\"><row/>\n<row/></table></page></template>", 4,
              "jeden wiersz wzorcowy"},
        Fault{"<template><page name=\"S\"/>\n<data>\n<field name=\"A\"/>\n<field name=\"a\"/></data></template>", 4,
              "opisane drugi raz"},
        Fault{"<template>\n<page name=\"S\">\n<frame width=\"3\"/></page></template>", 3, "brak atrybutu \"ring\""},
        Fault{"<template>\n<page name=\"S\" background=\"żółty\"/></template>", 2, "niepoprawny kolor"},
        Fault{"<template>\n<page name=\"S\">\n</cont></page></template>", 3, "niepoprawny XML"},
        Fault{"<template/>", 1, "szablon bez strony"},
        Fault{"\n<szablon/>", 2, "oczekiwany element <template>"},
        Fault{"<template>\n<page name=\"S\">\n<use fragment=\"F\"/></page></template>", 3, "nieznany fragment \"F\""},
        Fault{"<template>\n<fragment name=\"F\"><use fragment=\"F\"/></fragment>\n<page name=\"S\">\n<use fragment=\"F\"/>"
              "</page></template>",
              2, "użyty w samym sobie"},
        Fault{"<template>\n<fragment name=\"F\"/>\n<fragment name=\"F\"/><page name=\"S\"/></template>", 3,
              "opisany drugi raz"}));

// A fragment described once stands in every place that uses it, uses inside it included.
TEST(V5tgen, FragmentsArePutInWhereTheyAreUsed)
{
    // N1 and N2 use "stawki" directly, while N3 gets it through "ramka", one level deeper. The
    // table name TNARZUTY therefore occurs three times in one template, which has to be accepted.
    const char* desc = R"(<template>
  <fragment name="stawki"><table name="TNARZUTY"><row><field name="C_KP" width="100" height="40"/></row></table></fragment>
  <fragment name="ramka"><cont name="N3"><use fragment="stawki"/></cont></fragment>
  <page name="S">
    <cont name="N1"><use fragment="stawki"/></cont>
    <cont name="N2"><use fragment="stawki"/></cont>
    <use fragment="ramka"/>
  </page>
</template>)";
    const TTemplateParts parts = ReadTemplateParts(v5tgen::BuildTemplate(desc)->Build());
    TGrNode* page = parts.Root->Child(0);
    for (const char* cont : {"N1", "N2", "N3"}) {
        // Each search for the table starts from its own container, so a copy that landed elsewhere
        // on the page cannot stand in for a lacking one.
        TGrNode* c = TGrStruct::FindCont(page, cont);
        ASSERT_NE(c, nullptr) << cont;
        EXPECT_NE(TGrStruct::FindTable(c, "TNARZUTY"), nullptr) << cont;
    }
}

// Named nodes left out with what they hold, so that a template lacking one part comes from
// the full description; a name that names nothing is a fault.
TEST(V5tgen, NamedNodesAreLeftOut)
{
    // Table T sits inside container A, so one description serves for leaving out an inner node and
    // an outer one. A is also the name of a data field.
    const char* desc = R"(<template>
  <page name="S">
    <cont name="A"><field name="G" width="100" height="40"/><table name="T"><row><field name="F" width="100" height="40"/></row></table></cont>
    <cont name="B"/>
  </page>
  <data><field name="A"/></data>
</template>)";
    const TTemplateParts withoutTable = ReadTemplateParts(v5tgen::BuildTemplate(desc, {"T"})->Build());
    TGrNode* page = withoutTable.Root->Child(0);
    // The parent has to survive when just its table is left out.
    EXPECT_NE(TGrStruct::FindCont(page, "A"), nullptr);
    EXPECT_EQ(TGrStruct::FindTable(page, "T"), nullptr);
    const TTemplateParts withoutBoth = ReadTemplateParts(v5tgen::BuildTemplate(desc, {"A", "B"})->Build());
    // With A and B both gone the page itself stays, with no children; an empty page is still a
    // valid template.
    EXPECT_EQ(withoutBoth.Root->Child(0)->ChildCount(), 0);
    try {
        v5tgen::BuildTemplate(desc, {"C"});
        FAIL() << "an unknown name was accepted";
    } catch (const v5tgen::DescriptionError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("brak węzła \"C\""))) << e.message().toStdString();
    }
}

// Two failures are tried: a faulty description aimed at an existing output, then an absent
// description aimed at a new one. The file count at the end covers both runs.
TEST(V5tgen, FailedRunLeavesTheOldOutputAndNoOther)
{
    const QString dir = q7test::freshDir("v5tgen-fail");
    const QString out = dir + "/stary.v5t";
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("poprzedni szablon");
    // Closed so that the old content is on disk, and no handle is open on the output, before the
    // generator runs.
    old.close();
    QFile desc(dir + "/zly.xml");
    ASSERT_TRUE(desc.open(QIODevice::WriteOnly));
    desc.write("<template>\n<page name=\"S\">\n<field name=\"A\" height=\"x\"/>\n</page></template>");
    desc.close();

    QString error;
    EXPECT_EQ(v5tgen::Generate(dir + "/zly.xml", out, error), 1);
    EXPECT_TRUE(error.startsWith(dir + "/zly.xml: wiersz 3: ")) << error.toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("poprzedni szablon"));
    old.close();

    EXPECT_EQ(v5tgen::Generate(dir + "/brak.xml", dir + "/nowy.v5t", error), 1);
    EXPECT_TRUE(error.contains("brak.xml")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/nowy.v5t"));
    // The two are stary.v5t and zly.xml. Hidden files are counted so that a dot-named temporary
    // would show; the number relies on the directory being empty at the start.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);   // no temporary left behind
}

}
