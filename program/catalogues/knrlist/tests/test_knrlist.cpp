// The catalogue chooser and the catalogue-list update over a real database (embedded engine).
#include "Q7CKnrList.h"
#include "Q7CKnrUpdate.h"

#include <Q7CDataSql.h>
#include <Q7CXml.h>
#include <dbtestenv.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// One KATALOG entry, filled by position. The first three fields differ from case to case and the
// rest have defaults, so {"K8", "KNR 8", "1"} sets version "1" and leaves issue at its own "1".
// Inserting a field before version would silently shift the lists below.
struct Cat {
    QString symbol;
    QString sign;
    QString version;
    QString name = QStringLiteral("Roboty ziemne");
    QString issue = QStringLiteral("1");
    QString vendor = QStringLiteral("Wydawca");
    // "N" gives a row whose Active is false. The update still stores such a catalogue as active,
    // see NewAndChangedRowsAreStored.
    QString active = QStringLiteral("T");
};

// A library's catalogue list.
QString Katalogi(const QList<Cat>& cats)
{
    // The declaration names Windows-1250 although the text is passed on as a QString, already
    // decoded. Polish letters must come through unchanged all the same, which
    // NewAndChangedRowsAreStored checks.
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r<KATALOGI>\n\r");
    // All seven values go into one arg() call, which replaces the markers in a single pass, so a
    // value that itself contains "%1" is left alone. Apart from grupa the template has no quotes
    // of its own, because XmlQuotedAttr supplies them.
    for (const Cat& c : cats)
        s += QStringLiteral("<KATALOG symbol=%1 oznaczenie=%2 wydanie=%3 wydawca=%4 opis=%5 wersja=%6 grupa=\"G\" aktywny=%7></KATALOG>\n\r")
                 .arg(XmlQuotedAttr(c.symbol), XmlQuotedAttr(c.sign), XmlQuotedAttr(c.issue), XmlQuotedAttr(c.vendor),
                      XmlQuotedAttr(c.name), XmlQuotedAttr(c.version), XmlQuotedAttr(c.active));
    return s + QStringLiteral("</KATALOGI>");
}

// The events are processed before returning so that the window is shown and laid out when a test
// asks for visibility, focus or sizes.
void Show(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    QCoreApplication::processEvents();
}

QStringList Children(const QTreeWidgetItem* node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

// The database is opened once for each test suite and table KNR is emptied before each test, so a
// test may leave rows behind but must insert whatever it relies on. The static pointer is shared
// by the derived fixtures, and each suite sets it afresh.
class KnrFixture : public ::testing::Test {
protected:
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("knrlist"));
        ASSERT_TRUE(sql);
    }
    // Let go at the end of the suite, as a static member would otherwise live until after main has
    // returned.
    static void TearDownTestSuite() { sql.reset(); }

    void SetUp() override
    {
        // Asserted again for each test: a fatal failure in SetUp keeps the test body from running,
        // so no test dereferences a null database.
        ASSERT_TRUE(sql);
        dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
    }

    // Designation and symbol get the same text, and link is the number of the socket the row
    // belongs to, 0 being the SQL base. KNR_DEF is not written, so Table shows it as 0.
    static void AddKnr(const QString& sign, const QString& version = QStringLiteral("1.0"), int link = 0,
                       bool active = true, const QString& name = QStringLiteral("Nazwa"))
    {
        dbtest::Exec(*sql,
                     QStringLiteral("insert into KNR (KNR_SYMBOL, KNR_SIGN, KNR_ISSUE, KNR_VENDOR, KNR_NAME, "
                                    "KNR_VERSION, KNR_GROUP, KNR_ACT, KNR_LINK) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {TFbParam::String(sign), TFbParam::String(sign), TFbParam::String(QStringLiteral("1")),
                      TFbParam::String(QStringLiteral("W")), TFbParam::String(name), TFbParam::String(version),
                      TFbParam::String(QStringLiteral("G")),
                      TFbParam::String(active ? QStringLiteral("A") : QStringLiteral("N")), TFbParam::Integer(link)});
    }

    // "SIGN|VERSION|ACT|LINK|NAME" of every row, ordered by designation.
    static QStringList Table()
    {
        // A transaction started anew for each call cannot hold on to a snapshot older than the
        // test's last commit.
        TFbTransaction t(sql->Q7CDatabase);
        t.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, t);
        // KNR_LINK as second key fixes the order of equal designations from two libraries.
        // Capitals sort before small letters here, so "KNR 4-01" is expected ahead of "Knr 2-02".
        // KNR_DEF comes out as a sixth field, the "|0" that ends the expected rows.
        q.SetSQL(QStringLiteral("select KNR_SIGN, KNR_VERSION, KNR_ACT, KNR_LINK, KNR_NAME, KNR_DEF from KNR order by KNR_SIGN, KNR_LINK"));
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << QStringList{q.Field(0).AsString(), q.Field(1).AsString(), q.Field(2).AsString(),
                               QString::number(q.Field(3).AsInteger()), q.Field(4).AsString(),
                               QString::number(q.Field(5).AsInteger())}
                       .join(u'|');
        q.Close();
        t.Commit();
        return out;
    }

    // A new guard for each test, so boxes starts empty. Message boxes are recorded in it instead
    // of waiting for a user.
    q7::ScriptedPromptsGuard prompts;
};

