// The register of inputs below its windows, on an embedded database made from the shipped
// scripts: the register file written and read back, the links import, the input dialog's
// check and write, deletions and the lists' filters with hostile text.
#include "dbtestenv.h"

#include <Q7CRmsFile.h>
#include <Q7CRmsSql.h>

#include <refusedwrite.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/prompts.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

TFbParam S(const QString& s) { return TFbParam::String(s); }

// A file that can't be opened reads as empty, so a caller sees no difference between a missing
// file and one without content.
QByteArray ReadAllOf(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
TFbParam I(int64_t v) { return TFbParam::Integer(v); }
TFbParam C(double v) { return TFbParam::Currency(q7::Currency::fromDouble(v)); }

// One database serves a whole suite, and SetUp puts the same rows back before each test. A test
// may therefore change or delete rows freely, but whatever else it creates in the database, such
// as a trigger, it has to drop itself.
class RmsRegister : public ::testing::Test {
protected:
    // The suite derived from this fixture uses this same static member. That works because suites
    // run one after another: TearDownTestSuite closes one database before SetUpTestSuite opens the
    // next.
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("rmsregister"));
        ASSERT_TRUE(sql);
    }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // Rows that point at others go before the rows they point at: NAK names a TAB and an RMS,
        // TAB a KNR, POW an RMS and a SEK, CEN an RMS and a CRG, RMS a HAD. A new table has to be
        // put in by the same rule.
        for (const char* table : {"NAK", "TAB", "KNR", "POW", "CEN", "RMS", "HAD", "SEK", "CRG"})
            Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        Exec("insert into CRG (CRG_ID, CRG_SYMBOL, CRG_NAME) values (?, ?, ?)", {I(1001), S("CEN1"), S("Cennik \"pierwszy\"")});
        Exec("insert into CRG (CRG_ID, CRG_SYMBOL, CRG_NAME) values (?, ?, ?)", {I(1002), S("CEN2"), S("Drugi")});
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(1001), S("Cement"), I(20)});
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(1002), S("*Robotnicy"), I(10)});
        // The four inputs differ on purpose: 1001 has prices and a link, 1002 is of kind 10, 1003
        // has no group and so stays out of the export, and 1004 has neither price nor link. Tests
        // count on these differences and on there being four rows.
        Input(1001, 20, "0000123", 1, 33, "portlandzki 32,5 & <szary>", 1001);
        Input(1002, 10, "999", 0, 149, "Robotnik budowlany", 1002);
        Input(1003, 20, "0000555", 0, 33, "bez grupy", 0);
        Input(1004, 20, "0000124", 0, 33, "hutniczy", 1001);
        // The price has more decimals than the register file carries, so the export has to round
        // it to 12.35. The second price, in CEN2, is there to be left out when just CEN1 is
        // chosen.
        Exec("insert into CEN (CEN_ID, CEN_RMSID, CEN_CRGID, CEN_PRICE) values (?, ?, ?, ?)", {I(1001), I(1001), I(1001), C(12.3456)});
        Exec("insert into CEN (CEN_ID, CEN_RMSID, CEN_CRGID, CEN_PRICE) values (?, ?, ?, ?)", {I(1002), I(1001), I(1002), C(5)});
        Sek(1001, 20, "S-1", 33, "Cement sek", 10.5);
        Sek(1002, 20, "S-2", 34, "Cement luzem", 7);
        // The link goes to S-1, which leaves S-2 (record 1002) as the target to which the import
        // tests move it.
        Exec("insert into POW (POW_ID, POW_RMSID, POW_SEKID) values (?, ?, ?)", {I(1001), I(1001), I(1001)});
    }

    static void Exec(const QString& text, const QList<TFbParam>& params = {}) { dbtest::Exec(*sql, text, params); }
    static void Exec(const char* text, const QList<TFbParam>& params) { Exec(QLatin1String(text), params); }
    static int Int(const QString& text, const QList<TFbParam>& params = {})
    {
        return dbtest::QueryInt(sql->Q7CDatabase, text, params);
    }
    // A group of 0 passes an empty parameter instead of an id, for an input outside the groups.
    // Flags 6 and state A differ from the 0 and U that the dialog gives a new input, so a test can
    // tell whether a write kept them.
    static void Input(int id, int kind, const char* eto, int pfx, int unit, const QString& details, int group)
    {
        Exec("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID, RMS_FLAGS, RMS_STATE) "
             "values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {I(id), I(kind), S(QLatin1String(eto)), I(pfx), I(unit), S(details), group ? I(group) : TFbParam(), I(6), S("A")});
    }
    static void Sek(int id, int kind, const char* eto, int unit, const QString& name, double price)
    {
        Exec("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (?, ?, ?, ?, ?, ?)",
             {I(id), I(kind), S(QLatin1String(eto)), I(unit), S(name), C(price)});
    }
    // Tests read -1 from here as "no link", so a missing POW row needs no separate query.
    static int LinkOf(int rmsId) { return Int(QStringLiteral("select POW_SEKID from POW where POW_RMSID = ?"), {I(rmsId)}); }

    // The moment is fixed so that the header of the file can be compared as text; the last
    // argument, 5, comes out as .05 in czas.
    static QByteArray Export(const TQ7CRmsExportOptions& options)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        WriteRmsRegister(*sql, buffer, options,
                         q7::encodeDate(2026, 3, 4) + q7::encodeTime(7, 8, 9, 5));
        return buffer.data();
    }
};

