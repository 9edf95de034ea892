// The position editor over a real database (embedded engine): the page, its dialogs and the
// save, driven through the prompts and modal doubles.
#include "Q7CKnrDialogs.h"
#include "Q7CKnrEditor.h"

#include <Q7CDataSql.h>
#include <Q7CKnrLinkImpl.h>
#include <Q7CSelTable.h>
#include <dbtestenv.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <screenshots.h>
#include <testenv.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Exercises three layers over one embedded database: the edit data object that saves and reads a
// position, the input dialog that resolves codes against the register, and the page that joins
// both. The base fixture seeds a small register once per suite and resets the positions before
// each test. The page fixture adds a shown, active editor on top of it. Modal dialogs are answered
// by steps queued in advance, message boxes are collected in prompts, and stored rows are read
// back as text for comparison. Ids and list orders in the expectations depend on the seeded rows.
constexpr int kKnrId = 7;                // a catalogue of the SQL base
constexpr int kTable = 100000;           // the table the positions go under

class KnrEditDb : public ::testing::Test {
protected:
    // One static for the base class and the fixtures derived from it. Googletest runs the suite
    // set-up and tear-down once for each suite, so each suite opens the database, seeds it and
    // drops it again before the next one starts.
    static inline std::unique_ptr<TFQ7CDataSql> sql;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("knredit"));
        // An ASSERT leaves only the function it stands in, so SetUp checks the pointer again
        // before it is dereferenced.
        ASSERT_TRUE(sql);
        const auto s = [](const char* text) { return TFbParam::String(QString::fromUtf8(text)); };
        const auto i = [](int v) { return TFbParam::Integer(v); };
        const QString had = QStringLiteral("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)");
        // The blanks around this name and around " grupa I " below are deliberate: tests expect
        // "Robotnicy grupa I", so the joined label must come out trimmed and with a single blank
        // between its parts.
        dbtest::Exec(*sql, had, {i(1), s(" Robotnicy "), i(10)});
        dbtest::Exec(*sql, had, {i(2), s("Cement"), i(20)});
        dbtest::Exec(*sql, had, {i(3), s("Koparki"), i(40)});
        // RMS_TYPE is the kind (10 labour, 20 materials, 40 equipment) and RMS_HADID points to the
        // HAD row that gives the first part of the name. The code shown to the user is RMS_ETO, a
        // dash and RMS_PFX, so the second row reads "0000123-1". The ETO is 3, 7 and 5 characters
        // long for the three kinds. Ids 1 to 3 follow the order R, M, S of a saved list, which
        // lets tests compare a register id with a row number.
        const QString rms = QStringLiteral(
            "insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_HADID, RMS_DETAILS, RMS_FLAGS) "
            "values (?, ?, ?, ?, ?, ?, ?, 0)");
        dbtest::Exec(*sql, rms, {i(1), i(10), s("005"), i(0), i(149), i(1), s(" grupa I ")});
        dbtest::Exec(*sql, rms, {i(2), i(20), s("0000123"), i(1), i(34), i(2), s("portlandzki")});
        dbtest::Exec(*sql, rms, {i(3), i(40), s("00042"), i(0), i(148), i(3), s("gąsienicowa")});
        dbtest::Exec(*sql,
                     QStringLiteral("insert into KNR (KNR_ID, KNR_DEF, KNR_SYMBOL, KNR_SIGN, KNR_ACT, KNR_PFX, KNR_LINK) "
                                    "values (?, 0, ?, ?, 'A', '', 0)"),
                     {i(kKnrId), s("K201"), s("KNR 2-01")});
    }
    static void TearDownTestSuite() { sql.reset(); }

    // Gives each test a catalogue with a single empty table. Nothing here deletes from NAK, SUR or
    // VAR directly, yet one test counts whole tables, so those counts rely on dependent rows going
    // together with their TAB rows.
    void SetUp() override
    {
        ASSERT_TRUE(sql);
        dbtest::Exec(*sql, QStringLiteral("delete from TAB"));
        dbtest::Exec(*sql,
                     QStringLiteral("insert into TAB (TAB_ID, TAB_TYPE, TAB_TABID, TAB_KNRID, TAB_SYMBOL, TAB_DEF, "
                                    "TAB_PFX, TAB_TITLE) values (?, '0', 0, ?, '0102', '1', '', 'Tablica')"),
                     {TFbParam::Integer(kTable), TFbParam::Integer(kKnrId)});
    }

    // Rows of a select in a transaction of its own, columns joined by "|".
    static QStringList Rows(const QString& text, const QList<TFbParam>& params = {})
    {
        // Reading in a separate transaction keeps the check independent of what the main
        // transaction of the database object has seen or still holds open.
        TFbTransaction t(sql->Q7CDatabase);
        t.StartTransaction();
        TFbQuery q(sql->Q7CDatabase, t);
        q.SetSQL(text);
        for (int n = 0; n < params.size(); ++n)
            q.SetParam(n, params[n]);
        QStringList out;
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList cols;
            // NULL becomes the word "null" while an empty text stays empty, so "1|grupa||2" has an
            // empty third column and not a NULL one. Trimming means that outer blanks of a stored
            // text do not show in the result.
            for (int c = 0; c < q.FieldCount(); ++c)
                cols << (q.Field(c).IsNull() ? QStringLiteral("null") : q.Field(c).AsString().trimmed());
            out << cols.join(QLatin1Char('|'));
        }
        q.Close();
        t.Commit();
        return out;
    }
    // The inputs of one position in stored order. A row such as "1|10|12|1|1|8192" is position 1,
    // type 10, norm 12, register id 1, group 1 and flags 8192.
    static QStringList Naks(int tabId)
    {
        return Rows(QStringLiteral("select NAK_POS, NAK_TYPE, NAK_NORM, NAK_RMSID, NAK_GROUP, NAK_FLAGS from NAK "
                                   "where NAK_TABID = ? order by NAK_POS"),
                    {TFbParam::Integer(tabId)});
    }
    // Variants, groups and selections share one table and differ by VAR_TYPE: 0, 1 and 10.
    // Ordering by VAR_ID makes the result show the order in which the rows got their ids.
    static QStringList Vars(int tabId)
    {
        return Rows(QStringLiteral("select VAR_TYPE, VAR_NAME, VAR_TEXT, VAR_LIST from VAR where VAR_TABID = ? "
                                   "order by VAR_ID"),
                    {TFbParam::Integer(tabId)});
    }
    // Positions directly under kTable. The table's own row has TAB_TABID 0 and is not returned, so
    // an empty list means that no position was stored.
    static QStringList Positions()
    {
        return Rows(QStringLiteral("select TAB_ID, TAB_TYPE, TAB_TABID, TAB_SYMBOL, TAB_DEF, TAB_TITLE from TAB "
                                   "where TAB_TABID = ? order by TAB_ID"),
                    {TFbParam::Integer(kTable)});
    }

    // Unit and Name stay unset here. The round trip test still expects them after loading, so they
    // have to come from the register through RmsId and not from the row passed in.
    static TQ7CKnrInput Input(const char* kind, const char* code, const char* norm, const char* handling, int32_t rmsId)
    {
        TQ7CKnrInput row;
        row.Kind = QString::fromUtf8(kind);
        row.Code = QString::fromUtf8(code);
        row.Norm = QString::fromUtf8(norm);
        row.Handling = QString::fromUtf8(handling);
        row.RmsId = rmsId;
        return row;
    }

    // Labour, materials, equipment; a variant over the first and third.
    static void Fill(TQ7CKnrEditData& data)
    {
        data.Header = QStringLiteral("Wykopy");
        data.Question = QStringLiteral(" Ile m3? ");
        data.UnitName = QStringLiteral("m3");
        // One decimal more than is stored: the value is expected back as 100.12346, rounded to
        // five places.
        data.Normative = 100.123456;
        data.AddInput(Input("S", "00042-0", "0,5", "Ps", 3));
        data.AddInput(Input("M", "0000123-1", "1,25", "P-", 2));
        data.AddInput(Input("R", "005-0", "12,00", "Pr", 1));
        const int v = data.Add(TQ7CKnrList::Variants, QStringLiteral("wariant"), QStringLiteral("dodatek"));
        // Given out of order on purpose; the stored list must read "1,3" and the loaded set must
        // equal {1, 3}.
        data.SetMembers(TQ7CKnrList::Variants, v, TQ7AddSet{3, 1});
        const int g = data.Add(TQ7CKnrList::Groups, QStringLiteral("grupa"), QString());
        data.SetMembers(TQ7CKnrList::Groups, g, TQ7AddSet{2});
        data.Add(TQ7CKnrList::Selections, QStringLiteral("wybór"), QString());
    }

    // A member, so each test starts with an empty list of boxes. A message the code wants to show
    // lands in prompts->boxes, where its text and the number of boxes can be checked.
    q7::ScriptedPromptsGuard prompts;
};