// ---- The chooser ----

class KnrList : public KnrFixture {
protected:
    // Types the symbol and presses OK.
    static bool Choose(TFQ7CKnrList& dlg, const QString& symbol)
    {
        // The steps depend on their order: accept refuses while a group node is current, so the
        // text must have selected its catalogue first. SelectByText is called by hand because
        // setText does not emit textEdited.
        Show(dlg);
        dlg.SymbolEdit()->setText(symbol);
        dlg.SelectByText();
        dlg.accept();
        // Showing a dialog does not clear result(), so Accepted may be left over from an earlier
        // round of the same chooser. Only together with the closed window does it prove that this
        // OK was taken.
        return dlg.result() == QDialog::Accepted && !dlg.isVisible();
    }
};

TEST_F(KnrList, TreeHoldsActiveAndInactiveCataloguesSorted)
{
    // KNR 4-01 goes in before KNR 2-02, so the order expected below comes from sorting and not
    // from the order of insertion.
    AddKnr(QStringLiteral("KNR 4-01"));
    AddKnr(QStringLiteral("KNR 2-02"));
    AddKnr(QStringLiteral("KNNR 1"), QStringLiteral("1.0"), 1, false);
    TFQ7CKnrList dlg(*sql);
    Show(dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Lista katalogów KNR"));
    ASSERT_EQ(dlg.Tree()->topLevelItemCount(), 3);
    EXPECT_EQ(dlg.Tree()->topLevelItem(0)->text(0), QStringLiteral("Ostatnio używane"));
    EXPECT_EQ(dlg.Tree()->topLevelItem(1)->text(0), QStringLiteral("Aktywne"));
    EXPECT_EQ(dlg.Tree()->topLevelItem(2)->text(0), QStringLiteral("Nieaktywne"));
    EXPECT_EQ(Children(dlg.ActiveNode()),
              (QStringList{QStringLiteral("KNR 2-02 Nazwa (1)"), QStringLiteral("KNR 4-01 Nazwa (1)")}));
    EXPECT_EQ(Children(dlg.InactiveNode()), QStringList{QStringLiteral("KNNR 1 Nazwa (1)")});
    EXPECT_TRUE(Children(dlg.RecentNode()).isEmpty());
    // The recent group is current at first, which is why OK starts disabled even when there are
    // catalogues.
    EXPECT_EQ(dlg.Tree()->currentItem(), dlg.RecentNode());
    EXPECT_TRUE(dlg.ActiveNode()->isExpanded());
}

TEST_F(KnrList, RecentListKeepsTenNewestWithoutDuplicates)
{
    // Padding to two digits turns 1 into "KNR 01", so the sorted order is also the numeric one.
    for (int i = 1; i <= 11; ++i)
        AddKnr(QStringLiteral("KNR %1").arg(i, 2, 10, QLatin1Char('0')));
    TFQ7CKnrList dlg(*sql);
    // The symbols are typed in small letters, yet the recent list and GetKnrSymbol must give the
    // designation as the table spells it, "KNR 10" and not "knr 10".
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(Choose(dlg, QStringLiteral("knr %1").arg(i, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(dlg.Recent().size(), 10);
    EXPECT_EQ(dlg.Recent().first(), QStringLiteral("KNR 10"));
    EXPECT_EQ(dlg.GetKnrSymbol(), QStringLiteral("KNR 10"));

    // Chosen again: moved to the top, not added twice.
    ASSERT_TRUE(Choose(dlg, QStringLiteral("KNR 05")));
    // Before this choice the list ran 10, 09, ... 01. Taking 05 out of its place and putting it in
    // front gives 05, 10, 09, and the length stays ten.
    EXPECT_EQ(dlg.Recent().mid(0, 3),
              (QStringList{QStringLiteral("KNR 05"), QStringLiteral("KNR 10"), QStringLiteral("KNR 09")}));
    EXPECT_EQ(dlg.Recent().size(), 10);
    EXPECT_EQ(dlg.Recent().count(QStringLiteral("KNR 05")), 1);

    // An eleventh catalogue drops the oldest one (KNR 01).
    ASSERT_TRUE(Choose(dlg, QStringLiteral("KNR 11")));
    EXPECT_EQ(dlg.Recent().size(), 10);
    EXPECT_EQ(dlg.Recent().first(), QStringLiteral("KNR 11"));
    EXPECT_FALSE(dlg.Recent().contains(QStringLiteral("KNR 01")));
    // The list was 05, 10, 09, 08, 07, 06, 04, 03, 02, 01. With 11 in front it would have eleven
    // entries, so 01 falls off and 02 is last.
    EXPECT_EQ(dlg.Recent().last(), QStringLiteral("KNR 02"));

    // The nodes follow the list, also after the next show has rebuilt the tree.
    QStringList expected;
    for (const QString& key : dlg.Recent())
        expected << key + QStringLiteral(" Nazwa (1)");
    // The nodes are compared while the window is still hidden after the last OK, so accept itself
    // must update them. The show that follows checks the other path, the rebuild from the stored
    // list.
    EXPECT_EQ(Children(dlg.RecentNode()), expected);
    Show(dlg);
    EXPECT_EQ(Children(dlg.RecentNode()), expected);
    dlg.reject();
}

TEST_F(KnrList, UnknownSymbolIsRefusedAndTopNodeKeepsTheWindowOpen)
{
    AddKnr(QStringLiteral("KNR 2-02"));
    TFQ7CKnrList dlg(*sql);
    Show(dlg);
    // The box quotes the symbol without the blanks around it, so the text is trimmed before it is
    // reported.
    dlg.SymbolEdit()->setText(QStringLiteral("  XYZ "));
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Nieznany symbol <XYZ> katalogu"));

    // A known symbol while a top node is selected: no box, still open.
    dlg.SymbolEdit()->setText(QStringLiteral("KNR 2-02"));
    // The group is made current after the text is set, so the field and the tree disagree: the
    // text names a known catalogue but the node is no catalogue, and the node decides.
    dlg.Tree()->setCurrentItem(dlg.ActiveNode());
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    // Still the one box from the unknown symbol above; the list of boxes is not cleared between
    // steps.
    EXPECT_EQ(prompts->boxes.size(), 1);
    dlg.reject();
    EXPECT_FALSE(dlg.isVisible());
    // Neither a refused OK nor Cancel may add to the recent list.
    EXPECT_TRUE(dlg.Recent().isEmpty());
}

// A fresh install has no catalogue: the chooser says where catalogues come from, and OK stays
// off until a catalogue (not a group) is the chosen node, however it became current.
TEST_F(KnrList, OkOnlyForACatalogueAndAnEmptyListSaysWhereCataloguesComeFrom)
{
    {
        TFQ7CKnrList dlg(*sql);
        Show(dlg);
        EXPECT_TRUE(dlg.EmptyHint()->isVisible());
        const QString hint = dlg.EmptyHint()->text();
        // Only the fragments a user needs in order to act are checked, so the sentence around them
        // can be reworded freely.
        for (const char* part : {".q7k", "Rejestr katalogów KNR", "Wczytaj katalog z pliku", "Folder bazy KNR"})
            EXPECT_TRUE(hint.contains(QString::fromUtf8(part))) << part << " in " << hint.toStdString();
        for (QTreeWidgetItem* group : {dlg.RecentNode(), dlg.ActiveNode(), dlg.InactiveNode()}) {
            dlg.Tree()->setCurrentItem(group);
            EXPECT_FALSE(dlg.OkButton()->isEnabled()) << group->text(0).toStdString();
        }
        // Clicking a disabled button does nothing in Qt, so there is neither a box nor a closed
        // window. Calling accept directly would go past the button and test something else.
        dlg.OkButton()->click();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
        dlg.reject();
    }
    // EmptyListText takes the folder and the example file as arguments, so both can be checked
    // without such paths on the disk. Each is tried with the other left empty.
    EXPECT_TRUE(TFQ7CKnrList::EmptyListText(QStringLiteral("/dane/KNR"), QString()).contains(QStringLiteral("(/dane/KNR)")));
    EXPECT_TRUE(TFQ7CKnrList::EmptyListText(QString(), QStringLiteral("/p/examples/PRZYKLAD.q7k")).contains(QStringLiteral("/p/examples/PRZYKLAD.q7k")));

    AddKnr(QStringLiteral("KNR 2-02"));
    AddKnr(QStringLiteral("KNR 4-01"));
    TFQ7CKnrList dlg(*sql);
    Show(dlg);
    EXPECT_FALSE(dlg.EmptyHint()->isVisible());
    // Catalogues exist now, but the current node after showing is still a group.
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    // Moved to by the keyboard: the catalogue's designation goes into the field, OK takes it.
    dlg.Tree()->setCurrentItem(dlg.ActiveNode()->child(1));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    EXPECT_EQ(dlg.SymbolEdit()->text(), QStringLiteral("KNR 4-01"));
    // Typing chooses a node without losing what was typed.
    dlg.SymbolEdit()->setText(QStringLiteral("knr 2"));
    dlg.SelectByText();
    EXPECT_EQ(dlg.SymbolEdit()->text(), QStringLiteral("knr 2"));
    EXPECT_TRUE(dlg.OkButton()->isEnabled());
    // "akt" matches the group "Aktywne", so OK goes off again although a catalogue was chosen a
    // moment ago.
    dlg.SymbolEdit()->setText(QStringLiteral("akt"));
    dlg.SelectByText();
    EXPECT_FALSE(dlg.OkButton()->isEnabled());
    dlg.Tree()->setCurrentItem(dlg.ActiveNode()->child(0));
    dlg.OkButton()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.GetKnrSymbol(), QStringLiteral("KNR 2-02"));
}

struct SelectCase {
    const char* typed;
    const char* selected;   // text of the node selected
};

// Takes Choose and the database from KnrList and one SelectCase for each run, so every typed text
// starts with an empty table and a new chooser.
class KnrSelect : public KnrList, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(KnrSelect, TypingSelectsNode)
{
    // "KNR 2-02" comes first in the tree, "KNR 2" (inactive) later: a node with the text and a
    // blank wins over an earlier mere prefix.
    AddKnr(QStringLiteral("KNR 2-02"));
    // Inactive, so the row lands in the last group, behind KNR 2-02.
    AddKnr(QStringLiteral("KNR 2"), QStringLiteral("1.0"), 0, false);
    TFQ7CKnrList dlg(*sql);
    Show(dlg);
    dlg.SymbolEdit()->setText(QString::fromUtf8(GetParam().typed));
    dlg.SelectByText();
    // A fatal check, since the next line dereferences the item.
    ASSERT_TRUE(dlg.Tree()->currentItem());
    EXPECT_EQ(dlg.Tree()->currentItem()->text(0), QString::fromUtf8(GetParam().selected));
    dlg.reject();
}

// For "knr 2" the node "KNR 2 Nazwa (1)" has the text followed by a blank and beats "KNR 2-02". No
// node has "KNR 2-0" and a blank, so there the first mere prefix wins. Group names match too, and
// a text that is empty or matches nothing falls back to the first group.
INSTANTIATE_TEST_SUITE_P(Cases, KnrSelect,
                         ::testing::Values(SelectCase{"knr 2", "KNR 2 Nazwa (1)"}, SelectCase{" knr 2-0", "KNR 2-02 Nazwa (1)"},
                                           SelectCase{"akt", "Aktywne"}, SelectCase{"", "Ostatnio używane"},
                                           SelectCase{"zzz", "Ostatnio używane"}));

TEST_F(KnrList, ClickPutsDesignationDoubleClickAccepts)
{
    AddKnr(QStringLiteral("KNR 2-02"));
    TFQ7CKnrList dlg(*sql);
    Show(dlg);
    QTreeWidgetItem* node = dlg.ActiveNode()->child(0);
    // The signals are emitted directly, without mouse events. A click on a group must leave the
    // field as it is.
    emit dlg.Tree()->itemClicked(dlg.ActiveNode(), 0);
    EXPECT_TRUE(dlg.SymbolEdit()->text().isEmpty());
    emit dlg.Tree()->itemClicked(node, 0);
    EXPECT_EQ(dlg.SymbolEdit()->text(), QStringLiteral("KNR 2-02"));
    emit dlg.Tree()->itemDoubleClicked(dlg.ActiveNode(), 0);
    EXPECT_TRUE(dlg.isVisible());
    // An emitted signal does not move the current item as a real double click would, so the node
    // is made current first; accept works on the current node.
    dlg.Tree()->setCurrentItem(node);
    emit dlg.Tree()->itemDoubleClicked(node, 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Recent(), QStringList{QStringLiteral("KNR 2-02")});
}

// A chooser that read the table once would still offer KNR 2-02 alone at the second show.
TEST_F(KnrList, CatalogueAddedAfterFirstShowIsOffered)
{
    AddKnr(QStringLiteral("KNR 2-02"));
    TFQ7CKnrList dlg(*sql);
    Show(dlg);
    // Closed and shown again as the same object. InvalidateKnrList is not called in between, so
    // the second show must read the table by itself.
    dlg.reject();
    AddKnr(QStringLiteral("KNR 9-99"));
    Show(dlg);
    EXPECT_EQ(Children(dlg.ActiveNode()),
              (QStringList{QStringLiteral("KNR 2-02 Nazwa (1)"), QStringLiteral("KNR 9-99 Nazwa (1)")}));
    dlg.SymbolEdit()->setText(QStringLiteral("knr 9-99"));
    dlg.SelectByText();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetKnrSymbol(), QStringLiteral("KNR 9-99"));
}

struct ExistsCase {
    const char* text;
    bool exists;
};

// Runs each text twice, through the chooser's own method and through the free function with that
// chooser installed, and both must agree.
class KnrExistsTest : public KnrFixture, public ::testing::WithParamInterface<ExistsCase> {};

TEST_P(KnrExistsTest, LetterCaseAndBlanksIgnored)
{
    AddKnr(QStringLiteral("KNR 2-02"));
    AddKnr(QStringLiteral("KNNR 1"), QStringLiteral("1.0"), 1, false);
    // The chooser is not shown here, so KnrExists must be able to read the table without a tree
    // having been filled.
    TFQ7CKnrList dlg(*sql);
    EXPECT_EQ(dlg.KnrExists(QString::fromUtf8(GetParam().text)), GetParam().exists);
    InstallKnrCatalogues(&dlg);
    EXPECT_EQ(KnrExists(QString::fromUtf8(GetParam().text)), GetParam().exists);
    // The installed pointer outlives a test, so it is cleared here. The checks above do not end
    // the test on failure, so this line is still reached after a mismatch.
    InstallKnrCatalogues(nullptr);
}

// The whole designation has to match, unlike the typing in the tree: "KNR 2-0" is only a prefix
// and "KNR 2-02 x" has more, so both are false. An inactive catalogue counts as existing.
INSTANTIATE_TEST_SUITE_P(Cases, KnrExistsTest,
                         ::testing::Values(ExistsCase{"KNR 2-02", true}, ExistsCase{"knr 2-02", true},
                                           ExistsCase{"  Knr 2-02 ", true}, ExistsCase{"knnr 1", true},
                                           ExistsCase{"KNR 2-0", false}, ExistsCase{"KNR 2-02 x", false},
                                           ExistsCase{"", false}));

// A list read once would answer false for KNR 7 after its insert and true after its delete.
TEST_F(KnrList, KnrExistsSeesWritesAfterInvalidate)
{
    TFQ7CKnrList dlg(*sql);
    EXPECT_FALSE(KnrExists(QStringLiteral("KNR 7")));   // nothing installed
    InstallKnrCatalogues(&dlg);
    // This question makes the chooser read the still empty table. Without it, the first read would
    // come after the insert and the test would not notice a missing invalidation.
    EXPECT_FALSE(KnrExists(QStringLiteral("KNR 7")));
    AddKnr(QStringLiteral("KNR 7"));
    InvalidateKnrList();
    EXPECT_TRUE(KnrExists(QStringLiteral("knr 7")));
    dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
    InvalidateKnrList();
    EXPECT_FALSE(KnrExists(QStringLiteral("KNR 7")));

    // The update dialog invalidates by itself after its commit.
    TFQ7CKnrUpdate up(*sql, 1, Katalogi({{QStringLiteral("K8"), QStringLiteral("KNR 8"), QStringLiteral("1")}}));
    ASSERT_TRUE(up.HasChanges());
    // The dialog is accepted without being shown. The question before it was answered false from
    // an empty table, so a true answer for KNR 8 needs both the commit and the invalidation.
    up.accept();
    EXPECT_TRUE(KnrExists(QStringLiteral("KNR 8")));
    InstallKnrCatalogues(nullptr);
}

TEST_F(KnrList, DestroyedChooserUninstallsItself)
{
    AddKnr(QStringLiteral("KNR 7"));
    {
        TFQ7CKnrList dlg(*sql);
        InstallKnrCatalogues(&dlg);
        // The cast gives the address of the interface part of the chooser, which is what the
        // installed pointer holds; with several base classes it may differ from &dlg.
        EXPECT_EQ(InstalledKnrCatalogues(), static_cast<TQ7CKnrCatalogues*>(&dlg));
    }
    EXPECT_EQ(InstalledKnrCatalogues(), nullptr);
    EXPECT_FALSE(KnrExists(QStringLiteral("KNR 7")));
    // With nothing installed the call must simply return; reaching the end of the test is the
    // check.
    InvalidateKnrList();
}

// ---- The update ----

using KnrUpdate = KnrFixture;

// A library row is matched by designation and its version compared, both without regard to letter
// case. "v1" against "V1" is therefore no change, and neither is a different name or vendor.
TEST_F(KnrUpdate, EqualVersionsLeaveNothingToChange)
{
    // The designation and version differ only in letter case: the same catalogue.
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("v1"), 1);
    AddKnr(QStringLiteral("KNR 4-01"), QStringLiteral("2.0"), 1);
    AddKnr(QStringLiteral("KNR 9-99"), QStringLiteral("1.0"), 0);   // the SQL base: not the library's
    const QStringList before = Table();
    TFQ7CKnrUpdate dlg(*sql, 1,
                       Katalogi({{QStringLiteral("K202"), QStringLiteral("knr 2-02"), QStringLiteral("V1")},
                                 {QStringLiteral("K401"), QStringLiteral("KNR 4-01"), QStringLiteral("2.0")}}));
    EXPECT_FALSE(dlg.HasChanges());
    EXPECT_TRUE(dlg.Rows().isEmpty());
    EXPECT_EQ(Table(), before);
}

TEST_F(KnrUpdate, MissingInLibraryIsDeletedOnOk)
{
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("1.0"), 1);
    AddKnr(QStringLiteral("KNR 4-01"), QStringLiteral("1.0"), 1);
    AddKnr(QStringLiteral("KNR 4-01"), QStringLiteral("1.0"), 2);   // another library's row stays
    // The second argument is the number of the library's socket, and only rows with that KNR_LINK
    // are compared. Library 1 no longer lists KNR 4-01, so its row is to go, while the equal
    // designation under link 2 is not looked at.
    TFQ7CKnrUpdate dlg(*sql, 1, Katalogi({{QStringLiteral("K202"), QStringLiteral("KNR 2-02"), QStringLiteral("1.0")}}));
    Show(dlg);
    ASSERT_TRUE(dlg.HasChanges());
    ASSERT_EQ(dlg.Rows().size(), 1);
    EXPECT_EQ(dlg.Rows()[0].Sign, QStringLiteral("KNR 4-01"));
    // The status tells what OK will do with the row: -1 deletes it, 1 inserts it as new, 2 updates
    // it.
    EXPECT_EQ(dlg.Rows()[0].Status, -1);
    ASSERT_EQ(dlg.Grid()->rowCount(), 1);
    EXPECT_EQ(dlg.Grid()->item(0, 0)->text(), QStringLiteral("KNR 4-01\n[KNR 4-01]"));
    // The library has no entry for a deleted catalogue, so name, vendor, issue and version in the
    // grid come from the table's row.
    EXPECT_EQ(dlg.Grid()->item(0, 1)->text(), QStringLiteral("Nazwa\nW wydanie: 1 wersja: 1.0"));
    EXPECT_EQ(dlg.Grid()->item(0, 2)->text(), QStringLiteral("Usunięty"));
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.AllStored());
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("KNR 2-02|1.0|A|1|Nazwa|0"), QStringLiteral("KNR 4-01|1.0|A|2|Nazwa|0")}));
}

