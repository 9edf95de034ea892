// The table selection window over a catalogue of the SQL base (embedded engine) and over a
// catalogue written by hand as a library would serve it, its chapter dialog, saving a position
// through a page of the tests' own, and the work list.
#include "Q7CAddTab.h"
#include "Q7CSelTable.h"

#include <OxWebBrowser.h>
#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <Q7CKnrText.h>
#include <Q7CUnits.h>
#include <dbtestenv.h>
#include <tests/pagerelayout.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <screenshots.h>
#include <testenv.h>
#include <watchdog.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <map>

namespace {

// A catalogue as a library serves it: level and position texts by node.
struct HandCatalogue {
    // Also the way back from an opened index to this record: HandOf compares it with the id stored
    // at opening, so no two catalogues of a test may share one.
    int Id = 0;
    QString FileName;   // the symbol that names its files
    std::map<int, QString> Levels;
    std::map<int, QString> Positions;
    uint8_t Flag = 0;
};

// The catalogue access of the window: the SQL base through the data module, and hand-written
// catalogues for the sockets of libraries.
class FakeSource : public TQ7CKnrSource {
public:
    explicit FakeSource(TFQ7CDataSql& sql) : m_sql(sql) {}

    std::map<QString, HandCatalogue> Hand;   // by designation in capitals
    // Counts each call of OpenKnr, repeated and failing ones included, so a test can tell whether
    // the window asked for the catalogue again.
    int Opens = 0;
    int LroCount = 0;
    QString LroText;
    // Grows by two entries a call, the catalogue's name and then the table symbol, so a test that
    // compares the whole list clears it first.
    QStringList LroAsked;

    // Gives an index into m_pairs, not a catalogue id. A designation opened before, in any letter
    // case, gets its old index back; otherwise the hand-written catalogues are tried before the
    // SQL base and a new pair is appended. A negative id is handed back as the failure and nothing
    // is stored, so the same name is looked up afresh next time.
    int OpenKnr(const QString& designation, const QString&) override
    {
        ++Opens;
        for (int i = int(m_pairs.size()) - 1; i >= 0; --i)
            if (m_pairs[size_t(i)].first.compare(designation, Qt::CaseInsensitive) == 0)
                return i;
        int id;
        if (auto it = Hand.find(designation.toUpper()); it != Hand.end())
            id = it->second.Id;
        else
            id = m_sql.FindKnrId(designation);
        if (id < 0)
            return id;
        m_pairs.emplace_back(designation, id);
        return int(m_pairs.size()) - 1;
    }
    // An index that OpenKnr did not give, such as -1, makes at() throw std::out_of_range instead
    // of reading past the vector.
    int KnrId(int index) const override { return m_pairs.at(size_t(index)).second; }
    // A hand-written catalogue names its files apart from its designation, K999 for KNR 9-99,
    // which lets a test see which of the two was passed on. For the SQL base it is the designation
    // as it was first opened.
    QString KnrFileName(int index) const override
    {
        const HandCatalogue* h = HandOf(index);
        return h ? h->FileName : m_pairs.at(size_t(index)).first;
    }
    // A node without a level text leaves xml empty, which ParseKnrLevel reads as a level without
    // children and not as an error.
    void GetKnrLevel(int index, int node, QString& xml) override
    {
        xml.clear();
        if (const HandCatalogue* h = HandOf(index)) {
            if (auto it = h->Levels.find(node); it != h->Levels.end())
                xml = it->second;
            return;
        }
        // The base goes by the KNR_ID, which is the catalogue id without its last two digits: an
        // id of 1201 asks for key 12.
        m_sql.GetKnrLevel(KnrId(index) / 100, node, xml);
    }
    // False means that the position cannot be given: its number is not in Positions, or the base
    // answered with a negative value. The flag of a hand-written catalogue is set even then.
    bool GetKnrPos(int index, int posNo, QString& xml, uint8_t& flag) override
    {
        xml.clear();
        if (const HandCatalogue* h = HandOf(index)) {
            flag = h->Flag;
            auto it = h->Positions.find(posNo);
            if (it == h->Positions.end())
                return false;
            xml = it->second;
            return true;
        }
        return m_sql.GetKnrPos(KnrId(index) / 100, posNo, xml, flag) >= 0;
    }
    int GetPosId(int, const QString&) override { return 0; }
    // Hands out the count and the text just as the test set them, even a count of -1 with some
    // text beside it, so the caller has to decide which of the two to believe.
    int GetPosLro(const QString& lroName, const QString& code, QString& text) override
    {
        LroAsked << lroName << code;
        text = LroText;
        return LroCount;
    }
    int GetPosLroEx(const QString&, const QString&, QString&) override { return 0; }
    int GetRoByCode(int, QString&) override { return 0; }
    // The table window opens no old catalogue straight.
    int OpenOldKnr(const QString&, const QString&) override { return -1; }
    bool GetOldKnrPos(int, int, QString&, uint8_t&) override { return false; }

private:
    // Null stands for a catalogue of the SQL base, and the callers then turn to m_sql or to the
    // stored pair. The pointer leads into Hand, so it holds while that entry stays in the map.
    const HandCatalogue* HandOf(int index) const
    {
        for (const auto& [name, h] : Hand)
            if (h.Id == KnrId(index))
                return &h;
        return nullptr;
    }
    TFQ7CDataSql& m_sql;
    // Designation and catalogue id by index. Entries are only appended, so an index once given
    // keeps its meaning as long as the source lives.
    std::vector<std::pair<QString, int>> m_pairs;
};

// The page "Edycja" as the window sees it; saving stores the row as the real page would
// (the edited position replaced by a new row).
class FakePage : public TQ7CKnrEditPage {
public:
    explicit FakePage(TFQ7CDataSql& sql) : m_sql(sql), m_widget(new QLabel(QStringLiteral("Edycja"))) {}
    // The page deletes its label although the window hosts it, so the window has to let go of the
    // label before it is destroyed itself, or the label would be deleted twice.
    ~FakePage() override { delete m_widget; }

    QWidget* Widget() override { return m_widget; }
    void Clear() override { ++Clears; }
    int EditedId() const override { return m_edited; }
    void SetEditedId(int id) override { m_edited = id; }
    // Keeps the text before it throws, so a test can look at what was passed even after a failure.
    // The symbol is cut out without a parser: tabela=" has 8 characters, so with a match at 100
    // the value starts at 108, and a closing quote at 114 gives the 6 characters of 010201.
    void LoadFromXml(const QString& xml, uint8_t, QString* tableSymbol) override
    {
        LoadedXml = xml;
        if (!Failure.isEmpty())
            throw q7::Exception(Failure);
        const qsizetype p = xml.indexOf(QStringLiteral("tabela=\""));
        if (tableSymbol && p >= 0)
            *tableSymbol = xml.mid(p + 8, xml.indexOf(QLatin1Char('"'), p + 8) - p - 8);
    }
    // The first act is to note the call, so an empty Saved means that the window refused before it
    // reached the page. The deletion and the insertion are committed together, and the new TAB_ID
    // becomes the edited one, so a second save would replace the row just stored.
    int SavePosition(int parentId, int knrKey, const QString& symbol) override
    {
        Saved << QStringLiteral("%1/%2/%3").arg(parentId).arg(knrKey).arg(symbol);
        m_sql.RefreshMainTransaction();
        if (m_edited > 0) {
            TFbStoredProc& d = m_sql.Proc(QStringLiteral("TAB_DELETE"));
            d.ClearParams();
            d.SetParam(QStringLiteral("TAB_ID"), TFbParam::Integer(m_edited));
            d.ExecProc();
        }
        TFbStoredProc& p = m_sql.Proc(QStringLiteral("TAB_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QStringLiteral("5")));
        p.SetParam(QStringLiteral("TAB_TABID"), TFbParam::Integer(parentId));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(knrKey));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(symbol));
        p.SetParam(QStringLiteral("TAB_DEF"), TFbParam::String(QStringLiteral("0")));
        p.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(QStringLiteral("Zapisana")));
        p.ExecProc();
        // The output parameter is read right after the call, before the statement is used for
        // another row.
        m_edited = p.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
        m_sql.Q7CTransaction.CommitRetaining();
        return m_edited;
    }