TEST_F(KnrEditDb, SaveStoresRowsInListOrderWithTypesFlagsAndLists)
{
    TQ7CKnrEditData data;
    Fill(data);
    const int id = data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
    ASSERT_GT(id, 0);
    // Save records the new id in the data object. A later Save of the same object uses it to
    // replace this position instead of adding a second one.
    EXPECT_EQ(data.EditedId, id);
    EXPECT_EQ(Positions(), QStringList{QStringLiteral("%1|5|%2|010203|0|Wykopy").arg(id).arg(kTable)});
    EXPECT_EQ(Rows(QStringLiteral("select SUR_QUEST, SUR_UNIT, SUR_GROUP, SUR_QNT from SUR where SUR_TABID = ?"),
                   {TFbParam::Integer(id)}),
              QStringList{QStringLiteral("Ile m3?|60|1|100.12346")});
    // R, M, S → positions 1 to 3, types 10, 20, 40; flags Pr 0x2000, P- 0x100000, Ps 0x1000.
    EXPECT_EQ(Naks(id), (QStringList{"1|10|12|1|1|8192", "2|20|1.25|2|1|1048576", "3|40|0.5|3|1|4096"}));
    EXPECT_EQ(Vars(id), (QStringList{"0|wariant|dodatek|1,3", "1|grupa||2", "10|wybór||"}));
    // The data object reports trouble by exception and shows no box itself; turning a failure into
    // a box is left to the page.
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(KnrEditDb, SavedPositionReadsBackTheSame)
{
    TQ7CKnrEditData data;
    Fill(data);
    const int id = data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
    QString xml;
    uint8_t flag = 9;
    ASSERT_EQ(sql->GetKnrPos(kKnrId, id, xml, flag), 0);
    // A fresh object, so whatever is compared below can only have come through the database and
    // the XML.
    TQ7CKnrEditData back;
    QString table;
    back.LoadFromXml(xml, flag, &table, sql.get());
    EXPECT_EQ(table, QStringLiteral("010203"));
    EXPECT_EQ(back.Header, data.Header);
    // The question went in as " Ile m3? " and comes back without its outer blanks. This comparison
    // is exact, unlike Rows, which trims what it reads.
    EXPECT_EQ(back.Question, QStringLiteral("Ile m3?"));
    EXPECT_EQ(back.UnitName, QStringLiteral("m3"));
    EXPECT_DOUBLE_EQ(back.Normative, 100.12346);
    ASSERT_EQ(back.Inputs().size(), 3);
    const char* expect[3][6] = {{"R", "005-0", "12,00", "Pr", "r-g", "Robotnicy grupa I"},
                                {"M", "0000123-1", "1,25", "P-", "t", "Cement portlandzki"},
                                {"S", "00042-0", "0,50", "Ps", "m-g", "Koparki gąsienicowa"}};
    // Norms come back as text with a decimal comma and at least two decimals: "0,5" was saved and
    // "0,50" is expected, while "1,25" is unchanged.
    for (int i = 0; i < 3; ++i) {
        const TQ7CKnrInput& r = back.Inputs()[i];
        EXPECT_EQ(QStringList({r.Kind, r.Code, r.Norm, r.Handling, r.Unit, r.Name}),
                  QStringList({expect[i][0], expect[i][1], expect[i][2], expect[i][3], expect[i][4],
                               QString::fromUtf8(expect[i][5])}))
            << i;
        EXPECT_EQ(r.RmsId, i + 1);
    }
    EXPECT_EQ(back.Option(TQ7CKnrList::Variants, 0).Members, (TQ7AddSet{1, 3}));
    EXPECT_EQ(back.Option(TQ7CKnrList::Groups, 0).Members, (TQ7AddSet{2}));
    EXPECT_EQ(back.Count(TQ7CKnrList::Selections), 1);
}

TEST_F(KnrEditDb, EditedPositionIsReplacedUnderANewId)
{
    TQ7CKnrEditData data;
    Fill(data);
    const int first = data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
    data.Header = QStringLiteral("Wykopy ręczne");
    const int second = data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
    // A save of an edited position deletes the earlier one and inserts anew, so the id changes.
    // Code that keeps an id across a save has to take over the returned one.
    EXPECT_NE(second, first);
    EXPECT_EQ(Positions(), QStringList{QStringLiteral("%1|5|%2|010203|0|Wykopy ręczne").arg(second).arg(kTable)});
    // The input rows of the replaced position must go as well; otherwise they would stay behind
    // under an id that no position has.
    EXPECT_TRUE(Naks(first).isEmpty());
    EXPECT_EQ(Naks(second).size(), 3);
}

TEST_F(KnrEditDb, UnregisteredInputIsSavedWithRegisterIdZero)
{
    TQ7CKnrEditData data;
    Fill(data);
    data.AddInput(Input("M", "9999999-0", "2", "P+", 0));
    const int id = data.Save(*sql, kTable, kKnrId, QStringLiteral("010204"));
    ASSERT_GT(id, 0);
    // The row was added last but is stored third: it sorts behind the other materials row and
    // ahead of the equipment. Its RmsId 0 reads back as NULL in NAK_RMSID, and "P+" sets no flag.
    // QStringList::value gives an empty string for a missing index, so a short list fails the
    // comparison instead of crashing.
    EXPECT_EQ(Naks(id).value(2), QStringLiteral("3|20|2|null|1|0"));
}

// The old save worked in the main transaction: a failure at the second input left the old
// position deleted and the first rows pending, made durable by the next commit of anything.
TEST_F(KnrEditDb, FailureAtTheSecondInputLeavesTheOldPositionAndNothingPending)
{
    TQ7CKnrEditData data;
    Fill(data);
    const int old = data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
    const QStringList before = Positions();
    const QStringList oldNaks = Naks(old);

    // The materials row (second) names an input the register no longer holds.
    data.ReplaceInput(1, Input("M", "0000123-1", "1,25", "P-", 999999));
    data.Header = QStringLiteral("nowy");
    EXPECT_THROW(data.Save(*sql, kTable, kKnrId, QStringLiteral("010203")), q7::Exception);
    // The id must stay on the position that still exists, so that another attempt replaces that
    // one.
    EXPECT_EQ(data.EditedId, old);

    // Whatever the main transaction commits next must not carry half a save.
    sql->Q7CTransaction.CommitRetaining();
    EXPECT_EQ(Positions(), before);
    EXPECT_EQ(Naks(old), oldNaks);
    // Counted over the whole table, because rows filed under the id of the failed save would not
    // show up in Naks(old). Three inputs and one SUR row are exactly what the first save stored.
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from NAK")), 3);
    EXPECT_EQ(dbtest::QueryInt(sql->Q7CDatabase, QStringLiteral("select count(*) from SUR")), 1);
}

TEST_F(KnrEditDb, RowOfAnotherKindFailsBeforeAnythingIsStored)
{
    TQ7CKnrEditData data;
    Fill(data);
    // "*" is none of the kinds R, M and S, so no NAK_TYPE can be chosen for it. The three valid
    // rows added before it must not reach the database either.
    data.AddInput(Input("*", "x", "1", "P+", 0));
    try {
        data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
        // FAIL returns from the test and is reached only if Save did not throw. Comparing the
        // message below then tells this refusal from an error of the database, which also arrives
        // as q7::Exception.
        FAIL();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Typ nakładu bez osbługi"));
    }
    EXPECT_TRUE(Positions().isEmpty());
}

// ---- The input dialog ------------------------------------------------------------------------

struct ValidateCase {
    const char* name;
    int kind;
    const char* code;
    bool ok;
    const char* box;    // empty: none
    const char* unit;
    const char* label;
    int rmsId;
};

// Googletest finds this by name and argument type; without it a failed case would be printed as
// the raw bytes of the struct.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class AddNakValidate : public KnrEditDb, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(AddNakValidate, Paths)
{
    const ValidateCase& c = GetParam();
    TFQ7CAddNak dialog(*sql);
    // The kind comes before the code because it decides both the padding of the code and which
    // register rows can match.
    dialog.SetKind(c.kind);
    auto* code = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
    code->setText(QString::fromUtf8(c.code));
    // QLineEdit::setText does not emit textEdited, which Qt sends only for edits by the user.
    // Emitting it by hand makes the dialog treat the code as typed.
    emit code->textEdited(code->text());
    EXPECT_EQ(dialog.Validate(), c.ok);
    // Tests the first character: an empty string stands for "no box expected". The ASSERT on the
    // size guards the index on the line after it.
    if (*c.box) {
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes[0].text, QString::fromUtf8(c.box));
    } else {
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edUnit"))->text(), QString::fromUtf8(c.unit));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edName"))->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(dialog.RmsId(), c.rmsId);
}

