// Old estimates read into new documents: the tree, texts, inputs, charges and title page, and
// damaged files that end in messages with their bytes unchanged.
#include "oldreadertest.h"

#include <Q7CCoefs.h>
#include <Q7CFile.h>
#include <Q7CKjs.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <SkCharge.h>
#include <q7/exception.h>

#include <QBuffer>
#include <QDate>
#include <QRegularExpression>

#include <Q7CUnits.h>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace {

TQ7Node* Child(TQ7Node* n, int i) { return n->Children.at(i); }
TQ7DatNode* Pos(TQ7Node* n) { return dynamic_cast<TQ7DatNode*>(n); }

// The document as the bytes WriteEstimateFile puts out, gathered in memory, so tests can compare
// saved estimates without a file on disk.
QByteArray Saved(TQ7Data& data)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteEstimateFile(data, buffer);
    return bytes;
}

// Today's date is the only value that changes from run to run.
QByteArray WithoutToday(QByteArray bytes)
{
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    // Every occurrence is replaced, and the same placeholder stands in the golden file, since that
    // file is written from this function's result.
    return bytes.replace(today, "DZISIAJ");
}

TEST_F(OldReaderTest, SampleEstimateBecomesTheGoldenDocument)
{
    oefx::Sample s = oefx::sampleEstimate();
    Write(s.b, &s.page);
    Read();
    EXPECT_EQ(prompts->boxTexts(), QStringList{}) << prompts->boxTexts().join(u'|').toStdString();

    TQ7Node* root = data->Nodes->Root;
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Title, QStringLiteral("Kosztorys"));
    ASSERT_EQ(root->GetChildCount(), 1);
    TQ7Node* ch = Child(root, 0);
    EXPECT_EQ(ch->Title, QStringLiteral("Roboty ziemne"));
    ASSERT_EQ(ch->GetChildCount(), 2);
    TQ7DatNode* p1 = Pos(Child(ch, 0));
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->Catalogue, QStringLiteral("KNR 2-01"));
    EXPECT_EQ(p1->Table, QStringLiteral("0101"));
    EXPECT_EQ(p1->Title, QStringLiteral("Wykopy"));
    EXPECT_EQ(p1->CalcText, QStringLiteral(".2;5,1\r\n2.5"));
    EXPECT_EQ(p1->ScafSymbol, QStringLiteral("3"));
    EXPECT_TRUE(data->Scafs->FindBySymbol(QStringLiteral("3")));
    EXPECT_EQ(p1->Coefs->GetCount(), 1);
    EXPECT_EQ(p1->Survays->GetCount(), 1);
    // Charges: the root's own, inherited by the chapter and both positions.
    EXPECT_TRUE(root->OwnCharges);
    ASSERT_TRUE(root->Charges);
    EXPECT_EQ(root->Charges->ItemCount, 3);
    EXPECT_EQ(root->Charges->Item(1).ItemSymbol, QStringLiteral("R"));
    EXPECT_FLOAT_EQ(root->Charges->Item(1).Rate, 12.5f);
    EXPECT_FALSE(ch->OwnCharges);
    // The pointers are compared: a node without charges of its own uses the object of the node it
    // inherits from, not a copy.
    EXPECT_EQ(ch->Charges, root->Charges);
    EXPECT_EQ(p1->Charges, root->Charges);
    // Rows: the register labour input, the local material at its local price, the unit price.
    ASSERT_EQ(p1->Naks->GetCount(), 3);
    // Rows count from 0, while the charge items above count from 1.
    EXPECT_EQ(p1->Naks->GetItem(1)->RmsNode->RmsLocal, 3);
    EXPECT_EQ(p1->Naks->GetItem(1)->RmsNode->RmsName, QStringLiteral("Piasek lokalny"));
    // Raw currency counts ten-thousandths, so 123400 is 12.34.
    EXPECT_EQ(p1->Naks->GetItem(2)->Price, q7::Currency::fromRaw(123400));
    EXPECT_EQ(data->Symbol, QStringLiteral("K"));
    EXPECT_EQ(data->TitleField(QStringLiteral("KOSZTORYS_SYMBOL")).toString(), QStringLiteral("K-1"));
    // Checked before AssignIds and saving, so it shows the state reading itself leaves: a document
    // just imported does not count as modified.
    EXPECT_FALSE(data->IsModified());

    root->AssignIds();
    const QByteArray got = WithoutToday(Saved(*data));
    const QString golden = QStringLiteral(Q7_OLDIMPORT_GOLDEN "/sample.q7x");
    // With the variable set, the golden file is replaced by this run's bytes and the comparison
    // below passes against itself, so the new file has to be looked through by hand. The inner f
    // closes at the end of the block, before the file is read again.
    if (qEnvironmentVariableIsSet("Q7_UPDATE_GOLDEN")) {
        QFile f(golden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(got);
    }
    QFile f(golden);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(got, f.readAll());
}