    int Clears = 0;
    QString LoadedXml;
    // When not empty, LoadFromXml throws q7::Exception with this message; it stands for a position
    // the page cannot read.
    QString Failure;
    QStringList Saved;

private:
    TFQ7CDataSql& m_sql;
    QWidget* m_widget;
    // 0 stands for a new position; a value above 0 is the TAB_ID that the next save deletes before
    // it inserts.
    int m_edited = 0;
};

// Qt gives the keyboard focus only within the active window, so the tests on focus need the window
// shown, made active and its pending events handled before they go on.
void Activate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    QCoreApplication::processEvents();
}


// Wraps the elements as the root of a level text. Line breaks are written as \n\r, the order the
// library's texts use.
QString Level(const QString& elements)
{
    return KnrXmlHeader() + QStringLiteral("<POZIOM>\n\r") + elements + QStringLiteral("</POZIOM>");
}

// The numbers are filled in one at a time, but the three texts by a single arg call, so a percent
// sign with a digit inside a title is not taken for a marker. That call fills %4, %5 and %6 in the
// order title, symbol, inner. Nothing is escaped: a caller writes &amp; for an ampersand.
QString Element(int id, const char* typ, int children, const QString& symbol, const QString& title,
                const QString& inner = {})
{
    return QStringLiteral("<ELEMENT id=\"%1\" typ=\"%2\" dzieci=\"%3\">\n\r<TYTUL>%4</TYTUL>\n\r"
                          "<PODSTAWA katalog=\"KNR 9-99\" tabela=\"%5\"></PODSTAWA>\n\r%6</ELEMENT>\n\r")
        .arg(id).arg(QLatin1String(typ)).arg(children).arg(title, symbol, inner);
}

