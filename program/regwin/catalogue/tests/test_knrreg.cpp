// The catalogue register, its record dialogs and the catalogue file, over a real database.
#include "dbtestenv.h"

#include <Q7CConfig.h>
#include <Q7CKnr.h>
#include <Q7CKnrCatalogues.h>
#include <Q7CKnrFile.h>
#include <Q7CKnrLink.h>
#include <Q7CSearch.h>
#include <Q7CSystem.h>
#include <refusedwrite.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QLabel>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QRadioButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Counts what the writers of KNR tell the catalogue list.
struct CountingList : TQ7CKnrCatalogues {
    // Goes up by one at each Invalidate call. AddKnr writes through the stored procedure and does
    // not touch it, so the value counts what the windows and the file reader report: 3 after one
    // insert, one edit and one confirmed delete.
    int invalidated = 0;
    bool KnrExists(const QString&) override { return false; }
    void Invalidate() override { ++invalidated; }
};

// Fixture for the register, the dialogs, the file and the search. One database serves the whole
// suite, so a test must not count on rows left by another: SetUp empties the tables first. The
// global configuration and the catalogue list are pointed at members of the fixture for the length
// of one test.
class KnrReg : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;
    static inline QString catalogueDir;
    TQ7CConfig config;
    // Taken when the fixture is constructed, which is before SetUp replaces FQ7CConfig; TearDown
    // needs this value to put the pointer back.
    TQ7CConfig* previousConfig = FQ7CConfig;
    CountingList list;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("knrreg-db"));
        catalogueDir = q7test::freshDir(QStringLiteral("knrreg-catalogues"));
    }
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the body can use sql
        // without a check of its own. TearDown still runs and is harmless then, as it restores the
        // pointer that was saved.
        ASSERT_TRUE(sql);
        // RMS rows carry the id of their HAD group, so they are deleted before the groups.
        for (const char* t : {"KNR", "RMS", "HAD"})
            dbtest::Exec(*sql, QStringLiteral("delete from ") + QLatin1String(t));
        config.LoadValues();
        // Set after LoadValues, which would otherwise put its own folder back. Description pages
        // are then sought in the Opisy subfolder of catalogueDir.
        config.Values[config.IndexOf(QStringLiteral("Folder bazy KATALOGI"))] = catalogueDir;
        FQ7CConfig = &config;
        InstallKnrCatalogues(&list);
    }
    void TearDown() override
    {
        // Both globals point at members of this fixture, so they are withdrawn before the object
        // is destroyed.
        InstallKnrCatalogues(nullptr);
        FQ7CConfig = previousConfig;
    }

    static int Count(const QString& select, const QList<TFbParam>& params = {})
    {
        return dbtest::QueryInt(sql->Q7CDatabase, select, params);
    }

    // Adds a catalogue straight through KNR_INSERT, past the dialogs and their checks, and returns
    // its id. The fixed vendor "Wyd & Co" holds a character that XML must escape. A link above 0
    // marks a catalogue that belongs to a library; 0 is one kept in the database itself.
    static int AddKnr(const QString& symbol, const QString& sign, int link = 0)
    {
        TFbStoredProc& p = sql->Proc(QStringLiteral("KNR_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("KNR_SYMBOL"), TFbParam::String(symbol));
        p.SetParam(QStringLiteral("KNR_SIGN"), TFbParam::String(sign));
        p.SetParam(QStringLiteral("KNR_NAME"), TFbParam::String(QStringLiteral("Katalog ") + sign));
        p.SetParam(QStringLiteral("KNR_VENDOR"), TFbParam::String(QStringLiteral("Wyd & Co")));
        p.SetParam(QStringLiteral("KNR_ISSUE"), TFbParam::String(QStringLiteral("I")));
        p.SetParam(QStringLiteral("KNR_VERSION"), TFbParam::String(QStringLiteral("2")));
        p.SetParam(QStringLiteral("KNR_GROUP"), TFbParam::String(QStringLiteral("G")));
        p.SetParam(QStringLiteral("KNR_ACT"), TFbParam::String(QStringLiteral("A")));
        p.SetParam(QStringLiteral("KNR_LINK"), TFbParam::Integer(link));
        sql->RefreshMainTransaction();
        p.ExecProc();
        // The commit makes the row visible to other transactions, such as the one TableText opens,
        // while the main transaction goes on. The generated id is read from the output parameter
        // afterwards.
        sql->Q7CTransaction.CommitRetaining();
        return p.ParamByName(QStringLiteral("KNR_ID")).AsInteger();
    }

    // Runs a stored procedure with the given inputs and commits. With an empty name in out it
    // returns 0, which suits a procedure whose id nobody needs, such as VAR_INSERT in
    // AddFullTable.
    static int Proc(const QString& name, const QList<std::pair<QString, TFbParam>>& params, const QString& out)
    {
        TFbStoredProc& p = sql->Proc(name);
        p.ClearParams();
        for (const auto& [n, v] : params)
            p.SetParam(n, v);
        sql->RefreshMainTransaction();
        p.ExecProc();
        sql->Q7CTransaction.CommitRetaining();
        return out.isEmpty() ? 0 : p.ParamByName(out).AsInteger();
    }

    // Adds a chapter (type "0") or a table (type "5") and returns its id. Parent 0 puts the row at
    // the top level of the catalogue.
    static int AddTab(int knr, const QString& type, const QString& symbol, const QString& title, int parent = 0)
    {
        return Proc(QStringLiteral("TAB_INSERT"),
                    {{QStringLiteral("TAB_TYPE"), TFbParam::String(type)}, {QStringLiteral("TAB_KNRID"), TFbParam::Integer(knr)},
                     {QStringLiteral("TAB_TABID"), TFbParam::Integer(parent)}, {QStringLiteral("TAB_SYMBOL"), TFbParam::String(symbol)},
                     {QStringLiteral("TAB_TITLE"), TFbParam::String(title)}},
                    QStringLiteral("TAB_ID"));
    }

    // Adds a register input of kind 20 and returns its id. A new HAD row is made first on each
    // call, because the input stores the id of its group; the flags are given by the caller so
    // that their merging with norm flags can be seen.
    static int AddRms(const QString& eto, int flags, const QString& group)
    {
        const int had = Proc(QStringLiteral("HAD_INSERT"),
                             {{QStringLiteral("HAD_NAME"), TFbParam::String(group)}, {QStringLiteral("HAD_TYPE"), TFbParam::Integer(20)}},
                             QStringLiteral("HAD_ID"));
        return Proc(QStringLiteral("RMS_INSERT"),
                    {{QStringLiteral("RMS_HADID"), TFbParam::Integer(had)}, {QStringLiteral("RMS_TYPE"), TFbParam::Integer(20)},
                     {QStringLiteral("RMS_ETO"), TFbParam::String(eto)}, {QStringLiteral("RMS_PFX"), TFbParam::Integer(0)},
                     {QStringLiteral("RMS_UNIT"), TFbParam::Integer(31)}, {QStringLiteral("RMS_DETAILS"), TFbParam::String(QStringLiteral("Beton"))},
                     {QStringLiteral("RMS_FLAGS"), TFbParam::Integer(flags)}, {QStringLiteral("RMS_STATE"), TFbParam::String(QStringLiteral("U"))}},
                    QStringLiteral("RMS_ID"));
    }

    // A table with a question, two norms (one of a register input, one of none) and a variant.
    static int AddFullTable(int knr, int parent, const QString& symbol, int rms)
    {
        const int tab = AddTab(knr, QStringLiteral("5"), symbol, QStringLiteral("Tablica ") + symbol, parent);
        // The quantity has six decimals and the question has quotation marks, so one row tests
        // both the rounding to 1.23457 and the escaping of attributes.
        Proc(QStringLiteral("SUR_INSERT"),
             {{QStringLiteral("SUR_TABID"), TFbParam::Integer(tab)}, {QStringLiteral("SUR_QNT"), TFbParam::Float(1.234567)},
              {QStringLiteral("SUR_UNIT"), TFbParam::Integer(31)}, {QStringLiteral("SUR_QUEST"), TFbParam::String(QStringLiteral("Ile \"m3\"?"))},
              {QStringLiteral("SUR_GROUP"), TFbParam::Integer(1)}},
             QStringLiteral("SUR_ID"));
        // The first pass gives position 1, norm 1.1234567 and the input rms; the second gives
        // position 2, norm 2.5 and input 0, a norm without a register input. Both carry flag 1,
        // which is later joined with the flags of the input.
        for (int i = 0; i < 2; ++i)
            Proc(QStringLiteral("NAK_INSERT"),
                 {{QStringLiteral("NAK_POS"), TFbParam::Integer(i + 1)}, {QStringLiteral("NAK_TABID"), TFbParam::Integer(tab)},
                  {QStringLiteral("NAK_TYPE"), TFbParam::Integer(20)}, {QStringLiteral("NAK_NORM"), TFbParam::Float(i ? 2.5 : 1.1234567)},
                  {QStringLiteral("NAK_RMSID"), TFbParam::Integer(i ? 0 : rms)}, {QStringLiteral("NAK_GROUP"), TFbParam::Integer(0)},
                  {QStringLiteral("NAK_FLAGS"), TFbParam::Integer(1)}},
                 QStringLiteral("NAK_ID"));
        Proc(QStringLiteral("VAR_INSERT"),
             {{QStringLiteral("VAR_TABID"), TFbParam::Integer(tab)}, {QStringLiteral("VAR_TYPE"), TFbParam::Integer(0)},
              {QStringLiteral("VAR_NAME"), TFbParam::String(QStringLiteral("Grubość"))},
              {QStringLiteral("VAR_TEXT"), TFbParam::String(QStringLiteral("10 cm"))}, {QStringLiteral("VAR_LIST"), TFbParam::String(QStringLiteral("1,2"))}},
             QString());
        return tab;
    }

    // Writes the catalogue to memory and returns the bytes, so the writer can be compared without
    // a dialog or a file. The head takes symbol and designation from the caller, which must match
    // the row of id if the text is to agree with the database; the name is built just as AddKnr
    // builds it.
    static QByteArray Write(int id, const QString& symbol, const QString& sign)
    {
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        WriteKnrCatalogue(b, *sql, TQ7KnrHead{id, symbol, sign, QStringLiteral("Katalog ") + sign}, nullptr);
        return b.data();
    }

    // Puts the bytes in a file of a fresh folder and returns its path. The file is closed when f
    // goes out of scope, so the reader finds all the bytes.
    static QString WriteFile(const QByteArray& bytes, const QString& name)
    {
        const QString path = QDir(q7test::freshDir(QStringLiteral("knrreg-files"))).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // The sources are UTF-8 while catalogue files are written in Windows-1250, so expected bytes
    // and hand-made files with Polish letters go through this conversion.
    static QByteArray Cp(const char* utf8) { return q7::toCp1250(QString::fromUtf8(utf8)); }
};

// ---- Record dialog ----

TEST_F(KnrReg, CheckCatalogueTable)
{
    const int knr = AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("KNR 2-02"));
    AddKnr(QStringLiteral("KNR 4-01"), QStringLiteral("Żuraw 1"));
    struct Case {
        const char* symbol;
        const char* sign;
        int id;
        const char* box;   // empty: accepted
    };
    // The designation is compared without regard to case, Polish letters included: "ŻURAW 1" meets
    // the stored "Żuraw 1". A designation of blanks counts as empty, and the symbol is no key at
    // all, as the same "S" is both refused and accepted here.
    const Case cases[] = {
        {"", "X", 0, "Pole symbolu katalogu nie może być puste"},
        {" S ", "  ", 0, "Pole oznaczenia katalogu nie może być puste"},
        {"S", "knr 2-02", 0, "Jest już katalog o takim oznaczeniu."},
        {"S", "ŻURAW 1", 0, "Jest już katalog o takim oznaczeniu."},
        {"S", " Knr 2-02 ", knr, ""},   // the row being modified is not compared with itself
        {"S", "KNR 2-03", 0, ""},
    };
    for (const Case& c : cases) {
        q7::ScriptedPromptsGuard prompts;
        TFQ7CKnrAdd d(*sql);
        // In the plain mode a clash ends in a message box. In a load mode the same clash would
        // open the dialog of loading rules, which has a test of its own below.
        d.LoadMode = lmPlain;
        d.CatalogueId = c.id;
        d.edKnrSymbol->setText(QString::fromUtf8(c.symbol));
        d.edKnrSign->setText(QString::fromUtf8(c.sign));
        // An empty box text stands for acceptance, and then no box at all may have been shown.
        const bool expected = *c.box == 0;
        EXPECT_EQ(d.CheckCatalogue(), expected) << c.sign;
        EXPECT_EQ(prompts->boxTexts(), expected ? QStringList() : QStringList{QString::fromUtf8(c.box)}) << c.sign;
    }
}

// The stored designations are KNR A and KNR B. The text "knr a" is taken, so the rules dialog
// opens; the first step answers "knr b", which is taken too, so it opens again; "KNR C" is free
// and ends the loop. Hence two dialog titles, and a LoadMode that is still lmNew.
TEST_F(KnrReg, ClashInALoadModeAsksAgainForEachTakenDesignation)
{
    const int a = AddKnr(QStringLiteral("A"), QStringLiteral("KNR A"));
    AddKnr(QStringLiteral("B"), QStringLiteral("KNR B"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    // Builds a step that the modal guard runs in place of a user. The button ids follow the order
    // of the loading rules: 0 updates the tables, 1 replaces the catalogue, 2 stores under another
    // designation. The cast is unchecked, so a step must be listed exactly where a TFQ7CKnrUpd
    // opens.
    auto choose = [](int item, const QString& sign) {
        return [item, sign](QDialog& dlg) {
            auto& upd = static_cast<TFQ7CKnrUpd&>(dlg);
            upd.rgUpdMode->button(item)->setChecked(true);
            upd.edKnrSign->setText(sign);
            dlg.accept();
        };
    };
    // "Zapisanie z innym oznaczeniem" with another taken designation asks again; a free one
    // passes.
    modal.steps = {choose(2, QStringLiteral("knr b")), choose(2, QStringLiteral("KNR C"))};
    TFQ7CKnrAdd d(*sql);
    d.LoadMode = lmNew;
    d.edKnrSymbol->setText(QStringLiteral("A"));
    d.edKnrSign->setText(QStringLiteral("knr a"));
    EXPECT_TRUE(d.CheckCatalogue());
    EXPECT_EQ(modal.titles, QStringList(2, QStringLiteral("Zasady wczytywania katalogu")));
    EXPECT_EQ(d.edKnrSign->text(), QStringLiteral("KNR C"));
    EXPECT_EQ(d.LoadMode, lmNew);

    // Update of the tables names the other catalogue; Cancel keeps the dialog as it was.
    modal.steps = {choose(0, QStringLiteral("KNR A"))};
    d.edKnrSign->setText(QStringLiteral("KNR A"));
    // With rule 0 a taken designation is what is wanted, so one step is enough. The clash now sets
    // the mode and hands over the id of the catalogue to update.
    EXPECT_TRUE(d.CheckCatalogue());
    EXPECT_EQ(d.LoadMode, lmUpdateTables);
    EXPECT_EQ(d.DuplicateId, a);
    modal.steps.clear();
    // No step is left, so the dialog ends as if cancelled; the check fails and the designation
    // typed before stays.
    EXPECT_FALSE(d.CheckCatalogue());
    EXPECT_EQ(d.edKnrSign->text(), QStringLiteral("KNR A"));
}

// ---- Register window ----

TEST_F(KnrReg, AddEditAndDeleteThroughTheRegisterKeys)
{
    const int lib = AddKnr(QStringLiteral("LIB"), QStringLiteral("KNR LIB"), 3);
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    TFQ7CKnr w(*sql, nullptr);
    w.show();
    QTableView* grid = w.Grid();
    // sendEvent delivers the key at once. The dialog step, the database write and the refresh of
    // the grid are all done when key returns, so the expectations can follow directly.
    auto key = [&](int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(grid, &e);
    };

    // Insert: a new catalogue, default, positioned on.
    modal.steps = {[](QDialog& dlg) {
        auto& d = static_cast<TFQ7CKnrAdd&>(dlg);
        d.edKnrSymbol->setText(QStringLiteral(" KNR 2-02 "));
        d.edKnrSign->setText(QStringLiteral("AAA"));
        d.edKnrName->setText(QStringLiteral("Budowle"));
        d.cbKnrDef->setChecked(true);
        dlg.accept();
    }};
    key(Qt::Key_Insert);
    ASSERT_EQ(w.Model()->RowCount(), 2);
    EXPECT_EQ(w.Model()->Record(w.CurrentRow()).Text(QStringLiteral("KNR_SIGN")), QStringLiteral("AAA"));
    // The flag is stored the other way round from the check box: 0 for a default catalogue, 1 for
    // the rest. The library catalogue edited below with the box cleared ends up with 1.
    EXPECT_EQ(w.Model()->Record(w.CurrentRow()).Int(QStringLiteral("KNR_DEF")), 0);
    EXPECT_EQ(w.Model()->Record(w.CurrentRow()).Text(QStringLiteral("KNR_SYMBOL")), QStringLiteral("KNR 2-02"));
    EXPECT_EQ(w.NameLabel()->text(), QStringLiteral("Budowle"));
    EXPECT_EQ(list.invalidated, 1);

    // Enter on the library catalogue: its link stays, the default flag goes.
    w.SetCurrentRow(w.Model()->LocateKey(lib));
    modal.steps = {[](QDialog& dlg) {
        auto& d = static_cast<TFQ7CKnrAdd&>(dlg);
        EXPECT_EQ(d.edKnrVendor->text(), QStringLiteral("Wyd & Co"));
        d.edKnrName->setText(QStringLiteral("Nowa"));
        d.cbKnrDef->setChecked(false);
        dlg.accept();
    }};
    key(Qt::Key_Return);
    // The dialog has been given no link by this step, yet saving must write the old 3 back; losing
    // it would cut the catalogue off from its library.
    EXPECT_EQ(Count(QStringLiteral("select KNR_LINK from KNR where KNR_ID = ?"), {TFbParam::Integer(lib)}), 3);
    EXPECT_EQ(Count(QStringLiteral("select KNR_DEF from KNR where KNR_ID = ?"), {TFbParam::Integer(lib)}), 1);
    EXPECT_EQ(w.CurrentKey(), lib);

    // Delete asks with No the default; No keeps, Yes deletes the catalogue and its tables.
    AddTab(lib, QStringLiteral("5"), QStringLiteral("0101"), QStringLiteral("T"));
    // No answer is scripted for this first key press, and both catalogues must still be there. The
    // box is recorded all the same, which lets its text and default button be checked.
    key(Qt::Key_Delete);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Czy usunąć katalog <LIB/KNR LIB>?"));
    EXPECT_EQ(prompts->boxes[0].defaultButton, q7::BtnNo);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR")), 2);
    prompts->answers = {q7::BtnYes};
    key(Qt::Key_Delete);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR where KNR_ID = ?"), {TFbParam::Integer(lib)}), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB")), 0);
    EXPECT_EQ(w.Model()->RowCount(), 1);
    // Insert, edit and the confirmed delete made one call each. The delete that was refused made
    // none.
    EXPECT_EQ(list.invalidated, 3);
}

