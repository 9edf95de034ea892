// The register model over a real database, and the window base, navigator and MDI helpers.
#include "dbtestenv.h"

#include <Q7CMinimize.h>
#include <Q7CRegWindow.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs the register model, its window, the navigator and the MDI helpers, mostly over real
// Firebird databases. The fixture keeps one database open for its whole suite and empties KNR
// before each test. Its helpers insert through the main transaction and commit, while the models
// read in a transaction of their own, so a test sees what another transaction's changes do to a
// model. The tests outside the fixture make what they need themselves: a database file that is
// cut, one reached through a server, or plain windows without a connection.
class RegModel : public ::testing::Test {
protected:
    // Shared by the tests of the suite, so a test must not leave it closed or damaged. It is reset
    // when the suite ends, not left to the destruction of statics after main.
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite() { sql = dbtest::OpenShippedDatabase(QStringLiteral("regwin-db")); }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // A fatal failure here keeps GoogleTest from running the test body, so the tests may use
        // sql without checking it again.
        ASSERT_TRUE(sql);
        // The row counts and row numbers the tests expect hold only when KNR starts out empty.
        dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
    }

    // Inserts through the stored procedure and returns the key it hands back in KNR_ID. An empty
    // name is replaced by the sign, so KNR_NAME is filled either way.
    static int AddKnr(const QString& sign, const QString& name = {})
    {
        TFbStoredProc& p = sql->Proc(QStringLiteral("KNR_INSERT"));
        // The procedure object outlives this call, so values set by an earlier call must not go in
        // with this row.
        p.ClearParams();
        p.SetParam(QStringLiteral("KNR_SYMBOL"), TFbParam::String(sign));
        p.SetParam(QStringLiteral("KNR_SIGN"), TFbParam::String(sign));
        p.SetParam(QStringLiteral("KNR_NAME"), TFbParam::String(name.isEmpty() ? sign : name));
        p.SetParam(QStringLiteral("KNR_ACT"), TFbParam::String(QStringLiteral("A")));
        sql->RefreshMainTransaction();
        p.ExecProc();
        // Models read in other transactions and can see the row only once it is committed.
        // Retaining keeps the main transaction's context open.
        sql->Q7CTransaction.CommitRetaining();
        return p.ParamByName(QStringLiteral("KNR_ID")).AsInteger();
    }

    // The knr argument is a key returned by AddKnr. It goes into TAB_KNRID, by which the detail
    // query of DetailFollowsTheMasterRow picks its rows.
    static int AddTab(int knr, const QString& symbol)
    {
        TFbStoredProc& p = sql->Proc(QStringLiteral("TAB_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QStringLiteral("5")));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(knr));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(symbol));
        p.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(symbol));
        sql->RefreshMainTransaction();
        p.ExecProc();
        sql->Q7CTransaction.CommitRetaining();
        return p.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
    }

    // A model over KNR on a transaction of its own, read two rows at a time.
    static void SetUpKnr(TQ7CRegModel& m)
    {
        // The order by KNR_SIGN is what lets the tests name rows by number, whatever order they
        // were inserted in.
        m.SetSQL(QStringLiteral("select * from KNR where KNR_LINK >= ? order by KNR_SIGN"), {TFbParam::Integer(0)});
        m.SetKeyField(QStringLiteral("KNR_ID"));
        // This statement and the delete statement take the record's key as their one parameter and
        // touch a single row.
        m.SetRowSQL(QStringLiteral("select * from KNR where KNR_ID = ?"));
        m.SetDeleteSQL(QStringLiteral("delete from KNR where KNR_ID = ?"));
        m.SetBatchSize(2);
        m.AddColumn(QStringLiteral("KNR_SIGN"), QStringLiteral("Oznaczenie"));
        m.AddColumn(QStringLiteral("KNR_NAME"), QStringLiteral("Nazwa katalogu"));
    }
};

