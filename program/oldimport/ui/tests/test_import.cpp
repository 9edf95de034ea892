// The imports of the DOS-era registers and price files into an embedded database, without the
// window: what each writes, what it leaves out and says, and that a failure at any record
// leaves the tables as they were and the old files untouched.
#include "oldimptest.h"

#include <Q7CPriceData.h>

using namespace oldimptest;

namespace {

TFbParam S(const char* text) { return TFbParam::String(QString::fromUtf8(text)); }
TFbParam I(int64_t v) { return TFbParam::Integer(v); }

std::vector<regfx::Input> Register()
{
    // Mazovia: \x92 ł, \xA2 ó; \xED is the old "fi".
    return {{10, 1, 0, 149, 0, 0, "MUR", "Murarz grupa I"},
            {20, 123, 1, 33, 5, 2.5f, "CEM", "Cement portlandzki \x92\xA2"},
            {20, 124, 0, 33, 0, 0, "PRO", "Pro\xEDl stalowy"},
            {40, 42, 0, 148, 0, 0, "KOP", "Koparka"},
            {70, 5, 0, 0, 0, 0, "JED", "Cena jednostkowa"}};
}

}

TEST_F(ImportTest, RegisterOfInputsIsStoredWithItsNamesCodesAndUnits)
{
    regfx::writeInputs(folder(), Register());
    const auto before = Files();
    TQ7COldImport import(*sql, *base, sink);
    ASSERT_TRUE(import.ImportRms()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(Query(QStringLiteral("select RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_FLAGS, RMS_DETAILS from RMS order by RMS_TYPE, RMS_ETO")),
              QStringLiteral("10:001:0:149:0:Murarz grupa I|20:0000123:1:33:5:Cement portlandzki łó|20:0000124:0:33:0:Profil stalowy|"
                             "40:00042:0:148:0:Koparka"));
    // The log names each input as the old register has it; the gauge went through them all.
    EXPECT_EQ(sink.lines, (QStringList{QStringLiteral("Murarz grupa I"), QStringLiteral("Cement portlandzki łó"),
                                       QStringLiteral("Pro\u00EDl stalowy"), QStringLiteral("Koparka")}));
    EXPECT_EQ(sink.maximum, 4);
    EXPECT_EQ(sink.last, 3);
    EXPECT_EQ(base->RmsOpenCount(), 0);
    // Imported again it updates what is there.
    ASSERT_TRUE(import.ImportRms());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RMS")), 4);
    EXPECT_EQ(Files(), before);
}

TEST_F(ImportTest, PriceServiceOfMaterialsAndItsLinks)
{
    regfx::writeInputs(folder(), Register());
    regfx::writeSek(folder(), {{20, "S1", 33, 0, 12.34567, "Cement \x92"}, {20, "S2", 33, 0, 1, "Wapno"},
                               {10, "R1", 149, 0, 20, "Robocizna"}});
    regfx::writeLinks(folder(), {{"S1", 33, 20, 123, 1, 0},    // to a registered input
                                 {"S2", 33, 20, 999, 0, 0},    // its input is not registered
                                 {"S9", 33, 20, 124, 0, 0},    // its price-service record is not there
                                 {"J1", 0, 70, 5, 0, 0}});     // unit prices have no links
    const auto before = Files();
    TQ7COldImport import(*sql, *base, sink);
    ASSERT_TRUE(import.ImportRms());
    sink.lines.clear();
    ASSERT_TRUE(import.ImportSek()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(Query(QStringLiteral("select SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE from SEK order by SEK_ETO")),
              QStringLiteral("20:S1:33:Cement ł:12.3457|20:S2:33:Wapno:1"));
    ASSERT_TRUE(import.ImportPow()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(Query(QStringLiteral("select R.RMS_ETO, S.SEK_ETO from POW P join RMS R on R.RMS_ID = P.POW_RMSID "
                                   "join SEK S on S.SEK_ID = P.POW_SEKID")),
              QStringLiteral("0000123:S1"));
    EXPECT_EQ(sink.lines, (QStringList{QStringLiteral("Pominięto powiązanie <S2 / 0000999-0>: Brak w rejestrze nakładu o podanym kodzie"),
                                       QStringLiteral("Pominięto powiązanie <S9 / 0000124-0>: Brak w rejestrze Sekocenbud pozycji o "
                                                      "podanym kodzie")}));
    EXPECT_EQ(Files(), before);
}

// Prices go only to registered inputs without a price in the list; a price already there stays,
// also one the program set (which has no kind of price).
TEST_F(ImportTest, PriceFileKeepsPricesAlreadyThereAndSkipsUnknownInputs)
{
    regfx::writeInputs(folder(), Register());
    TQ7COldImport import(*sql, *base, sink);
    ASSERT_TRUE(import.ImportRms());
    const int list = sql->InsertPriceList(QStringLiteral("CENY.CEN"), QStringLiteral("CENY.CEN"));
    const int cement = Count(QStringLiteral("select RMS_ID from RMS where RMS_ETO = '0000123'"));
    const int profile = Count(QStringLiteral("select RMS_ID from RMS where RMS_ETO = '0000124'"));
    const int labour = Count(QStringLiteral("select RMS_ID from RMS where RMS_ETO = '001'"));
    dbtest::Exec(*sql, QStringLiteral("insert into CEN (CEN_RMSID, CEN_CRGID, CEN_PRICE, CEN_TYPE) values (?, ?, 5, 'N')"),
                 {I(profile), I(list)});
    // As the program's own price-list store sets a price: no kind.
    TQ7CSqlPriceData(*sql).SetPriceById(list, TRmsCode{10, QStringLiteral("001"), 0}, q7::Currency::fromDouble(30));
    regfx::writePrices(folder(), "ceny", {{20, 123, 1, 33, 0, 1, 12.345678, 0, 0, "KNR"}, {20, 124, 0, 33, 0, 1, 6, 0, 0, ""},
                                          {10, 1, 0, 149, 0, 1, 31, 0, 0, ""}, {20, 999, 0, 33, 0, 1, 7, 0, 0, ""},
                                          {70, 5, 0, 0, 0, 1, 8, 0, 0, ""}});
    const auto before = Files();
    sink.lines.clear();
    ASSERT_TRUE(import.ImportPriceFile(QStringLiteral("ceny.CEN"))) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(Query(QStringLiteral("select CEN_RMSID, CEN_PRICE, CEN_TYPE from CEN where CEN_CRGID = ? order by CEN_RMSID"), {I(list)}),
              QStringLiteral("%1:30:null|%2:12.3457:N|%3:5:N").arg(labour).arg(cement).arg(profile));
    EXPECT_EQ(sink.lines, (QStringList{QStringLiteral("Pomnięto cenę o kodzie: 001-0"), QStringLiteral("Pomnięto cenę o kodzie: 0000124-0"),
                                       QStringLiteral("Brak w rejestrze nakładu o kodzie: 0000999-0")}));
    // The list of that name is the one the prices went to: no second list.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from CRG")), 1);
    EXPECT_EQ(Files(), before);
}

TEST_F(ImportTest, PriceFileWhoseNameIsTooLongForASymbolIsRefused)
{
    const std::string name = "CENNIK-MATERIALOW-24";   // with ".CEN": 24 characters
    regfx::writePrices(folder(), name, {{20, 123, 1, 33, 0, 1, 12, 0, 0, ""}});
    TQ7COldImport import(*sql, *base, sink);
    EXPECT_FALSE(import.ImportPriceFile(QString::fromStdString(name) + QStringLiteral(".CEN")));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from CRG")), 0);
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_TRUE(sink.lines[0].startsWith(QStringLiteral("Niepowodzenie importu <CENNIK-MATERIALOW-24.CEN>: nazwa pliku jest dłuższa niż 20"))) << sink.lines[0].toStdString();
}

// The database refuses one record in the middle: everything of that import goes, the log
// names the item, the record's code and the database's reason.
TEST_F(ImportTest, FailureAtAnyRecordLeavesTheTablesAsTheyWere)
{
    regfx::writeInputs(folder(), Register());
    regfx::writePrices(folder(), "CENY", {{20, 123, 1, 33, 0, 1, 12, 0, 0, ""}, {20, 124, 0, 33, 0, 1, 6, 0, 0, ""}});
    dbtest::Exec(*sql, QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (900001, 'Stare', 20)"));
    dbtest::Exec(*sql, QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID) "
                                      "values (900001, 20, '0000123', 1, 20, 'stara nazwa', 900001)"));
    const QString rms = Query(QStringLiteral("select * from RMS"));
    FailInsert("RMS", "RMS_ETO", QStringLiteral("0000124"));
    TQ7COldImport import(*sql, *base, sink);
    EXPECT_FALSE(import.ImportRms());
    EXPECT_EQ(Query(QStringLiteral("select * from RMS")), rms);
    ASSERT_FALSE(sink.lines.isEmpty());
    EXPECT_TRUE(sink.lines.last().startsWith(QStringLiteral("Niepowodzenie importu <RMS> przy kodzie <0000124-0>: Test: zapis odrzucony")))
        << sink.lines.last().toStdString();
    EXPECT_EQ(base->RmsOpenCount(), 0);
    DropFailInsert();

    // A price refused at its second record: neither the list nor the first price stays.
    ASSERT_TRUE(import.ImportRms());
    FailInsert("CEN", "CEN_TYPE", QStringLiteral("N"));
    dbtest::Exec(*sql, QStringLiteral("ALTER TRIGGER T_TEST_REFUSE AS BEGIN IF (NEW.CEN_PRICE = 6) THEN EXCEPTION E_TEST_REFUSED; END"));
    sink.lines.clear();
    EXPECT_FALSE(import.ImportPriceFile(QStringLiteral("CENY.CEN")));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from CRG")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from CEN")), 0);
    EXPECT_TRUE(sink.Has(QStringLiteral("przy kodzie <0000124-0>"))) << sink.lines.join(u'\n').toStdString();
    DropFailInsert();
}

