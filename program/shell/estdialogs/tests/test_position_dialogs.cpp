// Scaffolding, merging, position properties, input users, one-off equipment, documents, the
// table-variant wizard and the zero-norm dialog, over small estimates made in memory.
#include "Q7CAdd.h"
#include "Q7CAddKjs.h"
#include "Q7CAddScaf.h"
#include "Q7CDocs.h"
#include "Q7CMerge.h"
#include "Q7CNakZero.h"
#include "Q7CPosProps.h"
#include "Q7CRmsUsed.h"
#include "test_document_fakes.h"

#include <Q7CKjs.h>
#include <Q7CSystem.h>
#include <Q7CUnits.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One position with three rows, counted from 0 in the list: 999-1, 1234567-1 and 12345-2. The last
// code is the one the equipment tests use as occurring in the estimate. The estimate and the
// recorded message boxes come from the base class.
class DialogTest : public h7test::EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        root = MakeRoot();
        pos = AddPosition(root, QStringLiteral("Ławy fundamentowe"));
        AddRow(pos, 10, QStringLiteral("999-1"), 10);
        AddRow(pos, 20, QStringLiteral("1234567-1"), 3);
        AddRow(pos, 40, QStringLiteral("12345-2"), 50);
    }
    // Presses OK without running a modal loop. The dialogs check their fields in accept, so a
    // refusal comes back as a result other than Accepted, with the dialog still open. The boxes
    // are emptied first, so BoxTexts afterwards holds the messages of this attempt alone.
    bool Accept(QDialog& d)
    {
        prompts->boxes.clear();
        d.show();
        d.accept();
        return d.result() == QDialog::Accepted;
    }

    TQ7TopNode* root = nullptr;
    TQ7DatNode* pos = nullptr;
};

// Each title of the grid's header fits its column between the margins the header draws, and
// its tooltip holds it whole.
void ExpectHeaderReadable(const QTableWidget* grid)
{
    const QHeaderView* header = grid->horizontalHeader();
    // Asked of the header's own style, so the check follows whatever style the tests run under.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QFontMetrics fm(header->font());
    for (int c = 0; c < grid->columnCount(); ++c) {
        const QString title = grid->horizontalHeaderItem(c)->text();
        SCOPED_TRACE(title.toStdString());
        // The margin counts twice, once on either side of the title.
        EXPECT_LE(fm.horizontalAdvance(title) + 2 * margin, grid->columnWidth(c));
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), title);
    }
    EXPECT_GE(header->height(), fm.height());
}

// A label shows its "&" unless it has a buddy to take the mnemonic.
void ExpectNoPlainAmpersand(const QWidget& window)
{
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        // Rich text is left out because there "&" can begin an entity and is not drawn as typed.
        if (label->text().contains(u'&') && label->textFormat() != Qt::RichText) {
            EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        }
    }
}

}

// ---- Scaffolding ------------------------------------------------------------------------------

TEST_F(DialogTest, ScaffoldingFieldsAreCheckedInOrder)
{
    TQ7Scaf* existing = data->Scafs->Add();
    existing->Symbol = QStringLiteral("R1");
    // Each row spoils one field and keeps those checked before it valid, so the box shows which
    // check came first. The symbol is compared without regard to case: r1 clashes with R1. The
    // workers are rounded before the check, so 0,4 becomes 0 and is refused. An empty coefficient
    // fails as one that is too small.
    const struct { const char* symbol; const char* workers; const char* coef; QString box; } cases[] = {
        {"  ", "2", "0,84", QStringLiteral("Pole symbolu rusztowanie nie może być puste")},
        {"r1", "2", "0,84", QStringLiteral("Jest już rusztowanie o takim symbolu")},
        {"R2", "0,4", "0,84", QStringLiteral("Liczba pracowników musi być większa od zera")},
        {"R2", "-1", "0,84", QStringLiteral("Liczba pracowników musi być większa od zera")},
        {"R2", "dwóch", "0,84", QStringLiteral("Liczba pracowników musi być większa od zera")},
        {"R2", "2", "0,049", QStringLiteral("Zbyt mały współczynnik pogodowy")},
        {"R2", "2", "", QStringLiteral("Zbyt mały współczynnik pogodowy")},
    };
    for (const auto& c : cases) {
        TFQ7CAddScaf dialog(nullptr, data.get());
        // Setting no entry means a new one is being added, so R1 counts as somebody else's symbol.
        dialog.SetScaf(nullptr);
        dialog.edScafNum->setText(QString::fromUtf8(c.symbol));
        dialog.edScfCnt->setText(QString::fromUtf8(c.workers));
        dialog.edScfCoef->setText(QString::fromUtf8(c.coef));
        EXPECT_FALSE(Accept(dialog)) << c.symbol << c.workers << c.coef;
        EXPECT_EQ(BoxTexts(), QStringList{c.box}) << c.symbol << c.workers << c.coef;
        // A refusal must leave the list alone: just the entry made at the start is there.
        EXPECT_EQ(data->Scafs->Count(), 1);
    }
}

TEST_F(DialogTest, ANewScaffoldingTakesTheTrimmedSymbolAndRoundedWorkers)
{
    // Both the comma and the point are taken as the decimal sign. Workers are rounded to a whole
    // number, 0,6 to 1 and 2.4 to 2, and 0,05 is the smallest coefficient tried that passes.
    const struct { const char* workers; const char* coef; int stored; double w; } cases[] = {
        {"0,6", "0,05", 1, 0.05}, {"2.4", "1.2", 2, 1.2}, {"3", "0,84", 3, 0.84},
        // The 15 digits the estimate file keeps of it.
        {"2", "0,123456789012345678", 2, 0.123456789012346},
    };
    for (const auto& c : cases) {
        TFQ7CAddScaf dialog(nullptr, data.get());
        // The number of entries so far makes the symbol unique, S0 to S3, and the blanks around it
        // are there to be trimmed.
        dialog.edScafNum->setText(QStringLiteral(" S%1 ").arg(data->Scafs->Count()));
        dialog.edScfCnt->setText(QString::fromUtf8(c.workers));
        dialog.edScfCoef->setText(QString::fromUtf8(c.coef));
        ASSERT_TRUE(Accept(dialog)) << c.workers << BoxTexts().join(u'|').toStdString();
        ASSERT_NE(dialog.Scaf(), nullptr);
        // The accepted entry is in the list by now, so the count is one higher than when the
        // symbol was typed.
        EXPECT_EQ(dialog.Scaf()->Symbol, QStringLiteral("S%1").arg(data->Scafs->Count() - 1));
        EXPECT_EQ(dialog.Scaf()->Workers, c.stored) << c.workers;
        EXPECT_DOUBLE_EQ(dialog.Scaf()->W, c.w);
    }
    EXPECT_EQ(data->Scafs->Count(), 4);
}

