// The estimate file: the whole KOSZTORYS document written, read back, refused, and saved safely.
#include "test_document_fakes.h"

#include "Q7CCoefs.h"
#include "Q7CFile.h"
#include "Q7CHeader.h"
#include "Q7CKjs.h"
#include "Q7CSafeSave.h"

#include <q7/codec.h>
#include <q7/real48.h>
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <pugixml.hpp>

#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace h7test;

namespace {

// A device that takes a given number of bytes and then refuses, as a full disk does.
class FullDevice : public QIODevice {
public:
    explicit FullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray Taken;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (Taken.size() + len > m_room) {
            setErrorString(QStringLiteral("Brak miejsca na dysku"));
            return -1;
        }
        Taken.append(data, len);
        return len;
    }

private:
    qint64 m_room;
};

// A position whose element cannot be written.
class BrokenPosition : public TQ7DatNode {
public:
    using TQ7DatNode::TQ7DatNode;
    void SaveToStream(QIODevice&) override { throw q7::Exception(QStringLiteral("uszkodzona pozycja")); }
};

class FileTest : public EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        priceData.Lists = {QStringLiteral("Cennik A"), QStringLiteral("SEKO 2/2024")};
    }

    // A small estimate with every part of the file filled.
    void BuildFull(TQ7Data& doc)
    {
        doc.Symbol = QStringLiteral("Budowa \"Żurawia\" & <spółka>");
        doc.Flags = 4;
        doc.Header->Total = q7::Currency::fromDouble(12345.67);
        doc.SetDescription(QStringLiteral("Opis pierwszy\r\nzażółć gęślą jaźń\r\n\r\nkoniec ]]> tekstu"));
        doc.TitleValues.AddField(QStringLiteral("edInwestor"), TQ7TitleKind::Text, QStringLiteral("Gmina Łódź"));
        doc.TitleValues.AddField(QStringLiteral("mmAdres"), TQ7TitleKind::Memo, QStringLiteral("ul. Długa 1\r\n00-950 Warszawa"));
        doc.Prices->Add(QStringLiteral("Cennik A"));
        doc.Prices->Add(QStringLiteral("SEKO 2/2024"));
        doc.Prices->SetUpdateMode(0);
        doc.Variant->SetLetter(u'C', true);
        doc.Variant->SetStruckOut(true);
        doc.Variant->SetLetterText(u'C', QStringLiteral("Wariant z dachem\r\nwielospadowym"));
        auto* item = new TQ7VarListItem();
        item->Description = QStringLiteral("Tańszy");
        item->Checked = false;
        item->Variant->SetLetter(u'B', true);
        doc.VarList->Add(item);
        TQ7Scaf* scaf = doc.Scafs->Add();
        scaf->Symbol = QStringLiteral("R1");
        scaf->Workers = 3;
        scaf->W = 0.75;
        const int k = doc.Kjs->Add();
        ParseNakCodeOfKind(40, QStringLiteral("12345-2"), doc.Kjs->Rows[k].Code);
        doc.Kjs->Rows[k].Quantity = 2;
        doc.Kjs->Rows[k].Distance = 12.5;
        doc.Kjs->Rows[k].Cena5 = q7::Currency::fromRaw(1002500);
        doc.Kjs->Rows[k].Cena1 = q7::Currency::fromRaw(35000);
    }

    void BuildTree()
    {
        TQ7TopNode* root = MakeRoot(QStringLiteral("Kosztorys główny"));
        TQ7TopNode* a = AddChapter(root, QStringLiteral("Roboty ziemne"));
        a->VariantMask = (1 << 1) | (1 << 3);   // struck out, letters B and D
        a->CpvSymbol = QStringLiteral("45111200-0");
        a->CpvName = QStringLiteral("Roboty w zakresie\r\nprzygotowania terenu");
        a->Coefs->Add(TQ7CCoefRec{QStringLiteral("Praca w wykopie"), QStringLiteral("0101"), 1.15, CoefR | CoefS});
        TQ7DatNode* p = AddPosition(a, QStringLiteral("Wykopy\r\nręczne"), QStringLiteral("KNR 2-01 & \"x\""),
                                    QStringLiteral("0310-02\t<b>"));
        p->CalcText = QStringLiteral("2*3.5\r\n+4");
        p->ScafSymbol = QStringLiteral("R1");
        auto* line = new TQ7Survay();
        line->Node = p;
        line->QuestionCode = 7;
        line->Question = QStringLiteral("Długość\nrowu\x01");
        line->UnitCode = 33;
        line->Normative = 1.25;
        line->SetMeasured(12.34567);
        p->Survays->Add(line);
        AddRow(p, 10, QStringLiteral("999-1"), 23.5, 1.23456);
        AddRow(p, 20, QStringLiteral("1234567-1"), 12.3456, 0.5, u'a');
        AddRow(p, 40, QStringLiteral("12345-2"), 150, 0.01);
        TQ7DatNode* q = AddPosition(root, QStringLiteral("Beton"));
        q->VariantMask = 1 | (1 << 25);
        AddRow(q, 20, QStringLiteral("2000001-0"), 40, 2);
        data->Scafs->GetItem(0)->Users.append(p);
        root->AssignIds();
    }

    static QByteArray Save(TQ7Data& doc)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        doc.SaveToStream(buffer);
        return bytes;
    }

    // Title-page fields come from the window's form: the new document gets those of data.
    std::unique_ptr<TQ7Data> Open(const QByteArray& bytes)
    {
        auto doc = std::make_unique<TQ7Data>();
        for (qsizetype i = 0; i < data->TitleValues.Count(); ++i)
            doc->TitleValues.AddField(data->TitleValues.Item(i).Name, data->TitleValues.Item(i).Kind);
        LoadEstimateBytes(*doc, bytes);
        return doc;
    }

    QString OpenError(const QByteArray& bytes)
    {
        try {
            Open(bytes);
        } catch (const q7::Exception& e) {
            return e.message();
        }
        return QStringLiteral("<otwarty>");
    }

    // key=text of NumbersFile opens without a question as read (any value when read is not
    // given), and saved and opened again gives the same value and the same bytes.
    void ExpectKeptThroughASave(const char* key, const std::string& text, const std::optional<QString>& read);

    static QByteArray ReadFile(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<brak pliku>");
    }
    static void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

QByteArray Cp(const char* utf8)
{
    return q7::toCp1250(QString::fromUtf8(utf8));
}

// ---- Writing ----

TEST_F(FileTest, ANewEstimateWritesTheFixedPartsByteForByte)
{
    data->Symbol = QStringLiteral("K&1");
    data->SetDescription(QStringLiteral("Linia 1\r\n  Linia 2  "));
    const QByteArray bytes = Save(*data);
    const QByteArray head =
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
        "<KOSZTORYS id=\"q7.0\" symbol=\"K&amp;1\" struktura=\"1.0\">\r"
        "  <FLAGI flagi=\"20\">\r"
        "  </FLAGI>\r"
        "  <NAGLOWEK>\r"
        "    <SUMA1 suma=\"0\">\r"
        "    </SUMA1>\r"
        "  </NAGLOWEK>\r"
        "  <STRONA_TYTULOWA>\r"
        "    <WARTOSCI>\r"
        "    </WARTOSCI>\r"
        "    <TEKST>\r"
        "<![CDATA[Linia 1\rLinia 2\r]]>\r"
        "    </TEKST>\r"
        "  </STRONA_TYTULOWA>\r"
        "  <TEKST>\r"
        "<![CDATA[Linia 1\rLinia 2\r]]>\r"
        "  </TEKST>\r"
        "  <CENNIKI lokalny=\"NIE\" tryb=\"ZAMROZONY\" wybor=\"PIERWSZA\">\r"
        "  </CENNIKI>\r"
        "  <WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"0\" tryb=\"0\">\r"
        "    <WARIANT symbol=\"A\" opis=\"Aktywne pozycje\">\r"
        "    </WARIANT>\r"
        "  </WARIANT_OBLICZEN>\r"
        "  <WARIANTY_ANALIZA>\r"
        "  </WARIANTY_ANALIZA>\r"
        "  <TRMS>\r";
    ASSERT_TRUE(bytes.startsWith(head)) << bytes.left(head.size() + 40).toStdString();
    // No scaffolding and no one-off costs: neither element; no tree: the document closes.
    EXPECT_FALSE(bytes.contains("RUSZTOWANIA"));
    EXPECT_FALSE(bytes.contains("KOSZTY_JEDNORAZOWE_SPRZETU"));
    EXPECT_TRUE(bytes.endsWith("  </TRMS>\r</KOSZTORYS>\r"));
    EXPECT_FALSE(bytes.contains('\n'));
}

TEST_F(FileTest, TopLevelElementsComeInTheirOrderAndOnlyWhenFilled)
{
    BuildFull(*data);
    BuildTree();
    const QByteArray bytes = Save(*data);
    EXPECT_FALSE(bytes.contains('\n'));
    QList<QByteArray> top;
    for (const QByteArray& line : bytes.split('\r')) {
        if (line.startsWith("  <") && !line.startsWith("  </") && !line.startsWith("   "))
        {
            qsizetype end = 3;
            while (end < line.size() && line[end] != ' ' && line[end] != '>')
                ++end;
            top.append(line.mid(3, end - 3));
        }
    }
    const QList<QByteArray> expected = {"FLAGI", "NAGLOWEK", "STRONA_TYTULOWA", "TEKST", "CENNIKI",
                                        "WARIANT_OBLICZEN", "WARIANTY_ANALIZA", "TRMS", "RUSZTOWANIA",
                                        "KOSZTY_JEDNORAZOWE_SPRZETU", "ELEMENT"};
    EXPECT_EQ(top, expected);
    EXPECT_TRUE(bytes.contains("  <KOSZTY_JEDNORAZOWE_SPRZETU>\r    <KJS kod=\"12345-2\" ilosc=\"2\" dystans=\"12.5\" "
                               "cena5=\"100.25\" cena1=\"3.5\">\r    </KJS>\r"));
    EXPECT_TRUE(bytes.contains("  <RUSZTOWANIA>\r    <RUSZTOWANIE symbol=\"R1\" pracownicy=\"3\" wspolczynnik=\"0.75\">\r"));
    EXPECT_TRUE(bytes.contains("  <CENNIKI lokalny=\"NIE\" tryb=\"AKTUALIZACJA\" wybor=\"PIERWSZA\">\r"
                               "    <CENNIK nazwa=\"Cennik A\">\r    </CENNIK>\r"));
    EXPECT_TRUE(bytes.contains("<WARIANT symbol=\"C\" opis=\"Wariant z dachem&#13;&#10;wielospadowym\">"));
    // Line breaks in attributes go as character references; another control character has
    // none that XML allows, and goes as "?".
    EXPECT_TRUE(bytes.contains(Cp("pytanie=\"Długość&#10;rowu?\"")));
    EXPECT_TRUE(bytes.contains("tabela=\"0310-02&#9;&lt;b&gt;\""));
}

// ---- Round trip ----

TEST_F(FileTest, AFullEstimateReopensIntoAnEqualModelAndSavesAgainToTheSameBytes)
{
    BuildFull(*data);
    BuildTree();
    const QByteArray first = Save(*data);
    std::unique_ptr<TQ7Data> doc = Open(first);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(doc->Loading);
    EXPECT_EQ(Save(*doc), first);

    EXPECT_EQ(doc->Symbol, data->Symbol);
    EXPECT_EQ(doc->Flags, 4);
    EXPECT_EQ(doc->Header->Total, data->Header->Total);
    EXPECT_EQ(doc->Description, data->Description);
    EXPECT_EQ(doc->Prices->GetCount(), 2);
    EXPECT_EQ(doc->Prices->UpdateMode, 0);
    EXPECT_EQ(doc->Variant->Selected, data->Variant->Selected);
    EXPECT_EQ(doc->Variant->GetLetterText(u'C'), data->Variant->GetLetterText(u'C'));
    ASSERT_EQ(doc->VarList->List.size(), 1);
    EXPECT_EQ(doc->VarList->List.at(0)->Description, QStringLiteral("Tańszy"));
    EXPECT_FALSE(doc->VarList->List.at(0)->Checked);
    ASSERT_EQ(doc->Scafs->Count(), 1);
    EXPECT_EQ(doc->Scafs->GetItem(0)->Workers, 3);
    EXPECT_EQ(doc->Scafs->GetItem(0)->Users.size(), 1);
    ASSERT_EQ(doc->Kjs->Count(), 1);
    EXPECT_EQ(doc->Kjs->Rows.at(0).Distance, 12.5);
    EXPECT_EQ(doc->RmsCache->TotalCount(), data->RmsCache->TotalCount());

    // The tree: shape, ids, variant letters of a struck-out chapter, texts with breaks.
    ASSERT_EQ(doc->Nodes->List.size(), data->Nodes->List.size());
    for (qsizetype i = 0; i < data->Nodes->List.size(); ++i) {
        const TQ7Node* a = data->Nodes->List.at(i);
        const TQ7Node* b = doc->Nodes->List.at(i);
        SCOPED_TRACE(a->Title.toStdString());
        EXPECT_EQ(b->Kind, a->Kind);
        EXPECT_EQ(b->Id, a->Id);
        EXPECT_EQ(b->VariantMask, a->VariantMask);
        EXPECT_EQ(b->Children.size(), a->Children.size());
        EXPECT_EQ(b->CpvName, a->CpvName);
        EXPECT_EQ(b->Coefs->GetCount(), a->Coefs->GetCount());
    }
    auto* p = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0)->Children.at(0));
    EXPECT_FALSE(doc->Nodes->Root->Children.at(0)->GetActive());
    EXPECT_EQ(p->Catalogue, QStringLiteral("KNR 2-01 & \"x\""));
    EXPECT_EQ(p->Table, QStringLiteral("0310-02\t<b>"));
    EXPECT_EQ(p->CalcText, QStringLiteral("2*3.5\r\n+4"));
    ASSERT_EQ(p->Survays->GetCount(), 1);
    // A control character XML does not allow comes back as the "?" it was saved as.
    EXPECT_EQ(p->Survays->GetItem(0)->Question, QStringLiteral("Długość\nrowu?"));
    EXPECT_DOUBLE_EQ(p->Survays->GetItem(0)->Measured, 12.34567);
    ASSERT_EQ(p->Naks->List.size(), 3);
    EXPECT_EQ(p->Naks->List.at(1)->Price, q7::Currency::fromDouble(12.3456));

    // Opened twice more, the cache does not grow (4-decimal prices find their input again).
    std::unique_ptr<TQ7Data> again = Open(Save(*doc));
    EXPECT_EQ(again->RmsCache->TotalCount(), data->RmsCache->TotalCount());
    EXPECT_EQ(Save(*again), first);
}

TEST_F(FileTest, IdsReadFromTheFileMoveTheCounterPastThem)
{
    const QByteArray bytes =
        "<KOSZTORYS symbol=\"X\">\r"
        "<ELEMENT id=\"5\" typ=\"ROZDZIAL\"><TYTUL>K</TYTUL><OBLICZENIA/>"
        "<ELEMENT typ=\"POZYCJA\"><TYTUL>a</TYTUL></ELEMENT>"
        "<ELEMENT id=\"40\" typ=\"POZYCJA\"><TYTUL>b</TYTUL></ELEMENT>"
        "</ELEMENT></KOSZTORYS>\r";
    std::unique_ptr<TQ7Data> doc = Open(bytes);
    ASSERT_NE(doc->Nodes->Root, nullptr);
    EXPECT_EQ(doc->Nodes->Root->Id, 5);
    EXPECT_EQ(doc->Nodes->Root->Children.at(0)->Id, 41);
    EXPECT_EQ(doc->Nodes->Root->Children.at(1)->Id, 40);
    EXPECT_EQ(doc->NextId(), 42);
}

// ---- Hand-written files ----

TEST_F(FileTest, AHandWrittenFileWithCrLineEndsAndWindows1250BytesOpens)
{
    const QByteArray bytes = Cp(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
        "<KOSZTORYS id=\"q7.0\" symbol=\"Szkoła w Łęcznej\" struktura=\"1.0\">\r"
        "  <FLAGI>\r  </FLAGI>\r"
        "  <NIEZNANY a=\"1\">\r  </NIEZNANY>\r"
        "  <TEKST>\r<![CDATA[Żółty\rdach\r]]>\r  </TEKST>\r"
        "  <CENNIKI lokalny=\"NIE\" tryb=\"ZAMROZONY\" wybor=\"MAX\">\r"
        "    <CENNIK nazwa=\"Cennik A\">\r    </CENNIK>\r"
        "    <CENNIK nazwa=\"Nieznany\">\r    </CENNIK>\r"
        "  </CENNIKI>\r"
        "  <WARIANT_OBLICZEN aktywne=\"AC\" skreslone=\"true\" tryb=\"1\">\r"
        "    <WARIANT symbol=\"C\" opis=\"Dach\">\r    </WARIANT>\r"
        "    <WARIANT symbol=\"CC\" opis=\"pominięty\">\r    </WARIANT>\r"
        "  </WARIANT_OBLICZEN>\r"
        "  <ELEMENT id=\"1\" typ=\"ROZDZIAL\" warianty=\"A\">\r"
        "    <TYTUL>\r      Kosztorys\r    </TYTUL>\r"
        "    <OBLICZENIA>\r    </OBLICZENIA>\r"
        "    <ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"STANDARDOWA\" warianty=\"AC\">\r"
        "      <TYTUL>\r        Ściana\r      </TYTUL>\r"
        "      <OBLICZENIA>\r<![CDATA[2*3\r]]>\r      </OBLICZENIA>\r"
        "      <PODSTAWA katalog=\"KNR 2-02\" tabela=\"0101-01\" wlasna=\"TAK\">\r      </PODSTAWA>\r"
        "      <TOBM>\r"
        "        <OBM pytanie_kod=\"1\" pytanie=\"Pole\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"6\">\r        </OBM>\r"
        "      </TOBM>\r"
        "      <TNAK>\r"
        "        <NAK typ=\"10\" kod=\"999-1\" lokalny=\"0\" stary_kod=\"\" norma=\"2.5\" stara_norma=\"2.5\" "
        "stara_jm=\"0\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"20.5\">\r        </NAK>\r"
        "      </TNAK>\r"
        "    </ELEMENT>\r"
        "  </ELEMENT>\r"
        "</KOSZTORYS>\r");
    std::unique_ptr<TQ7Data> doc = Open(bytes);
    EXPECT_EQ(doc->Symbol, QStringLiteral("Szkoła w Łęcznej"));
    EXPECT_EQ(doc->Flags, 0);
    EXPECT_EQ(doc->Description, QStringList({QStringLiteral("Żółty"), QStringLiteral("dach")}));
    ASSERT_EQ(doc->Prices->GetCount(), 1);
    EXPECT_EQ(doc->Prices->UpdateMode, 1);
    EXPECT_EQ(doc->Variant->Selected & 0xFF, 0b101);
    EXPECT_TRUE(doc->Variant->StruckOut());
    EXPECT_EQ(doc->Variant->Mode, 1);
    EXPECT_EQ(doc->Variant->GetLetterText(u'C'), QStringLiteral("Dach"));
    ASSERT_NE(doc->Nodes->Root, nullptr);
    EXPECT_EQ(doc->Nodes->Root->Title, QStringLiteral("Kosztorys"));
    EXPECT_EQ(doc->Nodes->Root->CalcText, QString());
    ASSERT_EQ(doc->Nodes->Root->Children.size(), 1);
    auto* p = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    EXPECT_EQ(p->Title, QStringLiteral("Ściana"));
    EXPECT_EQ(p->CalcText, QStringLiteral("2*3"));
    EXPECT_EQ(p->VariantMask, 0b101);
    EXPECT_TRUE(p->Naks->GetOwnPosition());
    ASSERT_EQ(p->Naks->List.size(), 1);
    EXPECT_EQ(p->Naks->List.at(0)->Price, q7::Currency::fromDouble(20.5));
    EXPECT_EQ(p->Naks->List.at(0)->Norm, 2.5);
    EXPECT_EQ(doc->RmsCache->TotalCount(), 1);
    EXPECT_FALSE(doc->IsModified());
}

// ---- Refused files ----