// The ETO part is filled with zeros to the width of its kind, and a missing number after the dash
// counts as 0: "42" as equipment becomes "00042" with 0, "123-1" as a material "0000123" with 1.
// "123-2" differs from a registered code only in that number and must not match. "1234" exceeds
// the three characters of labour and is refused with a message of its own. The last argument turns
// the case name into the test name, so names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Codes, AddNakValidate,
    ::testing::Values(
        ValidateCase{"Empty", 10, "  ", false, "Pole kodu nakładu nie może być puste", "", "", 0},
        // "5" filled to "005" for labour; the name is the group, a blank and the details, trimmed.
        ValidateCase{"LabourPadded", 10, "5", true, "", "r-g", "Robotnicy grupa I", 1},
        ValidateCase{"MaterialPadded", 20, "123-1", true, "", "t", "Cement portlandzki", 2},
        ValidateCase{"EquipmentPadded", 40, "42", true, "", "m-g", "Koparki gąsienicowa", 3},
        ValidateCase{"WrongKind", 20, "5", false, "Nakładu o takim kodzie nie znaleziono", "", "", 0},
        ValidateCase{"WrongNumber", 20, "123-2", false, "Nakładu o takim kodzie nie znaleziono", "", "", 0},
        ValidateCase{"TooLong", 10, "1234", false,
                     "Zbyt długi kod ETO dla tego typu nakładów, należy skrócić kod do 3 znaków", "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KnrEditDb, AddNakLoadsFromTheRegisterAndTellsAMissingInput)
{
    TFQ7CAddNak dialog(*sql);
    dialog.LoadFromRegister(2);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edCode"))->text(), QStringLiteral("0000123-1"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edUnit"))->text(), QStringLiteral("t"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edName"))->text(), QStringLiteral("Cement portlandzki"));
    EXPECT_EQ(dialog.Kind(), 20);
    EXPECT_EQ(dialog.RmsId(), 2);
    // Loaded counts as checked: OK needs no look-up and gives no box.
    EXPECT_TRUE(dialog.Validate());
    // An id missing from the register is an exception here, whereas an unknown code typed by the
    // user gives a box from Validate.
    try {
        dialog.LoadFromRegister(4242);
        FAIL();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nie znaleziono nakładu w rejestrze"));
    }
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(KnrEditDb, AddNakCodeButtonUsesThePickerOrDoesNothing)
{
    TFQ7CAddNak dialog(*sql);
    dialog.show();
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("btnCode"));
    auto* code = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
    button->click();   // no picker
    EXPECT_TRUE(code->text().isEmpty());

    int askedKind = 0;
    // Stands in for the register window: it fills the data and returns true for a choice made. The
    // kind it is asked for must follow the radio button, 40 for rbS. The dialog then builds
    // "00042-0" from the key and trims the name, which is given with blanks for that reason.
    dialog.PickInput = [&](int kind, TQ7CRmsData& data) {
        askedKind = kind;
        data.RmsId = 3;
        data.Key = TRmsCode{40, QStringLiteral("00042"), 0};
        data.Unit = 148;
        data.Name = QStringLiteral(" Koparki gąsienicowa ");
        return true;
    };
    dialog.findChild<QRadioButton*>(QStringLiteral("rbS"))->setChecked(true);
    button->click();
    EXPECT_EQ(askedKind, 40);
    EXPECT_EQ(code->text(), QStringLiteral("00042-0"));
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("edName"))->text(), QStringLiteral("Koparki gąsienicowa"));
    EXPECT_EQ(dialog.RmsId(), 3);
    q7test::SaveScreenshot(dialog);
}