TEST_F(OldReaderTest, TitlePageValues)
{
    oefx::Sample s = oefx::sampleEstimate();
    // Lines are trimmed and the empty ones dropped before joining: four title lines become two,
    // and the leading space of the investor goes.
    s.page.title = {"Budowa drogi  ", "", "etap 2", ""};
    s.page.investor = {" Gmina", "Wola"};
    // Rounded to two decimals on reading, 1234.5678 giving 1234.57.
    s.page.value = 1234.5678;
    // Days count from 1 January 1700. The 200 years to 1900 hold 200 x 365 + 48 leap days = 73048
    // days, so 73046 is two days before 1 January 1900, which is 30 December 1899. Day 0 is the
    // starting date itself and not a missing date.
    s.page.day = 73046;
    s.page.contractDay = 0;
    Write(s.b, &s.page);
    Read();
    EXPECT_EQ(data->TitleField(QStringLiteral("KOSZTORYS_TYTUL")).toString(), QStringLiteral("Budowa drogi\r\netap 2"));
    EXPECT_EQ(data->TitleField(QStringLiteral("KOSZTORYS_INWESTOR")).toString(), QStringLiteral("Gmina\r\nWola"));
    EXPECT_DOUBLE_EQ(data->TitleField(QStringLiteral("KOSZTORYS_WARTOSC")).toDouble(), 1234.57);
    EXPECT_EQ(data->TitleField(QStringLiteral("KOSZTORYS_DATA")).toDate(), QDate(1899, 12, 30));
    EXPECT_EQ(data->TitleField(QStringLiteral("KOSZTORYS_UMOWA_DATA")).toDate(), QDate(1700, 1, 1));
}

TEST_F(OldReaderTest, MissingTitlePageIsReportedAndReadingGoesOn)
{
    oefx::Sample s = oefx::sampleEstimate();
    Write(s.b);
    Read();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Niepowodzenie odczytu pliku nagłówka kosztorysu")});
    EXPECT_TRUE(data->Nodes->Root);
}

// One position under the root with the given records linked to it.
struct OnePosition {
    oefx::Builder b;
    int header, root, pos;
    OnePosition(const std::string& table = "0101", uint8_t flags = 0)
    {
        // The header has to be the first record; a file starting with another is refused with
        // status 5000. The record numbers that add returns are what links store, and the tests use
        // them to hang further records on.
        header = b.add(oefx::header());
        root = b.add(oefx::chapter("K"));
        pos = b.add(oefx::position("KNR", table, flags));
        // Field 10 of a chapter leads to its first child and field 8 of a node to its next
        // sibling. A position's other links used below are 12 for coefficients, 16 for the text,
        // 18 for charges, 65 for the title and 89 for the input list.
        b.link(root, 10, pos);
    }
};

// The DOS editor ends a text's last line with a line break as it ends every other: the text
// read ends with its last line, as the estimate's own files give it back, so that the editor
// shows no empty line below it. Only that one break goes.
TEST_F(OldReaderTest, CalculationTextEndsWithItsLastLine)
{
    const struct {
        const char* what;
        std::string stored;
        QString read;
    } cases[] = {
        {"one line", "Wykop\r\n\x1a", QStringLiteral("Wykop")},
        {"a calculation line", ".2,5.1\r\n2.5\r\n\x1a", QStringLiteral(".2;5,1\r\n2.5")},
        {"an empty line typed last", "Wykop\r\n\r\n\x1a", QStringLiteral("Wykop\r\n")},
        {"no break after the last line", "Wykop\r\nwg rys.\x1a", QStringLiteral("Wykop\r\nwg rys.")},
        {"line feeds alone", "Wykop\nwg rys.\n\x1a", QStringLiteral("Wykop\nwg rys.")},
        {"a carriage return last", "Wykop\r\x1a", QStringLiteral("Wykop")},
        {"no end mark", "Wykop\r\n", QStringLiteral("Wykop")},
        {"only a break", "\r\n\x1a", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data = NewDocument();
        OnePosition o;
        // The text is a record of its own; it runs up to the 1A end mark, or to the end of what is
        // stored when there is none.
        o.b.link(o.pos, 16, o.b.add(oefx::text(c.stored)));
        Write(o.b);
        Read();
        ASSERT_TRUE(data->Nodes->Root);
        EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->CalcText, c.read);
    }
}

TEST_F(OldReaderTest, LongTextIsCutToTheBuffer)
{
    OnePosition o;
    const int t = o.b.add(oefx::text(std::string(40000, 'x') + "\x1a"));
    o.b.link(o.pos, 16, t);
    Write(o.b);
    SetBufferSize(QStringLiteral("32000"));
    Read();
    // 32000 less 4 characters; the 1 KB buffer further down gives 1020 by the same count.
    EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->CalcText.size(), 31996);
    // Looked for among the boxes, as the missing title page adds one of its own.
    EXPECT_TRUE(prompts->boxTexts().contains(QStringLiteral("Zbyt mały bufor edytora - tekst przedmiaru skrócono")));
}

// An empty message means that the symbol must be taken without a box.
struct TableCase {
    const char* table;
    uint8_t flags;
    const char* message;
};
class TableSymbols : public OldReaderTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableSymbols, AreTestedAsNumbers)
{
    OnePosition o(GetParam().table, GetParam().flags);
    Write(o.b);
    Read();
    QStringList boxes = prompts->boxTexts();
    // No title page is written here, so its message is among the boxes; it is removed to leave
    // what the symbol caused.
    boxes.removeAll(QStringLiteral("Niepowodzenie odczytu pliku nagłówka kosztorysu"));
    const QString m = QString::fromUtf8(GetParam().message);
    EXPECT_EQ(boxes, m.isEmpty() ? QStringList{} : QStringList{m});
}

// The last two cases differ in flags alone: 0101-01 is refused as a number with flags 0 and
// accepted with flags 1. The message quotes the symbol with a 0 added, 0101-010.
INSTANTIATE_TEST_SUITE_P(All, TableSymbols,
                         ::testing::Values(TableCase{"0101", 0, ""},
                                           TableCase{"0101-01", 0, "Błąd konwersji symbolu tabeli <0101-010>"},
                                           TableCase{"0101-01", 1, ""}));