// A scaffolding is tied to its positions by the symbol text, so a rename has to be carried into
// ScafSymbol of the positions in Users. If it were not, they would name an entry that no longer
// exists.
TEST_F(DialogTest, ARenameIsRefusedOnAnotherEntrysSymbolAndReachesTheUsers)
{
    TQ7Scaf* a = data->Scafs->Add();
    a->Symbol = QStringLiteral("R1");
    a->Workers = 2;
    TQ7Scaf* b = data->Scafs->Add();
    b->Symbol = QStringLiteral("R2");
    b->Workers = 2;
    pos->ScafSymbol = QStringLiteral("R1");
    // The link is made from both ends by hand: the position holds the symbol, and the entry lists
    // the position as a user.
    a->Users.append(pos);
    const struct { const char* symbol; bool accepted; const char* stored; } cases[] = {
        {"r2", false, "R1"},    // another entry's, in another case
        {"R1", true, "R1"},     // its own
        {"r1", true, "r1"},     // its own in another case
        {"R9", true, "R9"},
    };
    // The cases build on one another, because the entry keeps the symbol of the last accepted
    // case. The refused r2 must leave R1 both in the entry and in the position.
    for (const auto& c : cases) {
        TFQ7CAddScaf dialog(nullptr, data.get());
        dialog.SetScaf(a);
        EXPECT_EQ(dialog.edScfCnt->text(), QStringLiteral("2"));
        dialog.edScafNum->setText(QString::fromUtf8(c.symbol));
        EXPECT_EQ(Accept(dialog), c.accepted) << c.symbol;
        EXPECT_EQ(a->Symbol, QString::fromUtf8(c.stored)) << c.symbol;
        EXPECT_EQ(pos->ScafSymbol, QString::fromUtf8(c.stored)) << c.symbol;
    }
    // Changing an entry must not add one.
    EXPECT_EQ(data->Scafs->Count(), 2);
}

// The file keeps a scaffolding's coefficient in its 15 digits, and the standing time is worked out
// of them: the dialog showed it in 2 decimals and took it back from that text, so that 0,843 read
// from a file became 0,84 once the entry was opened and confirmed with OK. It shows and takes
// every digit the file keeps.
TEST_F(DialogTest, ScaffoldingCoefficientKeepsTheDigitsTheFileKeeps)
{
    const struct {
        const char* file;   // wspolczynnik as the estimate file holds it
        QString shown;      // in the dialog
        double kept;        // once OK is pressed, and saved and read again
    } entries[] = {
        {"0.843", QStringLiteral("0,843"), 0.843},
        {"0.84", QStringLiteral("0,84"), 0.84},
        {"1", QStringLiteral("1"), 1},
        {"0.843333333333333333", QStringLiteral("0,843333333333333"), 0.843333333333333},
        {"1234.56789", QStringLiteral("1234,56789"), 1234.56789},
        {"0.0512345", QStringLiteral("0,0512345"), 0.0512345},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.file);
        const QByteArray file = QByteArray("<RUSZTOWANIA><RUSZTOWANIE symbol=\"R1\" pracownicy=\"2\" wspolczynnik=\"") + e.file
                                + "\"/></RUSZTOWANIA>";
        // A list of its own, apart from the estimate's Scafs, so that reading the file text does
        // not touch the symbols the dialog compares with.
        TQ7Scafs read(data.get());
        // The parsed document is shared behind FQ7CXml(). It is loaded, read from its root and
        // then detached, in this order, before the next text is loaded.
        FQ7CXml().LoadFromXml(file);
        ASSERT_NO_THROW(read.ReadXml(FQ7CXml().DocumentElement()));
        FQ7CXml().Detach();
        ASSERT_EQ(read.Count(), 1);
        TQ7Scaf* scaf = read.GetItem(0);
        // Compared exactly and not within a tolerance, since a lost last digit is just what the
        // test looks for. The file text 0.843333333333333333 has 18 decimals and becomes the
        // double of its first 15.
        EXPECT_EQ(scaf->W, e.kept);
        // Opened for a change and confirmed as it stands: the entry is the entry it was.
        TFQ7CAddScaf dialog(nullptr, data.get());
        dialog.SetScaf(scaf);
        EXPECT_EQ(dialog.edScfCoef->text().toStdString(), e.shown.toStdString());
        ASSERT_TRUE(Accept(dialog)) << BoxTexts().join(u'|').toStdString();
        // OK writes the coefficient back from the text in the field, so this holds only if that
        // text carries all the digits.
        EXPECT_EQ(scaf->W, e.kept);
        EXPECT_EQ(scaf->Workers, 2);
        // Typed so, the same; saved, it reads back as it is.
        TFQ7CAddScaf typed(nullptr, data.get());
        // The symbol must be new in the estimate. Its list grows by one entry per case, so the
        // names run R2, R3 and so on.
        typed.edScafNum->setText(QStringLiteral("R%1").arg(data->Scafs->Count() + 2));
        typed.edScfCnt->setText(QStringLiteral("2"));
        typed.edScfCoef->setText(e.shown);
        ASSERT_TRUE(Accept(typed)) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(typed.Scaf()->W, e.kept);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Written from the list the dialog changed in place, so the value makes the full way from
        // file to field, back to the entry and into a file again.
        read.WriteXml(buffer);
        TQ7Scafs again(data.get());
        FQ7CXml().LoadFromXml(buffer.data());
        ASSERT_NO_THROW(again.ReadXml(FQ7CXml().DocumentElement()));
        FQ7CXml().Detach();
        ASSERT_EQ(again.Count(), 1);
        EXPECT_EQ(again.GetItem(0)->W, e.kept);
    }
    // A new entry shows the default as before.
    TFQ7CAddScaf fresh(nullptr, data.get());
    // No entry was set here, so the text is the dialog's own default and not a value read from
    // anywhere.
    EXPECT_EQ(fresh.edScfCoef->text(), QStringLiteral("0,84"));
}

// ---- Merging ----------------------------------------------------------------------------------