TEST_F(KnrUpdate, NewAndChangedRowsAreStored)
{
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("1.0"), 3, false);
    // The start is 24 characters long, so the name has 164. Cut at 128 it keeps the Polish letters
    // and 104 of the x. A cut counted in bytes would give a different length.
    const QString longName = QStringLiteral("Roboty ziemne ąęśżźćńół ") + QString(140, u'x');
    // Only the letter case of the designation differs, so it updates the existing row and also
    // replaces the spelling. The ampersand and angle brackets check that escaping is undone
    // exactly once on the way in.
    Cat changed{QStringLiteral("K202"), QStringLiteral("Knr 2-02"), QStringLiteral("1.1"), QStringLiteral("Budowle & <drogi>")};
    Cat added{QStringLiteral("K401"), QStringLiteral("KNR 4-01"), QStringLiteral("3.0"), longName};
    added.active = QStringLiteral("N");
    TFQ7CKnrUpdate dlg(*sql, 3, Katalogi({changed, added}));
    Show(dlg);
    ASSERT_EQ(dlg.Rows().size(), 2);
    // The rows keep the order of the library's list: the changed catalogue first, then the new
    // one.
    EXPECT_EQ(dlg.Rows()[0].Status, 2);
    EXPECT_EQ(dlg.Rows()[1].Status, 1);
    EXPECT_FALSE(dlg.Rows()[1].Active);
    EXPECT_EQ(dlg.Grid()->item(0, 2)->text(), QStringLiteral("Aktualizacja"));
    EXPECT_EQ(dlg.Grid()->item(1, 2)->text(), QStringLiteral("Nowy"));
    EXPECT_EQ(dlg.Grid()->item(0, 1)->text(), QStringLiteral("Budowle & <drogi>\nWydawca wydanie: 1 wersja: 1.1"));
    dlg.accept();
    EXPECT_TRUE(dlg.AllStored());
    // Both become active with the library's values; the name is cut at 128 characters.
    EXPECT_EQ(Table(), (QStringList{QStringLiteral("KNR 4-01|3.0|A|3|") + longName.left(128) + QStringLiteral("|0"),
                                    QStringLiteral("Knr 2-02|1.1|A|3|Budowle & <drogi>|0")}));
}