TEST_F(KnrReg, EmptyRegisterDisablesSaveAndOpenAndIgnoresEditAndDelete)
{
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    TFQ7CKnr w(*sql, nullptr);
    QMenu* menu = w.PopupMenu();
    // Saving and opening need a current catalogue, while loading a file must work in an empty
    // register too. EditRecord and DeleteRecord are called directly below, so they have to notice
    // the missing row themselves and show neither a dialog nor a box.
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("mnuSaveKnr"))->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("mnuOpenKnr"))->isEnabled());
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("mnuLoadKnr"))->isEnabled());
    w.EditRecord();
    w.DeleteRecord();
    EXPECT_TRUE(modal.names.isEmpty());
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// ---- Catalogue file: writer ----

TEST_F(KnrReg, ChaptersNestByTheLengthsOfTheirSymbols)
{
    const int knr = AddKnr(QStringLiteral("KNR 9-99"), QStringLiteral("K <9>"));
    // All chapters are added with parent 0, so the nesting in the file can come from the symbols
    // alone. "0101" and "0102" go inside "01"; the shorter "02" closes them; "030101" goes
    // straight into "03" although no "0301" exists.
    for (const char* s : {"01", "0101", "0102", "02", "03", "030101", "04"})
        AddTab(knr, QStringLiteral("0"), QLatin1String(s), QStringLiteral("Rozdział \"") + QLatin1String(s) + u'"');
    // The comparison is byte for byte. Lines end with a single carriage return, each level is
    // indented by two spaces, and the sections NAKLADY and LISTY_ROBOT are written even when
    // empty. Vendor, issue, version and group come from the KNR row, since Write passes just the
    // id, symbol, designation and name.
    const QByteArray expected = Cp(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
        "<KATALOG symbol=\"KNR 9-99\" oznaczenie=\"K &lt;9&gt;\" opis=\"Katalog K &lt;9&gt;\" wydawca=\"Wyd &amp; Co\" "
        "wydanie=\"I\" wersja=\"2\" grupa=\"G\">\r"
        "  <ELEMENT symbol=\"01\" tytul=\"Rozdział &quot;01&quot;\">\r"
        "    <ELEMENT symbol=\"0101\" tytul=\"Rozdział &quot;0101&quot;\">\r"
        "    </ELEMENT>\r"
        "    <ELEMENT symbol=\"0102\" tytul=\"Rozdział &quot;0102&quot;\">\r"
        "    </ELEMENT>\r"
        "  </ELEMENT>\r"
        "  <ELEMENT symbol=\"02\" tytul=\"Rozdział &quot;02&quot;\">\r"
        "  </ELEMENT>\r"
        "  <ELEMENT symbol=\"03\" tytul=\"Rozdział &quot;03&quot;\">\r"
        "    <ELEMENT symbol=\"030101\" tytul=\"Rozdział &quot;030101&quot;\">\r"
        "    </ELEMENT>\r"
        "  </ELEMENT>\r"
        "  <ELEMENT symbol=\"04\" tytul=\"Rozdział &quot;04&quot;\">\r"
        "  </ELEMENT>\r"
        "  <NAKLADY>\r"
        "  </NAKLADY>\r"
        "  <LISTY_ROBOT>\r"
        "  </LISTY_ROBOT>\r"
        "</KATALOG>\r");
    EXPECT_EQ(Write(knr, QStringLiteral("KNR 9-99"), QStringLiteral("K <9>")), expected);
}

