// The form document: loading in both display modes, values by name, recalculation with its
// macros, table rows under the editor, the questions of closing and printing, and the filer's
// errors.
#include "formtest.h"

#include "IntList.h"
#include "TemplateBuilder.h"
#include "V5Errors.h"

#include <q7/datetime.h>

using namespace formtest;

namespace {

// A page with the scalar fields A, B, C, WIERSZ and a table T whose row holds POZ and ILE,
// three rows stored.
QByteArray rowsTemplate(const QList<Data>& Extra = {})
{
    // The table name "T" ties POZ and ILE to the table node added below, and their three stored
    // values are what gives that table three rows once the form is open.
    QList<Data> fields{{QStringLiteral("A")},
                       {QStringLiteral("B")},
                       {QStringLiteral("C")},
                       {QStringLiteral("WIERSZ")},
                       {QStringLiteral("POZ"), {}, QStringLiteral("T"), v5::varString, {"a", "b", "c"}},
                       {QStringLiteral("ILE"), {}, QStringLiteral("T"), v5::varString, {"1", "2", "3"}}};
    fields += Extra;
    return formTemplate(
        [](v5::TGrForm& form) {
            v5::TGrPage& page = v5::TTemplateBuilder::AddPage(form, QStringLiteral("Strona"));
            for (const char* name : {"A", "B", "C", "WIERSZ"})
                v5::TTemplateBuilder::AddField(page, QString::fromLatin1(name), QString::fromLatin1(name), 600, 60);
            v5::TGrTable& table = v5::TTemplateBuilder::AddTable(page, QStringLiteral("T"));
            v5::TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("POZ"), QStringLiteral("POZ"), 500, 50);
            v5::TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("ILE"), QStringLiteral("ILE"), 300, 50);
        },
        fields);
}

// Values count from 1. An unknown name gives an empty list, since f is checked before it is used,
// so a comparison fails and nothing crashes.
QStringList column(q7form::TDoc& doc, const QString& name)
{
    QStringList values;
    const v5::TDataField* f = doc.DataStruct().FindField(name);
    for (int i = 1; f && i <= f->GetValueCount(); ++i)
        values << f->GetValueEx(i).toString();
    return values;
}

// True only when the walk from the top node finds the bit 2 set on each node; other flags are
// ignored. A false answer means at least one node without it, not that none has it.
bool allFlagged(v5::TGrNode* top)
{
    for (v5::TGrNode* n = top; n; n = n->NextNodeWithin(top))
        if ((n->Flags & 2) == 0)
            return false;
    return true;
}

}

// ---- loading ----

TEST_F(FormTest, ModeZeroStartsTheFormWithItsStartMacro)
{
    // Taken before opening, so a header date not earlier than this must have been set while the
    // form was opened and not read from the template.
    const double before = q7::now();
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}, {"%START", "SET('A'; 1; 'start')"}}), 0));
    EXPECT_EQ(value("A"), "start");
    EXPECT_GE(doc.Header().FormCreateDate, before);
    EXPECT_GE(doc.Header().FormModifyDate, before);
    EXPECT_EQ(doc.Config().LastScale(), 100);
    EXPECT_EQ(doc.GrManager().Scale(), 100);
    EXPECT_EQ(doc.GrManager().PageCount(), 1);
    // A form being filled in carries no design marks; its fields are bound and laid out.
    EXPECT_FALSE(allFlagged(doc.GrStruct().Form()));
    ASSERT_NE(fieldNode("A"), nullptr);
    EXPECT_TRUE(fieldNode("A")->IsBound());
    EXPECT_EQ(fieldNode("A")->DisplayMode(), 0);
    EXPECT_GT(doc.GrStruct().FormWidth(v5::usScreen), 0);
}