TEST_F(RegModel, ReadsInBatchesAndLocatesByKeyAndByPolishPrefix)
{
    // Listed in the order the database sorts them, so a sign's place in the list is its row
    // number: ŁĄCZNIKI is row 4, after the K signs.
    const QStringList signs = {QStringLiteral("AAA"), QStringLiteral("BETON"), QStringLiteral("KNR 2-02"),
                               QStringLiteral("KNR 4-01"), QStringLiteral("ŁĄCZNIKI"), QStringLiteral("ŻWIR ÓSMY")};
    QList<int> ids;
    for (const QString& s : signs)
        ids.append(AddKnr(s));
    TFbTransaction own(sql->Q7CDatabase);
    TQ7CRegModel m(sql->Q7CDatabase, own);
    SetUpKnr(m);
    m.Open();
    // Six records are there, but opening reads one batch of two. Locating the last key then reads
    // two more batches, which makes six rows.
    EXPECT_EQ(m.RowCount(), 2);
    EXPECT_TRUE(m.CanFetchMore());
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nazwa katalogu"));

    // The last row's key reads the batches up to it.
    EXPECT_EQ(m.LocateKey(ids.last()), 5);
    EXPECT_EQ(m.RowCount(), 6);

    struct Case {
        QString text;
        int row;
    };
    // Case is ignored, for Polish letters too, as are spaces around the text, and the first
    // fitting row wins: "knr" gives row 2, not 3. Diacritics do count, so "zwir" does not find
    // ŻWIR and gives -1.
    const Case cases[] = {
        {QStringLiteral("KNR 4"), 3},
        {QStringLiteral("knr"), 2},
        {QStringLiteral("łąc"), 4},
        {QStringLiteral("ŻwIr ó"), 5},
        {QStringLiteral(" beton "), 1},
        {QStringLiteral("zwir"), -1},
        {QStringLiteral("KNR 9"), -1},
    };
    for (const Case& c : cases) {
        // A new model per case has only its first two rows read, so a hit at row 5 has to come
        // from reading on. In m all rows are already loaded.
        TQ7CRegModel fresh(sql->Q7CDatabase, own);
        SetUpKnr(fresh);
        fresh.Open();
        EXPECT_EQ(fresh.LocatePrefix(QStringLiteral("KNR_SIGN"), c.text), c.row) << c.text.toStdString();
    }
    EXPECT_EQ(m.LocateKey(-5), -1);
}

TEST_F(RegModel, DeletesAndRefreshesOneRowAndSeesOtherTransactionsAfterRefresh)
{
    const int a = AddKnr(QStringLiteral("A1"));
    const int b = AddKnr(QStringLiteral("B1"));
    const int c = AddKnr(QStringLiteral("C1"));
    TFbTransaction own(sql->Q7CDatabase);
    TQ7CRegModel m(sql->Q7CDatabase, own);
    SetUpKnr(m);
    // Overrides the batch of two from SetUpKnr before opening, so that all three rows are read at
    // once.
    m.SetBatchSize(50);
    m.Open();
    ASSERT_EQ(m.RowCount(), 3);

    // Another transaction changes b's name and deletes c: one row read again takes the new
    // name, the gone one drops out.
    dbtest::Exec(*sql, QStringLiteral("update KNR set KNR_NAME = ? where KNR_ID = ?"),
                 {TFbParam::String(QStringLiteral("Nowa nazwa")), TFbParam::Integer(b)});
    dbtest::Exec(*sql, QStringLiteral("delete from KNR where KNR_ID = ?"), {TFbParam::Integer(c)});
    // Returns true while the record still exists. For a record that is gone it returns false and
    // removes the row, here row 2 (C1).
    EXPECT_TRUE(m.RefreshRow(1));
    EXPECT_EQ(m.DisplayText(1, 1), QStringLiteral("Nowa nazwa"));
    EXPECT_FALSE(m.RefreshRow(2));
    EXPECT_EQ(m.RowCount(), 2);

    // Deleting the first row deletes its record, in the model's transaction.
    m.DeleteRow(0);
    EXPECT_EQ(m.RowCount(), 1);
    // With A1 gone, B1 moves up from row 1 to row 0.
    EXPECT_EQ(m.Key(0), b);
    // The count below is asked of the database, not of this transaction, so the deletion has to be
    // committed first.
    own.Commit();
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from KNR where KNR_ID = ?"), {TFbParam::Integer(a)}), 0);

    // A row added elsewhere shows after a refresh, which locates the key asked for.
    const int d = AddKnr(QStringLiteral("D1"));
    // B1 and D1 are left, in that order, so the new key is found at row 1.
    EXPECT_EQ(m.Refresh(d), 1);
    EXPECT_EQ(m.RowCount(), 2);
}

