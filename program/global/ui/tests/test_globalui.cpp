// The windows over real databases: the contractors register (one window, sort keeping the
// contractor, search by city, bullets for line breaks, the chooser's OK and Cancel, a symbol
// required before the database), the global registers window (a register by its symbol in any
// case, a month's record through its dialog, the loader from a typed name), the CPV chooser
// and the price import wizard page by page.
#include "dbtestenv.h"

#include <GlbCpv.h>
#include <GlbData.h>
#include <GlbMain.h>
#include <Q7CImpPrice.h>
#include <Q7CKonChild.h>
#include <screenshots.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The database is opened once and shared by the whole suite, while the scripted prompts and
// dialogs are new for each test. The sorting test counts exactly three contractors, so a test that
// adds one must delete it again, as the DELTA test does.
class Contractors : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("globalui-kon"));
        ASSERT_TRUE(sql);
        // Symbol and NIP go through Latin-1 and so must be plain ASCII here; the city is read as
        // UTF-8 and the name comes as a QString, so both may hold Polish letters.
        const auto add = [](const char* symbol, const char* nip, const QString& name, const char* city) {
            dbtest::Exec(*sql, QStringLiteral("insert into KON (KON_SYMBOL, KON_NIP, KON_NAME, KON_CITY) values (?, ?, ?, ?)"),
                         {TFbParam::String(QLatin1String(symbol)), TFbParam::String(QLatin1String(nip)), TFbParam::String(name),
                          TFbParam::String(QString::fromUtf8(city))});
        };
        // The NIPs run against the symbols on purpose of the sort test: by symbol the order is
        // ALFA, BETA, GAMMA, by NIP it is BETA (111), GAMMA (222), ALFA (333). The name with a CR
        // LF inside feeds the bullet check.
        add("ALFA", "333", QStringLiteral("Alfa Sp. z o.o.\r\nOddział"), "Kraków");
        add("BETA", "111", QStringLiteral("Beta"), "warszawa");
        add("GAMMA", "222", QStringLiteral("Gamma"), "Łódź");
    }
    static void TearDownTestSuite() { sql.reset(); }

    // Gives the row in the order the grid has at this moment, or -1 when no record has exactly
    // this symbol. The number is stale after a sort, an insert or a delete, so ask for it again
    // each time.
    static int RowOf(TFQ7CKonChild& w, const char* symbol)
    {
        for (int r = 0; r < w.Model()->RowCount(); ++r)
            if (w.Model()->Record(r).Text(QStringLiteral("KON_SYMBOL")) == QLatin1String(symbol))
                return r;
        return -1;
    }
};

TEST_F(Contractors, ShowKonChildTwiceGivesOneWindowRestored)
{
    QMdiArea area;
    area.resize(900, 600);
    area.show();
    QMdiSubWindow* first = ShowKonChild(&area, *sql);
    // Minimized first, so that the second call has something to restore; otherwise the isMinimized
    // check below would prove nothing.
    first->showMinimized();
    QMdiSubWindow* second = ShowKonChild(&area, *sql);
    EXPECT_EQ(first, second);
    EXPECT_EQ(area.subWindowList().size(), 1);
    EXPECT_FALSE(second->isMinimized());
    EXPECT_EQ(second->widget()->windowTitle(), QStringLiteral("Rejestr kontrahentów"));
    q7test::SaveScreenshot(area, QStringLiteral("Q7CKonChild"));
}

