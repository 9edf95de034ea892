// The program's services over a real database: the catalogue windows come with the open main
// database, and both windows' catalogue choosers reach the same chooser.
#include "Q7CProgramServices.h"

#include <Q7CDataSql.h>
#include <Q7CKnrCatalogues.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CAddKjs.h>
#include <Q7CKnrEditor.h>
#include <Q7CKnrList.h>
#include <Q7CLocalAdd.h>
#include <Q7CSelTable.h>
#include <dbtestenv.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// One database is shared by the whole suite, so rows inserted by one test stay there for the tests
// after it. The prompts guard is made anew for each test.
class ProgramServicesTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("progservices"));
        ASSERT_TRUE(sql);
        // The catalogue the first test looks up, chooses and loads by its sign, KNR 2-02.
        dbtest::Exec(*sql, QStringLiteral("insert into KNR (KNR_SYMBOL, KNR_SIGN, KNR_ISSUE, KNR_VENDOR, KNR_NAME, "
                                          "KNR_VERSION, KNR_GROUP, KNR_ACT, KNR_LINK) "
                                          "values ('KNR202', 'KNR 2-02', '1', 'W', 'Konstrukcje', '1', 'G', 'A', 0)"));
        sql->RefreshMainTransaction();
    }
    // Closes the database at the end of the suite instead of leaving the static pointer to be
    // destroyed at program exit.
    static void TearDownTestSuite() { sql.reset(); }

    q7::ScriptedPromptsGuard prompts;
};

// Both service objects hold the same catalogue windows, so CheckCatalogues called on one of them
// must be enough for the other's chooser as well.
TEST_F(ProgramServicesTest, CataloguesComeWithTheDatabaseAndBothChoosersShareThem)
{
    auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
    TQ7CProgramServices services(catalogues);
    TQ7CProgramChildServices child(catalogues);
    // Before the database is open there is nothing to choose from.
    EXPECT_EQ(services.ChooseCatalogue(), std::nullopt);
    EXPECT_FALSE(KnrExists(QStringLiteral("KNR 2-02")));

    services.CheckCatalogues(*sql);   // no settings: no library to check
    ASSERT_TRUE(catalogues->Started());
    ASSERT_NE(catalogues->SelTable(), nullptr);
    // The row holds the sign in capitals, so this passes only if the lookup ignores letter case.
    EXPECT_TRUE(KnrExists(QStringLiteral("knr 2-02")));
    // The program's link opens catalogues of the SQL base.
    EXPECT_GE(TQ7KnrLink::Program().OpenKnr(QStringLiteral("KNR 2-02")), 0);

    q7::ScriptedModalGuard modal;
    // Types the sign in lower case and lets the list find its row; the choosers must still answer
    // with the stored spelling, KNR 2-02.
    const auto pick = [](QDialog& d) {
        auto& list = dynamic_cast<TFQ7CKnrList&>(d);
        list.SymbolEdit()->setText(QStringLiteral("knr 2-02"));
        list.SelectByText();
        list.accept();
    };
    // Steps are used up in the order the dialogs open: the first for services, the other two for
    // child. The rejected third must come back as no value.
    modal.steps = {pick, pick, [](QDialog& d) { d.reject(); }};
    EXPECT_EQ(services.ChooseCatalogue(), QStringLiteral("KNR 2-02"));
    EXPECT_EQ(child.ChooseCatalogue(), QStringLiteral("KNR 2-02"));
    EXPECT_EQ(child.ChooseCatalogue(), std::nullopt);
    // value(0) gives an empty string when no dialog was recorded, so the check fails instead of
    // reading past the list.
    EXPECT_EQ(modal.titles.value(0), QStringLiteral("Lista katalogów KNR"));

    // The table window opens catalogues through the program's link.
    catalogues->SelTable()->LoadKnr(QStringLiteral("KNR 2-02"));
    EXPECT_EQ(catalogues->SelTable()->GetKnrSymbol(), QStringLiteral("KNR 2-02"));
}

// With the database the register's input picker stands behind the dialogs' code buttons: the
// local input dialog's, the one-off equipment row's and the catalogue editor's.
TEST_F(ProgramServicesTest, InputPickersComeWithTheDatabase)
{
    // The two rows join through RMS_HADID 901, and the picked name is built from both: 'Cement'
    // here and 'szary' in RMS_DETAILS give "Cement szary".
    dbtest::Exec(*sql, QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (901, 'Cement', 20)"));
    dbtest::Exec(*sql, QStringLiteral("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_HADID) "
                                      "values (901, 20, '0000123', 1, 33, 'szary', 901)"));
    auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
    TQ7CProgramServices services(catalogues);
    services.CheckCatalogues(*sql);
    ASSERT_NE(InputPicker(), nullptr);

    q7::ScriptedModalGuard modal;
    const auto pick = [](QDialog& d) { d.accept(); };
    // One step for each road tried below: the picker seam, the selecting function and the
    // catalogue editor.
    modal.steps = {pick, pick, pick};
    TQ7CRmsData data;
    // The key already has the asked kind 20 and a code, so the chooser starts on that input and a
    // bare accept, with no row selected by the test, answers record 901.
    data.Key = TRmsCode{20, QStringLiteral("0000123"), 1};
    ASSERT_TRUE(InputPicker()->SelectRms(20, data));
    EXPECT_EQ(data.RmsId, 901);
    EXPECT_EQ(data.Name, QStringLiteral("Cement szary"));
    TRmsCode code{20, QStringLiteral("0000123"), 1};
    QString name;
    // Setting a new function answers the one in place, which is how the test gets hold of it. It
    // is put back below, or the null would stay for whoever asks next.
    const TQ7SelectRms previous = SetSelectRms(nullptr);
    ASSERT_TRUE(previous);
    // A null parent will do, as the installed function ignores its first argument and takes the
    // active window.
    EXPECT_TRUE(previous(nullptr, 20, code, name));
    EXPECT_EQ(name, QStringLiteral("Cement szary"));
    SetSelectRms(previous);
    TQ7CRmsData edited;
    edited.Key = code;
    ASSERT_TRUE(catalogues->Editor() && catalogues->Editor()->PickInput);
    EXPECT_TRUE(catalogues->Editor()->PickInput(20, edited));
    EXPECT_EQ(edited.RmsId, 901);
    // Three equal titles show that every road opened the same register dialog.
    EXPECT_EQ(modal.titles, QStringList(3, QStringLiteral("Rejestr nakładów RMS")));
}

}

namespace {

TEST(ProgramServicesEngine, TheRecordFileEngineStartsOnceAndStopsForTheNextStart)
{
    TQ7CProgramServices services(std::make_shared<TQ7CCatalogueWindows>());
    services.StartBTree();
    // The engine already runs here, so the second start must throw; coming past it is recorded as
    // a failure.
    try {
        services.StartBTree();
        ADD_FAILURE() << "a second start must fail";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Błąd (10450) inicjowanie BTree Filer'a"));
    }
    // The failed second start must not have spoilt the running engine: one stop is enough for a
    // new start to succeed. The last stop leaves it stopped for other tests.
    services.StopBTree();
    EXPECT_NO_THROW(services.StartBTree());
    services.StopBTree();
}

}
