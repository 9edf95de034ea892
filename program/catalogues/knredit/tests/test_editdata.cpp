// The editor's data without widgets or database: row order, option members that follow their
// rows, lists and renumbering, position texts, the checks of a save.
#include "Q7CKnrEditData.h"

#include <Q7CModelHooks.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include <gtest/gtest.h>
#include <map>

namespace {

// Unit and name stay empty, since the tests that use such rows look only at the kind, the code and
// the order.
TQ7CKnrInput Row(const char* kind, const char* code, const char* norm = "1,00", int32_t rmsId = 0)
{
    TQ7CKnrInput row;
    row.Kind = QString::fromUtf8(kind);
    row.Code = QString::fromUtf8(code);
    row.Norm = QString::fromUtf8(norm);
    row.Handling = QStringLiteral("P+");
    row.RmsId = rmsId;
    return row;
}

QStringList Codes(const TQ7CKnrEditData& data)
{
    QStringList out;
    for (const TQ7CKnrInput& row : data.Inputs())
        out << row.Code;
    return out;
}

// The parentheses of the call protect the commas: a bare braced list inside EXPECT_EQ would be
// split into several macro arguments.
TQ7AddSet Set(std::initializer_list<int> n)
{
    return TQ7AddSet(n);
}

// A register of a few inputs, by code text.
class FakeRegister : public TQ7CRmsLookup {
public:
    std::map<QString, std::pair<int32_t, uint8_t>> rows;   // "kind/code/number" -> id, unit
    // Keeps the queries in the order they came, so a test can check how many there were and how a
    // code was split.
    QList<TRmsCode> asked;
    // A code such as "005-0" of kind 10 arrives split and is looked up as "10/005/0". A miss still
    // fills the record, with id 0, unit 0 and a placeholder name, and the loaded row is expected
    // to show that name.
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        asked << key;
        out.Key = key;
        const auto it = rows.find(QStringLiteral("%1/%2/%3").arg(key.Kind).arg(key.Code).arg(key.Number));
        if (it == rows.end()) {
            out.RmsId = 0;
            out.Unit = 0;
            out.Name = QStringLiteral("####### Brak w bazie RMS");
            return false;
        }
        out.RmsId = it->second.first;
        out.Unit = it->second.second;
        // The id is part of the name, so an expected name also proves which record was found.
        out.Name = QStringLiteral("nakład %1").arg(out.RmsId);
        return true;
    }
};

// The order of kinds is R, M, S and then the rest. The returned index is where the row landed: m2
// comes after r1 and m1, hence 2, although four rows were there already.
TEST(KnrEditData, RowsKeepKindOrderAndNewRowsGoToTheEndOfTheirKind)
{
    TQ7CKnrEditData data;
    EXPECT_EQ(data.AddInput(Row("S", "s1")), 0);
    EXPECT_EQ(data.AddInput(Row("M", "m1")), 0);
    EXPECT_EQ(data.AddInput(Row("X", "x1")), 2);
    EXPECT_EQ(data.AddInput(Row("R", "r1")), 0);
    EXPECT_EQ(data.AddInput(Row("M", "m2")), 2);
    EXPECT_EQ(Codes(data), (QStringList{"r1", "m1", "m2", "s1", "x1"}));
    // A row turned into labour moves to the labour rows.
    EXPECT_EQ(data.ReplaceInput(4, Row("R", "r2")), 1);
    EXPECT_EQ(Codes(data), (QStringList{"r1", "r2", "m1", "m2", "s1"}));
}