TEST_F(KnrReg, EmptyCatalogueWritesNoFileAndDescriptionIsSplitAtCDataEnd)
{
    const int knr = AddKnr(QStringLiteral("PUSTY"), QStringLiteral("PUSTY"));
    q7::ScriptedPromptsGuard prompts;
    TFQ7CSaveKnr d(*sql);
    d.CatalogueId = knr;
    d.SetCatalogueSymbol(QStringLiteral("PUSTY"));
    // The name is given with ".txt" on purpose: the dialog writes under ".q7k", so both names have
    // to be absent after the empty catalogue is refused.
    const QString file = QDir(q7test::freshDir(QStringLiteral("knrreg-save"))).filePath(QStringLiteral("pusty.txt"));
    d.edFileName->setText(file);
    d.accept();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Katalog <PUSTY> jest pusty")});
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(QDir(QFileInfo(file).path()).filePath(QStringLiteral("pusty.q7k"))));

    // With a chapter the file is written, under ".q7k", and its description's "]]>" cannot end
    // the section early.
    AddTab(knr, QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("R"));
    QDir().mkpath(catalogueDir + QStringLiteral("/Opisy"));
    // The page of a catalogue is found by its designation, PUSTY, in the Opisy subfolder. That is
    // why CatalogueSign is set before the second accept.
    QFile page(catalogueDir + QStringLiteral("/Opisy/PUSTY.html"));
    page.open(QIODevice::WriteOnly);
    page.write("<p>a]]>b</p>");
    page.close();
    d.CatalogueSign = QStringLiteral("PUSTY");
    prompts->boxes.clear();
    d.accept();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    QFile written(QDir(QFileInfo(file).path()).filePath(QStringLiteral("pusty.q7k")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // XML has no escape inside CDATA, so the text is cut between "]]" and ">". The first section
    // holds "<p>a]]", the second ">b</p>".
    EXPECT_TRUE(bytes.contains("<![CDATA[<p>a]]]]><![CDATA[>b</p>]]>\r")) << bytes.toStdString();
    // The reader must join the two sections again and give the text exactly as it was in the page.
    EXPECT_EQ(ParseKnrFile(bytes).Description, QStringLiteral("<p>a]]>b</p>"));
}

// A fresh install has no estimates folder: the name proposed there is written all the same.
TEST_F(KnrReg, SaveIntoTheProposedFolderMakesIt)
{
    const int knr = AddKnr(QStringLiteral("PROP"), QStringLiteral("PROP 1"));
    AddTab(knr, QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("R"));
    // A global shared with the other tests, restored in the last line. The checks in between are
    // all EXPECT, which go on after a failure; an ASSERT would return early and leave the changed
    // folder behind.
    const QString saved = SystemFolders.EstimatesDir;
    // Only the knrreg-home folder is created here. Two levels below it are missing, so saving has
    // to make more than one folder.
    SystemFolders.EstimatesDir = q7test::freshDir(QStringLiteral("knrreg-home")) + QStringLiteral("/Documents/Moje kosztorysy");
    q7::ScriptedPromptsGuard prompts;
    TFQ7CSaveKnr d(*sql);
    d.CatalogueId = knr;
    d.CatalogueSign = QStringLiteral("PROP 1");
    d.SetCatalogueSymbol(QStringLiteral("PROP"));
    // Read before accept, so the name compared is the one proposed and not one the dialog may have
    // changed while saving.
    const QString proposed = d.edFileName->text();
    d.accept();
    EXPECT_EQ(proposed, SystemFolders.EstimatesDir + QStringLiteral("/PROP.q7k"));
    EXPECT_EQ(prompts->boxTexts(), QStringList());
    EXPECT_TRUE(QFile::exists(proposed));
    SystemFolders.EstimatesDir = saved;
}

// The first catalogue library's work lists, as a fake library answers them.
struct WorkListLibrary : TQ7CKnrSource {
    QStringList asked;
    int OpenKnr(const QString&, const QString&) override { return -1; }
    int KnrId(int) const override { return 0; }
    QString KnrFileName(int) const override { return {}; }
    void GetKnrLevel(int, int, QString&) override {}
    bool GetKnrPos(int, int, QString&, uint8_t&) override { return false; }
    int GetPosId(int, const QString&) override { return 0; }
    // Returns 1 with the list in text when a table has work, 0 when it has none. Each question is
    // noted in asked, so the test can check which tables were asked for and in what order. The two
    // lists use different separators, "12, 7" and "7;3", and share the code 7.
    int GetPosLro(const QString& lroName, const QString& code, QString& text) override
    {
        asked << lroName + u':' + code;
        if (code == QLatin1String("0102"))
            return 0;   // a table without a work list
        text = code == QLatin1String("0101") ? QStringLiteral("12, 7") : QStringLiteral("7;3");
        return 1;
    }
    int GetPosLroEx(const QString&, const QString&, QString&) override { return 0; }
    // The description holds "<", ">" and "&" so that its escaping in the file shows. It is
    // returned together with 0, and the test expects the text to be used.
    int GetRoByCode(int roNo, QString& text) override
    {
        text = QStringLiteral("Roboty <%1> & inne").arg(roNo);
        return 0;
    }
    int OpenOldKnr(const QString&, const QString&) override { return -1; }
    bool GetOldKnrPos(int, int, QString&, uint8_t&) override { return false; }
};

// "&Zapisz katalog do pliku" of the register: with the first library present the file carries
// each table's work list and the descriptions of every code used, in the order of their texts.
TEST_F(KnrReg, SavedCatalogueCarriesTheWorkListsOfTheFirstLibrary)
{
    const int knr = AddKnr(QStringLiteral("KNR 2-01"), QStringLiteral("KNR 2-01"));
    const int ch = AddTab(knr, QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("Roboty ziemne"));
    // The middle table, 0102, is the one the library answers with no list, so its POZYCJA must be
    // written without a LISTA_ROBOT.
    for (const char* t : {"0101", "0102", "0103"})
        AddTab(knr, QStringLiteral("5"), QLatin1String(t), QStringLiteral("Wykopy"), ch);
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    const QString file = QDir(q7test::freshDir(QStringLiteral("knrreg-lro"))).filePath(QStringLiteral("z-listami.q7k"));
    modal.steps = {[&](QDialog& d) {
        // Checked with dynamic_cast, because the step would otherwise write into whatever dialog
        // the menu happened to open.
        auto* save = dynamic_cast<TFQ7CSaveKnr*>(&d);
        ASSERT_NE(save, nullptr);
        save->edFileName->setText(file);
        d.accept();
    }};
    WorkListLibrary library;
    TFQ7CKnr w(*sql, nullptr);
    w.WorkLists = &library;
    w.SetCurrentRow(w.Model()->LocateKey(knr));
    QAction* save = w.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuSaveKnr"));
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Zapis katalogu do pliku")});
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(library.asked, (QStringList{"KNR 2-01:0101", "KNR 2-01:0102", "KNR 2-01:0103"}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("      <LISTA_ROBOT>12, 7</LISTA_ROBOT>\r    </POZYCJA>\r")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<LISTA_ROBOT>7;3</LISTA_ROBOT>"));
    EXPECT_EQ(bytes.count("<LISTA_ROBOT>"), 2);
    // The codes of all the lists are gathered once each: 12, 7 and 7, 3 give three entries, not
    // four. They are ordered as texts, so "12" comes before "3" and "3" before "7".
    EXPECT_TRUE(bytes.contains("  <LISTY_ROBOT>\r"
                               "    <LRO kod=\"12\" opis=\"Roboty &lt;12&gt; &amp; inne\">\r    </LRO>\r"
                               "    <LRO kod=\"3\" opis=\"Roboty &lt;3&gt; &amp; inne\">\r    </LRO>\r"
                               "    <LRO kod=\"7\" opis=\"Roboty &lt;7&gt; &amp; inne\">\r    </LRO>\r"
                               "  </LISTY_ROBOT>\r"))
        << bytes.toStdString();

    // Without the library the file holds no work lists.
    modal.steps = {[&](QDialog& d) {
        static_cast<TFQ7CSaveKnr&>(d).edFileName->setText(file);
        d.accept();
    }};
    // This window has no WorkLists set. It saves over the same path, so the check for a missing
    // LISTA_ROBOT also proves that nothing of the earlier file is left.
    TFQ7CKnr plain(*sql, nullptr);
    plain.SetCurrentRow(plain.Model()->LocateKey(knr));
    plain.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuSaveKnr"))->trigger();
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QByteArray none = again.readAll();
    EXPECT_FALSE(none.contains("LISTA_ROBOT"));
    EXPECT_TRUE(none.contains("  <LISTY_ROBOT>\r  </LISTY_ROBOT>\r"));
}

// ---- Catalogue file: reader ----

// A table's rows as one comparable text. The reals are made exact decimals of nine places before
// they become text: the engine runs in this process and would write a real itself with the
// decimal sign of the process's locale.
QString TableText(TFbDatabase& db, int knr)
{
    // A transaction of its own, so the text shows committed rows; what the code under test has
    // left uncommitted does not appear.
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    // The ids of tables, questions and norms are left out and the parent is named by its symbol,
    // so a copy with new ids gives the same text. The input id is kept, because a copy must point
    // at the same register input. It goes through coalesce since joining a null with || would make
    // the whole norm null and list would skip it.
    q.SetSQL(QStringLiteral(
        "select T.TAB_SYMBOL, T.TAB_TYPE, P.TAB_SYMBOL, T.TAB_TITLE, "
        "(select list(SUR_QUEST || ':' || SUR_UNIT || ':' || SUR_GROUP || ':' || cast(SUR_QNT as numeric(18, 9)), '|') from SUR where SUR_TABID = T.TAB_ID), "
        "(select list(NAK_POS || ':' || NAK_TYPE || ':' || cast(NAK_NORM as numeric(18, 9)) || ':' || NAK_FLAGS || ':' || coalesce(NAK_RMSID, 0), '|') from NAK where NAK_TABID = T.TAB_ID), "
        "(select list(VAR_TYPE || ':' || VAR_NAME || ':' || VAR_TEXT || ':' || VAR_LIST, '|') from VAR where VAR_TABID = T.TAB_ID) "
        "from TAB T left join TAB P on P.TAB_ID = T.TAB_TABID where T.TAB_KNRID = ? order by T.TAB_SYMBOL"));
    q.SetParam(0, TFbParam::Integer(knr));
    QStringList rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        QStringList f;
        for (int i = 0; i < q.FieldCount(); ++i)
            f << q.Field(i).AsString().trimmed();
        rows << f.join(u';');
    }
    q.Close();
    t.Commit();
    return rows.join(u'\n');
}

// Writes a catalogue with two full tables, reads it back under another designation and compares;
// then does the same with the copy. The first trip may change values, as norms are rounded and
// flags are merged, but the second must change nothing.
TEST_F(KnrReg, RoundTripUnderANewDesignation)
{
    // The input has flags 4 and the norms have flags 1. The merged value expected after reading is
    // 4 | 1 = 5.
    const int rms = AddRms(QStringLiteral("1234567"), 4, QStringLiteral("Betony"));
    const int knr = AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("KNR 2-02"));
    const int ch = AddTab(knr, QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("Roboty"));
    AddFullTable(knr, ch, QStringLiteral("0101"), rms);
    AddFullTable(knr, ch, QStringLiteral("0102"), rms);
    const QString file = WriteFile(Write(knr, QStringLiteral("KNR 2-02"), QStringLiteral("KNR 2-02")), QStringLiteral("k.q7k"));

    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    modal.steps = {[](QDialog& dlg) {
        auto& d = static_cast<TFQ7CKnrAdd&>(dlg);
        EXPECT_EQ(d.edKnrVendor->text(), QStringLiteral("Wyd & Co"));
        d.edKnrSign->setText(QStringLiteral("KOPIA"));
        dlg.accept();
    }};
    // A value that is neither a valid id nor 0, so the comparison below also shows that the reader
    // filled it in.
    int id = -7;
    ASSERT_TRUE(ReadKnrFile(*sql, file, id, nullptr));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    ASSERT_NE(id, knr);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR where KNR_ID = ? and KNR_SIGN = 'KOPIA' and KNR_VERSION = '2'"),
                    {TFbParam::Integer(id)}), 1);
    // Norms to 5 decimals, the union of input and norm flags, the unregistered input 0, no
    // other input made.
    const QString copy = TableText(sql->Q7CDatabase, id);
    // Each norm reads position:kind:norm:flags:input. The first is 1.1234567 cut to 1.12346 with
    // flags 5 and the id of rms; the second keeps 2.5, flags 1 and input 0, as it has no register
    // input whose flags could be added.
    EXPECT_TRUE(copy.contains(QStringLiteral("1:20:1.123460000:5:%1|2:20:2.500000000:1:0").arg(rms))) << copy.toStdString();
    EXPECT_TRUE(copy.contains(QStringLiteral("Ile \"m3\"?:31:1:1.234570000"))) << copy.toStdString();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RMS")), 1);
    // Two tables with one variant each.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from VAR V join TAB T on T.TAB_ID = V.VAR_TABID where T.TAB_KNRID = ?"),
                    {TFbParam::Integer(id)}), 2);
    EXPECT_EQ(list.invalidated, 1);

    // Written again and read again the copy is the same.
    const QString again = WriteFile(Write(id, QStringLiteral("KNR 2-02"), QStringLiteral("KOPIA")), QStringLiteral("k2.q7k"));
    modal.steps = {[](QDialog& dlg) {
        static_cast<TFQ7CKnrAdd&>(dlg).edKnrSign->setText(QStringLiteral("KOPIA 2"));
        dlg.accept();
    }};
    int id2 = 0;
    ASSERT_TRUE(ReadKnrFile(*sql, again, id2, nullptr));
    // Rounding a number that already has five decimals leaves it alone, and 5 | 4 is 5 again, so
    // the two texts must be equal to the letter.
    EXPECT_EQ(TableText(sql->Q7CDatabase, id2), copy);
}

