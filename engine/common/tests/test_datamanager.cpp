// The engine's data manager: formulas computed in the order of dependency, circular
// references, writes from formulas, macros and fields of other form files.
#include "DataManager.h"
#include "DocHeader.h"
#include "IOBinBuf.h"
#include "V5Errors.h"
#include "testenv.h"
#include "v5test.h"

#include "q7/prompts.h"

#include <gtest/gtest.h>

// Values print as their type and text in failure messages.
namespace v5 {
// Runs small documents through TDataManager and checks the computed values, warning boxes,
// exceptions and saved data that come out. Most tests fill the manager's own TDataStruct through
// addField, start a pass with EvaluateAll or a macro with RunMacro, then read the results back
// with valueOf. Boxes shown on the way are collected by the scripted prompts of the fixture. Tests
// with several forms first write them to disk with writeForm, and formulas then reach them by GET
// through SearchPath.
[[maybe_unused]] static void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "type " << v.varType();
    // An array prints its type number only, because the text conversion is used just for single
    // values.
    if (!v.isArray())
        *os << " \"" << v.toString().toStdString() << "\"";
}
}

using namespace v5;
using v5test::errorOf;

namespace {

Variant S(const char* s) { return Variant::fromString(QString::fromUtf8(s)); }
Variant I(int v) { return Variant::fromInt32(v); }

// Builds a field, hands it over to the structure and returns a plain pointer that the caller must
// not delete. The type is set both on the field and on its value vector, and before the rows are
// created. The defaults give an integer scalar with one value and no table.
TDataField* addField(TDataStruct& d, const char* name, const char* formula, int32_t type = varInteger,
                     const char* table = "", int rows = 1)
{
    auto f = std::make_unique<TDataField>();
    f->Name = QString::fromUtf8(name);
    f->Expression = QString::fromUtf8(formula);
    f->SetTable(QString::fromUtf8(table));
    f->ValueType = type;
    f->Values().SetVectorType(type);
    f->SetValueCount(rows);
    return d.Fields().Add(std::move(f));
}

// A missing name records a failure but does not abort the test; the caller then gets a default
// Variant. Rows count from 1, and scalars are read with that same index.
Variant valueOf(TDataManager& m, const char* name, int index = 1)
{
    TDataField* f = m.DataStruct().FindField(QString::fromUtf8(name));
    EXPECT_NE(f, nullptr) << name;
    return f ? f->GetValueEx(index) : Variant();
}

QStringList namesOf(const TDataStruct& d)
{
    QStringList names;
    for (int i = 0; i < d.Fields().Count(); ++i)
        names << d.Fields().Items(i)->Name;
    return names;
}

// The member order matters: the prompts are in place before the manager exists and outlive it, and
// d is a reference into m, so it has to be declared after m. Each test gets a fresh set.
class V5DataManager : public ::testing::Test {
protected:
    q7::ScriptedPromptsGuard prompts;
    TDataManager m;
    TDataStruct& d = m.DataStruct();

