// The two import windows as the user reaches them: "Import &danych z Q7" and "Import nakładów
// własnych" of the main window's tools menu, in the program's main window on a fresh database
// with the real old-catalogue library beside it.
#include "oldimptest.h"
#include "Q7CImpQ7Old.h"
#include "Q7CRmsNewFromOld.h"

#include <KnrFixture.h>
#include <Q7CChild.h>
#include <Q7CMain.h>
#include <Q7CProgramServices.h>
#include <Q7CSystem.h>
#include <screenshots.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace oldimptest;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Boxes and choosers as scripted; the folder chooser also runs a check of the moment it is asked.
class WatchingPrompts : public q7::ScriptedPrompts {
public:
    // Run while the folder question is open, when the import is under way.
    std::function<void()> onFolder;
    // The caption is noted and the hook run before the scripted answer is returned, so the hook
    // sees the window as it is while the user is choosing.
    std::optional<QString> folder(const QString& caption, const QString& dir) override
    {
        folderCaptions << caption;
        if (onFolder)
            onFolder();
        return ScriptedPrompts::folder(caption, dir);
    }
    QStringList folderCaptions;
};

// Texts come in list order, so comparing the result checks the order of the rows too.
QStringList Items(QListWidget* list, Qt::CheckState state)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == state)
            out << list->item(i)->text();
    return out;
}

// The text must match exactly one row. An ASSERT here leaves this helper but not the calling step,
// which goes on with the row unchecked.
void Check(QListWidget* list, const QString& text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    found[0]->setCheckState(Qt::Checked);
}

}