TEST_F(Contractors, SortingKeepsTheContractorSearchByCityAndBullets)
{
    TFQ7CKonChild w(*sql, false);
    w.SetOrder(0, 0);
    w.show();
    ASSERT_EQ(w.Model()->RowCount(), 3);
    // CR and LF are each shown as one bullet, hence two between the lines of the name.
    EXPECT_EQ(w.Model()->DisplayText(RowOf(w, "ALFA"), 1), QStringLiteral("Alfa Sp. z o.o.\u2022\u2022Oddział"));
    w.SetCurrentRow(RowOf(w, "GAMMA"));
    // The user picks "NIP" in the list.
    w.SortBox()->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // has to emit it itself.
    emit w.SortBox()->activated(1);
    EXPECT_EQ(w.SortOrder(), 1);
    // The selection follows the contractor and not the row number: sorted by NIP, GAMMA stands in
    // the middle row.
    EXPECT_EQ(w.CurrentKon().Symbol, QStringLiteral("GAMMA"));
    EXPECT_EQ(w.Model()->Record(0).Text(QStringLiteral("KON_NIP")), QStringLiteral("111"));
    // Under "Miasto" typing war finds warszawa, whatever the case.
    w.SortBox()->setCurrentIndex(4);
    emit w.SortBox()->activated(4);
    w.Grid()->setFocus();
    // Each letter is a key press of its own with key code 0, so only the event's text tells what
    // was typed. The search has to gather the three presses into one prefix.
    for (const QChar c : QStringLiteral("War")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w.Grid(), &press);
    }
    EXPECT_EQ(w.CurrentKon().Symbol, QStringLiteral("BETA"));
}

TEST_F(Contractors, ChooserOkFillsCancelLeavesUntouched)
{
    TQ7CKonData data;
    // A marker value: if the cancelled chooser wrote anything into the symbol, the comparison
    // after it would fail.
    data.Symbol = QStringLiteral("untouched");
    modal.steps = {[](QDialog& d) { d.reject(); }};
    EXPECT_FALSE(SelectKon(*sql, data));
    EXPECT_EQ(data.Symbol, QStringLiteral("untouched"));
    modal.steps = {[](QDialog& d) {
        // A cast to a reference throws std::bad_cast when another dialog has opened, so the step
        // can't go on with the wrong window.
        auto& w = dynamic_cast<TFQ7CKonChild&>(d);
        EXPECT_EQ(w.SortOrder(), 1);
        w.SetCurrentRow(RowOf(w, "ALFA"));
        w.accept();
    }};
    ASSERT_TRUE(SelectKon(*sql, data));
    EXPECT_EQ(data.Symbol, QStringLiteral("ALFA"));
    EXPECT_EQ(data.Nip, QStringLiteral("333"));
    EXPECT_EQ(data.City, QStringLiteral("Kraków"));
    // KON_ID starts as 0 in the structure, so a positive value shows that it was filled from the
    // chosen record.
    EXPECT_GT(data.KON_ID, 0);
    // The titles are collected over both chooser runs: index 0 belongs to the cancelled one, index
    // 1 to the one closed with OK.
    EXPECT_EQ(modal.titles.value(1), QStringLiteral("Rejestr kontrahentów"));
}

TEST_F(Contractors, EmptySymbolRefusedBeforeTheDatabaseTypedTextKept)
{
    TFQ7CKonChild w(*sql, false);
    w.SetOrder(0, 0);
    modal.steps = {[this](QDialog& d) {
                        auto& add = dynamic_cast<TFQ7CAddKon&>(d);
                        add.edName->setPlainText(QStringLiteral("Bez symbolu"));
                        add.accept();
                        // A dialog's result is Rejected until it is closed with OK, so this shows
                        // that the first accept was refused and the dialog is still open for the
                        // second.
                        EXPECT_EQ(add.result(), QDialog::Rejected);
                        ASSERT_EQ(prompts->boxTexts().size(), 1);
                        EXPECT_EQ(prompts->boxTexts()[0], QStringLiteral("Podaj symbol kontrahenta"));
                        EXPECT_EQ(add.edName->toPlainText(), QStringLiteral("Bez symbolu"));
                        add.edSymbol->setText(QStringLiteral("  DELTA  "));
                        // Only the outer spaces are cut on saving: " Nowy  Targ " is stored as
                        // "Nowy  Targ", with both inner spaces kept.
                        add.edCity->setText(QStringLiteral(" Nowy  Targ "));
                        add.accept();
                    }};
    w.AddKon();
    EXPECT_EQ(w.CurrentKon().Symbol, QStringLiteral("DELTA"));
    EXPECT_EQ(w.CurrentKon().City, QStringLiteral("Nowy  Targ"));
    // The answer must be ready before DeleteKon, which asks for a confirmation while it runs.
    prompts->answers = {q7::BtnYes};
    w.DeleteKon();
    // Looked up both in the grid's model and by a query of its own, so a row that only vanished
    // from the window would be noticed.
    EXPECT_EQ(RowOf(w, "DELTA"), -1);
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from KON where KON_SYMBOL = 'DELTA'")), 0);
}

