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
    // The question is the one box: declining it needs no error after it.
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Brak bazy <RMS.DAT> - utworzyć?")});
    EXPECT_EQ(Count(QStringLiteral("select count(*) from HAD")), 0);
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath(QStringLiteral("RMS.DAT"))));
}

// A damaged register of inputs: one box, a line in Polish naming the file and saying the old
// files were not changed before the engine's own text, and the mend on a copy offered where
// the repair reads such damage; the old files stay as they were either way.
TEST_F(RmsNewTest, DamagedRegisterIsToldOnceWithTheMendWhereItHelps)
{
    struct Case {
        const char* name;
        std::function<void(const QString& file)> damage;
        bool mendable;
        int answer;
        int32_t error;
    };
    const auto poke = [](qint64 at, QByteArray bytes) {
        return [at, bytes](const QString& file) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(at);
            f.write(bytes);
        };
    };
    const QString data = QDir(dir).filePath(QStringLiteral("RMS.DAT"));
    const Case cases[] = {
        {"key count declined", poke(16, QByteArray(1, char(200))), true, q7::BtnNo, 10060},
        {"key count mended", poke(16, QByteArray(1, char(200))), true, q7::BtnYes, 10060},
        {"record length mended", poke(12, QByteArray("\0\0\0\x7f", 4)), true, q7::BtnYes, 10020},
        {"folder in its place", [](const QString& file) {
             QFile::remove(file);
             QDir().mkpath(file);
         }, false, q7::BtnYes, 10140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        regfx::writeInputs(folder(), Own());
        c.damage(data);
        const auto before = Files();
        prompts->boxes.clear();
        prompts->answers = {c.answer};
        const bool done = Run({std::nullopt, std::nullopt});
        const QString file = QDir::toNativeSeparators(data);
        const QString engine = QStringLiteral("[%1] błąd: %2").arg(file).arg(c.error);
        ASSERT_FALSE(prompts->boxes.isEmpty());
        const QString first = prompts->boxes[0].text;
        EXPECT_TRUE(first.contains(engine)) << first.toStdString();
        EXPECT_TRUE(first.contains(QStringLiteral("<%1>").arg(file) + QStringLiteral(" jest uszkodzona; pliki starego systemu nie zostały zmienione"))
                    || first.startsWith(QStringLiteral("Niepowodzenie odczytu bazy <%1>; pliki starego systemu nie zostały zmienione.\n\r").arg(file)))
            << first.toStdString();
        // The Polish line comes before the engine's text.
        EXPECT_LT(first.indexOf(QStringLiteral("pliki starego systemu")), first.indexOf(engine));
        if (!c.mendable || c.answer == q7::BtnNo) {
            EXPECT_FALSE(done);
            ASSERT_EQ(prompts->boxes.size(), 1) << prompts->boxTexts().join(u'|').toStdString();
            EXPECT_EQ(prompts->boxes[0].icon, c.mendable ? q7::BoxIcon::Question : q7::BoxIcon::Error);
            EXPECT_EQ(Count(QStringLiteral("select count(*) from HAD")), 0);
        } else {
            EXPECT_TRUE(done) << prompts->boxTexts().join(u'|').toStdString();
            EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Question);
            EXPECT_EQ(added, 2);   // the two long names left out
            dbtest::Exec(*sql, QStringLiteral("delete from RMS where RMS_ID <> 900001"));
            dbtest::Exec(*sql, QStringLiteral("delete from HAD"));
        }
        EXPECT_EQ(Files(), before);
        QFileInfo(data).isDir() ? (void)QDir(data).removeRecursively() : (void)QFile::remove(data);
    }
}