struct BadFileCase {
    const char* name;
    const char* text;      // UTF-8, written as Windows-1250
    const char* message;   // the whole message; "…" at its end: only its beginning
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class BadFileTest : public FileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFileTest, IsRefusedWithItsMessage)
{
    const BadFileCase c = GetParam();
    const QString message = OpenError(Cp(c.text));
    const QString expected = QString::fromUtf8(c.message);
    if (expected.endsWith(u'…'))
        EXPECT_TRUE(message.startsWith(expected.chopped(1))) << message.toStdString();
    else
        EXPECT_EQ(message.toStdString(), expected.toStdString());
    EXPECT_FALSE(FQ7CXml().Active());
}

#define POS_OPEN "<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Krycie</TYTUL>"
#define POS_CLOSE "</ELEMENT></ELEMENT></KOSZTORYS>"

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFileTest,
    ::testing::Values(
        BadFileCase{"NoEstimate", "<INNY><A/></INNY>", "Dokument nie zawiera węzła o nazwie <KOSZTORYS>"},
        BadFileCase{"TwoEstimates", "<KOSZTORYS><KOSZTORYS><FLAGI/></KOSZTORYS></KOSZTORYS>",
                    "Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>"},
        BadFileCase{"EmptyEstimate", "<KOSZTORYS symbol=\"A\">\r  \r</KOSZTORYS>", "Pusty kosztorys"},
        BadFileCase{"EmptyPriceMode", "<KOSZTORYS><CENNIKI tryb=\"\" wybor=\"MIN\"/></KOSZTORYS>",
                    "Nieznany tryb <> aktualizacji cen"},
        BadFileCase{"UnknownChoiceMode", "<KOSZTORYS><CENNIKI tryb=\"ZAMROZONY\" wybor=\"SREDNIA\"/></KOSZTORYS>",
                    "Nieznany tryb <SREDNIA> wyboru cen"},
        BadFileCase{"UnknownRootType", "<KOSZTORYS><ELEMENT typ=\"X\"/></KOSZTORYS>", "Nieznany typ węzła <X>"},
        BadFileCase{"UnknownChildType",
                    "<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach</TYTUL><ELEMENT typ=\"X\"/></ELEMENT></KOSZTORYS>",
                    "Nieznany typ węzła <X>\n\r[Dach]"},
        BadFileCase{"ChargesWithoutItems", POS_OPEN "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"22\"/>" POS_CLOSE,
                    "Brak narzutów w węźle <NARZUTY>\n\r[1.   Krycie]"},
        BadFileCase{"MeasurementWithoutLines", POS_OPEN "<TOBM/>" POS_CLOSE,
                    "Brak obmiarów w węźle <OBMIARY>\n\r[1.   Krycie]"},
        BadFileCase{"BadNormative",
                    POS_OPEN "<TOBM><OBM pytanie_kod=\"1\" pytanie=\"a\" jm_kod=\"0\" normatyw=\"x\" obmiar=\"1\"/></TOBM>" POS_CLOSE,
                    "Brak lub niepoprawny normatyw w węźle <OBMIAR>\n\r[1.   Krycie]"},
        BadFileCase{"BadScaffoldCoefficient",
                    "<KOSZTORYS><RUSZTOWANIA><RUSZTOWANIE symbol=\"R\" pracownicy=\"1\" wspolczynnik=\"pół\"/></RUSZTOWANIA></KOSZTORYS>",
                    "…"},
        BadFileCase{"BadHeaderTotal", "<KOSZTORYS><NAGLOWEK><SUMA1 suma=\"12,5zł\"/></NAGLOWEK></KOSZTORYS>", "…"},
        BadFileCase{"NotWellFormed", "<KOSZTORYS><FLAGI></KOSZTORYS>", "Niepoprawny dokument XML: …"},
        // Flags out of their range are refused, not read as no flags.
        BadFileCase{"ChargeFlagsAboveAByte",
                    POS_OPEN "<NARZUTY flagi=\"300\" flagi2=\"0\" vat=\"22\"><NARZUT symbol=\"R\" flagi=\"0\" "
                    "stawka=\"1\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\"/></NARZUTY>" POS_CLOSE,
                    "Niepoprawne flagi <300> w węźle <NARZUTY>\n\r[1.   Krycie]"},
        BadFileCase{"ChargeItemFlagsNegative",
                    POS_OPEN "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"22\"><NARZUT symbol=\"R\" flagi=\"-1\" "
                    "stawka=\"1\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\"/></NARZUTY>" POS_CLOSE,
                    "Niepoprawne flagi <-1> w węźle <NARZUT>\n\r[1.   Krycie]"},
        BadFileCase{"InputFlagsBeyondAnInteger",
                    "<KOSZTORYS><TRMS><RMS typ=\"10\" int=\"1\" kod=\"999-1\" lokalny=\"1\" nazwa=\"R\" jm=\"r-g\" "
                    "znak=\"\" flagi=\"4294967296\" cena=\"1\" ilosc=\"0\"/></TRMS></KOSZTORYS>",
                    "Niepoprawne flagi <4294967296> w węźle <RMS>"},
        // A rate past the single-precision range would be saved as infinity.
        BadFileCase{"ChargeRateBeyondItsRange",
                    POS_OPEN "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"22\"><NARZUT symbol=\"R\" flagi=\"0\" "
                    "stawka=\"1\" utrudnienia=\"2e79\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\"/></NARZUTY>" POS_CLOSE,
                    "Brak lub niepoprawne utrudnienia w węźle <NARZUT>\n\r[1.   Krycie]"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Safe saving ----

class SafeSaveTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        dir = q7test::freshDir(QStringLiteral("safe"));
        name = dir + QStringLiteral("/kosztorys.q7x");
        WriteFile(name, old);
        BuildFull(*data);
        BuildTree();
        data->SetModified(true);
    }
    void TearDown() override
    {
        SetModelEstimateWriter(nullptr);
        FileTest::TearDown();
    }
    // The old file as it was, and nothing else left in its folder.
    void ExpectOldFileIntact()
    {
        EXPECT_EQ(ReadFile(name), old);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kosztorys.q7x")}));
        EXPECT_TRUE(data->IsModified());
    }
    QString dir;
    QString name;
    const QByteArray old = "<KOSZTORYS poprzedni=\"tak\"/>\r";
};

TEST_F(SafeSaveTest, ASuccessfulSaveReplacesTheFileWithTheWholeText)
{
    ASSERT_TRUE(data->SaveToFile(name));
    EXPECT_FALSE(data->IsModified());
    const QByteArray saved = ReadFile(name);
    EXPECT_EQ(saved, Save(*data));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kosztorys.q7x")}));
    std::unique_ptr<TQ7Data> doc = std::make_unique<TQ7Data>();
    LoadEstimateFile(*doc, name);
    EXPECT_EQ(doc->Nodes->List.size(), data->Nodes->List.size());
}

TEST_F(SafeSaveTest, APartThatFailsMakesTheWholeSaveFail)
{
    auto* broken = new BrokenPosition(data.get());
    broken->Kind = NodeKindPosition;
    data->Nodes->AddChild(data->Nodes->Root, broken);
    broken->SetCharges(data->Nodes->Root->Charges);
    EXPECT_FALSE(data->SaveToFile(name));
    const QStringList boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.at(0), QStringLiteral("Błąd zapisu pozycji kosztorysowych"));
    EXPECT_EQ(boxes.at(1), QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\r"
                                          "Błąd zapisu pozycji kosztorysowych: uszkodzona pozycja"));
    ExpectOldFileIntact();
}

TEST_F(SafeSaveTest, AWriteFailureFromTheWriterLeavesTheOldFile)
{
    SetModelEstimateWriter([](TQ7Data& doc, QIODevice& stream) {
        stream.write(QByteArray(100000, 'x'));
        (void)doc;
        throw q7::Exception(QStringLiteral("przerwany"));
    });
    EXPECT_FALSE(data->SaveToFile(name));
    EXPECT_EQ(BoxTexts(), QStringList({QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\rprzerwany")}));
    ExpectOldFileIntact();
}

TEST_F(SafeSaveTest, AFullDiskLeavesTheOldFile)
{
    // A file size limit makes the disk "full" after 2 KB.
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = data->SaveToFile(name);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_TRUE(BoxTexts().at(0).startsWith(QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\r")));
    ExpectOldFileIntact();
}

TEST_F(SafeSaveTest, AReadOnlyFileOrFolderIsLeftAsItWas)
{
    q7test::PermissionsBind bind;
    QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadUser);
    EXPECT_FALSE(data->SaveToFile(name));
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(data->SaveToFile(name));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(BoxTexts().size(), 2);
    ExpectOldFileIntact();
}

// A save the system refuses is told in one box: the file, the step that failed and the
// system's reason in Polish; the previous file and its backup stay as they were (the backup is
// touched only once the new text is whole beside the file).
struct RefusedSaveCase {
    const char* name;
    // What refuses the save, set up before it and undone after it.
    std::function<std::function<void()>(const QString& dir, const QString& file)> refuse;
    const char* failure;   // after "Niepowodzenie zapisu pliku kosztorysu.\n\r"; %1 the file, %2 its folder
};

void PrintTo(const RefusedSaveCase& c, std::ostream* os) { *os << c.name; }

class RefusedSaveTest : public SafeSaveTest, public ::testing::WithParamInterface<RefusedSaveCase> {};

TEST_P(RefusedSaveTest, IsToldOnceWithTheStepAndTheSystemsReason)
{
    const QByteArray backup = "<KOSZTORYS kopia=\"tak\"/>\r";
    WriteFile(dir + QStringLiteral("/kosztorys.~q7x"), backup);
    TQ7SaveBackup keep(*data);
    bool saved = true;
    {
        const std::function<void()> undo = GetParam().refuse(dir, name);
        saved = data->SaveToFile(name);
        undo();
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(BoxTexts().size(), 1) << BoxTexts().join(u'|').toStdString();
    const QString expected = QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\r")
                             + QString::fromUtf8(GetParam().failure).replace(QStringLiteral("%1"), name).replace(QStringLiteral("%2"), dir);
    EXPECT_EQ(BoxTexts().at(0), expected) << BoxTexts().at(0).toStdString();
    EXPECT_EQ(ReadFile(name), old);
    EXPECT_EQ(ReadFile(dir + QStringLiteral("/kosztorys.~q7x")), backup);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kosztorys.q7x"), QStringLiteral("kosztorys.~q7x")}));
    EXPECT_TRUE(data->IsModified());
}

std::function<void()> FileSizeLimit(const QString& dir, const QString&)
{
    // Room for the backup's name but not for the text: a disk that is full for this file.
    (void)dir;
    struct rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    small.rlim_cur = 2048;
    setrlimit(RLIMIT_FSIZE, &small);
    return [previous, handler] {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
    };
}

std::function<void()> ReadOnlyFolder(const QString& dir, const QString&)
{
    auto bind = std::make_shared<q7test::PermissionsBind>();
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    return [bind, dir]() mutable {
        bind.reset();
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
}

std::function<void()> ReadOnlyFile(const QString&, const QString& file)
{
    ::chmod(QFile::encodeName(file).constData(), 0444);
    return [file] { ::chmod(QFile::encodeName(file).constData(), 0644); };
}

std::function<void()> FileItsUserMayNotWrite(const QString&, const QString& file)
{
    // Others may write it, its owner may not; the superuser is bound by that meanwhile.
    auto bind = std::make_shared<q7test::PermissionsBind>();
    ::chmod(QFile::encodeName(file).constData(), 0466);
    return [bind, file]() mutable {
        bind.reset();
        ::chmod(QFile::encodeName(file).constData(), 0644);
    };
}

std::function<void()> HeldByAnotherProgram(const QString&, const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    return [fd] { ::close(fd); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSaveTest,
    ::testing::Values(
        RefusedSaveCase{"FullDisk", FileSizeLimit,
                        "Nie można zapisać nowej treści pliku <%1>: brak miejsca na plik tej wielkości (przekroczony największy "
                        "dozwolony rozmiar pliku). Poprzedni plik pozostał bez zmian."},
        RefusedSaveCase{"ReadOnlyFolder", ReadOnlyFolder,
                        "Nie można utworzyć nowego pliku w folderze <%2>: brak uprawnień. Poprzedni plik pozostał bez zmian."},
        RefusedSaveCase{"ReadOnlyFile", ReadOnlyFile,
                        "Nie można zastąpić pliku <%1> nowym: plik jest tylko do odczytu. Poprzedni plik pozostał bez zmian."},
        RefusedSaveCase{"FileItsUserMayNotWrite", FileItsUserMayNotWrite,
                        "Nie można zastąpić pliku <%1> nowym: brak uprawnień. Poprzedni plik pozostał bez zmian."},
        RefusedSaveCase{"HeldByAnotherProgram", HeldByAnotherProgram,
                        "Nie można zastąpić pliku <%1> nowym: plik jest używany przez inny program. Poprzedni plik pozostał bez "
                        "zmian."}),
    [](const auto& info) { return std::string(info.param.name); });

// The number of a process that has ended.
pid_t EndedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A save through a link follows it as the system would for an open: another user's link in a
// folder all may write with the sticky bit is not followed, and nothing of the file it names is
// touched (not even what a killed save of it left beside it); the writer's own link is, and the
// estimate it names is saved, the link staying a link.
TEST_F(SafeSaveTest, ASaveThroughALinkFollowsItAsTheSystemWould)
{
    const QString shared = dir + QStringLiteral("/wspolny");
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("wspolny")));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString link = shared + QStringLiteral("/est.q7x");
    const QByteArray linkPath = QFile::encodeName(link);
    ASSERT_EQ(::symlink(QFile::encodeName(name).constData(), linkPath.constData()), 0);
    if (::lchown(linkPath.constData(), 4567, 4567) != 0)
        GTEST_SKIP() << "a link of another user needs the superuser to make it";
    const QString left = dir + QStringLiteral("/.kosztorys.q7x.%1.0").arg(EndedProcess());
    WriteFile(left, "half");

    EXPECT_FALSE(data->SaveToFile(link));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\rNie można zapisać pliku przez dowiązanie "
                                                     "symboliczne <%1>: dowiązanie w folderze, w którym każdy może tworzyć pliki, należy "
                                                     "do innego użytkownika. Poprzedni plik pozostał bez zmian.")
                                          .arg(link)});
    EXPECT_EQ(ReadFile(name), old);
    EXPECT_EQ(ReadFile(left), "half");
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("est.q7x")});
    EXPECT_TRUE(data->IsModified());

    ASSERT_EQ(::lchown(linkPath.constData(), ::geteuid(), ::getegid()), 0);
    ASSERT_TRUE(data->SaveToFile(link));
    EXPECT_EQ(ReadFile(name), Save(*data));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("kosztorys.q7x")}));
}

// Whatever earlier saves left beside the file (a save that failed, one killed while it wrote,
// the backup left a second name of the file by a save cut short), the next save leaves the
// file and one backup holding its previous text, and so does every later one. A file of a
// save whose process still runs is left alone.
TEST_F(SafeSaveTest, WhateverEarlierSavesLeftTheFileAndOneBackupRemain)
{
    const QString backup = dir + QStringLiteral("/kosztorys.~q7x");
    const QByteArray older = "<KOSZTORYS kopia=\"tak\"/>\r";
    const pid_t ended = EndedProcess();
    const QStringList files = {QStringLiteral("kosztorys.q7x"), QStringLiteral("kosztorys.~q7x")};
    struct Case {
        const char* what;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"a save that found the disk full", [&] {
             const q7test::FileSizeLimit full(2048);
             EXPECT_FALSE(data->SaveToFile(name));
             // The failed save touched neither the file nor its backup.
             EXPECT_EQ(ReadFile(name), old);
             EXPECT_EQ(ReadFile(backup), older);
         }},
        {"the backup a second name of the file", [&] {
             QFile::remove(backup);
             ASSERT_EQ(::link(QFile::encodeName(name).constData(), QFile::encodeName(backup).constData()), 0);
         }},
        {"a save killed while it wrote", [&] {
             WriteFile(dir + QStringLiteral("/.kosztorys.q7x.%1.0").arg(ended), QByteArray(2 << 20, 'x'));
             WriteFile(dir + QStringLiteral("/kosztorys.~q7x.%1.3").arg(ended), old);
             WriteFile(dir + QStringLiteral("/.kosztorys.~q7x.%1.4").arg(ended), old);
         }},
    };
    TQ7SaveBackup keep(*data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir + u'/' + f);
        WriteFile(name, old);
        WriteFile(backup, older);
        c.before();
        data->SetModified(true);
        ASSERT_TRUE(data->SaveToFile(name)) << BoxTexts().join(u'|').toStdString();
        const QByteArray first = ReadFile(name);
        EXPECT_EQ(first, Save(*data));
        EXPECT_EQ(ReadFile(backup), old);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), files);
        // Two files, not two names of one: the file changed in place leaves the backup.
        const QByteArray changed = "<KOSZTORYS zmieniony=\"tak\"/>\r";
        WriteFile(name, changed);
        EXPECT_EQ(ReadFile(backup), old);
        data->SetModified(true);
        ASSERT_TRUE(data->SaveToFile(name));
        EXPECT_EQ(ReadFile(backup), changed);
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), files);
    }

    // A save still running elsewhere keeps its file.
    const QString running = dir + QStringLiteral("/.kosztorys.q7x.%1.0").arg(::getppid());
    WriteFile(running, old);
    data->SetModified(true);
    ASSERT_TRUE(data->SaveToFile(name));
    EXPECT_TRUE(QFile::exists(running));
}

TEST(FileErrorText, TellsTheCommonReasonsInPolish)
{
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "brak miejsca na dysku"},
        {EACCES, "brak uprawnień"},
        {EROFS, "dysk jest tylko do odczytu"},
        {EWOULDBLOCK, "plik jest używany przez inny program"},
        {ETXTBSY, "plik jest używany przez inny program"},
        {EISDIR, "pod tą nazwą jest folder"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(FileErrorText(error), QString::fromUtf8(text)) << error;
    // Never "unknown": the number and the system's own words.
    EXPECT_TRUE(FileErrorText(EXFULL).startsWith(QStringLiteral("błąd systemu nr %1 (").arg(EXFULL)));
}

TEST_F(SafeSaveTest, AStreamThatRefusesBytesEndsTheWritingAsAFailure)
{
    FullDevice device(3000);
    EXPECT_THROW(data->SaveToStream(device), EXmlWriteError);
    EXPECT_TRUE(data->IsModified());
    // The stream error is not dressed as the failure of one part.
    EXPECT_TRUE(BoxTexts().isEmpty());
    EXPECT_LE(device.Taken.size(), 3000);
}

// ---- A file as the program writes it ----