// Members are row numbers counted from 1, so each change of the row order has to renumber them in
// all options.
TEST(KnrEditData, MembersFollowTheirRowsThroughAddDeleteAndSort)
{
    TQ7CKnrEditData data;
    data.AddInput(Row("M", "m1"));
    data.AddInput(Row("M", "m2"));
    data.AddInput(Row("S", "s1"));
    const int v = data.Add(TQ7CKnrList::Variants, QStringLiteral("wariant"), QString());
    const int g = data.Add(TQ7CKnrList::Groups, QStringLiteral("grupa"), QString());
    data.SetMembers(TQ7CKnrList::Variants, v, Set({1, 2}));    // m1, m2
    // A number without a row is dropped when it is stored, not kept for a row that may come later.
    data.SetMembers(TQ7CKnrList::Groups, g, Set({3, 9}));      // s1; 9 names no row
    EXPECT_EQ(data.Option(TQ7CKnrList::Groups, g).Members, Set({3}));

    // A labour row goes in front: the variant still means m1 and m2 (now rows 2 and 3).
    data.AddInput(Row("R", "r1"));
    EXPECT_EQ(Codes(data), (QStringList{"r1", "m1", "m2", "s1"}));
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, v).Members, Set({2, 3}));
    EXPECT_EQ(data.Option(TQ7CKnrList::Groups, g).Members, Set({4}));

    // m1 goes: m2 and s1 move up, m1 leaves the variant.
    data.DeleteInput(1);
    // The variant held {2, 3}: number 2 was m1 and is gone, number 3 was m2 and becomes 2. The
    // group's s1 goes from 4 to 3.
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, v).Members, Set({2}));
    EXPECT_EQ(data.Option(TQ7CKnrList::Groups, g).Members, Set({3}));

    // m2 turned into equipment sorts after s1 and keeps its place in the variant.
    data.ReplaceInput(1, Row("S", "s2"));
    EXPECT_EQ(Codes(data), (QStringList{"r1", "s1", "s2"}));
    // The replaced row goes from number 2 to 3 and s1 from 3 to 2, so the two options exchange
    // their numbers.
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, v).Members, Set({3}));
    EXPECT_EQ(data.Option(TQ7CKnrList::Groups, g).Members, Set({2}));
}

// The options are added in mixed order on purpose; the steps must come out sorted by list all the
// same, and within a list in the order of adding.
TEST(KnrEditData, StepsHoldVariantsThenGroupsThenSelections)
{
    TQ7CKnrEditData data;
    data.Add(TQ7CKnrList::Selections, QStringLiteral("wybór 1"), QString());
    // The spaces around both texts must be gone once the option is stored.
    data.Add(TQ7CKnrList::Variants, QStringLiteral("  wariant 1 "), QStringLiteral(" dodatek "));
    data.Add(TQ7CKnrList::Groups, QStringLiteral("grupa 1"), QString());
    data.Add(TQ7CKnrList::Selections, QStringLiteral("wybór 2"), QString());
    data.Add(TQ7CKnrList::Groups, QStringLiteral("grupa 2"), QString());
    data.Add(TQ7CKnrList::Variants, QStringLiteral("wariant 2"), QString());

    const auto& steps = data.Steps().Steps;
    // Six options make five steps: the two variants share one step, while each group and each
    // selection has its own.
    ASSERT_EQ(steps.size(), 5);
    // Groups are held as AddStepSets and selections as AddStepInput; the kind of a step is what
    // tells the two lists apart.
    const int kinds[] = {AddStepVariant, AddStepSets, AddStepSets, AddStepInput, AddStepInput};
    const char* names[] = {"wariant 1", "grupa 1", "grupa 2", "wybór 1", "wybór 2"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(steps[i].Kind, kinds[i]) << i;
        EXPECT_EQ(steps[i].Options[0].Name, QString::fromUtf8(names[i])) << i;
    }
    EXPECT_EQ(steps[0].Options.size(), 2);
    EXPECT_EQ(steps[0].Options[0].Addition, QStringLiteral("dodatek"));

    // Deleting the first of each list leaves the others in order.
    data.Delete(TQ7CKnrList::Groups, 0);
    // Two variants share step 0, so this must take out one option and leave the step standing for
    // the other.
    data.Delete(TQ7CKnrList::Variants, 0);
    data.Delete(TQ7CKnrList::Selections, 0);
    EXPECT_EQ(data.Count(TQ7CKnrList::Variants), 1);
    EXPECT_EQ(data.Count(TQ7CKnrList::Groups), 1);
    EXPECT_EQ(data.Count(TQ7CKnrList::Selections), 1);
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, 0).Name, QStringLiteral("wariant 2"));
    EXPECT_EQ(data.Option(TQ7CKnrList::Groups, 0).Name, QStringLiteral("grupa 2"));
    EXPECT_EQ(data.Option(TQ7CKnrList::Selections, 0).Name, QStringLiteral("wybór 2"));
    // With one option left in each list, the steps are variant, group and selection at 0, 1 and 2.
    EXPECT_EQ(data.Steps().Steps[1].Kind, AddStepSets);
    EXPECT_EQ(data.Steps().Steps[2].Kind, AddStepInput);
}

