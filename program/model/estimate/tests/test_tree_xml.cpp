// Chapter and position elements of the estimate file: written, read back, and refused.
#include "test_document_fakes.h"

#include "Q7CCoefs.h"

#include <q7/codec.h>

using namespace h7test;

namespace {

// The document inherited from EstimateTest is built by hand and written, while the one held in
// other is filled by reading, so values set by hand can be compared with those read from the XML.
class TreeXmlTest : public EstimateTest {
protected:
    // Reads an ELEMENT text as the root of a fresh document of the test.
    TQ7TopNode* ReadRoot(const QByteArray& bytes)
    {
        // Replaces the document of any earlier read, so node pointers taken from that one must not
        // be used after a second ReadRoot or a ReadError.
        other = std::make_unique<TQ7Data>();
        other->Loading = true;
        FQ7CXml().LoadFromXml(bytes);
        // The root is made a chapter whatever typ its element carries, so the outermost element of
        // a test text should be a ROZDZIAL.
        auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(other.get(), NodeKindChapter));
        other->Nodes->AddChild(nullptr, root);
        root->LoadFromNode(FQ7CXml().DocumentElement());
        other->Loading = false;
        return root;
    }
    // Returns the message of the q7::Exception raised by reading, or a marker, so that a text
    // accepted by mistake shows as a mismatch. Exceptions of other types pass through to the test
    // framework.
    QString ReadError(const QString& elementText)
    {
        try {
            ReadRoot(q7::toCp1250(elementText));
        } catch (const q7::Exception& e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    std::unique_ptr<TQ7Data> other;
};

// Compares the whole element literally, so a change in attribute order, indentation, line ends or
// number format fails here.
TEST_F(TreeXmlTest, APositionIsWrittenLineByLineWithCarriageReturns)
{
    TQ7TopNode* root = MakeRoot(QStringLiteral("Dom"));
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Ława \"A\""), QStringLiteral("KNR & co"), QStringLiteral("0101-02"));
    pos->Id = 7;
    root->Id = 1;
    pos->CalcText = QStringLiteral("2*3");
    auto* line = new TQ7Survay();
    line->Node = pos;
    line->Question = QStringLiteral("Długość");
    line->QuestionCode = 3;
    line->UnitCode = 40;
    line->Normative = 100;
    // Written with five decimals: 12.345678 becomes 12.34568 in the obmiar attribute.
    line->Measured = 12.345678;
    pos->Survays->Add(line);
    // The arguments after the code are the price, the norm and the mark, which come out as cena
    // 12.3456, norma 0.25 and znak M.
    TQ7NakEx* row = AddRow(pos, 20, QStringLiteral("1234567-1"), 12.3456, 0.25, u'M');
    row->OldUnit = 33;

    const QString text = BytesText(WriteNode(*pos));
    // Lines end in a lone CR and each level is indented by two blanks, but the CDATA section
    // starts at the margin and has a CR before its end mark. An element without content still gets
    // its start and end tags on separate lines. The test sets no variant: A is what the position
    // has from AddPosition.
    const QString expected = QStringLiteral(
        "<ELEMENT id=\"7\" typ=\"POZYCJA\" rodzaj=\"STANDARDOWA\" warianty=\"A\">\r"
        "  <TYTUL>\r"
        "    Ława &quot;A&quot;\r"
        "  </TYTUL>\r"
        "  <OBLICZENIA>\r"
        "<![CDATA[2*3\r"
        "]]>\r"
        "  </OBLICZENIA>\r"
        "  <CPV symbol=\"\" opis=\"\">\r"
        "  </CPV>\r"
        "  <PODSTAWA katalog=\"KNR &amp; co\" tabela=\"0101-02\">\r"
        "  </PODSTAWA>\r"
        "  <TOBM>\r"
        "    <OBM pytanie_kod=\"3\" pytanie=\"Długość\" jm_kod=\"40\" normatyw=\"100\" obmiar=\"12.34568\">\r"
        "    </OBM>\r"
        "  </TOBM>\r"
        "  <TNAK>\r"
        "    <NAK typ=\"20\" kod=\"1234567-1\" lokalny=\"1\" stary_kod=\"1234567-1\" norma=\"0.25\" stara_norma=\"0.25\" "
        "stara_jm=\"33\" flagi=\"16\" znak=\"M\" grupa=\"1\" cena=\"12.3456\">\r"
        "    </NAK>\r"
        "  </TNAK>\r"
        "</ELEMENT>\r");
    EXPECT_EQ(text, expected);
}