TEST_F(RegModel, DisplayColumnsAreMadeOncePerRowRead)
{
    AddKnr(QStringLiteral("K1"), QStringLiteral("Roboty ziemne"));
    AddKnr(QStringLiteral("K2"), QStringLiteral("Roboty drogowe"));
    TFbTransaction own(sql->Q7CDatabase);
    TQ7CRegModel m(sql->Q7CDatabase, own);
    int made = 0;
    m.SetSQL(QStringLiteral("select * from KNR order by KNR_SIGN"));
    m.SetKeyField(QStringLiteral("KNR_ID"));
    TQ7CRegColumn c;
    c.Title = QStringLiteral("Opis");
    // The text is computed from the whole record instead of being taken from one field. The
    // counter shows how often that happens.
    c.Text = [&](const TQ7CRegRecord& r) {
        ++made;
        return r.Text(QStringLiteral("KNR_SIGN")) + QStringLiteral(": ") + r.Text(QStringLiteral("KNR_NAME"));
    };
    m.AddColumn(c);
    m.Open();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m.data(m.index(1, 0)).toString(), QStringLiteral("K2: Roboty drogowe"));
    // Two rows read, one call each. The five data() calls above were answered from the text
    // already made.
    EXPECT_EQ(made, 2);
}

TEST_F(RegModel, DetailFollowsTheMasterRow)
{
    const int k1 = AddKnr(QStringLiteral("K1"));
    const int k2 = AddKnr(QStringLiteral("K2"));
    AddTab(k1, QStringLiteral("0101"));
    AddTab(k1, QStringLiteral("0102"));
    AddTab(k2, QStringLiteral("0201"));
    TFbTransaction own(sql->Q7CDatabase);
    TQ7CRegWindow w(sql->Q7CDatabase, own);
    SetUpKnr(*w.Model());
    TQ7CRegModel detail(sql->Q7CDatabase, own);
    // The parameter has no value here; the link below supplies the KNR_ID of the current master
    // row.
    detail.SetSQL(QStringLiteral("select * from TAB where TAB_KNRID = ? order by TAB_SYMBOL"));
    detail.AddColumn(QStringLiteral("TAB_SYMBOL"), QStringLiteral("Tabela"));
    // The test never opens the detail model itself. Opening the master makes row 0 current, which
    // brings in the two tables of K1; moving to row 1 brings in the one of K2.
    w.LinkDetail(&detail, QStringLiteral("KNR_ID"));
    w.Model()->Open();
    ASSERT_EQ(w.CurrentRow(), 0);
    ASSERT_EQ(detail.RowCount(), 2);
    EXPECT_EQ(detail.DisplayText(1, 0), QStringLiteral("0102"));
    w.SetCurrentRow(1);
    ASSERT_EQ(detail.RowCount(), 1);
    EXPECT_EQ(detail.DisplayText(0, 0), QStringLiteral("0201"));
    // No master row: no detail rows.
    dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
    w.RefreshRecords();
    EXPECT_EQ(w.CurrentRow(), -1);
    EXPECT_EQ(detail.RowCount(), 0);
}

// A window that counts its commands.
class CountingWindow : public TQ7CRegWindow {
public:
    using TQ7CRegWindow::TQ7CRegWindow;
    // Each override replaces the base command entirely, so no record changes. The counters tell
    // only which command a key or button reached.
    int inserted = 0, edited = 0, deleted = 0, opened = 0;
    void InsertRecord() override { ++inserted; }
    void EditRecord() override { ++edited; }
    void DeleteRecord() override { ++deleted; }
    void OpenRecord() override { ++opened; }
};

// Delivers the press synchronously, straight to the widget, so no focus or event loop is needed
// and the event may live on the stack. Typed characters come as text with key 0.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
}

