// Old catalogues as a new user meets them: a fresh home's first start registers the real
// Q7Old.so, catalogue files copied into its folders are offered at the next start, and the
// table window shows them through the program's own binding (sockets, link, start-up check).
// The catalogue's designation differs from the symbol that names its files, as in every
// catalogue list, so a file looked up by the designation shows here.
#include <KnrFixture.h>
#include <OxWebBrowser.h>
#include <Q7CConfig.h>
#include <Q7CConfigWindow.h>
#include <Q7CDataSql.h>
#include <Q7CKnrCatalogues.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CKnrUpdate.h>
#include <Q7CMain.h>
#include <Q7COldSetup.h>
#include <Q7CProgramServices.h>
#include <Q7CReg.h>
#include <Q7CSelTable.h>
#include <Q7CSocketsWin.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <screenshots.h>
#include <testenv.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The absolute form matters: the test compares this string with the path stored in the socket and
// looks for it, in quotes, in the socket's description.
const QString kLibrary = QDir(QStringLiteral(Q7OLD_DIR)).absoluteFilePath(QStringLiteral("Q7Old.so"));

// "K1": chapter 01 with table 0101 of two positions; chapter 02 and a last index entry that
// the library never lists. The position's inputs are those of the register rows below.
knrfix::Catalogue Catalogue()
{
    // Record keys are the printed numbers read as integers: 1 is chapter 01, 101 is table 0101 and
    // 10101 is position 010101. The symbol "K1" names the files, while the windows use the
    // designation "KNR K1".
    knrfix::Catalogue c;
    c.symbol = QStringLiteral("K1");
    // Polish letters are single bytes in the old files' encoding; the window must turn \x91 into
    // "ę", as the expected "Objętość wykopu" shows. The literal is split after \x92 because a hex
    // escape takes every hex digit that follows, so the "ad" of "ady" would become part of it.
    c.qst = "0 1 szt. Nak\x92" "ady\r\n4 1 m3 Obj\x91to\x9E\x8D wykopu\r\n";
    auto rec = [](const char* title) {
        knrfix::Record r;
        r.title = title;
        // Points at the line of qst that starts with 4, which is why sgObm later shows the unit
        // "m3" and the text "Objętość wykopu".
        r.question = 4;
        return r;
    };
    c.records[1] = rec("Roboty ziemne");
    c.records[2] = rec("Rozbi\xA2rki");
    c.records[101] = rec("Wykopy");
    knrfix::Record hand = rec("Wykop r\x91" "czny");
    // Each input is a number, a suffix and a norm, and must match a row of RMS to get a name.
    // {123, 1, 0.25} meets RMS_ETO "0000123" with RMS_PFX 1, and the window shows it as
    // "0000123-1" with the norm "0.250". Changing a number here means changing the register row
    // and the expected columns too.
    hand.R = {{5, 0, 1.5}};
    hand.M = {{123, 1, 0.25}};
    hand.S = {{42, 0, 0.1}};
    c.records[10101] = hand;
    c.records[10102] = rec("Wykop mechaniczny");
    c.records[20101] = rec("Ostatni wpis");
    return c;
}