// Writes a tree, reads it into the other document and writes that one again. Equal bytes alone
// would not reveal a field that the writer leaves out, so chosen values are then checked in the
// objects as well.
TEST_F(TreeXmlTest, ATreeReadsBackToTheSameBytes)
{
    TQ7TopNode* root = MakeRoot(QStringLiteral("Budynek <A> & B"));
    root->CpvSymbol = QStringLiteral("45000000-7");
    root->CpvName = QStringLiteral("Roboty \"budowlane\"");
    root->Coefs->Add(TQ7CCoefRec{QStringLiteral("zima"), QStringLiteral("T1"), 1.15, CoefR | CoefS});
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Stan surowy"));
    auto* own = new TChgsRec();
    // Three items come from InitCharges; the added MI makes the four counted after reading.
    InitCharges(*own);
    AddCharge(*own, QStringLiteral("MI"), false);
    own->Item(1).Rate = 25.5f;
    own->Item(1).IndirectCost = 65;
    own->VatRate = 23;
    chapter->SetOwnCharges(true);
    chapter->SetCharges(own);

    // The title holds a lone LF and the calculation text a CR LF pair. Both are covered only by
    // the byte comparison, not by the value checks further down.
    TQ7DatNode* standard = AddPosition(chapter, QStringLiteral("Mury\nz cegły"));
    standard->CalcText = QStringLiteral("a=2\r\nb=3");
    // Bits count letters from A: 0, 2 and 25 are A, C and Z, so the mask covers both ends of the
    // alphabet and a gap.
    standard->VariantMask = 1 | (1 << 2) | (1 << 25);
    standard->Naks->SetOwnPosition(true);
    standard->ScafSymbol = QStringLiteral("R1");
    standard->Naks->SetScaffoldTime(true);
    for (int i = 0; i < 3; ++i) {
        auto* line = new TQ7Survay();
        line->Node = standard;
        line->Question = QStringLiteral("Pyt %1").arg(i);
        line->QuestionCode = i;
        line->UnitCode = 50;
        line->Normative = 1 + i;
        line->Measured = 2.5 * i;
        standard->Survays->Add(line);
    }
    AddRow(standard, 10, QStringLiteral("999-1"), 21.5, 1.23456);
    TQ7NakEx* fixed = AddRow(standard, 20, QStringLiteral("2000001-0"), 7.25, 0.3);
    fixed->SetPriceFixed(true);
    fixed->Group = 2;
    AddRow(standard, 40, QStringLiteral("12345-2"), 150.0, 0.01);

    TQ7DatNode* unitPrice = AddPosition(root, QStringLiteral("Ryczałt"));
    unitPrice->Naks->SetPosKind(PosKindUnitPrice);
    QList<TQ7NakEx*> j;
    // The call to first() below needs a non-empty list, so setting the kind must already have
    // given the position its price row.
    unitPrice->Naks->GetUnitPriceList(j);
    j.first()->Price = q7::Currency::fromDouble(1234.5);
    unitPrice->VariantMask = 0;   // struck out

    const QByteArray first = WriteNode(*root);
    TQ7TopNode* read = ReadRoot(first);
    EXPECT_EQ(WriteNode(*read), first);

    // The values behind the bytes.
    ASSERT_EQ(read->Children.size(), 2);
    EXPECT_EQ(read->Title, QStringLiteral("Budynek <A> & B"));
    EXPECT_EQ(read->CpvName, QStringLiteral("Roboty \"budowlane\""));
    auto* c = static_cast<TQ7TopNode*>(read->Children.at(0));
    EXPECT_TRUE(c->OwnCharges);
    // A chapter with its own charges must not share the root's set, while the position inside it
    // points to the chapter's very set.
    EXPECT_NE(c->Charges, read->Charges);
    EXPECT_EQ(c->Charges->ItemCount, 4);
    EXPECT_FLOAT_EQ(c->Charges->Item(1).Rate, 25.5f);
    auto* s = static_cast<TQ7DatNode*>(c->Children.at(0));
    EXPECT_EQ(s->Charges, c->Charges);
    EXPECT_EQ(s->VariantMask, standard->VariantMask);
    EXPECT_EQ(s->Survays->GetCount(), 3);
    EXPECT_EQ(s->Naks->GetCount(), 3);
    EXPECT_TRUE(s->Naks->GetItem(1)->GetPriceFixed());
    EXPECT_TRUE(s->Naks->GetItem(1)->RmsNode->GetRowPriced());
    EXPECT_EQ(s->Naks->GetItem(1)->Group, 2);
    EXPECT_DOUBLE_EQ(s->Naks->GetItem(0)->Norm, 1.23456);
    EXPECT_EQ(s->Naks->GetItem(0)->Node, s);
    // Asked for in lower case although the position was given R1: the search ignores case. The
    // equality also demands that the position is listed once and alone.
    EXPECT_EQ(other->Scafs->FindBySymbol(QStringLiteral("r1"))->Users, QList<TQ7DatNode*>{s});
    auto* u = static_cast<TQ7DatNode*>(read->Children.at(1));
    EXPECT_EQ(u->Naks->GetPosKind(), PosKindUnitPrice);
    // The unit price comes as the raw four-decimal figure: 1234.5 * 10000 = 12345000.
    EXPECT_EQ(u->Naks->GetUnitPrice(), 12345000.0);
    EXPECT_FALSE(u->GetActive());
    EXPECT_EQ(u->Naks->GetCount(), 1);
    // Reading marks nothing modified and leaves every read position queued.
    EXPECT_FALSE(other->Modified);
    EXPECT_EQ(s->RecalcPending, 1);
}