TEST_F(KnrUpdate, FailingRowShowsItsBoxAndTheNextRowRuns)
{
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("1.0"), 1);
    const QString tooLong(70, u'S');   // KNR_SYMBOL holds 60 characters
    // One row that cannot be inserted, one whose update will find nothing and one that works, in
    // this order, so the last shows that a failure does not stop the run.
    TFQ7CKnrUpdate dlg(*sql, 1,
                       Katalogi({{tooLong, QStringLiteral("KNR 1"), QStringLiteral("1")},
                                 {QStringLiteral("K202"), QStringLiteral("KNR 2-02"), QStringLiteral("2.0")},
                                 {QStringLiteral("K3"), QStringLiteral("KNR 3"), QStringLiteral("1")}}));
    ASSERT_EQ(dlg.Rows().size(), 3);
    // The changed catalogue vanishes before OK: its update finds no row.
    dbtest::Exec(*sql, QStringLiteral("delete from KNR where KNR_SIGN = ?"), {TFbParam::String(QStringLiteral("KNR 2-02"))});
    // The window closes even though rows failed; AllStored is what tells the caller about it.
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.AllStored());
    // One box for each failing row, in row order, naming the catalogue as symbol/designation.
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Niepowodzenie operacji na bazie danych, dla katalogu o symbolu <") + tooLong + QStringLiteral("/KNR 1>"));
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("Niepowodzenie operacji na bazie danych, dla katalogu o symbolu <K202/KNR 2-02>"));
    // KNR 3 is stored although two rows before it failed, so the failures must not roll back the
    // rows that succeed.
    EXPECT_EQ(Table(), QStringList{QStringLiteral("KNR 3|1|A|1|Roboty ziemne|0")});
}