class ImportWindows : public ImportTest {
protected:
    // Brings up the whole main window on a new database. The settings and folders must be in place
    // before the window is made and UMStartup is called; the tests then reach the import windows
    // through its menu actions.
    void SetUp() override
    {
        ImportTest::SetUp();
        // The main window starts the engine itself.
        base.reset();
        // The fixture's own register base is dropped first and the engine stopped after it, so
        // that the main window can start it anew.
        isam::isamEngine().StopIsamEngine();
        Set(QStringLiteral("Folder bazy LRO"), dir);
        Set(QStringLiteral("Folder bazy TXT"), dir);
        out = q7test::freshDir(QStringLiteral("win_q7k_") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // SystemFolders outlives the test, so its value is kept here and put back in TearDown.
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = out;
        // Shared by the program's services and by the factory of estimate windows, so both work
        // with the same catalogue windows.
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        auto services = std::make_unique<TQ7CProgramServices>(catalogues);
        // The folder that holds Q7Old.so, which converting a catalogue needs.
        services->ProgramFolder = QStringLiteral(Q7OLD_DIR);
        main = std::make_unique<TFQ7CMain>(std::move(services),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        main->NewsCheckOnShow = false;
        main->DataFolder = dir + QStringLiteral("/dane");
        main->ScriptFolder = dbtest::ShippedScripts();
        main->show();
        main->UMStartup();
        // Without a connection every later query would fail for a reason that has nothing to do
        // with the imports.
        ASSERT_TRUE(main->DataSql() && main->DataSql()->Q7CDatabase.Connected());
        // Boxes shown during startup are dropped, so the tests count their own.
        prompts->boxes.clear();
    }
    // The main window goes before the folder is put back and before the base class takes down what
    // the window was using.
    void TearDown() override
    {
        main.reset();
        SystemFolders.EstimatesDir = savedEstimates;
        ImportTest::TearDown();
    }
    // These two ask the database the main window opened, not the fixture's sql: the imports
    // started from the menu write there.
    int MainCount(const QString& text) { return dbtest::QueryInt(main->DataSql()->Q7CDatabase, text); }
    QString MainQuery(const QString& text) { return Text(main->DataSql()->Q7CDatabase, text); }

    q7::ScriptedModalGuard modal;
    std::unique_ptr<TFQ7CMain> main;
    QString out, savedEstimates;
};

// One run with a mixture of good and failing items. The dialog is modal, so all work in it is done
// by a step queued before the command is triggered; what the run left in the database and on disk
// is checked after the window closes.
TEST_F(ImportWindows, RegistersPriceFilesAndCataloguesFromTheToolsMenu)
{
    regfx::writeInputs(folder(), {{20, 123, 1, 33, 0, 0, "CEM", "Cement"}, {10, 1, 0, 149, 0, 0, "MUR", "Murarz"}});
    regfx::writePrices(folder(), "CENY", {{20, 123, 1, 33, 0, 1, 12.5, 0, 0, ""}});
    // The database refuses this file's second price.
    regfx::writePrices(folder(), "ZLE", {{10, 1, 0, 149, 0, 1, 40, 0, 0, ""}, {20, 123, 1, 33, 0, 1, 66.6, 0, 0, ""}});
    // The exception has to exist before the trigger that names it can be created.
    dbtest::Exec(*main->DataSql(), QStringLiteral("CREATE EXCEPTION E_TEST_REFUSED 'Test: zapis odrzucony'"));
    dbtest::Exec(*main->DataSql(), QStringLiteral("CREATE TRIGGER T_TEST_REFUSE FOR CEN BEFORE INSERT AS BEGIN "
                                                  "IF (NEW.CEN_PRICE = 66.6) THEN EXCEPTION E_TEST_REFUSED; END"));
    knrfix::Catalogue k;
    k.symbol = QStringLiteral("K1");
    k.qst = "4 1 m3 Obj\x91to\x9E\x8D\r\n";
    k.records[1].title = "Roboty ziemne";
    k.records[10101].title = "Wykop";
    k.records[10101].question = 4;
    k.Write(dir);
    // A .dat file without its companions is no catalogue.
    QFile lone(QDir(dir).filePath(QStringLiteral("X.DAT")));
    ASSERT_TRUE(lone.open(QIODevice::WriteOnly));
    lone.close();
    // Taken after the last old file is written, so any difference at the end comes from the
    // import.
    const auto before = Files();

    auto watching = std::make_unique<WatchingPrompts>();
    // setPrompts takes the ownership, so a plain pointer is kept for scripting and for reading the
    // captions later.
    WatchingPrompts* p = watching.get();
    auto previous = q7::setPrompts(std::move(watching));
    p->files = {out};
    bool offWhileRunning = false;
    QAction* command = main->Action(QStringLiteral("mnuImpQ7Old"));
    ASSERT_TRUE(command->isEnabled());
    ASSERT_TRUE(command->isVisible());
    ASSERT_TRUE(main->Action(QStringLiteral("mnuImpDos"))->isEnabled());
    // The lists are read as they open, with nothing checked; X.DAT is not among the catalogues.
    // Then five items are checked and run, two of which must fail without stopping the others.
    modal.steps << [&](QDialog& d) {
        auto* w = dynamic_cast<TFQ7CImpQ7Old*>(&d);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Import baz danych ze starego systemu Q7"));
        // It minimises with the program, by its own button.
        EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(Items(w->clbData, Qt::Unchecked), (QStringList{QStringLiteral("RMS"), QStringLiteral("Sekocenbud"), QStringLiteral("Powiązania")}));
        EXPECT_EQ(Items(w->clbPrices, Qt::Unchecked), (QStringList{QStringLiteral("CENY.CEN"), QStringLiteral("ZLE.CEN")}));
        EXPECT_EQ(Items(w->clbKnr, Qt::Unchecked), QStringList{QStringLiteral("K1.DAT")});
        Check(w->clbData, QStringLiteral("RMS"));
        Check(w->clbData, QStringLiteral("Sekocenbud"));
        Check(w->clbPrices, QStringLiteral("CENY.CEN"));
        Check(w->clbPrices, QStringLiteral("ZLE.CEN"));
        Check(w->clbKnr, QStringLiteral("K1.DAT"));
        // Records the state in a flag, which is asserted after the window has closed: both buttons
        // are off and Running() is true in the middle of the run.
        p->onFolder = [&] { offWhileRunning = !w->bnExecute->isEnabled() && !w->bnClose->isEnabled() && w->Running(); };
        // The run is finished when click() returns, so its results can be checked at once.
        w->bnExecute->click();
        // Imported items are unchecked; the price-service register is missing and stays checked.
        EXPECT_EQ(Items(w->clbData, Qt::Checked), QStringList{QStringLiteral("Sekocenbud")});
        // A failed item keeps its check mark, so the user can run it again without searching for
        // it.
        EXPECT_EQ(Items(w->clbPrices, Qt::Checked), QStringList{QStringLiteral("ZLE.CEN")});
        EXPECT_TRUE(Items(w->clbKnr, Qt::Checked).isEmpty());
        const QString log = w->RichEdit->toPlainText();
        EXPECT_TRUE(log.contains(QStringLiteral("Niepowodzenie importu <Sekocenbud>"))) << log.toStdString();
        // The code is the number padded to seven digits, then the prefix: 123 with prefix 1 gives
        // 0000123-1.
        EXPECT_TRUE(log.contains(QStringLiteral("Niepowodzenie importu <ZLE.CEN> przy kodzie <0000123-1>: Test: zapis odrzucony")))
            << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Katalog <K1> zapisano w pliku"))) << log.toStdString();
        EXPECT_TRUE(w->bnExecute->isEnabled());
        q7test::SaveScreenshot(*w);
        w->bnClose->click();
    };
    command->trigger();
    // Puts the fixture's prompts back and holds the watching ones until the end of the test, as p
    // is still read below.
    const auto watched = q7::setPrompts(std::move(previous));   // p stays alive with it
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CImpQ7Old")});
    EXPECT_TRUE(offWhileRunning);
    // The target folder is asked for once in the run.
    EXPECT_EQ(p->folderCaptions.size(), 1) << S(p->folderCaptions.mid(0, 3).join(u'|'));
    EXPECT_EQ(MainQuery(QStringLiteral("select RMS_ETO, RMS_DETAILS from RMS order by RMS_TYPE")), QStringLiteral("001:Murarz|0000123:Cement"));
    // The refused file left neither its list nor its first price.
    EXPECT_EQ(MainQuery(QStringLiteral("select C.CRG_SYMBOL, P.CEN_PRICE from CRG C left join CEN P on C.CRG_ID = P.CEN_CRGID")),
              QStringLiteral("CENY.CEN:12.5"));
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("K1.q7k"))));
    EXPECT_EQ(Files(), before);
}