TEST_F(KnrReg, LoadModesUpdateReplaceAndCancel)
{
    const int knr = AddKnr(QStringLiteral("K"), QStringLiteral("K"));
    const int ch = AddTab(knr, QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("Stary"));
    const int oldTable = AddTab(knr, QStringLiteral("5"), QStringLiteral("0101"), QStringLiteral("Stara"), ch);
    AddTab(knr, QStringLiteral("5"), QStringLiteral("0199"), QStringLiteral("Tylko w bazie"), ch);
    // The file has chapter 01 with tables 0101 and 0102. The database has 01, 0101 and 0199, so
    // there is one table in both, one only in the file and one only in the database.
    const QByteArray file = Cp(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KATALOG symbol=\"K\" oznaczenie=\"K\" opis=\"Nowy\">\r"
        "<ELEMENT symbol=\"01\" tytul=\"Nowy rozdział\"><POZYCJA><TYTUL>Nowa</TYTUL><PODSTAWA tabela=\"0101\"/></POZYCJA>"
        "<POZYCJA><TYTUL>Druga</TYTUL><PODSTAWA tabela=\"0102\"/></POZYCJA></ELEMENT></KATALOG>");
    const QString path = WriteFile(file, QStringLiteral("m.q7k"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    // Two dialogs open for one load. The first step accepts the catalogue data unchanged; the
    // designation K is taken, so the rules dialog follows, where the second step picks the item.
    // Returns the id the reader reports.
    auto load = [&](int item) {
        modal.steps = {[](QDialog& dlg) { dlg.accept(); },
                       [item](QDialog& dlg) {
                           static_cast<TFQ7CKnrUpd&>(dlg).rgUpdMode->button(item)->setChecked(true);
                           dlg.accept();
                       }};
        int id = 0;
        EXPECT_TRUE(ReadKnrFile(*sql, path, id, nullptr));
        return id;
    };
    // Update: the chapter keeps its id and takes the new title, the table is replaced, the
    // rest stays.
    EXPECT_EQ(load(0), knr);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_ID = ? and TAB_TITLE = ?"),
                    {TFbParam::Integer(ch), TFbParam::String(QStringLiteral("Nowy rozdział"))}), 1);
    // The table found in both is deleted and inserted anew, so its old id is gone. The chapter
    // above was updated in place and kept its id.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_ID = ?"), {TFbParam::Integer(oldTable)}), 0);
    // Chapter 01 and the tables 0101, 0102 and 0199.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_KNRID = ?"), {TFbParam::Integer(knr)}), 4);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR")), 1);
    // Replace: only the file's rows.
    EXPECT_EQ(load(1), knr);
    // Chapter 01 with 0101 and 0102, as in the file; 0199 has gone.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_KNRID = ?"), {TFbParam::Integer(knr)}), 3);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_SYMBOL = '0199'")), 0);
    // Cancel writes nothing and leaves the id.
    modal.steps.clear();
    // Without steps the first dialog is cancelled. The 42 shows that the caller's id is not
    // overwritten when nothing was read.
    int id = 42;
    EXPECT_FALSE(ReadKnrFile(*sql, path, id, nullptr));
    EXPECT_EQ(id, 42);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR")), 1);
}