class SelTable : public ::testing::Test {
protected:
    // One database for all tests of the suite. What a test stores is still there for the next one
    // unless SetUp removes it; SetUp renews the catalogue, while the two register inputs stay from
    // the start to the end.
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("seltable"));
        ASSERT_TRUE(sql);
        // The register: one labour and one material input.
        RmsInsert(10, QStringLiteral("101"), QStringLiteral("Robotnicy"));
        RmsInsert(20, QStringLiteral("2000001"), QStringLiteral("Cement portlandzki"));
    }
    static void TearDownTestSuite() { sql.reset(); }

    // The unit is m3 for either input, so the preview test expects m3 even in the labour row: the
    // unit shown comes from the register and not from the position text.
    static void RmsInsert(int kind, const QString& eto, const QString& details)
    {
        sql->RefreshMainTransaction();
        TFbStoredProc& p = sql->Proc(QStringLiteral("RMS_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(0));
        p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(kind));
        p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
        p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(0));
        p.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(UnitCodeDef(QStringLiteral("m3"))));
        p.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(details));
        p.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(0));
        p.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QStringLiteral("A")));
        p.ExecProc();
        sql->Q7CTransaction.CommitRetaining();
    }

    void SetUp() override
    {
        // Ends SetUp before a null pointer is used when the database did not open; gtest then
        // leaves out the body of the test.
        ASSERT_TRUE(sql);
        // The rows of TAB and SUR must go together with their catalogue, because the tests count
        // these whole tables: 5 rows in TAB hold only if nothing is left of an earlier test.
        dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
        sql->RefreshMainTransaction();
        TFbStoredProc& k = sql->Proc(QStringLiteral("KNR_INSERT"));
        k.ClearParams();
        k.SetParam(QStringLiteral("KNR_ACT"), TFbParam::String(QStringLiteral("A")));
        k.SetParam(QStringLiteral("KNR_DEF"), TFbParam::Integer(0));
        k.SetParam(QStringLiteral("KNR_SYMBOL"), TFbParam::String(QStringLiteral("K202")));
        k.SetParam(QStringLiteral("KNR_SIGN"), TFbParam::String(QStringLiteral("KNR 2-02")));
        k.SetParam(QStringLiteral("KNR_PFX"), TFbParam::String(QString()));
        k.SetParam(QStringLiteral("KNR_LINK"), TFbParam::Integer(0));
        k.SetParam(QStringLiteral("KNR_NAME"), TFbParam::String(QStringLiteral("Konstrukcje")));
        k.ExecProc();
        // TabInsert stores each row under this key, so the catalogue has to come before the first
        // chapter.
        knrKey = k.ParamByName(QStringLiteral("KNR_ID")).AsInteger();
        sql->Q7CTransaction.CommitRetaining();
        // Chapter 01 with the tables 0101 and 0102, the position 010201 in 0102; chapter 02 empty.
        ch01 = TabInsert("0", 0, QStringLiteral("01"), QStringLiteral("Roboty ziemne"));
        // Each call needs the TAB_ID of its parent, so the tree is stored from the top down:
        // chapter 01, its tables, then the position in 0102.
        t0101 = TabInsert("0", ch01, QStringLiteral("0101"), QStringLiteral("Wykopy"));
        t0102 = TabInsert("0", ch01, QStringLiteral("0102"), QStringLiteral("Nasypy"));
        p010201 = TabInsert("5", t0102, QStringLiteral("010201"), QStringLiteral("Nasyp z gruntu"));
        ch02 = TabInsert("0", 0, QStringLiteral("02"), QStringLiteral("Fundamenty"));
        // The only row of SUR, which lets the deletion test expect an empty table. Its unit 0
        // means no unit, so the position can be read back without a code of the unit table.
        dbtest::Exec(*sql, QStringLiteral("insert into SUR (SUR_TABID, SUR_QUEST, SUR_UNIT, SUR_GROUP, SUR_QNT) "
                                          "values (?, 'Objętość', 0, 1, 100)"),
                     {TFbParam::Integer(p010201)});
    }

    // Type "0" is a chapter or a table and "5" a position; a parent of 0 puts the row at the top
    // of the catalogue. The row is committed at once, so the window's own reading finds it.
    // Returns the new TAB_ID.
    int TabInsert(const char* type, int parent, const QString& symbol, const QString& title)
    {
        sql->RefreshMainTransaction();
        TFbStoredProc& p = sql->Proc(QStringLiteral("TAB_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("TAB_TYPE"), TFbParam::String(QLatin1String(type)));
        p.SetParam(QStringLiteral("TAB_TABID"), TFbParam::Integer(parent));
        p.SetParam(QStringLiteral("TAB_KNRID"), TFbParam::Integer(knrKey));
        p.SetParam(QStringLiteral("TAB_SYMBOL"), TFbParam::String(symbol));
        p.SetParam(QStringLiteral("TAB_DEF"), TFbParam::String(QStringLiteral("1")));
        p.SetParam(QStringLiteral("TAB_TITLE"), TFbParam::String(title));
        p.ExecProc();
        const int id = p.ParamByName(QStringLiteral("TAB_ID")).AsInteger();
        sql->Q7CTransaction.CommitRetaining();
        return id;
    }

    // The text goes right behind "from", so it begins with the table name and may go on with a
    // condition, as in "TAB where TAB_ID = ?". The values fill the question marks in their order.
    static int Count(const QString& where, const QList<TFbParam>& params = {})
    {
        return dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from ") + where, params);
    }

    // Finds the action by its object name and gives null for a name the window does not set, so
    // the names in the tests must follow those of the window.
    QAction* Command(TFQ7CSelTable& w, const char* name)
    {
        return w.findChild<QAction*>(QLatin1String(name));
    }

    // A library catalogue written by hand (socket 3, handle 3).
    void AddHandCatalogue(FakeSource& source)
    {
        // jm_kod holds the number of a unit and not its name, so the number is looked up instead
        // of being written into the texts.
        const QString m2 = QString::number(UnitCodeDef(QStringLiteral("m2")));
        HandCatalogue h;
        h.Id = 303;
        h.FileName = QStringLiteral("K999");
        // The 99 is no true count of children, since node 2 has three; it only says that there is
        // something to read, while the 0 of node 1 says that there is nothing. Node 2 is the sound
        // chapter, node 3 has a broken level text and node 4 a unit that is not known.
        h.Levels[0] = Level(Element(1, "SPIS", 0, QStringLiteral("01"), QStringLiteral("Pusty rozdział")) +
                            Element(2, "SPIS", 99, QStringLiteral("02"), QStringLiteral("Tynki")) +
                            Element(3, "SPIS", 99, QStringLiteral("03"), QStringLiteral("Uszkodzony")) +
                            Element(4, "SPIS", 99, QStringLiteral("04"), QStringLiteral("Obce jednostki")));
        // Code 200 is not in the unit table, so this text fails when its measurement lines are
        // read and passes when they are left out. The same node thus shows which reading asks for
        // them.
        h.Levels[4] = Level(Element(41, "POZYCJA", 0, QStringLiteral("0401"), QStringLiteral("Nieznana jednostka"),
                                    QStringLiteral("<TOBM>\n\r<OBM pytanie_kod=\"1\" pytanie=\"?\" jm_kod=\"200\" "
                                                   "normatyw=\"1\"></OBM>\n\r</TOBM>\n\r")));
        // Breaks off inside a start tag, so it is not well-formed XML and the load itself fails; a
        // text that merely lacked children would be read without complaint.
        h.Levels[3] = KnrXmlHeader() + QStringLiteral("<POZIOM>\n\r<ELEMENT id=\"31\"");
        const QString obm = QStringLiteral("<TOBM>\n\r<OBM pytanie_kod=\"1\" grupa=\"1\" pytanie=\"Powierzchnia\" "
                                           "jm_kod=\"%1\" normatyw=\"100\"></OBM>\n\r</TOBM>\n\r").arg(m2);
        // The symbols are chosen for the used numbers: 0203 and 0217 give 3 and 17, 02AB gives
        // none. Only node 21 has a position text as well, so 22 serves as the position that cannot
        // be read.
        h.Levels[2] = Level(Element(21, "POZYCJA", 0, QStringLiteral("0203"), QStringLiteral("Tynk kat. III"), obm) +
                            Element(22, "POZYCJA", 0, QStringLiteral("0217"), QStringLiteral("Tynk kat. IV"), obm) +
                            Element(23, "POZYCJA", 0, QStringLiteral("02AB"), QStringLiteral("Tynk &amp; gładź"), obm));
        // Of the four inputs the register holds 101 and 2000001, but not 2999999 and 40001. A
        // missing one stands between the two known ones, so a reader that stopped there would lose
        // the cement row too.
        h.Positions[21] = KnrXmlHeader() + QStringLiteral(
            "<POZYCJA>\n\r<TYTUL>Tynk kat. III</TYTUL>\n\r"
            "<PODSTAWA katalog=\"KNR 9-99\" tabela=\"0203\" typ=\"pozycja\"></PODSTAWA>\n\r"
            "<TOBM>\n\r<OBM pytanie_kod=\"1\" grupa=\"1\" pytanie=\"Powierzchnia tynku\" jm_kod=\"%1\" normatyw=\"100\"></OBM>\n\r</TOBM>\n\r"
            "<TNAK>\n\r"
            "<NAK typ=\"10\" kod=\"101\" norma=\"2.25\" jm=\"0\" flagi=\"0\" znak=\" \" grupa=\"1\"></NAK>\n\r"
            "<NAK typ=\"20\" kod=\"2999999\" norma=\"1\" jm=\"0\" flagi=\"0\" znak=\" \" grupa=\"1\"></NAK>\n\r"
            "<NAK typ=\"20\" kod=\"2000001\" norma=\"0.123456\" jm=\"0\" flagi=\"0\" znak=\" \" grupa=\"1\"></NAK>\n\r"
            "<NAK typ=\"40\" kod=\"40001\" norma=\"0.5\" jm=\"0\" flagi=\"0\" znak=\" \" grupa=\"1\"></NAK>\n\r"
            "</TNAK>\n\r</POZYCJA>").arg(m2);
        // The key is in capitals because OpenKnr looks it up by toUpper(); a key with small
        // letters would not be found.
        source.Hand[QStringLiteral("KNR 9-99")] = h;
    }

    // Notes the message boxes of a test and answers them from a list. The boxes pile up over the
    // whole test, so a step that checks its own ones clears the list first.
    q7::ScriptedPromptsGuard prompts;
    int knrKey = 0, ch01 = 0, t0101 = 0, t0102 = 0, p010201 = 0, ch02 = 0;
};

// ---- Catalogue and tree ----

TEST_F(SelTable, UnknownDesignationFailsAndLeavesTheRootAlone)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    // Caught by hand because the message counts as well as the type; FAIL covers the case that
    // nothing is thrown.
    try {
        w.LoadKnr(QStringLiteral("KNR 7-77"));
        FAIL() << "an unknown designation was loaded";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Katalogu o symbolu <KNR 7-77> nie znaleziono."));
    }
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
    // After the failure the root bears the name that was asked for, but Designation() is still
    // empty. The two must not be confused: were the failed name the current one, asking for it
    // again would do nothing instead of failing again.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Katalog KNR 7-77"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(w.Designation().isEmpty());

    // Typed into the catalogue field, the same failure is one box (Enter, then the focus
    // leaving the field), and the window stays open.
    auto* field = w.findChild<QLineEdit*>(QStringLiteral("edCatalog"));
    auto* table = w.findChild<QLineEdit*>(QStringLiteral("edTable"));
    field->setFocus();
    QCoreApplication::processEvents();
    field->setText(QStringLiteral("KNR 7-77"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Katalogu o symbolu <KNR 7-77> nie znaleziono.")});
    EXPECT_TRUE(table->hasFocus());
    // Enter in a dialog can press its default button. A result of 0 together with a visible window
    // shows that the key was used up by the field and closed nothing.
    EXPECT_EQ(w.result(), 0);
    EXPECT_TRUE(w.isVisible());

    prompts->boxes.clear();
    field->setFocus();
    QCoreApplication::processEvents();
    field->setText(QStringLiteral("knr 2-02"));
    QApplication::sendEvent(field, &enter);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // The designation is kept in the letters typed; only the comparison ignores their case. The
    // two children are the chapters 01 and 02.
    EXPECT_EQ(w.Designation(), QStringLiteral("knr 2-02"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(w.result(), 0);
}

TEST_F(SelTable, SameDesignationInOtherCaseKeepsTheTree)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
    // The first level is read with the catalogue, so the chapter is found at once; its tables are
    // known to FindNode only after it has been expanded.
    QTreeWidgetItem* chapter = w.FindNode(ch01);
    ASSERT_TRUE(chapter);
    EXPECT_EQ(chapter->text(0), QStringLiteral("01 - Roboty ziemne"));
    EXPECT_EQ(chapter->childCount(), 0);   // read when first expanded
    chapter->setExpanded(true);
    ASSERT_EQ(chapter->childCount(), 2);
    QTreeWidgetItem* table = w.FindNode(t0102);
    w.SelectNode(table);
    // The count already holds the opening above, so what matters is that it does not grow.
    const int opens = source.Opens;

    w.LoadKnr(QStringLiteral("knr 2-02"));
    EXPECT_EQ(source.Opens, opens);
    // Compares the items themselves and not their texts: a tree that was built again would show
    // the same words in new items, with nothing expanded or selected.
    EXPECT_EQ(w.FindNode(ch01), chapter);
    EXPECT_TRUE(chapter->isExpanded());
    EXPECT_EQ(tree->currentItem(), table);
    // The first spelling stays, since a name that differs only in case changes nothing, not even
    // the text of the field.
    EXPECT_EQ(w.GetKnrSymbol(), QStringLiteral("KNR 2-02"));
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("0102"));

    // Another catalogue starts a new tree; Reset forgets it.
    AddHandCatalogue(source);
    w.LoadKnr(QStringLiteral("KNR 9-99"));
    // The hand-written catalogue has the nodes 1 to 4 at the top. The table field is emptied as
    // well, or the symbol 0102 of the former catalogue would pass for one of the new.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 4);
    EXPECT_TRUE(w.GetTableSymbol().isEmpty());
    w.Reset();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_TRUE(w.Designation().isEmpty());
    EXPECT_EQ(w.KnrIndex(), -1);
}

TEST_F(SelTable, ListPagesPreviewsAndUsedNumbers)
{
    FakeSource source(*sql);
    AddHandCatalogue(source);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 9-99"));
    auto* view = w.findChild<QTabWidget*>(QStringLiteral("pcView"));
    auto* lr = w.findChild<QPushButton*>(QStringLiteral("btLr"));

    // The empty list node: no preview, no used numbers, "LR" off.
    w.SelectNode(w.FindNode(1));
    // isHidden() asks whether the widget itself was hidden, so the answer does not depend on the
    // windows around it.
    EXPECT_TRUE(view->isHidden());
    EXPECT_FALSE(lr->isEnabled());
    EXPECT_TRUE(w.UsedTableNumbers().empty());

    // The list of chapter 02: 03 and 17 are used, "02AB" is no number.
    w.SelectNode(w.FindNode(2));
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->currentWidget()->objectName(), QStringLiteral("tsList"));
    EXPECT_EQ(w.UsedTableNumbers(), (std::set<int>{3, 17}));
    auto* list = w.findChild<QTableWidget*>(QStringLiteral("sgList"));
    ASSERT_EQ(list->rowCount(), 3);
    // The text was written with &amp;, so a plain ampersand in the cell shows that the title was
    // decoded once and only once.
    EXPECT_EQ(list->item(2, 1)->text(), QStringLiteral("Tynk & gładź"));
    ASSERT_EQ(w.ListRows().size(), 3u);
    EXPECT_EQ(w.ListRows()[0]->Survays->GetCount(), 1);   // read, not shown
    EXPECT_DOUBLE_EQ(w.ListRows()[0]->Survays->GetItem(0)->Normative, 100.0);
    for (int r = 0; r < list->rowCount(); ++r)
        EXPECT_GE(list->rowHeight(r), 18);
    QCoreApplication::processEvents();
    q7test::SaveScreenshot(w, QStringLiteral("list"));

    // A position the library cannot give: its box, nothing else changes.
    prompts->boxes.clear();
    w.FindNode(2)->setExpanded(true);
    ASSERT_TRUE(w.FindNode(22));
    w.SelectNode(w.FindNode(22));
    // Node 22 has no entry in Positions, so GetKnrPos returns false. The box names the node
    // number, 22, and not the symbol 0217.
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Błąd odczytu danych z katalogu KNR, węzeł (22)")});
    // A level text that does not parse: its box, the node stays without children.
    prompts->boxes.clear();
    w.FindNode(3)->setExpanded(true);
    // Only the number of boxes is checked, because the wording is left to the XML reader.
    EXPECT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(w.FindNode(3)->childCount(), 0);
    // Measurement lines of a level matter to the list page only: the tree takes the node.
    prompts->boxes.clear();
    w.FindNode(4)->setExpanded(true);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // The tree needs ids, symbols and titles, so it can take in node 41 although its unit code is
    // unknown; the list page then fails on the same text.
    EXPECT_TRUE(w.FindNode(41));
    w.SelectNode(w.FindNode(4));
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Nieznany kod jednostki w węźle <OBMIAR>")});
    w.SelectNode(w.FindNode(2));

    // A library catalogue is only browsed.
    for (const char* name : {"miAddTab", "miModTab", "miAddPos", "miModPos", "miDelete"})
        EXPECT_FALSE(Command(w, name)->isEnabled()) << name;

    // Double-click on a row with children selects the child of the same rank in the tree.
    list = w.findChild<QTableWidget*>(QStringLiteral("sgList"));
    w.SelectNode(w.FindNode(0));
    // Rows count from 0, so row 1 of the root's list is the second child, node 2. Selecting that
    // node fills the list again, now with its children.
    emit list->cellDoubleClicked(1, 0);
    EXPECT_EQ(w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"))->currentItem(), w.FindNode(2));
    // A row without children takes its symbol and closes with OK.
    emit list->cellDoubleClicked(1, 0);
    // Row 1 now belongs to the list of node 2, whose second child is 0217 with 0 children; the
    // same double-click therefore chooses a symbol instead of going a level down.
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("0217"));
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST_F(SelTable, MissingRegisterInputsGiveOneBoxEach)
{
    FakeSource source(*sql);
    AddHandCatalogue(source);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 9-99"));
    w.FindNode(2)->setExpanded(true);
    // Cleared after the chapter is expanded, so what follows holds the boxes of the selected
    // position alone.
    prompts->boxes.clear();
    w.SelectNode(w.FindNode(21));

    // One box for each missing code, in the order of the inputs in the text. The preview is shown
    // all the same, with the rows that could be found.
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Nakładu o kodzie <2999999> nie znaleziono w rejestrze RMS"),
                                               QStringLiteral("Nakładu o kodzie <40001> nie znaleziono w rejestrze RMS")}));
    auto* view = w.findChild<QTabWidget*>(QStringLiteral("pcView"));
    EXPECT_EQ(view->currentWidget()->objectName(), QStringLiteral("tsPos"));
    EXPECT_TRUE(w.findChild<QPushButton*>(QStringLiteral("btLr"))->isEnabled());
    EXPECT_EQ(w.findChild<QPlainTextEdit*>(QStringLiteral("meHeader"))->toPlainText(), QStringLiteral("Tynk kat. III"));
    EXPECT_EQ(w.Previewed().Symbol, QStringLiteral("0203"));
    auto* obm = w.findChild<QTableWidget*>(QStringLiteral("sgObm"));
    ASSERT_EQ(obm->rowCount(), 1);
    EXPECT_EQ(obm->item(0, 1)->text(), QStringLiteral("m2"));
    EXPECT_EQ(obm->item(0, 2)->text(), QStringLiteral("Powierzchnia tynku"));

    auto* naks = w.findChild<QTableWidget*>(QStringLiteral("sgNak"));
    // Four inputs less the two missing ones. The rows close up, so the cement, fourth in neither
    // list but third in the text, stands in row 1.
    ASSERT_EQ(naks->rowCount(), 2);
    EXPECT_EQ(naks->horizontalHeaderItem(2)->text(), QStringLiteral("Nazwa nakładu"));
    EXPECT_EQ(naks->item(0, 0)->text(), QStringLiteral("R"));
    EXPECT_EQ(naks->item(0, 1)->text(), QStringLiteral("101"));
    // The format asks for three decimals and allows a fourth, so 2.25 is filled up to 2.250.
    EXPECT_EQ(naks->item(0, 3)->text(), QStringLiteral("2.250"));
    // The name is shown because the catalogue's Flag is 0; with another value the parser leaves
    // name and unit empty while the row itself stays.
    EXPECT_TRUE(naks->item(0, 2)->text().contains(QStringLiteral("Robotnicy")));
    EXPECT_EQ(naks->item(0, 4)->text(), QStringLiteral("m3"));
    EXPECT_EQ(naks->item(1, 0)->text(), QStringLiteral("M"));
    // 0.123456 rounded to 5 decimals, then "#0.000#": 0.1235 (0.12346 shown with 4).
    EXPECT_EQ(naks->item(1, 3)->text(), QStringLiteral("0.1235"));
    EXPECT_EQ(naks->columnWidth(0), 11);
    EXPECT_EQ(naks->columnWidth(1), 70);
    QCoreApplication::processEvents();
    q7test::SaveScreenshot(w, QStringLiteral("position"));

    // Double-click on the inputs of a position closes with OK.
    emit naks->cellDoubleClicked(0, 0);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("0203"));
}