TEST_F(RmsRegister, ExportWritesGroupedInputsWithChosenPricesAndLinks)
{
    // A comma desktop must not reach the file.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TQ7CRmsExportOptions options;
    options.Links = true;
    // The option spells the symbol in small letters while the expected file has CEN1: the file
    // takes the symbol from the registered list, not from the option.
    options.PriceLists = {{QStringLiteral("cen1"), 1001}};
    const QByteArray bytes = Export(options);
    // The default locale belongs to the whole process, so it is put back before the comparison and
    // the tests that follow don't run with the Polish one.
    QLocale::setDefault(before);

    // Kind 10 comes before kind 20, and input 1003 is missing because it has no group. Chosen
    // sections appear even when empty, as CENY does for 0000124-0. An input's unit is written as
    // text (kg), but a linked record's as its number (33). Lines end with a carriage return alone.
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
        "<REJESTR symbol=\"RMS\" czas=\"2026-03-04 07:08:09.05\">\r"
        "  <CENNIKI>\r"
        "    <CENNIK symbol=\"CEN1\" nazwa=\"Cennik &quot;pierwszy&quot;\">\r"
        "    </CENNIK>\r"
        "  </CENNIKI>\r"
        "  <DANE>\r"
        "    <RMS typ=\"10\" kod=\"999-0\" jm=\"r-g\" nazwa=\"Robotnik budowlany\" grupa=\"*Robotnicy\">\r"
        "      <CENY>\r"
        "      </CENY>\r"
        "      <POWIAZANIA>\r"
        "      </POWIAZANIA>\r"
        "    </RMS>\r"
        "    <RMS typ=\"20\" kod=\"0000123-1\" jm=\"kg\" nazwa=\"portlandzki 32,5 &amp; &lt;szary&gt;\" grupa=\"Cement\">\r"
        "      <CENY>\r"
        "        <CENA cennik=\"CEN1\" cena=\"12.35\">\r"
        "        </CENA>\r"
        "      </CENY>\r"
        "      <POWIAZANIA>\r"
        "        <POWIAZANIE baza=\"SEKOCENBUD\" symbol=\"S-1\" jm=\"33\" nazwa=\"Cement sek\" cena=\"10.50\">\r"
        "        </POWIAZANIE>\r"
        "      </POWIAZANIA>\r"
        "    </RMS>\r"
        "    <RMS typ=\"20\" kod=\"0000124-0\" jm=\"kg\" nazwa=\"hutniczy\" grupa=\"Cement\">\r"
        "      <CENY>\r"
        "      </CENY>\r"
        "      <POWIAZANIA>\r"
        "      </POWIAZANIA>\r"
        "    </RMS>\r"
        "  </DANE>\r"
        "</REJESTR>\r");
    EXPECT_EQ(q7::fromCp1250(bytes), expected);
}

TEST_F(RmsRegister, ExportWithoutOptionsWritesBareInputsAndAMissingListStops)
{
    // With no option set the sections are absent altogether, unlike the empty CENY and POWIAZANIA
    // elements written when prices and links are asked for.
    const QString text = q7::fromCp1250(Export({}));
    EXPECT_FALSE(text.contains(QLatin1String("CENNIKI")));
    EXPECT_FALSE(text.contains(QLatin1String("CENY")));
    EXPECT_FALSE(text.contains(QLatin1String("POWIAZANIA")));
    EXPECT_EQ(text.count(QLatin1String("<RMS ")), 3);
    EXPECT_FALSE(text.contains(QLatin1String("bez grupy")));

    TQ7CRmsExportOptions gone;
    // No CRG row has this id. The export stops instead of leaving the list out, and the error
    // shows the symbol from the option, as the database has none to give.
    gone.PriceLists = {{QStringLiteral("STARY"), 4242}};
    try {
        Export(gone);
        FAIL() << "no error";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Niepowodzenie lokalizacji cennika <STARY>"));
    }
}