// One global database serves all the tests of this suite, and what they store stays in it. Each
// test counts the rows of a different register (ZUS, KR, CPV), so a new test that writes to one of
// these can upset another's count.
class GlobalWindows : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFGlbData> glb;
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;

    static void SetUpTestSuite()
    {
        dbtest::PrepareEngine();
        // The fixture's own guard is a member and does not exist yet in this static function, so
        // opening the database needs a guard of its own with a Yes at hand.
        q7::ScriptedPromptsGuard p;
        p->answers = {q7::BtnYes};
        glb = std::make_unique<TFGlbData>();
        glb->GlobalDatabase.ForcedWrites = false;
        glb->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(glb->OpenDatabase(q7test::freshDir(QStringLiteral("globalui-glb")), 16, QString()));
        // A further list entry for the ZUS register, written in lower case with a trailing space,
        // so that the lookup has to cope with both. Its fixed id 7 lets a test find it in the
        // list.
        Exec(QStringLiteral("insert into GLB (GLB_ID, GLB_SYMBOL, GLB_NAME) values (7, 'zus ', 'Składki (drugi wpis)')"));
        for (const char* c : {"45000000 Roboty budowlane", "45100000 Przygotowanie terenu", "45200000 Roboty d'Arc"}) {
            const QString s = QString::fromUtf8(c);
            // The first 8 characters are the code and the name starts at index 9, after the space:
            // "45200000 Roboty d'Arc" gives "45200000" and "Roboty d'Arc". Passed as parameters,
            // the apostrophe needs no doubling.
            Exec(QStringLiteral("insert into CPV (CPV_SYMBOL, CPV_NAME) values (?, ?)"), {TFbParam::String(s.left(8)), TFbParam::String(s.mid(9))});
        }
    }
    static void TearDownTestSuite() { glb.reset(); }

    // Runs one statement and commits it at once. The text is set before the parameters, which are
    // numbered from 0 in the order of the question marks, and is cleared before the commit so that
    // the shared query object is left empty for its next user.
    static void Exec(const QString& text, const QList<TFbParam>& params = {})
    {
        glb->RefreshTransaction();
        glb->GlobalSql.SetSQL(text);
        for (int i = 0; i < params.size(); ++i)
            glb->GlobalSql.SetParam(i, params[i]);
        glb->GlobalSql.ExecSQL();
        glb->GlobalSql.SetSQL(QString());
        glb->GlobalTransaction.CommitRetaining();
    }
};

