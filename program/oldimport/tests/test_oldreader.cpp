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

namespace {

TQ7Node* Child(TQ7Node* n, int i) { return n->Children.at(i); }
TQ7DatNode* Pos(TQ7Node* n) { return dynamic_cast<TQ7DatNode*>(n); }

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
    EXPECT_EQ(p1->CalcText, QStringLiteral(".2;5,1\r\n2.5\r\n"));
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
    EXPECT_EQ(ch->Charges, root->Charges);
    EXPECT_EQ(p1->Charges, root->Charges);
    // Rows: the register labour input, the local material at its local price, the unit price.
    ASSERT_EQ(p1->Naks->GetCount(), 3);
    EXPECT_EQ(p1->Naks->GetItem(1)->RmsNode->RmsLocal, 3);
    EXPECT_EQ(p1->Naks->GetItem(1)->RmsNode->RmsName, QStringLiteral("Piasek lokalny"));
    EXPECT_EQ(p1->Naks->GetItem(2)->Price, q7::Currency::fromRaw(123400));
    EXPECT_EQ(data->Symbol, QStringLiteral("K"));
    EXPECT_EQ(data->TitleField(QStringLiteral("KOSZTORYS_SYMBOL")).toString(), QStringLiteral("K-1"));
    EXPECT_FALSE(data->IsModified());

    root->AssignIds();
    const QByteArray got = WithoutToday(Saved(*data));
    const QString golden = QStringLiteral(Q7_OLDIMPORT_GOLDEN "/sample.q7x");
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
    s.page.title = {"Budowa drogi  ", "", "etap 2", ""};
    s.page.investor = {" Gmina", "Wola"};
    s.page.value = 1234.5678;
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
        header = b.add(oefx::header());
        root = b.add(oefx::chapter("K"));
        pos = b.add(oefx::position("KNR", table, flags));
        b.link(root, 10, pos);
    }
};

TEST_F(OldReaderTest, LongTextIsCutToTheBuffer)
{
    OnePosition o;
    const int t = o.b.add(oefx::text(std::string(40000, 'x') + "\x1a"));
    o.b.link(o.pos, 16, t);
    Write(o.b);
    SetBufferSize(QStringLiteral("32000"));
    Read();
    EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->CalcText.size(), 31996);
    EXPECT_TRUE(prompts->boxTexts().contains(QStringLiteral("Zbyt mały bufor edytora - tekst przedmiaru skrócono")));
}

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
    boxes.removeAll(QStringLiteral("Niepowodzenie odczytu pliku nagłówka kosztorysu"));
    const QString m = QString::fromUtf8(GetParam().message);
    EXPECT_EQ(boxes, m.isEmpty() ? QStringList{} : QStringList{m});
}

INSTANTIATE_TEST_SUITE_P(All, TableSymbols,
                         ::testing::Values(TableCase{"0101", 0, ""},
                                           TableCase{"0101-01", 0, "Błąd konwersji symbolu tabeli <0101-010>"},
                                           TableCase{"0101-01", 1, ""}));

TEST_F(OldReaderTest, LocalRowWithoutItsLocalInputIsDroppedAndDuplicatesShownOnce)
{
    OnePosition o;
    const int l = o.b.add(oefx::inputList({{20, -5, "", 1, 0x10, ' ', 0, 1}, {20, -7, "", 1, 0x10, ' ', 0, 1}}, {}));
    o.b.link(o.pos, 89, l);
    const int a = o.b.add(oefx::localInput(20, -7, 1.0, 3, "Pierwszy"));
    const int b = o.b.add(oefx::localInput(20, -7, 2.0, 3, "Drugi"));
    const int c = o.b.add(oefx::localInput(20, -7, 3.0, 3, "Trzeci"));
    oefx::put16(o.b.rec(o.header), 26, a);
    o.b.link(a, 5, b);
    o.b.link(b, 5, c);
    Write(o.b);
    Read();
    const QStringList boxes = prompts->boxTexts();
    EXPECT_EQ(boxes.filter(QStringLiteral("Powtórzony kod ETO nakładu lokalnego <0000007-0>")).size(), 1) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Brak nakładu o kodzie <0000005-0>"))) << boxes.join(u'|').toStdString();
    TQ7DatNode* p = Pos(Child(data->Nodes->Root, 0));
    ASSERT_EQ(p->Naks->GetCount(), 1);
    EXPECT_EQ(p->Naks->GetItem(0)->RmsNode->RmsName, QStringLiteral("Pierwszy"));
}