// The option elements are mixed too: a selection, a variant, a group and again a variant. The
// tests decode the text from UTF-8 before the loader gets it, and the Polish letters must come out
// right in spite of the encoding named in its first line.
const char* const kPosition =
    "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r<POZYCJA>\n\r"
    "<TYTUL>Wykopy &amp; nasypy</TYTUL>\n\r"
    "<PODSTAWA katalog=\"KNR 2-01\" symbol=\"K201\" tabela=\"010203\" typ=\"pozycja\"></PODSTAWA>\n\r"
    "<TOBM>\n\r<OBM pytanie_kod=\"0\" pytanie=\"Ile m3?\" jm_kod=\"60\" normatyw=\"100.5\" grupa=\"1\"></OBM>\n\r</TOBM>\n\r"
    "<TNAK>\n\r"
    // Out of kind order on purpose: equipment, labour, a kind of no letter, materials.
    "<NAK grupa=\"1\" typ=\"40\" kod=\"00042-0\" norma=\"0.123456\" jm=\"148\" flagi=\"4096\" znak=\" \"></NAK>\n\r"
    "<NAK grupa=\"1\" typ=\"10\" kod=\"005-0\" norma=\"12\" jm=\"149\" flagi=\"0\" znak=\" \"></NAK>\n\r"
    "<NAK grupa=\"1\" typ=\"70\" kod=\"2201-05-12\" norma=\"1\" jm=\"20\" flagi=\"1056768\" znak=\" \"></NAK>\n\r"
    "<NAK grupa=\"1\" typ=\"20\" kod=\"0000123-1\" norma=\"3.5\" jm=\"34\" flagi=\"1056768\" znak=\" \"></NAK>\n\r"
    "</TNAK>\n\r"
    "<NAKSEL lista=\"1\" dodatek=\"\" pytanie=\"wybór\"></NAKSEL>\n\r"
    "<NAKVAR lista=\" 1 , 2,99,x\" dodatek=\"z koparką\" pytanie=\"wariant A\"></NAKVAR>\n\r"
    "<NAKGRP lista=\"4\" dodatek=\"\" pytanie=\"grupa\"></NAKGRP>\n\r"
    "<NAKVAR lista=\"\" dodatek=\"\" pytanie=\"wariant B\"></NAKVAR>\n\r"
    "</POZYCJA>";

TEST(KnrEditData, LoadFromXmlReadsAHandWrittenPosition)
{
    q7::ScriptedPromptsGuard prompts;
    FakeRegister reg;
    // Only the labour and the material are registered; the equipment and the row of kind 70 are
    // left out to show what a miss gives.
    reg.rows[QStringLiteral("10/005/0")] = {11, 149};
    reg.rows[QStringLiteral("20/0000123/1")] = {12, 34};
    TQ7CKnrEditData data;
    // Set before the load to prove that loading leaves the edited id alone.
    data.EditedId = 77;
    QString table;
    data.LoadFromXml(QString::fromUtf8(kPosition), 0, &table, &reg);

    EXPECT_EQ(table, QStringLiteral("010203"));
    EXPECT_EQ(data.EditedId, 77);
    EXPECT_EQ(data.Header, QStringLiteral("Wykopy & nasypy"));
    EXPECT_EQ(data.Question, QStringLiteral("Ile m3?"));
    EXPECT_EQ(data.UnitName, QStringLiteral("m3"));
    EXPECT_DOUBLE_EQ(data.Normative, 100.5);

    // Sorted R, M, S, others; norms "#0.00###" with a comma; handling from the flags
    // (4096 = 0x1000 "Ps"; 1056768 = 0x102000: 0x2000 before 0x100000, "Pr").
    const auto& rows = data.Inputs();
    ASSERT_EQ(rows.size(), 4);
    // The norm has at least two and at most five decimals: 12 gives 12,00 and 0.123456 is rounded
    // to 0,12346. Rows missing from the register have no unit, although the text names one for
    // them.
    const char* expect[4][6] = {{"R", "005-0", "12,00", "P+", "r-g", "nakład 11"},
                                {"M", "0000123-1", "3,50", "Pr", "t", "nakład 12"},
                                {"S", "00042-0", "0,12346", "Ps", "", "####### Brak w bazie RMS"},
                                {"*", "2201-05-12", "1,00", "Pr", "", "####### Brak w bazie RMS"}};
    const int ids[] = {11, 12, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].Kind, QString::fromUtf8(expect[i][0])) << i;
        EXPECT_EQ(rows[i].Code, QString::fromUtf8(expect[i][1])) << i;
        EXPECT_EQ(rows[i].Norm, QString::fromUtf8(expect[i][2])) << i;
        EXPECT_EQ(rows[i].Handling, QString::fromUtf8(expect[i][3])) << i;
        EXPECT_EQ(rows[i].Unit, QString::fromUtf8(expect[i][4])) << i;
        EXPECT_EQ(rows[i].Name, QString::fromUtf8(expect[i][5])) << i;
        EXPECT_EQ(rows[i].RmsId, ids[i]) << i;
    }
    // The unit price's code keeps its second part (parsed for kind 70).
    ASSERT_EQ(reg.asked.size(), 4);
    // The third query is the third row of the text, so the register is asked in text order, before
    // the rows are sorted. The code is split at its last dash.
    EXPECT_EQ(reg.asked[2].Code, QStringLiteral("2201-05"));
    EXPECT_EQ(reg.asked[2].Number, 12);

    // Text numbers name the text's rows: 1 the equipment (now row 3), 2 the labour (now row
    // 1), 4 the materials (now row 2); 99 names no row, "x" is no number.
    ASSERT_EQ(data.Count(TQ7CKnrList::Variants), 2);
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, 0).Name, QStringLiteral("wariant A"));
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, 0).Addition, QStringLiteral("z koparką"));
    // The spaces around the numbers in the list do no harm, and the two entries that name no row
    // are passed over without an error.
    EXPECT_EQ(data.Option(TQ7CKnrList::Variants, 0).Members, Set({1, 3}));
    // An empty list gives an option without members; the option itself is kept.
    EXPECT_TRUE(data.Option(TQ7CKnrList::Variants, 1).Members.empty());
    ASSERT_EQ(data.Count(TQ7CKnrList::Groups), 1);
    EXPECT_EQ(data.Option(TQ7CKnrList::Groups, 0).Members, Set({2}));
    ASSERT_EQ(data.Count(TQ7CKnrList::Selections), 1);
    EXPECT_EQ(data.Option(TQ7CKnrList::Selections, 0).Members, Set({3}));
    EXPECT_EQ(data.Steps().Steps[1].Kind, AddStepSets);
    EXPECT_EQ(data.Steps().Steps[2].Kind, AddStepInput);
    // Inputs missing from the register and stray member numbers are accepted without a message
    // box.
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