    QStringList boxTexts()
    {
        QStringList texts;
        for (const auto& b : prompts->boxes)
            texts << b.text;
        return texts;
    }
};

TEST_F(V5DataManager, FormulasAreComputedInTheOrderOfDependency)
{
    // A is added before the B it reads, so a plain pass in order of adding would be wrong: B = 2
    // must come first, then A = 2 + 1 = 3 and C = 3 * 2 = 6.
    addField(d, "A", "B + 1");
    addField(d, "C", "A * B");
    addField(d, "B", "2");
    addField(d, "PLAIN", "");
    d.FindField(QStringLiteral("PLAIN"))->SetValue(I(9));
    m.EvaluateAll();
    EXPECT_EQ(valueOf(m, "A"), I(3));
    EXPECT_EQ(valueOf(m, "B"), I(2));
    EXPECT_EQ(valueOf(m, "C"), I(6));
    EXPECT_EQ(valueOf(m, "PLAIN"), I(9)) << "a field without formula keeps its value";
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(V5DataManager, ComputedValuesTakeTheFieldsType)
{
    addField(d, "TEXT", "1 + 2", varString);
    // The formula yields text with a decimal comma, which has to be converted to the number 2.5
    // when it is stored in a double field.
    addField(d, "REAL", "'2,5'", varDouble);
    addField(d, "FLAG", "1 = 1", varBoolean);
    m.EvaluateAll();
    EXPECT_EQ(valueOf(m, "TEXT"), S("3"));
    EXPECT_EQ(valueOf(m, "REAL"), Variant::fromDouble(2.5));
    EXPECT_EQ(valueOf(m, "FLAG"), Variant::fromBool(true));
}

TEST_F(V5DataManager, FieldsAreLeftInNameOrderAndSavedSo)
{
    // Added out of order and in mixed case: the expected order ignores case, so alfa precedes
    // Beta, and the % name comes before the letters.
    addField(d, "Zeta", "1");
    addField(d, "alfa", "");
    addField(d, "Beta", "");
    addField(d, "%MAKRO", "");
    m.EvaluateAll();
    EXPECT_EQ(namesOf(d), (QStringList{"%MAKRO", "alfa", "Beta", "Zeta"}));

    TIOBinBuf buf;
    m.SaveToBuf(buf);
    TIOBinBuf in;
    in.SetBytes(buf.Bytes());
    // The format version is set by hand on the reading buffer, before the load.
    in.VerMajor = 1;
    in.VerMinor = 13;
    TDataManager back;
    back.DataStruct().Fields().Add(std::make_unique<TDataField>());   // cleared by the load
    back.LoadFromBuf(in);
    EXPECT_EQ(namesOf(back.DataStruct()), (QStringList{"%MAKRO", "alfa", "Beta", "Zeta"}));
    EXPECT_EQ(back.DataStruct().FindField(QStringLiteral("ZETA"))->GetValue(), I(1));
}

TEST_F(V5DataManager, CircularReferencesAreNamedOnceInOneWarning)
{
    addField(d, "A", "B");
    addField(d, "B", "A");
    addField(d, "X", "Y + 1");
    addField(d, "Y", "X + 1");
    addField(d, "OK", "5");
    m.EvaluateAll();
    // A is computed first; its read comes back to A while A is being computed.
    ASSERT_EQ(prompts->boxes.size(), 1);
    // Only the field at which each loop closes is listed, so B and Y are absent. The heading ends
    // with a lone \r, while each name ends with \r\n.
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Odwołania cykliczne do pól:\rA\r\nX\r\n"));
    EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Ostrzeżenie"));
    EXPECT_EQ(valueOf(m, "A"), I(0));
    EXPECT_EQ(valueOf(m, "B"), I(0));
    EXPECT_EQ(valueOf(m, "Y"), I(1)) << "the repeated read of X gives an unassigned value";
    // X waits for Y, and Y reads X as unassigned, so Y = 0 + 1 = 1 and then X = 1 + 1 = 2.
    EXPECT_EQ(valueOf(m, "X"), I(2));
    EXPECT_EQ(valueOf(m, "OK"), I(5));

    m.EvaluateAll();   // a second pass starts with an empty cycle list and fresh flags
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].text, prompts->boxes[0].text);
}

TEST_F(V5DataManager, TableFieldsComputeRowByRow)
{
    TDataField* q = addField(d, "Q", "", varInteger, "T", 3);
    for (int r = 1; r <= 3; ++r)
        q->SetValueEx(r, I(r * 10));
    addField(d, "P", "Q * 2 + ROW", varInteger, "T", 3);
    // P[-1] is relative to the current row: row 3 reads P of row 2, which is 20 * 2 + 2 = 42. In
    // row 1 it would point at row 0, so the IF has to choose the constant there.
    addField(d, "PREV", "IF(ROW > 1; P[-1]; 0)", varInteger, "T", 3);
    addField(d, "TOTAL", "SUM('P')");
    m.EvaluateAll();
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(valueOf(m, "P", r), I(r * 20 + r)) << r;
    EXPECT_EQ(valueOf(m, "PREV", 1), I(0));
    EXPECT_EQ(valueOf(m, "PREV", 3), I(42));
    EXPECT_EQ(valueOf(m, "TOTAL"), I(21 + 42 + 63));

    Variant column;
    // Index 0 asks for the whole column. The resulting array counts from 0, so rows 1 to 3 are its
    // items 0 to 2.
    m.GetFieldValue(d.FindField(QStringLiteral("P")), 0, column, false);
    ASSERT_TRUE(column.isArray());
    EXPECT_EQ(column.arrayLow(), 0);
    EXPECT_EQ(column.arrayHigh(), 2);
}

TEST_F(V5DataManager, ReadsOutsideTheTableEndThePass)
{
    addField(d, "Q", "", varInteger, "T", 2);
    // With two rows the offset leads to row -1 from the first and row 0 from the second, so no row
    // has a valid source.
    addField(d, "P", "Q[-2]", varInteger, "T", 2);
    EXPECT_THROW(m.EvaluateAll(), EAssertionFailed);
}

