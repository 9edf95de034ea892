// The registers of the DOS program through their datasets: keys as the files hold them, the
// kind ranges, the calculated fields and the display of fields, over files written by the
// fixture writer (which shares no code with the engine or these readers).
#include "OldRegisterFixture.h"
#include "OldRegisters.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace oldreg;

namespace {

QByteArray Hex(const QByteArray& b) { return b.toHex(' '); }

// Gives each test its own engine and a folder named after the test, so files and open sets are not
// shared between tests.
class OldRegisters : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = q7test::freshDir(QString::fromLatin1(info->name()));
        // A fatal failure here skips the test body but TearDown still runs, which is why that asks
        // whether the engine started.
        ASSERT_GT(eng.StartIsamEngine(2, 32), 0);
    }
    void TearDown() override
    {
        // The sets hold a reference to the engine, so they go before it is stopped.
        sets.clear();
        if (eng.IsamEngineStarted())
            eng.StopIsamEngine();
    }
    std::string folder() const { return QFile::encodeName(dir).toStdString(); }
    TRegisterSet& newSet()
    {
        // Held by pointer, so a returned reference stays valid when a later call makes the vector
        // grow.
        sets.push_back(std::make_unique<TRegisterSet>(eng));
        TRegisterSet& s = *sets.back();
        s.SetAllReadOnly(true);
        return s;
    }
    // Collects one field over the current range in index order. Byte arrays are passed on
    // undecoded, while other values, calculated ones included, become UTF-8 text.
    static std::vector<std::string> Walk(btf::TBTFVSet& s, const QString& field)
    {
        std::vector<std::string> out;
        for (s.First(); !s.Eof(); s.Next()) {
            const QVariant v = s.FieldValue(field);
            out.push_back(v.typeId() == QMetaType::QByteArray ? v.toByteArray().toStdString() : v.toString().toStdString());
        }
        return out;
    }

    // Declared before the sets, so it is destroyed after them.
    isam::IsamEngine eng;
    QString dir;
    std::vector<std::unique_ptr<TRegisterSet>> sets;
};

// Deliberately not in key order: kinds are mixed, and 5-1 stands before 3-0 and 5-0. A walk that
// followed the file instead of the index would show.
std::vector<regfx::Input> Inputs()
{
    return {{20, 5, 1, 34, 0, 1.5f, "CEMENT", "Cement portlandzki"},
            {10, 101, 0, 149, 0, 0, "MURARZ", "Murarz grupa II"},
            {40, 42, 0, 148, 7, 0, "KOPARKA", "Koparka g\x86sienicowa"},   // Mazovia: ą
            {20, 3, 0, 20, 0, 0, "PIASEK", "Piasek"},
            {20, 5, 0, 34, 0, 0, "CEMENT2", "Cement hutniczy"}};
}

}