TEST_F(ImportTest, MissingOrBrokenRegisterEndsInAMessageAndLeavesTheFilesAlone)
{
    TQ7COldImport import(*sql, *base, sink);
    // No RMSSEK.DAT: the engine's reason, nothing written.
    EXPECT_FALSE(import.ImportSek());
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_TRUE(sink.lines[0].startsWith(QStringLiteral("Niepowodzenie importu <Sekocenbud>: "))) << sink.lines[0].toStdString();
    EXPECT_TRUE(sink.lines[0].contains(QStringLiteral("[%1] błąd: 9903").arg(QDir::toNativeSeparators(dir + QStringLiteral("/RMSSEK.DAT")))))
        << sink.lines[0].toStdString();
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());

    // An index that does not match its data file: reported, the files as they were.
    regfx::Files good = regfx::inputFiles(Register());
    regfx::Files other = regfx::inputFiles({{20, 1, 0, 0, 0, 0, "A", "A"}});
    fx::writeFile(folder() + "/RMS.DAT", other.data);
    fx::writeFile(folder() + "/RMS.IX", good.index);
    const auto before = Files();
    sink.lines.clear();
    import.ImportRms();
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(base->RmsOpenCount(), 0);
}

// The old registers are Mazovia, whose table gives the Polish letters of Windows-1250; a byte
// Windows-1250 leaves undefined (Mazovia's "ü" 0x81, "ê" 0x88) and a price file's name, which
// names the price list, can still hold a character the database cannot keep. Each import tells
// them in one box before it commits and stores them as told; Polish letters tell nothing.
TEST_F(ImportTest, TextsTheDatabaseCannotKeepAreToldOnceBeforeEachImportCommits)
{
    regfx::writeInputs(folder(), {{20, 123, 1, 33, 0, 0, "KLE", "Klej M\x81ller"},
                                  {20, 124, 0, 33, 0, 0, "KLE", "Klej M\x81ller"},
                                  {20, 125, 0, 33, 0, 0, "KRE", "Kr\x88pa \x92\xA2"}});
    TQ7COldImport import(*sql, *base, sink);
    ASSERT_TRUE(import.ImportRms()) << sink.lines.join(u'\n').toStdString();
    const QString lead = QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza niej w tekstach ");
    EXPECT_EQ(prompts->boxTexts(),
              QStringList{lead + QStringLiteral("pliku <RMS.DAT> zostaną zapisane jako \"?\".\n\r<Klej M\uFFFDller> jako <Klej "
                                                "M?ller>\n\r<Kr\uFFFDpa łó> jako <Kr?pa łó>")});
    EXPECT_EQ(Query(QStringLiteral("select RMS_DETAILS from RMS order by RMS_ETO")),
              QStringLiteral("Klej M?ller|Klej M?ller|Kr?pa łó"));

    regfx::writeSek(folder(), {{20, "S1", 33, 0, 1, "Cement \x92\xA2"}});
    prompts->boxes.clear();
    ASSERT_TRUE(import.ImportSek()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(prompts->boxTexts(), QStringList());

    regfx::writePrices(folder(), "ceny\xC2\xB2", {{20, 123, 1, 33, 0, 1, 12, 0, 0, ""}});
    ASSERT_TRUE(import.ImportPriceFile(QStringLiteral("ceny².CEN"))) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(prompts->boxTexts(),
              QStringList{lead + QStringLiteral("pliku <ceny².CEN> zostaną zapisane jako \"?\".\n\r<ceny².CEN> jako <ceny?.CEN>")});
    EXPECT_EQ(Query(QStringLiteral("select CRG_SYMBOL, CRG_NAME from CRG")), QStringLiteral("ceny?.CEN:ceny?.CEN"));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from CEN")), 1);
}
