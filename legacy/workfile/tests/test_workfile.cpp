// The estimate file of the DOS-era program: versions, damage, references, title page.
#include "OldEstimateFixture.h"
#include "WorkData.h"
#include "testenv.h"

#include <q7/prompts.h>

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>

using namespace oldest;

namespace {

class WorkFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = q7test::freshDir(QString::fromLatin1(info->test_suite_name()) + u'_'
                                 + QString::fromLatin1(info->name()).replace(u'/', u'_'));
        isam::isamEngine().StartIsamEngine(0, 16);
    }
    void TearDown() override { isam::isamEngine().StopIsamEngine(); }
    QString path(const QString& n) const { return QDir(m_dir).filePath(n); }
    std::string file(const QString& n) const { return QFile::encodeName(path(n)).toStdString(); }

    // A minimal estimate: header of the version and an empty root chapter.
    oefx::Builder minimal(uint16_t version, uint8_t firstType = 4)
    {
        oefx::Builder b;
        oefx::Bytes h = oefx::header(version);
        h[4] = firstType;
        b.add(h);
        b.add(oefx::chapter("Kosztorys"));
        return b;
    }
    QString m_dir;
    q7::ScriptedPromptsGuard prompts;
};

struct VersionCase {
    uint16_t version;
    uint8_t firstType;
    int status;
    const char* failure;   // empty: none
};

class Versions : public WorkFile, public ::testing::WithParamInterface<VersionCase> {};

// What is wrong goes to the caller, which tells it once: nothing is shown here.
TEST_P(Versions, OpenGivesStatusAndWhatIsWrongShowingNothing)
{
    const VersionCase c = GetParam();
    minimal(c.version, c.firstType).write(file(QStringLiteral("K.DAT")));
    std::unique_ptr<TWorkFile> wf;
    QString failure;
    EXPECT_EQ(TWorkFile::Open(path(QStringLiteral("k.dat")), wf, &failure), c.status);
    EXPECT_EQ(bool(wf), c.status == 0);
    EXPECT_EQ(failure, QString::fromUtf8(c.failure));
    EXPECT_EQ(prompts->boxTexts(), QStringList{});
    if (wf)
        EXPECT_EQ(wf->Version, c.version);
}

INSTANTIATE_TEST_SUITE_P(
    All, Versions,
    ::testing::Values(VersionCase{0x0241, 4, 0, ""}, VersionCase{0x0242, 4, 0, ""},
                      VersionCase{0x0243, 4, -1, "Należy wykonać konwersję do wersji 2.65 lub 2.66 programem DOSowym"},
                      VersionCase{0x0300, 4, 5001, "Wymagana konwersja z wersji 3.0 na wersję 2.66!"},
                      VersionCase{0x0242, 1, 5000, "Pierwszy rekord pliku nie jest nagłówkiem kosztorysu"}));

TEST_F(WorkFile, DamagedFileIsMendedOnACopyWhenTheUserAgrees)
{
    oefx::Builder b = minimal(0x0242);
    b.unclosed = 1;
    b.write(file(QStringLiteral("K.DAT")));
    const fx::Bytes before = fx::readFile(file(QStringLiteral("K.DAT")));

    std::unique_ptr<TWorkFile> wf;
    prompts->answers = {q7::BtnNo};
    EXPECT_EQ(TWorkFile::Open(path(QStringLiteral("K.PG")), wf), StatusDeclined);
    EXPECT_FALSE(wf);
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?")});
    prompts->boxes.clear();

    prompts->answers = {q7::BtnYes};
    ASSERT_EQ(TWorkFile::Open(path(QStringLiteral("K.DAT")), wf), 0);
    EXPECT_NE(QFileInfo(wf->OpenedName).absolutePath(), QFileInfo(path(QStringLiteral("K.DAT"))).absolutePath());
    EXPECT_EQ(wf->Root[4], rtChapter);
    wf.reset();
    EXPECT_EQ(fx::readFile(file(QStringLiteral("K.DAT"))), before) << "the original is left as it was";
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files), QStringList{QStringLiteral("K.DAT")});
}

TEST_F(WorkFile, ADamagedFileWhoseCopyCannotBeMadeIsToldOnce)
{
    oefx::Builder b = minimal(0x0242);
    b.unclosed = 1;
    b.write(file(QStringLiteral("K.DAT")));
    // The copy's temporary folder cannot be made: the folder for temporary files is a file.
    const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray temp = qgetenv("TMPDIR");
    fx::writeFile(file(QStringLiteral("plik")), fx::Bytes{1});
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("plik"))));
    std::unique_ptr<TWorkFile> wf;
    QString failure;
    prompts->answers = {q7::BtnYes};
    const int status = TWorkFile::Open(path(QStringLiteral("K.DAT")), wf, &failure);
    if (hadTemp)
        qputenv("TMPDIR", temp);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(status, StatusOpenFailed);
    EXPECT_FALSE(wf);
    EXPECT_EQ(failure, QStringLiteral("Nie można utworzyć naprawionej kopii pliku"));
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?")});
}