TEST_F(OldReaderTest, LocalRowWithoutItsLocalInputIsDroppedAndDuplicatesShownOnce)
{
    OnePosition o;
    // A negative code asks for a local input: -5 has none in the chain and its row is dropped, -7
    // is found and its row stays.
    const int l = o.b.add(oefx::inputList({{20, -5, "", 1, 0x10, ' ', 0, 1}, {20, -7, "", 1, 0x10, ' ', 0, 1}}, {}));
    o.b.link(o.pos, 89, l);
    const int a = o.b.add(oefx::localInput(20, -7, 1.0, 3, "Pierwszy"));
    const int b = o.b.add(oefx::localInput(20, -7, 2.0, 3, "Drugi"));
    const int c = o.b.add(oefx::localInput(20, -7, 3.0, 3, "Trzeci"));
    // Field 26 of the header starts the chain of local inputs and field 5 of each leads to the
    // next: three inputs with the same key, so two of them repeat it.
    oefx::put16(o.b.rec(o.header), 26, a);
    o.b.link(a, 5, b);
    o.b.link(b, 5, c);
    Write(o.b);
    Read();
    const QStringList boxes = prompts->boxTexts();
    // Two inputs repeat the key, yet the message appears once.
    EXPECT_EQ(boxes.filter(QStringLiteral("Powtórzony kod ETO nakładu lokalnego <0000007-0>")).size(), 1) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Brak nakładu o kodzie <0000005-0>"))) << boxes.join(u'|').toStdString();
    TQ7DatNode* p = Pos(Child(data->Nodes->Root, 0));
    ASSERT_EQ(p->Naks->GetCount(), 1);
    // Of inputs with the same key the first in the chain is kept.
    EXPECT_EQ(p->Naks->GetItem(0)->RmsNode->RmsName, QStringLiteral("Pierwszy"));
}

// Damaged files: messages, the file's bytes unchanged, the reading bounded.
TEST_F(OldReaderTest, RowCountsBeyondTheListAreBounded)
{
    OnePosition o;
    std::vector<oefx::Row> rows(128, oefx::Row{70, 0, "", 1, 0x10, ' ', 1, 1});
    fx::Bytes list = oefx::inputList(rows, {});
    // Five count bytes at 255 make 5 x 255 = 1275 rows, while the list holds 128. Reading must
    // stop at those 128 rather than run past the record.
    for (int i = 5; i <= 9; ++i)
        list[size_t(i)] = 255;   // 1275 rows claimed
    const int l = o.b.add(list);
    o.b.link(o.pos, 89, l);
    Write(o.b);
    Read();
    EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->Naks->GetCount(), 128);
}

// Damaged files the reader must live through.
struct HostileCase {
    const char* name;
    std::function<void(OnePosition&)> make;
    const char* message;   // one of the boxes shown
};

std::vector<HostileCase> HostileCases()
{
    return {
        {"title of 255", [](OnePosition& o) {
             fx::Bytes n = oefx::name(std::string(255, 't'));
             o.b.link(o.pos, 65, o.b.add(n));
         }, ""},
        {"siblings in a circle", [](OnePosition& o) {
             // pos leads to p2 and p2 back to pos. They are numbered 1 and 2, so the second
             // meeting with pos is reported as position 3.
             const int p2 = o.b.add(oefx::position("KNR", "0102"));
             o.b.link(o.pos, 8, p2);
             o.b.link(p2, 8, o.pos);
         }, "Błąd w pozycji 3"},
        {"chapter holding its parent", [](OnePosition& o) {
             // The chapter is second under the root and p3 is 2.1; the sibling after p3 is the
             // chapter again, which would be 2.2. The set of records already visited is what ends
             // this walk.
             const int c = o.b.add(oefx::chapter("C"));
             const int p3 = o.b.add(oefx::position("KNR", "0103"));
             o.b.link(o.pos, 8, c);
             o.b.link(c, 10, p3);
             o.b.link(p3, 8, c);
         }, "Błąd w pozycji 2.2"},
        {"one-off costs past their block", [](OnePosition& o) {
             const int k = o.b.add(oefx::kjs(100, 1));
             // Field 82 of the header holds one less than the number of the one-off cost record,
             // here as in the other tests.
             oefx::put16(o.b.rec(o.header), 82, k - 1);
         }, ""},
        {"broken local chain", [](OnePosition& o) {
             const int a = o.b.add(oefx::localInput(20, -7, 1.0, 3, "A"));
             fx::Bytes bad = oefx::localInput(20, -8, 1.0, 3, "B");
             // One byte of the second record is cleared, and the reader no longer takes it as a
             // local input, so the chain breaks after A.
             bad[7] = 0;
             const int b = o.b.add(bad);
             oefx::put16(o.b.rec(o.header), 26, a);
             o.b.link(a, 5, b);
         }, "Zerwany łańcuch lokalnych nakładów"},
        {"local chain in a circle", [](OnePosition& o) {
             // Both records are sound and the links are at fault: B leads back to A. It ends in
             // the same message as a broken chain.
             const int a = o.b.add(oefx::localInput(20, -7, 1.0, 3, "A"));
             const int b = o.b.add(oefx::localInput(20, -8, 1.0, 3, "B"));
             oefx::put16(o.b.rec(o.header), 26, a);
             o.b.link(a, 5, b);
             o.b.link(b, 5, a);
         }, "Zerwany łańcuch lokalnych nakładów"},
        {"reference past the file", [](OnePosition& o) { o.b.link(o.pos, 16, 30000); }, ""},
        {"charges of wrong type", [](OnePosition& o) {
             o.b.link(o.pos, 18, o.b.add(oefx::chapter("x")));
         }, "Konflikt typu w rekordzie narzutów"},
    };
}