class OldCatalogues : public ::testing::Test {
protected:
    // One database serves the whole suite, and every Start borrows it by reference, so it has to
    // outlive them all.
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        // A fresh home: the user's data folder and the work lists' cache live in it.
        const QString home = q7test::freshDir(QStringLiteral("home"));
        // The environment is redirected before the database is opened or any Start is made, so
        // that no folder is worked out from the real home of whoever runs the tests.
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
        QCoreApplication::setApplicationName(QStringLiteral("Q7Ctrl"));
        sql = dbtest::OpenShippedDatabase(QStringLiteral("oldcatalogues"));
        // A fatal assertion returns from this function, so the inserts below never dereference a
        // null sql.
        ASSERT_TRUE(sql);
        const auto s = [](const char* text) { return TFbParam::String(QString::fromUtf8(text)); };
        const auto i = [](int v) { return TFbParam::Integer(v); };
        const QString had = QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)");
        // The name shown for an input is joined from two tables: HAD_NAME of the row that
        // RMS_HADID refers to, then RMS_DETAILS. HAD 1 and RMS 1 together give "Robotnicy grupa
        // I". The types 10, 20 and 40 are those of the rows shown as R, M and S.
        dbtest::Exec(*sql, had, {i(1), s("Robotnicy"), i(10)});
        dbtest::Exec(*sql, had, {i(2), s("Cement"), i(20)});
        dbtest::Exec(*sql, had, {i(3), s("Koparki"), i(40)});
        const QString rms = QStringLiteral(
            "insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_HADID, RMS_DETAILS, RMS_FLAGS) "
            "values (?, ?, ?, ?, ?, ?, ?, 0)");
        dbtest::Exec(*sql, rms, {i(1), i(10), s("005"), i(0), i(149), i(1), s("grupa I")});
        dbtest::Exec(*sql, rms, {i(2), i(20), s("0000123"), i(1), i(34), i(2), s("portlandzki")});
        dbtest::Exec(*sql, rms, {i(3), i(40), s("00042"), i(0), i(148), i(3), s("gąsienicowa")});
    }
    // Without the reset the static pointer would keep the database open until static destruction,
    // after main has ended.
    static void TearDownTestSuite() { sql.reset(); }

    // Start's destructor normally clears the pointer, but it does not run when Start's constructor
    // throws. The global would then point at a destroyed config, and this clears it.
    void TearDown() override { FQ7CConfig = nullptr; }

    // One start of the program as far as the catalogues go: the settings, then the services'
    // check once the main database is open.
    struct Start {
        // Members are destroyed in reverse order, so config outlives the services and windows that
        // work with it. windows must also stand before services, whose initializer copies it.
        TQ7CConfig config;
        std::shared_ptr<TQ7CCatalogueWindows> windows = std::make_shared<TQ7CCatalogueWindows>();
        TQ7CProgramServices services{windows};

        // The order counts: the global is set only once the settings are loaded, and both it and
        // ProgramFolder are in place before the check. CheckCatalogues can open a modal dialog, so
        // a ScriptedModalGuard with its steps has to exist before a Start is constructed.
        explicit Start(TFQ7CDataSql& db)
        {
            config.Start();
            FQ7CConfig = &config;
            services.ProgramFolder = QStringLiteral(Q7OLD_DIR);
            services.CheckCatalogues(db);
        }
        ~Start() { FQ7CConfig = nullptr; }
    };

    // A member of the fixture, not of Start, so the settings written by the first start are still
    // there for the second and third.
    q7test::ScopedRegistryDir registry;
    q7::ScriptedPromptsGuard prompts;
};

// A missing item or an index out of range gives an empty text, so the comparison fails with a
// message instead of crashing the test.
QString Child(QTreeWidgetItem* item, int i) { return item && i < item->childCount() ? item->child(i)->text(0) : QString(); }