TEST_F(SelTable, ChooserHookAndCancel)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    auto* button = w.findChild<QToolButton*>(QStringLiteral("btCatalog"));
    button->click();   // no chooser: nothing
    EXPECT_TRUE(w.Designation().isEmpty());
    int asked = 0;
    // The counter is caught by reference, so it shows how often one click asks; the answer then
    // takes the same way as a designation typed by hand.
    w.SetChooser([&]() -> std::optional<QString> {
        ++asked;
        return QStringLiteral("KNR 2-02");
    });
    button->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.Designation(), QStringLiteral("KNR 2-02"));
    w.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    EXPECT_EQ(w.result(), QDialog::Rejected);
}

// Minimising the window, by its own button, takes the program down with it.
TEST_F(SelTable, MinimisingTheWindowMinimisesTheProgram)
{
    // The selection window gets no parent here, so it has to reach the program's main window by
    // itself when it is minimised.
    QMainWindow main;
    main.show();
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    w.show();
    // Only the flag for minimised is added to the present state. The change arrives as a window
    // state event, and the events are processed before the main window is looked at.
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
    QApplication::processEvents();
    EXPECT_TRUE(main.isMinimized());
}

TEST_F(SelTable, TreeDoubleClickClosesOnALeafOnly)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
    w.SelectNode(w.FindNode(ch01));
    // The signal is sent by hand, so this checks the window's own answer to it. The chapter has
    // children and must leave the window open with the result still 0.
    emit tree->itemDoubleClicked(w.FindNode(ch01), 0);
    EXPECT_EQ(w.result(), 0);
    EXPECT_TRUE(w.isVisible());
    w.FindNode(ch01)->setExpanded(true);
    w.FindNode(t0102)->setExpanded(true);
    w.SelectNode(w.FindNode(p010201));
    // The two nodes above were expanded from the top down, because each expansion loads the level
    // that holds the next one. The position has no children, so here the double-click counts as
    // OK.
    emit tree->itemDoubleClicked(w.FindNode(p010201), 0);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(w.GetKnrSymbol(), QStringLiteral("KNR 2-02"));
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("010201"));
}