TEST_F(KnrEditDb, AddNakChecksTheCodeOnLeavingItAndOnOk)
{
    TFQ7CAddNak dialog(*sql);
    dialog.show();
    // Qt moves the keyboard focus only inside an active window. Without the activation and the
    // event round, the setFocus calls below would not produce the focus changes that trigger the
    // check.
    QApplication::setActiveWindow(&dialog);
    QCoreApplication::processEvents();
    auto* code = dialog.findChild<QLineEdit*>(QStringLiteral("edCode"));
    auto* norm = dialog.findChild<QLineEdit*>(QStringLiteral("edNorm"));
    QPushButton* cancel = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Anuluj"))
            cancel = b;
    ASSERT_NE(cancel, nullptr);

    // Towards "Anuluj" or the kind group: no check.
    code->setFocus();
    code->setText(QStringLiteral("777"));
    emit code->textEdited(code->text());
    cancel->setFocus();
    dialog.findChild<QRadioButton*>(QStringLiteral("rbR"))->setFocus();
    EXPECT_TRUE(prompts->boxes.isEmpty());

    // Towards the norm: checked, refused, the focus back on the code.
    code->setFocus();
    norm->setFocus();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Nakładu o takim kodzie nie znaleziono"));
    EXPECT_EQ(QApplication::focusWidget(), code);

    // OK with the unknown code (the focus moving to it first) stays open after one box; with a
    // known code it gives the row.
    QPushButton* ok = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("OK"))
            ok = b;
    ASSERT_NE(ok, nullptr);
    ok->setFocus();
    // Still the one box from before: moving the focus to OK does not check the code, the click
    // does. Otherwise the user would get the same message twice.
    EXPECT_EQ(prompts->boxes.size(), 1);
    ok->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(prompts->boxes.size(), 2);
    // The kind is set again before the code, since "5" is known only as labour.
    dialog.SetKind(10);
    code->setText(QStringLiteral("5"));
    emit code->textEdited(code->text());
    norm->setText(QStringLiteral("1,234567"));
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TQ7CKnrInput row = dialog.Row();
    // The row keeps the code as typed, "5" and not "005-0"; the register id, the unit and the name
    // come from the look-up. The norm is rounded to five decimals, "1,234567" to "1,23457".
    EXPECT_EQ(QStringList({row.Kind, row.Code, row.Norm, row.Handling, row.Unit, row.Name}),
              (QStringList{"R", "5", "1,23457", "P+", "r-g", "Robotnicy grupa I"}));
    EXPECT_EQ(row.RmsId, 1);
}