// The greatest id, 93, is neither the first nor the last element's, and the last element has none,
// so new ids must follow the maximum over the whole tree.
TEST_F(TreeXmlTest, IdsReadFromAFileAreNeverHandedOutAgain)
{
    const QString text = QStringLiteral(
        "<ELEMENT id=\"40\" typ=\"ROZDZIAL\">"
        "<ELEMENT id=\"7\" typ=\"POZYCJA\"></ELEMENT>"
        "<ELEMENT id=\"93\" typ=\"ROZDZIAL\"></ELEMENT>"
        "<ELEMENT typ=\"POZYCJA\"></ELEMENT>"
        "</ELEMENT>");
    TQ7TopNode* root = ReadRoot(q7::toCp1250(text));
    EXPECT_EQ(root->Id, 40);
    EXPECT_EQ(root->Children.at(0)->Id, 7);
    EXPECT_EQ(root->Children.at(2)->Id, 0);
    root->AssignIds();
    const int assigned = root->Children.at(2)->Id;
    EXPECT_GT(assigned, 93);
    // This node is never added to the tree, so the test owns it. It has its id from creation, and
    // an id above the assigned one shows that AssignIds moved the document's numbering on.
    std::unique_ptr<TQ7Node> fresh(CreateNodeOfKind(other.get(), NodeKindPosition));
    EXPECT_GT(fresh->Id, assigned);
}

TEST_F(TreeXmlTest, ChaptersReadTheirVariantLettersAndAnEmptyCalculationTextReadsEmpty)
{
    // Case and surrounding blanks do not matter: " bz " reads as B and Z, and zagregowana as the
    // aggregated kind. NIC is accepted and reads as standard, unlike the ? refused further down.
    const QString text = QStringLiteral(
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\" warianty=\"BC\"><OBLICZENIA></OBLICZENIA>"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"zagregowana\" warianty=\" bz \"><OBLICZENIA></OBLICZENIA></ELEMENT>"
        "<ELEMENT id=\"3\" typ=\"POZYCJA\" rodzaj=\"NIC\"></ELEMENT>"
        "</ELEMENT>");
    TQ7TopNode* root = ReadRoot(q7::toCp1250(text));
    EXPECT_EQ(root->VariantMask, (1 << 1) | (1 << 2));
    EXPECT_EQ(root->CalcText, QString());
    auto* p = static_cast<TQ7DatNode*>(root->Children.at(0));
    EXPECT_EQ(p->VariantMask, (1 << 1) | (1 << 25));
    EXPECT_EQ(p->CalcText, QString());
    EXPECT_EQ(p->Naks->GetPosKind(), PosKindAggregated);
    auto* q = static_cast<TQ7DatNode*>(root->Children.at(1));
    // Without a warianty attribute the mask is 1, variant A alone.
    EXPECT_EQ(q->VariantMask, 1);
    EXPECT_EQ(q->Naks->GetPosKind(), PosKindStandard);
    // The root read without charges got its own default set, shared by its children.
    ASSERT_NE(root->Charges, nullptr);
    EXPECT_TRUE(root->OwnCharges);
    EXPECT_EQ(p->Charges, root->Charges);
    // A kind or a letter the program does not know was a standard position, or no letter,
    // without a word: read alone, such a node fails (a file's reading asks about it).
    EXPECT_EQ(ReadError(QStringLiteral("<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><ELEMENT id=\"3\" typ=\"POZYCJA\" rodzaj=\"?\">"
                                       "<TYTUL>p</TYTUL></ELEMENT></ELEMENT>")).toStdString(),
              QStringLiteral("Niepoprawna wartość atrybutu rodzaj <?> w węźle <ELEMENT>\n\r[1.   p]").toStdString());
    // The caption in brackets differs by node: a position shows its number and title, the root
    // chapter only its title. Each ReadError replaces the other document, so root, p and q must
    // not be used any more.
    EXPECT_EQ(ReadError(QStringLiteral("<ELEMENT id=\"1\" typ=\"ROZDZIAL\" warianty=\"B+C\"><TYTUL>r</TYTUL></ELEMENT>"))
                  .toStdString(),
              QStringLiteral("Niepoprawna wartość atrybutu warianty <B+C> w węźle <ELEMENT>\n\r[r]").toStdString());
}