TEST_F(DialogTest, MergeBrowsesTheEstimatesFolderAndRefusesAMissingFile)
{
    // The file has to exist on disk, because OK tests the name against the file system. The second
    // name, brak.q7x, is never created.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("inny.q7x"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<KOSZTORYS/>");
    f.close();
    // The folder settings are shared with the other tests, so the old folder is kept here and put
    // back at the end.
    const QString previousDir = SystemFolders.EstimatesDir;
    SystemFolders.EstimatesDir = dir.path() + QStringLiteral("/");
    TFQ7CMerge dialog;
    // The chooser is scripted with one answer. The first click on browse takes it, and the second
    // finds none left and counts as cancelled.
    prompts->files = {dir.filePath(QStringLiteral("brak.q7x"))};
    dialog.bnBrowse->click();
    // Checked before the request is read, because at(0) needs an entry to be there.
    ASSERT_EQ(prompts->choosers.size(), 1);
    const q7::FileRequest& request = prompts->choosers.at(0).request;
    EXPECT_EQ(request.caption, QStringLiteral("Wybór kosztorysu"));
    EXPECT_EQ(request.folder, SystemFolders.EstimatesDir);
    // The filter is a list of pairs, a name and a pattern, parted by bars.
    EXPECT_EQ(request.filter, QStringLiteral("Pliki kosztorysów (*.q7x)|*.q7x|Wszystkie pliki (*.*)|*.*"));
    EXPECT_EQ(request.defaultExt, QStringLiteral("q7x"));
    EXPECT_FALSE(Accept(dialog));
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Nie znależiono pliku <%1>.").arg(dir.filePath(QStringLiteral("brak.q7x")))});
    dialog.bnBrowse->click();   // cancelled: the name stays
    EXPECT_EQ(dialog.FileName(), dir.filePath(QStringLiteral("brak.q7x")));
    // The name may be typed as well as chosen; OK looks at the field and not at the last answer of
    // the chooser.
    dialog.edFileName->setText(file);
    // Skip is the mode before the user touches the buttons, so the header of the open estimate is
    // not replaced unless he asks for it.
    EXPECT_EQ(dialog.HeaderMode(), TFQ7CMerge::Skip);
    dialog.rbReplace->setChecked(true);
    EXPECT_TRUE(Accept(dialog));
    EXPECT_EQ(dialog.HeaderMode(), TFQ7CMerge::Replace);
    SystemFolders.EstimatesDir = previousDir;
}

// ---- Position properties ----------------------------------------------------------------------

TEST_F(DialogTest, PositionPropertiesCheckNormUnitAndQuestion)
{
    // The dialog edits the measurement line of the position, not the position itself. The fields
    // below are the values that must survive each refused OK.
    auto* line = new TQ7Survay();
    line->Node = pos;
    line->Normative = 100;
    line->UnitCode = UnitCode(QStringLiteral("m2"));
    line->Question = QStringLiteral("Powierzchnia");
    pos->Survays->Add(line);
    pos->Id = 17;
    // The checks run in the order norm, unit, question, and each row fails the first one it
    // reaches. 0,009 is refused here while 0,01 is taken below, which puts the limit between the
    // two. A question of blanks alone counts as empty.
    const struct { const char* norm; const char* unit; const char* question; QString box; } cases[] = {
        {"0,009", "m3", "Objętość", QStringLiteral("Niepoprawny normatyw pozycji")},
        {"x", "m3", "Objętość", QStringLiteral("Niepoprawny normatyw pozycji")},
        {"1", "metry", "Objętość", QStringLiteral("Niepoprawna jednostka miary")},
        {"1", "m3", "   ", QStringLiteral("Pole pytania nie może być puste")},
    };
    for (const auto& c : cases) {
        TFQ7CPosProps dialog;
        dialog.SetPosition(pos);
        EXPECT_EQ(dialog.lbId->text(), QStringLiteral("Id = 17"));
        EXPECT_EQ(dialog.edNorma->text(), QStringLiteral("100"));
        EXPECT_EQ(dialog.edUnit->text(), QStringLiteral("m2"));
        dialog.edNorma->setText(QString::fromUtf8(c.norm));
        dialog.edUnit->setText(QString::fromUtf8(c.unit));
        dialog.edQuestion->setText(QString::fromUtf8(c.question));
        EXPECT_FALSE(Accept(dialog)) << c.norm;
        EXPECT_EQ(BoxTexts(), QStringList{c.box}) << c.norm;
        // With the unit "metry" the norm 1 had already passed its check, yet the line still holds
        // 100: nothing is written until all three fields are good.
        EXPECT_DOUBLE_EQ(line->Normative, 100);
        EXPECT_EQ(line->Question, QStringLiteral("Powierzchnia"));
    }
    TFQ7CPosProps dialog;
    dialog.SetPosition(pos);
    dialog.edNorma->setText(QStringLiteral("0,01"));
    dialog.edUnit->setText(QStringLiteral("m3"));
    dialog.edQuestion->setText(QStringLiteral(" Objętość "));
    // The smallest norm tried that passes. The three values reach the line together, and the
    // question loses the blanks around it.
    EXPECT_TRUE(Accept(dialog));
    EXPECT_DOUBLE_EQ(line->Normative, 0.01);
    EXPECT_EQ(line->UnitCode, UnitCode(QStringLiteral("m3")));
    EXPECT_EQ(line->Question, QStringLiteral("Objętość"));
}

// The field takes five decimals, the estimate file keeps four of a normative unit: a fifth was
// held until the save and gone after the next opening. The normative unit is now taken as the
// file keeps it, and shown so when the dialog opens again.
TEST_F(DialogTest, PositionPropertiesTakeTheNormativeInTheDecimalsTheFileKeeps)
{
    auto* line = new TQ7Survay();
    line->Node = pos;
    line->Normative = 100;
    line->UnitCode = UnitCode(QStringLiteral("m2"));
    line->Question = QStringLiteral("Powierzchnia");
    pos->Survays->Add(line);
    // Four decimals are kept, with halves going up: 1,23456 gives 1,2346 and 0,01005 gives 0,0101.
    // The last row meets a second limit, 15 digits in all: with 12 of them before the comma just
    // three decimals are left, hence 12,123.
    const struct {
        const char* typed;
        double kept;
        const char* shown;   // when the dialog opens again
    } cases[] = {
        {"1,23456", 1.2346, "1,2346"},
        {"1,23454", 1.2345, "1,2345"},
        {"0,01005", 0.0101, "0,0101"},
        {"100,00004", 100, "100"},
        {"0,01", 0.01, "0,01"},
        {"123456789012,12345", 123456789012.123, "123456789012,123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts->boxes.clear();
        TFQ7CPosProps dialog;
        dialog.SetPosition(pos);
        // Just the norm is typed. The unit and the question come from the line and pass their
        // checks as they stand.
        dialog.edNorma->setText(QString::fromUtf8(c.typed));
        EXPECT_TRUE(Accept(dialog)) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(line->Normative, c.kept);
        // A second dialog reads the line afresh, so its text comes from the stored value and not
        // from what was typed into the first.
        TFQ7CPosProps again;
        again.SetPosition(pos);
        EXPECT_EQ(again.edNorma->text(), QString::fromUtf8(c.shown));
    }
}

TEST_F(DialogTest, PositionPropertiesAddAMeasurementLineToAPositionWithout)
{
    // A position need not have a measurement line. The dialog then opens with empty fields and
    // makes the line when OK is accepted.
    ASSERT_EQ(pos->Survays->GetCount(), 0);
    TFQ7CPosProps dialog;
    dialog.SetPosition(pos);
    EXPECT_TRUE(dialog.edNorma->text().isEmpty());
    // Cancelling must leave the position without a line, so the dialog may not add one while it is
    // merely being filled.
    dialog.reject();
    EXPECT_EQ(pos->Survays->GetCount(), 0);
    dialog.edNorma->setText(QStringLiteral("1"));
    dialog.edUnit->setText(QStringLiteral("szt."));
    dialog.edQuestion->setText(QStringLiteral("Liczba"));
    EXPECT_TRUE(Accept(dialog));
    ASSERT_EQ(pos->Survays->GetCount(), 1);
    // The new line has to point back to its position, as the lines made by hand in the tests above
    // do.
    EXPECT_EQ(pos->Survays->GetItem(0)->Node, pos);
    EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Normative, 1);
    EXPECT_EQ(UnitName(pos->Survays->GetItem(0)->UnitCode), QStringLiteral("szt."));
}