TEST_F(GlobalWindows, RegisterBySymbolInAnyCaseAndAMonthThroughItsDialog)
{
    TFGlbMain main(*glb);
    main.show();
    QComboBox* list = main.RegisterBox();
    ASSERT_EQ(list->count(), 8);
    EXPECT_EQ(list->itemText(0), QStringLiteral("<Wybór rejestru>"));
    // Entry 0 is only the prompt to choose a register, so picking it must open no view.
    emit list->activated(0);
    EXPECT_EQ(main.CurrentView(), nullptr);
    // The list's entries carry the register's id as their data, so the added entry is found by its
    // 7 wherever it was sorted.
    const int second = list->findData(7);
    list->setCurrentIndex(second);
    emit list->activated(second);
    auto* view = dynamic_cast<TFGlbTableView*>(main.CurrentView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Spec().Table, QStringLiteral("ZUS"));
    QWidget* before = view;
    // The first real entry leads to the ZUS register too, as the dialog cast below relies on, yet
    // it gets a view of its own.
    list->setCurrentIndex(1);
    emit list->activated(1);
    view = dynamic_cast<TFGlbTableView*>(main.CurrentView());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view, before);
    // The earlier view is still used here, so switching registers must hide it and not delete it.
    EXPECT_FALSE(before->isVisible());
    modal.steps = {[](QDialog& d) {
        auto& z = dynamic_cast<TFGlbZusAdd&>(d);
        EXPECT_EQ(z.windowTitle(), QStringLiteral("Składki ZUS"));
        z.edYear->setText(QStringLiteral("2024"));
        // The months count from 0, so index 2 is March and the record's symbol becomes 202403.
        z.cbMonth->setCurrentIndex(2);
        z.edEme->setText(QStringLiteral("19,52"));
        z.accept();
    }};
    // The dialog runs modally inside this call, which is why its step had to be set before.
    view->InsertRecord();
    ASSERT_EQ(view->Model()->RowCount(), 1);
    EXPECT_EQ(view->Model()->Record(0).Text(QStringLiteral("ZUS_SYMBOL")), QStringLiteral("202403"));
    EXPECT_EQ(view->Model()->DisplayText(0, 2), QStringLiteral("19.52"));
    q7test::SaveScreenshot(main, QStringLiteral("GlbMain"));
}