TEST_F(RegModel, WindowKeysNavigatorAndIncrementalSearch)
{
    for (const char* s : {"AAA", "KNR 2-01", "KNR 2-02", "ŻUŁAWY"})
        AddKnr(QString::fromUtf8(s));
    TFbTransaction own(sql->Q7CDatabase);
    CountingWindow w(sql->Q7CDatabase, own);
    SetUpKnr(*w.Model());
    w.SetSearchField(QStringLiteral("KNR_SIGN"));
    w.Model()->Open();
    QTableView* grid = w.Grid();

    Key(grid, Qt::Key_Insert);
    Key(grid, Qt::Key_Return);
    Key(grid, Qt::Key_Delete);
    Key(grid, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(std::tuple(w.inserted, w.edited, w.deleted, w.opened), std::tuple(1, 1, 1, 1));
    // The navigator's buttons lead to the same overridable commands as the keys, so the counts go
    // from 1 to 2.
    w.Navigator()->Press(TQ7CNavigator::Insert);
    w.Navigator()->Press(TQ7CNavigator::Edit);
    EXPECT_EQ(std::tuple(w.inserted, w.edited), std::tuple(2, 2));

    // Typed letters locate the designation; backspace steps back.
    for (const char* ch : {"k", "n", "r", " ", "2", "-", "0", "2"})
        Key(grid, 0, Qt::NoModifier, QString::fromUtf8(ch));
    // The text is kept as typed, in lower case, though it matches upper-case signs.
    EXPECT_EQ(w.SearchText(), QStringLiteral("knr 2-02"));
    EXPECT_EQ(w.CurrentRow(), 2);
    Key(grid, Qt::Key_Backspace);
    EXPECT_EQ(w.SearchText(), QStringLiteral("knr 2-0"));
    // The shorter text fits rows 1 and 2, and the first of them is taken, so the current row goes
    // back up.
    EXPECT_EQ(w.CurrentRow(), 1);
    // Moving by an arrow ends the typed search. Otherwise the next letter would make "knr 2-0ż",
    // which fits no row, instead of starting anew with "ż".
    Key(grid, Qt::Key_Down);
    Key(grid, 0, Qt::NoModifier, QStringLiteral("ż"));
    EXPECT_EQ(w.CurrentRow(), 3);

    // The navigator's last reads every batch; first goes back.
    w.Navigator()->Press(TQ7CNavigator::First);
    EXPECT_EQ(w.CurrentRow(), 0);
    w.Navigator()->Press(TQ7CNavigator::Last);
    EXPECT_EQ(w.CurrentRow(), 3);
    // Next goes dark only when the current row is the last one and no batch is left to read.
    EXPECT_FALSE(w.Navigator()->ButtonOf(TQ7CNavigator::Next)->isEnabled());

    // A picker accepts on Enter instead of editing.
    CountingWindow picker(sql->Q7CDatabase, own);
    SetUpKnr(*picker.Model());
    picker.SetPicker(true);
    picker.Model()->Open();
    picker.show();
    Key(picker.Grid(), Qt::Key_Return);
    // A dialog's result starts as Rejected, so Accepted can only come from the Enter key.
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.edited, 0);
}

// The database file cut to nothing while the program has it open (another program, a restore
// gone wrong): the engine's English text alone reached the register window's box. Windows read
// after it, by their own opening or by the navigator, tell it in the program's words, the
// engine's text as the detail.
TEST(RegWindowDatabaseCut, ReadsOfACutDatabaseAreToldInPolish)
{
    // A database of its own, since the test ruins it; the fixture's shared one must stay whole.
    auto sql = dbtest::OpenShippedDatabase(QStringLiteral("regwin-cut"));
    ASSERT_TRUE(sql);
    const QString file = sql->Q7CDatabase.DatabaseName;
    // Cuts the file behind the engine's back, while the connection stays attached. The failure
    // therefore shows only at a later read.
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), 0), 0);
    q7::ScriptedPromptsGuard prompts;
    struct Case {
        const char* table;
        bool byNavigator;   // else the window's own opening, as its command runs it
    };
    for (const Case c : {Case{"RMS", false}, Case{"HAD", true}}) {
        SCOPED_TRACE(c.table);
        // One prompts object serves both cases, and each expects exactly one box of its own.
        prompts->boxes.clear();
        TFbTransaction own(sql->Q7CDatabase);
        TQ7CRegWindow w(sql->Q7CDatabase, own);
        w.Model()->SetSQL(QStringLiteral("select * from %1").arg(QLatin1String(c.table)));
        w.Model()->SetBatchSize(2);
        // The navigator must tell the failure by itself, as nothing here catches an exception from
        // it. Open lets the failure out, and RunWindowAction turns it into a box and returns
        // false.
        if (c.byNavigator)
            w.Navigator()->Press(TQ7CNavigator::Refresh);
        else
            EXPECT_FALSE(RunWindowAction([&] { w.Model()->Open(); }));
        ASSERT_EQ(prompts->boxes.size(), 1);
        const QString text = prompts->boxes[0].text;
        EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych <%1>; działanie na bazie "
                                                   "danych nie zostało wykonane.\n\rPlik bazy danych mógł zostać "
                                                   "uszkodzony, obcięty lub usunięty przez inny program.").arg(file)))
            << text.toStdString();
        // The engine's own text, whole, as the detail at the end.
        const qsizetype detail = text.indexOf(QStringLiteral("\n\r[I/O error"));
        // A missing detail gives -1, and a detail at 0 would mean that the program's own words are
        // absent. Stopping here also keeps sliced below from getting a negative position.
        ASSERT_GT(detail, 0) << text.toStdString();
        EXPECT_TRUE(text.endsWith(u']'));
        EXPECT_TRUE(text.sliced(detail).contains(file)) << text.toStdString();
    }
}