TEST_F(KnrUpdate, CancelWritesNothing)
{
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("1.0"), 1);
    const QStringList before = Table();
    TFQ7CKnrUpdate dlg(*sql, 1, Katalogi({{QStringLiteral("K3"), QStringLiteral("KNR 3"), QStringLiteral("1")}}));
    // Two rows: KNR 3 is new, and KNR 2-02 is missing from the list and would be deleted. Cancel
    // must leave out both.
    ASSERT_EQ(dlg.Rows().size(), 2);
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // False after Cancel too, so it cannot be read as "a row failed" without looking at the
    // result.
    EXPECT_FALSE(dlg.AllStored());
    EXPECT_EQ(Table(), before);
}

TEST_F(KnrUpdate, UnparsableListRaisesAndLeavesTableAlone)
{
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("1.0"), 1);
    const QStringList before = Table();
    // One text leaves a KATALOG element open, the other has no root element at all. The empty text
    // must not pass for an empty list, which would delete the library's catalogues.
    for (const QString& text : {QStringLiteral("<KATALOGI><KATALOG symbol=\"a\"></KATALOGI>"), QString()}) {
        try {
            TFQ7CKnrUpdate dlg(*sql, 1, text);
            ADD_FAILURE() << "no exception for " << text.toStdString();
        } catch (const q7::Exception& e) {
            // Only the beginning is compared, because the part after it depends on the fault in
            // the document.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Niepoprawny dokument XML: "))) << e.message().toStdString();
        }
    }
    EXPECT_EQ(Table(), before);
}