TEST_F(RmsRegister, ExportFileKeepsItsFolderAndABareNameGoesToTheEstimatesFolder)
{
    const QString estimates = q7test::freshDir(QStringLiteral("rms-estimates"));
    const QString other = q7test::freshDir(QStringLiteral("rms-other"));
    // The third argument is the folder for names without a path. The next call passes a full path,
    // for which that folder plays no part.
    WriteRmsRegisterFile(*sql, QStringLiteral("a.q7r"), estimates, {}, q7::now());
    EXPECT_TRUE(QFile::exists(estimates + QStringLiteral("/a.q7r")));
    WriteRmsRegisterFile(*sql, other + QStringLiteral("/b.q7r"), estimates, {}, q7::now());
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/b.q7r")));
    EXPECT_FALSE(QFile::exists(estimates + QStringLiteral("/b.q7r")));

    // A fresh install has no estimates folder yet: a bare name makes it.
    const QString fresh = q7test::freshDir(QStringLiteral("rms-home")) + QStringLiteral("/Documents/Moje kosztorysy");
    WriteRmsRegisterFile(*sql, QStringLiteral("RMS (2024-05-01).q7r"), fresh, {}, q7::now());
    EXPECT_TRUE(QFile::exists(fresh + QStringLiteral("/RMS (2024-05-01).q7r")));

    // A failure keeps the old file whole.
    QFile old(other + QStringLiteral("/b.q7r"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    TQ7CRmsExportOptions gone;
    // The unknown list makes the export itself fail while the disk is in order. The earlier file
    // survives this only if it is not emptied before the new content is complete.
    gone.PriceLists = {{QStringLiteral("X"), 4242}};
    EXPECT_THROW(WriteRmsRegisterFile(*sql, other + QStringLiteral("/b.q7r"), estimates, gone, q7::now()), q7::Exception);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);

    // A folder at the name: told as every writer tells it, no earlier file said to stay.
    const QString taken = other + QStringLiteral("/c.q7r");
    // The inner folder shows afterwards that the folder standing at the file's name was neither
    // replaced nor cleared.
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/stary")));
    // The message stays empty if nothing is thrown, so the comparison below also fails when the
    // write wrongly succeeds.
    QString message;
    try {
        WriteRmsRegisterFile(*sql, taken, estimates, {}, q7::now());
    } catch (const q7::Exception& e) {
        message = e.message();
    }
    EXPECT_EQ(message, QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r").arg(taken) + q7test::FolderAtTheNameText(taken));
    EXPECT_TRUE(QDir(taken + QStringLiteral("/stary")).exists());
}

// The rows and the database come from RmsRegister; the parameter chooses the way in which the
// write is refused.
class RefusedRmsExport : public RmsRegister, public ::testing::WithParamInterface<q7test::Refusal> {};

// The register exported over an earlier file on a disk that takes no byte of it, or a part, or
// with the rename refused: the earlier file stays byte for byte with nothing beside it, and the
// failure names the file and the reason. The database is written meanwhile: the disk that fills
// is the export's own (a file system of the test's own, which needs the superuser).
TEST_P(RefusedRmsExport, KeepsTheEarlierFileAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString dir = q7test::freshDir(QStringLiteral("rms-refused"));
    std::unique_ptr<q7test::SmallDisk> disk;
    // A refused rename needs no disk of its own. The other two cases mount one over the folder,
    // and this has to happen before the earlier file is written, or the mount would hide it.
    if (refusal != q7test::Refusal::PlaceRefused) {
        disk = std::make_unique<q7test::SmallDisk>(dir);
        if (!disk->mounted())
            GTEST_SKIP() << "no file system of the test's own: mounting tmpfs needs the superuser: " << disk->error().toStdString();
    }
    // Each of these inputs takes about 170 bytes in the file, so sixty give roughly 10 000. That
    // is well past the 4096 bytes left in the partial case, which makes the write break off in the
    // middle. They carry group 1001 because inputs without a group are not exported.
    for (int i = 0; i < 60; ++i)
        Input(2000 + i, 20, QByteArray::number(3000000 + i).constData(), 0, 33, QStringLiteral("Kruszywo łamane frakcji %1").arg(i), 1001);
    const QString name = dir + QStringLiteral("/RMS.q7r");
    const QByteArray earlier = "<REJESTR symbol=\"RMS\"><DANE/></REJESTR>\r";
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    TQ7CRmsExportOptions options;
    options.Links = true;
    options.PriceLists = {{QStringLiteral("CEN1"), 1001}};
    QString message;
    {
        // The block ends the refusal of the place before the file is read back and exported again.
        // The full disk stays full beyond it, until Empty is called.
        std::unique_ptr<q7test::RefusedPlace> refused;
        // The number is the room left on the disk: 0 takes no byte of the new file, 4096 takes its
        // beginning.
        if (disk)
            ASSERT_TRUE(disk->Fill(refusal == q7test::Refusal::NoRoom ? 0 : 4096));
        else
            refused = std::make_unique<q7test::RefusedPlace>(name);
        try {
            WriteRmsRegisterFile(*sql, name, dir, options, q7::now());
        } catch (const q7::Exception& e) {
            message = e.message();
        }
    }
    // The message has three parts: the file that could not be written, the reason that fits the
    // refusal, and the assurance that the earlier file stayed. The inner arg fills the name into
    // whichever reason was chosen.
    EXPECT_EQ(message, QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r").arg(name)
                           + (refusal == q7test::Refusal::PlaceRefused ? QStringLiteral("Nie można zastąpić pliku <%1> nowym: brak uprawnień.")
                                                                       : QStringLiteral("Nie można zapisać nowej treści pliku <%1>: brak miejsca na dysku."))
                                 .arg(name)
                           + QStringLiteral(" Poprzedni plik pozostał bez zmian."));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    f.close();
    // Hidden and system entries are listed too, so a temporary file left behind under a dotted
    // name would be found. The disk's own filler is taken out, as it is not the export's.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    EXPECT_EQ(names, QStringList{QStringLiteral("RMS.q7r")});
    // Room again: the whole export, larger than the room the disk had.
    if (disk)
        disk->Empty();
    WriteRmsRegisterFile(*sql, name, dir, options, q7::now());
    // More than twice the 4096 bytes of the partial case, which proves that the export could not
    // have fitted there. The closing tag checked next shows that the end of the file was written
    // as well.
    EXPECT_GT(QFileInfo(name).size(), 8192);
    EXPECT_TRUE(q7::fromCp1250(ReadAllOf(name)).trimmed().endsWith(QStringLiteral("</REJESTR>")));
}

// The test framework accepts letters, digits and underscores in these names and needs them to be
// unique, so RefusalName has to keep to that.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedRmsExport, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

// Builds a register file around the given elements, with the price lists before DANE. The text is
// turned into the code page that its header declares, so Polish letters survive the parser.
QByteArray FileWith(const QString& inputs, const QString& lists = {})
{
    return q7::toCp1250(QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<REJESTR symbol=\"RMS\">")
                        + lists + QStringLiteral("<DANE>") + inputs + QStringLiteral("</DANE></REJESTR>"));
}

// The second link names no baza and points at S-1. The tests expect the first one's record, so an
// import that let the second link win would show up as record 1001.
QString Linked(const char* kind, const char* code, const char* sek)
{
    return QStringLiteral("<RMS typ=\"%1\" kod=\"%2\"><POWIAZANIA><POWIAZANIE baza=\"SEKOCENBUD\" symbol=\"%3\"/>"
                          "<POWIAZANIE symbol=\"S-1\"/></POWIAZANIA></RMS>")
        .arg(QLatin1String(kind), QLatin1String(code), QLatin1String(sek));
}

TEST_F(RmsRegister, ImportLinksOnlyRegisteredInputsToKnownRecords)
{
    // 1004 has no link: it gets one; 1001 is re-pointed; an input the register lacks and a
    // record it lacks change nothing; an input without links is left alone.
    const TQ7CRmsFileData file = ParseRmsRegisterFile(
        FileWith(Linked("20", "0000124-0", "S-2") + Linked("20", "0000123-1", "S-2") + Linked("20", "777-1", "S-2")
                 + Linked("10", "999", "NIEMA") + QStringLiteral("<RMS typ=\"20\" kod=\"555\"/>")),
        QStringLiteral("t.q7r"));
    ASSERT_TRUE(file.HasData);
    // The parser keeps all five inputs, including those the database doesn't know; sorting them
    // out is left to ImportRmsLinks.
    ASSERT_EQ(file.Inputs.size(), 5);
    // Two of the five lead to a link: 0000124-0 gets a new one and 0000123-1 has its own moved.
    // 777-1 is not registered, 999 names an unknown record, and 555 brings no links.
    EXPECT_EQ(ImportRmsLinks(*sql, file), 2);
    EXPECT_EQ(LinkOf(1004), 1002);
    EXPECT_EQ(LinkOf(1001), 1002);
    EXPECT_EQ(LinkOf(1002), -1);
    EXPECT_EQ(LinkOf(1003), -1);
    // Moving the link of 1001 changes its row instead of adding one: one row before, one more for
    // 1004, two in all.
    EXPECT_EQ(Int(QStringLiteral("select count(*) from POW")), 2);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS")), 4);
}

TEST_F(RmsRegister, ExportThenImportChangesNoLink)
{
    TQ7CRmsExportOptions options;
    options.Links = true;
    const TQ7CRmsFileData file = ParseRmsRegisterFile(Export(options), QStringLiteral("x.q7r"));
    // The result counts links that were matched, not rows that changed: the link of 1001 was
    // already right and still counts as 1.
    EXPECT_EQ(ImportRmsLinks(*sql, file), 1);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from POW")), 1);
    EXPECT_EQ(LinkOf(1001), 1001);
}

TEST_F(RmsRegister, AFailedImportRollsBackEveryLink)
{
    Exec(QStringLiteral("create exception E_TEST_POW 'nie wolno'"));
    // The trigger acts on updates alone. The link of 1004 is new and is inserted without trouble;
    // the link of 1001 exists, so moving it to record 1002 raises the exception.
    Exec(QStringLiteral("create trigger POW_TEST for POW before update as begin "
                        "if (new.POW_SEKID = 1002) then exception E_TEST_POW; end"));
    // The order matters: 0000124-0 stands first, so one link has already been made when the second
    // fails, and there is something to roll back.
    const TQ7CRmsFileData file =
        ParseRmsRegisterFile(FileWith(Linked("20", "0000124-0", "S-2") + Linked("20", "0000123-1", "S-2")), QStringLiteral("t.q7r"));
    try {
        ImportRmsLinks(*sql, file);
        ADD_FAILURE() << "no error";
    } catch (const q7::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Niepowodzenie aktualizacji rejestrów.\n\r"))) << e.message().toStdString();
    }
    // SetUp clears rows but not triggers, so both objects are dropped here or they would disturb
    // later tests. The trigger goes first because it depends on the exception.
    Exec(QStringLiteral("drop trigger POW_TEST"));
    Exec(QStringLiteral("drop exception E_TEST_POW"));
    EXPECT_EQ(LinkOf(1004), -1);
    EXPECT_EQ(LinkOf(1001), 1001);
}

TEST_F(RmsRegister, BadFilesAreRefusedWithTheirReasonBeforeAnythingChanges)
{
    // The part is a piece of the expected message: the file's name where that is what the case
    // checks, or the exact complaint. The kind of twenty digits is too large for a 64-bit number,
    // and the last case puts a good input before a bad one, which must not save any of the file.
    struct Case {
        QByteArray bytes;
        const char* part;
    } cases[] = {
        {QByteArray("to nie jest XML"), "t.q7r"},
        {QByteArray("<REJESTR><DANE><RMS typ=\"20\" kod=\"12345678901\"/></DANE>"), "t.q7r"},
        {FileWith(QStringLiteral("<RMS typ=\"20\" kod=\"abc-x\"/>")), "Niepoprawny kod nakładu <abc-x>"},
        {FileWith(QStringLiteral("<RMS typ=\"99\" kod=\"1\"/>")), "Niepoprawny typ nakładu <99>"},
        {FileWith(QStringLiteral("<RMS typ=\"99999999999999999999\" kod=\"1\"/>")), "t.q7r"},
        {FileWith(Linked("20", "0000124-0", "S-2") + QStringLiteral("<RMS typ=\"20\" kod=\"12345678901\"/>")), "t.q7r"},
    };
    for (const Case& c : cases) {
        try {
            const TQ7CRmsFileData file = ParseRmsRegisterFile(c.bytes, QStringLiteral("t.q7r"));
            ADD_FAILURE() << "read: " << c.bytes.toStdString();
        } catch (const q7::Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.part))) << e.message().toStdString();
        }
    }
    EXPECT_EQ(LinkOf(1004), -1);

    // A file without DANE reads; its price lists are checked against the database.
    const TQ7CRmsFileData bare = ParseRmsRegisterFile(
        q7::toCp1250(QStringLiteral("<REJESTR><CENNIKI><CENNIK symbol=\"cen1\" nazwa=\"a\"/><CENNIK symbol=\"XX\"/></CENNIKI></REJESTR>")),
        QStringLiteral("t.q7r"));
    EXPECT_FALSE(bare.HasData);
    // The list cen1 counts as present although it is registered as CEN1, so symbols are compared
    // without regard to letter case.
    EXPECT_EQ(MissingPriceLists(*sql, bare), QStringList{QStringLiteral("XX")});
}