// ---- Input users ------------------------------------------------------------------------------

TEST_F(DialogTest, InputUsersListOneRowPerUsingRowAndAnEmptyRowWithout)
{
    TQ7DatNode* second = AddPosition(root, QStringLiteral("Ściany"));
    // The same code as the second row of the first position, so both rows share one input and the
    // window has two users to list.
    AddRow(second, 20, QStringLiteral("1234567-1"), 3);
    TRmsNode* cement = pos->Naks->GetItem(1)->GetRmsNode();
    ASSERT_NE(cement, nullptr);
    TFQ7CRmsUsed window;
    window.show();
    window.ShowInput(cement);
    EXPECT_EQ(window.lbRmsSymbol->text(), QStringLiteral("1234567-1"));
    // A row of the grid stands for a using row of the estimate. Column 2 holds the title of the
    // position, and column 0 begins with its number followed by a line break.
    EXPECT_EQ(window.sgUsers->rowCount(), 2);
    EXPECT_EQ(window.sgUsers->item(0, 2)->text(), QStringLiteral("Ławy fundamentowe"));
    EXPECT_EQ(window.sgUsers->item(1, 2)->text(), QStringLiteral("Ściany"));
    EXPECT_TRUE(window.sgUsers->item(1, 0)->text().startsWith(second->GetNumberText() + u'\n'));
    // Cells in the first two columns hold two lines of text, so a row of one line's height would
    // cut them.
    EXPECT_GE(window.sgUsers->rowHeight(0), 46);
    EXPECT_TRUE(window.sgUsers->item(0, 1)->text().endsWith(u'\n' + UnitName(cement->RmsUnit)));
    ExpectHeaderReadable(window.sgUsers);

    // No users: one empty row.
    QMutexLocker locker(&data->Lock);
    // The first user is deleted again and again because the list closes up behind each deletion.
    // The estimate's lock is held while its list changes.
    while (cement->Users->GetCount() > 0)
        cement->Users->Delete(0);
    // Released before the window reads the list again.
    locker.unlock();
    window.ShowInput(cement);
    // The grid keeps a blank row when there is nothing to list; it does not shrink to none.
    EXPECT_EQ(window.sgUsers->rowCount(), 1);
    EXPECT_TRUE(window.sgUsers->item(0, 2)->text().isEmpty());
}

// ---- One-off equipment ------------------------------------------------------------------------

TEST_F(DialogTest, EquipmentValueIsTheRowCostThePrintoutsGive)
{
    // (quantity, distance, first-5-km rate, per-km rate) -> value
    const struct { const char* qnt; const char* dist; const char* rate5; const char* rate1; const char* value; } cases[] = {
        {"2", "12", "100,00", "3,50", "249,00"},
        {"1", "3", "100,00", "3,50", "100,00"},
        {"1", "0", "100,00", "3,50", "0,00"},
        {"1", "6", "10,00", "0,005", "10,01"},
    };
    for (const auto& c : cases) {
        TFQ7CAddKjs dialog(nullptr, data.get());
        dialog.show();
        dialog.edQnt->setText(QString::fromUtf8(c.qnt));
        dialog.edDist->setText(QString::fromUtf8(c.dist));
        dialog.edRate5->setText(QString::fromUtf8(c.rate5));
        dialog.edRate1->setText(QString::fromUtf8(c.rate1));
        // Called by hand because setText does not emit textEdited, the signal that stands for
        // typing.
        dialog.UpdateValue();
        EXPECT_EQ(dialog.edValue->text(), QString::fromUtf8(c.value)) << c.dist;
        // KjsRowCost works on the row the dialog would hand over. Comparing the two texts keeps
        // the window from growing a calculation of its own.
        EXPECT_EQ(q7::formatFloat(QStringLiteral("#0.00"), KjsRowCost(dialog.Row()), q7::polishFormat()),
                  dialog.edValue->text());
    }
}

TEST_F(DialogTest, EquipmentCodeMustBeGivenAndOccurInTheEstimate)
{
    // Blanks give no code at all, while -2 and 54321-1 can be read as codes and fail at the next
    // check because no row of the estimate has them. The box tells the two refusals apart.
    const struct { const char* code; bool accepted; QString box; } cases[] = {
        {"  ", false, QStringLiteral("Brak lub niepoprawny kod nakładu")},
        {"-2", false, QStringLiteral("Sprzęt o kodzie <-2> nie występuje w tym kosztorysie")},
        {"54321-1", false, QStringLiteral("Sprzęt o kodzie <54321-1> nie występuje w tym kosztorysie")},
        {"12345-2", true, QString()},
    };
    for (const auto& c : cases) {
        TFQ7CAddKjs dialog(nullptr, data.get());
        // The quantity starts at 1, which is why the accepted row below has quantity 1 though none
        // was typed.
        EXPECT_EQ(dialog.edQnt->text(), QStringLiteral("1"));
        dialog.edCode->setText(QString::fromUtf8(c.code));
        dialog.edDist->setText(QStringLiteral("7"));
        dialog.edRate5->setText(QStringLiteral("10"));
        EXPECT_EQ(Accept(dialog), c.accepted) << c.code;
        // An empty box text in the table means that no message may appear at all.
        EXPECT_EQ(BoxTexts(), c.box.isEmpty() ? QStringList() : QStringList{c.box}) << c.code;
        if (c.accepted) {
            EXPECT_EQ(NakCodeToStr(dialog.Row().Code), QStringLiteral("12345-2"));
            EXPECT_EQ(dialog.Row().Quantity, 1);
            EXPECT_DOUBLE_EQ(dialog.Row().Distance, 7);
        }
    }
}