TEST_F(OldReaderTest, HostileFilesEndInMessagesWithTheirBytesUnchanged)
{
    const std::vector<HostileCase> cases = HostileCases();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        OnePosition o;
        c.make(o);
        Write(o.b);
        // Kept before reading, since damage may be mended in a copy while the file itself must
        // stay as it is.
        const fx::Bytes before = fx::readFile(file(QStringLiteral("K.DAT")));
        prompts->boxes.clear();
        // A document without title fields will do, as these files come without a title page.
        data = std::make_unique<TQ7Data>();
        try {
            Read();
        } catch (const q7::Exception& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        EXPECT_EQ(fx::readFile(file(QStringLiteral("K.DAT"))), before);
        if (*c.message)
            EXPECT_TRUE(prompts->boxTexts().contains(QString::fromUtf8(c.message))) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_TRUE(data->Nodes->Root);
    }
}

TEST_F(OldReaderTest, DamagedOneOffCostsLeaveTheTableEmpty)
{
    OnePosition o;
    const int k = o.b.add(oefx::kjs(100, 1));
    oefx::put16(o.b.rec(o.header), 82, k - 1);
    Write(o.b);
    data->Kjs->LoadFromBlock(nullptr);
    Read();
    EXPECT_EQ(data->Kjs->Rows.size(), 0);
    EXPECT_TRUE(prompts->boxTexts().contains(QStringLiteral("Uszkodzony blok kosztów jednorazowych sprzętu")))
        << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_TRUE(data->Nodes->Root) << "the rest is read";
}

TEST_F(OldReaderTest, LocalInputUnitOutOfRangeEndsTheReading)
{
    OnePosition o;
    // Unit code 200 lies outside the range; the other local inputs of these tests use 3. Unlike a
    // broken chain this does not end in a box: ERangeError leaves LoadFromFile.
    const int a = o.b.add(oefx::localInput(20, -7, 1.0, 200, "A"));
    oefx::put16(o.b.rec(o.header), 26, a);
    Write(o.b);
    EXPECT_THROW(Read(), q7::ERangeError);
}

TEST_F(OldReaderTest, TinyBufferSettingIsRaisedToItsFloor)
{
    // The three ways a setting is corrected: 1 is raised to 1024, text that is no number gives
    // 32000, and 99999999 is lowered to 1048576.
    SetBufferSize(QStringLiteral("1"));
    EXPECT_EQ(OldReaderBufferSize(), 1024);
    SetBufferSize(QStringLiteral("abc"));
    EXPECT_EQ(OldReaderBufferSize(), 32000);
    SetBufferSize(QStringLiteral("99999999"));
    EXPECT_EQ(OldReaderBufferSize(), 1024 * 1024);
    OnePosition o;
    const int t = o.b.add(oefx::text(std::string(3000, 'x') + "\x1a"));
    o.b.link(o.pos, 16, t);
    Write(o.b);
    // Set again, because the setting was left at the upper limit, where 3000 characters would fit.
    SetBufferSize(QStringLiteral("1"));
    Read();
    EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->CalcText.size(), 1020);
}

// The failure names the status, the file and, in Polish, what is wrong with it; nothing is
// shown before it (the caller shows it, once).
TEST_F(OldReaderTest, OpenFailureRaisesWithTheStatusTheFileAndWhatIsWrong)
{
    // version goes into the header record, high byte before the point and low byte after it:
    // 0x0242 is 2.66 and 0x0243 is 2.67. damage then works on the finished bytes of the file,
    // where the record count stands at 8 and the record length at 12.
    const struct {
        const char* what;
        std::function<void(fx::Bytes&)> damage;
        std::optional<uint16_t> version;   // none: no header first
        QString message;
    } cases[] = {
        {"no header first", nullptr, std::nullopt,
         QStringLiteral("Błąd (5000) otwarcia pliku kosztorysu <%1>\n\rPierwszy rekord pliku nie jest nagłówkiem kosztorysu")},
        {"a version to convert", nullptr, 0x0300,
         QStringLiteral("Błąd (5001) otwarcia pliku kosztorysu <%1>\n\rWymagana konwersja z wersji 3.0 na wersję 2.66!")},
        {"a version 2.6 other than 2.65 and 2.66", nullptr, 0x0243,
         QStringLiteral("Błąd (-1) otwarcia pliku kosztorysu <%1>\n\rNależy wykonać konwersję do wersji 2.65 lub 2.66 "
                        "programem DOSowym")},
        {"a record length below a record's", [](fx::Bytes& f) { oefx::put32(f, 12, 7); }, 0x0242,
         QStringLiteral("Błąd (10020) otwarcia pliku kosztorysu <%1>\n\rUszkodzony nagłówek pliku: niepoprawna długość "
                        "rekordu (mniej niż 21 bajtów lub więcej, niż ma cały plik)")},
        {"a record length beyond the file", [](fx::Bytes& f) { oefx::put32(f, 12, 100000); }, 0x0242,
         QStringLiteral("Błąd (10020) otwarcia pliku kosztorysu <%1>\n\rUszkodzony nagłówek pliku: niepoprawna długość "
                        "rekordu (mniej niż 21 bajtów lub więcej, niż ma cały plik)")},
        {"a negative record count", [](fx::Bytes& f) { oefx::put32(f, 8, -3); }, 0x0242,
         QStringLiteral("Błąd (5003) otwarcia pliku kosztorysu <%1>\n\rUszkodzony nagłówek pliku: ujemna liczba rekordów (-3)")},
        {"a file cut short", [](fx::Bytes& f) { f.resize(300); }, 0x0242,
         QStringLiteral("Błąd (10070) otwarcia pliku kosztorysu <%1>\n\rPlik jest krótszy, niż podaje jego nagłówek "
                        "(ma 300 B, powinien mieć co najmniej 384 B)")},
        // The header's next section lies beyond the file's records: no repair mends that.
        {"records that do not hold together", [](fx::Bytes& f) { oefx::put32(f, 128 + 124, 1000); }, 0x0242,
         QStringLiteral("Błąd (10010) otwarcia pliku kosztorysu <%1>\n\rPlik jest uszkodzony (naruszona spójność danych)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->boxes.clear();
        // Two records of 128 bytes after the 128 bytes at the start of the file make 384, the size
        // the message quotes for the file cut to 300.
        oefx::Builder b;
        // Without a version a chapter is written first, which gives the case of the missing
        // header.
        b.add(c.version ? oefx::header(*c.version) : oefx::chapter("not a header"));
        b.add(oefx::chapter("K"));
        fx::Bytes bytes = b.dataFile();
        ASSERT_EQ(bytes.size(), 384u);
        if (c.damage)
            c.damage(bytes);
        fx::writeFile(file(QStringLiteral("K.DAT")), bytes);
        try {
            Read();
            ADD_FAILURE() << "no exception";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), c.message.arg(path(QStringLiteral("K.DAT")))) << e.message().toStdString();
        }
        // The exception carries the text; a box shown by the reader as well would tell the user
        // twice.
        EXPECT_EQ(prompts->boxTexts(), QStringList{}) << prompts->boxTexts().join(u'|').toStdString();
    }
}