// ---- The page --------------------------------------------------------------------------------

class KnrEditPage : public KnrEditDb {
protected:
    void SetUp() override
    {
        KnrEditDb::SetUp();
        page = std::make_unique<TQ7CKnrEditor>(*sql);
        page->resize(700, 520);
        page->show();
        QApplication::setActiveWindow(page.get());
        QCoreApplication::processEvents();
    }
    // The page is pictured and destroyed here, while the prompts member and the shared database
    // still exist.
    void TearDown() override
    {
        q7test::SaveScreenshot(*page);
        page.reset();
    }

    // Googletest allows ASSERT only in functions returning void, so a missing widget records a
    // failure with its name and a null pointer goes back to the caller.
    template <typename T>
    T* Child(const char* name) const
    {
        auto* w = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTreeWidget* Inputs() const { return Child<QTreeWidget>("lvInputs"); }
    QTreeWidget* Variants() const { return Child<QTreeWidget>("lvVariants"); }

    // The event goes straight to the widget, whatever has the focus. sendEvent returns after the
    // handler has run, including a modal dialog answered by a queued step, and does not take
    // ownership of the event, so it can live on the stack. processEvents then delivers what the
    // handler posted.
    static void Key(QWidget* target, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QCoreApplication::processEvents();
    }
    // Captions are compared with their ampersand, so a changed access key fails the look-up as
    // well.
    static QAction* Action(QWidget* list, const char* caption)
    {
        for (QAction* a : list->actions())
            if (a->text() == QString::fromUtf8(caption))
                return a;
        ADD_FAILURE() << caption;
        return nullptr;
    }
    static QStringList Column(QTreeWidget* tree, int column)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(column);
        return out;
    }
    static QList<int> Checks(QTreeWidget* tree)
    {
        QList<int> out;   // -1 no check box, 0 clear, 1 checked
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // An item that never got a check state returns an invalid QVariant and is drawn
            // without a box. That differs from an unchecked box, hence the third value -1.
            const QVariant v = tree->topLevelItem(i)->data(0, Qt::CheckStateRole);
            out << (v.isValid() ? (v.toInt() == Qt::Checked ? 1 : 0) : -1);
        }
        return out;
    }
    // A step of the modal double that fills "Dane nakładu".
    static q7::ScriptedModalGuard::Step NakStep(int kind, const char* code, const char* norm, int handling)
    {
        return [=](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Dane nakładu"));
            auto& nak = static_cast<TFQ7CAddNak&>(d);
            nak.SetKind(kind);
            auto* edCode = d.findChild<QLineEdit*>(QStringLiteral("edCode"));
            edCode->setText(QString::fromUtf8(code));
            emit edCode->textEdited(edCode->text());
            d.findChild<QLineEdit*>(QStringLiteral("edNorm"))->setText(QString::fromUtf8(norm));
            d.findChild<QComboBox*>(QStringLiteral("cbHandling"))->setCurrentIndex(handling);
            // Accepting runs the dialog's own check, so kind and code must name a register row or
            // the dialog refuses to close.
            d.accept();
        };
    }
    // Serves variants, groups and selections alike, as all three use the same dialog and title.
    static q7::ScriptedModalGuard::Step VarStep(const char* name, const char* addition)
    {
        return [=](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Dane wariantu, grupy, wyboru"));
            d.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QString::fromUtf8(name));
            d.findChild<QLineEdit*>(QStringLiteral("edAddition"))->setText(QString::fromUtf8(addition));
            d.accept();
        };
    }
    void FillFields(const char* header, const char* normative, const char* unit, const char* question)
    {
        Child<QPlainTextEdit>("edHeader")->setPlainText(QString::fromUtf8(header));
        Child<QLineEdit>("edNormative")->setText(QString::fromUtf8(normative));
        // setEditText accepts a unit that is not in the list, which the "mm3" case needs.
        Child<QComboBox>("cbUnit")->setEditText(QString::fromUtf8(unit));
        Child<QLineEdit>("edQuestion")->setText(QString::fromUtf8(question));
    }

    std::unique_ptr<TQ7CKnrEditor> page;
};

TEST_F(KnrEditPage, CommandsCaptionsAndEnabling)
{
    const char* captions[4][3] = {{"&Dodaj nakład", "&Modyfikuj nakład", "&Usuń nakład"},
                                  {"&Dodaj wariant", "&Modyfikuj wariant", "&Usuń wariant"},
                                  {"&Dodaj grupę", "&Modyfikuj grupę", "&Usuń grupę"},
                                  {"&Dodaj wybór", "&Modyfikuj wybór", "&Usuń wybór"}};
    const char* lists[] = {"lvInputs", "lvVariants", "lvGroups", "lvSelections"};
    for (int l = 0; l < 4; ++l) {
        auto* tree = Child<QTreeWidget>(lists[l]);
        for (int c = 0; c < 3; ++c) {
            QAction* a = Action(tree, captions[l][c]);
            ASSERT_NE(a, nullptr);
            // Only the adding command works without a selected row; modifying and deleting need
            // one to act on.
            EXPECT_EQ(a->isEnabled(), c == 0) << captions[l][c];   // no row selected
        }
    }
    EXPECT_EQ(page->findChild<QTabWidget*>(QStringLiteral("pages"))->tabText(0), QStringLiteral("Normatyw"));
}

