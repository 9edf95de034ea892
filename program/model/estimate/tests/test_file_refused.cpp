// The model's writers on a disk that takes no more, or that refuses the new file its name: the
// estimate (with its backup) and the user's default overheads. The earlier file stays byte for
// byte with nothing beside it, and the failure is told with the file and the reason.
#include "test_document_fakes.h"

#include "SkCharge.h"

#include <q7/exception.h>
#include <refusedwrite.h>
#include <testenv.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace h7test;

namespace refusedwriters {

QByteArray ReadBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<brak pliku>");
}

void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

std::string CaseName(const ::testing::TestParamInfo<q7test::Refusal>& info) { return q7test::RefusalName(info.param); }

class RefusedEstimateSave : public EstimateTest, public ::testing::WithParamInterface<q7test::Refusal> {};

// The estimate saved with its backup: a refused save keeps the estimate and leaves its earlier
// backup, or, when only the rename failed, the estimate as it was under the backup name too;
// the user is told once and the estimate stays modified.
TEST_P(RefusedEstimateSave, KeepsTheEstimateAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString dir = q7test::freshDir(QStringLiteral("refused-estimate"));
    const QString name = dir + QStringLiteral("/Budowa.q7x"), backup = dir + QStringLiteral("/Budowa.~q7x");
    const QByteArray earlier = "<KOSZTORYS poprzedni=\"tak\"/>\r", older = "<KOSZTORYS kopia=\"tak\"/>\r";
    WriteBytes(name, earlier);
    WriteBytes(backup, older);
    TQ7TopNode* root = MakeRoot(QStringLiteral("Kosztorys główny"));
    for (int i = 0; i < 20; ++i)
        AddRow(AddPosition(root, QStringLiteral("Pozycja %1").arg(i)), 20, QStringLiteral("1234567-1"), 12.5, 2);
    root->AssignIds();
    data->SetModified(true);
    const TQ7SaveBackup keep(*data);
    bool saved = true;
    {
        const q7test::RefusedWrite refused(refusal, name, 300);
        saved = data->SaveToFile(name);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Niepowodzenie zapisu pliku kosztorysu.\n\r") + q7test::RefusedText(refusal, name)});
    EXPECT_EQ(ReadBytes(name), earlier);
    EXPECT_EQ(ReadBytes(backup), refusal == q7test::Refusal::PlaceRefused ? earlier : older);
    EXPECT_EQ(Names(dir), (QStringList{QStringLiteral("Budowa.q7x"), QStringLiteral("Budowa.~q7x")}));
    EXPECT_TRUE(data->IsModified());
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedEstimateSave, ::testing::ValuesIn(q7test::kRefusals), CaseName);

class RefusedDefaultCharges : public ::testing::TestWithParam<q7test::Refusal> {};

// The user's default overheads ("Narzuty.xml").
TEST_P(RefusedDefaultCharges, KeepTheEarlierFileAndTellWhy)
{
    const q7test::Refusal refusal = GetParam();
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("refused-charges"));
    const QString name = dir + QStringLiteral("/Narzuty.xml");
    const QByteArray earlier = "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"8\"/>\r\n";
    WriteBytes(name, earlier);
    TChgsRec set;
    InitCharges(set);
    set.VatRate = 23;
    QString message;
    {
        const q7test::RefusedWrite refused(refusal, name, 300);
        try {
            SaveDefaultCharges(set, name);
        } catch (const q7::Exception& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, QStringLiteral("Nie można zapisać pliku <%1>\n").arg(name) + q7test::RefusedText(refusal, name));
    EXPECT_EQ(ReadBytes(name), earlier);
    EXPECT_EQ(Names(dir), QStringList{QStringLiteral("Narzuty.xml")});
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedDefaultCharges, ::testing::ValuesIn(q7test::kRefusals), CaseName);

}