// ---- Input dialog's write ----------------------------------------------------------------

TEST_F(RmsRegister, NewInputCodeIsPaddedAndAMissingGroupIsAskedFor)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CRmsInputEdit edit(*sql);
    edit.SetNewInput(20);
    // Answers are scripted before the call that asks, and the boxes shown are recorded for the
    // checks. Clearing the boxes between steps keeps each check to its own step.
    prompts->answers = {q7::BtnNo};
    // The code 123-7 is free although 0000123-1 is registered, because the number after the dash
    // is part of the key. Answering no ends Save with false and adds neither group nor input.
    EXPECT_FALSE(edit.Save(QStringLiteral("123-7"), QStringLiteral("kg"), QStringLiteral("Piaski"), QStringLiteral("rzeczny")));
    EXPECT_EQ(prompts->boxTexts(),
              QStringList{QStringLiteral("Grupa <Piaski> nie istnieje.\n\rCzy dopisać grupę o takiej nazwie do rejestru?")});
    EXPECT_EQ(Int(QStringLiteral("select count(*) from HAD")), 2);

    prompts->answers = {q7::BtnYes};
    ASSERT_TRUE(edit.Save(QStringLiteral("123-7"), QStringLiteral("kg"), QStringLiteral("Piaski"), QStringLiteral("rzeczny")));
    TQ7CRmsData data;
    // The search uses the stored form: 123 filled with zeros to seven places, and 7 kept as a
    // separate number. The name it finds is the group and the details joined.
    ASSERT_TRUE(FindRmsBySymbol(*sql, TRmsCode{20, QStringLiteral("0000123"), 7}, data));
    EXPECT_EQ(data.RmsId, edit.InputId);
    EXPECT_EQ(data.Name, QStringLiteral("Piaski rzeczny"));
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = ? and RMS_STATE = 'U' and RMS_FLAGS = 0"), {I(edit.InputId)}), 1);

    // The same code again is refused with the registered input's group.
    prompts->boxes.clear();
    TQ7CRmsInputEdit again(*sql);
    again.SetNewInput(20);
    EXPECT_FALSE(again.Save(QStringLiteral("123-7"), QStringLiteral("kg"), QStringLiteral("Cement"), QString()));
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Nakład o kodzie <0000123-7>, jest już w rejestrzew grupie <Piaski>")});

    // Another letter case finds the group of the kind; the same name of another kind does not.
    prompts->boxes.clear();
    TQ7CRmsInputEdit cased(*sql);
    cased.SetNewInput(20);
    ASSERT_TRUE(cased.Save(QStringLiteral("8"), QStringLiteral("kg"), QStringLiteral("CEMENT"), QString()));
    EXPECT_EQ(cased.GroupId, 1001);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    TQ7CRmsInputEdit labour(*sql);
    labour.SetNewInput(10);
    // Cement is a group of kind 20, so for kind 10 the name is new and the question about adding
    // it comes up.
    prompts->answers = {q7::BtnNo};
    EXPECT_FALSE(labour.Save(QStringLiteral("5"), QStringLiteral("r-g"), QStringLiteral("cement"), QString()));
    EXPECT_EQ(prompts->boxes.size(), 1);
}