TEST(OldRegisterKeys, AsTheFilesHoldThem)
{
    EXPECT_EQ(Hex(RmsKey(20, 5, 1)), QByteArray("14 80 00 00 05 01"));
    // -1 is stored as 7F FF FF FF, just below 80 00 00 00 for zero.
    EXPECT_LT(RmsKey(20, -1, 0), RmsKey(20, 0, 0));
    EXPECT_LT(RmsKey(20, 0, 0), RmsKey(20, 1, 0));
    // The number outranks the postfix, and its high byte must come first: with the low byte first,
    // FF would sort 255 above 256.
    EXPECT_LT(RmsKey(20, 255, 9), RmsKey(20, 256, 0));

    // The name has 130 characters against a field of 127, so the stored length stops at 173 and
    // key 2 takes just 25 of them.
    const regfx::Bytes rms = regfx::inputRecord({20, 5, 1, 34, 0, 0, "ce\x86ment", std::string(130, 'n')});
    EXPECT_EQ(RmsStoredLength(rms.data()), 46 + 127);
    EXPECT_EQ(RmsKeyOf(rms.data(), 1), RmsKey(20, 5, 1));
    EXPECT_EQ(RmsKeyOf(rms.data(), 2), QByteArray(1, 20) + QByteArray(25, 'N'));
    // Upper-casing must follow the Mazovia table: 86 becomes 8F, which an ASCII conversion would
    // leave alone.
    EXPECT_EQ(RmsKeyOf(rms.data(), 3), QByteArray(1, 20) + QByteArray("CE\x8F" "MENT"));

    const regfx::Bytes sek = regfx::sekRecord({20, "1234", 34, 0, 12.5, "cement"});
    EXPECT_EQ(SekKeyOf(sek.data(), 1), QByteArray(1, 20) + QByteArray("1234           ") + QByteArray(1, 34));
    // Unlike the code, the name is not padded: this key has 7 bytes, though the index allows 41.
    EXPECT_EQ(SekKeyOf(sek.data(), 2), QByteArray(1, 20) + QByteArray("CEMENT"));
    // 12.5 is exact in binary, so it survives the six-byte format unchanged.
    EXPECT_DOUBLE_EQ(RecordOf<TSekRecord>(QByteArray(reinterpret_cast<const char*>(sek.data()), 128)).Price(), 12.5);

    const regfx::Bytes pow = regfx::linkRecord({"99", 34, 20, 5, 1, 0});
    EXPECT_EQ(Hex(PowKeyOf(pow.data(), 1)), Hex(QByteArray(1, 20) + "99             " + QByteArray(1, 34) + QByteArray::fromHex("80000005") + QByteArray(1, 1)));
    // The same parts as key 1 without the unit, with the number and postfix ahead of the code.
    EXPECT_EQ(Hex(PowKeyOf(pow.data(), 2)), Hex(QByteArray(1, 20) + QByteArray::fromHex("80000005") + QByteArray(1, 1) + "99             "));

    const regfx::Bytes cen = regfx::priceRecord({20, 5, 1, 34, 0, 1, 2, 0, 0, "knr2"});
    EXPECT_EQ(Hex(CenKeyOf(cen.data(), 1)), Hex(QByteArray(1, 20) + QByteArray::fromHex("80000005") + QByteArray(1, 1)));
    EXPECT_EQ(Hex(CenKeyOf(cen.data(), 2)), Hex(QByteArray(1, 20) + "KNR2    " + QByteArray::fromHex("80000005")));
}

TEST_F(OldRegisters, InputsWalkKindByKindWithTheirCodesAndDisplay)
{
    regfx::writeInputs(folder(), Inputs());
    TRegisterSet& s = newSet();
    SetupRmsSet(s);
    s.FileName = dir + QStringLiteral("/rms.dat");   // found whatever the letter case
    s.Open();
    EXPECT_EQ(s.RecordCount(), 5);
    EXPECT_EQ(s.RecordSize(), RmsRecordLength);
    SetKindRange(s, 20);
    // Ordered by number, then postfix, as key 1 gives it; by name, "Piasek" (3-0) would come last.
    EXPECT_EQ(Walk(s, QStringLiteral("Rms_Code")), (std::vector<std::string>{"0000003-0", "0000005-0", "0000005-1"}));
    SetKindRange(s, 10);
    EXPECT_EQ(Walk(s, QStringLiteral("Rms_Name")), (std::vector<std::string>{"Murarz grupa II"}));
    SetKindRange(s, 40);
    s.First();
    const oldpos::TRmsRecord r = RecordOf<oldpos::TRmsRecord>(s.ActiveRecord());
    EXPECT_EQ(r.Eto(), 42);
    EXPECT_EQ(r.Flags(), 7u);
    // Numbers follow the schema's order, 7 being Rms_Name and 3 Rms_Unit. This first call creates
    // entries 0 to 7, so the next one adds none.
    s.DisplayOf(7) = {QStringLiteral("Nazwa nakładu"), true, {}, MazoviaDisplay, MazoviaStore};
    s.DisplayOf(3) = {QStringLiteral("Jed."), true, {}, UnitDisplay, UnitStore};
    EXPECT_EQ(s.DisplayText(7), QStringLiteral("Koparka gąsienicowa"));
    EXPECT_EQ(s.DisplayText(3), QStringLiteral("m-g"));
    // Entry 1 exists by now but has no conversion, so the plain number is shown.
    EXPECT_EQ(s.DisplayText(1), QStringLiteral("42"));
    // No input has kind 70, so the range is empty and First ends at once.
    SetKindRange(s, 70);
    s.First();
    EXPECT_TRUE(s.Eof());
}