// In an aggregated position the typ of a row is its base kind plus 100: 110 is cached in the R
// list like a 10, and 120 in the M list like a 20.
TEST_F(TreeXmlTest, AggregatedRowsAreCachedUnderTheirBaseKind)
{
    const QString text = QStringLiteral(
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"ZAGREGOWANA\"><TNAK>"
        "<NAK typ=\"110\" kod=\"999-1\" lokalny=\"0\" norma=\"1\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"10\"></NAK>"
        "<NAK typ=\"120\" kod=\"1234567-1\" lokalny=\"0\" norma=\"2\" flagi=\"16\" znak=\"\" grupa=\"0\" cena=\"3.5\"></NAK>"
        "<NAK typ=\"140\" kod=\"12345-2\" lokalny=\"0\" norma=\"1\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"100\"></NAK>"
        "</TNAK></ELEMENT></ELEMENT>");
    TQ7TopNode* root = ReadRoot(q7::toCp1250(text));
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
    auto* p = static_cast<TQ7DatNode*>(root->Children.at(0));
    ASSERT_EQ(p->Naks->GetViewCount(), 3);
    const TQ7NakEx* m = p->Naks->GetItem(1);
    ASSERT_NE(m->RmsNode, nullptr);
    // The name does not stand in the XML; it is found through the code of the row.
    EXPECT_EQ(m->GetName(), QStringLiteral("Cement"));
    EXPECT_EQ(m->Group, 1);   // 0 reads as 1
    // An empty znak counts as a blank, the same mark the other two rows give explicitly.
    EXPECT_EQ(m->Mark, u' ');
    EXPECT_EQ(m->Price, q7::Currency::fromDouble(3.5));
    EXPECT_EQ(other->RmsCache->M()->Count(), 1);
    EXPECT_EQ(other->RmsCache->R()->Count(), 1);
}

// Two rows of one code that differ only in znak need two inputs. The unmarked row stands first, so
// its input exists when the marked row is read and can lend it its name.
TEST_F(TreeXmlTest, AMarkedRowGetsACopyOfTheUnmarkedInputUnderItsMark)
{
    lookup.Items.clear();   // the register does not know the code: the local input decides
    const QString text = QStringLiteral(
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TNAK>"
        "<NAK typ=\"20\" kod=\"7777777-0\" lokalny=\"2\" norma=\"1\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"4\"></NAK>"
        "<NAK typ=\"20\" kod=\"7777777-0\" lokalny=\"2\" norma=\"1\" flagi=\"16\" znak=\"I\" grupa=\"1\" cena=\"4\"></NAK>"
        "</TNAK></ELEMENT></ELEMENT>");
    TQ7TopNode* root = ReadRoot(q7::toCp1250(text));
    auto* p = static_cast<TQ7DatNode*>(root->Children.at(0));
    ASSERT_EQ(p->Naks->GetCount(), 2);
    TRmsNode* plain = p->Naks->GetItem(0)->RmsNode;
    TRmsNode* marked = p->Naks->GetItem(1)->RmsNode;
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(marked, nullptr);
    EXPECT_NE(plain, marked);
    EXPECT_EQ(marked->RmsMark, u'I');
    EXPECT_EQ(marked->RmsName, plain->RmsName);
    EXPECT_EQ(marked->RmsLocal, 2);
}