// "&Wykonaj" with nothing checked says what to check instead of doing nothing in silence.
TEST_F(ImportWindows, RunWithNothingCheckedSaysWhatToCheck)
{
    modal.steps << [&](QDialog& d) {
        auto* w = dynamic_cast<TFQ7CImpQ7Old*>(&d);
        ASSERT_NE(w, nullptr);
        // Stands in for the log of an earlier run; finding it unchanged below shows that the click
        // did not start a new one.
        w->RichEdit->setPlainText(QStringLiteral("poprzedni przebieg"));
        w->bnExecute->click();
        EXPECT_EQ(prompts->boxTexts(),
                  QStringList{QStringLiteral("Nie zaznaczono niczego do importu.\nZaznacz na listach „Rejestry”, „Cenniki” lub "
                                             "„Katalogi KNR” dane, które mają być przeniesione, i wybierz „Wykonaj”.")});
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Information);
        // Nothing ran: the last run's log stands, the window stays ready.
        EXPECT_EQ(w->RichEdit->toPlainText(), QStringLiteral("poprzedni przebieg"));
        EXPECT_TRUE(w->bnExecute->isEnabled());
        EXPECT_FALSE(w->Running());
        // Ends the modal dialog, so that trigger() can return.
        w->bnClose->click();
    };
    main->Action(QStringLiteral("mnuImpQ7Old"))->trigger();
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CImpQ7Old")});
    EXPECT_EQ(MainCount(QStringLiteral("select count(*) from RMS")), 0);
}

// Two dialogs, one inside the other: clicking the button in the first step opens the name
// question, and the second step answers it before that click returns.
TEST_F(ImportWindows, OwnInputsWithALongNameShortenedByTheUser)
{
    // The first name has 81 characters, one more than fits, and must be asked about; the second is
    // short and goes in without a question.
    regfx::writeInputs(folder(), {{20, 500, 0, 33, 0, 0, "D", std::string(81, 'd')}, {20, 501, 0, 33, 0, 0, "E", "Kr\xA2tka"}});
    QAction* command = main->Action(QStringLiteral("mnuImpDosRmsNew"));
    ASSERT_TRUE(command->isEnabled());
    // Filled by the first step and read by the second, which needs the import window to see its
    // buttons while the question is open.
    TFQ7CRmsNewFromOld* window = nullptr;
    bool offWhileAsking = false;
    modal.steps << [&](QDialog& d) {
        window = dynamic_cast<TFQ7CRmsNewFromOld*>(&d);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Uzupełnianie bazy RMS"));
        window->bnExecute->click();
        EXPECT_TRUE(window->bnExecute->isEnabled());
        EXPECT_TRUE(window->bnClose->isEnabled());
        // The gauge counts records from 0, so it ends at 1 for two inputs.
        EXPECT_EQ(window->Gauge->value(), 1);
        window->bnClose->click();
    };
    modal.steps << [&](QDialog& d) {
        auto* ask = dynamic_cast<TFRmsNameModify*>(&d);
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->windowTitle(), QStringLiteral("Modyfikacja nazwy nakładu"));
        EXPECT_EQ(ask->edOldName->toPlainText(), QString(81, u'd'));
        // The suggestion is the old name cut to its first 80 characters, the same length the field
        // allows.
        EXPECT_EQ(ask->edName->text(), QString(80, u'd'));
        EXPECT_EQ(ask->edName->maxLength(), 80);
        // The outer window must not be closed or run again while its import waits for the answer.
        offWhileAsking = window && !window->bnExecute->isEnabled() && !window->bnClose->isEnabled();
        // The spaces at both ends must be gone from the stored name.
        ask->edName->setText(QStringLiteral(" Nakład skrócony "));
        ask->accept();
    };
    command->trigger();
    EXPECT_EQ(modal.names, (QStringList{QStringLiteral("FQ7CRmsNewFromOld"), QStringLiteral("FRmsNameModify")}));
    EXPECT_TRUE(offWhileAsking);
    EXPECT_EQ(MainQuery(QStringLiteral("select RMS_ETO, RMS_DETAILS from RMS order by RMS_ETO")),
              QStringLiteral("0000500:Nakład skrócony|0000501:Krótka"));
    // One group for each of the three kinds, although both inputs are materials: the groups are
    // made even for kinds that bring nothing.
    EXPECT_EQ(MainCount(QStringLiteral("select count(*) from HAD")), 3);
}