TEST_F(OldRegisters, LinksNameTheirInputOrSayItIsMissing)
{
    // Only the first link has an input below; the second asks for number 6 and the third for a
    // kind the lookup does not answer.
    regfx::writeLinks(folder(), {{"A1", 34, 20, 5, 1, 0}, {"B2", 34, 20, 6, 0, 0}, {"C3", 0, 70, 1, 0, 0}});
    TRegisterSet& s = newSet();
    std::vector<QByteArray> asked;
    SetupPowSet(s, [&](const isam::IsamKeyStr& key) -> std::optional<QByteArray> {
        asked.push_back(key);
        if (key == RmsKey(20, 5, 1))
            return QByteArray("Cement \x86");
        return std::nullopt;
    });
    s.FileName = dir + QStringLiteral("/POWSEK.DAT");
    s.Open();
    EXPECT_EQ(Walk(s, QStringLiteral("POW_NAME")),
              (std::vector<std::string>{"Cement ą", "***** BRAK NAKŁADU O TAKIM KODZIE *****", "***** BRAK NAKŁADU O TAKIM KODZIE *****"}));
    // Key 1 puts kind 20 with code A1 first, so its input is asked for first. How often the lookup
    // runs is left open.
    EXPECT_EQ(asked.front(), RmsKey(20, 5, 1));
}

TEST_F(OldRegisters, PriceFileOpensWithItsCxIndex)
{
    // Written with kind 20 first, while the index puts kind 10 first; the checks below expect
    // index order.
    regfx::writePrices(folder(), "CENY", {{20, 5, 1, 34, 0, 1, 12.34, 0, 0, "KNR"}, {10, 1, 0, 149, 0, 1, 20, 0, 0, ""}});
    // The engine's own index name must not be the one used.
    ASSERT_FALSE(QFile::exists(dir + QStringLiteral("/CENY.IX")));
    TRegisterSet& s = newSet();
    SetupCenSet(s);
    s.FileName = dir + QStringLiteral("/CENY.CEN");
    s.Open();
    EXPECT_EQ(s.RecordCount(), 2);
    s.First();
    const TCenRecord first = RecordOf<TCenRecord>(s.ActiveRecord());
    EXPECT_EQ(first.Type(), 10);
    s.Next();
    const TCenRecord second = RecordOf<TCenRecord>(s.ActiveRecord());
    EXPECT_EQ(second.Eto(), 5);
    // 12.34 has no exact binary form and the six-byte real keeps only about 40 bits of it, hence
    // the tolerance.
    EXPECT_NEAR(second.Price1(), 12.34, 1e-9);
    EXPECT_EQ(second.Knr(), QByteArray("KNR"));
    s.Close();
    // Opening and closing a read-only set must leave neither of these files behind.
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/CENY.CIA")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/CENY.DIA")));
}

// Lengths in the file longer than their fields: every text stops at its field.
TEST_F(OldRegisters, TextsStopAtTheirFields)
{
    regfx::Bytes rec = regfx::inputRecord({20, 1, 0, 0, 0, 0, "S", std::string(127, 'x')});
    // The length byte is overwritten in the finished record, so the readers meet a value that the
    // field cannot hold.
    rec[19] = 255;   // short name length
    rec[45] = 255;   // name length
    const QByteArray bytes(reinterpret_cast<const char*>(rec.data()), qsizetype(rec.size()));
    const oldpos::TRmsRecord r = RecordOf<oldpos::TRmsRecord>(bytes);
    EXPECT_EQ(r.Name().size(), 127);
    EXPECT_EQ(r.Short().size(), 25);
    // 46 + 127: the length byte of 255 is capped before it is added.
    EXPECT_EQ(RmsStoredLength(rec.data()), 173);
    regfx::Bytes sek = regfx::sekRecord({20, "K", 0, 0, 0, "N"});
    // Offsets 5 and 32 are the length bytes of the code and the name. A name of 200 would run past
    // the end of the 128-byte record.
    sek[5] = 200;
    sek[32] = 200;
    const TSekRecord s = RecordOf<TSekRecord>(QByteArray(reinterpret_cast<const char*>(sek.data()), 128));
    EXPECT_EQ(s.Kod().size(), 15);
    EXPECT_EQ(s.Name().size(), 80);
    // A buffer shorter than the layout reads zeros beyond it.
    EXPECT_EQ(RecordOf<TCenRecord>(QByteArray(6, '\x14')).Eto(), 0x14);
}