TEST_F(V5DataManager, AFormulaErrorEndsThePassAndKeepsEarlierValues)
{
    addField(d, "A", "1");
    addField(d, "B", "10 / 0");
    addField(d, "C", "2");
    try {
        m.EvaluateAll();
        FAIL() << "no error";
    } catch (const EEvalError& e) {
        // The exception carries the name of the failing field, and C, which follows B, keeps its
        // initial 0.
        EXPECT_EQ(e.FieldName(), QStringLiteral("B"));
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Błąd (45): "))) << e.message().toStdString();
    }
    EXPECT_EQ(valueOf(m, "A"), I(1));
    EXPECT_EQ(valueOf(m, "C"), I(0)) << "not reached";
}

TEST_F(V5DataManager, StoresFromFormulasGoToTheDocumentsFields)
{
    addField(d, "A", "", varInteger, "T", 2);
    addField(d, "B", "", varInteger, "T", 2);
    addField(d, "S", "");
    addField(d, "%M", "");

    m.SetValueCallback(QStringLiteral("s"), 7, I(5));   // a scalar ignores the index
    EXPECT_EQ(valueOf(m, "S"), I(5));
    m.SetValueCallback(QStringLiteral("A"), 2, I(8));
    EXPECT_EQ(valueOf(m, "A", 2), I(8));
    // An array stored at index 0 replaces the whole column, so its four items stretch T from 2
    // rows to 4, column B included.
    m.SetValueCallback(QStringLiteral("A"), 0, Variant::fromArray({I(1), I(2), I(3), I(4)}));
    EXPECT_EQ(d.GetTableSize(QStringLiteral("T")), 4) << "the whole table follows the column";
    EXPECT_EQ(valueOf(m, "A", 4), I(4));
    m.SetValueCallback(QStringLiteral("NONE"), 1, I(1));   // ignored
    m.SetValueCallback(QStringLiteral("%M"), 1, I(1));     // ignored
    EXPECT_EQ(valueOf(m, "%M"), I(0));
    // T has four rows by now, so row 6 lies outside it.
    EXPECT_THROW(m.SetValueCallback(QStringLiteral("A"), 6, I(1)), EVarVectorError);

    // The same through formulas: SET and SETTABLESIZE.
    addField(d, "RUN", "SET('S'; 1; 42) + SETTABLESIZE('T'; 2)", varString);
    // RUN is evaluated for its side effects and its own value is not checked. S and T have no
    // formulas to overwrite the stores, so S stays 42 and T shrinks from 4 rows to 2.
    m.EvaluateAll();
    EXPECT_EQ(valueOf(m, "S"), I(42));
    EXPECT_EQ(d.GetTableSize(QStringLiteral("T")), 2);
}

TEST_F(V5DataManager, MacrosRunLineByLine)
{
    addField(d, "X", "");
    addField(d, "Y", "");
    // Mixes full-line and trailing comments, empty and blank lines, and both \r\n and \n endings.
    // The second SET reads X after the first has stored it, giving 7 + 1 = 8.
    addField(d, "%OK", "// a comment line\r\nSET('X'; 1; 7) // stores 7\r\n\r\n   \nSET('Y'; 1; X + 1)\r\n");
    EXPECT_TRUE(m.RunMacro(QStringLiteral("%ok")));
    EXPECT_TRUE(m.MacroMessages().isEmpty());
    EXPECT_EQ(valueOf(m, "X"), I(7));
    EXPECT_EQ(valueOf(m, "Y"), I(8));

    addField(d, "%BAD", "SET('X'; 1; 5)\r\nNOSUCH\r\nSET('Y'; 1; 9)");
    EXPECT_FALSE(m.RunMacro(QStringLiteral("%BAD")));
    EXPECT_EQ(valueOf(m, "X"), I(5));
    EXPECT_EQ(valueOf(m, "Y"), I(9)) << "an error of the evaluator does not stop the run";
    // The list holds the messages of the latest run only, opened by a "***" entry; the runs below
    // expect nothing left over from this one.
    EXPECT_EQ(m.MacroMessages(),
              (QStringList{"***", "Błąd (47): nieznany identyfikator NOSUCH\r\nPole: %BAD; Indeks: 0\r\nPole: '%BAD'"}));

    addField(d, "ROWS", "", varInteger, "T", 1);
    // Row 3 does not exist in the one-row table, so the store fails in the value vector and not in
    // the evaluator. The second line would set Y to 1 if it still ran.
    addField(d, "%STOP", "SET('ROWS'; 3; 1)\r\nSET('Y'; 1; 1)");
    EXPECT_FALSE(m.RunMacro(QStringLiteral("%STOP")));
    EXPECT_EQ(m.MacroMessages(), (QStringList{"***", "<TVarVector.SetValues> Invalid index (3)"}));
    EXPECT_EQ(valueOf(m, "Y"), I(9)) << "any other error stops the run";

    // X exists as an ordinary field, yet it is reported as a missing macro.
    EXPECT_FALSE(m.RunMacro(QStringLiteral("X")));
    EXPECT_EQ(m.MacroMessages(), (QStringList{"***", "Makro 'X' nie istnieje."}));
}