TEST_F(RmsRegister, ModifyKeepsFlagsAndBadFieldsAreShown)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CRmsInputEdit edit(*sql);
    edit.LoadInput(1001);
    EXPECT_EQ(edit.CodeText(), QStringLiteral("0000123-1"));
    EXPECT_EQ(edit.GroupName, QStringLiteral("Cement"));
    EXPECT_EQ(edit.GroupId, 1001);
    // A loaded input is saved with an empty code, as its code is already known. The unit t is
    // stored as 34, where kg was 33.
    ASSERT_TRUE(edit.Save(QString(), QStringLiteral("t"), QStringLiteral("Cement"), QStringLiteral("nowy opis")));
    EXPECT_EQ(Int(QStringLiteral("select RMS_FLAGS from RMS where RMS_ID = 1001")), 6);
    EXPECT_EQ(Int(QStringLiteral("select RMS_UNIT from RMS where RMS_ID = 1001")), 34);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_ID = 1001 and RMS_STATE = 'A'")), 1);

    EXPECT_FALSE(edit.Save(QString(), QStringLiteral("xyz"), QStringLiteral("Cement"), QString()));
    TQ7CRmsInputEdit fresh(*sql);
    fresh.SetNewInput(20);
    // Eight digits don't fit the seven places of a code. Like the unknown unit before it, this
    // shows a box and returns false instead of throwing.
    EXPECT_FALSE(fresh.Save(QStringLiteral("12345678-1"), QStringLiteral("kg"), QStringLiteral("Cement"), QString()));
    EXPECT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxTexts().first(), QStringLiteral("Nieznana jednostka <xyz>"));

    // An input of kind 70 can stand in the table, but the dialog refuses to load it, this time
    // with an exception.
    Exec("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO) values (?, ?, ?)", {I(1099), I(70), S("X")});
    EXPECT_THROW(fresh.LoadInput(1099), q7::Exception);
}