TEST_F(FormTest, ModeOneMarksEveryNodeAndAddsADefaultPageWithoutStarting)
{
    // The template is the same as in the previous test, so the empty A shows that %START is left
    // alone in this mode.
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}, {"%START", "SET('A'; 1; 'start')"}}), 1));
    EXPECT_EQ(value("A"), "");
    EXPECT_EQ(doc.Config().LastScale(), 100);
    ASSERT_EQ(doc.GrManager().PageCount(), 2);
    EXPECT_TRUE(allFlagged(doc.GrStruct().Form()));
    EXPECT_EQ(fieldNode("A")->DisplayMode(), 1);

    v5::TGrPage* added = doc.GrManager().PageByNumber(2);
    const v5::TPool& pool = added->Pools().GetPool(v5::usLogical);
    EXPECT_EQ(pool.GetRingWidths(v5::rgOffsets), (v5::TWidths{20, 20, 20, 20}));
    EXPECT_EQ(pool.GetRingWidths(v5::rgMargins), (v5::TWidths{20, 20, 20, 20}));
    EXPECT_EQ(pool.GetRingWidths(v5::rgInnerLines), (v5::TWidths{1, 1, 1, 1}));
    EXPECT_EQ(pool.GetRingWidths(v5::rgOuterLines), (v5::TWidths{}));
    EXPECT_EQ(added->Pools().Color(4), 0x808080);
    EXPECT_EQ(added->Pools().HorzAlign, 1);
    // Nothing to work out in a form being designed.
    EXPECT_TRUE(doc.CanClose());
    EXPECT_TRUE(doc.CanPrint());
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(FormTest, FilerShowsTheEnginesMessageForBrokenAndMissingFiles)
{
    const QByteArray good = fieldsTemplate({"A"}, {{"A"}});
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {{"truncated", good.left(good.size() / 2)},
                          {"foreign", QByteArray("Kosztorys R7\r\n").repeated(40)},
                          {"empty", QByteArray()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine's own reading of the same bytes says what the box must say.
        QString message;
        // The expected text is taken from the engine and not written out here, so the test checks
        // that the filer passes the message on unchanged, whatever its wording.
        try {
            v5::ReadTemplateParts(c.bytes);
        } catch (const q7::Exception& e) {
            message = e.message();
        }
        ASSERT_FALSE(message.isEmpty());
        prompts->boxes.clear();
        Owner fresh;
        writeFile(file, c.bytes);
        fresh.doc.SetDisplayMode(0);
        EXPECT_FALSE(fresh.filer.Load(file, QString(), true));
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_EQ(prompts->boxes.at(0).text, message);
        EXPECT_EQ(prompts->boxes.at(0).icon, q7::BoxIcon::Error);
    }

    prompts->boxes.clear();
    Owner missing;
    EXPECT_FALSE(missing.filer.Load(dir + QStringLiteral("/brak.v5t"), QString(), true));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes.at(0).text.contains(QStringLiteral("brak.v5t"))) << prompts->boxes.at(0).text.toStdString();
    EXPECT_FALSE(missing.filer.Open(dir + QStringLiteral("/brak.v5t"), true));
    EXPECT_EQ(prompts->boxes.size(), 1);   // silent
    // Reading without an open file is a programming error, raised, never an abort.
    EXPECT_THROW(missing.filer.ReadDocument(), v5::EAssertionFailed);
}

// ---- values by name ----

TEST_F(FormTest, ValuesByNameIgnoreAbsentNamesAndWorkOutNothing)
{
    // B has a formula but no value stored. It stays empty after A is set, because SetFieldValue
    // changes only the named field.
    ASSERT_TRUE(open(fieldsTemplate({"A", "B"}, {{"A"}, {"B", "A + 'x'"}}), 0, QStringLiteral("/dane/Oferta.v5f")));
    QStringList log;
    doc.SetEditor(std::make_unique<Editor>(log));
    const int changes = owner.changes;

    doc.SetFieldValue(QStringLiteral("A"), 1, false, v5::Variant::fromString(QStringLiteral("wartość")));
    // Redraw is asked for here, yet the log stays empty below: an unknown name leads to no redraw
    // at all.
    doc.SetFieldValue(QStringLiteral("BRAK"), 1, true, v5::Variant::fromString(QStringLiteral("x")));
    EXPECT_EQ(value("A"), QStringLiteral("wartość"));
    EXPECT_EQ(value("B"), "");   // no formula worked out
    v5::Variant absent = v5::Variant::fromInt32(7);
    doc.GetFieldValue(QStringLiteral("BRAK"), 1, absent);
    EXPECT_TRUE(absent.isEmpty());
    doc.GetFieldValue(QStringLiteral("A"), 5, absent);
    EXPECT_TRUE(absent.isEmpty());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(owner.changes, changes);

    // With the redraw the editor follows the new layout.
    doc.SetFieldValue(QStringLiteral("A"), 1, true, v5::Variant::fromString(QStringLiteral("y")));
    // The editor is moved before its text is refreshed. The owner's Changed is not called, so
    // setting a value this way does not mark the document as modified.
    EXPECT_EQ(log, (QStringList{"place", "text"}));
    EXPECT_EQ(owner.changes, changes);
}