TEST_F(GlobalWindows, UnknownSymbolAndCountriesLoadedFromATypedName)
{
    // A symbol with no register behind it is told by an exception, not by a null view.
    EXPECT_THROW(MakeGlbView(*glb, QStringLiteral("XYZ"), 1, nullptr), q7::Exception);
    const QString file = QDir(q7test::freshDir(QStringLiteral("globalui-load"))).filePath(QStringLiteral("kraje.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(q7::toCp1250(QStringLiteral("KR_SYMBOL;KR_NAME;KR_UE\r\nPL;Polska;T\r\nDE;Niemcy;T\r\n")));
    f.close();
    // Made without a parent, so the test owns the view. The lower-case "kr" must reach the same
    // register as "KR".
    std::unique_ptr<QWidget> w(MakeGlbView(*glb, QStringLiteral("kr"), 4, nullptr));
    auto* view = dynamic_cast<TFGlbTableView*>(w.get());
    ASSERT_NE(view, nullptr);
    modal.steps = {[&](QDialog& d) {
        auto& load = dynamic_cast<TFGlobalLoad&>(d);
        EXPECT_EQ(load.windowTitle(), QStringLiteral("Wczytywanie danych z pliku tekstowego"));
        // A missing file makes Read fail with a message but leaves the dialog usable, so the same
        // dialog goes on with the right name.
        load.edFileName->setText(file + QStringLiteral(".missing"));
        EXPECT_FALSE(load.Read());
        load.edFileName->setText(file);
        load.rbSemicolon->setChecked(true);
        // Skips the line of field names: of the file's three lines, two become records.
        load.edPassRows->setValue(1);
        EXPECT_TRUE(load.Read());
        // Read has stored the rows already, so closing the dialog with Cancel does not take them
        // back; the two rows counted below depend on that.
        load.reject();
    }};
    view->Load();
    ASSERT_FALSE(prompts->boxTexts().isEmpty());
    EXPECT_EQ(prompts->boxTexts()[0], QStringLiteral("Nie odnaleziono pliku <%1.missing>").arg(file));
    EXPECT_EQ(view->Model()->RowCount(), 2);
    // Germany is second in the file but first in the view: the register shows its own order, not
    // that of loading.
    EXPECT_EQ(view->Model()->Record(0).Text(QStringLiteral("KR_NAME")), QStringLiteral("Niemcy"));
}

TEST_F(GlobalWindows, CpvChooserGivesTheCodeAndTheTreeFollowsTheList)
{
    TGlbData data;
    modal.steps = {[](QDialog& d) {
        auto& cpv = dynamic_cast<TFGlbCpv&>(d);
        EXPECT_EQ(cpv.windowTitle(), QStringLiteral("Wybór symbolu CPV"));
        ASSERT_EQ(cpv.TreeView->topLevelItemCount(), 1);
        // The codes nest by their digits: 45000000 is the only top item, with 45100000 as child 0
        // and 45200000 as child 1.
        QTreeWidgetItem* top = cpv.TreeView->topLevelItem(0);
        top->setExpanded(true);
        ASSERT_EQ(top->childCount(), 2);
        cpv.TreeView->setCurrentItem(top->child(1));
        EXPECT_EQ(cpv.CurrentSymbol(), QStringLiteral("45200000"));
        // Lower case and an apostrophe at once: the filter must find "Roboty d'Arc" in spite of
        // its capital A, and the quote must not break it.
        cpv.edFilter->setText(QStringLiteral("d'arc"));
        cpv.sbFiltered->setChecked(true);
        EXPECT_EQ(cpv.Model()->RowCount(), 1);
        cpv.accept();
    }};
    ASSERT_TRUE(SelectCpv(*glb, data, 5));
    EXPECT_EQ(data.Symbol, QStringLiteral("45200000"));
    EXPECT_EQ(data.Name, QStringLiteral("Roboty d'Arc"));
}

// The global registers on the tests' Firebird server, which is killed and started again: the
// view's next action is told the loss in Polish, its rows go while the server is away (nothing
// stale shown), and "Połącz ponownie" after the restart attaches anew and the view reads again.
TEST(GlobalWindowsServer, LostServerIsToldAndTheViewReadsAgain)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    dbtest::ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    TFGlbData glb;
    glb.User = QStringLiteral("SYSDBA");
    glb.Password = dbtest::FirebirdServer::Password();
    glb.GlobalDatabase.ForcedWrites = false;
    glb.Macs.ScriptFolder = dbtest::ShippedScripts();
    const QString server = dbtest::FirebirdServer::ServerSetting();
    ASSERT_TRUE(glb.OpenDatabase(q7test::freshDir(QStringLiteral("globalui-server")), 16, server));
    glb.RefreshTransaction();
    glb.GlobalSql.SetSQL(QStringLiteral("insert into KR (KR_SYMBOL, KR_NAME, KR_UE) values ('PL', 'Polska', 'T')"));
    glb.GlobalSql.ExecSQL();
    glb.GlobalTransaction.CommitRetaining();
    std::unique_ptr<QWidget> w(MakeGlbView(glb, QStringLiteral("KR"), 4, nullptr));
    auto* view = dynamic_cast<TFGlbTableView*>(w.get());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Model()->RowCount(), 1);
    // Drops whatever was asked while the database was opened, so that the counts below concern the
    // lost server alone.
    prompts->boxes.clear();

    dbtest::FirebirdServer::Kill();
    // Brings the server back even when a failed ASSERT leaves the test early. Being declared last,
    // it is destroyed first, so the server is up again before the view and the database object go.
    struct Restarter {
        ~Restarter() { dbtest::FirebirdServer::Restart(); }
    } restartAnyway;
    view->Navigator()->Press(TQ7CNavigator::Refresh);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Utracono połączenie z serwerem baz danych <%1>").arg(server)))
        << prompts->boxes[0].text.toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(glb.Keeper.Lost());
    // The view itself is never shown here, so isVisible would be false in any case; isVisibleTo
    // asks whether the bar would show along with its view.
    EXPECT_TRUE(view->OfflineBar()->isVisibleTo(view));
    EXPECT_EQ(view->Model()->RowCount(), 0);
    EXPECT_FALSE(view->Grid()->isEnabled());

    // Restart gives an empty text on success and the error otherwise.
    ASSERT_EQ(dbtest::FirebirdServer::Restart(), QString());
    view->OfflineBar()->Retry->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(glb.Keeper.Lost());
    EXPECT_FALSE(view->OfflineBar()->isVisibleTo(view));
    EXPECT_TRUE(view->Grid()->isEnabled());
    ASSERT_EQ(view->Model()->RowCount(), 1);
    EXPECT_EQ(view->Model()->Record(0).Text(QStringLiteral("KR_NAME")), QStringLiteral("Polska"));
    // Still the one box from the loss: connecting again succeeded without a further message.
    EXPECT_EQ(prompts->boxes.size(), 1);
}

