// Charge sets read from a file hold the items their switches stand for; the user's default
// overheads file is written whole or not at all and read before the program's own.
#include "SkCharge.h"

#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

QStringList Symbols(const TChgsRec& set)
{
    QStringList out;
    for (int i = 1; i <= set.ItemCount; ++i)
        out << set.Item(i).ItemSymbol;
    return out;
}

TChgsRec Read(const QString& xml)
{
    FQ7CXml().LoadFromXml(q7::toCp1250(xml));
    TChgsRec set;
    ClearCharges(set);
    ReadChargesXml(set, FQ7CXml().DocumentElement());
    FQ7CXml().Detach();
    return set;
}

struct AlignCase {
    const char* name;
    int flags;
    int flags2;
    const char* items;      // the file's items, blank-separated
    const char* expected;   // symbols of the set read, in order
    const char* inValue;    // '+'/'-' per expected symbol
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class ChargesAlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(ChargesAlignTest, SwitchesBringTheirItems)
{
    const AlignCase& c = GetParam();
    QString xml = QStringLiteral("<NARZUTY flagi=\"%1\" flagi2=\"%2\" vat=\"0\">").arg(c.flags).arg(c.flags2);
    for (const QString& s : QString::fromLatin1(c.items).split(u' ', Qt::SkipEmptyParts))
        xml += QStringLiteral("<NARZUT symbol=\"%1\" flagi=\"1\" stawka=\"2\" utrudnienia=\"0\" koszty=\"60\" "
                              "zaopatrzenie=\"0\" zysk=\"10\"/>").arg(s);
    xml += QStringLiteral("</NARZUTY>");
    const TChgsRec set = Read(xml);
    EXPECT_EQ(Symbols(set).join(u' '), QString::fromLatin1(c.expected));
    QString flags;
    for (int i = 1; i <= set.ItemCount; ++i)
        flags += (set.Item(i).ItemFlags & 1) ? u'+' : u'-';
    EXPECT_EQ(flags, QString::fromLatin1(c.inValue));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ChargesAlignTest,
    ::testing::Values(
        // Labour days without RP and RZ: both added, counted in the value.
        AlignCase{"LabourDaysWithoutItems", 32 | 1, 0, "R M S", "R M S RP RZ", "+++++"},
        // Present items keep their place and flags; only the missing one is added.
        AlignCase{"LabourDaysWithRz", 32, 0, "R RZ", "R RZ RP", "+++"},
        AlignCase{"OneOffEquipment", 8, 0, "S", "S SJ", "++"},
        AlignCase{"InvestorMaterials", 64, 0, "M", "M MI", "+-"},
        AlignCase{"MassMaterials", 0, 1, "M", "M MM", "+-"},
        AlignCase{"UnitPrices", 0, 4, "R", "R J", "++"},
        // Items of switches that are off stay (the set holds what the file held).
        AlignCase{"SwitchesOffKeepItems", 0, 0, "R MI MM", "R MI MM", "+++"},
        AlignCase{"Everything", 32 | 8 | 64, 1 | 4, "R", "R RP RZ SJ MI MM J", "++++--+"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChargesAlign, SwitchesThatDoNotFitAreTheTableOverflow)
{
    QString xml = QStringLiteral("<NARZUTY flagi=\"32\" flagi2=\"0\" vat=\"0\">");
    for (const char* s : {"A", "B", "C", "D", "E", "F", "G", "H", "I"})
        xml += QStringLiteral("<NARZUT symbol=\"%1\" flagi=\"1\" stawka=\"0\" utrudnienia=\"0\" koszty=\"0\" "
                              "zaopatrzenie=\"0\" zysk=\"0\"/>").arg(QLatin1String(s));
    xml += QStringLiteral("</NARZUTY>");
    try {
        Read(xml);
        FAIL() << "read";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Przepełnienie tablicy narzutów"));
    }
    FQ7CXml().Detach();
}

// Items whose symbols are written alike (blank or empty symbols all as symbol="", or a
// symbol with and without a leading blank) stay apart through a save and a reload, into a
// fresh set and into the default one, and merging into the set's own items stays as it was.
TEST(ChargesRoundTrip, ItemsWrittenWithTheSameSymbolStayApart)
{
    auto save = [](const TChgsRec& set) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteChargesXml(set, buffer);
        return q7::fromCp1250(buffer.data());
    };
    auto read = [](const QString& xml, bool defaults) {
        FQ7CXml().LoadFromXml(q7::toCp1250(xml));
        TChgsRec set;
        if (defaults)
            InitCharges(set);
        else
            ClearCharges(set);
        ReadChargesXml(set, FQ7CXml().DocumentElement());
        FQ7CXml().Detach();
        return set;
    };
    TChgsRec set;
    InitCharges(set);
    AddCharge(set, QStringLiteral("  "), true);
    AddCharge(set, QString(), false);
    AddCharge(set, QStringLiteral(" X"), false);
    AddCharge(set, QStringLiteral("X"), false);
    ASSERT_EQ(set.ItemCount, 7);
    for (int i = 1; i <= set.ItemCount; ++i)
        set.Item(i).Profit = float(i);
    const QString saved = save(set);
    EXPECT_EQ(saved.count(u"symbol=\"\""_qs), 2) << saved.toStdString();
    for (const bool defaults : {false, true}) {
        SCOPED_TRACE(defaults ? "into the default set" : "into a cleared set");
        TChgsRec once = read(saved, defaults);
        ASSERT_EQ(once.ItemCount, set.ItemCount) << saved.toStdString();
        for (int i = 1; i <= set.ItemCount; ++i) {
            EXPECT_EQ(once.Item(i).ItemSymbol, set.Item(i).ItemSymbol.trimmed()) << i;
            EXPECT_EQ(once.Item(i).Profit, float(i)) << i;
        }
        // Saved and read again, nothing more is lost; read twice into one set, the items
        // are filled again in order.
        const QString again = save(once);
        EXPECT_EQ(again, saved);
        FQ7CXml().LoadFromXml(q7::toCp1250(again));
        ReadChargesXml(once, FQ7CXml().DocumentElement());
        FQ7CXml().Detach();
        EXPECT_EQ(save(once), saved);
    }
    // Merging by symbol into the set's own items is kept: R is replaced, MI added.
    TChgsRec merged = read(u"<NARZUTY flagi=\"133\" flagi2=\"2\" vat=\"0\">"
                           "<NARZUT symbol=\"R\" flagi=\"1\" stawka=\"7\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\"/>"
                           "<NARZUT symbol=\"MI\" flagi=\"0\" stawka=\"0\" utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"3\"/>"
                           "</NARZUTY>"_qs, true);
    EXPECT_EQ(Symbols(merged), (QStringList{u"R"_qs, u"M"_qs, u"S"_qs, u"MI"_qs}));
    EXPECT_EQ(merged.Item(1).Rate, 7.0f);
}

// ---- The user's default overheads file ----

class DefaultChargesFile : public ::testing::Test {
protected:
    // A data folder of this test's own: the tests run side by side in separate processes.
    void SetUp() override
    {
        m_saved = qgetenv("XDG_DATA_HOME");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        qputenv("XDG_DATA_HOME", q7test::freshDir(QStringLiteral("data-") + QString::fromLatin1(info->name())).toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_saved); }
    QByteArray m_saved;
    q7::ScriptedPromptsGuard prompts;
};

TEST_F(DefaultChargesFile, SavedSetIsReadBackByTheLoaderWithAPointUnderACommaLocale)
{
    TChgsRec set;
    InitCharges(set);
    set.VatRate = 23.5f;
    set.Item(1).Rate = 25.75f;
    set.Item(1).IndirectCost = 65.5f;
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    SaveDefaultCharges(set);
    QLocale::setDefault(before);

    const QString name = UserDefaultChargesFile();
    EXPECT_TRUE(name.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = q7::fromCp1250(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("vat=\"23.50\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r  <NARZUT symbol=\"R\""))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("23,5")));

    TChgsRec read;
    ClearCharges(read);
    LoadDefaultCharges(read);
    EXPECT_EQ(Symbols(read), Symbols(set));
    EXPECT_FLOAT_EQ(read.VatRate, 23.5f);
    EXPECT_FLOAT_EQ(read.Item(1).Rate, 25.75f);
    EXPECT_FLOAT_EQ(read.Item(1).IndirectCost, 65.5f);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(DefaultChargesFile, AFailedWriteNamesTheReasonAndKeepsTheOldFile)
{
    TChgsRec set;
    InitCharges(set);
    set.VatRate = 8;
    SaveDefaultCharges(set);
    const QString name = UserDefaultChargesFile();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();

    // Files may not grow past 64 bytes (binds the superuser too): the new text cannot be
    // written whole.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    set.VatRate = 23;
    QString message;
    try {
        SaveDefaultCharges(set);
    } catch (const q7::Exception& e) {
        message = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Nie można zapisać pliku <") + name + QStringLiteral(">\n")))
        << message.toStdString();
    // The reason follows the name.
    EXPECT_GT(message.size(), (QStringLiteral("Nie można zapisać pliku <") + name + QStringLiteral(">\n")).size());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
}

TEST_F(DefaultChargesFile, AMalformedUserFileIsReportedAndTheDefaultsStay)
{
    const QString name = UserDefaultChargesFile();
    QDir().mkpath(QFileInfo(name).absolutePath());
    {
        // A good first item, then one without its profit: nothing of it may stick.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<NARZUTY flagi=\"32\" flagi2=\"0\" vat=\"5\">"
                "<NARZUT symbol=\"R\" flagi=\"1\" stawka=\"99\" utrudnienia=\"0\" koszty=\"1\" zaopatrzenie=\"0\" zysk=\"0\"/>"
                "<NARZUT symbol=\"S\" flagi=\"1\" stawka=\"1\" utrudnienia=\"2\" koszty=\"3\" zaopatrzenie=\"4\"/></NARZUTY>");
    }
    TChgsRec set;
    InitCharges(set);
    const TChgsRec before = set;
    try {
        LoadDefaultCharges(set);
        ADD_FAILURE() << "loaded";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Brak lub niepoprawny zysk w węźle <NARZUT>"));
    }
    EXPECT_EQ(Symbols(set), Symbols(before));
    EXPECT_EQ(set.ChargeFlags, before.ChargeFlags);
    EXPECT_FLOAT_EQ(set.Item(1).Rate, 0);
    EXPECT_FLOAT_EQ(set.VatRate, 0);
    EXPECT_FALSE(FQ7CXml().Active());
}

}