// ---- Symbols ----

TEST(SuggestSymbolRules, LowestFreeNumberAfterThePrefix)
{
    struct Case {
        const char* parent;
        std::set<int> used;
        const char* proposed;
    };
    // With all numbers from 1 to 99 taken the proposal falls back to 00, which the last case
    // expects as 010200.
    std::set<int> all;
    for (int n = 1; n <= 99; ++n)
        all.insert(n);
    // Only the first four characters of the parent count. For 010203 that is 0102, and with 1, 2
    // and 3 used the proposal is 010204, a neighbour and not a child; for 01 with 1 and 3 used it
    // is 0102.
    const Case cases[] = {
        {"01", {1, 2}, "0103"},            // tables 0101, 0102 under chapter 01
        {"", {}, "01"},                    // a chapter at the top
        {"01", {1, 3}, "0102"},            // a gap is filled first
        {"0102", {}, "010201"},            // a position under a table
        {"010203", {1, 2, 3}, "010204"},   // beside a position: its table's prefix
        {"0102", all, "010200"},           // nothing free
    };
    for (const Case& c : cases)
        EXPECT_EQ(SuggestSymbol(QLatin1String(c.parent), c.used), QLatin1String(c.proposed)) << c.parent;
    // In a Qt input mask 9 asks for a digit and a bare 0 allows one, so the fixed characters need
    // a backslash before them. The mask for 01 is \0\1 and then 99: it begins with 01 and takes
    // two more digits.
    EXPECT_EQ(SymbolMask(QStringLiteral("01")), QStringLiteral("\\0\\199"));
    EXPECT_EQ(SymbolMask(QString()), QStringLiteral("99"));

    std::set<int> used;
    for (const char* s : {"0103", " 0117 ", "01AB", "7", "X9", "0100"})
        AddUsedTableNumber(QLatin1String(s), used);
    // 0103 gives 3, the second symbol gives 17 once its spaces are trimmed, and 0100 gives 0. Of
    // 01AB, X9 and the single character 7 nothing is taken, as they do not end in two digits.
    EXPECT_EQ(used, (std::set<int>{0, 3, 17}));
}

TEST_F(SelTable, NewChapterProposesTheNextFreeSymbolAndIsStored)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    w.SelectNode(w.FindNode(ch01));
    // The numbers come from the tables 0101 and 0102 under the selected chapter, which makes 3 the
    // lowest free one for the proposal below.
    EXPECT_EQ(w.UsedTableNumbers(), (std::set<int>{1, 2}));
    ASSERT_TRUE(Command(w, "miAddTab")->isEnabled());
    EXPECT_TRUE(Command(w, "miModTab")->isEnabled());
    EXPECT_FALSE(Command(w, "miModPos")->isEnabled());   // no page given

    q7::ScriptedModalGuard modal;
    QString proposed, parentText;
    // The step is queued before the command is triggered, because the trigger returns only when
    // the modal dialog has been closed. The dialog is gone by then, so its texts are copied out
    // here.
    modal.steps << [&](QDialog& d) {
        proposed = d.findChild<QLineEdit*>(QStringLiteral("edSymbol"))->text();
        parentText = d.findChild<QLineEdit*>(QStringLiteral("edParent"))->text();
        // The spaces around the title are there to be trimmed: the query below finds the row only
        // under the bare word.
        d.findChild<QLineEdit*>(QStringLiteral("edTitle"))->setText(QStringLiteral("  Drenaże  "));
        d.accept();
    };
    Command(w, "miAddTab")->trigger();
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Dane rozdziału/tabeli w katalogu")});
    EXPECT_EQ(proposed, QStringLiteral("0103"));
    EXPECT_EQ(parentText, QStringLiteral("01 - Roboty ziemne"));
    // Asks for parent, catalogue, type and title in one query, so a wrong value in one of these
    // columns shows as a row that is not found.
    const int added = dbtest::QueryInt(sql->Q7CDatabase,
        QStringLiteral("select TAB_ID from TAB where TAB_SYMBOL = '0103' and TAB_TABID = ? and TAB_KNRID = ? "
                       "and TAB_TYPE = '0' and TAB_DEF = '1' and TAB_TITLE = 'Drenaże'"),
        {TFbParam::Integer(ch01), TFbParam::Integer(knrKey)});
    ASSERT_GT(added, 0);
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
    ASSERT_TRUE(tree->currentItem());
    // The new row is known to the tree only after the children of chapter 01 were read again, and
    // the selection has to land on it.
    EXPECT_EQ(TFQ7CSelTable::NodeOf(tree->currentItem()).Id, added);
    EXPECT_EQ(w.FindNode(ch01)->childCount(), 3);
    EXPECT_TRUE(tree->isEnabled());

    // Modified: the row is read by its id, the symbol keeps the parent's part.
    modal.steps << [&](QDialog& d) {
        proposed = d.findChild<QLineEdit*>(QStringLiteral("edSymbol"))->text();
        d.findChild<QLineEdit*>(QStringLiteral("edTitle"))->setText(QStringLiteral("Drenaże rurowe"));
        d.accept();
    };
    Command(w, "miModTab")->trigger();
    // A chapter that is modified keeps its own number: 0103 is offered again although it is used
    // by now, and not the next free 0104.
    EXPECT_EQ(proposed, QStringLiteral("0103"));
    // The row is found under the same TAB_ID, so a chapter is changed in place, unlike a position,
    // which the page stores as a new row.
    EXPECT_EQ(Count(QStringLiteral("TAB where TAB_ID = ? and TAB_TITLE = 'Drenaże rurowe'"), {TFbParam::Integer(added)}), 1);
    EXPECT_EQ(TFQ7CSelTable::NodeOf(tree->currentItem()).Id, added);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("0103 - Drenaże rurowe"));
}