TEST_F(RmsRegister, DeletionsSayWhyTheyFailAndLeaveTheRegister)
{
    // The chain from KNR through TAB to NAK makes input 1004 one that a catalogue uses.
    Exec("insert into KNR (KNR_ID, KNR_SYMBOL) values (?, ?)", {I(1001), S("KNR 2-02")});
    Exec("insert into TAB (TAB_ID, TAB_KNRID, TAB_SYMBOL) values (?, ?, ?)", {I(1001), I(1001), S("0101")});
    Exec("insert into NAK (NAK_ID, NAK_TABID, NAK_TYPE, NAK_RMSID) values (?, ?, ?, ?)", {I(1001), I(1001), I(20), I(1004)});
    try {
        DeleteRmsInput(*sql, 1004);
        ADD_FAILURE() << "deleted";
    } catch (const q7::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Nakład jest używany w katalogach"))) << e.message().toStdString();
    }
    try {
        // The group holds 1001 and 1004. The use of 1004 stops the deletion, and 1001 has to stay
        // as well, which the count of two below confirms.
        DeleteRmsGroup(*sql, 1001);
        ADD_FAILURE() << "deleted";
    } catch (const q7::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Niepowodzenie usuwania grupy nakładów.\n\r")));
    }
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS where RMS_HADID = 1001")), 2);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from HAD")), 2);

    // Input 1001 goes in spite of its prices and link, and the link goes with it. Deleting group
    // 1002 takes its input 1002 along, so of four inputs 1003 and 1004 remain.
    DeleteRmsInput(*sql, 1001);
    DeleteRmsGroup(*sql, 1002);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from RMS")), 2);
    EXPECT_EQ(Int(QStringLiteral("select count(*) from POW")), 0);
}