// With flag 1 the lookup is not used even though one is passed. The ids stay 0 and the unit comes
// from the code in the text, 149 for the labour row. The table symbol may be left out with a null
// pointer.
TEST(KnrEditData, LoadFromXmlOfALibraryPositionAsksNoRegister)
{
    FakeRegister reg;
    TQ7CKnrEditData data;
    data.LoadFromXml(QString::fromUtf8(kPosition), 1, nullptr, &reg);
    EXPECT_TRUE(reg.asked.isEmpty());
    ASSERT_EQ(data.Inputs().size(), 4);
    EXPECT_EQ(data.Inputs()[0].Unit, QStringLiteral("r-g"));   // the text's own unit
    EXPECT_EQ(data.Inputs()[0].RmsId, 0);
}

struct BadText {
    const char* name;
    const char* xml;
    const char* message;
};

// GoogleTest finds this by the type's namespace and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class KnrEditDataBadText : public ::testing::TestWithParam<BadText> {};

// The data gets a header and a row first, so the test can show that a refused text replaces
// neither of them.
TEST_P(KnrEditDataBadText, RefusedWithItsReasonAndTheEditorUnchanged)
{
    TQ7CKnrEditData data;
    data.Header = QStringLiteral("poprzedni");
    data.AddInput(Row("R", "r1"));
    try {
        data.LoadFromXml(QString::fromUtf8(GetParam().xml), 0, nullptr, nullptr);
        // FAIL returns from the test and does not throw, so the handler below does not take it for
        // the expected exception.
        FAIL() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
    }
    EXPECT_EQ(data.Header, QStringLiteral("poprzedni"));
    EXPECT_EQ(data.Inputs().size(), 1);
}