TEST_F(SelTable, ChapterDialogRefusesBadInputAndLosesNothing)
{
    // A symbol not ending in two digits stays in the dialog and stores nothing.
    TFQ7CAddTab dialog(*sql, QStringLiteral("Katalog KNR 2-02"), 0, knrKey);
    Activate(dialog);
    dialog.SetNew(QString(), QStringLiteral("0A"));
    // accept() is called straight, without a button, so it is the dialog's own check that has to
    // refuse 0A.
    dialog.accept();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Niepoprawny symbol")});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.TabId(), 0);
    // Five are the rows SetUp stored: two chapters, two tables and one position.
    EXPECT_EQ(Count(QStringLiteral("TAB")), 5);

    // A catalogue that is gone: the procedure fails, the box tells why, nothing stays.
    TFQ7CAddTab orphan(*sql, QStringLiteral("Katalog X"), 0, knrKey + 1000);
    // SetUp leaves a single catalogue, so no row of KNR has this key. The symbol 07 is a proper
    // one, which lets the input pass the check and reach the database.
    orphan.SetNew(QString(), QStringLiteral("07"));
    prompts->boxes.clear();
    orphan.accept();
    ASSERT_EQ(prompts->boxes.size(), 1);
    // Only the beginning is compared, since the rest of the box is the database's own message.
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Niepowoedznie aktualizacji bazy danych.\n\r")));
    EXPECT_NE(orphan.result(), QDialog::Accepted);
    EXPECT_EQ(Count(QStringLiteral("TAB")), 5);

    // A row that does not exist cannot be modified.
    TFQ7CAddTab missing(*sql, QString(), 0, knrKey);
    prompts->boxes.clear();
    // Failure is told by the return value and one box; the caller must not show the dialog then,
    // as it holds no row.
    EXPECT_FALSE(missing.LoadRow(999999));
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Niepowodzenie odczytu z bazy danych")});

    // A title holding quotes goes through as a value.
    TFQ7CAddTab quoted(*sql, QString(), 0, knrKey);
    quoted.SetNew(QString(), QStringLiteral("05"));
    quoted.findChild<QLineEdit*>(QStringLiteral("edTitle"))->setText(QStringLiteral("O'Brien'); delete from TAB; --"));
    quoted.accept();
    EXPECT_EQ(quoted.result(), QDialog::Accepted);
    // Six are the five rows of SetUp and the new one. Had the title become part of the statement,
    // its quote would have ended the text there.
    EXPECT_EQ(Count(QStringLiteral("TAB")), 6);
    EXPECT_EQ(Count(QStringLiteral("TAB where TAB_TITLE = ?"), {TFbParam::String(QStringLiteral("O'Brien'); delete from TAB; --"))}), 1);
}

TEST_F(SelTable, DeleteTakesTheSubtreeAfterConfirmation)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    w.SelectNode(w.FindNode(ch01));
    ASSERT_TRUE(Command(w, "miDelete")->isEnabled());

    // The answer has to be in place before the command, since the question is asked while the
    // trigger runs.
    prompts->answers = {q7::BtnNo};
    Command(w, "miDelete")->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Usunąć wybrany element katalogu?"));
    EXPECT_EQ(prompts->boxes[0].defaultButton, q7::BtnYes);
    // After "no" both the rows in the base and the node in the tree are as before.
    EXPECT_EQ(Count(QStringLiteral("TAB")), 5);
    EXPECT_TRUE(w.FindNode(ch01));

    prompts->answers = {q7::BtnYes};
    Command(w, "miDelete")->trigger();
    // The chapter, its two tables and the position with its measurement are gone.
    EXPECT_EQ(Count(QStringLiteral("TAB")), 1);
    EXPECT_EQ(Count(QStringLiteral("TAB where TAB_ID = ?"), {TFbParam::Integer(ch02)}), 1);
    // The one measurement belonged to position 010201, two levels below the chapter, so an empty
    // SUR shows that the deletion went all the way down.
    EXPECT_EQ(Count(QStringLiteral("SUR")), 0);
    EXPECT_FALSE(w.FindNode(ch01));
    // The selection goes to the parent of the deleted node, which is the root for a chapter at the
    // top.
    EXPECT_EQ(w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"))->currentItem(), w.FindNode(0));
    // The root cannot be deleted.
    EXPECT_FALSE(Command(w, "miDelete")->isEnabled());
}

// ---- Saving a position ----