TEST_F(KnrEditPage, InsertKeyAddsInputsThatCheckBoxesOfAVariantFollow)
{
    q7::ScriptedModalGuard modal;
    // Steps are used up in the order in which dialogs open, so this order must match the Insert
    // keys below: two inputs, the variant, then the labour row.
    modal.steps << NakStep(20, "123-1", "1,5", 1) << NakStep(40, "42", "0,25", 2) << VarStep(" wariant ", " z tym ")
                << NakStep(10, "5", "12", 3);
    Key(Inputs(), Qt::Key_Insert);
    Key(Inputs(), Qt::Key_Insert);
    EXPECT_EQ(Column(Inputs(), 0), (QStringList{"M", "S"}));
    // The list shows at least two decimals: "1,5" was entered and "1,50" appears.
    EXPECT_EQ(Column(Inputs(), 2), (QStringList{"1,50", "0,25"}));
    EXPECT_EQ(Column(Inputs(), 3), (QStringList{"P-", "Ps"}));
    EXPECT_EQ(Column(Inputs(), 5), (QStringList{"Cement portlandzki", "Koparki gąsienicowa"}));
    EXPECT_EQ(Checks(Inputs()), (QList<int>{-1, -1}));

    // A new variant is selected on its shown page: the inputs show their boxes, all clear.
    Key(Variants(), Qt::Key_Insert);
    EXPECT_EQ(Column(Variants(), 0), QStringList{"1"});
    EXPECT_EQ(Column(Variants(), 1), QStringList{"wariant"});
    EXPECT_EQ(Column(Variants(), 2), QStringList{"z tym"});
    EXPECT_EQ(Checks(Inputs()), (QList<int>{0, 0}));

    // Ticking the materials row makes it the variant's member.
    Inputs()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(page->Data().Option(TQ7CKnrList::Variants, 0).Members, (TQ7AddSet{1}));

    // A labour row added afterwards goes first; the variant still names the materials row.
    Key(Inputs(), Qt::Key_Insert);
    EXPECT_EQ(Column(Inputs(), 0), (QStringList{"R", "M", "S"}));
    // The labour row took number 1 and pushed materials from 1 to 2. The member set has to be
    // renumbered with it, or the variant would now name the labour row.
    EXPECT_EQ(page->Data().Option(TQ7CKnrList::Variants, 0).Members, (TQ7AddSet{2}));
    EXPECT_EQ(Checks(Inputs()), (QList<int>{0, 1, 0}));

    // The page "Normatyw" hides the boxes again.
    page->findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(0);
    EXPECT_EQ(Checks(Inputs()), (QList<int>{-1, -1, -1}));
    // Four titles for four queued steps: each step met a dialog and no further one opened.
    EXPECT_EQ(modal.titles.size(), 4);
}

TEST_F(KnrEditPage, DeletingAVariantRenumbersAndSelectsTheRowInItsPlace)
{
    q7::ScriptedModalGuard modal;
    // The fourth step is not for an Insert: it answers the dialog opened by Enter further down.
    modal.steps << VarStep("a", "") << VarStep("b", "") << VarStep("c", "") << VarStep("bb", "x");
    for (int i = 0; i < 3; ++i)
        Key(Variants(), Qt::Key_Insert);
    EXPECT_EQ(Column(Variants(), 0), (QStringList{"1", "2", "3"}));
    Variants()->setCurrentItem(Variants()->topLevelItem(0));
    Key(Variants(), Qt::Key_Delete);
    EXPECT_EQ(Column(Variants(), 0), (QStringList{"1", "2"}));
    EXPECT_EQ(Column(Variants(), 1), (QStringList{"b", "c"}));
    // Row 0 was deleted and row 0 is selected again, now holding "b". Keeping a selection lets the
    // following keys work without picking a row anew.
    EXPECT_EQ(Variants()->currentItem(), Variants()->topLevelItem(0));
    // Enter modifies the selected row, and so does a double click.
    Key(Variants(), Qt::Key_Return);
    EXPECT_EQ(Column(Variants(), 1), (QStringList{"bb", "c"}));
    EXPECT_EQ(Column(Variants(), 2), (QStringList{"x", ""}));
    EXPECT_EQ(page->Data().Option(TQ7CKnrList::Variants, 0).Name, QStringLiteral("bb"));
    modal.steps << [](QDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edName"))->text(), QStringLiteral("bb"));
        d.findChild<QLineEdit*>(QStringLiteral("edName"))->setText(QStringLiteral(" b2 "));
        d.accept();
    };
    // The signal is emitted directly instead of simulating the mouse. The step queued just above
    // also checks that the dialog opens with the present name.
    emit Variants()->itemDoubleClicked(Variants()->topLevelItem(0), 1);
    EXPECT_EQ(Column(Variants(), 1), (QStringList{"b2", "c"}));
    // The last row deleted: the one before it is selected.
    Variants()->setCurrentItem(Variants()->topLevelItem(1));
    Key(Variants(), Qt::Key_Delete);
    EXPECT_EQ(Column(Variants(), 1), QStringList{"b2"});
    EXPECT_EQ(Variants()->currentItem(), Variants()->topLevelItem(0));
    Key(Variants(), Qt::Key_Delete);
    EXPECT_EQ(Variants()->topLevelItemCount(), 0);
    // With the last row gone there is no selection left, so the deleting command must be disabled
    // again.
    EXPECT_FALSE(Action(Variants(), "&Usuń wariant")->isEnabled());
}

// The contents of the page and the one refusal they must cause. The input flag adds a labour row
// beforehand, and focus is the object name of the widget that has to end up with the focus.
struct PageCheck {
    const char* name;
    const char* header;
    const char* normative;
    const char* unit;
    const char* question;
    bool input;
    const char* box;
    const char* focus;
};

void PrintTo(const PageCheck& c, std::ostream* os) { *os << c.name; }

class KnrEditPageChecks : public KnrEditPage, public ::testing::WithParamInterface<PageCheck> {};