// Written by the program after a whole calculation: an empty description (no section inside
// either TEKST), blank marks written znak="" as in the cache, labour priced from the rate
// (the rows' former inputs stay in the cache), quantities of the inputs filled.
const char* const CalculatedFile =
    "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
    "<KOSZTORYS id=\"q7.0\" symbol=\"Hala &amp; &quot;magazyn&quot;\" struktura=\"1.0\">\r"
    "  <FLAGI flagi=\"20\">\r"
    "  </FLAGI>\r"
    "  <NAGLOWEK>\r"
    "    <SUMA1 suma=\"0\">\r"
    "    </SUMA1>\r"
    "  </NAGLOWEK>\r"
    "  <STRONA_TYTULOWA>\r"
    "    <WARTOSCI>\r"
    "    </WARTOSCI>\r"
    "    <TEKST>\r"
    "    </TEKST>\r"
    "  </STRONA_TYTULOWA>\r"
    "  <TEKST>\r"
    "  </TEKST>\r"
    "  <CENNIKI lokalny=\"NIE\" tryb=\"ZAMROZONY\" wybor=\"PIERWSZA\">\r"
    "  </CENNIKI>\r"
    "  <WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"0\" tryb=\"0\">\r"
    "    <WARIANT symbol=\"A\" opis=\"Aktywne pozycje\">\r"
    "    </WARIANT>\r"
    "  </WARIANT_OBLICZEN>\r"
    "  <WARIANTY_ANALIZA>\r"
    "  </WARIANTY_ANALIZA>\r"
    "  <TRMS>\r"
    "    <RMS typ=\"10\" int=\"1\" kod=\"999-1\" lokalny=\"1\" nazwa=\"Robotnicy\" jm=\"r-g\" znak=\"\" flagi=\"0\" cena=\"23.50\" ilosc=\"0\">\r"
    "    </RMS>\r"
    "    <RMS typ=\"10\" int=\"4\" kod=\"111-1\" lokalny=\"1\" nazwa=\"Cieśle\" jm=\"r-g\" znak=\"\" flagi=\"0\" cena=\"25.00\" ilosc=\"0\">\r"
    "    </RMS>\r"
    "    <RMS typ=\"10\" int=\"7\" kod=\"999-1\" lokalny=\"1\" nazwa=\"Robotnicy\" jm=\"r-g\" znak=\"\" flagi=\"8192\" cena=\"0.00\" ilosc=\"30\">\r"
    "    </RMS>\r"
    "    <RMS typ=\"10\" int=\"9\" kod=\"111-1\" lokalny=\"1\" nazwa=\"Cieśle\" jm=\"r-g\" znak=\"\" flagi=\"8192\" cena=\"0.00\" ilosc=\"42\">\r"
    "    </RMS>\r"
    "    <RMS typ=\"20\" int=\"2\" kod=\"1234567-1\" lokalny=\"1\" nazwa=\"Cement\" jm=\"kg\" znak=\"a\" flagi=\"0\" cena=\"12.3456\" ilosc=\"12.5\">\r"
    "    </RMS>\r"
    "    <RMS typ=\"20\" int=\"5\" kod=\"2000001-0\" lokalny=\"1\" nazwa=\"Piasek\" jm=\"m3\" znak=\"\" flagi=\"0\" cena=\"40.00\" ilosc=\"2.8\">\r"
    "    </RMS>\r"
    "    <RMS typ=\"40\" int=\"3\" kod=\"12345-2\" lokalny=\"1\" nazwa=\"Betoniarka\" jm=\"m-g\" znak=\"\" flagi=\"0\" cena=\"150.00\" ilosc=\"0.25\">\r"
    "    </RMS>\r"
    "  </TRMS>\r"
    "  <ELEMENT id=\"1\" typ=\"ROZDZIAL\" warianty=\"A\">\r"
    "    <TYTUL>\r"
    "      Hala magazynowa\r"
    "    </TYTUL>\r"
    "    <OBLICZENIA>\r"
    "    </OBLICZENIA>\r"
    "    <NARZUTY flagi=\"133\" flagi2=\"2\" vat=\"0.00\">\r"
    "      <NARZUT symbol=\"R\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\">\r"
    "      </NARZUT>\r"
    "      <NARZUT symbol=\"M\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\">\r"
    "      </NARZUT>\r"
    "      <NARZUT symbol=\"S\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\">\r"
    "      </NARZUT>\r"
    "    </NARZUTY>\r"
    "    <CPV symbol=\"\" opis=\"\">\r"
    "    </CPV>\r"
    "    <ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"STANDARDOWA\" warianty=\"A\">\r"
    "      <TYTUL>\r"
    "        Ściany z bloczków\r"
    "      </TYTUL>\r"
    "      <OBLICZENIA>\r"
    "<![CDATA[12.5*2\r"
    "]]>\r"
    "      </OBLICZENIA>\r"
    "      <CPV symbol=\"\" opis=\"\">\r"
    "      </CPV>\r"
    "      <PODSTAWA katalog=\"KNR 2-02\" tabela=\"0101-01\">\r"
    "      </PODSTAWA>\r"
    "      <TOBM>\r"
    "        <OBM pytanie_kod=\"1\" pytanie=\"Powierzchnia\" jm_kod=\"50\" normatyw=\"1\" obmiar=\"25\">\r"
    "        </OBM>\r"
    "      </TOBM>\r"
    "      <TNAK>\r"
    "        <NAK typ=\"10\" kod=\"999-1\" lokalny=\"1\" stary_kod=\"999-1\" norma=\"1.2\" stara_norma=\"1.2\" stara_jm=\"0\" flagi=\"2097168\" znak=\"\" grupa=\"1\" cena=\"0\">\r"
    "        </NAK>\r"
    "        <NAK typ=\"20\" kod=\"1234567-1\" lokalny=\"1\" stary_kod=\"1234567-1\" norma=\"0.5\" stara_norma=\"0.5\" stara_jm=\"0\" flagi=\"16\" znak=\"a\" grupa=\"1\" cena=\"12.3456\">\r"
    "        </NAK>\r"
    "        <NAK typ=\"40\" kod=\"12345-2\" lokalny=\"1\" stary_kod=\"12345-2\" norma=\"0.01\" stara_norma=\"0.01\" stara_jm=\"0\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"150\">\r"
    "        </NAK>\r"
    "      </TNAK>\r"
    "    </ELEMENT>\r"
    "    <ELEMENT id=\"3\" typ=\"ROZDZIAL\" warianty=\"A\">\r"
    "      <TYTUL>\r"
    "        Dach\r"
    "      </TYTUL>\r"
    "      <OBLICZENIA>\r"
    "      </OBLICZENIA>\r"
    "      <CPV symbol=\"\" opis=\"\">\r"
    "      </CPV>\r"
    "      <ELEMENT id=\"4\" typ=\"POZYCJA\" rodzaj=\"STANDARDOWA\" warianty=\"A\">\r"
    "        <TYTUL>\r"
    "          Krycie papą\r"
    "        </TYTUL>\r"
    "        <OBLICZENIA>\r"
    "        </OBLICZENIA>\r"
    "        <CPV symbol=\"\" opis=\"\">\r"
    "        </CPV>\r"
    "        <PODSTAWA katalog=\"KNR 2-02\" tabela=\"0601-03\">\r"
    "        </PODSTAWA>\r"
    "        <TOBM>\r"
    "          <OBM pytanie_kod=\"1\" pytanie=\"Dach\" jm_kod=\"50\" normatyw=\"1\" obmiar=\"140\">\r"
    "          </OBM>\r"
    "        </TOBM>\r"
    "        <TNAK>\r"
    "          <NAK typ=\"10\" kod=\"111-1\" lokalny=\"1\" stary_kod=\"111-1\" norma=\"0.3\" stara_norma=\"0.3\" stara_jm=\"0\" flagi=\"2097168\" znak=\"\" grupa=\"1\" cena=\"0\">\r"
    "          </NAK>\r"
    "          <NAK typ=\"20\" kod=\"2000001-0\" lokalny=\"1\" stary_kod=\"2000001-0\" norma=\"0.02\" stara_norma=\"0.02\" stara_jm=\"0\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"40\">\r"
    "          </NAK>\r"
    "        </TNAK>\r"
    "      </ELEMENT>\r"
    "    </ELEMENT>\r"
    "  </ELEMENT>\r"
    "</KOSZTORYS>\r";

// Lines of a file (split at CR) for a readable difference; equal lines are equal bytes.
QList<QByteArray> Lines(const QByteArray& bytes)
{
    return bytes.split('\r');
}

// The same file as written before any calculation: the inputs' quantities are the
// calculation's (the reader leaves them at 0), everything else is as calculated.
QByteArray UncalculatedFile()
{
    QString text = QString::fromUtf8(CalculatedFile);
    text.replace(QRegularExpression(QStringLiteral("ilosc=\"[^\"]*\"")), QStringLiteral("ilosc=\"0\""));
    return q7::toCp1250(text);
}

TEST_F(FileTest, AFileTheProgramWroteIsWrittenAgainByteForByte)
{
    // Read and written without calculation.
    const QByteArray uncalculated = UncalculatedFile();
    ASSERT_NE(uncalculated, Cp(CalculatedFile));
    EXPECT_EQ(Lines(Save(*Open(uncalculated))), Lines(uncalculated));

    // Read, calculated fully with the real calculation (every position, then the whole
    // estimate), written: the file as the program wrote it after its calculation, also when
    // that file is the one read.
    SetModelCalculation(nullptr);
    for (const QByteArray& file : {uncalculated, Cp(CalculatedFile)}) {
        std::unique_ptr<TQ7Data> doc = Open(file);
        ASSERT_EQ(doc->Nodes->List.size(), 4);
        for (TQ7Node* node : std::as_const(doc->Nodes->List)) {
            if (auto* pos = dynamic_cast<TQ7DatNode*>(node))
                pos->Recalculate();
        }
        TChgsResults results;
        doc->CalculateEstimate(*doc->Nodes->Root->Charges, *doc->Variant, results);
        // 25 m2 × 1.2 r-g + 140 m2 × 0.3 r-g.
        EXPECT_DOUBLE_EQ(ResultsLabourHours(results), 72);
        EXPECT_EQ(Lines(Save(*doc)), Lines(Cp(CalculatedFile)));
    }
}

// ---- Hostile files ----

// A file as damaged files come: each value or shape the program never writes.
QByteArray Nested(int levels, const QByteArray& innermost = {})
{
    QByteArray bytes = "<KOSZTORYS>";
    for (int i = 0; i < levels; ++i)
        bytes += "<ELEMENT typ=\"ROZDZIAL\"><TYTUL>K</TYTUL>";
    bytes += innermost;
    for (int i = 0; i < levels; ++i)
        bytes += "</ELEMENT>";
    return bytes + "</KOSZTORYS>";
}

TEST_F(FileTest, NestingDeeperThanTheLimitIsRefusedWithoutExhaustingTheStack)
{
    // Named by the line (the file has one), not by the path of numbers down to the chapter.
    const QString refused = QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <ELEMENT> (więcej niż 256 poziomów), wiersz 1");
    // 256 levels of chapters (the root counted) still open, with a position at the bottom.
    std::unique_ptr<TQ7Data> deep = Open(Nested(255, "<ELEMENT typ=\"POZYCJA\"><TYTUL>P</TYTUL></ELEMENT>"));
    EXPECT_EQ(deep->Nodes->List.size(), 256);
    // One more is refused.
    EXPECT_EQ(OpenError(Nested(257)), refused);
    // Named by the file when read from one.
    const QString file = q7test::freshDir(QStringLiteral("nested")) + QStringLiteral("/gleboki.q7x");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r" + Nested(300));
    }
    TQ7Data fromFile;
    try {
        LoadEstimateFile(fromFile, file);
        ADD_FAILURE() << "opened";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.Code, XmlErrTooDeep);
        EXPECT_EQ(e.message(), QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <ELEMENT> (więcej niż 256 poziomów) w pliku <")
                                   + file + QStringLiteral(">, wiersz 2"));
    }
    // And so are 50 000.
    EXPECT_EQ(OpenError(Nested(50000)), refused);
    // Nodes below a position (read though never attached) count too.
    QByteArray stray;
    for (int i = 0; i < 300; ++i)
        stray += "<ELEMENT typ=\"ROZDZIAL\">";
    for (int i = 0; i < 300; ++i)
        stray += "</ELEMENT>";
    const QString inPosition = OpenError(
        "<KOSZTORYS><ELEMENT typ=\"ROZDZIAL\"><ELEMENT typ=\"POZYCJA\"><TYTUL>P</TYTUL>" + stray + "</ELEMENT></ELEMENT></KOSZTORYS>");
    EXPECT_EQ(inPosition, refused);
    EXPECT_FALSE(FQ7CXml().Active());
}

TEST_F(FileTest, AStrayElementWithItsOwnChargesLeavesTheSharedSetAlone)
{
    // The position's stray ELEMENT takes the shared set while it is read; its own NARZUTY
    // must replace that set for the stray alone, never free it (the root and the position
    // keep using it: a freed set is read when their results are seeded).
    const QByteArray bytes =
        "<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach</TYTUL>"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Krycie</TYTUL>"
        "<ELEMENT typ=\"POZYCJA\"><TYTUL>obca</TYTUL>"
        "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"8\"><NARZUT symbol=\"R\" flagi=\"0\" stawka=\"55\" utrudnienia=\"0\" "
        "koszty=\"70\" zaopatrzenie=\"0\" zysk=\"12\"/></NARZUTY></ELEMENT>"
        "<TNAK><NAK typ=\"10\" kod=\"999-1\" lokalny=\"0\" stary_kod=\"\" norma=\"2\" stara_norma=\"2\" stara_jm=\"0\" "
        "flagi=\"1\" znak=\"\" grupa=\"1\" cena=\"20\"/></TNAK>"
        "</ELEMENT><ELEMENT id=\"3\" typ=\"POZYCJA\"><TYTUL>Rynny</TYTUL></ELEMENT></ELEMENT></KOSZTORYS>";
    std::unique_ptr<TQ7Data> doc = Open(bytes);
    TChgsRec defaults;
    InitCharges(defaults);
    TQ7Node* root = doc->Nodes->Root;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Children.size(), 2);
    ASSERT_NE(root->Charges, nullptr);
    EXPECT_TRUE(root->OwnCharges);
    for (TQ7Node* child : std::as_const(root->Children)) {
        EXPECT_EQ(child->Charges, root->Charges);
        EXPECT_FALSE(child->OwnCharges);
    }
    EXPECT_EQ(root->Charges->ItemCount, defaults.ItemCount);
    EXPECT_EQ(root->Charges->VatRate, defaults.VatRate);
    // The stray left nothing behind: not in the tree, not in the flat list.
    EXPECT_EQ(doc->Nodes->List.size(), 3);
    const QByteArray again = Save(*doc);
    EXPECT_FALSE(again.contains("obca"));
    EXPECT_EQ(again.count("<NARZUTY "), 1);   // the root's own set only
}

TEST_F(FileTest, TwoLocalInputsOfOneCodeAndTwoPricesReadBackAsSaved)
{
    // A local input and a copy of it at another price, each priced into one row (as a row
    // whose price is changed files a copy): the file holds both, and both must come back
    // with their names and units, each row on its own input.
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Beton"));
    TRmsCode key;
    ParseNakCodeOfKind(20, QStringLiteral("1234567-1"), key);
    TRmsNode* first = nullptr;
    {
        QMutexLocker locker(&data->Lock);
        first = data->RmsCache->FindOrAdd(key, u' ', 0, true, false, 2, q7::Currency::fromDouble(10));
        ASSERT_NE(first, nullptr);
        first->RmsName = QStringLiteral("Beton B20 z wytwórni");
        first->RmsUnit = 33;
        auto copy = std::make_unique<TRmsNode>(first->Owner);
        copy->CopyFrom(*first);
        copy->RmsInternal = 0;
        copy->SetPrice(q7::Currency::fromDouble(20));
        data->RmsCache->AddNode(copy.release());
    }
    TQ7NakEx* cheap = AddRow(pos, 20, QStringLiteral("1234567-1"), 10, 1.5);
    TQ7NakEx* dear = AddRow(pos, 20, QStringLiteral("1234567-1"), 20, 2.5);
    ASSERT_NE(cheap->RmsNode, dear->RmsNode);
    ASSERT_EQ(data->RmsCache->TotalCount(), 2);
    root->AssignIds();

    const QByteArray saved = Save(*data);
    std::unique_ptr<TQ7Data> doc = Open(saved);
    EXPECT_EQ(doc->RmsCache->TotalCount(), 2);
    auto* p = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    ASSERT_EQ(p->Naks->List.size(), 2);
    for (const TQ7NakEx* row : std::as_const(p->Naks->List)) {
        ASSERT_NE(row->RmsNode, nullptr);
        EXPECT_EQ(row->RmsNode->RmsName, QStringLiteral("Beton B20 z wytwórni"));
        EXPECT_EQ(row->RmsNode->RmsUnit, 33);
        EXPECT_EQ(row->RmsNode->RmsLocal, 2);
        EXPECT_EQ(row->RmsNode->RmsPrice.value_or(q7::Currency()), row->Price);
    }
    EXPECT_NE(p->Naks->List.at(0)->RmsNode, p->Naks->List.at(1)->RmsNode);
    EXPECT_EQ(Save(*doc), saved);
}

TEST_F(FileTest, AnOldCodeAndNormOfTheirOwnAreWrittenAsTheyAre)
{
    // The writer takes the code's and norm's text again for an old code and norm equal to
    // them; any other old code or norm is its own text.
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Beton"));
    const struct { const char* code; double norm; const char* oldCode; double oldNorm; const char* text; } cases[] = {
        {"1234567-1", 1.5, "1234567-1", 1.5, "stary_kod=\"1234567-1\" norma=\"1.5\" stara_norma=\"1.5\""},
        {"1234567-2", 2.5, "7654321-9", 0.125, "stary_kod=\"7654321-9\" norma=\"2.5\" stara_norma=\"0.125\""},
        {"1234567-3", 1, "1234567-4", 1, "stary_kod=\"1234567-4\" norma=\"1\" stara_norma=\"1\""},
        {"1234567-5", 1, "1234568-5", 1e-5, "stary_kod=\"1234568-5\" norma=\"1\" stara_norma=\"1E-5\""},
        {"1234567-6", 0.0, "", -0.0, "stary_kod=\"\" norma=\"0\" stara_norma=\"0\""},
        {"1234567-7", 1.0 / 3, "1234567-7", 2.0 / 3,
         "stary_kod=\"1234567-7\" norma=\"0.333333333333333\" stara_norma=\"0.666666666666667\""},
    };
    for (const auto& c : cases) {
        TQ7NakEx* row = AddRow(pos, 20, QString::fromLatin1(c.code), 10, c.norm);
        row->OldCode = TRmsCode();
        if (*c.oldCode)
            ParseNakCodeOfKind(20, QString::fromLatin1(c.oldCode), row->OldCode);
        row->OldNorm = c.oldNorm;
    }
    root->AssignIds();
    const QByteArray saved = Save(*data);
    for (const auto& c : cases) {
        EXPECT_TRUE(saved.contains(QByteArray("kod=\"") + c.code + "\" lokalny=")) << c.code;
        EXPECT_TRUE(saved.contains(c.text)) << c.text << "\n" << saved.constData();
    }
}

TEST_F(FileTest, AnOverLongNumberIsQuotedByItsStartOnly)
{
    // A megabyte of digits in a number attribute: the message quotes 32 characters and "…".
    const QByteArray digits(1 << 20, '7');
    const QString start = QString(32, u'7') + QChar(0x2026);
    const QString rowFlags = OpenError(
        "<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Krycie</TYTUL>"
        "<TNAK><NAK typ=\"10\" kod=\"999-1\" norma=\"1\" flagi=\"" + digits + "\" grupa=\"1\" cena=\"1\"/></TNAK>"
        "</ELEMENT></ELEMENT></KOSZTORYS>");
    EXPECT_EQ(rowFlags, QStringLiteral("Niepoprawna wartość atrybutu flagi <") + start
                            + QStringLiteral("> w węźle <NAK> Pozycja 1\n\r[1.   Krycie]"));
    const QString inputFlags = OpenError(
        "<KOSZTORYS><TRMS><RMS typ=\"10\" int=\"1\" kod=\"999-1\" lokalny=\"1\" nazwa=\"R\" jm=\"r-g\" znak=\"\" flagi=\""
        + digits + "\" cena=\"1\"/></TRMS></KOSZTORYS>");
    EXPECT_EQ(inputFlags, QStringLiteral("Niepoprawne flagi <") + start + QStringLiteral("> w węźle <RMS>"));
    // An input's price is asked about before the estimate opens without it.
    prompts->answers = {q7::BtnNo};
    EXPECT_THROW(Open("<KOSZTORYS><TRMS><RMS typ=\"10\" int=\"1\" kod=\"999-1\" lokalny=\"1\" nazwa=\"R\" jm=\"r-g\" "
                      "znak=\"\" flagi=\"0\" cena=\"" + digits + "x\"/></TRMS></KOSZTORYS>"),
                 EEstimateDeclined);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes.at(0).text.startsWith(QStringLiteral("Niepoprawna wartość atrybutu cena <") + start
                                                     + QStringLiteral("> w węźle <RMS> nakładu <999-1>\n\r")))
        << prompts->boxes.at(0).text.left(200).toStdString();
}

}

TEST_F(FileTest, PercentSignsInTextsTakeNoLaterValue)
{
    // The writer fills its element templates with "%n" marks: a question such as "%3 %11"
    // once took the unit code and the measure, and the saved file did not open.
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* pos = AddPosition(root, QStringLiteral("Wykop"));
    auto* line = new TQ7Survay();
    line->Node = pos;
    line->Question = QStringLiteral("Długość %3 rowu %11");
    line->UnitCode = 33;
    line->Normative = 1;
    line->SetMeasured(2.5);
    pos->Survays->Add(line);
    AddRow(pos, 10, QStringLiteral("999-1"), 23.5, 1.5);
    root->AssignIds();

    std::unique_ptr<TQ7Data> doc = Open(Save(*data));
    auto* p = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    ASSERT_EQ(p->Survays->GetCount(), 1);
    EXPECT_EQ(p->Survays->GetItem(0)->Question, QStringLiteral("Długość %3 rowu %11"));
    EXPECT_EQ(p->Survays->GetItem(0)->UnitCode, 33);
    EXPECT_DOUBLE_EQ(p->Survays->GetItem(0)->Measured, 2.5);
}