// ---- fields of other form files ----

void writeForm(const QString& path, const TDataStruct& d)
{
    // The document header has to precede the fields in the file, as in a real form.
    TIOBinBuf buf;
    TDocHeader header;
    header.SaveToBuf(buf);
    d.SaveToBuf(buf);
    buf.SaveToFile(path);
}

TEST_F(V5DataManager, OtherFormsAreFoundOnTheSearchPath)
{
    const QString dir = q7test::freshDir(QStringLiteral("datamanager-forms"));
    TDataStruct inny;
    addField(inny, "POLE", "", varString)->SetValue(S("z innego"));
    writeForm(dir + QStringLiteral("/inny.v5f"), inny);

    // The extension may be left out, case is ignored and the search path may end with a slash. A
    // full path works without a search path; a directory that does not hold the form, even one
    // with a drive and backslashes, is dropped and the bare file name is looked up on the search
    // path. No match gives an empty string.
    struct Case { QString searchPath; QString form; QString resolved; } cases[] = {
        {dir, QStringLiteral("inny"), dir + QStringLiteral("/inny.v5f")},
        {dir + QStringLiteral("/"), QStringLiteral("INNY.V5F"), dir + QStringLiteral("/inny.v5f")},
        {QString(), dir + QStringLiteral("/inny.v5f"), dir + QStringLiteral("/inny.v5f")},
        {dir, QStringLiteral("/elsewhere/inny"), dir + QStringLiteral("/inny.v5f")},
        {dir, QStringLiteral("C:\\Formularze\\Inny"), dir + QStringLiteral("/inny.v5f")},
        {QString(), QStringLiteral("inny"), QString()},
        {dir, QStringLiteral("brak"), QString()},
    };
    for (const Case& c : cases) {
        m.SearchPath = c.searchPath;
        EXPECT_EQ(m.ResolveForm(c.form), c.resolved) << c.form.toStdString();
    }

    m.SearchPath = dir;
    addField(d, "A", "GET('inny'; 'pole'; 1)", varString);
    m.EvaluateAll();
    EXPECT_EQ(valueOf(m, "A"), S("z innego"));
}

TEST_F(V5DataManager, AFormThatIsNotFoundIsReportedAndItsFieldIsMissing)
{
    // No search path is set, so the lookup fails and shows up twice: as one box naming the form,
    // and as error 43 from GET, which ends the pass.
    addField(d, "A", "GET('inny'; 'POLE'; 1)");
    try {
        m.EvaluateAll();
        FAIL() << "no error";
    } catch (const EEvalError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Błąd (43): nieokreślona wartość funkcji GET")))
            << e.message().toStdString();
    }
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("inny\rOdnalezienie formularza nie jest możliwe.")});
    EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Błąd"));
}

TEST_F(V5DataManager, AForeignFormulaRunsHereAndMayReadAThirdForm)
{
    const QString dir = q7test::freshDir(QStringLiteral("datamanager-chain"));
    TDataStruct second;
    // LOCAL is not a field of this form. It is found in the document being computed, so F = 7 +
    // 100 = 107.
    addField(second, "F", "GET('trzeci'; 'X'; 1) + LOCAL", varInteger);
    writeForm(dir + QStringLiteral("/drugi.v5f"), second);
    TDataStruct third;
    addField(third, "X", "", varInteger)->SetValue(I(7));
    writeForm(dir + QStringLiteral("/trzeci.v5f"), third);

    // Computing F loads the third form into the cache while F itself is still being computed.
    m.SearchPath = dir;
    addField(d, "LOCAL", "100");
    addField(d, "A", "GET('drugi'; 'F'; 1)");
    m.EvaluateAll();
    EXPECT_EQ(valueOf(m, "A"), I(107));
    // The cache reports the form loaded last, so the second form has already given way to the
    // third when F adds LOCAL and finishes.
    EXPECT_EQ(m.DataCache().FileName(), dir + QStringLiteral("/trzeci.v5f"));
}

}