// The title holds the file name without its folder, a space and the page number. With no document
// name the space stays, which gives " [-1-]". The number is only formatted: 3 is accepted for a
// form of one page.
TEST_F(FormTest, PrintTitleNamesTheDocumentFileAndThePage)
{
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}})));
    EXPECT_EQ(doc.PrintTitle(1), QStringLiteral(" [-1-]"));
    Owner named;
    writeFile(file, fieldsTemplate({"A"}, {{"A"}}));
    ASSERT_TRUE(named.filer.Load(file, QStringLiteral("/formularze/Oferta.v5f"), true));
    EXPECT_EQ(named.doc.PrintTitle(3), QStringLiteral("Oferta.v5f [-3-]"));
    EXPECT_EQ(named.doc.GetFileName(), QStringLiteral("/formularze/Oferta.v5f"));
    // Without a window there is no file name.
    q7form::TDoc bare;
    EXPECT_EQ(bare.GetFileName(), QString());
}

// ---- recalculation and macros ----

TEST_F(FormTest, RecalculationRunsUstawFormulasAndTestInOrder)
{
    // The chain shows the order: %USTAW sets A to "a", the formula makes B "ab" and %TEST reads B
    // and sets C to "abc". Formulas before %USTAW would leave B as "b", and %TEST before the
    // formulas would leave C as "c".
    ASSERT_TRUE(open(fieldsTemplate({"A", "B", "C"}, {{"A"},
                                                      {"B", "A + 'b'"},
                                                      {"C"},
                                                      {"%USTAW", "SET('A'; 1; 'a')"},
                                                      {"%TEST", "SET('C'; 1; B + 'c')"}})));
    QStringList log;
    doc.SetEditor(std::make_unique<Editor>(log));
    const int changes = owner.changes;
    doc.Recalculate();
    EXPECT_EQ(value("A"), "a");
    EXPECT_EQ(value("B"), "ab");
    EXPECT_EQ(value("C"), "abc");
    // The pending text is stored first; the editor follows the new layout at the end.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first(), "store");
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{"place", "text"}));
    EXPECT_GT(owner.changes, changes);
}

// Lines are split at \r\n or at \n alone, and a failed line undoes nothing that earlier ones did.
// After 1/0 the SET of B is lost, C is still set and the macro answers false. POZ[7] reads past
// three rows, which ends the macro, so C keeps "3" from the run before.
TEST_F(FormTest, MacroLinesRunOnAfterAFormulaErrorAndStopAtOtherErrors)
{
    ASSERT_TRUE(open(rowsTemplate({{"%TRZY", "SET('A';1;'1')\r\nSET('B';1;1/0)\r\nSET('C';1;'3')"},
                                   {"%STOP", "SET('A';1;'x')\nPOZ[7]\nSET('C';1;'z')"},
                                   {"%OPIS", "// tylko opis\r\n   // i drugi\r\nSET('A';1;'nie') // po kodzie"}})));
    EXPECT_FALSE(doc.RunMacro(QStringLiteral("%TRZY"), 0));
    EXPECT_EQ(value("A"), "1");
    EXPECT_EQ(value("B"), "");
    EXPECT_EQ(value("C"), "3");
    // A copy, since the next run starts a new log. Its first entry is "***" and the message
    // follows, ending with the name of the macro.
    const QStringList log = data().MacroLog();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log.at(0), "***");
    EXPECT_TRUE(log.at(1).contains(QStringLiteral("dzielenia przez zero"))) << log.at(1).toStdString();
    EXPECT_TRUE(log.at(1).endsWith(QStringLiteral("\r\nPole: '%TRZY'"))) << log.at(1).toStdString();

    // Reading past the table is not a formula error: the macro stops there.
    EXPECT_FALSE(doc.RunMacro(QStringLiteral("%STOP"), 0));
    EXPECT_EQ(value("A"), "x");
    EXPECT_EQ(value("C"), "3");
    ASSERT_EQ(data().MacroLog().size(), 2);
    EXPECT_TRUE(data().MacroLog().at(1).contains(QStringLiteral("DataManager"))) << data().MacroLog().at(1).toStdString();

    // Comments only, and a comment after code.
    EXPECT_TRUE(doc.RunMacro(QStringLiteral("%OPIS"), 0));
    EXPECT_EQ(value("A"), "nie");
    EXPECT_TRUE(data().MacroLog().isEmpty());

    EXPECT_FALSE(doc.RunMacro(QStringLiteral("%BRAK"), 0));
    EXPECT_EQ(data().MacroLog(), (QStringList{"***", QStringLiteral("Makro '%BRAK' nie istnieje.")}));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// The macro's name is the prefix with the field's name after it. ROW is the row counted from 1 for