// A file not closed asks whether to read a mended copy, at each opening; on No nothing more
// is said.
TEST_F(OldReaderTest, AFileNotClosedIsReadFromAMendedCopyOnlyWhenTheUserAgrees)
{
    OnePosition o;
    o.b.unclosed = 1;
    Write(o.b);
    const QString question = QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?");
    prompts->answers = {q7::BtnNo};
    // Answering No ends in an exception of its own type, so the caller can tell a choice from a
    // failure.
    EXPECT_THROW(Read(), EEstimateDeclined);
    EXPECT_EQ(prompts->boxTexts(), QStringList{question});

    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    data = NewDocument();
    Read();
    EXPECT_TRUE(data->Nodes->Root);
    QStringList boxes = prompts->boxTexts();
    boxes.removeAll(QStringLiteral("Niepowodzenie odczytu pliku nagłówka kosztorysu"));
    EXPECT_EQ(boxes, QStringList{question});
}


// ---- Values no estimate file keeps ----

// One position holding a measured quantity and norms beyond any quantity, a row's price beyond
// any amount, a local input's price and a one-off cost beyond any amount, and an overhead rate
// no price holds; beside them values the file keeps, the largest among them.
OnePosition BeyondTheFile()
{
    OnePosition o;
    // 2^60 and 2^100: exact in the old file's reals.
    const double beyond = std::ldexp(1.0, 60);
    // 2^60 is about 1.15E18, while the largest amount is 922337203685477, near 9.2E14. The first
    // row has a norm too large with a sound price, the second the reverse; the second measurement
    // and the row for local input -7 are fit to keep. A power of two passes through float
    // unchanged, so float(beyond) is still 2^60.
    o.b.link(o.pos, 89, o.b.add(oefx::inputList({{10, 101, "", float(beyond), 0x10, ' ', 12.5, 1},
                                                 {20, 5, "", 2.0f, 0x10, ' ', beyond, 1},
                                                 {20, -7, "", 1.0f, 0x10, ' ', 0, 1}},
                                                {{beyond, 33, 1, "a"}, {-2.5, 33, 100, "b"}})));
    const int local = o.b.add(oefx::localInput(20, -7, std::ldexp(1.0, 100), 3, "Piasek"));
    oefx::put16(o.b.rec(o.header), 26, local);
    // A VAT rate whose VAT no amount holds (the gross total was past the range).
    fx::Bytes charges = oefx::charges(3, {{"R", float(beyond)}, {"M", 0}, {"S", 0}});
    // Field 6 of the charges record is the VAT rate. The nearest float to 1e20 is
    // 100000002004087734272, which is why the message shows 1,00000002004088E20.
    oefx::putFloat(charges, 6, 1e20f);
    o.b.link(o.pos, 18, o.b.add(charges));
    // One one-off cost: equipment 00012-1, one of it, 7 km, 5 km for 2^60 zł, 1.50 zł a km more.
    fx::Bytes kjs = oefx::kjs(1, 1);
    kjs[9] = 40;
    oefx::putStr(kjs, 10, "00012", 5);
    kjs[10] = 5;
    oefx::put32(kjs, 18, 1);
    oefx::put16(kjs, 22, 1);
    oefx::putReal(kjs, 24, 7);
    oefx::putReal(kjs, 30, beyond);
    oefx::putReal(kjs, 36, 1.5);
    const int k = o.b.add(kjs);
    oefx::put16(o.b.rec(o.header), 82, k - 1);
    return o;
}