TEST_F(WorkFile, HeaderNamesOneOffCostsAndPriceLists)
{
    oefx::Builder b;
    const int h = b.add(oefx::header());
    b.add(oefx::chapter("K"));
    for (int i = 3; i <= 6; ++i)
        b.add(oefx::chapter("x"));
    const int kjs = b.add(oefx::kjs(1, 1));
    const int pl = b.add(oefx::priceLists(11));
    ASSERT_EQ(kjs, 7);
    oefx::put16(b.rec(h), 82, 6);
    oefx::put16(b.rec(h), 44, pl - 1);
    oefx::put32(b.rec(h), 46, 0x51);
    b.write(file(QStringLiteral("K.DAT")));
    std::unique_ptr<TWorkFile> wf;
    ASSERT_EQ(TWorkFile::Open(path(QStringLiteral("K.DAT")), wf), 0);
    EXPECT_EQ(wf->KjsRecord, 7);
    EXPECT_EQ(wf->KjsBlock.size(), 9 + 33);
    EXPECT_EQ(wf->PriceListRecord, pl - 1);
    EXPECT_EQ(wf->Flags, 0x51u);
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Błędna długość listy aktywnych cenników")});
}

TEST_F(WorkFile, WrongTypesOfNamedRecordsAreReportedAndDropped)
{
    oefx::Builder b;
    const int h = b.add(oefx::header());
    const int root = b.add(oefx::chapter("K"));
    oefx::put16(b.rec(h), 82, root - 1);
    oefx::put16(b.rec(h), 44, root - 1);
    b.write(file(QStringLiteral("K.DAT")));
    std::unique_ptr<TWorkFile> wf;
    ASSERT_EQ(TWorkFile::Open(path(QStringLiteral("K.DAT")), wf), 0);
    EXPECT_EQ(wf->KjsRecord, 0);
    EXPECT_TRUE(wf->KjsBlock.isEmpty());
    EXPECT_EQ(wf->PriceListRecord, 0);
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Konflikt typu w rekordzie cenników"),
                                                QStringLiteral("Konflikt typu w rekordzie kosztów jednorazowych")}));
}

TEST_F(WorkFile, RecordsAreReadWithinTheirBuffers)
{
    oefx::Builder b = minimal(0x0242);
    const int t = b.add(oefx::text(std::string(500, 'a')));
    b.write(file(QStringLiteral("K.DAT")));
    std::unique_ptr<TWorkFile> wf;
    ASSERT_EQ(TWorkFile::Open(path(QStringLiteral("K.DAT")), wf), 0);
    std::vector<uint8_t> buf(100);
    uint16_t len = 100;
    EXPECT_TRUE(wf->ReadRecord(t, buf.data(), len));
    EXPECT_EQ(len, 100);
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Przekroczona długość bufora odczytu")});
    NodeBuf node;
    EXPECT_FALSE(wf->ReadNode(999, node));
    EXPECT_EQ(node[4], rtSubstitute);
    EXPECT_EQ(prompts->boxTexts().size(), 2);
}

TEST(OldFields, RelativeReferencesAndDayNumbers)
{
    uint8_t rec[20] = {};
    rec[12] = uint8_t(-3);
    rec[13] = 0xFF;
    EXPECT_EQ(RelativeRef(10, rec, 12), 7);
    EXPECT_EQ(RelativeRef(10, rec, 14), 0);
    EXPECT_EQ(QDate(1899, 12, 30).addDays(qint64(OldDayToDate(73046))), QDate(1899, 12, 30));
    EXPECT_EQ(QDate(1899, 12, 30).addDays(qint64(OldDayToDate(0))), QDate(1700, 1, 1));
    // Any stored number is a day, however far off.
    EXPECT_EQ(OldDayToDate(INT32_MIN), double(INT32_MIN) - 73046);
}

TEST(OldFields, ShortStringsStayInTheirFields)
{
    uint8_t s[10] = {255, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    EXPECT_EQ(ShortString(s, 8), QByteArray("abcdefgh"));
}

TEST(OldFields, TitlePage)
{
    oefx::TitlePage p;
    p.symbol = "K-1";
    p.title = {"a", "b", "c", "d"};
    p.investor = {"Gmina", "Wieś"};
    p.value = 1234.5678;
    p.day = 73046;
    p.vatRate = "22";
    const oefx::Bytes b = oefx::titlePage(p);
    const TOldTitlePage t = ParseTitlePage(b.data());
    EXPECT_EQ(t.Symbol, QByteArray("K-1"));
    EXPECT_EQ(t.Title[3], QByteArray("d"));
    EXPECT_EQ(t.Investor[1], QByteArray("Wieś"));
    EXPECT_DOUBLE_EQ(t.Value, 1234.5678);
    EXPECT_EQ(t.Day, 73046);
    EXPECT_EQ(t.VatRate, QByteArray("22"));
}

}
