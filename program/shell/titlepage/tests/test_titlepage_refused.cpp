// The title page's files on a disk that takes no more, or that refuses the new file its name:
// the field definitions (Strona.xml) and the saved defaults (StronaX.xml). The earlier file
// stays byte for byte with nothing beside it and the failure is told, never taken for success.
#include "Q7CTitleDefs.h"
#include "Q7CTitlePage.h"

#include <Q7CData.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include <refusedwrite.h>
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace titlerefused {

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

// A dozen fields: a file of about a kilobyte.
TQ7CTitleFieldDefs Fields()
{
    TQ7CTitleFieldDefs fields;
    for (int i = 0; i < 12; ++i) {
        TQ7CTitleFieldDef d;
        d.Symbol = QStringLiteral("KOSZTORYS_POLE_%1").arg(i);
        d.Active = true;
        d.Type = QStringLiteral("T");
        d.Description = QStringLiteral("Pole numer %1 strony tytułowej").arg(i);
        d.Width = QStringLiteral("40");
        fields << d;
    }
    return fields;
}

class RefusedTitleDefs : public ::testing::TestWithParam<q7test::Refusal> {};

TEST_P(RefusedTitleDefs, KeepTheEarlierFileAndTellWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString dir = q7test::freshDir(QStringLiteral("refused-defs"));
    const QString name = dir + QStringLiteral("/Strona.xml");
    const QByteArray earlier = "<STRONA>\r  <POLE symbol=\"A\" aktywne=\"T\" typ=\"T\" opis=\"a\">\r  </POLE>\r</STRONA>\r";
    WriteBytes(name, earlier);
    QString message;
    {
        const q7test::RefusedWrite refused(refusal, name, 300);
        try {
            SaveTitleFieldDefs(name, Fields());
        } catch (const q7::Exception& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message, q7test::RefusedText(refusal, name));
    EXPECT_EQ(ReadBytes(name), earlier);
    EXPECT_EQ(Names(dir), QStringList{QStringLiteral("Strona.xml")});
    // Room again: the whole file.
    SaveTitleFieldDefs(name, Fields());
    EXPECT_EQ(LoadTitleFieldDefs(dir), Fields());
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedTitleDefs, ::testing::ValuesIn(q7test::kRefusals), CaseName);

class RefusedTitleDefaults : public ::testing::TestWithParam<q7test::Refusal> {};

// "Zapisz jako domyślne" on the title page: the box names the file and the reason, the save
// answers false.
TEST_P(RefusedTitleDefaults, KeepTheEarlierFileAndTellWhy)
{
    const q7test::Refusal refusal = GetParam();
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("refused-defaults"));
    const QString name = dir + QStringLiteral("/StronaX.xml");
    SaveTitleFieldDefs(dir + QStringLiteral("/Strona.xml"), Fields());
    const QByteArray earlier = "<WARTOSCI><KOSZTORYS_POLE_0 wartosc=\"poprzednia\"/></WARTOSCI>\r";
    WriteBytes(name, earlier);
    TQ7Data data;
    TQ7CTitlePage page(data, nullptr);
    page.EstimatesFolder = dir;
    page.CatalogueFolder = dir;
    page.BuildTitlePage();
    for (int i = 0; i < 12; ++i)
        qobject_cast<QLineEdit*>(page.Control(QStringLiteral("KOSZTORYS_POLE_%1").arg(i)))->setText(QStringLiteral("Wartość pola %1").arg(i));
    bool saved = true;
    {
        const q7test::RefusedWrite refused(refusal, name, 300);
        saved = page.SaveDefaults();
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(prompts->boxTexts(), QStringList{q7test::RefusedText(refusal, name)});
    EXPECT_EQ(ReadBytes(name), earlier);
    EXPECT_EQ(Names(dir), (QStringList{QStringLiteral("Strona.xml"), QStringLiteral("StronaX.xml")}));
    // Room again.
    EXPECT_TRUE(page.SaveDefaults());
    EXPECT_TRUE(ReadBytes(name).contains("pola 11"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedTitleDefaults, ::testing::ValuesIn(q7test::kRefusals), CaseName);

// A folder at the name of the field definitions or of the saved defaults: told in the same
// words, without an earlier file said to stay; the folder stays as it was.
TEST(TitlePageFolderAtTheName, IsToldAndStays)
{
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("folder-at-name"));
    const QString defs = dir + QStringLiteral("/Strona.xml"), defaults = dir + QStringLiteral("/StronaX.xml");
    ASSERT_TRUE(QDir().mkpath(defs + QStringLiteral("/stary")));
    QString message;
    try {
        SaveTitleFieldDefs(defs, Fields());
    } catch (const q7::Exception& e) {
        message = e.message();
    }
    EXPECT_EQ(message, q7test::FolderAtTheNameText(defs));
    EXPECT_TRUE(QDir(defs + QStringLiteral("/stary")).exists());

    ASSERT_TRUE(QDir(defs).removeRecursively());
    SaveTitleFieldDefs(defs, Fields());
    ASSERT_TRUE(QDir().mkpath(defaults + QStringLiteral("/stary")));
    TQ7Data data;
    TQ7CTitlePage page(data, nullptr);
    page.EstimatesFolder = dir;
    page.CatalogueFolder = dir;
    page.BuildTitlePage();
    EXPECT_FALSE(page.SaveDefaults());
    EXPECT_EQ(prompts->boxTexts(), QStringList{q7test::FolderAtTheNameText(defaults)});
    EXPECT_TRUE(QDir(defaults + QStringLiteral("/stary")).exists());
}

}