// Values of an old estimate that no estimate file keeps were taken as they stood (a price past
// the range of an amount as another number), and the estimate saved with them asked about
// damaged values at every opening. They are listed in one question once the file is read: on
// "Nie" nothing is taken; on "Tak" each is 0, and the saved estimate opens without a question.
TEST_F(OldReaderTest, ValuesNoEstimateFileKeepsAreAskedAboutOnceAndReadAsZero)
{
    // An empty title page is enough to keep its missing-file message away, so the boxes can be
    // compared as a whole.
    const oefx::TitlePage page;
    Write(BeyondTheFile().b, &page);
    prompts->answers = {q7::BtnNo};
    EXPECT_THROW(Read(), EEstimateDeclined);
    // The largest 64-bit count of ten-thousandths, 9223372036854775807, divided by 10000 and cut
    // to whole units, grouped with no-break spaces.
    const QString largest = QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477");
    const QString position = QStringLiteral("\n\r[1. KNR 0101 ]");
    const QString beyond = QStringLiteral("1,15292150460685E18");
    // The local inputs and one-off costs of the whole estimate come first, then the values of the
    // position, whose lines end with its name. The one norm stored in the row is listed twice, as
    // norm and as catalogue norm.
    const QString question = QStringList{
        QStringLiteral("Cena <1,26765060022823E30> przekracza największą kwotę (%1 zł) - nakład lokalny <0000007-0>").arg(largest),
        QStringLiteral("Cena <%1> przekracza największą kwotę (%2 zł) - koszty jednorazowe sprzętu <00012-1>").arg(beyond, largest),
        QStringLiteral("Stawka VAT <1,00000002004088E20> poza zakresem od 0 do 100%") + position,
        QStringLiteral("Stawka <%1> przekracza największą kwotę (%2 zł) - narzut <R>").arg(beyond, largest) + position,
        QStringLiteral("Obmiar <%1> przekracza największą ilość (%2)").arg(beyond, largest) + position,
        QStringLiteral("Norma <%1> przekracza największą ilość (%2) - nakład <101-0>").arg(beyond, largest) + position,
        QStringLiteral("Norma katalogowa <%1> przekracza największą ilość (%2) - nakład <101-0>").arg(beyond, largest) + position,
        QStringLiteral("Cena <%1> przekracza największą kwotę (%2 zł) - nakład <0000005-0>").arg(beyond, largest) + position,
    }.join(QStringLiteral("\n\r")) + QStringLiteral("\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    EXPECT_EQ(prompts->boxTexts(), QStringList{question}) << prompts->boxTexts().join(u'|').toStdString();

    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    // Nothing of the declined reading may be carried over, so the second starts from a new
    // document.
    data = NewDocument();
    Read();
    EXPECT_EQ(prompts->boxTexts(), QStringList{question});
    TQ7DatNode* pos = Pos(Child(data->Nodes->Root, 0));
    ASSERT_TRUE(pos);
    ASSERT_EQ(pos->Survays->GetCount(), 2);
    EXPECT_EQ(pos->Survays->GetItem(0)->Measured, 0);
    EXPECT_EQ(pos->Survays->GetItem(1)->Measured, -2.5);
    ASSERT_EQ(pos->Naks->GetCount(), 3);
    EXPECT_EQ(pos->Naks->GetItem(0)->Norm, 0);
    EXPECT_EQ(pos->Naks->GetItem(0)->OldNorm, 0);
    // 12.5 in ten-thousandths: the row keeps its price though its norm was dropped.
    EXPECT_EQ(pos->Naks->GetItem(0)->Price, q7::Currency::fromRaw(125000));
    EXPECT_EQ(pos->Naks->GetItem(1)->Norm, 2);
    EXPECT_EQ(pos->Naks->GetItem(1)->Price, q7::Currency());
    EXPECT_EQ(pos->Naks->GetItem(2)->RmsNode->RmsPrice, TRmsPrice(q7::Currency()));
    ASSERT_TRUE(pos->OwnCharges);
    EXPECT_EQ(pos->Charges->Item(1).Rate, 0.0f);
    EXPECT_EQ(pos->Charges->VatRate, 0.0f);
    ASSERT_EQ(data->Kjs->Rows.size(), 1);
    EXPECT_EQ(data->Kjs->Rows.at(0).Cena5, q7::Currency());
    // 1.50 in ten-thousandths; of the one-off cost's two prices the one too large becomes 0 and
    // the other is kept.
    EXPECT_EQ(data->Kjs->Rows.at(0).Cena1, q7::Currency::fromRaw(15000));
}

// ---- Import, save, reopen ----

// Every old estimate of these tests, sound or damaged, as it is written to disk.
struct OldFixture {
    std::string name;
    oefx::Builder b;
    std::optional<oefx::TitlePage> page;
};

OldFixture FromPosition(std::string name, const OnePosition& o) { return {std::move(name), o.b, std::nullopt}; }

// The fixture of every unit byte has to stay the last one: UnknownOldMeasurementUnitsBecomeNoUnit
// takes it with back().
std::vector<OldFixture> AllOldFixtures()
{
    std::vector<OldFixture> all;
    {
        oefx::Sample s = oefx::sampleEstimate();
        all.push_back({"sample", s.b, s.page});
    }
    for (const TableCase& c : {TableCase{"0101", 0, ""}, TableCase{"0101-01", 0, ""}, TableCase{"0101-01", 1, ""}})
        all.push_back(FromPosition(std::string("table ") + c.table + (c.flags ? " own" : ""), OnePosition(c.table, c.flags)));
    {
        OnePosition o;
        o.b.link(o.pos, 16, o.b.add(oefx::text(std::string(40000, 'x') + "\x1a")));
        all.push_back(FromPosition("long text", o));
    }
    {
        OnePosition o;
        const int l = o.b.add(oefx::inputList({{20, -5, "", 1, 0x10, ' ', 0, 1}, {20, -7, "", 1, 0x10, ' ', 0, 1}}, {}));
        o.b.link(o.pos, 89, l);
        const int a = o.b.add(oefx::localInput(20, -7, 1.0, 3, "Pierwszy"));
        const int b = o.b.add(oefx::localInput(20, -7, 2.0, 3, "Drugi"));
        oefx::put16(o.b.rec(o.header), 26, a);
        o.b.link(a, 5, b);
        all.push_back(FromPosition("local inputs", o));
    }
    {
        OnePosition o;
        fx::Bytes list = oefx::inputList(std::vector<oefx::Row>(128, oefx::Row{70, 0, "", 1, 0x10, ' ', 1, 1}), {});
        for (int i = 5; i <= 9; ++i)
            list[size_t(i)] = 255;
        o.b.link(o.pos, 89, o.b.add(list));
        all.push_back(FromPosition("rows beyond the list", o));
    }
    for (const HostileCase& c : HostileCases()) {
        OnePosition o;
        c.make(o);
        all.push_back(FromPosition(c.name, o));
    }
    all.push_back(FromPosition("values beyond the file's", BeyondTheFile()));
    {
        // Values with more decimals than the estimate file keeps, in each field of the old
        // estimate that carries one: a measured quantity, a normative unit, a norm, a
        // coefficient, the overhead rates and the VAT rate, a one-off cost's distance and prices.
        OnePosition o;
        // 1.2345678 and the others have more digits than are saved, so a value kept whole in the
        // document would differ from the one read back from the saved file.
        o.b.link(o.pos, 89, o.b.add(oefx::inputList({{10, 101, "", 1.2345678f, 0x10, ' ', 12.5, 1}},
                                                    {{1.2345678, 33, 1.23456, "a"}})));
        o.b.link(o.pos, 12, o.b.add(oefx::coefficients({{"Praca w wykopie", 1.123456}, {"Zima", 0.1}})));
        fx::Bytes charges = oefx::charges(3, {{"R", 12.34567f}, {"M", 0.123456f}, {"S", 7.1f}});
        oefx::putFloat(charges, 6, 23.456f);
        o.b.link(o.pos, 18, o.b.add(charges));
        fx::Bytes kjs = oefx::kjs(1, 1);
        kjs[9] = 40;
        oefx::putStr(kjs, 10, "00012", 5);
        kjs[10] = 5;
        oefx::put32(kjs, 18, 1);
        oefx::put16(kjs, 22, 1);
        oefx::putReal(kjs, 24, 7.1);
        oefx::putReal(kjs, 30, 100.123456);
        oefx::putReal(kjs, 36, 0.1);
        const int k = o.b.add(kjs);
        oefx::put16(o.b.rec(o.header), 82, k - 1);
        all.push_back(FromPosition("more decimals than the file keeps", o));
    }
    {
        // Every unit byte an old file may hold, on measurement lines and as rows' old units, and
        // rows without a group.
        oefx::Builder b;
        // The header's number is not used, but the record has to be there first.
        const int h = b.add(oefx::header());
        const int root = b.add(oefx::chapter("K"));
        int previous = 0;
        // Two codes a position, on its two measurement lines and its two rows: 128 positions cover
        // 0 to 255.
        for (int unit = 0; unit < 256; unit += 2) {
            const int pos = b.add(oefx::position("KNR", "0101"));
            fx::Bytes list = oefx::inputList({{10, 101, "", 1.5f, 0x10, ' ', 0, 0}, {70, 0, "", 1, 0x10, ' ', 2.5, 1}},
                                             {{1.25, uint8_t(unit), 1, "a"}, {2, uint8_t(unit + 1), 0.5, "b"}});
            // Rows start at 128 in the list and take 34 bytes each; byte 21 of a row is its old
            // unit.
            list[128 + 21] = uint8_t(unit);
            list[128 + 34 + 21] = uint8_t(unit + 1);
            b.link(pos, 89, b.add(list));
            // The first position hangs under the root, each later one on the one before it as its
            // next sibling.
            if (previous)
                b.link(previous, 8, pos);
            else
                b.link(root, 10, pos);
            previous = pos;
        }
        (void)h;
        all.push_back({"every unit byte", b, std::nullopt});
    }
    return all;
}

TEST_F(OldReaderTest, EveryImportedEstimateOpensAgainWithTheSameValues)
{
    for (const OldFixture& f : AllOldFixtures()) {
        SCOPED_TRACE(f.name);
        prompts->boxes.clear();
        data = NewDocument();
        Write(f.b, f.page ? &*f.page : nullptr);
        Read();
        ASSERT_TRUE(data->Nodes->Root);
        data->Nodes->Root->AssignIds();
        const QByteArray saved = Saved(*data);
        std::unique_ptr<TQ7Data> again = NewDocument();
        // Cleared so that the boxes checked below come from opening the saved file, not from the
        // import.
        prompts->boxes.clear();
        try {
            LoadEstimateBytes(*again, saved);
        } catch (const q7::Exception& e) {
            ADD_FAILURE() << e.message().toStdString();
            continue;
        }
        // Nothing the import took is a damaged value of the file it is saved as.
        for (const QString& box : prompts->boxTexts())
            EXPECT_FALSE(box.contains(QStringLiteral("Plik kosztorysu uszkodzony"))) << box.toStdString();
        // Every value the file holds comes back: saved again, the same bytes.
        const QList<QByteArray> before = saved.split('\r'), after = Saved(*again).split('\r');
        // value(i) gives an empty array past the end, so the longer file can be walked to its end.
        for (qsizetype i = 0; i < std::max(before.size(), after.size()); ++i) {
            if (before.value(i) != after.value(i)) {
                ADD_FAILURE() << "line " << i + 1 << ": " << before.value(i).toStdString() << " | " << after.value(i).toStdString();
                break;
            }
        }
        // The one-off costs as imported.
        ASSERT_EQ(again->Kjs->Rows.size(), data->Kjs->Rows.size());
        for (qsizetype k = 0; k < data->Kjs->Rows.size(); ++k) {
            EXPECT_EQ(again->Kjs->Rows.at(k).Distance, data->Kjs->Rows.at(k).Distance) << k;
            EXPECT_EQ(again->Kjs->Rows.at(k).Cena5, data->Kjs->Rows.at(k).Cena5) << k;
            EXPECT_EQ(again->Kjs->Rows.at(k).Cena1, data->Kjs->Rows.at(k).Cena1) << k;
        }
        // The measurement lines as imported, one by one, with the coefficients and charges of
        // every node.
        ASSERT_EQ(again->Nodes->List.size(), data->Nodes->List.size());
        for (qsizetype i = 0; i < data->Nodes->List.size(); ++i) {
            const TQ7Node* was = data->Nodes->List.at(i);
            const TQ7Node* is = again->Nodes->List.at(i);
            ASSERT_EQ(is->Coefs->Items.size(), was->Coefs->Items.size());
            for (qsizetype k = 0; k < was->Coefs->Items.size(); ++k)
                EXPECT_EQ(is->Coefs->Items.at(k).Value, was->Coefs->Items.at(k).Value) << i << " " << k;
            ASSERT_EQ(is->OwnCharges, was->OwnCharges);
            if (was->OwnCharges) {
                EXPECT_EQ(is->Charges->VatRate, was->Charges->VatRate) << i;
                ASSERT_EQ(is->Charges->ItemCount, was->Charges->ItemCount);
                for (int k = 1; k <= was->Charges->ItemCount; ++k) {
                    const TChgsItem& a = was->Charges->Item(k);
                    const TChgsItem& b = is->Charges->Item(k);
                    // Five numbers compared at once; the extra parentheses keep the commas inside
                    // the braces from splitting the macro's arguments.
                    EXPECT_EQ((std::array{b.Rate, b.Difficulty, b.IndirectCost, b.PurchaseCost, b.Profit}),
                              (std::array{a.Rate, a.Difficulty, a.IndirectCost, a.PurchaseCost, a.Profit}))
                        << i << " " << k;
                }
            }
            auto* imported = dynamic_cast<TQ7DatNode*>(data->Nodes->List.at(i));
            auto* reopened = dynamic_cast<TQ7DatNode*>(again->Nodes->List.at(i));
            // Both are positions or neither is; after this one null check serves for the two.
            ASSERT_EQ(imported == nullptr, reopened == nullptr);
            if (!imported)
                continue;
            ASSERT_EQ(reopened->Survays->GetCount(), imported->Survays->GetCount());
            for (int k = 0; k < imported->Survays->GetCount(); ++k) {
                EXPECT_EQ(reopened->Survays->GetItem(k)->UnitCode, imported->Survays->GetItem(k)->UnitCode);
                EXPECT_EQ(reopened->Survays->GetItem(k)->Measured, imported->Survays->GetItem(k)->Measured);
                EXPECT_EQ(reopened->Survays->GetItem(k)->Normative, imported->Survays->GetItem(k)->Normative);
            }
            ASSERT_EQ(reopened->Naks->GetCount(), imported->Naks->GetCount());
            for (int k = 0; k < imported->Naks->GetCount(); ++k) {
                EXPECT_EQ(reopened->Naks->GetItem(k)->OldUnit, imported->Naks->GetItem(k)->OldUnit);
                EXPECT_EQ(reopened->Naks->GetItem(k)->Group, imported->Naks->GetItem(k)->Group);
                EXPECT_EQ(reopened->Naks->GetItem(k)->Norm, imported->Naks->GetItem(k)->Norm);
            }
        }
    }
}

// An old measurement unit the unit table does not name is carried as no unit, which is how
// such a code shows (an empty text); a code the table names stays.
TEST_F(OldReaderTest, UnknownOldMeasurementUnitsBecomeNoUnit)
{
    const OldFixture all = AllOldFixtures().back();
    Write(all.b);
    Read();
    int seen = 0;
    for (TQ7Node* node : std::as_const(data->Nodes->List)) {
        auto* pos = dynamic_cast<TQ7DatNode*>(node);
        if (!pos)
            continue;
        for (int k = 0; k < pos->Survays->GetCount(); ++k) {
            const uint8_t unit = pos->Survays->GetItem(k)->UnitCode;
            EXPECT_TRUE(unit == 0 || IsUnitCode(unit)) << int(unit);
            // Gives back the byte the fixture wrote: position 5, counted from 0, holds 10 and 11
            // on its two lines. It relies on the list keeping the positions in the order they were
            // linked.
            const int old = 2 * seen + k;
            // Codes above 174 are expected as 0 whatever IsUnitCode says of them, and so are
            // unnamed codes below.
            EXPECT_EQ(unit, old <= 174 && IsUnitCode(uint8_t(old)) ? old : 0) << old;
        }
        ++seen;
    }
    // 256 codes, two to a position; a lost position would otherwise leave the loop with fewer
    // checks and no failure.
    EXPECT_EQ(seen, 128);
}

// The import tests' golden estimate is one the program opens.
TEST_F(OldReaderTest, GoldenSampleOpens)
{
    // Uses the program's own loader on the stored golden file, so a golden file rewritten by an
    // update run is also checked for being readable.
    EXPECT_NO_THROW(LoadEstimateFile(*data, QStringLiteral(Q7_OLDIMPORT_GOLDEN "/sample.q7x")));
    EXPECT_TRUE(data->Nodes->Root);
}

}