// One text that reading must refuse. The strings are UTF-8 and are converted in the test; name
// becomes the last part of the test's name.
struct BadElementCase {
    const char* name;
    const char* inner;    // inside the position element
    const char* message;  // the whole message with the caption of the node being read
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same one as the struct; without it a failing case would be printed as raw bytes.
void PrintTo(const BadElementCase& c, std::ostream* os)
{
    *os << c.name;
}


// TestWithParam would bring in ::testing::Test a second time, as the fixture already derives from
// it; the interface class adds only the parameter.
class BadElementTest : public TreeXmlTest, public ::testing::WithParamInterface<BadElementCase> {};

TEST_P(BadElementTest, ReadingFailsWithTheNodesCaption)
{
    const BadElementCase c = GetParam();
    const QString text = QStringLiteral("<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dom</TYTUL>"
                                        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Ściany</TYTUL>%1</ELEMENT>"
                                        "</ELEMENT>")
                             .arg(QString::fromUtf8(c.inner));
    EXPECT_EQ(ReadError(text), QString::fromUtf8(c.message));
}

// The first case closes the position itself and opens another element, which the template's own
// end tag then closes; its wrong typ is met while the chapter is being read, hence the caption
// [Dom]. The other failures lie inside the position, and the two NAK cases also name the row as
// Pozycja 1. The lambda supplies the test names, which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadElementTest,
    ::testing::Values(
        BadElementCase{"UnknownNodeType", "</ELEMENT><ELEMENT typ=\"X\"><TYTUL>a</TYTUL>",
                       "Nieznany typ węzła <X>\n\r[Dom]"},
        BadElementCase{"MeasurementWithoutLines", "<TOBM></TOBM>",
                       "Brak obmiarów w węźle <OBMIARY>\n\r[1.   Ściany]"},
        BadElementCase{"BadNormative", "<TOBM><OBM jm_kod=\"50\" normatyw=\"x\" obmiar=\"1\"></OBM></TOBM>",
                       "Brak lub niepoprawny normatyw w węźle <OBMIAR>\n\r[1.   Ściany]"},
        BadElementCase{"MissingMeasured", "<TOBM><OBM jm_kod=\"50\" normatyw=\"1\"></OBM></TOBM>",
                       "Brak lub niepoprawny obmiar w węźle <OBMIAR>\n\r[1.   Ściany]"},
        BadElementCase{"UnknownUnitCode", "<TOBM><OBM jm_kod=\"21\" normatyw=\"1\" obmiar=\"1\"></OBM></TOBM>",
                       "Nieznany kod jednostki w węźle <OBMIAR>\n\r[1.   Ściany]"},
        BadElementCase{"ChargesWithoutItems", "<NARZUTY flagi=\"1\"></NARZUTY>",
                       "Brak narzutów w węźle <NARZUTY>\n\r[1.   Ściany]"},
        BadElementCase{"ChargeWithoutProfit",
                       "<NARZUTY><NARZUT symbol=\"R\" stawka=\"1\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\"></NARZUT></NARZUTY>",
                       "Brak lub niepoprawny zysk w węźle <NARZUT>\n\r[1.   Ściany]"},
        BadElementCase{"CoefficientsWithoutItems", "<WSPOLCZYNNIKI></WSPOLCZYNNIKI>",
                       "Brak współczynników w węźle <WSPOLCZYNNIKI>\n\r[1.   Ściany]"},
        BadElementCase{"RowWithoutFlags",
                       "<TNAK><NAK typ=\"10\" kod=\"999-1\" norma=\"1\" flagi=\"x\" grupa=\"1\" cena=\"1\"></NAK></TNAK>",
                       "Niepoprawna wartość atrybutu flagi <x> w węźle <NAK> Pozycja 1\n\r[1.   Ściany]"},
        BadElementCase{"OldUnitOutOfRange",
                       "<TNAK><NAK typ=\"10\" kod=\"999-1\" norma=\"1\" stara_jm=\"175\" flagi=\"16\" grupa=\"1\" cena=\"1\"></NAK></TNAK>",
                       "Nieznany kod jednostki w węźle <NAK> Pozycja 1\n\r[1.   Ściany]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeXmlTest, AnElementInsideAPositionIsReadButNotKept)
{
    const QString text = QStringLiteral(
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><ELEMENT id=\"3\" typ=\"POZYCJA\"><TNAK>"
        "<NAK typ=\"10\" kod=\"999-1\" norma=\"1\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"10\"></NAK>"
        "</TNAK></ELEMENT></ELEMENT></ELEMENT>");
    TQ7TopNode* root = ReadRoot(q7::toCp1250(text));
    // The chapter and the outer position are counted; the inner one must not stay in the
    // document's list.
    EXPECT_EQ(other->Nodes->List.size(), 2);
    EXPECT_TRUE(root->Children.at(0)->Children.isEmpty());
    // Its row left the cache with it.
    EXPECT_EQ(other->RmsCache->R()->Count(), 0);
}

TEST_F(TreeXmlTest, AScaffoldingNamedByAPositionIsCreatedAndCollectsItsHours)
{
    const QString text = QStringLiteral(
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\">"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><RUSZTOWANIE numer=\"RZ-1\" czas=\"TAK\"></RUSZTOWANIE></ELEMENT>"
        "<ELEMENT id=\"3\" typ=\"POZYCJA\"><RUSZTOWANIE numer=\"rz-1\" czas=\"NIE\"></RUSZTOWANIE></ELEMENT>"
        "</ELEMENT>");
    TQ7TopNode* root = ReadRoot(q7::toCp1250(text));
    // RZ-1 and rz-1 name one scaffolding: the first position creates it with its own spelling, and
    // the second joins it as a user.
    ASSERT_EQ(other->Scafs->Count(), 1);
    TQ7Scaf* scaf = other->Scafs->GetItem(0);
    EXPECT_EQ(scaf->Symbol, QStringLiteral("RZ-1"));
    EXPECT_EQ(scaf->Users.size(), 2);
    EXPECT_DOUBLE_EQ(scaf->W, 0.84);
    auto* a = static_cast<TQ7DatNode*>(root->Children.at(0));
    auto* b = static_cast<TQ7DatNode*>(root->Children.at(1));
    EXPECT_TRUE(a->Naks->GetScaffoldTime());
    EXPECT_FALSE(b->Naks->GetScaffoldTime());
    // Any other word was "no" without a word ("tak" too): read alone, such a node fails (a file's
    // reading asks about it).
    EXPECT_EQ(ReadError(QStringLiteral("<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><ELEMENT id=\"3\" typ=\"POZYCJA\"><TYTUL>p</TYTUL>"
                                       "<RUSZTOWANIE numer=\"rz-1\" czas=\"tak\"></RUSZTOWANIE></ELEMENT></ELEMENT>"))
                  .toStdString(),
              QStringLiteral("Niepoprawna wartość atrybutu czas <tak> w węźle <RUSZTOWANIE>\n\r[1.   p]").toStdString());
}

// Writes a set of four charges and reads it into one that already holds a charge, to show that
// reading appends the items and takes over the VAT rate and the flags.
TEST_F(TreeXmlTest, ChargeSetElementRoundTripsAndMergesIntoAnExistingSet)
{
    TChgsRec set;
    InitCharges(set);
    set.VatRate = 8;
    set.Item(2).PurchaseCost = 7.5f;
    AddCharge(set, QStringLiteral("RP"), true);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The two blanks expected before the NARZUT end tag depend on this setting.
        SetXmlIndent(true, 2);
        WriteChargesXml(set, buffer);
    }
    // Sections are the lines between CRs, counted from 0: section 0 is the opening tag and section
    // 2 the end tag of the first charge. The rate 8 is written with two decimals.
    EXPECT_EQ(BytesText(bytes).section(u'\r', 0, 0), QStringLiteral("<NARZUTY flagi=\"133\" flagi2=\"2\" vat=\"8.00\">"));
    EXPECT_EQ(BytesText(bytes).section(u'\r', 2, 2),
              QStringLiteral("  </NARZUT>"));
    FQ7CXml().LoadFromXml(bytes);
    TChgsRec read;
    ClearCharges(read);
    AddCharge(read, QStringLiteral("MI"), false);
    // The result counts the items read from the file, 4, not the 5 that the set then holds.
    EXPECT_EQ(ReadChargesXml(read, FQ7CXml().DocumentElement()), 4);
    EXPECT_EQ(read.ItemCount, 5);   // MI kept in front, the file's items after it
    EXPECT_EQ(read.Item(1).ItemSymbol, QStringLiteral("MI"));
    EXPECT_EQ(read.Item(5).ItemSymbol, QStringLiteral("RP"));
    // This was item 2 of the written set; it moved on by one because MI stands in front.
    EXPECT_FLOAT_EQ(read.Item(3).PurchaseCost, 7.5f);
    EXPECT_FLOAT_EQ(read.VatRate, 8.0f);
    EXPECT_EQ(read.ChargeFlags, 133);
}

}