TEST_F(SelTable, SaveChecksThePlaceAndTheSymbolBeforeThePage)
{
    FakeSource source(*sql);
    // Declared before the window, so it is destroyed after it: the window requires that its page
    // outlives it.
    FakePage page(*sql);
    TFQ7CSelTable w(source, sql.get(), &page);
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    w.FindNode(ch01)->setExpanded(true);
    w.SelectNode(w.FindNode(t0102));
    auto* save = w.findChild<QPushButton*>(QStringLiteral("btSave"));
    // Saving belongs to edit mode, and while browsing the button is off even though a page was
    // given.
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(Command(w, "miAddPos")->isEnabled());
    Command(w, "miAddPos")->trigger();
    EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeEdit);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(w.findChild<QTabWidget*>(QStringLiteral("pcPages"))->currentWidget()->objectName(), QStringLiteral("tsEdit"));
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("010202"));   // 010201 is used

    // 1. The root is no place for a position.
    w.SelectNode(w.FindNode(0));
    // Choosing another node does not end edit mode, so the place of a new position can still be
    // changed; whether it is a fit place is judged only now.
    save->click();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral(
        "Niepoprawne położenie zapisywanych danych.W strukturze należy wskazać tabelę, w jakiej mają zostać zapisane dane.")});
    // The page notes a call before it does anything else, so an empty list means that it was not
    // asked at all.
    EXPECT_TRUE(page.Saved.isEmpty());

    // 2. A new position under a symbol its table already has.
    w.SelectNode(w.FindNode(t0102));
    w.findChild<QLineEdit*>(QStringLiteral("edTable"))->setText(QStringLiteral("010201"));
    prompts->boxes.clear();
    save->click();
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Zapis o symbolu <010201> już jest w tym katalogu")});
    EXPECT_TRUE(page.Saved.isEmpty());
    // A refused save stays in edit mode, so the data on the page can be corrected and saved again.
    EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeEdit);

    // "Anuluj" in edit mode returns to browsing.
    w.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
    // The same button closes the window while browsing, so here it takes two presses to leave.
    EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeBrowse);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(SelTable, EditedPositionIsSavedUnderItsOwnSymbol)
{
    FakeSource source(*sql);
    FakePage page(*sql);
    TFQ7CSelTable w(source, sql.get(), &page);
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    w.FindNode(ch01)->setExpanded(true);
    w.FindNode(t0102)->setExpanded(true);
    w.SelectNode(w.FindNode(p010201));
    ASSERT_TRUE(Command(w, "miModPos")->isEnabled());
    Command(w, "miModPos")->trigger();
    EXPECT_EQ(page.Clears, 1);
    // The window hands the TAB_ID to the page, which is how the page knows to replace this row
    // instead of adding another.
    EXPECT_EQ(page.EditedId(), p010201);
    EXPECT_TRUE(page.LoadedXml.contains(QStringLiteral("<POZYCJA>")));
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("010201"));
    EXPECT_TRUE(prompts->boxes.isEmpty());

    w.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
    // The symbol 010201 is in the table already, but it is the edited position's own, so the check
    // for duplicates must let it pass.
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // The place passed on is the table 0102 and not the selected position, which is itself the row
    // to be replaced.
    EXPECT_EQ(page.Saved, QStringList{QStringLiteral("%1/%2/010201").arg(t0102).arg(knrKey)});
    // The parent's children read again; the new row selected; browsing again.
    const int saved = page.EditedId();
    EXPECT_NE(saved, p010201);
    // The old row was deleted and a new one inserted, so there is still one position in the table,
    // though under another id.
    EXPECT_EQ(Count(QStringLiteral("TAB where TAB_TABID = ?"), {TFbParam::Integer(t0102)}), 1);
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(TFQ7CSelTable::NodeOf(tree->currentItem()).Id, saved);
    EXPECT_EQ(w.FindNode(t0102)->childCount(), 1);
    // The old id no longer leads to a node, so the tree must have read the table's children again
    // instead of keeping the former item.
    EXPECT_FALSE(w.FindNode(p010201));
    EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeBrowse);
    EXPECT_TRUE(tree->isEnabled());

    // A page that cannot read the position: its reason inside the window's words.
    page.Failure = QStringLiteral("Pusta lista danych pozycji");
    // The command works on the position saved above, which is still selected; only the page fails
    // this time.
    Command(w, "miModPos")->trigger();
    EXPECT_EQ(prompts->boxTexts(),
              QStringList{QStringLiteral("Niepowodzenie odczytu tabeli z katalogu\n\rPusta lista danych pozycji")});
}

// ---- Work list ----

TEST_F(SelTable, WorkListShowsTheLibraryTextOrSaysThereIsNone)
{
    FakeSource source(*sql);
    struct Case {
        int count;
        const char* text;
        const char* shown;
    };
    // The third case pairs a count of -1 with a text: the count decides, so leftover text is not
    // shown as a work list.
    const Case cases[] = {
        {2, "1. Wykopanie rowu\r\n2. Zasypanie", "1. Wykopanie rowu\r\n2. Zasypanie"},
        {0, "", "<Brak listy robót dla tego obiektu>"},
        {-1, "resztki", "<Brak listy robót dla tego obiektu>"},
    };
    for (const Case& c : cases) {
        source.LroCount = c.count;
        source.LroText = QString::fromUtf8(c.text);
        EXPECT_EQ(LroListText(source, QStringLiteral("KNR 2-02"), QStringLiteral("0102")), QString::fromUtf8(c.shown));
    }

    // "LR" passes the name of the catalogue's files and the table field to the window.
    AddHandCatalogue(source);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    // Typed in small letters, the catalogue is still found under its capitals, and the work list
    // must be asked for by K999 and not by what was typed.
    w.LoadKnr(QStringLiteral("knr 9-99"));
    w.FindNode(2)->setExpanded(true);
    w.SelectNode(w.FindNode(22));
    source.LroCount = 1;
    source.LroText = QStringLiteral("Tynkowanie\n\rGruntowanie\n\r");   // the library's line breaks
    // The loop above asked the same source three times, and those entries would stand before the
    // ones expected here.
    source.LroAsked.clear();
    q7::ScriptedModalGuard modal;
    QString memo;
    modal.steps << [&](QDialog& d) {
        memo = d.findChild<QPlainTextEdit*>(QStringLiteral("meList"))->toPlainText();
        d.accept();
    };
    w.findChild<QPushButton*>(QStringLiteral("btLr"))->click();
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Lista robót")});
    // Node 22 has no position text, yet its symbol 0217 stands in the table field, and that is all
    // the work list needs.
    EXPECT_EQ(source.LroAsked, (QStringList{QStringLiteral("K999"), QStringLiteral("0217")}));
    // Each \n\r of the library has to come out as one line break, without an empty line between
    // the entries.
    EXPECT_EQ(memo, QStringLiteral("Tynkowanie\nGruntowanie\n"));

    // The window keeps its size under "Q7CLroLst".
    QSize shown;
    modal.steps << [&](QDialog& d) {
        d.resize(610, 330);
        d.accept();
    };
    // The second opening makes a dialog of its own, so it can have the size of the first only if
    // that was stored on closing and read again on showing.
    modal.steps << [&](QDialog& d) {
        shown = d.size();
        d.accept();
    };
    ShowLroList(source, QStringLiteral("KNR 9-99"), QStringLiteral("0217"));
    ShowLroList(source, QStringLiteral("KNR 9-99"), QStringLiteral("0217"));
    EXPECT_EQ(shown, QSize(610, 330));
}

TEST_F(SelTable, DescriptionPageAndBackToBrowsing)
{
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("pcPages"));
    // The tabs are hidden, so the page changes only through the buttons, the commands and the
    // choice of a node.
    EXPECT_TRUE(pages->tabBar()->isHidden());
    w.findChild<QPushButton*>(QStringLiteral("btTx"))->click();
    EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeText);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsText"));
    w.SelectNode(w.FindNode(ch01));
    // Selecting a node ends the description page and goes back to browsing, whereas edit mode
    // stays as it is.
    EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeBrowse);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsView"));
    EXPECT_EQ(w.GetTableSymbol(), QStringLiteral("01"));
}

namespace {

// Settings of folders of the test's own while it lives, the program's catalogues' one holding
// the folder "Opisy": Page is where the description page of KNR 2-02 is found.
struct DescriptionFolder {
    // Starts from the usual values and replaces two folders with fresh ones, then puts its own
    // settings in the place of the program's. It has to be declared before the window that reads
    // them, so that the window is gone when the settings are.
    DescriptionFolder()
    {
        config.LoadValues();
        const QString data = q7test::freshDir(QStringLiteral("seltable-catalogues"));
        config.Values[config.IndexOf(QStringLiteral("Folder bazy KATALOGI"))] = data;
        config.Values[config.IndexOf(QStringLiteral("Folder bazy TXT"))] = q7test::freshDir(QStringLiteral("seltable-txt"));
        FQ7CConfig = &config;
        Page = QDir(DescriptionFolderOf(data)).filePath(CatalogueDescriptionName(QStringLiteral("KNR 2-02")));
        QDir().mkpath(DescriptionFolderOf(data));
    }
    ~DescriptionFolder() { FQ7CConfig = previous; }
    // A copy would put the former settings back when it ends, while the original still relies on
    // its own being in force.
    DescriptionFolder(const DescriptionFolder&) = delete;
    DescriptionFolder& operator=(const DescriptionFolder&) = delete;

    TQ7CConfig config;
    // Set before the body of the constructor runs, so it still catches the pointer that the body
    // then replaces.
    TQ7CConfig* previous = FQ7CConfig;
    QString Page;
};

}