TEST_F(KnrReg, FailureWhileStoringLeavesTheCatalogueAsItWas)
{
    const int knr = AddKnr(QStringLiteral("K"), QStringLiteral("K"));
    // The symbols are 0100, 0101 and 0102; the number is padded to two digits.
    for (int i = 0; i < 3; ++i)
        AddTab(knr, QStringLiteral("5"), QStringLiteral("01%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Stara"));
    const QString before = TableText(sql->Q7CDatabase, knr);
    // Ten good tables, then one whose norm kind the database cannot hold.
    QByteArray text = "<KATALOG symbol=\"K\" oznaczenie=\"K\"><ELEMENT symbol=\"01\" tytul=\"R\">";
    for (int i = 0; i < 10; ++i)
        text += "<POZYCJA><TYTUL>T</TYTUL><PODSTAWA tabela=\"02" + QByteArray::number(10 + i) + "\"/></POZYCJA>";
    // The parser lets this norm through: 99999 is a whole number, and an empty kod is not checked.
    // The failure therefore comes in the middle of storing, with ten tables already written.
    text += "<POZYCJA><TYTUL>T</TYTUL><PODSTAWA tabela=\"0299\"/><TNAK><NAK typ=\"99999\" norma=\"1\" kod=\"\"/></TNAK></POZYCJA>"
            "</ELEMENT></KATALOG>";
    const QString path = WriteFile(text, QStringLiteral("bad.q7k"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    modal.steps = {[](QDialog& dlg) { dlg.accept(); },
                   [](QDialog& dlg) {
                       // Item 1, replacing, is the harder case: the old tables are to be removed
                       // as part of the same load, so only a complete rollback can bring them
                       // back.
                       static_cast<TFQ7CKnrUpd&>(dlg).rgUpdMode->button(1)->setChecked(true);
                       dlg.accept();
                   }};
    int id = 0;
    EXPECT_FALSE(ReadKnrFile(*sql, path, id, nullptr));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Niepowodzenie wczytywania pliku katalogu <%1>.\n").arg(path)))
        << prompts->boxes[0].text.toStdString();
    // The old tables must all be there and none of the ten new ones, which the text of the whole
    // catalogue shows in one comparison.
    EXPECT_EQ(TableText(sql->Q7CDatabase, knr), before);

    // As a new catalogue: not even its KNR row stays.
    modal.steps = {[](QDialog& dlg) {
        static_cast<TFQ7CKnrAdd&>(dlg).edKnrSign->setText(QStringLiteral("NOWY"));
        dlg.accept();
    }};
    // The free designation opens no rules dialog, so one step is enough. The single row counted
    // next is the old catalogue K.
    EXPECT_FALSE(ReadKnrFile(*sql, path, id, nullptr));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR")), 1);
}

TEST_F(KnrReg, BadFilesAreToldAndStoreNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;   // empty: no file at all
        const char* text;   // the box or the error, its start
        bool thrown;
    };
    // Failures come out in two ways. A missing file or text that is not XML is told in a box and
    // the reader returns false; contents that cannot be accepted leave as an exception. In jm.q7k
    // the code is valid, so the unit is what fails. In kod.q7k the kind 99 gives no letter, so the
    // code "123" cannot be read.
    const Case cases[] = {
        {"brak.q7k", {}, "Nie odnaleziono pliku katalogu <", false},
        {"tekst.q7k", "to nie jest XML <<", "Błąd (", false},
        {"bez.q7k", "<INNY/>", "Plik nie zawiera węzła o nazwie <KATALOG>", true},
        {"dwa.q7k", "<A><KATALOG/><KATALOG/></A>", "Plik zawiera kilka węzłów o nazwie <KATALOG>", true},
        {"liczba.q7k", "<KATALOG><ELEMENT symbol=\"01\"><POZYCJA><PODSTAWA tabela=\"1\"/><TOBM><OBM jm_kod=\"x1\"/></TOBM></POZYCJA></ELEMENT></KATALOG>",
         "Niepoprawna wartość atrybutu jm_kod <x1>", true},
        {"jm.q7k", "<KATALOG><NAKLADY><RMS typ=\"20\" kod=\"1-0\" jm=\"furmanka\"/></NAKLADY></KATALOG>", "Nieznana jednostka", true},
        {"kod.q7k", "<KATALOG><ELEMENT symbol=\"01\"><POZYCJA><PODSTAWA tabela=\"1\"/><TNAK><NAK typ=\"99\" kod=\"123\"/></TNAK></POZYCJA></ELEMENT></KATALOG>",
         "Brak lub niepoprawny kod nakładu", true},
    };
    const QString folder = q7test::freshDir(QStringLiteral("knrreg-bad"));
    for (const Case& c : cases) {
        const QString path = QDir(folder).filePath(QLatin1String(c.name));
        // With no bytes the file is not created, which makes the case of a file that is not there.
        if (!c.bytes.isEmpty()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(c.bytes);
        }
        q7::ScriptedPromptsGuard prompts;
        q7::ScriptedModalGuard modal;
        int id = 5;
        QString told;
        // Both ways of failing put their text in told, so the start of the message is checked in
        // one place. The checks on thrown make sure that the failure took the expected way.
        try {
            EXPECT_FALSE(ReadKnrFile(*sql, path, id, nullptr)) << c.name;
            EXPECT_FALSE(c.thrown) << c.name;
            ASSERT_EQ(prompts->boxes.size(), 1) << c.name;
            told = prompts->boxes[0].text;
        } catch (const q7::Exception& e) {
            EXPECT_TRUE(c.thrown) << c.name;
            told = e.message();
        }
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.text))) << c.name << ": " << told.toStdString();
        // No dialog may have opened: the file is refused before the user is asked for the
        // catalogue data.
        EXPECT_TRUE(modal.names.isEmpty()) << c.name;
        EXPECT_EQ(id, 5);
    }
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RMS")), 0);
}