// The same model through the tests' Firebird server on 127.0.0.1.
TEST(RegModelServer, ReadsAndLocatesThroughTheServer)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    dbtest::ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    // Laid ready before the database is opened, since nobody is there to answer a box.
    prompts->answers = {q7::BtnYes};
    TFQ7CDataSql sql;
    // Leaves flushing to the operating system, which is faster; a database made for this test need
    // not survive a crash.
    sql.Q7CDatabase.ForcedWrites = false;
    sql.Macs.ScriptFolder = dbtest::ShippedScripts();
    ASSERT_TRUE(sql.OpenDatabase(q7test::freshDir(QStringLiteral("regwin-server"))));
    // The host prefix shows that the database is reached through the server and not opened as a
    // local file.
    ASSERT_TRUE(sql.Q7CDatabase.DatabaseName.startsWith(QStringLiteral("127.0.0.1/")));
    // Row i gets key i + 1 and the sign "Ósmy i", so key 3 is at row 2 and "ósmy 4" at row 4, in
    // the third batch of two.
    for (int i = 0; i < 5; ++i)
        dbtest::Exec(sql, QStringLiteral("insert into KNR (KNR_ID, KNR_SYMBOL, KNR_SIGN) values (?, ?, ?)"),
                     {TFbParam::Integer(i + 1), TFbParam::String(QStringLiteral("S%1").arg(i)),
                      TFbParam::String(QStringLiteral("Ósmy %1").arg(i))});
    TFbTransaction own(sql.Q7CDatabase);
    TQ7CRegModel m(sql.Q7CDatabase, own);
    m.SetSQL(QStringLiteral("select * from KNR order by KNR_ID"));
    m.SetKeyField(QStringLiteral("KNR_ID"));
    m.SetBatchSize(2);
    m.Open();
    EXPECT_EQ(m.LocatePrefix(QStringLiteral("KNR_SIGN"), QStringLiteral("ósmy 4")), 4);
    EXPECT_EQ(m.LocateKey(3), 2);
}

TEST(RegWindows, OneMdiWindowOfAKind)
{
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.show();
    int made = 0;
    auto make = [&] {
        // Counts the dialogs made, which shows whether a call built a window or found the one
        // already there.
        ++made;
        return new QDialog;
    };
    QMdiSubWindow* first = ShowSingleMdi(area, QStringLiteral("FQ7CTest"), make);
    QMdiSubWindow* again = ShowSingleMdi(area, QStringLiteral("FQ7CTest"), make);
    EXPECT_EQ(first, again);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(area->activeSubWindow(), first);
    // The dialog's end closes and frees its subwindow; the next call makes a new one.
    QPointer<QMdiSubWindow> gone = first;
    qobject_cast<QDialog*>(first->widget())->reject();
    for (int i = 0; i < 50 && gone; ++i)
        QApplication::processEvents();
    // processEvents does not carry out deferred deletions, so they are sent explicitly. Without
    // this the subwindow could still exist at the check below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(FindMdi(area, QStringLiteral("FQ7CTest")), nullptr);
    ShowSingleMdi(area, QStringLiteral("FQ7CTest"), make);
    EXPECT_EQ(made, 2);
}

TEST(RegWindows, MinimisingAWindowOverTheProgramMinimisesTheProgram)
{
    QMainWindow main;
    main.show();
    // Never opened: the window can be made and shown without a connection.
    TFbDatabase db;
    TFbTransaction tr(db);
    TQ7CRegWindow w(db, tr);
    w.show();
    ASSERT_FALSE(main.isMinimized());
    // Adds the flag to the present state instead of replacing it. The window was given no pointer
    // to main, so it has to find the program's window itself, and it does so before this call
    // returns, as no events are processed in between.
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(main.isMinimized());
}

}