TEST_F(KnrUpdate, EmptyListDeletesTheLibrarysCatalogues)
{
    AddKnr(QStringLiteral("KNR 2-02"), QStringLiteral("1.0"), 1);
    // A well-formed list without entries is a valid answer: the library offers nothing any more,
    // so each of its rows is marked for deletion.
    TFQ7CKnrUpdate empty(*sql, 1, Katalogi({}));
    ASSERT_EQ(empty.Rows().size(), 1);
    EXPECT_EQ(empty.Rows()[0].Status, -1);
    // Socket 2 has no rows in the table, so the same empty list changes nothing there.
    TFQ7CKnrUpdate none(*sql, 2, Katalogi({}));
    EXPECT_FALSE(none.HasChanges());
}

TEST_F(KnrUpdate, GridColumnAndRowSizes)
{
    // The sentence has 48 characters and is repeated six times, 288 in all, enough to wrap over
    // several lines even in the wide window.
    const QString longName = QStringLiteral("Katalog nakładów rzeczowych na roboty budowlane ") .repeated(6);
    TFQ7CKnrUpdate dlg(*sql, 1,
                       Katalogi({{QStringLiteral("K1"), QStringLiteral("KNR 1"), QStringLiteral("1")},
                                 {QStringLiteral("K2"), QStringLiteral("KNR 2"), QStringLiteral("1"), longName}}));
    Show(dlg);
    dlg.resize(900, 400);
    QCoreApplication::processEvents();
    QTableWidget* g = dlg.Grid();
    // The middle column takes what the two outer ones leave of the viewport, less 25 pixels, but
    // not under 100. The height of a row follows from this width, so the events must have been
    // processed before measuring.
    EXPECT_EQ(g->columnWidth(1), std::max(g->viewport()->width() - g->columnWidth(0) - g->columnWidth(2) - 25, 100));
    EXPECT_EQ(g->rowHeight(0), 42);   // two short lines stay within the least height
    const int wide = g->rowHeight(1);
    EXPECT_GT(wide, 42);
    dlg.resize(200, 400);
    QCoreApplication::processEvents();
    // At this width the remainder is under the lower limit, so the column stays at 100 and the
    // text wraps more.
    EXPECT_EQ(g->columnWidth(1), 100);
    EXPECT_GT(g->rowHeight(1), wide);   // narrower column, more wrapped lines
    dlg.reject();
}