// ---- Lists, filters and display texts ---------------------------------------------------------

TEST_F(RmsRegister, FiltersBindTheirWordsAndSelectTheRows)
{
    Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(1003), S("Farby O'Brien"), I(20)});
    Input(1005, 20, "0000777", 0, 33, "emulsja biała, 10% rabatu", 1003);
    // Runs a statement with its parameters set by position, in the order of the list, and returns
    // the first column in the order of the rows. The checks below therefore cover the sorting as
    // well as the selection.
    auto ids = [](const TQ7CSqlPart& part) {
        QList<int> out;
        TFbTransaction tr(sql->Q7CDatabase);
        tr.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, tr);
        q.SetSQL(part.Sql);
        for (int i = 0; i < part.Params.size(); ++i)
            q.SetParam(i, part.Params[i]);
        for (q.Open(); !q.Eof(); q.Next())
            out << q.Field(0).AsInteger();
        tr.Commit();
        return out;
    };
    // The code filter matches from the start: 00001 fits 0000123 and 0000124 but not 0000555 or
    // 0000777.
    EXPECT_EQ(ids(RmsInputsSql(rlEto, 20, 0, BuildRmsFilter(QString(), QStringLiteral("00001"), QString()))),
              (QList<int>{1001, 1004}));
    // The apostrophe travels in a parameter, so it finds O'Brien instead of ending a string in the
    // statement.
    EXPECT_EQ(ids(RmsInputsSql(rlEto, 20, 0, BuildRmsFilter(QStringLiteral("o'brien"), QString(), QString()))), QList<int>{1005});
    // Commas and blanks part the words, and each word has to occur. The first one does, in another
    // letter case; the second, with its quote and dashes, is searched for literally and fits no
    // row, while the statement itself stays valid.
    EXPECT_EQ(ids(RmsInputsSql(rlEto, 20, 0, BuildRmsFilter(QString(), QString(), QStringLiteral("BIAŁA,  rabatu')--")))),
              QList<int>{});
    EXPECT_EQ(ids(RmsInputsSql(rlEto, 20, 0, BuildRmsFilter(QString(), QString(), QStringLiteral("biała, RABATU")))), QList<int>{1005});
    // By code the input without a group is listed too, between 0000124 and 0000777. By name it
    // drops out, and the rest follow the group and then the details, so hutniczy stands before
    // portlandzki.
    EXPECT_EQ(ids(RmsInputsSql(rlEto, 20, 0, {})), (QList<int>{1001, 1004, 1003, 1005}));
    EXPECT_EQ(ids(RmsInputsSql(rlName, 20, 0, {})), (QList<int>{1004, 1001, 1005}));
    EXPECT_EQ(ids(RmsInputsSql(rlDetails, 20, 1001, {})), (QList<int>{1004, 1001}));
    EXPECT_EQ(ids(RmsInputsSql(rlCodes, 20, 1001, BuildRmsFilter(QString(), QStringLiteral("0000124"), QString()))), QList<int>{1004});
    EXPECT_EQ(ids(RmsGroupsSql(20, BuildRmsFilter(QStringLiteral("cem"), QString(), QString()).Groups)), QList<int>{1001});
    EXPECT_EQ(ids(RmsGroupsSql(10, {})), QList<int>{1002});
}