TEST_F(KnrReg, NewInputsJoinAGroupOfTheSameNameAndDescriptionStaysInItsFolder)
{
    // The existing group is "Betony" and the file says "BETONY". The first input must join it in
    // spite of the case; "Kruszywa" is unknown and makes a second group, which gives the 2 counted
    // below.
    const int had = Proc(QStringLiteral("HAD_INSERT"),
                         {{QStringLiteral("HAD_NAME"), TFbParam::String(QStringLiteral("Betony"))}, {QStringLiteral("HAD_TYPE"), TFbParam::Integer(20)}},
                         QStringLiteral("HAD_ID"));
    const QByteArray file = Cp(
        "<KATALOG symbol=\"S\" oznaczenie=\"../x\">"
        "<NAKLADY><RMS typ=\"20\" kod=\"0000777-0\" jm=\"m3\" nazwa=\"Żwir\" grupa=\"BETONY\"/>"
        "<RMS typ=\"20\" kod=\"0000778-0\" jm=\"m3\" nazwa=\"Piach\" grupa=\"Kruszywa\"/></NAKLADY>"
        "<OPIS><![CDATA[<p>opis</p>]]></OPIS></KATALOG>");
    const QString path = WriteFile(file, QStringLiteral("g.q7k"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    modal.steps = {[](QDialog& dlg) { dlg.accept(); }};
    int id = 0;
    ASSERT_TRUE(ReadKnrFile(*sql, path, id, nullptr));
    // The part of kod before the dash is what is stored in RMS_ETO.
    EXPECT_EQ(Count(QStringLiteral("select RMS_HADID from RMS where RMS_ETO = '0000777'")), had);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from HAD")), 2);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RMS where RMS_STATE = 'U' and RMS_FLAGS = 0")), 2);
    // "../x" names no page: nothing is written outside the folder, nor in it.
    EXPECT_FALSE(QFile::exists(catalogueDir + QStringLiteral("/x.html")));
    EXPECT_TRUE(QDir(catalogueDir + QStringLiteral("/Opisy")).entryList(QDir::Files).filter(QStringLiteral("x")).isEmpty());
}


// A catalogue file in UTF-8 whose texts hold characters outside Windows-1250 ("m²", other
// scripts): the database's columns keep them as "?", which one box names before anything is
// stored; the description page keeps them as references.
TEST_F(KnrReg, TextsTheDatabaseCannotKeepAreToldBeforeTheCatalogueIsStored)
{
    const QByteArray file = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KATALOG symbol=\"Z\" oznaczenie=\"Z\" opis=\"Katalog ż\">"
        "<ELEMENT symbol=\"01\" tytul=\"Tynki m²\"><POZYCJA><TYTUL>Tynk 壁</TYTUL><PODSTAWA tabela=\"0101\"/></POZYCJA></ELEMENT>"
        "<NAKLADY><RMS typ=\"20\" kod=\"0000777-0\" jm=\"m3\" nazwa=\"Cement m³\" grupa=\"Spoiwa\"/></NAKLADY>"
        "<OPIS><![CDATA[<p>Tynki m² – Стена</p>]]></OPIS></KATALOG>").toUtf8();
    const QString path = WriteFile(file, QStringLiteral("znaki.q7k"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QStringList toldBefore;
    // The boxes are copied while the catalogue dialog is open. That proves the order: the note
    // comes before the dialog and so before any row is written. The second comparison after the
    // load proves that it is not repeated.
    modal.steps = {[&](QDialog& dlg) {
        toldBefore = prompts->boxTexts();
        dlg.accept();
    }};
    int id = 0;
    ASSERT_TRUE(ReadKnrFile(*sql, path, id, nullptr)) << prompts->boxTexts().join(u'|').toStdString();
    // One line for each text that would change, the tables' titles first and then the names of
    // inputs. "Katalog ż" is not listed, since Windows-1250 has that letter. The lines are
    // separated by "\n\r", in that order.
    const QString note = QStringLiteral(
        "Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza niej w tekstach katalogu <Z> "
        "zostaną zapisane jako \"?\".\n\r<Tynki m²> jako <Tynki m?>\n\r<Tynk 壁> jako <Tynk ?>\n\r"
        "<Cement m³> jako <Cement m?>");
    EXPECT_EQ(toldBefore, QStringList{note});
    EXPECT_EQ(prompts->boxTexts(), QStringList{note});
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RMS where RMS_DETAILS = 'Cement m?'")), 1);
    QFile page(catalogueDir + QStringLiteral("/Opisy/Z.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    // The page is stored in Windows-1250 too, but HTML can name any character. The dash exists in
    // that code page as byte 0x96 and is written directly; "²" and the Cyrillic letters do not and
    // become numeric references, as in &#178;.
    EXPECT_EQ(page.readAll(), QByteArray("<p>Tynki m&#178; \x96 &#1057;&#1090;&#1077;&#1085;&#1072;</p>"));
}

// The catalogue's own data goes through "Dane katalogu KNR", where it can be changed: a name
// the database would keep otherwise is refused there (the box before storing does not name
// it), the dialog stays open, and the name changed in it is stored with the file's contents.
TEST_F(KnrReg, ACatalogueNameTheDatabaseCannotKeepIsRefusedInItsDialog)
{
    const QByteArray file = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KATALOG symbol=\"ZN\" oznaczenie=\"ZN\" opis=\"Katalog m²\">"
        "<ELEMENT symbol=\"01\" tytul=\"Tynki\"><POZYCJA><TYTUL>Tynk</TYTUL><PODSTAWA tabela=\"0101\"/></POZYCJA></ELEMENT>"
        "</KATALOG>").toUtf8();
    const QString path = WriteFile(file, QStringLiteral("nazwa.q7k"));
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QStringList toldBefore, toldAtOk;
    bool stayedOpen = false;
    // The step plays a user who presses OK, is refused, corrects the name and presses OK again.
    // The state is recorded between the two, because after the second accept the dialog is closed
    // and its result says nothing of the first.
    modal.steps = {[&](QDialog& dlg) {
        toldBefore = prompts->boxTexts();
        auto& add = static_cast<TFQ7CKnrAdd&>(dlg);
        add.accept();
        toldAtOk = prompts->boxTexts();
        // The result is still not Accepted and the cursor is in the name field, which takes the
        // user to the text that has to be changed.
        stayedOpen = add.result() != QDialog::Accepted && add.focusWidget() == add.edKnrName;
        add.edKnrName->setText(QStringLiteral("Katalog m2"));
        add.accept();
    }};
    int id = 0;
    ASSERT_TRUE(ReadKnrFile(*sql, path, id, nullptr)) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(toldBefore, QStringList());
    EXPECT_EQ(toldAtOk, QStringList{QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250: znaki spoza "
                                                   "niej zostałyby zapisane jako \"?\".\n\r<Katalog m²> jako <Katalog m?>\n\r"
                                                   "Zmień te znaki, by zapisać dane.")});
    EXPECT_TRUE(stayedOpen);
    // The one box is the refusal. A second would mean that the name was also told in the note
    // before storing, or that the corrected name was refused.
    EXPECT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from KNR where KNR_SIGN = 'ZN' and KNR_NAME = 'Katalog m2'")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_TITLE = 'Tynk'")), 1);
}

// ---- Catalogue search ----

TEST(SearchWordsTest, SplitAtBlanksCommasAndSemicolons)
{
    // The words come back in capitals, so later comparison ignores case, and a run of separators
    // such as ";;  " yields no empty words.
    EXPECT_EQ(SearchWords(QStringLiteral(" knr 2,knnr;;  żwir ")), (QStringList{"KNR", "2", "KNNR", "ŻWIR"}));
    EXPECT_TRUE(SearchWords(QStringLiteral(" ,; ")).isEmpty());
}

// Waits (generously: machines may be busy) until the search window shows its summary.
bool Finished(TFQ7CSearch& w)
{
    // All three conditions are needed: the worker has ended, the button is usable again and the
    // summary is shown. The last one works because the panel is cleared before every search; a
    // summary from an earlier search would be taken for the new one.
    return q7test::WaitUntil([&] {
        return !w.Searching() && w.bnSearch->isEnabled() && w.StatusPanel->text().startsWith(QStringLiteral("Znaleziono: "));
    });
}

QStringList Rows(const TFQ7CSearch& w)
{
    QStringList rows;
    for (int r = 0; r < w.StringGrid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 3; ++c)
            cells << (w.StringGrid->item(r, c) ? w.StringGrid->item(r, c)->text() : QString());
        rows << cells.join(u'|');
    }
    return rows;
}

// Fills the form and clicks the button, then returns while the worker may still be running. A
// caller has to wait with Finished before it reads the rows.
void Search(TFQ7CSearch& w, const QString& knr, const QString& tab, bool columnsOnly = true)
{
    w.StatusPanel->clear();
    w.edKnr->setText(knr);
    w.edTab->setText(tab);
    w.cbRange->setChecked(columnsOnly);
    w.bnSearch->click();
}