// Damaged files: messages, the file's bytes unchanged, the reading bounded.
TEST_F(OldReaderTest, RowCountsBeyondTheListAreBounded)
{
    OnePosition o;
    std::vector<oefx::Row> rows(128, oefx::Row{70, 0, "", 1, 0x10, ' ', 1, 1});
    fx::Bytes list = oefx::inputList(rows, {});
    for (int i = 5; i <= 9; ++i)
        list[size_t(i)] = 255;   // 1275 rows claimed
    const int l = o.b.add(list);
    o.b.link(o.pos, 89, l);
    Write(o.b);
    Read();
    EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->Naks->GetCount(), 128);
}

TEST_F(OldReaderTest, HostileFilesEndInMessagesWithTheirBytesUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(OnePosition&)> make;
        const char* message;   // one of the boxes shown
    };
    const std::vector<Case> cases = {
        {"title of 255", [](OnePosition& o) {
             fx::Bytes n = oefx::name(std::string(255, 't'));
             o.b.link(o.pos, 65, o.b.add(n));
         }, ""},
        {"siblings in a circle", [](OnePosition& o) {
             const int p2 = o.b.add(oefx::position("KNR", "0102"));
             o.b.link(o.pos, 8, p2);
             o.b.link(p2, 8, o.pos);
         }, "Błąd w pozycji 3"},
        {"chapter holding its parent", [](OnePosition& o) {
             const int c = o.b.add(oefx::chapter("C"));
             const int p3 = o.b.add(oefx::position("KNR", "0103"));
             o.b.link(o.pos, 8, c);
             o.b.link(c, 10, p3);
             o.b.link(p3, 8, c);
         }, "Błąd w pozycji 2.2"},
        {"one-off costs past their block", [](OnePosition& o) {
             const int k = o.b.add(oefx::kjs(100, 1));
             oefx::put16(o.b.rec(o.header), 82, k - 1);
         }, ""},
        {"broken local chain", [](OnePosition& o) {
             const int a = o.b.add(oefx::localInput(20, -7, 1.0, 3, "A"));
             fx::Bytes bad = oefx::localInput(20, -8, 1.0, 3, "B");
             bad[7] = 0;
             const int b = o.b.add(bad);
             oefx::put16(o.b.rec(o.header), 26, a);
             o.b.link(a, 5, b);
         }, "Zerwany łańcuch lokalnych nakładów"},
        {"local chain in a circle", [](OnePosition& o) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnePosition o;
        c.make(o);
        Write(o.b);
        const fx::Bytes before = fx::readFile(file(QStringLiteral("K.DAT")));
        prompts->boxes.clear();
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
    const int a = o.b.add(oefx::localInput(20, -7, 1.0, 200, "A"));
    oefx::put16(o.b.rec(o.header), 26, a);
    Write(o.b);
    EXPECT_THROW(Read(), q7::ERangeError);
}

TEST_F(OldReaderTest, TinyBufferSettingIsRaisedToItsFloor)
{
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
    SetBufferSize(QStringLiteral("1"));
    Read();
    EXPECT_EQ(Pos(Child(data->Nodes->Root, 0))->CalcText.size(), 1020);
}

TEST_F(OldReaderTest, OpenFailureRaisesWithTheStatus)
{
    oefx::Builder b;
    b.add(oefx::chapter("not a header"));
    b.add(oefx::chapter("K"));
    Write(b);
    try {
        Read();
        ADD_FAILURE() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Błąd (5000) otwarcia pliku kosztorysu"));
    }
}

}
