// The import of own inputs into an embedded database: only inputs the register lacks, filed in
// one group per kind found again by the next run; long names shortened by the user; a refused
// insert rolls everything back, the groups too.
#include "oldimptest.h"
#include "Q7CRmsNew.h"

using namespace oldimptest;

namespace {

std::vector<regfx::Input> Own()
{
    return {{10, 7, 0, 149, 0, 0, "A", "Spawacz"},
            {20, 123, 1, 33, 0, 0, "B", "Cement (w rejestrze)"},
            {20, 200, 0, 33, 3, 0, "C", std::string(80, 'a')},
            {20, 201, 0, 33, 0, 0, "D", "Pro\xEDl " + std::string(74, 'b')},   // 81 characters once "fi" is in
            {40, 42, 0, 148, 0, 0, "E", std::string(90, 'c')}};
}

struct Asked {
    QString full, shortened;
};

}

class RmsNewTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        dbtest::Exec(*sql, QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS) "
                                          "values (900001, 20, '0000123', 1, 33, 'Cement')"));
        regfx::writeInputs(folder(), Own());
    }
    // A run whose name questions are answered from answers (none: left out).
    bool Run(QList<std::optional<QString>> answers)
    {
        TQ7CRmsNewImport import(*sql, *base);
        import.ShortenName = [&](const QString& full, const QString& shortened) {
            asked.push_back({full, shortened});
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        import.Range = [this](int m) { maximum = m; };
        import.Position = [this](int v) { last = v; };
        const bool ok = import.Run();
        added = import.Added();
        return ok;
    }
    std::vector<Asked> asked;
    int maximum = -2, last = -1, added = 0;
};

TEST_F(RmsNewTest, OnlyNewInputsGoInFiledInOneGroupPerKind)
{
    const auto before = Files();
    ASSERT_TRUE(Run({QStringLiteral("  Profil krótszy  "), std::nullopt})) << prompts->boxTexts().join(u'|').toStdString();
    // 80 characters go in as they are; 81 and more are asked for.
    ASSERT_EQ(asked.size(), size_t(2));
    EXPECT_EQ(asked[0].full, QStringLiteral("Profil ") + QString(74, u'b'));
    EXPECT_EQ(asked[0].shortened, asked[0].full.left(80));
    EXPECT_EQ(asked[1].full, QString(90, u'c'));
    EXPECT_EQ(added, 3);
    const QString group = QStringLiteral("*********** <Nakłady własne> ***********");
    EXPECT_EQ(Query(QStringLiteral("select HAD_TYPE, HAD_NAME from HAD order by HAD_TYPE")),
              QStringLiteral("10:%1|20:%1|40:%1").arg(group));
    EXPECT_EQ(Query(QStringLiteral("select R.RMS_TYPE, R.RMS_ETO, R.RMS_PFX, R.RMS_UNIT, R.RMS_FLAGS, R.RMS_STATE, H.HAD_TYPE, "
                                   "R.RMS_DETAILS from RMS R left join HAD H on H.HAD_ID = R.RMS_HADID order by R.RMS_TYPE, R.RMS_ETO")),
              QStringLiteral("10:007:0:149:0:U:10:Spawacz|20:0000123:1:33:0:null:null:Cement|20:0000200:0:33:3:U:20:%1|"
                             "20:0000201:0:33:0:U:20:Profil krótszy")
                  .arg(QString(80, u'a')));
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Baza danych RMS <%1>").arg(QDir::toNativeSeparators(dir + QStringLiteral("/RMS.DAT"))),
                                                QStringLiteral("Liczba rekordów w bazie RMS = 5"), QStringLiteral("Zawody"),
                                                QStringLiteral("Materiały"), QStringLiteral("Sprzęt")}));
    EXPECT_EQ(maximum, 4);
    EXPECT_EQ(last, 4);

    // The next run finds the groups and the inputs: only the one left out is asked for again.
    asked.clear();
    ASSERT_TRUE(Run({QStringLiteral("Koparka")}));
    EXPECT_EQ(asked.size(), size_t(1));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from HAD")), 3);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RMS")), 5);
    EXPECT_EQ(Query(QStringLiteral("select RMS_DETAILS from RMS where RMS_TYPE = 40")), QStringLiteral("Koparka"));
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(base->RmsOpenCount(), 0);
}

TEST_F(RmsNewTest, RefusedInsertSaysForWhichCodeAndRollsEverythingBack)
{
    const QString rms = Query(QStringLiteral("select * from RMS"));
    FailInsert("RMS", "RMS_ETO", QStringLiteral("0000201"));
    EXPECT_FALSE(Run({QStringLiteral("Profil"), QStringLiteral("Koparka")}));
    DropFailInsert();
    EXPECT_EQ(Query(QStringLiteral("select * from RMS")), rms);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from HAD")), 0);
    ASSERT_FALSE(prompts->boxes.isEmpty());
    EXPECT_TRUE(prompts->boxes.last().text.startsWith(QStringLiteral("Błąd dla kodu <0000201>"))) << prompts->boxes.last().text.toStdString();
    EXPECT_TRUE(prompts->boxes.last().text.contains(QStringLiteral("Test: zapis odrzucony")));
    EXPECT_EQ(base->RmsOpenCount(), 0);
}

TEST_F(RmsNewTest, MissingRegisterIsToldAndNothingIsWritten)
{
    QFile::remove(QDir(dir).filePath(QStringLiteral("RMS.DAT")));
    prompts->answers = {q7::BtnNo};
    EXPECT_FALSE(Run({}));
    EXPECT_EQ(prompts->boxTexts().value(0), QStringLiteral("Brak bazy <RMS.DAT> - utworzyć?"));
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].icon, q7::BoxIcon::Error);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from HAD")), 0);
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath(QStringLiteral("RMS.DAT"))));
}