TEST_F(DialogTest, EquipmentQuantityBeyondASixteenBitCountIsRefused)
{
    const QString refused = QStringLiteral("Ilość sprzętu musi być liczbą od 0 do 65535");
    // The quantity is rounded before its range is checked: -0,4 becomes 0 and passes, 2,6 becomes
    // 3, and -1 stays outside. Text that is no number, and an empty field, get the same message as
    // a number out of range.
    const struct { const char* qnt; bool accepted; int stored; } cases[] = {
        {"70000", false, 0}, {"65536", false, 0}, {"-1", false, 0}, {"abc", false, 0}, {"", false, 0},
        {"65535", true, 65535}, {"0", true, 0}, {"-0,4", true, 0}, {"2,6", true, 3},
    };
    for (const auto& c : cases) {
        TFQ7CAddKjs dialog(nullptr, data.get());
        dialog.edCode->setText(QStringLiteral("12345-2"));
        dialog.edQnt->setText(QString::fromUtf8(c.qnt));
        EXPECT_EQ(Accept(dialog), c.accepted) << c.qnt;
        EXPECT_EQ(BoxTexts(), c.accepted ? QStringList() : QStringList{refused}) << c.qnt;
        if (c.accepted)
            EXPECT_EQ(dialog.Row().Quantity, c.stored) << c.qnt;
        else
            EXPECT_TRUE(dialog.isVisible()) << c.qnt;   // stays open for the correction
    }
}

// A price beyond the largest amount, a distance beyond any number the file gives back, or a
// row whose cost no amount holds was taken, and the save then failed or wrote a file that did
// not open, or the printout failed: refused as it is typed. Leaving a field of such a row threw
// out of the window's events; the value shows that it is beyond any amount instead. A price is
// an amount as every other price: in the 4 decimals the file keeps (1,123456 over 1000 km gave
// 1127,84 zł in the dialog and 1127,88 zł once saved and opened again), exact from 10^12 zł on
// (a double held no fourth decimal there), up to the largest amount itself (refused before), and
// text that is no number is refused in the words of the other fields (it was taken as 0).
TEST_F(DialogTest, EquipmentValuesNoAmountHoldsAreRefused)
{
    // The amount is written with no-break spaces between the thousands, so plain blanks here would
    // not match the box.
    const QString largest = QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477 zł");
    const QString beyond = QStringLiteral("Wartość przekracza największą kwotę");
    // An amount ends at 922337203685477,5807, so ,5808 is refused, though it is allowed with a
    // minus. Twice 461168601842738 still fits, and twice 922337203685477 does not. A field that
    // holds no number counts as 0 in the value shown, so "dużo" gives 2 × (0 + 2 × 1) = 4,00, but
    // OK refuses it.
    const struct {
        const char* rate5;
        const char* rate1;
        const char* dist;
        const char* qnt;
        QString box;         // empty: accepted
        QString value;       // shown once a field is left
        const char* saved = nullptr;   // the prices as the estimate file writes them
    } cases[] = {
        {"1e15", "3,5", "7", "2", QStringLiteral("Stawka <1e15> przekracza największą kwotę (%1)").arg(largest), beyond},
        {"100", "-1e300", "7", "2", QStringLiteral("Stawka <-1e300> przekracza największą kwotę (%1)").arg(largest), beyond},
        {"922337203685478", "1", "7", "2",
         QStringLiteral("Stawka <922337203685478> przekracza największą kwotę (%1)").arg(largest), beyond},
        {"922337203685477,5808", "0", "5", "1",
         QStringLiteral("Stawka <922337203685477,5808> przekracza największą kwotę (%1)").arg(largest), beyond},
        {"100", "3,5", "1.7976931348623157e308", "2", QStringLiteral("Dystans <1.7976931348623157e308> poza zakresem liczb"),
         beyond},
        {"100", "1", "1e300", "2", beyond, beyond},
        {"922337203685477", "0", "7", "2", beyond, beyond},   // two of them
        {"dużo", "1", "7", "2", QStringLiteral("'dużo' nie jest poprawną wartością liczbową"), QStringLiteral("4,00")},
        {"100", "1", "daleko", "2", QStringLiteral("'daleko' nie jest poprawną wartością liczbową"), QStringLiteral("0,00")},
        {"461168601842738", "0", "7", "2", QString(), QStringLiteral("922337203685476,00"),
         "cena5=\"461168601842738\" cena1=\"0\""},
        // 2 × (100.00 + 999 995 km × 3.50)
        {"100", "3,5", "1000000", "2", QString(), QStringLiteral("7000165,00"), "cena5=\"100\" cena1=\"3.5\""},
        // 10.00 + 995 km × 1.1235
        {"10", "1,123456", "1000", "1", QString(), QStringLiteral("1127,88"), "cena5=\"10\" cena1=\"1.1235\""},
        // 2 × (4 528 611 873 604.8217 + 7 km × 922 337 203 685.4776)
        {"4528611873604,8217", "922337203685,47755", "12", "2", QString(), QStringLiteral("21969944598806,32"),
         "cena5=\"4528611873604.8217\" cena1=\"922337203685.4776\""},
        {"922337203685477,5807", "-922337203685477,5808", "5", "1", QString(), QStringLiteral("922337203685477,58"),
         "cena5=\"922337203685477.5807\" cena1=\"-922337203685477.5808\""},
    };
    // The row with two large rates shows when rounding happens. The flat rate plus 7 km comes to
    // 10984972299403,1649, which is taken to ,16 before it is doubled to ,32. Doubling first would
    // give ,3298 and so ,33.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rate5) + " " + c.rate1 + " " + c.dist);
        prompts->boxes.clear();
        TFQ7CAddKjs dialog(nullptr, data.get());
        dialog.show();
        dialog.edCode->setText(QStringLiteral("12345-2"));
        dialog.edQnt->setText(QString::fromLatin1(c.qnt));
        dialog.edRate5->setText(QString::fromUtf8(c.rate5));
        dialog.edRate1->setText(QString::fromUtf8(c.rate1));
        // Typed and left, as the user does.
        dialog.edDist->setFocus();
        dialog.edDist->setText(QString::fromUtf8(c.dist));
        // setText alone does not count as typing, so the signal a key press would bring is sent by
        // hand.
        emit dialog.edDist->textEdited(dialog.edDist->text());
        // The event is handed straight to the field, because a test window need not ever get the
        // real focus. sendEvent runs the handler before it returns, so an exception from it would
        // reach the check around the call.
        QFocusEvent out(QEvent::FocusOut);
        EXPECT_NO_THROW(QCoreApplication::sendEvent(dialog.edDist, &out));
        EXPECT_EQ(dialog.edValue->text(), c.value);
        EXPECT_EQ(Accept(dialog), c.box.isEmpty());
        EXPECT_EQ(BoxTexts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        // Refused rows end here. They have no saved text in the table, and there is no row to
        // write.
        if (!c.box.isEmpty()) {
            EXPECT_TRUE(dialog.isVisible());
            continue;
        }
        // What the dialog takes, the estimate file writes and reads back.
        data->Kjs->Rows = {dialog.Row()};
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_NO_THROW(data->Kjs->WriteXml(buffer));
        // The price text is checked before anything is read back: an error made alike in writing
        // and reading would cancel out in the comparisons below.
        EXPECT_TRUE(buffer.data().contains(c.saved)) << buffer.data().toStdString();
        FQ7CXml().LoadFromXml(buffer.data());
        TQ7Kjs read;
        EXPECT_NO_THROW(read.LoadFromXml(FQ7CXml().DocumentElement()));
        FQ7CXml().Detach();
        ASSERT_EQ(read.Rows.size(), 1);
        EXPECT_EQ(read.Rows.at(0).Cena5, dialog.Row().Cena5);
        EXPECT_EQ(read.Rows.at(0).Cena1, dialog.Row().Cena1);
        EXPECT_EQ(read.Rows.at(0).Distance, dialog.Row().Distance);
        // The cost is worked out again from the row as read, which catches a price or distance
        // whose lost digits would change the printout after the estimate is opened again.
        EXPECT_EQ(KjsRowCost(read.Rows.at(0)), KjsRowCost(dialog.Row()));
        // Shown again for a change, the row's prices come back whole.
        TFQ7CAddKjs again(nullptr, data.get());
        again.SetRow(read.Rows.at(0));
        // The row passes through the text of the fields between SetRow and Row, so a field showing
        // fewer decimals than the price has would lose them here.
        EXPECT_EQ(again.Row().Cena5, read.Rows.at(0).Cena5);
        EXPECT_EQ(again.Row().Cena1, read.Rows.at(0).Cena1);
    }
}