TEST(GlobalUnavailable, CpvChoiceSaysSo)
{
    q7::ScriptedPromptsGuard prompts;
    // Holds only while no global data object is alive. The suite above frees its own in
    // TearDownTestSuite, and a test that kept one would break this precondition.
    ASSERT_EQ(GlbDataModule(), nullptr);
    EXPECT_EQ(ChooseCpvCode(), std::nullopt);
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Baza danych globalnych jest niedostępna")});
}

TEST_F(Contractors, PriceImportWizardPageByPage)
{
    const int list = sql->InsertPriceList(QStringLiteral("WIZ"), QStringLiteral("Kreator"));
    dbtest::Exec(*sql, QStringLiteral("insert into RMS (RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_STATE) values (10, '1234', 0, 149, 'U')"));
    const QString file = QDir(q7test::freshDir(QStringLiteral("globalui-price"))).filePath(QStringLiteral("ceny.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QString line = QStringLiteral("1234   Robotnicy grupa I");
    // The file has fixed columns: the text before is 24 characters long, so 22 spaces are added
    // and the price starts at index 46.
    line += QString(46 - line.size(), QLatin1Char(' ')) + QStringLiteral("12,50");
    // The second line break leaves an empty line at the end, which must not become a row: the
    // preview below has just one.
    f.write(q7::toCp1250(line + QStringLiteral("\r\n\r\n")));
    f.close();

    TFQ7CImpPrice_ wizard(*sql);
    wizard.show();
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    wizard.rbLabour->setChecked(true);
    wizard.Next();
    ASSERT_EQ(wizard.PageIndex(), 1);
    // The file page holds the user until a file name is typed.
    EXPECT_FALSE(wizard.btnNext->isEnabled());
    wizard.edFileName->setText(file);
    EXPECT_TRUE(wizard.btnNext->isEnabled());
    // Makes the comma the decimal sign, so that "12,50" is stored as 12.5, the price the query at
    // the end looks for.
    wizard.rbComma->setChecked(true);
    wizard.Next();
    ASSERT_EQ(wizard.PageIndex(), 2);
    EXPECT_EQ(wizard.DrawGrid->rowCount(), 1);
    EXPECT_EQ(wizard.DrawGrid->item(0, 0)->text(), QStringLiteral("1234"));
    wizard.Next();
    ASSERT_EQ(wizard.PageIndex(), 3);
    // No price list is chosen yet, so this Next must stay on page 3 and say why.
    wizard.Next();
    EXPECT_EQ(wizard.PageIndex(), 3);
    EXPECT_EQ(prompts->boxTexts().value(0), QStringLiteral("Nie wybrano cennika docelowego"));
    wizard.cbSymbol->setCurrentIndex(wizard.cbSymbol->findData(list));
    wizard.Next();
    ASSERT_EQ(wizard.PageIndex(), 4);
    EXPECT_TRUE(wizard.Imported());
    EXPECT_FALSE(wizard.btnNext->isEnabled());
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from CEN where CEN_CRGID = ? and CEN_PRICE = 12.5"),
                               {TFbParam::Integer(list)}),
              1);
}

} // namespace