TEST_F(FileTest, BlankLastLinesOfTheDescriptionComeBack)
{
    // "a", then two blank lines: the last blank line was once lost on saving, so the next
    // save differed from the first.
    data->SetDescription(QStringLiteral("a\n\n\n"));
    ASSERT_EQ(data->Description, (QStringList{QStringLiteral("a"), QString(), QString()}));
    const QByteArray first = Save(*data);
    std::unique_ptr<TQ7Data> doc = Open(first);
    EXPECT_EQ(doc->Description, data->Description);
    EXPECT_EQ(Save(*doc), first);
}

// A calculation text saved and opened again, any number of times, is the text that was saved:
// no line break gained at its end, none lost, its lines as they stand. The window keeps its
// lines ended by CR LF; a file gives them back so.
TEST_F(FileTest, CalculationTextsComeBackAsTheyWereSaved)
{
    struct Case {
        const char* name;
        QString text;
        QString back;   // as read; empty: the text itself
    };
    const Case cases[] = {
        {"empty", QString(), {}},
        {"one line", QStringLiteral("abcde"), {}},
        {"final break", QStringLiteral("abcde\r\n"), {}},
        {"two final breaks", QStringLiteral("=2*3;\r\n\r\n"), {}},
        {"several lines", QStringLiteral("Ściana północna\r\n=a=4*2,5;\r\n. a-0,9*2,1;"), {}},
        {"blank lines inside", QStringLiteral("opis\r\n\r\n\r\n=1;"), {}},
        {"only a break", QStringLiteral("\r\n"), {}},
        {"trailing spaces", QStringLiteral("=2*3;   \r\nkoniec  "), {}},
        {"indented", QStringLiteral("Ściana\r\n  =4*2;\r\n\t. 1;"), {}},
        {"blanks only", QStringLiteral("   "), {}},
        {"LF breaks", QStringLiteral("a\nb\n"), QStringLiteral("a\r\nb\r\n")},
        {"CR breaks", QStringLiteral("a\rb"), QStringLiteral("a\r\nb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data = std::make_unique<TQ7Data>();
        TQ7TopNode* root = MakeRoot(QStringLiteral("Kosztorys"));
        root->CalcText = c.text;
        TQ7DatNode* p = AddPosition(root, QStringLiteral("Ściana"));
        p->CalcText = c.text;
        root->AssignIds();
        const QString back = c.back.isEmpty() ? c.text : c.back;
        QByteArray saved = Save(*data);
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(round);
            std::unique_ptr<TQ7Data> doc = Open(saved);
            ASSERT_EQ(doc->Nodes->Root->Children.size(), 1);
            EXPECT_EQ(doc->Nodes->Root->CalcText, back);
            EXPECT_EQ(doc->Nodes->Root->Children.at(0)->CalcText, back);
            const QByteArray again = Save(*doc);
            EXPECT_EQ(again, saved);
            saved = again;
        }
    }
}

// A control character inside an input code was kept on reading and then written raw, as a
// blank or trimmed away, so that the next reading took it for another code: open, save and
// open gave another estimate. Such a file is refused with the code, as a damaged one.
TEST_F(FileTest, AnInputCodeWithAControlCharacterInsideIsRefused)
{
    const auto file = [](const QByteArray& rmsCode, const QByteArray& nakCode) {
        return "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
               "<KOSZTORYS id=\"q7.0\" symbol=\"S\" struktura=\"1.0\">\r"
               "<TRMS><RMS typ=\"10\" int=\"1\" kod=\"" + rmsCode + "\" lokalny=\"2\" nazwa=\"A\" jm=\"r-g\" znak=\"\" "
               "flagi=\"0\" cena=\"1\" ilosc=\"0\"></RMS></TRMS>"
               "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>K</TYTUL>"
               "<ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"STANDARDOWA\"><TYTUL>S</TYTUL><TNAK>"
               "<NAK typ=\"10\" kod=\"" + nakCode + "\" lokalny=\"2\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" "
               "stara_jm=\"0\" flagi=\"16\" znak=\" \" grupa=\"1\" cena=\"1\"></NAK>"
               "</TNAK></ELEMENT></ELEMENT></KOSZTORYS>\r";
    };
    const struct { const char* what; QByteArray rms, nak; QString message; } cases[] = {
        {"cache", "10&#1;1-0", "101-0", QStringLiteral("Niedozwolony znak sterujący w kodzie nakładu <10?1-0>")},
        {"row", "101-0", "10&#9;1-0", QStringLiteral("Niedozwolony znak sterujący w kodzie nakładu <10?1-0> Pozycja 1")},
        {"row, raw byte", "101-0", "10\x01" "1-0", QStringLiteral("Niedozwolony znak sterujący w kodzie nakładu <10?1-0> Pozycja 1")},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(OpenError(file(c.rms, c.nak)).startsWith(c.message)) << c.what << ": "
                                                                         << OpenError(file(c.rms, c.nak)).toStdString();
    // Layout around a code is no part of it: such a file reads and writes as it did.
    const QByteArray sound = file("101-0", "&#9;101-0&#10;");
    const QByteArray first = Save(*Open(sound));
    EXPECT_EQ(Save(*Open(first)), first);
    EXPECT_TRUE(first.contains("kod=\"101-0\"")) << first.constData();
}

// Rows saved beside inputs of another price (the input dialog of earlier versions stored a
// row-priced input at the estimate price, the old-estimate import a row at its own price): each
// row goes to the input the file holds for it, which takes the row's price, and no unused twin
// is made; a row of another price than an input other rows use gets its own input.
TEST_F(FileTest, RowsSavedBesideInputsOfAnotherPriceOpenOnThoseInputs)
{
    const QByteArray file =
        "<KOSZTORYS><TRMS>"
        "<RMS typ=\"10\" int=\"4\" kod=\"090-0\" lokalny=\"3\" nazwa=\"Murarz\" jm=\"r-g\" znak=\"\" flagi=\"8192\" "
        "cena=\"0.00\" ilosc=\"0\"></RMS>"
        "<RMS typ=\"20\" int=\"1\" kod=\"0000005-0\" lokalny=\"3\" nazwa=\"Piasek lokalny\" jm=\"t\" znak=\"\" flagi=\"0\" "
        "cena=\"7.50\" ilosc=\"0\"></RMS>"
        "<RMS typ=\"20\" int=\"2\" kod=\"0000006-0\" lokalny=\"3\" nazwa=\"Zwir\" jm=\"t\" znak=\"\" flagi=\"0\" "
        "cena=\"9.00\" ilosc=\"0\"></RMS>"
        "</TRMS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL>"
        "<TNAK>"
        "<NAK typ=\"10\" kod=\"090-0\" lokalny=\"3\" norma=\"1\" flagi=\"49168\" znak=\"\" grupa=\"1\" cena=\"30\"></NAK>"
        "<NAK typ=\"20\" kod=\"0000005-0\" lokalny=\"3\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"0\"></NAK>"
        "<NAK typ=\"20\" kod=\"0000006-0\" lokalny=\"3\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"9\"></NAK>"
        "<NAK typ=\"20\" kod=\"0000006-0\" lokalny=\"3\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"11\"></NAK>"
        "</TNAK></ELEMENT></ELEMENT></KOSZTORYS>";
    const auto inputs = [](TQ7Data& doc) {
        QStringList list;
        for (const auto& sub : doc.RmsCache->Subs)
            for (const TRmsNode* n : sub->ByNumber.Items())
                list << QStringLiteral("%1 %2 %3%4 x%5")
                            .arg(NakCodeToStr(n->RmsKey), n->RmsName)
                            .arg(n->RmsPrice.value_or(q7::Currency()).toDouble(), 0, 'f', 2)
                            .arg(n->GetRowPriced() ? QStringLiteral(" wiersz") : QString())
                            .arg(n->Users->GetCount());
        return list.join(u'|').toStdString();
    };
    const std::string expected =
        "090-0 Murarz 30.00 wiersz x1|0000005-0 Piasek lokalny 0.00 x1|0000006-0 Zwir 9.00 x1|0000006-0 Zwir 11.00 x1";
    std::unique_ptr<TQ7Data> doc = Open(file);
    EXPECT_EQ(inputs(*doc), expected);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    auto* pos = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    for (const TQ7NakEx* row : std::as_const(pos->Naks->List)) {
        ASSERT_NE(row->RmsNode, nullptr);
        EXPECT_EQ(row->RmsNode->RmsPrice.value_or(q7::Currency()), row->Price) << NakCodeToStr(row->Code).toStdString();
    }
    // Saved and opened again: the same inputs, the same file.
    const QByteArray saved = Save(*doc);
    std::unique_ptr<TQ7Data> again = Open(saved);
    EXPECT_EQ(inputs(*again), expected);
    EXPECT_EQ(Save(*again), saved);
}

// A NUL character typed or pasted into a text never makes a file that cannot be opened (nor one
// that reads back another text): it is left out wherever a text is written.
TEST_F(FileTest, TextsHoldingANulSaveIntoAFileThatOpens)
{
    const QString nul(QChar(u'\0'));
    TQ7TopNode* root = MakeRoot(QStringLiteral("Kosztorys") + nul + QStringLiteral(" główny"));
    root->CalcText = nul;
    data->SetDescription(QStringLiteral("Opis") + nul + QStringLiteral(" pierwszy\r\n") + nul + QStringLiteral("\r\nkoniec") + nul);
    data->TitleValues.AddField(QStringLiteral("edInwestor"), TQ7TitleKind::Text, QStringLiteral("Gmina") + nul + QStringLiteral(" Łódź"));
    TQ7DatNode* p = AddPosition(root, QStringLiteral("Wykop") + nul + QStringLiteral("y"), QStringLiteral("KNR") + nul);
    p->CalcText = QStringLiteral("2*3") + nul + QStringLiteral("\r\n") + nul + QStringLiteral("+4");
    TQ7NakEx* row = AddRow(p, 20, QStringLiteral("1234567-1"), 12.5);
    row->RmsNode->RmsName = QStringLiteral("Pia") + nul + QStringLiteral("sek");
    root->AssignIds();

    const QByteArray saved = Save(*data);
    std::unique_ptr<TQ7Data> doc;
    ASSERT_NO_THROW(doc = Open(saved)) << OpenError(saved).toStdString();
    EXPECT_EQ(doc->Nodes->Root->Title, QStringLiteral("Kosztorys główny"));
    EXPECT_EQ(doc->Nodes->Root->CalcText, QString());
    EXPECT_EQ(doc->Description, (QStringList{QStringLiteral("Opis pierwszy"), QString(), QStringLiteral("koniec")}));
    auto* q = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    EXPECT_EQ(q->Title, QStringLiteral("Wykopy"));
    EXPECT_EQ(q->CalcText, QStringLiteral("2*3\r\n+4"));
    EXPECT_EQ(q->Catalogue, QStringLiteral("KNR"));
    ASSERT_EQ(q->Naks->List.size(), 1);
    ASSERT_NE(q->Naks->List.at(0)->RmsNode, nullptr);
    EXPECT_EQ(q->Naks->List.at(0)->RmsNode->RmsName, QStringLiteral("Piasek"));
    EXPECT_EQ(doc->TitleField(QStringLiteral("edInwestor")).toString(), QStringLiteral("Gmina Łódź"));
    // Saved again: the same bytes.
    EXPECT_EQ(Save(*doc), saved);
}

// ---- Rows and their inputs ----

namespace {

// What a reading made of the estimate's inputs and rows: every cached input in number order
// (code, name, price, pricing, users), then each position's rows in their order (code, price,
// the number of their input).
std::string InputsAndRows(TQ7Data& doc)
{
    QStringList list;
    for (const auto& sub : doc.RmsCache->Subs)
        for (const TRmsNode* n : sub->ByNumber.Items())
            list << QStringLiteral("%1:%2 %3 %4%5 x%6")
                        .arg(n->RmsInternal)
                        .arg(NakCodeToStr(n->RmsKey), n->RmsName)
                        .arg(n->RmsPrice.value_or(q7::Currency()).toDouble(), 0, 'f', 2)
                        .arg(n->GetRowPriced() ? QStringLiteral(" wiersz") : QString())
                        .arg(n->Users->GetCount());
    for (const TQ7Node* node : std::as_const(doc.Nodes->List)) {
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        QStringList rows;
        for (const TQ7NakEx* row : std::as_const(pos->Naks->List))
            rows << QStringLiteral("%1 %2 ->%3 n%4")
                        .arg(NakCodeToStr(row->Code))
                        .arg(row->Price.toDouble(), 0, 'f', 2)
                        .arg(row->RmsNode ? row->RmsNode->RmsInternal : 0)
                        .arg(row->Norm);
        rows.sort();
        list << pos->Title + QStringLiteral(": ") + rows.join(QStringLiteral(", "));
    }
    return list.join(u'|').toStdString();
}

QByteArray Nak(const char* kind, const char* code, const char* price, const char* more = "")
{
    return QByteArray("<NAK typ=\"") + kind + "\" kod=\"" + code + "\" lokalny=\"1\" stary_kod=\"\" norma=\"1\" "
           "stara_norma=\"1\" stara_jm=\"0\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"" + price + "\"" + more + "></NAK>";
}

QByteArray EstimateOfRows(const QByteArray& trms, const QList<QByteArray>& rows)
{
    QByteArray bytes = "<KOSZTORYS><TRMS>" + trms + "</TRMS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL>"
                       "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL><TNAK>";
    for (const QByteArray& row : rows)
        bytes += row;
    return bytes + "</TNAK></ELEMENT></ELEMENT></KOSZTORYS>";
}

QByteArray Rms(const char* kind, int number, const char* code, const char* name, const char* price)
{
    return QByteArray("<RMS typ=\"") + kind + "\" int=\"" + QByteArray::number(number) + "\" kod=\"" + code
           + "\" lokalny=\"1\" nazwa=\"" + name + "\" jm=\"r-g\" znak=\"\" flagi=\"0\" cena=\"" + price
           + "\" ilosc=\"0\"></RMS>";
}

}

// A row whose price is its input's keeps that input whatever the place of the rows: only the
// rows that match no input exactly are settled afterwards, and among them the order of the
// file decides nothing either.
TEST_F(FileTest, ARowPricedAsItsInputKeepsItWhateverTheOrderOfTheRows)
{
    const struct {
        const char* what;
        QByteArray trms;
        QList<QByteArray> rows;
        std::string expected;
    } cases[] = {
        {"a row at another price before the row of the input's price",
         Rms("10", 1, "101-0", "Murarz", "24.75"),
         {Nak("10", "101-0", "26.5"), Nak("10", "101-0", "24.75")},
         "1:101-0 Murarz 24.75 x1|2:101-0 #### Nieznany o kodzie <101-0> 26.50 x1|"
         "Mur: 101-0 24.75 ->1 n1, 101-0 26.50 ->2 n1"},
        {"two rows at other prices and an input no row takes at its price",
         Rms("20", 1, "0000006-0", "Zwir", "9.00"),
         {Nak("20", "0000006-0", "12"), Nak("20", "0000006-0", "11")},
         "1:0000006-0 Zwir 11.00 x1|2:0000006-0 #### Nieznany o kodzie <0000006-0> 12.00 x1|"
         "Mur: 0000006-0 11.00 ->1 n1, 0000006-0 12.00 ->2 n1"},
        {"rows of three inputs, one of them at its price",
         Rms("10", 1, "101-0", "Murarz", "24.75") + Rms("20", 2, "0000006-0", "Zwir", "9.00")
             + Rms("20", 3, "0000007-0", "Piasek", "7.00"),
         {Nak("10", "101-0", "30"), Nak("20", "0000006-0", "10"), Nak("10", "101-0", "24.75"),
          Nak("20", "0000007-0", "7"), Nak("20", "0000006-0", "9")},
         "1:101-0 Murarz 24.75 x1|4:101-0 #### Nieznany o kodzie <101-0> 30.00 x1|2:0000006-0 Zwir 9.00 x1|"
         "3:0000007-0 Piasek 7.00 x1|5:0000006-0 #### Nieznany o kodzie <0000006-0> 10.00 x1|"
         "Mur: 0000006-0 10.00 ->5 n1, 0000006-0 9.00 ->2 n1, 0000007-0 7.00 ->3 n1, 101-0 24.75 ->1 n1, "
         "101-0 30.00 ->4 n1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> reversed(c.rows.rbegin(), c.rows.rend());
        for (const QList<QByteArray>& rows : {c.rows, reversed}) {
            std::unique_ptr<TQ7Data> doc = Open(EstimateOfRows(c.trms, rows));
            EXPECT_EQ(InputsAndRows(*doc), c.expected);
            EXPECT_EQ(InputsAndRows(*Open(Save(*doc))), c.expected) << "saved and opened again";
        }
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
}

// A number of a row that cannot be read (text, or a price beyond any amount) was taken as 0
// without a word, and a row's price of 0 then priced its input at 0.00 for the whole estimate.
// Now each is named with its row and attribute; the user is asked before the estimate opens
// without it, and the inputs keep their prices (the row takes its input's price).
TEST_F(FileTest, AnUnreadableNumberOfARowIsToldAndTheEstimateOpensWithoutItOnlyWhenTheUserAgrees)
{
    const QByteArray trms = Rms("10", 1, "101-0", "Murarz", "24.75") + Rms("20", 2, "0000006-0", "Zwir", "9.00");
    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    const struct {
        const char* what;
        QList<QByteArray> rows;
        QString told;
        std::string opened;
    } cases[] = {
        {"a norm that is text",
         {Nak("10", "101-0", "24.75"), Nak("20", "0000006-0", "9", " norma=\"abc\"").replace("norma=\"1\" ", "")},
         QStringLiteral("Niepoprawna wartość atrybutu norma <abc> w węźle <NAK> Pozycja 2\n\r[1.   Mur]"),
         "1:101-0 Murarz 24.75 x1|2:0000006-0 Zwir 9.00 x1|Mur: 0000006-0 9.00 ->2 n0, 101-0 24.75 ->1 n1"},
        {"a price beyond any amount",
         {Nak("10", "101-0", "1e30"), Nak("20", "0000006-0", "9")},
         QStringLiteral("Niepoprawna wartość atrybutu cena <1e30> w węźle <NAK> Pozycja 1\n\r[1.   Mur]"),
         "1:101-0 Murarz 24.75 x1|2:0000006-0 Zwir 9.00 x1|Mur: 0000006-0 9.00 ->2 n1, 101-0 24.75 ->1 n1"},
        {"a price that is text, the only row of its input, before a row of the input's price",
         {Nak("20", "0000006-0", "dziewięć"), Nak("10", "101-0", "24.75"), Nak("20", "0000006-0", "9")},
         QStringLiteral("Niepoprawna wartość atrybutu cena <dziewięć> w węźle <NAK> Pozycja 1\n\r[1.   Mur]"),
         "1:101-0 Murarz 24.75 x1|2:0000006-0 Zwir 9.00 x2|"
         "Mur: 0000006-0 9.00 ->2 n1, 0000006-0 9.00 ->2 n1, 101-0 24.75 ->1 n1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = q7::toCp1250(QString::fromUtf8(EstimateOfRows(trms, c.rows)));
        prompts->boxes.clear();
        prompts->answers = {q7::BtnNo};
        EXPECT_THROW(Open(file), EEstimateDeclined);
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes.at(0).text, c.told + question);
        EXPECT_EQ(prompts->boxes.at(0).defaultButton, q7::BtnYes);

        prompts->boxes.clear();
        prompts->answers = {q7::BtnYes};
        std::unique_ptr<TQ7Data> doc = Open(file);
        EXPECT_EQ(InputsAndRows(*doc), c.opened);
        EXPECT_EQ(prompts->boxTexts(), QStringList{c.told + question});
        prompts->boxes.clear();
        EXPECT_EQ(InputsAndRows(*Open(Save(*doc))), c.opened) << "saved and opened again";
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
}

// The other numbers of the file are told the same way: by their element and attribute in
// Polish. Those of measurements, coefficients and overheads fail the reading as before; an
// input's price that cannot be read is asked about as a row's is, and the input then takes the
// price of its row.
TEST_F(FileTest, OtherUnreadableNumbersOfTheFileAreToldByTheirElementAndAttribute)
{
    const QByteArray murarz = Rms("10", 1, "101-0", "Murarz", "24.75");
    const auto position = [](const QByteArray& inside) {
        return "<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\">"
               "<TYTUL>Mur</TYTUL>" + inside + "</ELEMENT></ELEMENT></KOSZTORYS>";
    };
    const QByteArray charges = "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"8\"><NARZUT symbol=\"R\" flagi=\"0\" "
                               "stawka=\"%\" utrudnienia=\"0\" koszty=\"70\" zaopatrzenie=\"0\" zysk=\"12\"/></NARZUTY>";
    const struct {
        const char* what;
        QByteArray file;
        QString refused;
    } fatal[] = {
        {"a measured quantity that is text",
         position("<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"dwa\"/></TOBM>"),
         QStringLiteral("Brak lub niepoprawny obmiar w węźle <OBMIAR>\n\r[1.   Mur]")},
        {"a normative unit beyond any number",
         position("<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1e400\" obmiar=\"2\"/></TOBM>"),
         QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>\n\r[1.   Mur]")},
        {"a coefficient that is text",
         position("<WSPOLCZYNNIKI><WSPOLCZYNNIK opis=\"\" tabela=\"\" opcje=\"R\" wartosc=\"x\"/></WSPOLCZYNNIKI>"),
         QStringLiteral("Brak lub niepoprawna wartość w węźle <WSPOLCZYNNIK>\n\r[1.   Mur]")},
        {"an overhead rate beyond its field",
         position(QByteArray(charges).replace("%", "1e39")),
         QStringLiteral("Brak lub niepoprawna stawka w węźle <NARZUT>\n\r[1.   Mur]")},
        {"an overhead rate that is text",
         position(QByteArray(charges).replace("%", "abc")),
         QStringLiteral("Brak lub niepoprawna stawka w węźle <NARZUT>\n\r[1.   Mur]")},
        // The rest were refused in the conversion's English words.
        {"a row's flags that are text",
         EstimateOfRows(murarz, {QByteArray(Nak("10", "101-0", "24.75")).replace("flagi=\"16\"", "flagi=\"x16\"")}),
         QStringLiteral("Niepoprawna wartość atrybutu flagi <x16> w węźle <NAK> Pozycja 1\n\r[1.   Mur]")},
        {"a row's group beyond an integer",
         EstimateOfRows(murarz, {QByteArray(Nak("10", "101-0", "24.75")).replace("grupa=\"1\"", "grupa=\"99999999999\"")}),
         QStringLiteral("Niepoprawna wartość atrybutu grupa <99999999999> w węźle <NAK> Pozycja 1\n\r[1.   Mur]")},
        {"a header total that is text",
         QByteArray("<KOSZTORYS><NAGLOWEK><SUMA1 suma=\"sto\"/></NAGLOWEK>") + position("").mid(11),
         QStringLiteral("Niepoprawna wartość atrybutu suma <sto> w węźle <SUMA1>")},
        {"a scaffolding's coefficient that is text",
         QByteArray("<KOSZTORYS><RUSZTOWANIA><RUSZTOWANIE symbol=\"1\" pracownicy=\"2\" wspolczynnik=\"pół\"/>"
                    "</RUSZTOWANIA>") + position("").mid(11),
         QStringLiteral("Niepoprawna wartość atrybutu wspolczynnik <pół> w węźle <RUSZTOWANIE>")},
        // (A one-off cost's value that is text is asked about with the other damaged values.)
        // A row's kind that is text is no kind any input has; one beyond a byte was taken as
        // another kind without a word (296 as 40, equipment).
        {"a row's kind that is text",
         EstimateOfRows(murarz, {QByteArray(Nak("10", "101-0", "24.75")).replace("typ=\"10\"", "typ=\"R\"")}),
         QStringLiteral("Nieznany typ nakładu 0\n\r[1.   Mur]")},
        {"a row's kind beyond a byte",
         EstimateOfRows(murarz, {QByteArray(Nak("10", "101-0", "24.75")).replace("typ=\"10\"", "typ=\"296\"")}),
         QStringLiteral("Nieznany typ nakładu 296 Pozycja 1\n\r[1.   Mur]")},
    };
    for (const auto& c : fatal) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OpenError(q7::toCp1250(QString::fromUtf8(c.file))).toStdString(), c.refused.toStdString());
    }

    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    for (const char* price : {"1e30", "dużo"}) {
        SCOPED_TRACE(price);
        const QByteArray file = q7::toCp1250(QString::fromUtf8(EstimateOfRows(
            QByteArray(murarz).replace("24.75", price) + Rms("20", 2, "0000006-0", "Zwir", "9.00"),
            {Nak("10", "101-0", "26.5"), Nak("20", "0000006-0", "9")})));
        const QString told = QStringLiteral("Niepoprawna wartość atrybutu cena <%1> w węźle <RMS> nakładu <101-0>")
                                 .arg(QString::fromUtf8(price));
        prompts->boxes.clear();
        prompts->answers = {q7::BtnNo};
        EXPECT_THROW(Open(file), EEstimateDeclined);
        EXPECT_EQ(prompts->boxTexts(), QStringList{told + question});
        prompts->boxes.clear();
        std::unique_ptr<TQ7Data> doc = Open(file);
        EXPECT_EQ(prompts->boxTexts(), QStringList{told + question});
        EXPECT_EQ(InputsAndRows(*doc),
                  "1:101-0 Murarz 26.50 x1|2:0000006-0 Zwir 9.00 x1|Mur: 0000006-0 9.00 ->2 n1, 101-0 26.50 ->1 n1");
    }
}

// A measured quantity or a norm beyond any amount (1e308, say) was read as it stood: the
// position could then not be calculated, and the totals went without it, although the file
// opened without a word. Such a number is told with its position as a number that cannot be
// read is, and the estimate opens without it (0) only when the user agrees.
TEST_F(FileTest, AQuantityBeyondAnyAmountIsToldAndTheEstimateOpensWithoutItOnlyWhenTheUserAgrees)
{
    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    const auto file = [](const char* measured, const char* norm, const char* oldNorm) {
        const QByteArray row = Nak("10", "101-0", "24.75")
                                   .replace(" norma=\"1\"", " norma=\"" + QByteArray(norm) + "\"")
                                   .replace("stara_norma=\"1\"", "stara_norma=\"" + QByteArray(oldNorm) + "\"");
        return EstimateOfRows(Rms("10", 1, "101-0", "Murarz", "24.75"), {row})
            .replace("<TNAK>", "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" obmiar=\""
                                   + QByteArray(measured) + "\"/></TOBM><TNAK>");
    };
    const struct {
        const char* what;
        QByteArray file;
        QString told;   // empty: opens without a question
        double measured, norm, oldNorm;
    } cases[] = {
        {"a measured quantity of 1e308", file("1e308", "1", "1"),
         QStringLiteral("Niepoprawna wartość atrybutu obmiar <1e308> w węźle <OBM> Pozycja 1\n\r[1.   Mur]"), 0, 1, 1},
        {"a negative one", file("-1e300", "1", "1"),
         QStringLiteral("Niepoprawna wartość atrybutu obmiar <-1e300> w węźle <OBM> Pozycja 1\n\r[1.   Mur]"), 0, 1, 1},
        {"one past the largest amount", file("922337203685478", "1", "1"),
         QStringLiteral("Niepoprawna wartość atrybutu obmiar <922337203685478> w węźle <OBM> Pozycja 1\n\r[1.   Mur]"), 0, 1,
         1},
        {"a norm of 1e300", file("2", "1e300", "1"),
         QStringLiteral("Niepoprawna wartość atrybutu norma <1e300> w węźle <NAK> Pozycja 1\n\r[1.   Mur]"), 2, 0, 1},
        {"an old norm of -1e20", file("2", "1", "-1e20"),
         QStringLiteral("Niepoprawna wartość atrybutu stara_norma <-1e20> w węźle <NAK> Pozycja 1\n\r[1.   Mur]"), 2, 1, 0},
        {"the largest amount itself", file("922337203685477", "-922337203685477", "1"), QString(), 922337203685477.0,
         -922337203685477.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expectValues = [&](TQ7Data& doc) {
            ASSERT_EQ(doc.Nodes->Root->Children.size(), 1);
            const auto* pos = static_cast<const TQ7DatNode*>(doc.Nodes->Root->Children.at(0));
            ASSERT_EQ(pos->Survays->GetCount(), 1);
            EXPECT_EQ(pos->Survays->GetItem(0)->Measured, c.measured);
            ASSERT_EQ(pos->Naks->List.size(), 1);
            EXPECT_EQ(pos->Naks->List.at(0)->Norm, c.norm);
            EXPECT_EQ(pos->Naks->List.at(0)->OldNorm, c.oldNorm);
        };
        prompts->boxes.clear();
        if (!c.told.isEmpty()) {
            prompts->answers = {q7::BtnNo};
            EXPECT_THROW(Open(c.file), EEstimateDeclined);
            EXPECT_EQ(prompts->boxTexts(), QStringList{c.told + question});
            prompts->boxes.clear();
        }
        prompts->answers = {q7::BtnYes};
        std::unique_ptr<TQ7Data> doc = Open(c.file);
        EXPECT_EQ(prompts->boxTexts(), c.told.isEmpty() ? QStringList() : QStringList{c.told + question});
        expectValues(*doc);
        prompts->boxes.clear();
        std::unique_ptr<TQ7Data> again = Open(Save(*doc));
        EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
        expectValues(*again);
    }
}

// The estimate's own flags that did not convert refused the whole file, which had opened before;
// a VAT rate that is no number was read as 0 without a word (with VAT on, the gross total
// changed unseen); a rate beyond any amount (1e15) opened without a word and priced every
// labour row past the range of an amount, which the save wrote and the next opening refused.
// Each is now told with the other damaged values, and read as 0 only when the user agrees; the
// estimate then saves into a file that opens without the question. So are the other whole numbers
// and switches of the file that were read as 0 without a word when they held text (an input's
// flags, its local kind and number, a row's local kind and old unit, a measurement's question
// and unit, a node's id, the workers of a scaffolding, a variant's mode and switches), the words
// and letters read as their default when the program did not know them (a position's kind,
// whether it is one's own and works on the scaffolding's time, variant letters, a coefficient's
// kinds), an input of a kind the list holds none of, and a one-off equipment value that is no
// number or beyond its limit, which refused the whole file.
TEST_F(FileTest, AnUnreadableSettingOrARateNoPriceHoldsIsAskedAboutAndReadAs0OnlyWhenTheUserAgrees)
{
    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    // The value of each setting in a sound file, as the file says and as it is read.
    const struct { const char* name; QByteArray text; double read; } sound[] = {
        {"flags", "20", 20}, {"vat", "23", 23}, {"rate", "25.5", 25.5}, {"itemVat", "8", 8}, {"itemRate", "30", 30},
        {"chargeFlags", "17", 17}, {"chargeFlags2", "2", 2}, {"chargeItemFlags", "1", 1}, {"itemFlags", "16", 16},
        {"rmsFlags", "5", 5}, {"rmsLocal", "1", 1}, {"rmsInt", "7", 7}, {"local", "0", 1},
        {"oldUnit", "33", 33}, {"question", "3", 3}, {"unit", "33", 33}, {"id", "9", 9}, {"chapterId", "4", 4},
        {"workers", "3", 3}, {"mode", "1", 1}, {"struck", "-1", 1}, {"itemMode", "1", 1}, {"itemStruck", "true", 1},
        {"checked", "-1", 1}, {"cena5", "100", 100}, {"cena1", "-3.5", -3.5}, {"ilosc", "2", 2}, {"dystans", "12.5", 12.5},
        {"kind", "STANDARDOWA", PosKindStandard}, {"own", "TAK", 1}, {"time", "TAK", 1}, {"active", "A", 1},
        {"letters", "AC", 5}, {"options", "RS", CoefR | CoefS}, {"symbol", "C", 4}, {"rmsKind", "20", 2}};
    using Values = std::map<std::string, double>;
    const auto file = [&sound](const std::string& name, const QByteArray& value) {
        QByteArray text =
            "<KOSZTORYS><FLAGI flagi=\"{flags}\"/><WARIANT_OBLICZEN aktywne=\"{active}\" skreslone=\"{struck}\" "
            "tryb=\"{mode}\"><WARIANT symbol=\"{symbol}\" opis=\"Dach\"/></WARIANT_OBLICZEN><WARIANTY_ANALIZA>"
            "<WARIANT_ANALIZA opis=\"Tańszy\" aktywny=\"{checked}\">"
            "<WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"{itemStruck}\" tryb=\"{itemMode}\"/><NARZUTY "
            "flagi=\"{itemFlags}\" flagi2=\"2\" vat=\"{itemVat}\"><NARZUT symbol=\"R\" flagi=\"1\" stawka=\"{itemRate}\" "
            "utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\"/></NARZUTY></WARIANT_ANALIZA></WARIANTY_ANALIZA>"
            "<TRMS><RMS typ=\"10\" int=\"{rmsInt}\" kod=\"101-0\" lokalny=\"{rmsLocal}\" nazwa=\"Murarz\" jm=\"r-g\" "
            "znak=\"\" flagi=\"{rmsFlags}\" cena=\"24.75\"/><RMS typ=\"{rmsKind}\" int=\"8\" kod=\"0000006-0\" "
            "lokalny=\"3\" nazwa=\"Żwir\" jm=\"t\" znak=\"\" flagi=\"0\" cena=\"9\"/></TRMS><RUSZTOWANIA>"
            "<RUSZTOWANIE symbol=\"R1\" pracownicy=\"{workers}\" wspolczynnik=\"0.84\"/></RUSZTOWANIA>"
            "<KOSZTY_JEDNORAZOWE_SPRZETU><KJS kod=\"0399-1\" ilosc=\"{ilosc}\" dystans=\"{dystans}\" cena5=\"{cena5}\" "
            "cena1=\"{cena1}\"/></KOSZTY_JEDNORAZOWE_SPRZETU><ELEMENT id=\"{chapterId}\" typ=\"ROZDZIAL\"><TYTUL>Mury"
            "</TYTUL><ELEMENT id=\"{id}\" typ=\"POZYCJA\" rodzaj=\"{kind}\" warianty=\"{letters}\"><TYTUL>Mur</TYTUL>"
            "<NARZUTY flagi=\"{chargeFlags}\" flagi2=\"{chargeFlags2}\" vat=\"{vat}\"><NARZUT symbol=\"R\" "
            "flagi=\"{chargeItemFlags}\" stawka=\"{rate}\" utrudnienia=\"0\" koszty=\"65\" zaopatrzenie=\"0\" "
            "zysk=\"10\"/></NARZUTY><WSPOLCZYNNIKI><WSPOLCZYNNIK opis=\"zima\" tabela=\"\" opcje=\"{options}\" "
            "wartosc=\"1.15\"/></WSPOLCZYNNIKI><PODSTAWA katalog=\"\" tabela=\"\" wlasna=\"{own}\"/>"
            "<RUSZTOWANIE numer=\"R1\" czas=\"{time}\"/><TOBM><OBM pytanie_kod=\"{question}\" pytanie=\"\" "
            "jm_kod=\"{unit}\" normatyw=\"1\" obmiar=\"2\"/></TOBM><TNAK><NAK typ=\"10\" kod=\"101-0\" "
            "lokalny=\"{local}\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" stara_jm=\"{oldUnit}\" flagi=\"16\" "
            "znak=\"\" grupa=\"1\" cena=\"24.75\"/></TNAK></ELEMENT></ELEMENT></KOSZTORYS>";
        for (const auto& f : sound)
            text.replace("{" + QByteArray(f.name) + "}", name == f.name ? value : f.text);
        return q7::toCp1250(QString::fromUtf8(text));
    };
    const auto values = [](TQ7Data& doc) {
        const auto& pos = *static_cast<const TQ7DatNode*>(doc.Nodes->Root->Children.at(0));
        const TChgsRec& own = *pos.Charges;
        const TQ7VarListItem& analysis = *doc.VarList->GetItem(0);
        const TChgsRec& item = *analysis.Charges;
        const TQ7NakEx& row = *pos.Naks->List.at(0);
        const TQ7Survay& measured = *pos.Survays->GetItem(0);
        const TQ7KjsRow& oneOff = doc.Kjs->Rows.at(0);
        Values v{{"flags", double(doc.Flags)}, {"vat", own.VatRate}, {"rate", own.Item(1).Rate},
                 {"itemVat", item.VatRate}, {"itemRate", item.Item(1).Rate}, {"chargeFlags", own.ChargeFlags},
                 {"chargeFlags2", own.ChargeFlags2}, {"chargeItemFlags", own.Item(1).ItemFlags},
                 {"itemFlags", item.ChargeFlags}, {"local", row.GetLocalKind()},
                 {"oldUnit", row.OldUnit}, {"question", measured.QuestionCode}, {"unit", measured.UnitCode},
                 {"id", pos.Id}, {"chapterId", doc.Nodes->Root->Id}, {"workers", doc.Scafs->GetItem(0)->Workers},
                 {"mode", doc.Variant->Mode}, {"struck", doc.Variant->StruckOut()}, {"itemMode", analysis.Variant->Mode},
                 {"itemStruck", analysis.Variant->StruckOut()}, {"checked", analysis.Checked},
                 {"cena5", oneOff.Cena5.toDouble()}, {"cena1", oneOff.Cena1.toDouble()}, {"ilosc", oneOff.Quantity},
                 {"dystans", oneOff.Distance}, {"kind", pos.Naks->GetPosKind()}, {"own", pos.Naks->GetOwnPosition()},
                 {"time", pos.Naks->GetScaffoldTime()}, {"active", doc.Variant->Selected & ((1 << 26) - 1)},
                 {"letters", pos.VariantMask}, {"options", pos.Coefs->Get(0).Flags},
                 {"rmsKind", doc.RmsCache->TotalCount()}};
        // The letters described "Dach".
        int described = 0;
        for (int i = 0; i < 26; ++i)
            if (doc.Variant->GetLetterText(QChar(u'A' + i)) == QLatin1String("Dach"))
                described |= 1 << i;
        v["symbol"] = described;
        const TRmsNode& input = *row.RmsNode;
        v["rmsFlags"] = input.RmsFlags;
        v["rmsLocal"] = input.RmsLocal;
        v["rmsInt"] = input.RmsInternal;
        return v;
    };
    const QString mur = QStringLiteral("\n\r[1.   Mur]");
    const QString cheaper = QStringLiteral("\n\r[Tańszy]");
    const struct {
        const char* name;
        const char* value;
        QString told;   // empty: opens without the question
        double read;    // the value read
        Values also = {};   // other values that follow from it
    } cases[] = {
        {"flags", "abc", QStringLiteral("Niepoprawna wartość atrybutu flagi <abc> w węźle <FLAGI>"), 0},
        {"flags", "20.0", QStringLiteral("Niepoprawna wartość atrybutu flagi <20.0> w węźle <FLAGI>"), 0},
        {"flags", "2147483648", QStringLiteral("Niepoprawna wartość atrybutu flagi <2147483648> w węźle <FLAGI>"), 0},
        {"flags", "99999999999999999999",
         QStringLiteral("Niepoprawna wartość atrybutu flagi <99999999999999999999> w węźle <FLAGI>"), 0},
        {"flags", "", QString(), 0},
        {"flags", "-2147483648", QString(), -2147483648.0},
        {"vat", "abc", QStringLiteral("Niepoprawna wartość atrybutu vat <abc> w węźle <NARZUTY>") + mur, 0},
        {"vat", "NaN", QStringLiteral("Niepoprawna wartość atrybutu vat <NaN> w węźle <NARZUTY>") + mur, 0},
        {"vat", "1e39", QStringLiteral("Niepoprawna wartość atrybutu vat <1e39> w węźle <NARZUTY>") + mur, 0},
        {"vat", "1e308", QStringLiteral("Niepoprawna wartość atrybutu vat <1e308> w węźle <NARZUTY>") + mur, 0},
        {"vat", "", QString(), 0},
        // A rate whose VAT no amount holds: the gross total was a number past the range.
        {"vat", "1e20", QStringLiteral("Niepoprawna wartość atrybutu vat <1e20> w węźle <NARZUTY>") + mur, 0},
        {"vat", "3e38", QStringLiteral("Niepoprawna wartość atrybutu vat <3e38> w węźle <NARZUTY>") + mur, 0},
        {"vat", "100.01", QStringLiteral("Niepoprawna wartość atrybutu vat <100.01> w węźle <NARZUTY>") + mur, 0},
        {"vat", "-1", QStringLiteral("Niepoprawna wartość atrybutu vat <-1> w węźle <NARZUTY>") + mur, 0},
        {"vat", "100", QString(), 100},
        {"vat", "100.004", QString(), 100},
        {"vat", "0", QString(), 0},
        {"itemVat", "abc", QStringLiteral("Niepoprawna wartość atrybutu vat <abc> w węźle <NARZUTY>") + cheaper, 0},
        {"itemVat", "1e20", QStringLiteral("Niepoprawna wartość atrybutu vat <1e20> w węźle <NARZUTY>") + cheaper, 0},
        // Flags of a set that are text: once read as 0 without a word, which switched VAT and
        // the set's other options off.
        {"chargeFlags", "x149", QStringLiteral("Niepoprawna wartość atrybutu flagi <x149> w węźle <NARZUTY>") + mur, 0},
        {"chargeFlags", "149.5", QStringLiteral("Niepoprawna wartość atrybutu flagi <149.5> w węźle <NARZUTY>") + mur, 0},
        {"chargeFlags", "", QString(), 0},
        {"chargeFlags2", "1,5", QStringLiteral("Niepoprawna wartość atrybutu flagi2 <1,5> w węźle <NARZUTY>") + mur, 0},
        {"chargeItemFlags", "jeden",
         QStringLiteral("Niepoprawna wartość atrybutu flagi <jeden> w węźle <NARZUT> narzutu <R>") + mur, 0},
        {"itemFlags", "x16", QStringLiteral("Niepoprawna wartość atrybutu flagi <x16> w węźle <NARZUTY>") + cheaper, 0},
        {"rate", "1e15", QStringLiteral("Niepoprawna wartość atrybutu stawka <1e15> w węźle <NARZUT> narzutu <R>") + mur, 0},
        {"rate", "1e16", QStringLiteral("Niepoprawna wartość atrybutu stawka <1e16> w węźle <NARZUT> narzutu <R>") + mur, 0},
        {"rate", "3e38", QStringLiteral("Niepoprawna wartość atrybutu stawka <3e38> w węźle <NARZUT> narzutu <R>") + mur, 0},
        {"rate", "-1e15", QStringLiteral("Niepoprawna wartość atrybutu stawka <-1e15> w węźle <NARZUT> narzutu <R>") + mur,
         0},
        // The nearest single-precision number is past the largest amount.
        {"rate", "922337215000000",
         QStringLiteral("Niepoprawna wartość atrybutu stawka <922337215000000> w węźle <NARZUT> narzutu <R>") + mur, 0},
        // The largest amount itself is held by the number below it.
        {"rate", "922337203685477", QString(), 922337180385280.0},
        {"rate", "-922337203685477", QString(), -922337180385280.0},
        {"itemRate", "1e16",
         QStringLiteral("Niepoprawna wartość atrybutu stawka <1e16> w węźle <NARZUT> narzutu <R>") + cheaper, 0},
        // Whole numbers and switches that held text were read as 0 (off) without a word: an
        // input's flags, ...
        {"rmsFlags", "x5", QStringLiteral("Niepoprawna wartość atrybutu flagi <x5> w węźle <RMS> nakładu <101-0>"), 0},
        {"rmsFlags", "5.0", QStringLiteral("Niepoprawna wartość atrybutu flagi <5.0> w węźle <RMS> nakładu <101-0>"), 0},
        {"rmsFlags", "", QString(), 0},
        {"rmsFlags", "-2147483648", QString(), -2147483648.0},
        // ... its local kind (a local input taken for a catalogue one) and number (numbered anew
        // as in a file without them), ...
        {"rmsLocal", "lokalny", QStringLiteral("Niepoprawna wartość atrybutu lokalny <lokalny> w węźle <RMS> nakładu <101-0>"),
         0, {{"local", 0}}},
        {"rmsInt", "siedem", QStringLiteral("Niepoprawna wartość atrybutu int <siedem> w węźle <RMS> nakładu <101-0>"), 1},
        {"rmsInt", "", QString(), 1},
        // ... a row's local kind and old unit, ...
        {"local", "x", QStringLiteral("Niepoprawna wartość atrybutu lokalny <x> w węźle <NAK> Pozycja 1") + mur, 1},
        {"oldUnit", "m2", QStringLiteral("Niepoprawna wartość atrybutu stara_jm <m2> w węźle <NAK> Pozycja 1") + mur, 0},
        // ... a measurement's question and unit (a whole number beyond any unit code too), ...
        {"question", "3a", QStringLiteral("Niepoprawna wartość atrybutu pytanie_kod <3a> w węźle <OBM> Pozycja 1") + mur, 0},
        {"unit", "m3", QStringLiteral("Niepoprawna wartość atrybutu jm_kod <m3> w węźle <OBM> Pozycja 1") + mur, 0},
        {"unit", "175", QStringLiteral("Niepoprawna wartość atrybutu jm_kod <175> w węźle <OBM> Pozycja 1") + mur, 0},
        {"unit", "-1", QStringLiteral("Niepoprawna wartość atrybutu jm_kod <-1> w węźle <OBM> Pozycja 1") + mur, 0},
        {"unit", "", QString(), 0},
        // ... a node's id (numbered anew, as a node without one), ...
        {"id", "dziewięć", QStringLiteral("Niepoprawna wartość atrybutu id <dziewięć> w węźle <ELEMENT>") + mur, 6},
        {"chapterId", "4.0", QStringLiteral("Niepoprawna wartość atrybutu id <4.0> w węźle <ELEMENT>\n\r[Mury]"), 10},
        // ... the workers of a scaffolding, ...
        {"workers", "trzech",
         QStringLiteral("Niepoprawna wartość atrybutu pracownicy <trzech> w węźle <RUSZTOWANIE> rusztowania <R1>"), 0},
        // ... a variant's mode and switches, of the estimate and of an analysis variant.
        {"mode", "wszystkie", QStringLiteral("Niepoprawna wartość atrybutu tryb <wszystkie> w węźle <WARIANT_OBLICZEN>"), 0},
        {"struck", "tak", QStringLiteral("Niepoprawna wartość atrybutu skreslone <tak> w węźle <WARIANT_OBLICZEN>"), 0},
        {"struck", "FALSE", QString(), 0},
        {"itemMode", "1,0", QStringLiteral("Niepoprawna wartość atrybutu tryb <1,0> w węźle <WARIANT_OBLICZEN>") + cheaper, 0},
        {"itemStruck", "yes", QStringLiteral("Niepoprawna wartość atrybutu skreslone <yes> w węźle <WARIANT_OBLICZEN>") + cheaper,
         0},
        {"checked", "nie", QStringLiteral("Niepoprawna wartość atrybutu aktywny <nie> w węźle <WARIANT_ANALIZA>") + cheaper, 0},
        // A one-off equipment price beyond the largest amount refused the whole file, as text that
        // is no number still does.
        {"cena5", "922337203685477.5808",
         QStringLiteral("Niepoprawna wartość atrybutu cena5 <922337203685477.5808> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"cena1", "-1e300", QStringLiteral("Niepoprawna wartość atrybutu cena1 <-1e300> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"cena5", "922337203685477.5807", QString(), 922337203685477.5807},
        // A one-off cost's quantity or distance that is text, or beyond what the row holds, and a
        // price that is text, refused the whole file: asked about as a price beyond any amount is.
        {"ilosc", "dwa", QStringLiteral("Niepoprawna wartość atrybutu ilosc <dwa> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"ilosc", "65536", QStringLiteral("Niepoprawna wartość atrybutu ilosc <65536> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"ilosc", "-1", QStringLiteral("Niepoprawna wartość atrybutu ilosc <-1> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"ilosc", "2.5", QStringLiteral("Niepoprawna wartość atrybutu ilosc <2.5> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"ilosc", "65535", QString(), 65535},
        {"dystans", "daleko", QStringLiteral("Niepoprawna wartość atrybutu dystans <daleko> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"dystans", "-1.7976931348623157e308",
         QStringLiteral("Niepoprawna wartość atrybutu dystans <-1.7976931348623157e308> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"dystans", "", QStringLiteral("Niepoprawna wartość atrybutu dystans <> w węźle <KJS> sprzętu <0399-1>"), 0},
        {"cena5", "sto", QStringLiteral("Niepoprawna wartość atrybutu cena5 <sto> w węźle <KJS> sprzętu <0399-1>"), 0},
        // Words the program does not know were read as their default without a word: a position's
        // kind (a standard position), ...
        {"kind", "SPECJALNA", QStringLiteral("Niepoprawna wartość atrybutu rodzaj <SPECJALNA> w węźle <ELEMENT>") + mur,
         PosKindStandard},
        {"kind", "zagregowana", QString(), PosKindAggregated},
        {"kind", " ZAGREGOWANA ", QString(), PosKindAggregated},
        {"kind", "NIC", QString(), PosKindStandard},
        {"kind", "", QString(), PosKindStandard},
        // ... whether it is one's own and works on the scaffolding's time (only "TAK" said yes), ...
        {"own", "tak", QStringLiteral("Niepoprawna wartość atrybutu wlasna <tak> w węźle <PODSTAWA>") + mur, 0},
        {"own", "1", QStringLiteral("Niepoprawna wartość atrybutu wlasna <1> w węźle <PODSTAWA>") + mur, 0},
        {"own", "NIE", QString(), 0},
        {"own", "", QString(), 0},
        {"time", "T", QStringLiteral("Niepoprawna wartość atrybutu czas <T> w węźle <RUSZTOWANIE>") + mur, 0},
        {"time", " TAK", QString(), 1},
        // ... the letters of the variant and of a node (a "1" was letter Q), ...
        {"active", "1", QStringLiteral("Niepoprawna wartość atrybutu aktywne <1> w węźle <WARIANT_OBLICZEN>"), 0},
        {"active", "A;B", QStringLiteral("Niepoprawna wartość atrybutu aktywne <A;B> w węźle <WARIANT_OBLICZEN>"), 3},
        {"active", "ab", QString(), 3},
        {"letters", "A-C", QStringLiteral("Niepoprawna wartość atrybutu warianty <A-C> w węźle <ELEMENT>") + mur, 5},
        {"symbol", "CD", QStringLiteral("Niepoprawna wartość atrybutu symbol <CD> w węźle <WARIANT>"), 0},
        {"symbol", "c", QStringLiteral("Niepoprawna wartość atrybutu symbol <c> w węźle <WARIANT>"), 0},
        // ... and the kinds a coefficient multiplies (a small letter was none).
        {"options", "rs", QStringLiteral("Niepoprawna wartość atrybutu opcje <rs> w węźle <WSPOLCZYNNIK>") + mur, 0},
        {"options", "R+S", QStringLiteral("Niepoprawna wartość atrybutu opcje <R+S> w węźle <WSPOLCZYNNIK>") + mur,
         CoefR | CoefS},
        {"options", "", QString(), 0},
        // An input of a kind the list holds none of was left out after a box, and the estimate
        // opened without the question: left out only when the user agrees.
        {"rmsKind", "70", QStringLiteral("Niepoprawna wartość atrybutu typ <70> w węźle <RMS> nakładu <0000006-0>"), 1},
        {"rmsKind", "120", QStringLiteral("Niepoprawna wartość atrybutu typ <120> w węźle <RMS> nakładu <0000006-0>"), 1},
        {"rmsKind", "M", QStringLiteral("Niepoprawna wartość atrybutu typ <M> w węźle <RMS> nakładu <0000006-0>"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const QByteArray bytes = file(c.name, c.value);
        Values expected;
        for (const auto& f : sound)
            expected[f.name] = f.read;
        expected[c.name] = c.read;
        for (const auto& [name, read] : c.also)
            expected[name] = read;
        prompts->boxes.clear();
        if (!c.told.isEmpty()) {
            prompts->answers = {q7::BtnNo};
            EXPECT_THROW(Open(bytes), EEstimateDeclined);
            EXPECT_EQ(prompts->boxTexts(), QStringList{c.told + question});
            prompts->boxes.clear();
        }
        prompts->answers = {q7::BtnYes};
        std::unique_ptr<TQ7Data> doc;
        EXPECT_NO_THROW(doc = Open(bytes)) << OpenError(bytes).toStdString();
        if (!doc)
            continue;
        EXPECT_EQ(prompts->boxTexts().join(u'|').toStdString(),
                  c.told.isEmpty() ? std::string() : (c.told + question).toStdString());
        EXPECT_EQ(values(*doc), expected);
        prompts->boxes.clear();
        const QByteArray saved = Save(*doc);
        std::unique_ptr<TQ7Data> again = Open(saved);
        EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(values(*again), expected);
        EXPECT_EQ(Save(*again), saved);
    }
}

// A file holding one number of each kind the estimate file keeps, every one sound but the one
// named by key, which holds text.
QByteArray NumbersFile(const char* key, const char* text)
{
    static const QByteArray base =
        "<KOSZTORYS><FLAGI flagi=\"{flagi}\"/><NAGLOWEK><SUMA1 suma=\"{suma}\"/></NAGLOWEK>"
        "<WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"0\" tryb=\"{tryb}\"/><TRMS>"
        "<RMS typ=\"10\" int=\"1\" kod=\"101-0\" lokalny=\"1\" nazwa=\"Murarz\" jm=\"r-g\" znak=\"\" flagi=\"{rmsflagi}\" "
        "cena=\"{cena}\" ilosc=\"0\"/></TRMS><RUSZTOWANIA><RUSZTOWANIE symbol=\"R1\" pracownicy=\"{pracownicy}\" "
        "wspolczynnik=\"{wspolczynnik}\"/></RUSZTOWANIA><KOSZTY_JEDNORAZOWE_SPRZETU><KJS kod=\"101-0\" "
        "ilosc=\"{ilosc}\" dystans=\"{dystans}\" cena5=\"{cena5}\" cena1=\"{cena1}\"/></KOSZTY_JEDNORAZOWE_SPRZETU>"
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL>"
        "<NARZUTY flagi=\"17\" flagi2=\"2\" vat=\"{vat}\"><NARZUT symbol=\"R\" flagi=\"1\" stawka=\"{stawka}\" "
        "utrudnienia=\"{utrudnienia}\" koszty=\"{koszty}\" zaopatrzenie=\"{zaopatrzenie}\" zysk=\"{zysk}\"/></NARZUTY>"
        "<WSPOLCZYNNIKI><WSPOLCZYNNIK opis=\"\" tabela=\"\" opcje=\"R\" wartosc=\"{wartosc}\"/></WSPOLCZYNNIKI>"
        "<RUSZTOWANIE numer=\"R1\"/><TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"{normatyw}\" "
        "obmiar=\"{obmiar}\"/></TOBM><TNAK><NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\" stary_kod=\"\" norma=\"{norma}\" "
        "stara_norma=\"{stara_norma}\" stara_jm=\"{stara_jm}\" flagi=\"{nakflagi}\" znak=\"\" grupa=\"{grupa}\" "
        "cena=\"{cena}\"/></TNAK></ELEMENT></ELEMENT></KOSZTORYS>";
    static const struct { const char* key; const char* text; } sound[] = {
        {"flagi", "20"}, {"suma", "12.5"}, {"tryb", "0"}, {"rmsflagi", "0"}, {"cena", "24.75"}, {"pracownicy", "3"},
        {"wspolczynnik", "0.84"}, {"ilosc", "2"}, {"dystans", "12.5"}, {"cena5", "100"}, {"cena1", "3.5"},
        {"vat", "23"}, {"stawka", "25.5"}, {"utrudnienia", "5"}, {"koszty", "65"}, {"zaopatrzenie", "8"},
        {"zysk", "10"}, {"wartosc", "1.15"}, {"normatyw", "1"}, {"obmiar", "2"}, {"norma", "1.5"},
        {"stara_norma", "1.5"}, {"stara_jm", "33"}, {"nakflagi", "16"}, {"grupa", "1"}};
    QByteArray bytes = base;
    for (const auto& s : sound)
        bytes.replace("{" + QByteArray(s.key) + "}", std::strcmp(s.key, key) == 0 ? text : s.text);
    return bytes;
}

// A double with every digit that tells it from its neighbours.
QString Digits(double v)
{
    return QString::number(v, 'g', 17);
}

// An amount in its ten-thousandths.
QString Amount(q7::Currency v)
{
    return QString::number(v.raw());
}

// The number of the model that the attribute key of NumbersFile sets.
QString NumberOfFile(TQ7Data& doc, const std::string& key)
{
    const auto* pos = static_cast<const TQ7DatNode*>(doc.Nodes->Root->Children.at(0));
    const TQ7NakEx* row = pos->Naks->List.at(0);
    const TChgsItem& r = pos->Charges->Item(1);
    const TQ7KjsRow& kjs = doc.Kjs->Rows.at(0);
    const TQ7Scaf* scaf = doc.Scafs->GetItem(0);
    if (key == "flagi") return QString::number(doc.Flags);
    if (key == "suma") return QString::number(doc.Header->Total.raw());
    if (key == "tryb") return QString::number(doc.Variant->Mode);
    if (key == "rmsflagi") return QString::number(doc.RmsCache->FindByInt(1)->RmsFlags);
    if (key == "cena")
        return QString::number(row->RmsNode->RmsPrice.value_or(q7::Currency()).raw()) + u'/'
               + QString::number(row->Price.raw());
    if (key == "pracownicy") return QString::number(scaf->Workers);
    if (key == "wspolczynnik") return Digits(scaf->W);
    if (key == "ilosc") return QString::number(kjs.Quantity);
    if (key == "dystans") return Digits(kjs.Distance);
    if (key == "cena5") return Amount(kjs.Cena5);
    if (key == "cena1") return Amount(kjs.Cena1);
    if (key == "vat") return Digits(pos->Charges->VatRate);
    if (key == "stawka") return Digits(r.Rate);
    if (key == "utrudnienia") return Digits(r.Difficulty);
    if (key == "koszty") return Digits(r.IndirectCost);
    if (key == "zaopatrzenie") return Digits(r.PurchaseCost);
    if (key == "zysk") return Digits(r.Profit);
    if (key == "wartosc") return Digits(pos->Coefs->Items.at(0).Value);
    if (key == "normatyw") return Digits(pos->Survays->GetItem(0)->Normative);
    if (key == "obmiar") return Digits(pos->Survays->GetItem(0)->Measured);
    if (key == "norma") return Digits(row->Norm);
    if (key == "stara_norma") return Digits(row->OldNorm);
    if (key == "stara_jm") return QString::number(row->OldUnit);
    if (key == "nakflagi") return QString::number(row->Flags);
    if (key == "grupa") return QString::number(row->Group);
    return QStringLiteral("?");
}

void FileTest::ExpectKeptThroughASave(const char* key, const std::string& text, const std::optional<QString>& read)
{
    prompts->boxes.clear();
    const QByteArray bytes = NumbersFile(key, text.c_str());
    std::unique_ptr<TQ7Data> doc;
    EXPECT_NO_THROW(doc = Open(bytes)) << OpenError(bytes).toStdString();
    if (!doc)
        return;
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
    const QString opened = NumberOfFile(*doc, key);
    if (read)
        EXPECT_EQ(opened.toStdString(), read->toStdString());
    QByteArray saved;
    EXPECT_NO_THROW(saved = Save(*doc)) << BoxTexts().join(u'|').toStdString();
    prompts->boxes.clear();
    std::unique_ptr<TQ7Data> again;
    EXPECT_NO_THROW(again = Open(saved)) << OpenError(saved).toStdString();
    if (!again)
        return;
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_EQ(NumberOfFile(*again, key).toStdString(), opened.toStdString());
    EXPECT_EQ(Save(*again), saved);
}

// Every number the file holds, read at the edge of its range, is written so that it reads back
// the same: no question, no refusal, the same value and the same bytes on the next save. An
// input's price at the largest amount was read back through a double, which rounded it past
// the range, and the estimate then opened with the price left out.
TEST_F(FileTest, EveryNumberReadAtTheEdgeOfItsRangeIsSavedSoThatItReadsBackTheSame)
{
    const char* maxAmount = "922337203685477.5807";
    const char* minAmount = "-922337203685477.5808";
    const char* maxFloat = "3.4028234663852886e38";
    // The largest real whose 15 digits, as the writers give them, read back.
    const char* maxReal = "1.79769313486231e308";
    const struct {
        const char* key;
        const char* text;
        QString read;   // the value as NumberOfFile gives it
    } cases[] = {
        {"flagi", "2147483647", QStringLiteral("2147483647")},
        {"flagi", "-2147483648", QStringLiteral("-2147483648")},
        {"suma", maxAmount, QStringLiteral("9223372036854775807")},
        {"suma", minAmount, QStringLiteral("-9223372036854775808")},
        {"tryb", "-2147483648", QStringLiteral("-2147483648")},
        {"rmsflagi", "2147483647", QStringLiteral("2147483647")},
        {"cena", maxAmount, QStringLiteral("9223372036854775807/9223372036854775807")},
        {"cena", minAmount, QStringLiteral("-9223372036854775808/-9223372036854775808")},
        {"cena", "0.0001", QStringLiteral("1/1")},
        {"pracownicy", "2147483647", QStringLiteral("2147483647")},
        {"wspolczynnik", maxReal, Digits(1.79769313486231e308)},
        {"wspolczynnik", "4.9e-324", Digits(std::numeric_limits<double>::denorm_min())},
        {"ilosc", "65535", QStringLiteral("65535")},
        {"dystans", maxReal, Digits(1.79769313486231e308)},
        // One-off prices are amounts as the others, exact to their 4 decimals at any size.
        {"cena5", maxAmount, QStringLiteral("9223372036854775807")},
        {"cena1", minAmount, QStringLiteral("-9223372036854775808")},
        {"cena5", "4528611873604.8217", QStringLiteral("45286118736048217")},
        {"cena1", "-922337203685.4775", QStringLiteral("-9223372036854775")},
        // A VAT rate from 0 to 100 %: its VAT of any net is an amount.
        {"vat", "100", Digits(100.0f)},
        {"vat", "0", Digits(0.0f)},
        {"stawka", "922337203685477", Digits(922337180385280.0)},
        {"stawka", "-922337203685477", Digits(-922337180385280.0)},
        {"utrudnienia", maxFloat, Digits(std::numeric_limits<float>::max())},
        {"koszty", "-3.4028234663852886e38", Digits(-std::numeric_limits<float>::max())},
        {"zaopatrzenie", maxFloat, Digits(std::numeric_limits<float>::max())},
        {"zysk", maxFloat, Digits(std::numeric_limits<float>::max())},
        {"wartosc", "1.7e38", Digits(q7::roundToReal48(1.7e38))},
        {"wartosc", "-1.79769313486231e308", Digits(-1.79769313486231e308)},
        {"wartosc", "-1.7e38", Digits(q7::roundToReal48(-1.7e38))},
        {"normatyw", maxReal, Digits(1.79769313486231e308)},
        {"obmiar", "922337203685477", Digits(922337203685477.0)},
        {"obmiar", "-922337203685477", Digits(-922337203685477.0)},
        {"norma", "922337203685477", Digits(922337203685477.0)},
        {"stara_norma", "-922337203685477", Digits(-922337203685477.0)},
        {"stara_jm", "174", QStringLiteral("174")},
        {"nakflagi", "-2147483648", QStringLiteral("-2147483648")},
        {"grupa", "2147483647", QStringLiteral("2147483647")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        ExpectKeptThroughASave(c.key, c.text, c.read);
    }

    // Beyond those edges a number is refused as one that is no number: the largest doubles
    // would be written as 15 digits beyond any double. (A one-off cost's distance or price beyond
    // them is asked about with the other damaged values, as one that is no number is.)
    const QString mur = QStringLiteral("\n\r[1.   Mur]");
    const struct {
        const char* key;
        const char* text;
        QString refused;
    } beyond[] = {
        {"wspolczynnik", "1.7976931348623157e308",
         QStringLiteral("Niepoprawna wartość atrybutu wspolczynnik <1.7976931348623157e308> w węźle <RUSZTOWANIE>")},
        {"normatyw", "1.7976931348623157e308", QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>") + mur},
        {"wartosc", "1.7976931348623157e308", QStringLiteral("Brak lub niepoprawna wartość w węźle <WSPOLCZYNNIK>") + mur},
    };
    for (const auto& c : beyond) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        EXPECT_EQ(OpenError(NumbersFile(c.key, c.text)).toStdString(), c.refused.toStdString());
    }
}

// A number with more decimals (or more digits) than the file keeps was taken as it stood: the
// model held one value after the opening and the save wrote another (a measured quantity in 5
// decimals, a normative unit, a coefficient and the overhead rates in 4, the VAT rate in 2, the
// scaffolding coefficient and a distance in 15 digits, a norm of more than 15 digits rounded to 5
// decimals first), so the values changed by the next opening. Each is now read as the save
// writes it: opened, saved and opened again, the same value and the same bytes.
TEST_F(FileTest, EveryNumberWithMoreDecimalsThanTheFileKeepsOpensAsItsSaveGivesItBack)
{
    const auto single = [](double v) { return Digits(float(v)); };
    const struct {
        const char* key;
        const char* text;
        QString read;   // the value as NumberOfFile gives it: the one the writer keeps
    } cases[] = {
        // 5 decimals of a measured quantity, halves away from 0, on its first 15 digits.
        {"obmiar", "2.123456", Digits(2.12346)},
        {"obmiar", "-2.123455", Digits(-2.12346)},
        {"obmiar", "0.000004", Digits(0)},
        {"obmiar", "12345678901.123456", Digits(12345678901.1235)},
        {"obmiar", "922337203685476.99", Digits(922337203685477.0)},
        // 4 of a normative unit.
        {"normatyw", "1.23456", Digits(1.2346)},
        {"normatyw", "0.00015", Digits(0.0002)},
        {"normatyw", "100.00004", Digits(100)},
        {"normatyw", "123456789012.12345", Digits(123456789012.123)},
        // A norm is rounded to 5 decimals, and written in 15 digits.
        {"norma", "1.2345678", Digits(1.23457)},
        {"norma", "12345678901.123456", Digits(12345678901.1235)},
        {"stara_norma", "-0.000005", Digits(-0.00001)},
        {"stara_norma", "-12345678901.123456", Digits(-12345678901.1235)},
        // A coefficient in 4, at the precision of its field.
        {"wartosc", "1.123456", Digits(q7::roundToReal48(1.1235))},
        {"wartosc", "0.00005", Digits(q7::roundToReal48(0.0001))},
        {"wartosc", "1234567.12345", Digits(q7::roundToReal48(1234567.1235))},
        // Overhead rates in 4, the VAT rate in 2, each in single precision.
        {"stawka", "25.123456", single(25.1235)},
        {"stawka", "1234.56789", single(1234.5679)},
        {"utrudnienia", "5.55555", single(5.5556)},
        {"koszty", "65.00004", single(65)},
        {"zaopatrzenie", "8.12345", single(8.1235)},
        {"zysk", "10.99999", single(11)},
        {"vat", "23.456", single(23.46)},
        {"vat", "7.005", single(7.01)},
        // Reals in their 15 digits.
        {"wspolczynnik", "0.123456789012345678", Digits(0.123456789012346)},
        {"dystans", "1.00000000000000123", Digits(1)},
        {"dystans", "12.3456789012345678", Digits(12.3456789012346)},
        // Amounts in 4 decimals, as they were read before.
        {"cena", "24.75005", QStringLiteral("247501/247501")},
        {"suma", "12.34565", QStringLiteral("123457")},
        {"cena5", "100.12345", QStringLiteral("1001235")},
        {"cena1", "1.123456", QStringLiteral("11235")},
        // From 10^12 zł a double held no fourth decimal: the price drifted at every opening.
        {"cena5", "4528611873604.82175", QStringLiteral("45286118736048218")},
        {"cena1", "922337203685.47755", QStringLiteral("9223372036854776")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        ExpectKeptThroughASave(c.key, c.text, c.read);
    }

    // Numbers of every size with up to 8 decimals: each opens as its save reopens it.
    std::mt19937 random(20261217);
    const auto digits = [&random](int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += char('0' + random() % 10);
        return out;
    };
    for (const char* key : {"obmiar", "normatyw", "norma", "stara_norma", "wartosc", "stawka", "utrudnienia", "koszty",
                            "zaopatrzenie", "zysk", "vat", "wspolczynnik", "dystans", "cena", "suma", "cena5", "cena1"}) {
        // A VAT rate lies from 0 to 100.
        const bool vat = std::strcmp(key, "vat") == 0;
        for (int i = 0; i < 24; ++i) {
            const std::string text = vat ? digits(1 + int(random() % 2)) + '.' + digits(1 + int(random() % 8))
                                         : (random() % 2 ? "-" : "") + digits(1 + int(random() % 14)) + '.'
                                               + digits(1 + int(random() % 8));
            SCOPED_TRACE(std::string(key) + "=" + text);
            ExpectKeptThroughASave(key, text, std::nullopt);
        }
    }
}

// A row whose price cannot be read, of an input the file's list lacks, made an input of its own
// at 0.00 beside the one a row of the same input made at its price. Such a row joins the input
// the other rows settle on, whatever the order of the rows; only a row that has no other makes
// the input at 0.00 it needs.
TEST_F(FileTest, ARowWhosePriceIsLeftOutJoinsTheInputOfItsSiblingsAndMakesNoneOfItsOwn)
{
    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    const QByteArray murarz = Rms("10", 1, "101-0", "Murarz", "24.75");
    const struct {
        const char* what;
        QByteArray trms;
        QList<QByteArray> rows;
        std::string opened;
    } cases[] = {
        {"the input missing from the list, a row at its price",
         murarz,
         {Nak("20", "0000007-0", "x"), Nak("20", "0000007-0", "7")},
         "1:101-0 Murarz 24.75 x0|2:0000007-0 #### Nieznany o kodzie <0000007-0> 7.00 x2|"
         "Mur: 0000007-0 7.00 ->2 n1, 0000007-0 7.00 ->2 n1"},
        {"the input missing from the list, rows at two prices",
         murarz,
         {Nak("20", "0000007-0", "8"), Nak("20", "0000007-0", "x"), Nak("20", "0000007-0", "7")},
         "1:101-0 Murarz 24.75 x0|2:0000007-0 #### Nieznany o kodzie <0000007-0> 7.00 x2|"
         "3:0000007-0 #### Nieznany o kodzie <0000007-0> 8.00 x1|"
         "Mur: 0000007-0 7.00 ->2 n1, 0000007-0 7.00 ->2 n1, 0000007-0 8.00 ->3 n1"},
        {"the input listed at another price than its row's",
         murarz,
         {Nak("10", "101-0", "x"), Nak("10", "101-0", "26.5")},
         "1:101-0 Murarz 26.50 x2|Mur: 101-0 26.50 ->1 n1, 101-0 26.50 ->1 n1"},
        {"the input missing from the list and no other row",
         murarz,
         {Nak("20", "0000007-0", "x")},
         "1:101-0 Murarz 24.75 x0|2:0000007-0 #### Nieznany o kodzie <0000007-0> 0.00 x1|Mur: 0000007-0 0.00 ->2 n1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> reversed(c.rows.rbegin(), c.rows.rend());
        for (const QList<QByteArray>& rows : {c.rows, reversed}) {
            prompts->boxes.clear();
            std::unique_ptr<TQ7Data> doc = Open(EstimateOfRows(c.trms, rows));
            EXPECT_EQ(InputsAndRows(*doc), c.opened);
            // The row whose price is "x".
            qsizetype damaged = 0;
            while (damaged < rows.size() && !rows.at(damaged).contains("cena=\"x\""))
                ++damaged;
            const QString row = QString::number(damaged + 1);
            EXPECT_EQ(prompts->boxTexts(),
                      QStringList{QStringLiteral("Niepoprawna wartość atrybutu cena <x> w węźle <NAK> Pozycja ") + row
                                  + QStringLiteral("\n\r[1.   Mur]") + question});
            prompts->boxes.clear();
            EXPECT_EQ(InputsAndRows(*Open(Save(*doc))), c.opened) << "saved and opened again";
            EXPECT_TRUE(prompts->boxes.isEmpty());
        }
    }
}

// Text held in markup inside a title (as other programs may write it) was lost: the title was
// its first piece alone, empty when the markup came first, and saving wrote it so; a comment
// before the text became the title. Such text is kept. Markup nested deeper than any file read
// is refused by its line, however deep, as any file nested so deep is.
TEST_F(FileTest, TextInMarkupInsideATitleIsKeptAndMarkupNestedTooDeepIsRefused)
{
    const auto estimate = [](const QByteArray& title) {
        return q7::toCp1250(QString::fromUtf8("<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>" + title
                                              + "</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL>"
                                                "</ELEMENT></ELEMENT></KOSZTORYS>"));
    };
    // KOSZTORYS, ELEMENT and TYTUL take the first three of the 512 levels.
    const auto nested = [](int levels, const QByteArray& text) {
        return QByteArray("<B>").repeated(levels) + text + QByteArray("</B>").repeated(levels);
    };
    const struct {
        const char* what;
        QByteArray title;
        QString kept;
    } kept[] = {
        {"text in markup", "<B>Dach</B>", QStringLiteral("Dach")},
        {"text around markup", "Roboty <B>ziemne</B> – <I>wykopy</I>", QStringLiteral("Roboty ziemne – wykopy")},
        {"markup in markup", "<I><B>Roboty</B> ziemne</I>", QStringLiteral("Roboty ziemne")},
        {"a comment before the text", "<!-- uwaga -->Dach", QStringLiteral("Dach")},
        {"a CDATA section in markup", "<B><![CDATA[a < b]]></B>", QStringLiteral("a < b")},
        {"markup as deep as any file may nest", nested(509, "Dach"), QStringLiteral("Dach")},
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TQ7Data> doc;
        ASSERT_NO_THROW(doc = Open(estimate(c.title))) << OpenError(estimate(c.title)).toStdString();
        EXPECT_EQ(doc->Nodes->Root->Title, c.kept);
        // Saved as text, it comes back.
        std::unique_ptr<TQ7Data> again = Open(Save(*doc));
        EXPECT_EQ(again->Nodes->Root->Title, c.kept);
        EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
    }

    const QString refused = QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <B> (więcej niż 512 poziomów)");
    for (const int levels : {510, 1000000}) {
        SCOPED_TRACE(levels);
        EXPECT_EQ(OpenError(estimate(nested(levels, "Dach"))), refused + QStringLiteral(", wiersz 1"));
        EXPECT_FALSE(FQ7CXml().Active());
    }
    // From a file, named by the file.
    const QString file = q7test::freshDir(QStringLiteral("markup")) + QStringLiteral("/tytul.q7x");
    WriteFile(file, "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r" + estimate(nested(600, "Dach")));
    TQ7Data fromFile;
    try {
        LoadEstimateFile(fromFile, file);
        ADD_FAILURE() << "opened";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.Code, XmlErrTooDeep);
        EXPECT_EQ(e.message(), refused + QStringLiteral(" w pliku <") + file + QStringLiteral(">, wiersz 2"));
    }
}

namespace {

// Whether the bytes hold only characters XML allows: no control character but TAB, LF and CR,
// raw or as a character reference.
std::string CharactersXmlRefuses(const QByteArray& bytes)
{
    std::string found;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            found += "raw " + std::to_string(c) + " at " + std::to_string(i) + "; ";
    }
    static const QRegularExpression reference(QStringLiteral("&#(x[0-9A-Fa-f]+|[0-9]+);"));
    for (auto it = reference.globalMatch(QString::fromLatin1(bytes)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString digits = m.captured(1);
        const uint code = digits.startsWith(u'x') ? digits.mid(1).toUInt(nullptr, 16) : digits.toUInt();
        if (code < 0x20 && code != '\t' && code != '\n' && code != '\r')
            found += "reference " + m.captured(0).toStdString() + "; ";
    }
    return found;
}

}

// Control characters typed or read into a text were saved as they were, raw or as references:
// the saved estimate was no well-formed XML, and other programs refused it. Each is saved as a
// "?"; every other character comes back as it was.
TEST_F(FileTest, ControlCharactersOfTextsAreSavedAsQuestionMarksInAFileOtherProgramsRead)
{
    QString controls;
    for (char16_t c = 1; c < 0x20; ++c)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            controls += QChar(c);
    const QString marks(controls.size(), u'?');
    const QString text = QStringLiteral("Ściana\t") + controls + QStringLiteral(" \"&<>' ż");
    const QString saved = QStringLiteral("Ściana\t") + marks + QStringLiteral(" \"&<>' ż");

    data->Symbol = text;
    TQ7TopNode* root = MakeRoot(text);
    root->CalcText = text;
    data->SetDescription(text);
    data->TitleValues.AddField(QStringLiteral("edInwestor"), TQ7TitleKind::Text, text);
    data->Variant->SetLetterText(u'A', text);
    TQ7DatNode* p = AddPosition(root, text, text, text);
    p->CpvName = text;
    auto* line = new TQ7Survay();
    line->Node = p;
    line->Question = text;
    line->Normative = 1;
    line->SetMeasured(2);
    p->Survays->Add(line);
    TQ7NakEx* row = AddRow(p, 20, QStringLiteral("1234567-1"), 12.5);
    row->RmsNode->RmsName = text;
    root->AssignIds();

    const QByteArray bytes = Save(*data);
    EXPECT_EQ(CharactersXmlRefuses(bytes), "");
    pugi::xml_document dom;
    EXPECT_TRUE(dom.load_buffer(bytes.constData(), size_t(bytes.size())));

    std::unique_ptr<TQ7Data> doc = Open(bytes);
    EXPECT_EQ(doc->Symbol, saved);
    EXPECT_EQ(doc->Nodes->Root->Title, saved);
    EXPECT_EQ(doc->Nodes->Root->CalcText, saved);
    EXPECT_EQ(doc->Description, QStringList{saved});
    EXPECT_EQ(doc->TitleField(QStringLiteral("edInwestor")).toString(), saved);
    EXPECT_EQ(doc->Variant->GetLetterText(u'A'), saved);
    auto* q = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    EXPECT_EQ(q->Title, saved);
    EXPECT_EQ(q->Catalogue, saved);
    EXPECT_EQ(q->Table, saved);
    EXPECT_EQ(q->CpvName, saved);
    ASSERT_EQ(q->Survays->GetCount(), 1);
    EXPECT_EQ(q->Survays->GetItem(0)->Question, saved);
    ASSERT_EQ(q->Naks->List.size(), 1);
    EXPECT_EQ(q->Naks->List.at(0)->RmsNode->RmsName, saved);
    EXPECT_EQ(Save(*doc), bytes);

    // Read into a title from a file (as references, which the reader takes), saved the same way.
    const QByteArray read = Save(*Open("<KOSZTORYS symbol=\"a&#1;b\"><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach&#2;&#x1F;"
                                       "kryty</TYTUL><OBLICZENIA><![CDATA[2\x03*3]]></OBLICZENIA></ELEMENT></KOSZTORYS>"));
    EXPECT_EQ(CharactersXmlRefuses(read), "");
    std::unique_ptr<TQ7Data> again = Open(read);
    EXPECT_EQ(again->Symbol, QStringLiteral("a?b"));
    EXPECT_EQ(again->Nodes->Root->Title, QStringLiteral("Dach??kryty"));
    EXPECT_EQ(again->Nodes->Root->CalcText, QStringLiteral("2?*3"));
}

// Characters outside Windows-1250 typed or read into a text ("m²", an emoji, other scripts) were
// saved as "?" without a word. Every text of the file keeps them as character references (a
// calculation text and the description, CDATA sections, between two sections): saved, opened
// again and saved once more, each text is as it was and the bytes are the same.
TEST_F(FileTest, CharactersOutsideTheCodePageOfEveryTextComeBackAfterASave)
{
    const QString text = QStringLiteral("Tynk 12 m² i 3 m³ ") + QString::fromUtf8("\xF0\x9F\x98\x80")
                         + QStringLiteral(" Стена τοίχος 壁 ]]> ż");
    data->Symbol = text;
    TQ7TopNode* root = MakeRoot(text);
    root->CalcText = text + QStringLiteral("\r\n. 4*2,5; ") + text;
    data->SetDescription(text + QStringLiteral("\r\n") + text);
    data->TitleValues.AddField(QStringLiteral("edInwestor"), TQ7TitleKind::Memo, text + QStringLiteral("\r\n") + text);
    data->Variant->SetLetterText(u'A', text);
    TQ7DatNode* p = AddPosition(root, text, text, text);
    p->CpvName = text;
    auto* line = new TQ7Survay();
    line->Node = p;
    line->Question = QStringLiteral("Powierzchnia [m²]");
    line->Normative = 1;
    line->SetMeasured(2);
    p->Survays->Add(line);
    TQ7NakEx* row = AddRow(p, 20, QStringLiteral("1234567-1"), 12.5);
    row->RmsNode->RmsName = text;
    root->AssignIds();

    const QByteArray bytes = Save(*data);
    EXPECT_EQ(CharactersXmlRefuses(bytes), "");
    EXPECT_TRUE(bytes.contains("m&#178; i 3 m&#179; &#128512; &#1057;&#1090;&#1077;&#1085;&#1072;"));
    // Nothing after the declaration is a "?".
    EXPECT_FALSE(bytes.mid(bytes.indexOf("?>") + 2).contains('?'));

    std::unique_ptr<TQ7Data> doc = Open(bytes);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_EQ(doc->Symbol, text);
    EXPECT_EQ(doc->Nodes->Root->Title, text);
    EXPECT_EQ(doc->Nodes->Root->CalcText, root->CalcText);
    EXPECT_EQ(doc->Description, (QStringList{text, text}));
    EXPECT_EQ(doc->TitleField(QStringLiteral("edInwestor")).toString(), text + QStringLiteral("\r\n") + text);
    EXPECT_EQ(doc->Variant->GetLetterText(u'A'), text);
    auto* q = static_cast<TQ7DatNode*>(doc->Nodes->Root->Children.at(0));
    EXPECT_EQ(q->Title, text);
    EXPECT_EQ(q->Catalogue, text);
    EXPECT_EQ(q->Table, text);
    EXPECT_EQ(q->CpvName, text);
    ASSERT_EQ(q->Survays->GetCount(), 1);
    EXPECT_EQ(q->Survays->GetItem(0)->Question, QStringLiteral("Powierzchnia [m²]"));
    ASSERT_EQ(q->Naks->List.size(), 1);
    EXPECT_EQ(q->Naks->List.at(0)->RmsNode->RmsName, text);
    EXPECT_EQ(Save(*doc), bytes);
}

// The title page's dates and amounts, as its fields keep them. A date the file leaves empty stays
// empty, and one the page does not keep, an amount beyond the largest or a number that is text
// (once today's date, 1e12 or 0 at the next save without a word) is asked about with the other
// damaged values and read as empty or 0 only when the user agrees.
TEST_F(FileTest, TitlePageValuesThePageDoesNotKeepAreAskedAboutAndReadAsEmptyOnlyWhenTheUserAgrees)
{
    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_UMOWA_DATA"), TQ7TitleKind::Date);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_WARTOSC"), TQ7TitleKind::Number);
    const auto file = [](const char* name, const char* value) {
        QByteArray values = "<KOSZTORYS_SYMBOL wartosc=\"K-1\"/><KOSZTORYS_UMOWA_DATA wartosc=\"2024-03-01\"/>"
                            "<KOSZTORYS_WARTOSC wartosc=\"12.5\"/>";
        const qsizetype at = values.indexOf(QByteArray("<") + name + " wartosc=\"") + qsizetype(std::strlen(name)) + 11;
        values.replace(at, values.indexOf('"', at) - at, value);
        return "<KOSZTORYS><STRONA_TYTULOWA><WARTOSCI>" + values + "</WARTOSCI></STRONA_TYTULOWA>"
               "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL></ELEMENT></KOSZTORYS>";
    };
    const auto texts = [](TQ7Data& doc) {
        QStringList out;
        for (qsizetype i = 0; i < doc.TitleValues.Count(); ++i)
            out << TQ7TitleValues::FieldText(doc.TitleValues.Item(i));
        return out;
    };
    const struct {
        const char* name;
        const char* value;
        const char* read;   // the field's text once read (as the save writes it)
        bool told;
    } cases[] = {
        {"KOSZTORYS_UMOWA_DATA", "", "", false},
        {"KOSZTORYS_UMOWA_DATA", "2024-05-06", "2024-05-06", false},
        {"KOSZTORYS_UMOWA_DATA", "2024-5-6", "2024-05-06", false},
        {"KOSZTORYS_UMOWA_DATA", "1000-01-01", "1000-01-01", false},
        {"KOSZTORYS_UMOWA_DATA", "9999-12-31", "9999-12-31", false},
        {"KOSZTORYS_UMOWA_DATA", "2024-02-30", "", true},
        {"KOSZTORYS_UMOWA_DATA", "abc", "", true},
        {"KOSZTORYS_UMOWA_DATA", "99999-01-01", "", true},
        {"KOSZTORYS_UMOWA_DATA", "06.05.2024", "", true},
        {"KOSZTORYS_UMOWA_DATA", "2024-05-06 12:00", "", true},
        {"KOSZTORYS_UMOWA_DATA", "2024-05-06T12:00:00", "", true},
        {"KOSZTORYS_UMOWA_DATA", "0999-12-31", "", true},
        {"KOSZTORYS_WARTOSC", "", "0", false},
        {"KOSZTORYS_WARTOSC", "1234.56", "1234.56", false},
        {"KOSZTORYS_WARTOSC", "12.345", "12.35", false},
        {"KOSZTORYS_WARTOSC", "922337203685477", "922337203685477", false},
        {"KOSZTORYS_WARTOSC", "-922337203685477", "-922337203685477", false},
        {"KOSZTORYS_WARTOSC", "1e15", "0", true},
        {"KOSZTORYS_WARTOSC", "922337203685478", "0", true},
        {"KOSZTORYS_WARTOSC", "abc", "0", true},
        {"KOSZTORYS_WARTOSC", "12,5", "0", true},
        {"KOSZTORYS_WARTOSC", "NaN", "0", true},
        {"KOSZTORYS_SYMBOL", "2024-02-30 1e15", "2024-02-30 1e15", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        const QByteArray bytes = file(c.name, c.value);
        QStringList expected = {QStringLiteral("K-1"), QStringLiteral("2024-03-01"), QStringLiteral("12.5")};
        const int field = std::strcmp(c.name, "KOSZTORYS_SYMBOL") == 0 ? 0 : std::strcmp(c.name, "KOSZTORYS_UMOWA_DATA") == 0 ? 1 : 2;
        expected[field] = QString::fromUtf8(c.read);
        const QString told = QStringLiteral("Niepoprawna wartość atrybutu wartosc <%1> w węźle <%2>")
                                 .arg(QString::fromUtf8(c.value), QString::fromUtf8(c.name)) + question;
        prompts->boxes.clear();
        if (c.told) {
            prompts->answers = {q7::BtnNo};
            EXPECT_THROW(Open(bytes), EEstimateDeclined);
            EXPECT_EQ(prompts->boxTexts(), QStringList{told});
            prompts->boxes.clear();
        }
        prompts->answers = {q7::BtnYes};
        std::unique_ptr<TQ7Data> doc;
        ASSERT_NO_THROW(doc = Open(bytes)) << OpenError(bytes).toStdString();
        EXPECT_EQ(prompts->boxTexts(), c.told ? QStringList{told} : QStringList());
        EXPECT_EQ(texts(*doc), expected);
        prompts->boxes.clear();
        const QByteArray saved = Save(*doc);
        EXPECT_TRUE(saved.contains("<" + QByteArray(c.name) + " wartosc=\"" + c.read + "\">")) << saved.toStdString();
        std::unique_ptr<TQ7Data> again = Open(saved);
        EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(texts(*again), expected);
        EXPECT_EQ(Save(*again), saved);
    }
}

// ---- Bytes that are no text ----

namespace {

// An estimate of one text of each kind, one a line (CR), "@" in each where a byte is put (none
// left in the others): the symbol, a title-page value, the description, a variant letter's
// text, an input's name, a chapter's title, a calculation text, a CPV name, a measurement's
// question, a row's norm (a number then damaged) and the name of a title-page field.
const char* const UndefinedByteLines[] = {
    "<KOSZTORYS id=\"q7.0\" symbol=\"Dom@\" struktura=\"1.0\">",
    "<STRONA_TYTULOWA><WARTOSCI><KOSZTORYS_SYMBOL wartosc=\"K-1@\"/>",
    "<KOSZTORYS_UWAGI@ wartosc=\"\"/></WARTOSCI></STRONA_TYTULOWA>",
    "<TEKST><![CDATA[Opis@]]></TEKST>",
    "<WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"0\" tryb=\"0\"><WARIANT symbol=\"C\" opis=\"Dach@\"/></WARIANT_OBLICZEN>",
    "<TRMS><RMS typ=\"20\" int=\"1\" kod=\"0000006-0\" lokalny=\"3\" nazwa=\"Cement@\" jm=\"t\" znak=\"\" flagi=\"0\" "
    "cena=\"9\" ilosc=\"0\"/></TRMS>",
    "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury@</TYTUL>",
    "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Tynk</TYTUL><OBLICZENIA><![CDATA[2*3@]]></OBLICZENIA>",
    "<CPV symbol=\"45410000-4\" opis=\"Tynkowanie@\"/>",
    "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"Pole@\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"6\"/></TOBM>",
    "<TNAK><NAK typ=\"20\" kod=\"0000006-0\" lokalny=\"3\" stary_kod=\"\" norma=\"1@\" stara_norma=\"1\" stara_jm=\"0\" "
    "flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"9\"/></TNAK>",
    "</ELEMENT></ELEMENT>",
    "</KOSZTORYS>",
};

// The estimate with what in the place of the n-th "@" (counted from 0 through the lines), after
// the declaration given (none when empty); the line (from 1) and column of that place.
QByteArray UndefinedByteFile(const QByteArray& declaration, int n, const QByteArray& what, int* line = nullptr,
                             int* column = nullptr)
{
    QByteArray bytes;
    int lineNumber = 1;
    if (!declaration.isEmpty()) {
        bytes = declaration + '\r';
        ++lineNumber;
    }
    int at = 0;
    for (const char* text : UndefinedByteLines) {
        QByteArray l(text);
        const qsizetype mark = l.indexOf('@');
        if (mark >= 0) {
            if (at == n) {
                l.replace(mark, 1, what);
                if (line)
                    *line = lineNumber;
                if (column)
                    *column = int(mark) + 1;
            } else {
                l.remove(mark, 1);
            }
            ++at;
        }
        bytes += l + '\r';
        ++lineNumber;
    }
    return bytes;
}

int UndefinedBytePlaces()
{
    int n = 0;
    for (const char* text : UndefinedByteLines)
        n += std::strchr(text, '@') ? 1 : 0;
    return n;
}

}

// A byte Windows-1250 leaves undefined, in a file that says it is Windows-1250 (or says
// nothing), is no text, as the same byte is none in a file that says it is UTF-8: both are
// refused alike, with the byte's place, whatever holds it, before any question about damaged
// values. A reference to U+FFFD is a character like any other.
TEST_F(FileTest, BytesWindows1250LeavesUndefinedAreRefusedAsBytesThatAreNoUtf8AreUnderEitherDeclaration)
{
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
    const QString dir = q7test::freshDir(QStringLiteral("undefined"));
    const QString file = dir + QStringLiteral("/kosztorys.q7x");
    const struct {
        const char* what;
        QByteArray declaration;
        const char* encoding;   // as the refusal names it
    } declarations[] = {
        {"declared Windows-1250", "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>", "Windows-1250"},
        {"declared cp1250", "<?xml version='1.0' encoding='cp1250'?>", "cp1250"},
        {"undeclared", "", "Windows-1250"},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "UTF-8"},
    };
    ASSERT_EQ(UndefinedBytePlaces(), 11);
    for (const auto& d : declarations) {
        SCOPED_TRACE(d.what);
        // Without the byte, and with a reference to the replacement character, the file opens
        // without a word.
        prompts->boxes.clear();
        ASSERT_NO_THROW(Open(UndefinedByteFile(d.declaration, -1, ""))) << OpenError(UndefinedByteFile(d.declaration, -1, "")).toStdString();
        std::unique_ptr<TQ7Data> referred;
        ASSERT_NO_THROW(referred = Open(UndefinedByteFile(d.declaration, 6, "&#65533;")));
        ASSERT_NE(referred->Nodes->Root, nullptr);
        EXPECT_EQ(referred->Nodes->Root->Title, QStringLiteral("Mury\uFFFD"));
        EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
        for (int place = 0; place < UndefinedBytePlaces(); ++place) {
            for (const char byte : {'\x81', '\x83', '\x88', '\x90', '\x98'}) {
                SCOPED_TRACE(std::to_string(place) + " " + std::to_string(int(uchar(byte))));
                int line = 0, column = 0;
                const QByteArray bytes = UndefinedByteFile(d.declaration, place, QByteArray(1, byte), &line, &column);
                const QString reason = QStringLiteral("bajty niepoprawne w kodowaniu %1 (wiersz %2, znak %3)")
                                           .arg(QLatin1String(d.encoding))
                                           .arg(line)
                                           .arg(column);
                prompts->boxes.clear();
                prompts->answers = {q7::BtnYes};
                try {
                    Open(bytes);
                    ADD_FAILURE() << "opened";
                } catch (const q7::Exception& e) {
                    const auto* x = dynamic_cast<const EXmlError*>(&e);
                    EXPECT_TRUE(x && x->Code == XmlErrBadEncoding) << e.message().toStdString();
                    EXPECT_EQ(e.message(), QStringLiteral("Niepoprawny dokument XML: ") + reason);
                }
                WriteFile(file, bytes);
                TQ7Data fromFile;
                fromFile.TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
                try {
                    LoadEstimateFile(fromFile, file);
                    ADD_FAILURE() << "opened";
                } catch (const q7::Exception& e) {
                    const auto* x = dynamic_cast<const EXmlError*>(&e);
                    ASSERT_TRUE(x && x->Code == XmlErrBadEncoding) << e.message().toStdString();
                    EXPECT_EQ(e.message(), QStringLiteral("Niepoprawny plik XML <") + file + QStringLiteral(">: ") + reason);
                    EXPECT_EQ(x->Line, line);
                    EXPECT_EQ(x->Column, column);
                }
                EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
                EXPECT_FALSE(FQ7CXml().Active());
            }
        }
    }
}

// The writer gives each title-page field once. A field given again (by a file from elsewhere, or
// edited by hand) keeps the value given first, as the page holds it in the writer's place; each
// later one is asked about with the damaged values, naming the value left out and the one kept.
TEST_F(FileTest, ATitlePageFieldGivenAgainKeepsItsFirstValueAndTheLaterOnesAreAskedAbout)
{
    const QString question = QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_DATA"), TQ7TitleKind::Date);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_WARTOSC"), TQ7TitleKind::Number);
    data->TitleValues.AddField(QStringLiteral("KOSZTORYS_TYTUL"), TQ7TitleKind::Memo);
    const auto file = [](const QByteArray& values) {
        return q7::toCp1250(QString::fromUtf8("<KOSZTORYS><STRONA_TYTULOWA><WARTOSCI>" + values
                                              + "</WARTOSCI></STRONA_TYTULOWA><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury"
                                                "</TYTUL></ELEMENT></KOSZTORYS>"));
    };
    const auto texts = [](TQ7Data& doc) {
        QStringList out;
        for (qsizetype i = 0; i < doc.TitleValues.Count(); ++i)
            out << TQ7TitleValues::FieldText(doc.TitleValues.Item(i));
        return out;
    };
    const auto again = [](const char* value, const char* name, const char* kept) {
        return QStringLiteral("Powtórzona wartość atrybutu wartosc <%1> w węźle <%2>, pozostaje pierwsza <%3>")
            .arg(QString::fromUtf8(value), QString::fromUtf8(name), QString::fromUtf8(kept));
    };
    const struct {
        const char* what;
        QByteArray values;
        QStringList read;   // symbol, date, amount, title
        QStringList told;
    } cases[] = {
        {"each once", "<KOSZTORYS_SYMBOL wartosc=\"K-1\"/><KOSZTORYS_DATA wartosc=\"2024-05-06\"/>",
         {"K-1", "2024-05-06", "0", ""}, {}},
        {"a text twice", "<KOSZTORYS_SYMBOL wartosc=\"K-1\"/><KOSZTORYS_SYMBOL wartosc=\"K-2\"/>",
         {"K-1", "", "0", ""}, {again("K-2", "KOSZTORYS_SYMBOL", "K-1")}},
        {"a date twice, another field between",
         "<KOSZTORYS_DATA wartosc=\"2024-05-06\"/><KOSZTORYS_SYMBOL wartosc=\"Ł-1\"/><KOSZTORYS_DATA wartosc=\"2024-06-07\"/>",
         {"Ł-1", "2024-05-06", "0", ""}, {again("2024-06-07", "KOSZTORYS_DATA", "2024-05-06")}},
        {"an amount three times",
         "<KOSZTORYS_WARTOSC wartosc=\"12.5\"/><KOSZTORYS_WARTOSC wartosc=\"99\"/><KOSZTORYS_WARTOSC wartosc=\"abc\"/>",
         {"", "", "12.5", ""},
         {again("99", "KOSZTORYS_WARTOSC", "12.5"), again("abc", "KOSZTORYS_WARTOSC", "12.5")}},
        {"a memo twice", "<KOSZTORYS_TYTUL wartosc=\"Remont&#13;&#10;dachu\"/><KOSZTORYS_TYTUL wartosc=\"Inny\"/>",
         {"", "", "0", "Remont\r\ndachu"}, {again("Inny", "KOSZTORYS_TYTUL", "Remont\r\ndachu")}},
        {"the name in another letter case", "<KOSZTORYS_DATA wartosc=\"2024-05-06\"/><kosztorys_data wartosc=\"2024-06-07\"/>",
         {"", "2024-05-06", "0", ""}, {again("2024-06-07", "kosztorys_data", "2024-05-06")}},
        {"an empty value first", "<KOSZTORYS_DATA wartosc=\"\"/><KOSZTORYS_DATA wartosc=\"2024-06-07\"/>",
         {"", "", "0", ""}, {again("2024-06-07", "KOSZTORYS_DATA", "")}},
        {"a damaged value first", "<KOSZTORYS_DATA wartosc=\"2024-02-30\"/><KOSZTORYS_DATA wartosc=\"2024-06-07\"/>",
         {"", "", "0", ""},
         {QStringLiteral("Niepoprawna wartość atrybutu wartosc <2024-02-30> w węźle <KOSZTORYS_DATA>"),
          again("2024-06-07", "KOSZTORYS_DATA", "2024-02-30")}},
        {"a field the page does not have, twice", "<KOSZTORYS_INNE wartosc=\"a\"/><KOSZTORYS_INNE wartosc=\"b\"/>",
         {"", "", "0", ""}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = file(c.values);
        const QStringList told = c.told.isEmpty() ? QStringList() : QStringList{c.told.join(QStringLiteral("\n\r")) + question};
        prompts->boxes.clear();
        if (!c.told.isEmpty()) {
            prompts->answers = {q7::BtnNo};
            EXPECT_THROW(Open(bytes), EEstimateDeclined);
            EXPECT_EQ(prompts->boxTexts(), told);
            prompts->boxes.clear();
        }
        prompts->answers = {q7::BtnYes};
        std::unique_ptr<TQ7Data> doc;
        ASSERT_NO_THROW(doc = Open(bytes)) << OpenError(bytes).toStdString();
        EXPECT_EQ(prompts->boxTexts(), told);
        EXPECT_EQ(texts(*doc), c.read);
        prompts->boxes.clear();
        const QByteArray saved = Save(*doc);
        std::unique_ptr<TQ7Data> reopened = Open(saved);
        EXPECT_TRUE(prompts->boxes.isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(texts(*reopened), c.read);
        EXPECT_EQ(Save(*reopened), saved);

        // Read outside an estimate's reading (the defaults of a new estimate's page), the same
        // values are taken and the same texts listed.
        TQ7Data page;
        for (qsizetype i = 0; i < data->TitleValues.Count(); ++i)
            page.TitleValues.AddField(data->TitleValues.Item(i).Name, data->TitleValues.Item(i).Kind);
        FQ7CXml().LoadFromXml(q7::toCp1250(QString::fromUtf8("<WARTOSCI>" + c.values + "</WARTOSCI>")));
        QStringList listed;
        page.ReadTitleFields(FQ7CXml().DocumentElement(), &listed);
        FQ7CXml().Detach();
        EXPECT_EQ(listed, c.told);
        EXPECT_EQ(texts(page), c.read);
    }
}