TEST_F(KnrReg, SearchFindsTitlesWithEveryWordInCataloguesOfAnyPrefix)
{
    const int a = AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("KNR 2-02"));
    const int b = AddKnr(QStringLiteral("KNNR 1"), QStringLiteral("KNNR 1"));
    const int c = AddKnr(QStringLiteral("INNY"), QStringLiteral("INNY"));
    const int ch = AddTab(a, QStringLiteral("0"), QStringLiteral("01"), QStringLiteral("Ściany z betonu"));
    AddTab(a, QStringLiteral("5"), QStringLiteral("0101"), QStringLiteral("Ściany z betonu zwykłego"), ch);
    AddTab(a, QStringLiteral("5"), QStringLiteral("0102"), QStringLiteral("Stropy z betonu"), ch);
    AddTab(b, QStringLiteral("5"), QStringLiteral("0201"), QStringLiteral("Beton w ścianach"));
    AddTab(c, QStringLiteral("5"), QStringLiteral("0301"), QStringLiteral("Ściany z betonu"));
    q7::ScriptedPromptsGuard prompts;
    TFQ7CSearch w(*sql);
    w.show();

    // The title must hold both words, in any order and case. 0102 lacks "ściany"; 0201 has "Beton"
    // and "ścianach" but neither word as asked. 0301 would match by title, yet INNY starts with
    // none of the catalogue words. Chapter 01 matches as well and is left out because the search
    // is limited to table columns.
    Search(w, QStringLiteral("knr 2, KNNR"), QStringLiteral("betonu ściany"));
    ASSERT_TRUE(Finished(w));
    EXPECT_EQ(Rows(w), (QStringList{"KNR 2-02|0101|Ściany z betonu zwykłego"}));
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 1"));
    // Chapters too when not only the tables' columns; every catalogue when no catalogue word.
    Search(w, QString(), QStringLiteral("BETON"), false);
    ASSERT_TRUE(Finished(w));
    // Chapter 01 and the tables 0101, 0102, 0201 and 0301 all hold "beton" somewhere in their
    // titles.
    EXPECT_EQ(Rows(w).size(), 5);
    // An apostrophe is a letter like any other; nothing found is said so.
    Search(w, QStringLiteral("O'Brien"), QStringLiteral("O'Brien"));
    ASSERT_TRUE(Finished(w));
    // When nothing is found the grid gets one row with a message in the third column, so its row
    // count is 1 while the panel says 0.
    EXPECT_EQ(Rows(w), (QStringList{"||Wyszukiwanie zakończone. Nie ma żadnych wyników do pokazania."}));
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 0"));
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // A table added after a search is found by the next one.
    AddTab(c, QStringLiteral("5"), QStringLiteral("0302"), QStringLiteral("Nowa tablica O'Brien"));
    Search(w, QStringLiteral("INNY"), QStringLiteral("o'brien"));
    ASSERT_TRUE(Finished(w));
    EXPECT_EQ(Rows(w), (QStringList{"INNY|0302|Nowa tablica O'Brien"}));
}