// The file keeps a distance in its 15 digits (a DOS-era estimate brings fractions too), and the
// cost is worked out of them: the dialog rounded it to whole kilometres, so that a row of 12,5 km
// read from a file and confirmed with OK became 13 km and cost more without a word. It shows
// and takes every decimal the file keeps.
TEST_F(DialogTest, EquipmentDistanceKeepsTheDecimalsTheFileKeeps)
{
    // The value follows the fractions: 12,5 km gives 100,00 + 7,5 × 3,50 = 126,25, and 5,2 km
    // gives 100,70 for the 0,2 km beyond the fifth. At 0,5 km the flat rate is due in full.
    const struct {
        const char* file;    // dystans as the estimate file holds it
        QString shown;       // in the dialog
        double kept;         // once OK is pressed, and saved and read again
        QString value;       // 1 × (100,00 + (distance − 5) × 3,50)
    } rows[] = {
        {"12.5", QStringLiteral("12,5"), 12.5, QStringLiteral("126,25")},
        {"12.6", QStringLiteral("12,6"), 12.6, QStringLiteral("126,60")},
        {"13", QStringLiteral("13"), 13, QStringLiteral("128,00")},
        {"5.2", QStringLiteral("5,2"), 5.2, QStringLiteral("100,70")},
        {"12.3456789012346", QStringLiteral("12,3456789012346"), 12.3456789012346, QStringLiteral("125,71")},
        {"0.5", QStringLiteral("0,5"), 0.5, QStringLiteral("100,00")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        prompts->boxes.clear();
        const QByteArray file = QByteArray("<KOSZTY_JEDNORAZOWE_SPRZETU><KJS kod=\"12345-2\" ilosc=\"1\" dystans=\"") + r.file
                                + "\" cena5=\"100\" cena1=\"3.5\"/></KOSZTY_JEDNORAZOWE_SPRZETU>";
        FQ7CXml().LoadFromXml(file);
        TQ7Kjs read;
        ASSERT_NO_THROW(read.LoadFromXml(FQ7CXml().DocumentElement()));
        FQ7CXml().Detach();
        ASSERT_EQ(read.Rows.size(), 1);
        // Opened for a change and confirmed as it stands: the row is the row it was.
        TFQ7CAddKjs dialog(nullptr, data.get());
        dialog.show();
        dialog.SetRow(read.Rows.at(0));
        EXPECT_EQ(dialog.edDist->text(), r.shown);
        // The value is there as soon as the row is set, with no field typed in or left.
        EXPECT_EQ(dialog.edValue->text(), r.value);
        ASSERT_TRUE(Accept(dialog));
        EXPECT_EQ(BoxTexts(), QStringList());
        // OK builds the row from the text of the fields, so an exact match shows that the text
        // held the whole distance.
        EXPECT_EQ(dialog.Row().Distance, r.kept);
        // Equal amounts before and after are what the user relies on when he confirms a row
        // without changing it.
        EXPECT_EQ(KjsRowAmount(dialog.Row()), KjsRowAmount(read.Rows.at(0)));
        // Typed so, the same.
        TFQ7CAddKjs typed(nullptr, data.get());
        typed.show();
        typed.edCode->setText(QStringLiteral("12345-2"));
        // The quantity is left at its default of 1, so the values in the table serve for this
        // dialog as well.
        typed.edRate5->setText(QStringLiteral("100"));
        typed.edRate1->setText(QStringLiteral("3,5"));
        typed.edDist->setText(r.shown);
        ASSERT_TRUE(Accept(typed));
        EXPECT_EQ(typed.Row().Distance, r.kept);
        EXPECT_EQ(typed.edValue->text(), r.value);
        // Saved, it reads back as it is.
        data->Kjs->Rows = {typed.Row()};
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        data->Kjs->WriteXml(buffer);
        FQ7CXml().LoadFromXml(buffer.data());
        TQ7Kjs again;
        ASSERT_NO_THROW(again.LoadFromXml(FQ7CXml().DocumentElement()));
        FQ7CXml().Detach();
        ASSERT_EQ(again.Rows.size(), 1);
        // The third way the distance can change, after showing and typing, is the save. It is
        // compared exactly here too.
        EXPECT_EQ(again.Rows.at(0).Distance, r.kept);
    }
    // More digits than the file keeps: its 15, as the save writes them.
    TFQ7CAddKjs dialog(nullptr, data.get());
    dialog.edCode->setText(QStringLiteral("12345-2"));
    dialog.edDist->setText(QStringLiteral("12,345678901234567"));
    ASSERT_TRUE(Accept(dialog));
    // The typed number has 17 digits. Two of the 15 kept stand before the comma, so 13 decimals
    // remain, and the last of them is rounded up from 5 to 6.
    EXPECT_EQ(dialog.Row().Distance, 12.3456789012346);
}

TEST_F(DialogTest, EquipmentLabelsShowTheirMnemonicsNotAnAmpersand)
{
    TFQ7CAddKjs dialog(nullptr, data.get());
    dialog.show();
    ExpectNoPlainAmpersand(dialog);
    // The label is found by its text because the test has no field of the dialog for it. It must
    // be checked for null before its buddy is asked for.
    const QLabel* code = nullptr;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("&Kod sprzętu"))
            code = label;
    ASSERT_NE(code, nullptr);
    // Having some buddy is enough to hide the "&", but the mnemonic is of use just when it leads
    // to the code field.
    EXPECT_EQ(code->buddy(), dialog.edCode);
}