// a field in a table and 0 for A, which stands outside it; the 100 added makes that 0 visible, as
// 0 + 100 gives "100".
TEST_F(FormTest, FieldMacroRunsWithTheRowOfATableField)
{
    ASSERT_TRUE(open(rowsTemplate({{"%F2_POZ", "SET('WIERSZ'; 1; ROW)"}, {"%F2_A", "SET('WIERSZ'; 1; ROW + 100)"}})));
    ASSERT_EQ(static_cast<v5::TGrTable*>(doc.GrStruct().First(q7form::nkTable))->RowCount(), 3);
    EXPECT_TRUE(doc.RunFieldMacro(fieldNode("POZ", 2), QStringLiteral("%F2_")));
    EXPECT_EQ(value("WIERSZ"), "2");
    EXPECT_TRUE(doc.RunFieldMacro(fieldNode("A"), QStringLiteral("%F2_")));
    EXPECT_EQ(value("WIERSZ"), "100");
    // No macro for the field, no field, no data behind the field.
    EXPECT_FALSE(doc.RunFieldMacro(fieldNode("ILE", 1), QStringLiteral("%F2_")));
    EXPECT_FALSE(doc.RunFieldMacro(nullptr, QStringLiteral("%F2_")));
    fieldNode("B")->BindDataField(nullptr);
    EXPECT_FALSE(doc.RunFieldMacro(fieldNode("B"), QStringLiteral("%F2_")));
}

// ---- table rows ----

TEST_F(FormTest, AppendRowAddsAtTheEndAndEditsTheNewLastRow)
{
    ASSERT_TRUE(open(rowsTemplate()));
    QStringList log;
    auto editor = std::make_unique<Editor>(log);
    // SetEditor takes over the editor, so a plain pointer is kept to set the edited field and to
    // read it back. It is valid as long as the document keeps this editor.
    Editor* ed = editor.get();
    doc.SetEditor(std::move(editor));

    // Not editing, and editing a field outside the table: nothing.
    doc.AppendRow();
    ed->field = fieldNode("A");
    doc.AppendRow();
    EXPECT_EQ(column(doc, "POZ").size(), 3);
    EXPECT_TRUE(log.isEmpty());

    // Editing in row 1 shows that the new row goes to the end and not after the edited one. Both
    // columns grow, although only ILE is being edited.
    ed->field = fieldNode("ILE", 1);
    doc.AppendRow();
    auto* table = static_cast<v5::TGrTable*>(doc.GrStruct().First(q7form::nkTable));
    EXPECT_EQ(table->RowCount(), 4);
    EXPECT_EQ(column(doc, "POZ"), (QStringList{"a", "b", "c", ""}));
    EXPECT_EQ(column(doc, "ILE"), (QStringList{"1", "2", "3", ""}));
    EXPECT_EQ(ed->field, fieldNode("ILE", 4));
    // Editing is ended first and begins again as the last step, on the field of the same name in
    // the new row.
    EXPECT_EQ(log.first(), "end");
    EXPECT_EQ(log.last(), "begin ILE");
    EXPECT_TRUE(fieldNode("POZ", 4)->IsBound());
}