// A catalogue is found by the start of its symbol or of its designation, the name the tool bar
// and the catalogue chooser show; its rows name it by the designation, which an insertion opens.
TEST_F(KnrReg, SearchFindsCataloguesByDesignationOrSymbol)
{
    // Symbol and designation differ in both catalogues, so a result shows which of the two matched
    // and which one the row displays.
    const int a = AddKnr(QStringLiteral("PRZYKLAD"), QStringLiteral("PRZ-01"));
    AddTab(a, QStringLiteral("5"), QStringLiteral("010101"), QStringLiteral("Skucie tynków"));
    AddKnr(QStringLiteral("BIBPLIK"), QStringLiteral("BIB-7"), 2);
    q7::ScriptedPromptsGuard prompts;
    TFQ7CSearch w(*sql);
    QStringList asked;
    // Stands in for the library. A line is the table symbol in its first six characters followed
    // by the title, so "020202Tynk z biblioteki" becomes the two cells "020202" and "Tynk z
    // biblioteki"; ids runs parallel to lines.
    w.SetLibrarySearch([&](int, const QString& symbol, bool, const QString&, QStringList& lines, QList<int>& ids) {
        asked << symbol;
        lines << QStringLiteral("020202Tynk z biblioteki");
        ids << 5;
    });
    struct Case {
        const char* words;
        QStringList rows;
        QStringList libraryAsked;
    };
    const QStringList own{"PRZ-01|010101|Skucie tynków"};
    const QStringList library{"BIB-7|020202|Tynk z biblioteki"};
    // "01" appears at the end of PRZ-01 but not at its start, so it finds nothing. The library is
    // asked just when its catalogue matches, and by the symbol BIBPLIK, even where the designation
    // BIB-7 was typed and is shown in the rows.
    const Case cases[] = {
        {"PRZ-01", own, {}},
        {"prz-0", own, {}},
        {"PRZYKLAD", own, {}},
        {"PRZ", own, {}},
        {"BIB-7", library, {"BIBPLIK"}},
        {"bibplik", library, {"BIBPLIK"}},
        {"bib-7 ; PRZ-01", library + own, {"BIBPLIK"}},
        {"01", {"||Wyszukiwanie zakończone. Nie ma żadnych wyników do pokazania."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        asked.clear();
        Search(w, QString::fromUtf8(c.words), QString());
        ASSERT_TRUE(Finished(w));
        EXPECT_EQ(Rows(w), c.rows);
        EXPECT_EQ(asked, c.libraryAsked);
    }
    // Enter in the catalogue edit searches as the default button does; the row found goes in
    // under the designation.
    w.StatusPanel->clear();
    w.edKnr->setText(QStringLiteral("PRZ-01"));
    w.edTab->clear();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The key goes to the line edit, not to the button. The search that follows shows that it
    // reaches the default button from there. The panel was cleared by hand above, because Finished
    // relies on it and Search is not used here.
    QCoreApplication::sendEvent(w.edKnr, &enter);
    ASSERT_TRUE(Finished(w));
    EXPECT_EQ(Rows(w), own);
    QWidget estimate;
    estimate.setWindowTitle(QStringLiteral("Kosztorys 1"));
    w.EstimateWindows = [&] { return QList<QWidget*>{&estimate}; };
    QStringList inserted;
    // Takes the place of the insertion into an estimate and records what it was given. The
    // catalogue must arrive as the designation PRZ-01, not as the symbol PRZYKLAD.
    w.InsertCatalogTable = [&](QWidget*, const QString& catalogue, const QString& table) { inserted << catalogue + u':' + table; };
    w.StringGrid->setCurrentCell(0, 0);
    QMenu* menu = w.BuildPopupMenu();
    ASSERT_TRUE(menu && menu->actions().size() == 1);
    menu->actions()[0]->trigger();
    EXPECT_EQ(inserted, QStringList{QStringLiteral("PRZ-01:010101")});
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(KnrReg, SearchListsLibraryRowsAndInsertsWithTheWorkerPaused)
{
    AddKnr(QStringLiteral("BIB"), QStringLiteral("BIB"), 2);
    q7::ScriptedPromptsGuard prompts;
    TFQ7CSearch w(*sql);
    QStringList asked;
    w.SetLibrarySearch([&](int socket, const QString& symbol, bool columnsOnly, const QString& words, QStringList& lines, QList<int>& ids) {
        asked << QStringLiteral("%1:%2:%3:%4").arg(socket).arg(symbol).arg(columnsOnly).arg(words);
        // The second symbol has four characters and is padded with two blanks to the width of six;
        // the row must show "0202" without them.
        lines << QStringLiteral("123456Title") << QStringLiteral("0202  Drugi tytuł");
        ids << 77 << 78;
    });
    Search(w, QString(), QStringLiteral(" słowa dwa "));
    ASSERT_TRUE(Finished(w));
    // The socket 2 is the link the catalogue was added with, and the words arrive without the
    // blanks around them.
    EXPECT_EQ(asked, QStringList{QStringLiteral("2:BIB:1:słowa dwa")});
    EXPECT_EQ(Rows(w), (QStringList{"BIB|123456|Title", "BIB|0202|Drugi tytuł"}));

    // No estimate open: the menu opens empty. With one: inserting the current row.
    w.StringGrid->setCurrentCell(0, 0);
    // A row with a table gives a menu even when no estimate is open; it is just empty. This
    // differs from the null returned for the placeholder row at the end of the test.
    ASSERT_NE(w.BuildPopupMenu(), nullptr);
    EXPECT_TRUE(w.BuildPopupMenu()->actions().isEmpty());
    QWidget estimate;
    estimate.setWindowTitle(QStringLiteral("Kosztorys 1"));
    w.EstimateWindows = [&] { return QList<QWidget*>{&estimate}; };
    QStringList inserted;
    w.InsertCatalogTable = [&](QWidget* e, const QString& catalogue, const QString& table) {
        inserted << e->windowTitle() + u':' + catalogue + u':' + table;
        // The insertion is recorded first and then fails. The window has to catch the exception,
        // show its text in a box and let the paused worker run again.
        throw q7::Exception(QStringLiteral("Nie można wstawić tabeli"));
    };
    QMenu* menu = w.BuildPopupMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->objectName(), QStringLiteral("mnuInsert0"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(inserted, QStringList{QStringLiteral("Kosztorys 1:BIB:123456")});
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Nie można wstawić tabeli")});
    // The insertion failed, the worker goes on.
    Search(w, QString(), QString());
    ASSERT_TRUE(Finished(w));
    EXPECT_EQ(Rows(w).size(), 2);
    // The placeholder row has no table: no menu.
    Search(w, QStringLiteral("BRAK"), QString());
    ASSERT_TRUE(Finished(w));
    w.StringGrid->setCurrentCell(0, 0);
    EXPECT_EQ(w.BuildPopupMenu(), nullptr);
}

TEST_F(KnrReg, ClosingTheSearchWindowMidSearchStopsTheWorker)
{
    const int a = AddKnr(QStringLiteral("DUZY"), QStringLiteral("DUZY"));
    for (int i = 0; i < 200; ++i)
        AddTab(a, QStringLiteral("5"), QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("Tablica"));
    // The rounds wait for 0, 3 and 6 turns of the event loop, about a millisecond each. The window
    // is thus destroyed at different moments: just after the start, and later while rows may be
    // arriving.
    for (int round = 0; round < 3; ++round) {
        q7::ScriptedPromptsGuard prompts;
        auto w = std::make_unique<TFQ7CSearch>(*sql);
        Search(*w, QString(), QStringLiteral("tablica"));
        for (int i = 0; i < round * 3; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        // Destroying the window has to end its worker. The events handled right after would
        // include anything the worker had still queued, and none of that may reach the window that
        // is gone.
        w.reset();
        QCoreApplication::processEvents();
    }
    // The window can be opened again at once and searches.
    TFQ7CSearch w(*sql);
    Search(w, QStringLiteral("DUZY"), QString());
    ASSERT_TRUE(Finished(w));
    // Every one of the 200 tables, so no earlier worker took rows away or blocks the new search.
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 200"));
}


// Through the tests' Firebird server: the worker attaches to the same server database with the
// main connection's user and password, and a catalogue file goes in and out.
TEST(KnrRegServer, SearchAndCatalogueFileThroughTheServer)
{
    // The server is optional on a machine that runs the tests; without its binary the test is
    // skipped and not failed.
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    dbtest::ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    TFQ7CDataSql sql;
    sql.Q7CDatabase.ForcedWrites = false;
    sql.Macs.ScriptFolder = dbtest::ShippedScripts();
    ASSERT_TRUE(sql.OpenDatabase(q7test::freshDir(QStringLiteral("knrreg-server"))));
    // Makes sure that the connection really goes through the server. With a plain local path the
    // test would pass without trying what it is meant for.
    ASSERT_TRUE(sql.Q7CDatabase.DatabaseName.startsWith(QStringLiteral("127.0.0.1/")));
    const QString path = QDir(q7test::freshDir(QStringLiteral("knrreg-server-files"))).filePath(QStringLiteral("s.q7k"));
    {
        // The inner block closes the file, and so writes out its buffer, before ReadKnrFile opens
        // it.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(q7::toCp1250(QStringLiteral("<KATALOG symbol=\"SRV\" oznaczenie=\"SRV\"><ELEMENT symbol=\"01\" tytul=\"R\">"
                                            "<POZYCJA><TYTUL>Żelbet ławy</TYTUL><PODSTAWA tabela=\"0101\"/></POZYCJA></ELEMENT></KATALOG>")));
    }
    q7::ScriptedModalGuard modal;
    modal.steps = {[](QDialog& dlg) { dlg.accept(); }};
    int id = 0;
    ASSERT_TRUE(ReadKnrFile(sql, path, id, nullptr));
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    WriteKnrCatalogue(b, sql, TQ7KnrHead{id, QStringLiteral("SRV"), QStringLiteral("SRV"), QString()}, nullptr);
    // The title went in as Windows-1250, was kept by the server and must come out as the same
    // bytes. This shows that the connection's character set leaves the Polish letters alone.
    EXPECT_TRUE(b.data().contains(q7::toCp1250(QStringLiteral("<TYTUL>Żelbet ławy</TYTUL>"))));

    TFQ7CSearch w(sql);
    // The words are in another order and another case than in the title "Żelbet ławy", so matching
    // with Polish letters is tried on the server as well.
    Search(w, QStringLiteral("srv"), QStringLiteral("ŁAWY żelbet"));
    ASSERT_TRUE(Finished(w));
    EXPECT_EQ(Rows(w), (QStringList{"SRV|0101|Żelbet ławy"}));
}

}

namespace knrfilerefused {

QByteArray ReadBytes(const QString& name)
{
    QFile f(name);
    // The marker keeps a file that cannot be opened apart from one that is empty, so a lost file
    // is seen as such in the comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<brak pliku>");
}

class RefusedCatalogueFile : public ::testing::TestWithParam<q7test::Refusal> {};

// A catalogue file of some 3000 bytes over an earlier one, on a disk that takes no byte of it,
// or a part, or with the rename refused: the earlier file stays byte for byte with nothing
// beside it, and the failure names the file and the reason.
TEST_P(RefusedCatalogueFile, KeepsTheEarlierFileAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString dir = q7test::freshDir(QStringLiteral("knr-refused"));
    const QString name = dir + QStringLiteral("/KNR 2-02.q7k");
    const QByteArray earlier = "<?xml version=\"1.0\"?>\r<KATALOG symbol=\"KNR 2-02\"/>\r";
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    // The same writer runs twice: first against the refusal and then with room on the disk. It
    // builds one KATALOG with 40 chapters, enough text for a write to stop part of the way
    // through.
    const auto write = [](QIODevice& out) {
        TQ7KnrWriter w(out);
        w.Begin(QStringLiteral("KATALOG"), {{"symbol", QStringLiteral("KNR 2-02")}});
        for (int i = 1; i <= 40; ++i) {
            w.Begin(QStringLiteral("ELEMENT"), {{"symbol", QString::number(i)}, {"tytul", QStringLiteral("Ławy żelbetowe %1").arg(i)}});
            w.End(QStringLiteral("ELEMENT"));
        }
        w.End(QStringLiteral("KATALOG"));
    };
    QString message;
    {
        // The refusal lasts as long as this object. The block ends before the checks, so the file
        // is read and the second save is made under normal conditions.
        const q7test::RefusedWrite refused(refusal, name, 1000);
        try {
            SaveKnrFile(name, write);
        } catch (const q7::Exception& e) {
            message = e.message();
        }
    }
    // If SaveKnrFile did not throw, message would be empty and this comparison would fail, so no
    // separate check is needed.
    EXPECT_EQ(message, q7test::RefusedText(refusal, name));
    EXPECT_EQ(ReadBytes(name), earlier);
    // Hidden and system entries are listed too, so a temporary file left beside the target would
    // be seen.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{QStringLiteral("KNR 2-02.q7k")});
    // Room again: the whole file, which reads back.
    SaveKnrFile(name, write);
    EXPECT_EQ(ParseKnrFile(ReadBytes(name)).Elements.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedCatalogueFile, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

class RefusedCatalogueDescription : public ::testing::TestWithParam<q7test::Refusal> {};

// The description page a catalogue file brings, over an earlier page, on a disk that takes no
// byte of it, or a part, or with the rename refused: the earlier page stays byte for byte with
// nothing beside it, and the box names the page and the reason.
TEST_P(RefusedCatalogueDescription, KeepsTheEarlierPageAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    q7::ScriptedPromptsGuard prompts;
    const QString folder = q7test::freshDir(QStringLiteral("knr-description-refused"));
    const QString page = folder + QStringLiteral("/KNR 2-02.html");
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>stary opis</p>");
    }
    QString html;
    for (int i = 0; i < 60; ++i)
        html += QStringLiteral("<p>Roboty betonowe i żelbetowe, rozdział %1.</p>\r\n").arg(i);
    {
        const q7test::RefusedWrite refused(refusal, page, 300);
        // Unlike SaveKnrFile this does not throw. A refused page is told in a box and control
        // returns here, so the guard's list of boxes is what has to be compared.
        SaveKnrDescription(folder, QStringLiteral("KNR 2-02.html"), html);
    }
    EXPECT_EQ(prompts->boxTexts(), QStringList{q7test::RefusedText(refusal, page)});
    EXPECT_EQ(ReadBytes(page), QByteArray("<p>stary opis</p>"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{QStringLiteral("KNR 2-02.html")});
    // Room again: the whole page.
    SaveKnrDescription(folder, QStringLiteral("KNR 2-02.html"), html);
    // The whole text in Windows-1250, with its "\r\n" line ends unchanged. All its letters exist
    // in that code page, so no references are expected.
    EXPECT_EQ(ReadBytes(page), q7::toCp1250(html));
    // Still the one box from the refused attempt; the second save had nothing to tell.
    EXPECT_EQ(prompts->boxTexts().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedCatalogueDescription, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

// A folder at the name of the catalogue file or of its description page: told in the same words,
// without an earlier file said to stay; the folder stays as it was.
TEST(CatalogueFolderAtTheName, IsToldAndStays)
{
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("knr-folder-at-name"));
    const QString name = dir + QStringLiteral("/KNR 2-02.q7k"), page = dir + QStringLiteral("/KNR 2-02.html");
    // The folders stand at the very names to be written and each holds a subfolder. Being not
    // empty, they cannot be removed by a plain rmdir or replaced by a rename, and the subfolders
    // show afterwards that the contents were left alone.
    ASSERT_TRUE(QDir().mkpath(name + QStringLiteral("/stary")));
    ASSERT_TRUE(QDir().mkpath(page + QStringLiteral("/stary")));
    QString message;
    try {
        SaveKnrFile(name, [](QIODevice& out) { TQ7KnrWriter(out).Begin(QStringLiteral("KATALOG"), {}); });
    } catch (const q7::Exception& e) {
        message = e.message();
    }
    // The catalogue file reports through the exception and the description page through a box, but
    // both use the same wording with their own name in it.
    EXPECT_EQ(message, q7test::FolderAtTheNameText(name));
    SaveKnrDescription(dir, QStringLiteral("KNR 2-02.html"), QStringLiteral("<p>opis</p>"));
    EXPECT_EQ(prompts->boxTexts(), QStringList{q7test::FolderAtTheNameText(page)});
    EXPECT_TRUE(QDir(name + QStringLiteral("/stary")).exists());
    EXPECT_TRUE(QDir(page + QStringLiteral("/stary")).exists());
}

}