TEST_P(KnrEditPageChecks, RefusedInOrderWithTheFocusOnTheField)
{
    const PageCheck& c = GetParam();
    if (c.input) {
        // The guard lives only for this block, since the save itself should open no dialog.
        // Afterwards the page is made active again, because the input dialog had taken over and
        // the focus is checked below.
        q7::ScriptedModalGuard modal;
        modal.steps << NakStep(10, "5", "1", 0);
        Key(Inputs(), Qt::Key_Insert);
        QApplication::setActiveWindow(page.get());
        QCoreApplication::processEvents();
    }
    FillFields(c.header, c.normative, c.unit, c.question);
    // Moves away from the page "Normatyw" first, so a field placed there can get the focus only if
    // the save brings that page back.
    page->findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(1);
    EXPECT_EQ(page->SavePosition(kTable, kKnrId, QStringLiteral("010203")), 0);
    // Exactly one box: the checks stop at the first refusal and do not list the rest.
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QString::fromUtf8(c.box));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.focus));
    EXPECT_TRUE(Positions().isEmpty());
}

// Some cases break several rules at once to fix the order. "Header" has everything empty and must
// complain about the header; "Unit" has no question either; "Question" has no inputs. The
// normative limit is pinned from both sides: 0,009 is refused, while 0,01 gets past it to the unit
// check. Text that is no number is treated as a normative that is too small, and a question of
// blanks as missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnrEditPageChecks,
    ::testing::Values(
        PageCheck{"Header", " ", "", "", "", false, "Brak opisu/nagłówka", "edHeader"},
        PageCheck{"Normative0009", "h", "0,009", "m3", "q", true, "Zerowy lub zbyt mały normatyw", "edNormative"},
        PageCheck{"NormativeNotANumber", "h", "abc", "m3", "q", true, "Zerowy lub zbyt mały normatyw", "edNormative"},
        PageCheck{"Unit", "h", "0,01", "mm3", "", false, "Brak lub niepoprawna jednostka normatywu", "cbUnit"},
        PageCheck{"Question", "h", "1", "m3", "  ", false, "Brak pytania", "edQuestion"},
        PageCheck{"Inputs", "h", "1", "m3", "q", false, "Lista nakładów jest pusta", "lvInputs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KnrEditPage, SavePositionStoresAndAFailureIsShown)
{
    q7::ScriptedModalGuard modal;
    // Added as S, M, R and listed as R, M, S. Ticking rows 0 and 2 therefore makes labour and
    // equipment the members, stored as "1,3".
    modal.steps << NakStep(40, "42", "0,5", 0) << NakStep(20, "123-1", "1", 0) << NakStep(10, "5", "2", 0)
                << VarStep("v", "");
    for (int i = 0; i < 3; ++i)
        Key(Inputs(), Qt::Key_Insert);
    Key(Variants(), Qt::Key_Insert);
    Inputs()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Inputs()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    FillFields("Nagłówek", "10", "m3", "Ile?");
    const int id = page->SavePosition(kTable, kKnrId, QStringLiteral(" 010203 "));
    ASSERT_GT(id, 0);
    EXPECT_EQ(page->EditedId(), id);
    EXPECT_EQ(Positions(), QStringList{QStringLiteral("%1|5|%2|010203|0|Nagłówek").arg(id).arg(kTable)});
    EXPECT_EQ(Naks(id), (QStringList{"1|10|2|1|1|0", "2|20|1|2|1|0", "3|40|0.5|3|1|0"}));
    EXPECT_EQ(Vars(id), QStringList{"0|v||1,3"});
    EXPECT_TRUE(prompts->boxes.isEmpty());

    // A catalogue that does not exist: the database refuses, the box tells, nothing stored.
    page->SetEditedId(0);
    EXPECT_EQ(page->SavePosition(kTable, 99, QStringLiteral("010204")), 0);
    ASSERT_EQ(prompts->boxes.size(), 1);
    // Only the opening is compared, since the rest of the text comes from the failure itself.
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Błąd zapisu do bazy danych.\n\r")));
    EXPECT_EQ(Positions().size(), 1);
}

TEST_F(KnrEditPage, ModifyingAnInputKeepsItsKindAndHandling)
{
    q7::ScriptedModalGuard modal;
    modal.steps << NakStep(10, "5", "2", 3);
    Key(Inputs(), Qt::Key_Insert);
    Inputs()->setCurrentItem(Inputs()->topLevelItem(0));
    modal.steps << [](QDialog& d) {
        auto& nak = static_cast<TFQ7CAddNak&>(d);
        EXPECT_EQ(nak.Kind(), 10);
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edCode"))->text(), QStringLiteral("005-0"));
        // The norm appears as it was entered, "2", although the code typed as "5" now shows its
        // full form "005-0".
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("edNorm"))->text(), QStringLiteral("2"));
        EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("cbHandling"))->currentIndex(), 3);
        d.findChild<QLineEdit*>(QStringLiteral("edNorm"))->setText(QStringLiteral("2,125"));
        // Only the norm was changed, so the loaded code still counts as checked and the dialog
        // closes without a box. The register id must survive this, as the code was not touched.
        d.accept();
    };
    Key(Inputs(), Qt::Key_Return);
    EXPECT_EQ(Column(Inputs(), 0), QStringList{"R"});
    EXPECT_EQ(Column(Inputs(), 2), QStringList{"2,125"});
    EXPECT_EQ(Column(Inputs(), 3), QStringList{"Pr"});
    EXPECT_EQ(page->Data().Inputs()[0].RmsId, 1);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(KnrEditPage, LoadFromXmlFillsTheFieldsAndLists)
{
    TQ7CKnrEditData data;
    Fill(data);
    const int id = data.Save(*sql, kTable, kKnrId, QStringLiteral("010203"));
    QString xml;
    uint8_t flag = 0;
    ASSERT_EQ(sql->GetKnrPos(kKnrId, id, xml, flag), 0);
    page->Clear();
    // Set before loading on purpose: LoadFromXml must leave the id alone, or the next save would
    // add a copy instead of replacing the position.
    page->SetEditedId(id);
    QString table;
    page->LoadFromXml(xml, flag, &table);
    EXPECT_EQ(page->EditedId(), id);
    EXPECT_EQ(table, QStringLiteral("010203"));
    EXPECT_EQ(Child<QPlainTextEdit>("edHeader")->toPlainText(), QStringLiteral("Wykopy"));
    EXPECT_EQ(Child<QLineEdit>("edNormative")->text(), QStringLiteral("100,12346"));
    EXPECT_EQ(Child<QComboBox>("cbUnit")->currentText(), QStringLiteral("m3"));
    EXPECT_EQ(Column(Inputs(), 1), (QStringList{"005-0", "0000123-1", "00042-0"}));
    EXPECT_EQ(Column(Variants(), 1), QStringList{"wariant"});
    Variants()->setCurrentItem(Variants()->topLevelItem(0));
    page->findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(1);
    // The stored members {1, 3} appear as ticks on the first and third row once the variant is
    // selected and its page is shown.
    EXPECT_EQ(Checks(Inputs()), (QList<int>{1, 0, 1}));
}