TEST_F(FormTest, DeleteRowRemovesTheEditedRowAndKeepsOneRow)
{
    ASSERT_TRUE(open(rowsTemplate()));
    QStringList log;
    auto editor = std::make_unique<Editor>(log);
    Editor* ed = editor.get();
    doc.SetEditor(std::move(editor));
    auto* table = static_cast<v5::TGrTable*>(doc.GrStruct().First(q7form::nkTable));

    // Row 2 holds b and 2, so the columns become a, c and 1, 3. Editing goes on in the same column
    // and row number, which now shows c.
    ed->field = fieldNode("POZ", 2);
    doc.DeleteRow();
    EXPECT_EQ(table->RowCount(), 2);
    EXPECT_EQ(column(doc, "POZ"), (QStringList{"a", "c"}));
    EXPECT_EQ(column(doc, "ILE"), (QStringList{"1", "3"}));
    EXPECT_EQ(ed->field, fieldNode("POZ", 2));

    // The last row: editing moves to the new last row.
    doc.DeleteRow();
    EXPECT_EQ(table->RowCount(), 1);
    EXPECT_EQ(column(doc, "POZ"), (QStringList{"a"}));
    EXPECT_EQ(ed->field, fieldNode("POZ", 1));

    // One row stays, and a single value is not emptied.
    doc.DeleteRow();
    EXPECT_EQ(table->RowCount(), 1);
    EXPECT_EQ(column(doc, "POZ"), (QStringList{"a"}));
    EXPECT_EQ(ed->field, fieldNode("POZ", 1));
}

// ---- closing and printing ----

TEST_F(FormTest, CalculationErrorsAskWhetherToCloseOrPrint)
{
    // %ZAPIS runs on CanClose and not on CanPrint, so Z is still empty after the first call and
    // "zapisano" after the second.
    ASSERT_TRUE(open(fieldsTemplate({"X", "Z"}, {{"X"}, {"Z"}, {"%ZAPIS", "SET('Z'; 1; 'zapisano')"}})));
    EXPECT_TRUE(doc.CanPrint());
    EXPECT_EQ(value("Z"), "");
    EXPECT_TRUE(doc.CanClose());
    EXPECT_EQ(value("Z"), "zapisano");
    EXPECT_TRUE(prompts->boxes.isEmpty());

    doc.DataStruct().FindField(QStringLiteral("X"))->Expression = QStringLiteral("1/0");
    const QString error = QStringLiteral("Błąd (45): dzielenia przez zero\r\nPole: X; Indeks: 0");
    struct Case {
        bool close;
        int answer;
        bool result;
    };
    // The answer decides the result for closing and for printing alike; only the last line of the
    // question differs. No is the default button, so accepting the box unread neither closes nor
    // prints.
    for (const Case c : {Case{true, q7::BtnNo, false}, Case{true, q7::BtnYes, true}, Case{false, q7::BtnNo, false},
                         Case{false, q7::BtnYes, true}}) {
        prompts->boxes.clear();
        prompts->answers = {c.answer};
        EXPECT_EQ(c.close ? doc.CanClose() : doc.CanPrint(), c.result);
        ASSERT_EQ(prompts->boxes.size(), 1);
        const q7::MessageBoxRequest& box = prompts->boxes.at(0);
        EXPECT_EQ(box.text, QStringLiteral("Wystąpił błąd podczas obliczeń:\r[") + error +
                                (c.close ? QStringLiteral("]\rCzy chcesz zamknąć formularz?")
                                         : QStringLiteral("]\rCzy chcesz drukować formularz?")));
        EXPECT_EQ(box.icon, q7::BoxIcon::Warning);
        EXPECT_EQ(box.buttons, (QList<int>{q7::BtnYes, q7::BtnNo}));
        EXPECT_EQ(box.defaultButton, q7::BtnNo);
    }
    EXPECT_FALSE(prompts->sounds.isEmpty());
}

// ---- zoom, editor hooks and assertions ----