TEST_F(SelTable, ADescriptionPageIsShownOrRefusedInBoundedTime)
{
    // The catalogue's page as the folder "Opisy" holds it, with no text of the catalogue to
    // make it anew: one word of 512 KB held the window for half a minute, 20 000 anchors for
    // as long (now read as titles first), 20 000 named elements are refused; a case that runs
    // away ends the test program.
    const DescriptionFolder folder;
    const QString& page = folder.Page;
    // Opening a file for writing creates the file but not its folder, so the folder must be there
    // already.
    ASSERT_TRUE(QFileInfo(page).dir().exists());
    QByteArray anchors, named;
    for (int i = 0; i < 20000; ++i) {
        anchors += "<a name=\"T" + QByteArray::number(i) + "\">x</a> ";
        named += "<b id=\"T" + QByteArray::number(i) + "\">x</b> ";
    }
    // Tables of rows of five cells (300 rows are 35 KB), and their text as Qt reads it.
    auto table = [](int rows) {
        // The number in the first cell differs from row to row, so a row that got lost or changed
        // places would show in the compared text.
        QByteArray html = "<table border=\"1\">";
        for (int r = 0; r < rows; ++r)
            html += "<tr><td>" + QByteArray::number(r + 1) + "</td><td>Wykop</td><td>m3</td><td>2,50</td><td>kat. II</td></tr>\n";
        return html + "</table>";
    };
    auto text = [](const QByteArray& html) {
        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(html));
        return doc.toPlainText();
    };
    // The first page holds the byte EA, which is to be shown as "ę". Its literal is split in two
    // because the "c" that follows is a hexadecimal digit too and would be read as part of the
    // escape.
    const struct {
        const char* what;
        QByteArray page;
        PageRefusal refusal;
        // Compared after line breaks are taken out of both texts, so two paragraphs x and y are
        // expected as "xy"; the words and their order count, not where the lines end.
        QString text;   // shown
    } cases[] = {
        {"a description", "<h3>Katalog KNR 2-02</h3><pre>Wykopy r\xEA" "czne</pre>", PageRefusal::None,
         QStringLiteral("Katalog KNR 2-02\nWykopy ręczne")},
        {"one word of 512 KB", QByteArray(512 * 1024, 'x'), PageRefusal::None, QString(512 * 1024, u'x')},
        {"20 000 anchors", anchors, PageRefusal::None, QStringLiteral("x ").repeated(20000)},
        {"20 000 named elements", named, PageRefusal::TooComplex, {}},
        // Two margins of 17 000 000 pixels held the window for ever; tables of a few hundred
        // rows and more were refused as too complex; a page laid out higher than Qt lays out is.
        {"the page of 76 bytes", "<p style=\"margin-top:17000000px\">x</p><p style=\"margin-top:17000000px\">y</p>", PageRefusal::None,
         QStringLiteral("xy")},
        {"a table of 300 rows", table(300), PageRefusal::None, text(table(300))},
        {"a table of 2000 rows", table(2000), PageRefusal::None, text(table(2000))},
        {"a table of 5000 rows", table(5000), PageRefusal::None, text(table(5000))},
        {"3000 paragraphs, each 17 000 000 pixels below the last", QByteArray("<p style=\"margin-top:17000000px\">x</p>").repeated(3000),
         PageRefusal::TooLong, {}},
    };
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    auto* browser = w.findChild<TOxWebBrowser*>(QStringLiteral("wbText"));
    // Armed anew for each page, so the five seconds are the limit of one click and not of the
    // whole list.
    q7test::Watchdog dog(std::chrono::seconds(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The block ends before the button is pressed, which closes the file and writes out
            // its last bytes; otherwise the window could read half a page.
            QFile f(page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.page);
        }
        dog.arm(c.what);
        w.findChild<QPushButton*>(QStringLiteral("btTx"))->click();
        dog.disarm();
        // The window turns to the description page even when the text is refused, so the mode does
        // not tell whether it was shown; the browser's Refusal() does.
        EXPECT_EQ(w.Mode(), TFQ7CSelTable::ModeText);
        // Shown, or on a machine too slow for it refused in time.
        if (c.refusal == PageRefusal::None && browser->Refusal() == PageRefusal::None)
            EXPECT_EQ(browser->toPlainText().remove(QChar(0x200B)).remove(u'\n'), QString(c.text).remove(u'\n'));
        else if (c.refusal == PageRefusal::TooLong && browser->Refusal() == PageRefusal::TooSlow)
            continue;
        else
            EXPECT_EQ(browser->Refusal(), c.refusal == PageRefusal::None ? PageRefusal::TooSlow : c.refusal);
    }
    q7test::SaveScreenshot(w);
}

}

TEST_F(SelTable, ADescriptionPageIsLaidOutAnewWithinTheViewsBoundsAsTheWindowNarrowsAndZooms)
{
    // A page nearly as high as the page view lays out, shown in "Opis", the window and the
    // page's side of it at their narrowest, then Ctrl and the wheel over the page, notch after
    // notch: Qt laid the page out anew in the background with no bound and held the window for
    // ever once the page was over twice as high as that. Each step is laid out whole at once,
    // or not made; a step that runs away ends the test program.
    const DescriptionFolder folder;
    FakeSource source(*sql);
    TFQ7CSelTable w(source, sql.get());
    Activate(w);
    w.LoadKnr(QStringLiteral("KNR 2-02"));
    auto* browser = w.findChild<TOxWebBrowser*>(QStringLiteral("wbText"));
    // The height of a page depends on the font, so the page is made for the one the browser really
    // has and only after the window exists.
    const pagerelayout::Page page = pagerelayout::NearlyTooLong(browser->font());
    {
        QFile f(folder.Page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page.bytes);
    }
    q7test::Watchdog dog("shown", std::chrono::seconds(10));
    w.findChild<QPushButton*>(QStringLiteral("btTx"))->click();
    ASSERT_EQ(w.Mode(), TFQ7CSelTable::ModeText);
    ASSERT_EQ(browser->Refusal(), PageRefusal::None);
    // Text and font size are kept from before the changes, to show at the end that the page grew
    // larger but lost nothing.
    const QString text = browser->toPlainText();
    const qreal size = browser->font().pointSizeF();
    dog.arm("narrowed");
    // A width of 1 is below what the window allows, so it stops at its minimum.
    w.resize(1, w.height());
    // The splitter shares out the width in the proportion of these numbers, so the page's side is
    // pushed to its narrowest, where the text takes the most lines.
    w.findChild<QSplitter*>()->setSizes({10000, 1});
    QCoreApplication::processEvents();
    for (int step = 1; step <= 10; ++step) {
        SCOPED_TRACE(step);
        // The step is part of the name, so a run that is cut off tells at which size it happened.
        dog.arm("Ctrl and the wheel, step " + std::to_string(step));
        pagerelayout::CtrlWheel(*browser->viewport(), 3);
        QCoreApplication::processEvents();
        // What Qt lays out of the page when it is asked for its end (a scroll to the end).
        const qreal height = browser->document()->size().height();
        // Disarmed only after the height was asked for, because that call lays out the rest of the
        // page and may itself take the time.
        dog.disarm();
        ASSERT_EQ(browser->Refusal(), PageRefusal::None);
        EXPECT_LE(height, MaxPageHeight);
    }
    // Larger as far as the page could be laid out, not to the end.
    EXPECT_GT(browser->font().pointSizeF(), size);
    // Ten steps of 3 could add 30 points: from a size of 9 the result must lie above 9 and below
    // 39, so some steps were made and at least one was not made in full.
    EXPECT_LT(browser->font().pointSizeF(), size + 10 * 3);
    // Written as a plain comparison, so a failure does not print the two long texts.
    EXPECT_TRUE(browser->toPlainText() == text);
    q7test::SaveScreenshot(w, QStringLiteral("description_zoomed"));
}
