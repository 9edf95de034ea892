// The legacy register module over registers written by the fixture writer: the reference-counted
// open of the register of inputs, its kinds, its look-up, the links' names, price files, and a
// missing or damaged register, which is never written to.
#include "OldRegisterFixture.h"
#include "Q7CBase.h"

#include <IsamEngine.h>
#include <q7/exception.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// A register module whose folders both lead to a fresh test folder, with its rebuild callbacks
// recorded. The callbacks capture the fixture, so base must not outlive it.
class RegisterModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = q7test::freshDir(QStringLiteral("base_") + QString::fromLatin1(info->name()));
        isam::isamEngine().StartIsamEngine(2, 32);
        base = std::make_unique<TFQ7CBase>();
        // The input register and the price register are looked for under different captions, and
        // both get the same folder; any other caption gets none.
        base->Folder = [this](const QString& caption) {
            return caption == QLatin1String("Folder bazy RMS") || caption == QLatin1String("Folder bazy CEN") ? dir : QString();
        };
        // Names shown and the hiding go into one list, so a test can check that a Show was
        // followed by its Hide.
        base->Rebuild.Show = [this](const QString& name) { rebuildShown << name; };
        base->Rebuild.Update = [this](int, int, int) { ++updates; };
        base->Rebuild.Hide = [this] { rebuildShown << QStringLiteral("hide"); };
    }
    void TearDown() override
    {
        base.reset();
        isam::isamEngine().StopIsamEngine();
    }
    std::string folder() const { return QFile::encodeName(dir).toStdString(); }
    QByteArray Bytes(const QString& name) const
    {
        // A file that cannot be opened gives an empty array, the same as an empty file.
        QFile f(QDir(dir).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Codes in the order the set walks them, which follows its index and takes in the current kind
    // alone.
    std::vector<int32_t> Etos(btf::TBTFVSet& set)
    {
        std::vector<int32_t> out;
        TFQ7CBase::Walk(set, [&](const QByteArray& r) { out.push_back(oldreg::RecordOf<oldpos::TRmsRecord>(r).Eto()); });
        return out;
    }

    QString dir;
    std::unique_ptr<TFQ7CBase> base;
    q7::ScriptedPromptsGuard prompts;
    QStringList rebuildShown;
    int updates = 0;
};

// The first three numbers form the key, as in RmsKey(20, 5, 1) for Wapno: the kind, the ETO code
// and a further number. Code 7 is written before 5, so a walk giving 5, 7 shows index order and
// not the order of writing.
std::vector<regfx::Input> Register()
{
    return {{20, 7, 0, 34, 0, 0, "CEM", "Cement"}, {20, 5, 1, 34, 0, 0, "WAP", "Wapno"},
            {10, 101, 0, 149, 0, 0, "MUR", "Murarz"}, {40, 42, 0, 148, 0, 0, "KOP", "Koparka"}};
}

}

TEST_F(RegisterModule, RegisterOfInputsIsOpenedOnceAndClosedByItsLastUser)
{
    regfx::writeInputs(folder(), Register());
    base->OpenRms();
    base->OpenRms();
    EXPECT_EQ(base->RmsOpenCount(), 2);
    base->CloseRms();
    // Two opens and one close leave one user, so the set must still be open.
    EXPECT_TRUE(base->RmsSet.Active());
    // Kind 20 unless asked otherwise; a kind asked again without force changes nothing.
    EXPECT_EQ(base->RmsKind(), 20);
    EXPECT_EQ(Etos(base->RmsSet), (std::vector<int32_t>{5, 7}));
    base->SetRmsKind(10, false);
    EXPECT_EQ(Etos(base->RmsSet), (std::vector<int32_t>{101}));
    EXPECT_EQ(base->RmsSet.DisplayOf(7).Caption, QStringLiteral("Nazwa nakładu"));
    EXPECT_EQ(base->RmsSet.DisplayOf(3).Caption, QStringLiteral("Jed."));
    for (int hidden : {6, 5, 0})
        EXPECT_FALSE(base->RmsSet.DisplayOf(hidden).Visible) << hidden;

    int32_t ref = 0;
    oldpos::TRmsRecord r;
    // The look-up takes the full key and is not bound to the kind being shown: the kind is 10
    // here, and the input found is of kind 20.
    ASSERT_TRUE(base->FindRmsRecord(oldreg::RmsKey(20, 5, 1), ref, r));
    EXPECT_EQ(r.Name(), QByteArray("Wapno"));
    EXPECT_GT(ref, 0);
    EXPECT_FALSE(base->FindRmsRecord(oldreg::RmsKey(20, 5, 2), ref, r));
    // r still held Wapno from the look-up before; a failed look-up has to clear it.
    EXPECT_TRUE(r.Name().isEmpty());

    base->CloseRms();
    EXPECT_FALSE(base->RmsSet.Active());
    base->CloseRms();   // one close too many does nothing
    EXPECT_EQ(base->RmsOpenCount(), 0);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(RegisterModule, LinksShowTheirInputsNameWhileTheRegisterIsOpen)
{
    regfx::writeInputs(folder(), Register());
    // S1 points at input 20, 5, 1, which is Wapno; S2 points at 20, 6, 0, which Register() does
    // not hold.
    regfx::writeLinks(folder(), {{"S1", 34, 20, 5, 1, 0}, {"S2", 34, 20, 6, 0, 0}});
    base->OpenPow();
    base->PowSet.First();
    // Without the register nothing can be named: the module says so rather than failing.
    EXPECT_EQ(base->PowSet.FieldValue(QStringLiteral("POW_NAME")).toString(), oldreg::MissingInputName());
    base->ClosePow();
    base->OpenRms();
    base->OpenPow();
    QStringList names;
    for (base->PowSet.First(); !base->PowSet.Eof(); base->PowSet.Next())
        names << base->PowSet.FieldValue(QStringLiteral("POW_NAME")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Wapno"), QStringLiteral("***** BRAK NAKŁADU O TAKIM KODZIE *****")}));
    EXPECT_EQ(base->PowSet.DisplayOf(3).Caption, QStringLiteral("Kod ETO"));
    base->ClosePow();
    base->CloseRms();
}

TEST_F(RegisterModule, PriceServiceIsKindTwentyAndPriceFilesUseTheirCxIndex)
{
    // Code 2 is written before 1, and a record of kind 10 lies between them: the expected 1, 2
    // shows both the ordering and the filter.
    regfx::writeSek(folder(), {{20, "2", 34, 0, 10.5, "Cement"}, {10, "1", 149, 0, 20, "Murarz"}, {20, "1", 34, 0, 1234.5, "Wapno"}});
    regfx::writePrices(folder(), "CENY", {{20, 5, 1, 34, 0, 1, 12.5, 0, 0, "KNR"}});
    base->OpenSek();
    QStringList codes;
    TFQ7CBase::Walk(base->SekSet, [&](const QByteArray& r) { codes << QString::fromLatin1(oldreg::RecordOf<oldreg::TSekRecord>(r).Kod()); });
    EXPECT_EQ(codes, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    base->SekSet.First();
    EXPECT_EQ(base->SekSet.DisplayOf(4).Caption, QStringLiteral("Cena [zł]"));
    EXPECT_EQ(base->SekSet.DisplayText(4), QStringLiteral("1 234.50"));
    base->CloseSek();

    // The name is given in lower case while the files are CENY: the checks below look for the
    // index under the upper-case name.
    base->OpenCen(dir + QStringLiteral("/ceny.cen"));
    EXPECT_EQ(base->CenSet.RecordCount(), 1);
    base->CloseCen();
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("CENY.CX"))));
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath(QStringLiteral("CENY.IX"))));
}