TEST_F(KnrEditPage, TheTableWindowFilesAPositionUnderItsOwnCatalogue)
{
    // Catalogue ids whose KNR_ID is below 100 and above it, beside the catalogue that a second
    // division by 100 would give.
    const auto i = [](int v) { return TFbParam::Integer(v); };
    const QString knr = QStringLiteral("insert into KNR (KNR_ID, KNR_DEF, KNR_SYMBOL, KNR_SIGN, KNR_ACT, KNR_PFX, "
                                       "KNR_LINK) values (?, 0, ?, ?, 'A', '', 0)");
    // SetUp clears TAB only, so catalogues left by an earlier run of this test in the same
    // database are removed before they are inserted again.
    dbtest::Exec(*sql, QStringLiteral("delete from KNR where KNR_ID in (2, 250)"));
    dbtest::Exec(*sql, knr, {i(2), TFbParam::String(QStringLiteral("K2")), TFbParam::String(QStringLiteral("KNR 2"))});
    dbtest::Exec(*sql, knr, {i(250), TFbParam::String(QStringLiteral("K250")), TFbParam::String(QStringLiteral("KNR 250"))});
    const QString tab = QStringLiteral("insert into TAB (TAB_ID, TAB_TYPE, TAB_TABID, TAB_KNRID, TAB_SYMBOL, TAB_DEF, "
                                       "TAB_PFX, TAB_TITLE) values (?, '0', 0, ?, '0102', '1', '', 'Tablica')");
    // Each table id is 100000 plus its catalogue id. 250 / 100 is 2 in whole numbers, and
    // catalogue 2 exists with a table of its own, so a position filed there by mistake would be
    // accepted without an error and only the checks below would show it.
    dbtest::Exec(*sql, tab, {i(100250), i(250)});
    dbtest::Exec(*sql, tab, {i(100002), i(2)});

    TQ7KnrLink link(sql.get(), nullptr);
    // The window works with the fixture's page but must not delete it: TearDown still takes a
    // picture of it after the window is gone. The link is declared first so that it outlives the
    // window that refers to it.
    TFQ7CSelTable window(link, sql.get(), page.get());
    window.resize(900, 600);
    window.show();
    QCoreApplication::processEvents();
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("tvKnr"));
    ASSERT_NE(tree, nullptr);
    const struct {
        const char* designation;
        int knrId;
        int table;
    } cases[] = {{"KNR 2-01", kKnrId, kTable}, {"KNR 250", 250, 100250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.designation);
        // Starts each round with no boxes, so the check after the save speaks for this catalogue
        // alone.
        prompts->boxes.clear();
        window.LoadKnr(QString::fromUtf8(c.designation));
        QTreeWidgetItem* table = tree->topLevelItem(0)->child(0);
        ASSERT_NE(table, nullptr);
        // The adding command depends on the current tree item; the table has to be selected before
        // the action can be enabled.
        tree->setCurrentItem(table);
        QAction* add = window.findChild<QAction*>(QStringLiteral("miAddPos"));
        ASSERT_TRUE(add && add->isEnabled());
        add->trigger();
        // Empties the page after the command, so the second round does not carry over the fields
        // and the input of the first.
        page->Clear();
        q7::ScriptedModalGuard modal;
        modal.steps << NakStep(10, "5", "2", 0);
        Key(Inputs(), Qt::Key_Insert);
        FillFields("Nowa pozycja", "1", "m3", "Ile?");
        window.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxes.value(0).text.toStdString();

        // Stored in its own catalogue, and found there again through the catalogue's level.
        EXPECT_EQ(Rows(QStringLiteral("select TAB_KNRID, TAB_SYMBOL, TAB_TITLE from TAB where TAB_TABID = ?"), {i(c.table)}),
                  QStringList{QStringLiteral("%1|010201|Nowa pozycja").arg(c.knrId)});
        QString level;
        ASSERT_EQ(sql->GetKnrLevel(c.knrId, c.table, level), 0);
        EXPECT_TRUE(level.contains(QStringLiteral("tabela=\"010201\""))) << level.toStdString();
        ASSERT_EQ(table->childCount(), 1);
        EXPECT_EQ(table->child(0)->text(0), QStringLiteral("010201 - Nowa pozycja"));
        // The new position becomes the current item, so the user continues on it and not on the
        // table.
        EXPECT_EQ(tree->currentItem(), table->child(0));
    }
    // The one row is the table inserted above. A second would be a position that had landed in
    // catalogue 2.
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from TAB where TAB_KNRID = 2")), QStringList{QStringLiteral("1")});
    q7test::SaveScreenshot(window);
}

}