TEST(RmsTexts, CodeAndNameColumns)
{
    // Kind 10 shows the bare code without its number. Kind 20 fills the code with blanks to seven
    // places before the dash, kind 40 cuts the blanks off, and kind 70 gets seven stars.
    EXPECT_EQ(RmsCodeText(10, QStringLiteral("999    "), 4), QStringLiteral("999"));
    EXPECT_EQ(RmsCodeText(20, QStringLiteral("123"), 1), QStringLiteral("123    -1"));
    EXPECT_EQ(RmsCodeText(40, QStringLiteral("00123  "), 2), QStringLiteral("00123-2"));
    EXPECT_EQ(RmsCodeText(70, QStringLiteral("1"), 2), QStringLiteral("*******"));
    EXPECT_EQ(RmsNameText(QStringLiteral(" *Robotnicy "), QStringLiteral(" murarz "), rlDetails), QStringLiteral("murarz"));
    EXPECT_EQ(RmsNameText(QStringLiteral("*Robotnicy"), QStringLiteral("murarz"), rlName), QStringLiteral("*Robotnicy murarz"));
    EXPECT_EQ(RmsNameText(QStringLiteral("Cement"), QStringLiteral("szary"), rlEto), QStringLiteral("Cement szary"));
    // A layout out of range falls back to 0 or, when the second argument is true, to 1; a valid
    // one such as 3 is kept.
    EXPECT_EQ(CheckedRmsLayout(7, false), 0);
    EXPECT_EQ(CheckedRmsLayout(-1, true), 1);
    EXPECT_EQ(CheckedRmsLayout(3, true), 3);
}

}

namespace {

// The register file's round trip and the input dialog's write through the tests' Firebird
// server on 127.0.0.1.
TEST(RmsRegisterServer, ExportImportAndWriteThroughTheServer)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // This object is not named again but has to live as long as the database. The database is
    // declared after it and is therefore destroyed first.
    dbtest::ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    TFQ7CDataSql sql;
    // These settings have to be in place before OpenDatabase, which builds the database in the
    // empty folder from the scripts.
    sql.Q7CDatabase.ForcedWrites = false;
    sql.Macs.ScriptFolder = dbtest::ShippedScripts();
    ASSERT_TRUE(sql.OpenDatabase(q7test::freshDir(QStringLiteral("rms-server"))));
    // Proves that the connection went through the server; with an embedded database the rest would
    // pass without testing what it is meant to.
    ASSERT_TRUE(sql.Q7CDatabase.DatabaseName.startsWith(QStringLiteral("127.0.0.1/")));

    prompts->answers = {q7::BtnYes};   // the group is new
    TQ7CRmsInputEdit edit(sql);
    edit.SetNewInput(20);
    // The Polish letters are chosen to cross the connection in both directions: a wrong character
    // set would spoil them in the exported text checked below.
    ASSERT_TRUE(edit.Save(QStringLiteral("123-1"), QStringLiteral("kg"), QStringLiteral("Żwiry"), QStringLiteral("płukane")));
    dbtest::Exec(sql, QStringLiteral("insert into SEK (SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME) values (1, 20, 'S-1', 33, 'Żwir')"));
    dbtest::Exec(sql, QStringLiteral("insert into POW (POW_RMSID, POW_SEKID) values (?, 1)"), {TFbParam::Integer(edit.InputId)});

    TQ7CRmsExportOptions options;
    options.Links = true;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteRmsRegister(sql, buffer, options, q7::now());
    EXPECT_TRUE(q7::fromCp1250(buffer.data()).contains(QStringLiteral("kod=\"0000123-1\" jm=\"kg\" nazwa=\"płukane\" grupa=\"Żwiry\"")));
    // With the link gone, the import has to make it again from the file alone, finding the input
    // by its code and the record by its symbol.
    dbtest::Exec(sql, QStringLiteral("delete from POW"));
    EXPECT_EQ(ImportRmsLinks(sql, ParseRmsRegisterFile(buffer.data(), QStringLiteral("s.q7r"))), 1);
    EXPECT_EQ(dbtest::QueryInt(sql.Q7CDatabase, QStringLiteral("select POW_SEKID from POW where POW_RMSID = ?"),
                               {TFbParam::Integer(edit.InputId)}),
              1);
}

}