// The normative in a text is written with a point, so "1,5" is refused just like a missing one.
// The names given by the last argument become part of the test names, so they must be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    Texts, KnrEditDataBadText,
    ::testing::Values(
        BadText{"NoPosition", "<POZIOM><ELEMENT id=\"1\"></ELEMENT></POZIOM>", "Pusta lista danych pozycji"},
        BadText{"NormativeMissing",
                "<POZYCJA><TYTUL>t</TYTUL><TOBM><OBM pytanie=\"p\" jm_kod=\"60\"></OBM></TOBM></POZYCJA>",
                "Brak lub niepoprawny normatyw w węźle <OBMIAR>"},
        BadText{"NormativeWithAComma",
                "<POZYCJA><TOBM><OBM pytanie=\"p\" jm_kod=\"60\" normatyw=\"1,5\"></OBM></TOBM></POZYCJA>",
                "Brak lub niepoprawny normatyw w węźle <OBMIAR>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second position is no reason to refuse the text: the user is told once and the first is
// loaded. These positions have no measurement element at all, which is accepted; a normative is
// demanded only where that element exists.
TEST(KnrEditData, LoadFromXmlOfTwoPositionsTellsAndTakesTheFirst)
{
    q7::ScriptedPromptsGuard prompts;
    TQ7CKnrEditData data;
    data.LoadFromXml(QStringLiteral("<X><POZYCJA><TYTUL>pierwsza</TYTUL></POZYCJA>"
                                    "<POZYCJA><TYTUL>druga</TYTUL></POZYCJA></X>"),
                     0, nullptr, nullptr);
    EXPECT_EQ(data.Header, QStringLiteral("pierwsza"));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Lista danych pozycji zawiera wiecej niż jeden węzeł <POZYCJA>"));
}

// The field and the message are what Check is expected to return; None with an empty message
// stands for a position that may be saved.
struct CheckCase {
    const char* name;
    const char* header;
    double normative;
    const char* unit;
    const char* question;
    bool inputs;
    TQ7CKnrField field;
    const char* message;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class KnrEditDataCheck : public ::testing::TestWithParam<CheckCase> {};

// Check reports a single failure, the first in the order header, normative, unit, question,
// inputs.
TEST_P(KnrEditDataCheck, FirstFailureInOrder)
{
    const CheckCase& c = GetParam();
    TQ7CKnrEditData data;
    data.Header = QString::fromUtf8(c.header);
    data.Normative = c.normative;
    data.UnitName = QString::fromUtf8(c.unit);
    data.Question = QString::fromUtf8(c.question);
    // One row is enough for the input list to count as filled.
    if (c.inputs)
        data.AddInput(Row("R", "r1"));
    const TQ7CKnrRefusal r = data.Check();
    EXPECT_EQ(r.Field, c.field);
    EXPECT_EQ(r.Message, QString::fromUtf8(c.message));
}

// Several cases leave the later fields wrong as well, which proves the order and not only the test
// of one field. The normative has its limit at 0.01, which passes while 0.009 does not. Blanks
// count as an empty header or question, and the unit must match in case, so "M3" is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnrEditDataCheck,
    ::testing::Values(
        CheckCase{"AllWrongHeaderFirst", "  ", 0, "", "", false, TQ7CKnrField::Header, "Brak opisu/nagłówka"},
        CheckCase{"NormativeZero", "h", 0, "", "", false, TQ7CKnrField::Normative, "Zerowy lub zbyt mały normatyw"},
        CheckCase{"Normative0009", "h", 0.009, "m3", "q", true, TQ7CKnrField::Normative, "Zerowy lub zbyt mały normatyw"},
        CheckCase{"UnitEmpty", "h", 0.01, "", "", false, TQ7CKnrField::Unit, "Brak lub niepoprawna jednostka normatywu"},
        CheckCase{"UnitOtherCase", "h", 1, "M3", "q", true, TQ7CKnrField::Unit, "Brak lub niepoprawna jednostka normatywu"},
        CheckCase{"QuestionBlank", "h", 1, "m3", " ", false, TQ7CKnrField::Question, "Brak pytania"},
        CheckCase{"NoInputs", "h", 1, "m3", "q", false, TQ7CKnrField::Inputs, "Lista nakładów jest pusta"},
        CheckCase{"Passes", "h", 0.01, "m3", "q", true, TQ7CKnrField::None, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The table is checked in both directions, so a code saved as a flag comes back as the same code.
TEST(KnrEditData, HandlingCodesAndFlags)
{
    const struct {
        const char* code;
        int32_t flag;
    } table[] = {{"P+", 0}, {"P-", 0x100000}, {"Ps", 0x1000}, {"Pr", 0x2000}};
    for (const auto& t : table) {
        EXPECT_EQ(HandlingFlag(QString::fromUtf8(t.code)), t.flag) << t.code;
        EXPECT_EQ(HandlingOfFlags(t.flag), QString::fromUtf8(t.code)) << t.code;
    }
    // When several flags are set, Ps goes before Pr and Pr before P-.
    EXPECT_EQ(HandlingOfFlags(0x1000 | 0x2000 | 0x100000), QStringLiteral("Ps"));
    EXPECT_EQ(HandlingOfFlags(0x2000 | 0x100000), QStringLiteral("Pr"));
    // A bit that belongs to none of the codes is ignored, and what remains reads as P+, the code
    // without a flag.
    EXPECT_EQ(HandlingOfFlags(0x4), QStringLiteral("P+"));
}

}