TEST_F(RegisterModule, MissingRegisterIsCreatedOnlyWhenTheUserSaysSo)
{
    prompts->answers = {q7::BtnNo};
    EXPECT_THROW(base->OpenRms(), btf::EBTreeError);
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Brak bazy <RMS.DAT> - utworzyć?")});
    // A refused opening must not count as a user, or a later CloseRms would be out of step.
    EXPECT_EQ(base->RmsOpenCount(), 0);
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath(QStringLiteral("RMS.DAT"))));

    prompts->answers = {q7::BtnYes};
    base->OpenRms();
    EXPECT_TRUE(base->RmsSet.Active());
    EXPECT_EQ(base->RmsSet.RecordCount(), 0);
    base->CloseRms();
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("RMS.DAT"))));
}

// A register left unclosed by a crash, with a key twice: read from a rebuilt copy after the
// user agreed, the record that collided reported, the file and its index as they were.
TEST_F(RegisterModule, DamagedRegisterIsReadFromARebuiltCopyAndLeftAsItWas)
{
    std::vector<regfx::Input> inputs = Register();
    // The same key 20, 5, 1 as Wapno, so a rebuild can keep one of the two.
    inputs.push_back({20, 5, 1, 34, 0, 0, "WAP2", "Wapno drugie"});
    regfx::writeInputs(folder(), inputs, {1, true});
    // Taken before the first opening, to compare with the bytes after it.
    const QByteArray dat = Bytes(QStringLiteral("RMS.DAT")), ix = Bytes(QStringLiteral("RMS.IX"));

    prompts->answers = {q7::BtnNo};
    EXPECT_THROW(base->OpenRms(), btf::EBTreeError);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Baza <"))) << prompts->boxes[0].text.toStdString();

    prompts->answers = {q7::BtnYes};
    base->OpenRms();
    EXPECT_EQ(rebuildShown, (QStringList{QStringLiteral("Baza RMS"), QStringLiteral("hide")}));
    EXPECT_GT(updates, 0);
    // Boxes add up over both openings: the question answered No, the question answered Yes, then
    // the report of the rebuild.
    ASSERT_EQ(prompts->boxes.size(), 3);
    EXPECT_TRUE(prompts->boxes[2].text.contains(QStringLiteral("powtórzonych kluczach: 1"))) << prompts->boxes[2].text.toStdString();
    // Five inputs were written and one collided, which leaves four.
    EXPECT_EQ(base->RmsSet.RecordCount(), 4);
    EXPECT_EQ(Etos(base->RmsSet), (std::vector<int32_t>{5, 7}));
    // The name stays that of the register itself, although the records come from the copy.
    EXPECT_EQ(base->RmsFileName(), dir + QStringLiteral("/RMS.DAT"));
    base->CloseRms();
    EXPECT_EQ(Bytes(QStringLiteral("RMS.DAT")), dat);
    EXPECT_EQ(Bytes(QStringLiteral("RMS.IX")), ix);
    // RMS.DAT and RMS.IX: the rebuilt copy leaves nothing behind in the folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
}

TEST_F(RegisterModule, RegistersWithoutAFolderSetAreNotLookedForAnywhere)
{
    base->Folder = [](const QString&) { return QString(); };
    // Caught by hand rather than with EXPECT_THROW, since the text is compared too.
    try {
        base->OpenRms();
        ADD_FAILURE() << "opened without a folder";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nie wskazano folderu w ustawieniu \"Folder bazy RMS\""));
    }
    EXPECT_EQ(base->RmsOpenCount(), 0);
    EXPECT_THROW(base->OpenSek(), q7::Exception);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // A relative name: with no folder the register could otherwise have been made in the current
    // directory.
    EXPECT_FALSE(QFile::exists(QStringLiteral("RMS.DAT")));
}