TEST_F(FormTest, ZoomKeepsEditingOnTheSameFieldAndTheSameZoomDoesNothing)
{
    ASSERT_TRUE(open(fieldsTemplate({"A", "B"}, {{"A"}, {"B"}})));
    QStringList log;
    auto editor = std::make_unique<Editor>(log);
    editor->field = fieldNode("B");
    doc.SetEditor(std::move(editor));
    const int width = doc.GrStruct().FormWidth(v5::usScreen);

    doc.SetScale(100);
    // The form is already at 100, so the editor is told the zoom but editing is not broken off.
    // With 200 it ends and begins again on B, since the layout has changed.
    EXPECT_EQ(log, (QStringList{"zoom 100"}));
    log.clear();
    doc.SetScale(200);
    EXPECT_EQ(log, (QStringList{"zoom 200", "end", "begin B"}));
    EXPECT_EQ(doc.GrManager().Scale(), 200);
    EXPECT_NEAR(doc.GrStruct().FormWidth(v5::usScreen), 2 * width, 4);
}

TEST_F(FormTest, BrokenPreconditionsRaiseAssertionsInsteadOfAborting)
{
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}})));
    EXPECT_THROW(q7form::TGrManager(nullptr), v5::EAssertionFailed);
    EXPECT_THROW(q7form::TDocComponent::DocOf(nullptr), v5::EAssertionFailed);
    v5::Variant v;
    EXPECT_THROW(data().GetFieldValue(nullptr, 1, v, true), v5::EAssertionFailed);
    TDrawParams params = v5::DefaultDrawParams();
    // Pages count from 1 and this form has one, so 2 and 0 are the nearest numbers outside the
    // range on either side.
    EXPECT_THROW(doc.PrintPage(2, params), v5::EAssertionFailed);
    EXPECT_THROW(doc.PrintPage(0, params), v5::EAssertionFailed);
    // EXPECT_THROW does not hand over the exception, so the call is repeated to read its unit.
    // Were nothing thrown, this block would pass, but the same call is already checked above.
    try {
        data().GetFieldValue(nullptr, 1, v, true);
    } catch (const v5::EAssertionFailed& e) {
        EXPECT_STREQ(e.unit(), "DataManager");
    }
}

TEST(IntList, PathsLeadFromARowToItsNodes)
{
    q7form::TIntList list;
    // Insert takes an index from 0 up to the count, where the count itself adds at the end: 5,
    // then 3 before it, then 9 at index 2. With three items, reading index 3 and inserting at 5
    // both raise.
    list.Insert(0, 5);
    list.Insert(0, 3);
    list.Insert(2, 9);
    EXPECT_EQ(list.Values(), (QList<int>{3, 5, 9}));
    EXPECT_EQ(list.Items(1), 5);
    EXPECT_THROW(list.Items(3), q7::Exception);
    EXPECT_THROW(list.Insert(5, 1), q7::Exception);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);

    v5::TTemplateBuilder b;
    v5::TGrPage& page = v5::TTemplateBuilder::AddPage(b.Form(), QStringLiteral("S"));
    v5::TGrTable& table = v5::TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    v5::TGrCont& box = v5::TTemplateBuilder::AddCont(*table.FirstRow(), QStringLiteral("K"), 0);
    v5::TTemplateBuilder::AddField(box, QStringLiteral("X"), QStringLiteral("X"), 100, 50);
    v5::TGrField& y = v5::TTemplateBuilder::AddField(box, QStringLiteral("Y"), QStringLiteral("Y"), 100, 50);
    // The second row is made after the container and its fields are in the first one, so that it
    // holds the same nodes and a path from one row fits the other.
    table.SetRowCount(2);
    q7form::TIntList path;
    q7form::TIntList::GetPath(&y, table.FirstRow(), path);
    // A path lists child indexes from 0, from the row downwards: K is child 0 of the row and Y is
    // child 1 of K. Followed from GetRow(1), the second row, it gives that row's own Y.
    EXPECT_EQ(path.Values(), (QList<int>{0, 1}));
    v5::TGrNode* other = q7form::TIntList::FollowPath(table.GetRow(1), path);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Name, "Y");
    EXPECT_NE(other, &y);
    // A node outside the row has no path; an empty path leads nowhere.
    q7form::TIntList::GetPath(&page, table.FirstRow(), path);
    // The path still held 0 and 1 from the call before, so a count of 0 shows that GetPath empties
    // the list when it finds no way to the row.
    EXPECT_EQ(path.Count(), 0);
    EXPECT_EQ(q7form::TIntList::FollowPath(table.GetRow(1), path), nullptr);
}