TEST_F(DialogTest, TheEquipmentPickerFillsCodeAndName)
{
    TFQ7CAddKjs dialog(nullptr, data.get());
    int askedKind = 0;
    const TQ7SelectRms previous = SetSelectRms([&](QWidget*, int kind, TRmsCode& code, QString& name) {
        askedKind = kind;
        ParseNakCodeOfKind(40, QStringLiteral("12345-2"), code);
        name = QStringLiteral("  Betoniarka ");
        return true;
    });
    dialog.bnCode->click();
    SetSelectRms(previous);
    EXPECT_EQ(askedKind, 40);
    EXPECT_EQ(dialog.edCode->text(), QStringLiteral("12345-2"));
    // The picker gave the name with blanks around it; the field holds it trimmed.
    EXPECT_EQ(dialog.edName->toPlainText(), QStringLiteral("Betoniarka"));
}

// ---- Documents --------------------------------------------------------------------------------

TEST_F(DialogTest, TheDocumentsPanelKeepsTheFolderOfTheChosenKind)
{
    TFQ7CDocs panel;
    panel.show();
    q7::ScriptedModalGuard modal;
    // Makes a script step for one opening of the dialog. The index is copied into the step,
    // because the step runs later, when NewDocument opens the dialog.
    auto choose = [](int index) {
        return [index](QDialog& d) {
            auto& add = static_cast<TFQ7CAddDoc&>(d);
            // The kind starts at the first entry at each opening, even after another one was
            // chosen the time before.
            EXPECT_EQ(add.cbType->currentIndex(), 0);
            add.cbType->setCurrentIndex(index);
            d.accept();
        };
    };
    // One step per call of NewDocument below: entry 1, then entry 0, then Cancel.
    modal.steps = {choose(1), choose(0), [](QDialog& d) { d.reject(); }};
    EXPECT_TRUE(panel.FolderName.isEmpty());
    panel.NewDocument();
    EXPECT_EQ(panel.FolderName, QStringLiteral("Protokoły"));
    panel.NewDocument();
    EXPECT_EQ(panel.FolderName, QStringLiteral("Faktury"));
    panel.NewDocument();
    // Cancelling leaves the folder of the last accepted choice and does not clear it.
    EXPECT_EQ(panel.FolderName, QStringLiteral("Faktury"));
    EXPECT_EQ(modal.titles.value(0), QStringLiteral("Parametry dokumentu"));
    EXPECT_EQ(panel.pnCaption->text(), QStringLiteral("Brak dokumentów"));
}

// ---- Table variants and zero norms ------------------------------------------------------------

TEST_F(DialogTest, TheWizardListsCandidatesAndSetsAndAppliesWhatIsPicked)
{
    TQ7AddSteps steps;
    steps.Reset();
    // A set does not take the first place, so the list starts with an empty step. The wizard must
    // open on the page of the sets, at index 1, and not on a blank one.
    const int set = steps.AddStep(AddStepSets);
    steps.AddOption(set, QStringLiteral("Robocizna"), QStringLiteral("1"), QStringLiteral("z robocizną"));
    steps.AddOption(set, QStringLiteral("Sprzęt"), QStringLiteral("3"), QStringLiteral("ze sprzętem"));
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("1,2"), {});
    TFQ7CAdd wizard;
    q7::ScriptedModalGuard modal;
    QStringList setNames, inputs;
    // One script covers the whole walk, because the window stays open and just changes its page
    // between the steps.
    modal.steps = {[&](QDialog&) {
        EXPECT_EQ(wizard.pcSteps->currentWidget(), wizard.tsGroup);
        for (int i = 0; i < wizard.clbGroups->count(); ++i) {
            setNames << wizard.clbGroups->item(i)->text();
            // Nothing is checked beforehand, so a set the user passes over is switched off.
            EXPECT_EQ(wizard.clbGroups->item(i)->checkState(), Qt::Unchecked);
        }
        wizard.clbGroups->item(0)->setCheckState(Qt::Checked);   // keep labour, drop equipment
        wizard.bnNext->click();
        EXPECT_EQ(wizard.pcSteps->currentWidget(), wizard.tsNak);
        for (int i = 0; i < wizard.lbNaks->count(); ++i)
            inputs << wizard.lbNaks->item(i)->text();
        // Entry 0 is the "none" line, so list row 2 is the second candidate, 1234567-1.
        wizard.lbNaks->setCurrentRow(2);
        wizard.bnNext->click();   // the last step: closes with OK
    }};
    steps.Run(pos, wizard);
    EXPECT_EQ(modal.titles, QStringList{QStringLiteral("Obsługa wariantów tabeli")});
    EXPECT_EQ(setNames, (QStringList{QStringLiteral("Robocizna"), QStringLiteral("Sprzęt")}));
    EXPECT_EQ(inputs, (QStringList{QStringLiteral("<Nie wybieraj żadnego nakładu>"),
                                   QStringLiteral("[999-1] ") + pos->Naks->GetItem(0)->GetName(),
                                   QStringLiteral("[1234567-1] ") + pos->Naks->GetItem(1)->GetName()}));
    // Row 1 was kept by its checked set but lost the choice between rows 1 and 2. Row 3 went with
    // the unchecked set. Row 2 is left, and the title still takes the addition of the checked set.
    EXPECT_FALSE(pos->Naks->GetItem(0)->GetActive());
    EXPECT_TRUE(pos->Naks->GetItem(1)->GetActive());
    EXPECT_FALSE(pos->Naks->GetItem(2)->GetActive());
    EXPECT_EQ(pos->Title, QStringLiteral("Ławy fundamentowe, z robocizną"));
}