QStringList Column(const QTableWidget* grid, int column)
{
    // A cell without an item counts as an empty text, which keeps the result as long as the grid
    // has rows; a comparison with a list therefore checks the row count too.
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

// The three starts share the home, the registry and the database, and each block destroys its
// Start before the next begins. What a later start knows has therefore come through stored state,
// and the blocks cannot be reordered.
TEST_F(OldCatalogues, FirstStartRegistersTheLibraryAndCopiedCataloguesAreOfferedAndShown)
{
    const QString data = UserDataFolder();
    // Stops the test before it creates or writes anything if the data folder lies outside the
    // temporary home.
    ASSERT_TRUE(data.startsWith(qEnvironmentVariable("HOME")));
    const QString knr = data + QStringLiteral("/KNR"), lro = data + QStringLiteral("/LRO"),
                  txt = data + QStringLiteral("/TXT");
    {
        q7::ScriptedModalGuard modal;
        Start first(*sql);
        // Socket 1 is the old-catalogue library beside the program; its folders are made empty.
        ASSERT_EQ(first.config.Libraries.size(), size_t(2));
        const TQ7Socket& socket = *first.config.Libraries[1];
        EXPECT_EQ(socket.No, 1);
        EXPECT_EQ(socket.Name, QStringLiteral("Q7Old"));
        EXPECT_EQ(socket.Library, kLibrary);
        EXPECT_EQ(socket.State, 0);   // no catalogue list yet
        // The caption serves twice, as the key for GetValue and as the entry chosen in the
        // settings window; value is the name under which the machine settings hold the same
        // folder.
        const struct {
            const char* caption;
            const char* value;
            QString folder;
        } folders[] = {{"Folder bazy KNR", "KNR", knr}, {"Folder bazy LRO", "LRO", lro}, {"Folder bazy TXT", "TXT", txt}};
        for (const auto& f : folders) {
            EXPECT_EQ(first.config.GetValue(QString::fromUtf8(f.caption)), f.folder);
            EXPECT_EQ(SettingsStore.ReadMachineString(QString::fromLatin1(f.value)), f.folder);
            // Checked apart from isEmpty, which is also true for a folder that does not exist.
            EXPECT_TRUE(QDir(f.folder).exists()) << f.caption;
            EXPECT_TRUE(QDir(f.folder).isEmpty()) << f.caption;
        }
        EXPECT_EQ(SettingsStore.ReadMachineInt(QStringLiteral("Links\\Q7Old\\No")), 1);
        EXPECT_TRUE(modal.titles.isEmpty());
        // Already set: a second registration writes nothing.
        EXPECT_FALSE(RegisterOldCatalogues(first.config, QStringLiteral(Q7OLD_DIR), data));

        // The settings window lists it in "Bazy katalogów" and shows its folders.
        TFQ7CConfig window(first.config);
        InstallSocketsPanel(window);
        window.resize(760, 480);
        window.show();
        auto* list = window.findChild<QListWidget*>(QStringLiteral("ListView"));
        ASSERT_NE(list, nullptr);
        // An ASSERT inside a lambda leaves only the lambda. If a caption is missing or doubled,
        // the old selection stays and the checks after the call still run.
        const auto choose = [&](const QString& caption) {
            const auto found = list->findItems(caption, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << caption.toStdString();
            list->setCurrentItem(found[0]);
            QCoreApplication::processEvents();
        };
        choose(QStringLiteral("Baza danych (katalogi)"));
        auto* sockets = dynamic_cast<TFQ7CSockets*>(window.DockedForm());
        ASSERT_NE(sockets, nullptr);
        EXPECT_EQ(Column(sockets->Grid(), 0), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
        EXPECT_EQ(sockets->Grid()->item(1, 1)->text(), TFQ7CSockets::Description(socket));
        EXPECT_TRUE(sockets->Grid()->item(1, 1)->text().contains(u'"' + kLibrary + u'"'));
        q7test::SaveScreenshot(window);
        for (const auto& f : folders) {
            choose(QString::fromUtf8(f.caption));
            EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("edPath"))->text(), f.folder);
        }
        window.reject();
    }
    EXPECT_TRUE(prompts->boxTexts().isEmpty()) << prompts->boxTexts().join(u'|').toStdString();

    // The user copies an old catalogue with its list, work lists and description in.
    Catalogue().Write(knr);
    ASSERT_TRUE(knrfix::WriteFile(knr + QStringLiteral("/katalogi.xml"), knrfix::KatalogiXml({QStringLiteral("K1")})));
    knrfix::WriteRoDat(lro, {{7, "Wykopy"}, {9, "Zasypanie"}}, false);
    // The numbers 7 and 9 refer to the entries written by WriteRoDat above, so table 0101 gets the
    // list "Wykopy", "Zasypanie".
    knrfix::WriteLro(lro, QStringLiteral("K1"), {{"0101", "", {7, 9}}}, false);
    ASSERT_TRUE(knrfix::WriteFile(txt + QStringLiteral("/K1.TXT"),
                                  "!TOPIC 1 Roboty ziemne\r\nWykopy wykonuje si\x91 r\x91" "cznie.\r\n"));
    {
        q7::ScriptedModalGuard modal;
        QStringList offered;
        // The step runs inside the constructor of next, so offered must be declared before it. The
        // cast to a reference throws if another dialog opens first. Accepting is what the checks
        // of State and Updated below depend on.
        modal.steps << [&](QDialog& d) {
            auto& update = dynamic_cast<TFQ7CKnrUpdate&>(d);
            for (int r = 0; r < update.Grid()->rowCount(); ++r)
                offered << update.Grid()->item(r, 0)->text() + u'|' + update.Grid()->item(r, 2)->text();
            q7test::SaveScreenshot(d);
            d.accept();
        };
        Start next(*sql);
        EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Aktualizacja listy katalogów")});
        EXPECT_EQ(offered, QStringList{QStringLiteral("K1\n[KNR K1]|Nowy")});
        EXPECT_EQ(next.config.Libraries[1]->State, 97);
        EXPECT_GT(SettingsStore.ReadMachineFloat(QStringLiteral("Links\\Q7Old\\Updated")), 0);
        // Asked in lower case on purpose: the lookup has to ignore case.
        EXPECT_TRUE(KnrExists(QStringLiteral("knr k1")));

        // The table window: levels, a position with its inputs, its work list, its description.
        TFQ7CSelTable& w = *next.windows->SelTable();
        w.resize(900, 600);
        w.show();
        w.LoadKnr(QStringLiteral("KNR K1"));
        auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
        QTreeWidgetItem* root = tree->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->text(0), QStringLiteral("Katalog KNR K1"));
        // Record 20101 must add nothing at this level: the two children are the chapters 01 and
        // 02. The count is asserted because child(0) is dereferenced next.
        ASSERT_EQ(root->childCount(), 2);
        EXPECT_EQ(Child(root, 0), QStringLiteral("01 - Roboty ziemne"));
        EXPECT_EQ(Child(root, 1), QStringLiteral("02 - Rozbiórki"));
        // Expanded before its children are read, so the test holds whether a level is filled at
        // once or only on expansion.
        root->child(0)->setExpanded(true);
        QTreeWidgetItem* table = root->child(0)->child(0);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->text(0), QStringLiteral("0101 - Wykopy"));
        tree->setCurrentItem(table);
        QCoreApplication::processEvents();
        auto* listGrid = w.findChild<QTableWidget*>(QStringLiteral("sgList"));
        EXPECT_EQ(Column(listGrid, 0), (QStringList{QStringLiteral("010101"), QStringLiteral("010102")}));
        EXPECT_EQ(Column(listGrid, 1), (QStringList{QStringLiteral("Wykop ręczny"), QStringLiteral("Wykop mechaniczny")}));
        table->setExpanded(true);
        ASSERT_EQ(table->childCount(), 2);
        EXPECT_EQ(Child(table, 1), QStringLiteral("010102 - Wykop mechaniczny"));
        tree->setCurrentItem(table->child(0));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("010101"));
        EXPECT_EQ(w.findChild<QPlainTextEdit*>(QStringLiteral("meHeader"))->toPlainText(), QStringLiteral("Wykop ręczny"));
        auto* obm = w.findChild<QTableWidget*>(QStringLiteral("sgObm"));
        EXPECT_EQ(Column(obm, 2), QStringList{QStringLiteral("Objętość wykopu")});
        EXPECT_EQ(Column(obm, 1), QStringList{QStringLiteral("m3")});
        auto* naks = w.findChild<QTableWidget*>(QStringLiteral("sgNak"));
        EXPECT_EQ(Column(naks, 0), (QStringList{QStringLiteral("R"), QStringLiteral("M"), QStringLiteral("S")}));
        EXPECT_EQ(Column(naks, 1),
                  (QStringList{QStringLiteral("005"), QStringLiteral("0000123-1"), QStringLiteral("00042-0")}));
        EXPECT_EQ(Column(naks, 2), (QStringList{QStringLiteral("Robotnicy grupa I"), QStringLiteral("Cement portlandzki"),
                                                QStringLiteral("Koparki gąsienicowa")}));
        EXPECT_EQ(Column(naks, 3), (QStringList{QStringLiteral("1.500"), QStringLiteral("0.250"), QStringLiteral("0.100")}));
        q7test::SaveScreenshot(w);
        const int index = TQ7KnrLink::Program().OpenKnr(QStringLiteral("KNR K1"));
        // The last two decimal digits of the id equal the number of the socket, 1.
        EXPECT_EQ(TQ7KnrLink::Program().KnrId(index) % 100, 1);
        // The position's id is its record key: "010101" read as a number is 10101.
        EXPECT_EQ(TQ7KnrLink::Program().GetPosId(index, QStringLiteral("010101")), 10101);

        // The position's work list is its table's.
        QString shown;
        // The second step of the same guard; the first was used up by the update dialog. That is
        // why the title is looked up at index 1, with value() giving an empty text if no dialog
        // came.
        modal.steps << [&](QDialog& d) {
            shown = d.findChild<QPlainTextEdit*>(QStringLiteral("meList"))->toPlainText();
            q7test::SaveScreenshot(d);
            d.accept();
        };
        auto* lr = w.findChild<QPushButton*>(QStringLiteral("btLr"));
        // click() does nothing on a disabled button, so without this check the failure would show
        // only as a missing dialog.
        ASSERT_TRUE(lr->isEnabled());
        lr->click();
        EXPECT_EQ(modal.titles.value(1), QStringLiteral("Lista robót"));
        EXPECT_EQ(shown, QStringLiteral("Wykopy\nZasypanie\n"));

        // Its description, saved beside the database in the user's data folder.
        w.findChild<QPushButton*>(QStringLiteral("btTx"))->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeText);
        // The saved page is named by the designation, "KNR K1", though its source is K1.TXT, named
        // by the symbol.
        EXPECT_TRUE(QFile::exists(data + QStringLiteral("/Opisy/KNR K1.html")));
        const QString page = w.findChild<TOxWebBrowser*>(QStringLiteral("wbText"))->toPlainText();
        EXPECT_TRUE(page.contains(QStringLiteral("Roboty ziemne"))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("Wykopy wykonuje się ręcznie."))) << page.toStdString();
        q7test::SaveScreenshot(w);
        w.hide();
    }
    EXPECT_TRUE(prompts->boxTexts().isEmpty()) << prompts->boxTexts().join(u'|').toStdString();

    // The accepted list is not offered again.
    {
        // No step is scripted, since no dialog is expected: the files are unchanged and the
        // accepted list is remembered in the shared state.
        q7::ScriptedModalGuard modal;
        Start again(*sql);
        EXPECT_TRUE(modal.titles.isEmpty());
    }
    EXPECT_TRUE(prompts->boxTexts().isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
}

}