struct RunCase {
    const char* name;
    QList<Cat> list;
    bool ok;         // the step presses OK, else Cancel
    int shown;       // dialogs run
    bool stored;     // RunKnrUpdate's answer
    int rows;        // KNR rows of socket 1 afterwards
};

// GoogleTest finds this function through the type's namespace and prints the case's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class KnrRun : public KnrFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(KnrRun, ShownOnlyWithChangesTrueOnlyWhenAllStored)
{
    const RunCase& c = GetParam();
    // The one row of socket 1 that is there before each case, equal in designation and version to
    // kSame.
    AddKnr(QStringLiteral("KNR 1"), QStringLiteral("1"), 1);
    q7::ScriptedModalGuard modal;
    // The step stands in for the user while the dialog runs modally. It captures by reference,
    // which works because it is called inside RunKnrUpdate, while c still exists.
    modal.steps = {[&](QDialog& d) { c.ok ? d.accept() : d.reject(); }};
    EXPECT_EQ(RunKnrUpdate(*sql, 1, Katalogi(c.list)), c.stored);
    // Counts the dialogs that were run, so a list without changes must give 0: no window is opened
    // just to say that nothing is new.
    EXPECT_EQ(modal.names.size(), c.shown);
    if (c.shown) {
        // value(0) gives an empty string when no dialog was run, so a failure above shows up as a
        // mismatch and not as an access past the end.
        EXPECT_EQ(modal.titles.value(0), QStringLiteral("Aktualizacja listy katalogów"));
    }
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from KNR where KNR_LINK = 1")), c.rows);
}

// Symbol, name and vendor differ from the row inserted above, but designation and version agree,
// so no change is seen.
const Cat kSame{QStringLiteral("K1"), QStringLiteral("KNR 1"), QStringLiteral("1")};
const Cat kNew{QStringLiteral("K2"), QStringLiteral("KNR 2"), QStringLiteral("1")};
// The symbol has 61 characters, one more than KNR_SYMBOL holds, so the insert fails in the
// database.
const Cat kBad{QString(61, u'S'), QStringLiteral("KNR 3"), QStringLiteral("1")};

// In "one_failed" KNR 1 stays and KNR 2 is stored while KNR 3 fails, hence two rows and the answer
// false. In "nothing" the answer is false as well, because nothing was stored. The names become
// part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KnrRun,
                         ::testing::Values(RunCase{"nothing", {kSame}, true, 0, false, 1},
                                           RunCase{"stored", {kSame, kNew}, true, 1, true, 2},
                                           RunCase{"cancelled", {kSame, kNew}, false, 1, false, 1},
                                           RunCase{"one_failed", {kSame, kBad, kNew}, true, 1, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}