TEST_F(DialogTest, TheWizardsVariantPageOffersNoVariantFirst)
{
    TQ7AddSteps steps;
    const int v = steps.AddStep(AddStepVariant);
    steps.AddOption(v, QStringLiteral("Ręcznie"), QStringLiteral("1,2"), QStringLiteral("ręcznie"));
    steps.AddOption(v, QStringLiteral("Mechanicznie"), QStringLiteral("2,3"), QStringLiteral("mechanicznie"));
    TFQ7CAdd wizard;
    q7::ScriptedModalGuard modal;
    QStringList entries;
    modal.steps = {[&](QDialog&) {
        for (int i = 0; i < wizard.lbNaks->count(); ++i)
            entries << wizard.lbNaks->item(i)->text();
        EXPECT_EQ(wizard.lbNaks->currentRow(), 0);
        wizard.lbNaks->setCurrentRow(2);
        wizard.bnOk->click();
    }};
    steps.Run(pos, wizard);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("<Nie wybieraj żadnego wariantu>"), QStringLiteral("Ręcznie"),
                                    QStringLiteral("Mechanicznie")}));
    EXPECT_FALSE(pos->Naks->GetItem(0)->GetActive());
    EXPECT_TRUE(pos->Naks->GetItem(2)->GetActive());
    EXPECT_EQ(pos->Title, QStringLiteral("Ławy fundamentowe, mechanicznie"));
}

TEST_F(DialogTest, ZeroNormOkTakesNormAndFlagsCancelNothing)
{
    TQ7NakEx* row = pos->Naks->GetItem(1);
    row->Norm = 0;
    TFQ7CNakZero dialog;
    q7::ScriptedModalGuard modal;
    // Two scripts for two openings of the same dialog: the first changes the fields and cancels,
    // the second makes a mistake, corrects it and confirms.
    modal.steps = {
        [](QDialog& d) {
            auto& z = static_cast<TFQ7CNakZero&>(d);
            EXPECT_EQ(z.edNorma->text(), QStringLiteral("0"));
            EXPECT_EQ(z.edCode->text(), QStringLiteral("1234567-1"));
            EXPECT_TRUE(z.cbActive->isChecked());
            z.edNorma->setText(QStringLiteral("2,5"));
            z.cbConsumption->setChecked(true);
            d.reject();
        },
        [](QDialog& d) {
            auto& z = static_cast<TFQ7CNakZero&>(d);
            z.edNorma->setText(QStringLiteral("dużo"));
            d.accept();   // refused: stays open
            // A refused accept returns to the script with the dialog open, so the result has not
            // become Accepted and the correction can follow in the same step.
            EXPECT_EQ(d.result(), QDialog::Rejected);
            z.edNorma->setText(QStringLiteral("2,5"));
            z.cbConsumption->setChecked(true);
            d.accept();
        },
    };
    EXPECT_FALSE(dialog.ZeroNormDialog(row));
    // The fields were changed before the cancel, so this shows that they are not written to the
    // row as they are edited.
    EXPECT_DOUBLE_EQ(row->Norm, 0);
    EXPECT_FALSE(row->GetConsumption());
    EXPECT_TRUE(dialog.ZeroNormDialog(row));
    // The single box belongs to the refused norm; the cancelled opening gave none.
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Niepoprawna wartość normy")});
    EXPECT_DOUBLE_EQ(row->Norm, 2.5);
    EXPECT_TRUE(row->GetConsumption());
    EXPECT_TRUE(row->GetActive());
}

TEST_F(DialogTest, ZeroNormsAreAskedForActiveRowsWithoutANormOnly)
{
    // Row 1 active with norm 0: asked; row 2 inactive with norm 0: not; row 3 has a norm.
    pos->Naks->GetItem(0)->Norm = 0;
    pos->Naks->GetItem(1)->Norm = 0;
    pos->Naks->GetItem(1)->SetActive(false);
    TFQ7CNakZero dialog;
    q7::ScriptedModalGuard modal;
    QStringList asked;
    // One script for one expected question. It notes the code it was opened with, so a question
    // about the wrong row shows up by name.
    modal.steps = {[&](QDialog& d) {
        auto& z = static_cast<TFQ7CNakZero&>(d);
        asked << z.edCode->text();
        z.edNorma->setText(QStringLiteral("1,25"));
        d.accept();
    }};
    // The result counts the rows asked for and filled: one, since row 2 is inactive and row 3 has
    // a norm.
    EXPECT_EQ(dialog.AskZeroNorms(pos), 1);
    EXPECT_EQ(asked, QStringList{QStringLiteral("999-1")});
    EXPECT_DOUBLE_EQ(pos->Naks->GetItem(0)->Norm, 1.25);
    // The inactive row keeps its zero norm, as it was not asked for.
    EXPECT_DOUBLE_EQ(pos->Naks->GetItem(1)->Norm, 0);
}

// The list has to handle Enter itself. Left to the dialog, the key could press a default button
// instead of moving on to the next step.
TEST_F(DialogTest, EnterOnTheWizardsListMovesOnAsDalejDoes)
{
    TQ7AddSteps steps;
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("1,2"), {});
    steps.AddOption(steps.AddStep(AddStepInput), {}, QStringLiteral("2,3"), {});
    TFQ7CAdd wizard;
    q7::ScriptedModalGuard modal;
    int shownSecond = 0;
    modal.steps = {[&](QDialog&) {
        wizard.lbNaks->setCurrentRow(1);   // row 1 of the first pair
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(wizard.lbNaks, &enter);
        // Read straight after the first Enter, when the list must already hold the second step.
        // The count is 3, the "none" line and rows 2 and 3, although row 2 has just been switched
        // off: a candidate that went inactive is still listed.
        shownSecond = wizard.lbNaks->count();
        wizard.lbNaks->setCurrentRow(2);   // row 3 of the second pair
        QCoreApplication::sendEvent(wizard.lbNaks, &enter);
    }};
    // The second Enter is on the last step and closes the window with OK, so Run returns with both
    // choices applied: row 1 from the first pair and row 3 from the second.
    steps.Run(pos, wizard);
    EXPECT_EQ(shownSecond, 3);
    EXPECT_TRUE(pos->Naks->GetItem(0)->GetActive());
    EXPECT_FALSE(pos->Naks->GetItem(1)->GetActive());
    EXPECT_TRUE(pos->Naks->GetItem(2)->GetActive());
}
